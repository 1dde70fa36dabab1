#pragma once

#include "engine/input/keycode.hpp"

namespace engine::sdl {

// The KeyCode of an SDL scancode (a physical key position). Keys outside the list arrive as
// Unidentified carrying the platform origin and the scancode's number, so that two such keys stay
// apart and can still be bound.
[[nodiscard]] KeyCode keycode_from_scancode(int scancode);

}  // namespace engine::sdl
