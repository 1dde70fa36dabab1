#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/input/keycode.hpp"
#include "engine/transform/vec.hpp"

namespace engine {

enum class ButtonState { Pressed, Released };

// A key went down or up. OS key repeat arrives as further Pressed events with `repeat` set; it
// never makes a key "just pressed".
struct KeyboardInput {
    KeyCode key;
    ButtonState state = ButtonState::Pressed;
    bool repeat = false;
};

// One typed character (text input is split into one event per code point).
struct ReceivedCharacter {
    char32_t ch = 0;
    std::string text;  // the same character in UTF-8
};

struct MouseButtonInput {
    MouseButton button;
    ButtonState state = ButtonState::Pressed;
};

// Raw relative motion of the mouse (not tied to the cursor; keeps coming while the cursor is
// locked).
struct MouseMotion {
    Vec2 delta;
};

enum class MouseScrollUnit { Line, Pixel };

struct MouseWheel {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    float x = 0.0F;
    float y = 0.0F;
};

// What a backend (SDL, or a test) pushes into the InputQueue resource; the input update in the
// First stage drains it into ButtonInput, the event streams and the Window's cursor.
namespace raw {
struct KeyDown {
    KeyCode key;
    bool repeat = false;
};
struct KeyUp {
    KeyCode key;
};
struct MouseDown {
    MouseButton button;
    // 2 for the second press of a double click, and so on, as the system counts them.
    std::uint8_t clicks = 1;
};
struct MouseUp {
    MouseButton button;
};
// UTF-8 text, possibly several characters.
struct Text {
    std::string utf8;
};
struct Motion {
    Vec2 delta;
};
struct Wheel {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    float x = 0.0F;
    float y = 0.0F;
};
// Cursor position in physical window pixels.
struct CursorMoved {
    Vec2 physical;
};
struct CursorLeft {};
struct CloseRequested {};
// The picture of the frame just run is on the screen: input after this was made looking at it.
struct FrameShown {};
// A lost focus: every held key and button counts as released.
struct FocusLost {};
}  // namespace raw

using RawInput = std::variant<raw::KeyDown, raw::KeyUp, raw::MouseDown, raw::MouseUp, raw::Text,
                              raw::Motion, raw::Wheel, raw::CursorMoved, raw::CursorLeft,
                              raw::CloseRequested, raw::FocusLost, raw::FrameShown>;

// The pictures that reached the screen, as the window backend reports them with raw::FrameShown,
// and the one the player looked at when this frame's left press began. Without reports (no
// window) a press counts as made on the latest picture.
struct ShownFrames {
    std::uint64_t count = 0;
    bool reported = false;
    // None: no left press began this frame, or it was made on the latest picture. A further
    // press of a double click counts as made on the picture its first press was made on.
    std::optional<std::uint64_t> left_press_on;
    std::uint64_t first_click_on = 0;
};

struct InputQueue {
    std::vector<RawInput> events;

    void push(RawInput e) { events.push_back(std::move(e)); }
};

}  // namespace engine
