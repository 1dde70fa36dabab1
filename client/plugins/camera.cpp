/*
 * Moves and turns the game camera from the local player's position, the keys and right-drags. Its
 * two per-frame systems run in the inn and the world, ahead of the label the input handler
 * carries, so the steps left in MouseLookState are those of the same frame. The drag remainder in
 * that resource carries over between frames, and leaving either state clears it and gives the
 * cursor back.
 */
#include "client/plugins/camera.hpp"

#include <cmath>

#include "client/state.hpp"
#include "engine/presentation.hpp"

namespace client::plugins {

namespace {

// Shows and frees the cursor, writing the window only when that changes something.
void free_cursor(engine::ResMut<engine::Window>& window) {
    if (!window.read().cursor_visible || window.read().cursor_locked) {
        window->cursor_visible = true;
        window->cursor_locked = false;
    }
}

}  // namespace

void spawn_camera(engine::Commands commands) {
    commands.spawn(engine::Camera2d{}, engine::Transform{}, GameCamera{});
}

// The opposite With and Without filters keep the Transform that is read and the one that is
// written on different entities.
void camera_follow(
    engine::Query<const engine::Transform&, engine::With<LocalPlayer>, engine::Without<GameCamera>>
        players,
    engine::Query<engine::Transform&, engine::With<GameCamera>, engine::Without<LocalPlayer>>
        cameras) {
    const engine::Transform* player = players.single();
    if (player == nullptr) {
        return;
    }
    engine::Mut<engine::Transform> camera = cameras.single();
    if (!camera) {
        return;
    }
    const engine::Vec3 from = camera.read().translation;
    const engine::Vec3 to = player->translation;
    // A target that is not finite leaves the camera where it was.
    if (!std::isfinite(to.x) || !std::isfinite(to.y)) {
        return;
    }
    // A camera that lost its place takes the player's at once.
    if (!std::isfinite(from.x) || !std::isfinite(from.y)) {
        camera->translation.x = to.x;
        camera->translation.y = to.y;
        return;
    }
    // From 0 towards a player at 100 the camera goes to 12, then to 22.56: the gap shrinks by 12
    // percent a frame. z is left alone.
    camera->translation.x = finite_lerp(from.x, to.x, kCameraFollowFactor);
    camera->translation.y = finite_lerp(from.y, to.y, kCameraFollowFactor);
}

void camera_rotate(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                   engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
                   engine::EventReader<engine::MouseMotion> motion,
                   engine::Option<engine::ResMut<engine::Window>> window,
                   engine::Query<GameCamera&, engine::Transform&> cameras,
                   engine::ResMut<MouseLookState> look) {
    auto camera = cameras.single();
    if (!camera.has_value()) {
        return;
    }
    auto& [game, transform] = *camera;
    // The steps of the previous run go first, or a frame without a turn would present them a
    // second time.
    if (look.read().pending_steps != 0) {
        look->pending_steps = 0;
    }

    // Q and E pressed in the same frame cancel out to 0.
    const int key_steps = (keys->just_pressed(engine::KeyCode::KeyQ) ? 1 : 0) -
                          (keys->just_pressed(engine::KeyCode::KeyE) ? 1 : 0);
    if (keys->just_pressed(engine::KeyCode::KeyR)) {
        // The reset wins over everything else this frame; the mouse motion waits for the next.
        game->yaw_deg = 0.0F;
        look->drag_accum = 0.0F;
        look->pending_steps = 0;
        transform->rotation = 0.0F;
        // A drag that ends in this frame still gives the cursor back.
        if (window && mouse->just_released(engine::MouseButton::Right)) {
            free_cursor(*window);
        }
        return;
    }

    const engine::MouseButton right = engine::MouseButton::Right;
    if (window) {
        if (mouse->just_pressed(right)) {
            (*window)->cursor_visible = false;
            (*window)->cursor_locked = true;
        }
        // A press and a release within one frame end shown and free.
        if (mouse->just_released(right)) {
            free_cursor(*window);
        }
    }
    // Letting go drops the partial step, so the next drag starts counting from 0.
    if (mouse->just_released(right) && look.read().drag_accum != 0.0F) {
        look->drag_accum = 0.0F;
    }

    int drag_steps = 0;
    if (mouse->pressed(right)) {
        float accum = look.read().drag_accum;
        // Motion to the left has a negative x, so subtracting it makes leftward drags count up.
        for (const engine::MouseMotion& m : motion.read()) {
            accum -= m.delta.x;
        }
        // Truncation towards zero treats both directions alike: 75 units give 2 steps and leave
        // 15, -75 give -2 and leave -15.
        drag_steps = static_cast<int>(std::trunc(accum / kMouseLookUnitsPerStep));
        accum -= static_cast<float>(drag_steps) * kMouseLookUnitsPerStep;
        if (accum != look.read().drag_accum) {
            look->drag_accum = accum;
        }
    } else {
        // Motion made without the button is thrown away, so it cannot count towards a drag that
        // starts later.
        motion.clear();
    }

    const int steps = key_steps + drag_steps;
    if (steps != 0) {
        // The yaw in degrees is the source and the rotation is derived from it. It is not wrapped:
        // 25 steps to the left from 0 stand at 375.
        game->yaw_deg += kCameraStepDegrees * static_cast<float>(steps);
        transform->rotation = radians(game.read().yaw_deg);
        look->pending_steps = steps;
    }
}

void release_mouse_look(engine::Option<engine::ResMut<engine::Window>> window,
                        engine::ResMut<MouseLookState> look) {
    if (window) {
        free_cursor(*window);
    }
    if (look.read().drag_accum != 0.0F) {
        look->drag_accum = 0.0F;
    }
}

void CameraPlugin::build(engine::App& app) const {
    app.init_resource<MouseLookState>();
    app.add_systems<spawn_camera>(engine::Startup);
    app.add_systems(engine::Update,
                    engine::group(engine::system<camera_follow>(), engine::system<camera_rotate>())
                        .run_if(engine::in_state(GameState::InWorld, GameState::InInn))
                        .label(kCameraLabel)
                        .before(kHandleInputLabel));
    app.add_systems<release_mouse_look>(engine::OnExit(GameState::InWorld));
    app.add_systems<release_mouse_look>(engine::OnExit(GameState::InInn));
}

}  // namespace client::plugins
