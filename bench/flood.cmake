# The client flooded for 30 seconds on each screen with the heaviest messages a server can send
# there (the scripted loopback server of the tests): prints the log it wrote, its resident memory
# and how soon Escape was answered. A run of the real clock, so a program, not a benchmark case.
if(TARGET kestrune_test_support)
  add_executable(flood_run ${CMAKE_CURRENT_LIST_DIR}/flood/flood_run.cpp)
  target_link_libraries(flood_run PRIVATE kestrune_test_support)
endif()
