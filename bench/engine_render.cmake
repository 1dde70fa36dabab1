# Drawing and UI layout, headless with SDL's software renderer. BM_Render_Wilds draws a full frame
# of the wilds; its _limit twin submits the same visible quads as one batch, straight to
# SDL_RenderGeometry.
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/engine_render/render_bench.cpp)
target_link_libraries(bench_render PRIVATE kestrune_engine_presentation benchmark::benchmark)
