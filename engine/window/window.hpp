#pragma once

#include <optional>
#include <string>

#include "engine/transform/vec.hpp"

namespace engine {

// The primary window as plain data. Game code reads the size and cursor and writes the cursor
// flags; the windowing backend applies those and keeps the rest in step with the real window.
struct Window {
    std::string title = "kestrune";
    // Logical size; physical pixels = logical × scale_factor.
    float width = 1280.0F;
    float height = 720.0F;
    float scale_factor = 1.0F;
    // Logical position, origin top-left, y down; none while the cursor is outside the window.
    std::optional<Vec2> cursor_position;
    bool cursor_visible = true;
    bool cursor_locked = false;
    // Set when the user asked to close the window; the runner then ends with exit code 0.
    bool close_requested = false;

    [[nodiscard]] float physical_width() const { return width * scale_factor; }
    [[nodiscard]] float physical_height() const { return height * scale_factor; }
};

}  // namespace engine
