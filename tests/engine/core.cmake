# Tests of the engine core, one file per concern; each semantic shown by a small app stepped frame
# by frame.
kestrune_add_gtests(
  TESTS core_world_test core_schedule_test core_state_test core_change_test core_events_test
        core_hierarchy_test core_time_test core_input_test core_channel_test core_exit_test
        core_query_test
  LIBRARIES kestrune_engine GTest::gtest GTest::gtest_main)
