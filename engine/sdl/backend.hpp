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

// Why the runner must stop before opening its window, or empty: SDL was asked for no particular
// video driver (`requested_driver` null or empty) yet ended up on one that shows nothing
// ("offscreen" or "dummy"), which means there is no display.
[[nodiscard]] std::string no_display_message(const char* requested_driver,
                                             const char* current_driver);

// The frame runner of a real window: opens it from the Window resource, feeds SDL's events into
// the InputQueue before each frame, applies the cursor flags, and draws through a window
// renderer. Frames run no faster than the display, and at about 60 a second where presenting
// does not wait for it. Ends with 0 when the window is closed, or with the code of an AppExit; with
// 1 at once when there is no display (see no_display_message) or no window can be opened.
int run(App& app);

}  // namespace engine::sdl
