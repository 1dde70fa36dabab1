# One frame of an app with many entities and systems, and a two-component query, each against a
# hand-written loop over plain vectors doing the same work (the *_limit twins).
add_executable(engine_core_bench ${CMAKE_CURRENT_LIST_DIR}/engine_core/frame_bench.cpp)
target_link_libraries(engine_core_bench PRIVATE kestrune_engine benchmark::benchmark)
