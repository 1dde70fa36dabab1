#include "client/plugins/camera.hpp"

#include "engine/presentation.hpp"

namespace client::plugins {

void spawn_camera(engine::Commands commands) {
    commands.spawn(engine::Camera2d{}, engine::Transform{}, GameCamera{});
}

void CameraPlugin::build(engine::App& app) const { app.add_systems(engine::Startup, spawn_camera); }

}  // namespace client::plugins
