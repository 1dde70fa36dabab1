# Encoding and decoding of the largest and the most frequent messages, each against a plain copy
# of the same number of bytes into a fresh buffer (the *_limit twins).
add_executable(bench_common ${CMAKE_CURRENT_LIST_DIR}/common/codec_bench.cpp)
target_link_libraries(bench_common PRIVATE kestrune_common benchmark::benchmark)
