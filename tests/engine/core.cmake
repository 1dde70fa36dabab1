# Tests of the engine core, one file per concern; each semantic shown by a small app stepped frame
# by frame.
set(_core_tests
  core_world_test
  core_schedule_test
  core_state_test
  core_change_test
  core_events_test
  core_hierarchy_test
  core_time_test
  core_input_test
  core_channel_test
  core_exit_test
)
foreach(_t IN LISTS _core_tests)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    add_executable(${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    target_link_libraries(${_t} PRIVATE kestrune_engine GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${_t} DISCOVERY_TIMEOUT 30)
  endif()
endforeach()
