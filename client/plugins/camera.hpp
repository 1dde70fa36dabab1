#pragma once

#include <cstdint>

#include "client/plugins/vocabulary.hpp"
#include "engine/app/prelude.hpp"

namespace client::plugins {

// The right-drag turn of the camera.
struct MouseLookState {
    // Horizontal mouse motion of the current right-drag not yet turned into steps; positive is
    // motion to the left. Below 30 in magnitude after every run of camera_rotate.
    float drag_accum = 0.0F;
    // The 15-degree steps camera_rotate turned in this frame (keys and drag together, positive
    // counter-clockwise); 0 when it did not turn. The controls send them as Rotate messages.
    std::int32_t pending_steps = 0;
};

inline constexpr float kCameraFollowFactor = 0.12F;
inline constexpr float kCameraStepDegrees = 15.0F;
inline constexpr float kMouseLookUnitsPerStep = 30.0F;

// The label that the controls' handle_input carries; camera_follow and camera_rotate run before
// it, so it sees this frame's yaw and pending_steps.
inline constexpr const char* kHandleInputLabel = "client::handle_input";
// The label of camera_follow and camera_rotate.
inline constexpr const char* kCameraLabel = "client::camera";

// The one 2D camera that draws every screen and scene, spawned at start-up and never removed.
struct CameraPlugin {
    void build(engine::App& app) const;
};

// Start-up: the default 2D camera with its yaw at 0.
void spawn_camera(engine::Commands commands);

// In the inn and the world: the camera moves 0.12 of the way to the single local player each
// frame (not scaled by the frame time).
void camera_follow(
    engine::Query<const engine::Transform&, engine::With<LocalPlayer>, engine::Without<GameCamera>>
        players,
    engine::Query<engine::Transform&, engine::With<GameCamera>, engine::Without<LocalPlayer>>
        cameras);

// In the inn and the world: turns the camera by 15 degrees per KeyQ (+) or KeyE (−) press and per
// 30 units of horizontal motion while the right button is held (to the left is +); KeyR turns it
// back to 0. The cursor is hidden and locked during a right-drag.
void camera_rotate(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                   engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
                   engine::EventReader<engine::MouseMotion> motion,
                   engine::Option<engine::ResMut<engine::Window>> window,
                   engine::Query<GameCamera&, engine::Transform&> cameras,
                   engine::ResMut<MouseLookState> look);

// On leaving the inn or the world: shows and frees the cursor and drops the drag, so a scene
// left in the middle of a right-drag never leaves the cursor hidden.
void release_mouse_look(engine::Option<engine::ResMut<engine::Window>> window,
                        engine::ResMut<MouseLookState> look);

}  // namespace client::plugins
