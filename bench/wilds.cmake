# A frame of the fully revealed wilds through the client's own world plugins, against a bare
# SDL_RenderGeometry submit of the same visible quads (its _limit twin), and one reveal pass.
if(TARGET kestrune_client)
  add_executable(bench_wilds ${CMAKE_CURRENT_LIST_DIR}/wilds/wilds_bench.cpp)
  target_link_libraries(bench_wilds PRIVATE kestrune_client benchmark::benchmark)
  # The real art, found beside the program.
  add_dependencies(bench_wilds kestrune_assets)
endif()
