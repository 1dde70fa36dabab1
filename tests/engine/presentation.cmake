# Tests of the presentation layer: layout tables, UI interaction, offscreen pixel checks, the key
# map. They run headless: the offscreen renderer needs no display, and SDL's dummy video driver
# stands in wherever a video subsystem is asked for.
set(_pres_tests
  pres_layout_test
  pres_ui_test
  pres_render_test
  pres_keymap_test
)
foreach(_t IN LISTS _pres_tests)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    add_executable(${_t} ${CMAKE_CURRENT_LIST_DIR}/${_t}.cpp)
    target_link_libraries(${_t} PRIVATE kestrune_engine_presentation GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${_t} DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=dummy")
  endif()
endforeach()
