/*
 * Converts between window positions and world points by moving the origin between the top-left
 * corner and the centre, flipping y, and applying the camera transform or its inverse.
 */
#include "engine/render/camera.hpp"

namespace engine {

namespace {
bool inside(const Window& window, Vec2 p) {
    // The right and bottom edges are excluded: at width 1280, x = 0 is inside and x = 1280 is not.
    return p.x >= 0.0F && p.y >= 0.0F && p.x < window.width && p.y < window.height;
}
}  // namespace

std::optional<Vec2> viewport_to_world(const GlobalTransform& camera, const Window& window,
                                      Vec2 viewport) {
    if (!inside(window, viewport)) {
        return std::nullopt;
    }
    // In a 1280 × 720 window, (0, 0) becomes (-640, 360) and (640, 360) becomes (0, 0).
    const Vec3 view{viewport.x - window.width * 0.5F, window.height * 0.5F - viewport.y, 0.0F};
    return camera.transform_point(view).xy();
}

std::optional<Vec2> world_to_viewport(const GlobalTransform& camera, const Window& window,
                                      Vec3 world) {
    const Vec3 view = camera.inverse().transform_point(world);
    const Vec2 p{view.x + window.width * 0.5F, window.height * 0.5F - view.y};
    if (!inside(window, p)) {
        return std::nullopt;
    }
    return p;
}

}  // namespace engine
