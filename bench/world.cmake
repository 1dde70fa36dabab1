# The world's motion data: one DeltaUpdate of 1,000 player movements handled against 500 remote
# players (twin: a hand loop over a hash index into plain buffers), and SnapshotBuffer::sample_at
# over a full buffer (twin: the same search over a plain array).
if(TARGET kestrune_client)
  add_executable(bench_world ${CMAKE_CURRENT_LIST_DIR}/world/world_bench.cpp)
  target_link_libraries(bench_world PRIVATE kestrune_client benchmark::benchmark)
endif()
