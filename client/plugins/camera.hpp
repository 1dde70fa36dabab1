#pragma once

#include "engine/app/prelude.hpp"

namespace client::plugins {

// The single camera's turn in degrees, counter-clockwise positive; the camera entity is rotated
// about z by it. Changes only in 15-degree steps and is never wrapped.
struct GameCamera {
    float yaw_deg = 0.0F;
};

// The one 2D camera that draws every screen and scene, spawned at start-up and never removed.
struct CameraPlugin {
    void build(engine::App& app) const;
};

// Start-up: the default 2D camera with its yaw at 0.
void spawn_camera(engine::Commands commands);

}  // namespace client::plugins
