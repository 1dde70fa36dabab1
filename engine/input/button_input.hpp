#pragma once

#include <unordered_set>

namespace engine {

// Held buttons and the transitions of the current frame. A press and a release within one frame
// leave the button just pressed and just released but not held.
template <class T>
class ButtonInput {
  public:
    void press(T button) {
        if (pressed_.insert(button).second) {
            just_pressed_.insert(button);
        }
    }
    void release(T button) {
        if (pressed_.erase(button) != 0) {
            just_released_.insert(button);
        }
    }
    void release_all() {
        for (const T& b : pressed_) {
            just_released_.insert(b);
        }
        pressed_.clear();
    }

    [[nodiscard]] bool pressed(T button) const { return pressed_.contains(button); }
    [[nodiscard]] bool just_pressed(T button) const { return just_pressed_.contains(button); }
    [[nodiscard]] bool just_released(T button) const { return just_released_.contains(button); }
    template <class... Ts>
    [[nodiscard]] bool any_pressed(Ts... buttons) const {
        return (pressed(buttons) || ...);
    }
    template <class... Ts>
    [[nodiscard]] bool any_just_pressed(Ts... buttons) const {
        return (just_pressed(buttons) || ...);
    }

    // Enumerable, in no fixed order.
    [[nodiscard]] const std::unordered_set<T>& get_pressed() const { return pressed_; }
    [[nodiscard]] const std::unordered_set<T>& get_just_pressed() const { return just_pressed_; }
    [[nodiscard]] const std::unordered_set<T>& get_just_released() const { return just_released_; }

    // Forgets this frame's transitions (the input update does it at the start of every frame).
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }
    [[nodiscard]] bool has_transitions() const {
        return !just_pressed_.empty() || !just_released_.empty();
    }

  private:
    std::unordered_set<T> pressed_;
    std::unordered_set<T> just_pressed_;
    std::unordered_set<T> just_released_;
};

}  // namespace engine
