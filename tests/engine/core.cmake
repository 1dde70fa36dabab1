# Tests of the engine core, one file per concern; each semantic shown by a small app stepped frame
# by frame.
kestrune_add_gtests(
  TESTS core_world_test core_schedule_test core_state_test core_change_test core_events_test
        core_hierarchy_test core_time_test core_input_test core_channel_test core_exit_test
        core_query_test core_param_bundle_test
  LIBRARIES kestrune_engine GTest::gtest GTest::gtest_main)

# Parameter forms that must not compile: each case of the fixture is compiled alone and must fail
# with the engine's own message; case 0, the accepted form, must compile.
set(_state_messages
  ""
  "[ \"]State<S> is not a resource"
  "[ \"]State<S> is not a resource"
  "[ \"]State<S> is not a resource"
  "[ \"]NextState<S> is not a resource"
  "[ \"]NextState<S> is not a resource")
foreach(case RANGE 0 5)
  set(name CoreCompileErrors.StateAsResource/${case})
  add_test(NAME ${name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${PROJECT_SOURCE_DIR}
            -DKESTRUNE_CASE=${case} ${CMAKE_CURRENT_LIST_DIR}/compile_errors/state_as_resource.cpp)
  list(GET _state_messages ${case} message)
  if(message)
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${message}")
  endif()
endforeach()
