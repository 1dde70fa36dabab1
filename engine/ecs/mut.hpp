#pragma once

#include "engine/ecs/entity.hpp"

namespace engine {

// Mutable access to one component. Dereferencing it mutably counts as a write (even when the value
// stays the same); read() is the const path that marks nothing, so a system that only sometimes
// writes does not make every watcher rebuild every frame. A default-constructed Mut is empty.
template <class T>
class Mut {
  public:
    Mut() = default;
    Mut(T* value, ChangeTick* changed, Tick now) : value_(value), changed_(changed), now_(now) {}

    T& operator*() const {
        mark();
        return *value_;
    }
    T* operator->() const {
        mark();
        return value_;
    }
    [[nodiscard]] const T& read() const { return *value_; }
    // Marks the value as written without touching it.
    void set_changed() const { mark(); }
    // Escape hatch for writes that must stay invisible to change detection.
    [[nodiscard]] T& bypass_change_detection() const { return *value_; }

    explicit operator bool() const { return value_ != nullptr; }

  private:
    void mark() const { changed_->value = now_; }

    T* value_ = nullptr;
    ChangeTick* changed_ = nullptr;
    Tick now_ = 0;
};

}  // namespace engine
