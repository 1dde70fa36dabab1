#pragma once

#include <string>

#include "engine/input/input_events.hpp"

union SDL_Event;

namespace engine {
class App;
}

namespace engine::sdl {

// Turns one SDL event into raw input for the core's input update. `pixel_ratio` is physical
// pixels per window coordinate (SDL reports mouse positions in window coordinates). Returns true
// when the event asks to close the window.
bool translate_event(const SDL_Event& event, float pixel_ratio, InputQueue& queue);

// The frame runner of a real window: opens it from the Window resource, feeds SDL's events into
// the InputQueue before each frame, applies the cursor flags, and draws through a window
// renderer. Ends with 0 when the window is closed, or with the code of an AppExit.
int run(App& app);

}  // namespace engine::sdl
