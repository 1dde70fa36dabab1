# Tests of the presentation layer: layout tables, UI interaction, offscreen pixel checks, the key
# map. They run headless: the offscreen renderer needs no display, and SDL's dummy video driver
# stands in wherever a video subsystem is asked for.
kestrune_add_gtests(
  TESTS pres_layout_test pres_ui_test pres_render_test pres_keymap_test pres_runner_test
    pres_overflow_test
  LIBRARIES kestrune_engine_presentation kestrune_test_frames GTest::gtest GTest::gtest_main
  PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy")
