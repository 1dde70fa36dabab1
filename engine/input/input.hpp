#pragma once

#include "engine/ecs/system_param.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/input_events.hpp"
#include "engine/input/keycode.hpp"
#include "engine/window/window.hpp"

namespace engine {

// The input update of the First stage: clears last frame's transitions, then drains the
// InputQueue in order into the button states, the input event streams and the window's cursor.
// Resources are written only when something changes, so watchers stay quiet on idle frames.
void update_input(ResMut<InputQueue> queue, ResMut<ButtonInput<KeyCode>> keys,
                  ResMut<ButtonInput<MouseButton>> mouse, ResMut<Window> window,
                  ResMut<ShownFrames> shown, EventWriter<KeyboardInput> key_events,
                  EventWriter<ReceivedCharacter> chars, EventWriter<MouseButtonInput> mouse_events,
                  EventWriter<MouseMotion> motion, EventWriter<MouseWheel> wheel);

// Splits UTF-8 text into characters; malformed bytes become U+FFFD.
[[nodiscard]] std::vector<ReceivedCharacter> split_characters(std::string_view utf8);

}  // namespace engine
