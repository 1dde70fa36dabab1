# The engine core: ECS world, app and schedules, time, input model, transforms, channels.
# Headless on purpose (no SDL) so game logic can be tested frame by frame.
add_library(kestrune_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ecs/world.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/keycode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time/time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transform/propagate.cpp
)
target_include_directories(kestrune_engine PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(kestrune_engine PUBLIC cxx_std_20)
target_link_libraries(kestrune_engine PUBLIC Threads::Threads)
