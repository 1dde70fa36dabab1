#pragma once

#include <optional>

#include "engine/transform/transform.hpp"
#include "engine/transform/vec.hpp"
#include "engine/window/window.hpp"

namespace engine {

// A logical window position (origin top-left, y down) to the world point under it, through the
// camera's global transform; none outside the window.
[[nodiscard]] std::optional<Vec2> viewport_to_world(const GlobalTransform& camera,
                                                    const Window& window, Vec2 viewport);

// A world point to its logical window position (origin top-left, y down); none when it falls
// outside the window.
[[nodiscard]] std::optional<Vec2> world_to_viewport(const GlobalTransform& camera,
                                                    const Window& window, Vec3 world);

}  // namespace engine
