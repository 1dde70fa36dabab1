# Frames through the client's own world plugins: the wilds fully revealed and after a short walk,
# and a shard with a crowd of 1,000 labelled players and 200 dummies, each against the same visible
# quads submitted as one batch to SDL_RenderGeometry (their _limit twins); one reveal pass.
# crowd_window shows the crowd in a real window and prints the frames a second it held and the
# frames that came late.
if(TARGET kestrune_client)
  add_executable(bench_wilds ${CMAKE_CURRENT_LIST_DIR}/wilds/wilds_bench.cpp)
  target_link_libraries(bench_wilds PRIVATE kestrune_client benchmark::benchmark)
  add_executable(crowd_window ${CMAKE_CURRENT_LIST_DIR}/wilds/crowd_window.cpp)
  target_link_libraries(crowd_window PRIVATE kestrune_client)
  # The real art, found beside the programs.
  add_dependencies(bench_wilds kestrune_assets)
  add_dependencies(crowd_window kestrune_assets)
endif()
