/*
 * Replays the raw events gathered since the last frame into the state that game code reads.
 * update_input first expires the old transitions, then takes the whole queue and visits its events
 * in arrival order, so each event sees the state left by the ones before it. Typed text goes
 * through split_characters, which checks the UTF-8 and falls back on encode_utf8 for the
 * replacement character. State is inspected through read() and written through the arrow only when
 * needed, which keeps change watchers quiet.
 */
#include "engine/input/input.hpp"

#include <string>
#include <type_traits>

namespace engine {

namespace {

// Picks the sequence length from the size of the code point and does no validity check. U+FFFD,
// the one value passed here, takes the three-byte branch and gives EF BF BD.
std::string encode_utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

// The lead byte gives the length and the top bits, and each continuation byte adds six more. C3 A9
// starts with 0x03 and ends as (0x03 << 6) | 0x29 = U+00E9.
std::vector<ReceivedCharacter> split_characters(std::string_view s) {
    std::vector<ReceivedCharacter> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
        }
        // A length of 0 means a stray continuation byte or an impossible lead byte. The size test
        // comes before the loop, so a sequence cut off by the end of the text is never read past
        // it.
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin is indexed by length: C0 80 decodes to 0 with length 2, below 0x80, and is rejected
        // as overlong.
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            ok = false;
        }
        // Only one byte is skipped, so decoding picks up again at the next valid lead byte: E2 82
        // 41 gives U+FFFD twice and then "A".
        if (!ok) {
            out.push_back(ReceivedCharacter{0xFFFD, encode_utf8(0xFFFD)});
            ++i;
            continue;
        }
        out.push_back(ReceivedCharacter{cp, std::string(s.substr(i, len))});
        i += len;
    }
    return out;
}

void update_input(ResMut<InputQueue> queue, ResMut<ButtonInput<KeyCode>> keys,
                  ResMut<ButtonInput<MouseButton>> mouse, ResMut<Window> window,
                  ResMut<ShownFrames> shown, EventWriter<KeyboardInput> key_events,
                  EventWriter<ReceivedCharacter> chars, EventWriter<MouseButtonInput> mouse_events,
                  EventWriter<MouseMotion> motion, EventWriter<MouseWheel> wheel) {
    // Must happen before the queue is drained, or this frame's own presses and releases would be
    // wiped.
    if (keys.read().has_transitions()) {
        keys->clear();
    }
    if (mouse.read().has_transitions()) {
        mouse->clear();
    }
    // Lasts one frame, unlike first_click_on, which is kept because the second press of a double
    // click may arrive in a later frame.
    if (shown.read().left_press_on) {
        shown->left_press_on.reset();
    }
    // Comes after the clearing above, so transitions expire on a frame without input too.
    if (queue.read().events.empty()) {
        return;
    }
    std::vector<RawInput> events = std::move(queue->events);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    queue->events.clear();
    for (RawInput& e : events) {
        std::visit(
            [&](auto& ev) {
                using T = std::decay_t<decltype(ev)>;
                if constexpr (std::is_same_v<T, raw::KeyDown>) {
                    // A repeat sends an event but leaves the button state alone. A key released by
                    // FocusLost while still physically down is therefore not held again by its
                    // repeats.
                    if (!ev.repeat) {
                        keys->press(ev.key);
                    }
                    key_events.send(KeyboardInput{ev.key, ButtonState::Pressed, ev.repeat});
                } else if constexpr (std::is_same_v<T, raw::KeyUp>) {
                    keys->release(ev.key);
                    key_events.send(KeyboardInput{ev.key, ButtonState::Released, false});
                } else if constexpr (std::is_same_v<T, raw::MouseDown>) {
                    // Until a FrameShown has arrived there is no picture to name, and
                    // left_press_on stays empty.
                    if (ev.button == MouseButton::Left && shown.read().reported) {
                        if (ev.clicks <= 1) {
                            shown->first_click_on = shown.read().count;
                        }
                        // Tested before press() below, which would set the flag: the first left
                        // press of the frame decides. If the first click came at count 7 and the
                        // second, with clicks = 2, at count 8, the second is recorded as made on
                        // 7.
                        if (!mouse.read().just_pressed(MouseButton::Left)) {
                            shown->left_press_on =
                                ev.clicks <= 1 ? shown.read().count : shown.read().first_click_on;
                        }
                    }
                    mouse->press(ev.button);
                    mouse_events.send(MouseButtonInput{ev.button, ButtonState::Pressed});
                } else if constexpr (std::is_same_v<T, raw::MouseUp>) {
                    mouse->release(ev.button);
                    mouse_events.send(MouseButtonInput{ev.button, ButtonState::Released});
                } else if constexpr (std::is_same_v<T, raw::Text>) {
                    for (auto& c : split_characters(ev.utf8)) {
                        chars.send(std::move(c));
                    }
                } else if constexpr (std::is_same_v<T, raw::Motion>) {
                    motion.send(MouseMotion{ev.delta});
                } else if constexpr (std::is_same_v<T, raw::Wheel>) {
                    wheel.send(MouseWheel{ev.unit, ev.x, ev.y});
                } else if constexpr (std::is_same_v<T, raw::CursorMoved>) {
                    const Window& w = window.read();
                    // A scale factor of zero or less counts as 1, which avoids dividing by zero.
                    // At scale 2, physical x 300 becomes logical 150.
                    const float scale = w.scale_factor > 0.0F ? w.scale_factor : 1.0F;
                    const Vec2 logical = ev.physical / scale;
                    std::optional<Vec2> pos;
                    // The far edges are exclusive: in a window 1280 wide, x = 1280 is already
                    // outside and leaves no cursor position.
                    if (logical.x >= 0.0F && logical.y >= 0.0F && logical.x < w.width &&
                        logical.y < w.height) {
                        pos = logical;
                    }
                    if (w.cursor_position != pos) {
                        window->cursor_position = pos;
                    }
                } else if constexpr (std::is_same_v<T, raw::CursorLeft>) {
                    if (window.read().cursor_position.has_value()) {
                        window->cursor_position.reset();
                    }
                } else if constexpr (std::is_same_v<T, raw::FrameShown>) {
                    // Counted in queue order, so a press queued before this event still gets the
                    // older count.
                    ++shown->count;
                    shown->reported = true;
                } else if constexpr (std::is_same_v<T, raw::CloseRequested>) {
                    window->close_requested = true;
                } else if constexpr (std::is_same_v<T, raw::FocusLost>) {
                    // The events go out before release_all(), which empties the very set this loop
                    // walks.
                    for (const KeyCode& k : keys.read().get_pressed()) {
                        key_events.send(KeyboardInput{k, ButtonState::Released, false});
                    }
                    if (!keys.read().get_pressed().empty()) {
                        keys->release_all();
                    }
                    if (!mouse.read().get_pressed().empty()) {
                        mouse->release_all();
                    }
                }
            },
            e);
    }
}

}  // namespace engine
