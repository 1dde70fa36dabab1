// The single camera: spawned once at start-up and kept through every state change.

#include "client/plugins/camera.hpp"

#include <gtest/gtest.h>

#include "client/state.hpp"
#include "engine/presentation.hpp"
#include "tests/support/headless_app.hpp"

namespace {

using client::GameState;
using client::plugins::GameCamera;

// Counts the entities that carry the 2D camera, the GameCamera marker and a transform together,
// and checks zero yaw and zero rotation on each as it goes, so every count the test takes is an
// angle check too.
std::size_t camera_count(engine::App& app) {
    std::size_t n = 0;
    for (auto [cam, game, t] :
         app.world()
             .query<const engine::Camera2d&, const GameCamera&, const engine::Transform&>()) {
        EXPECT_EQ(game.yaw_deg, 0.0F);
        EXPECT_EQ(t.rotation, 0.0F);
        ++n;
    }
    return n;
}

TEST(Camera, OneCameraWithZeroYawFromTheFirstFrameThroughEveryState) {
    engine::App app = support::headless_app();
    app.add_plugins(client::plugins::CameraPlugin{});
    app.update();
    EXPECT_EQ(camera_count(app), 1U);

    for (GameState s : {GameState::AwaitingOtp, GameState::CharacterSelect, GameState::InInn,
                        GameState::InWorld, GameState::Title}) {
        // The new state is pending before the update, so the count taken after it would show a
        // camera removed or doubled by the change.
        app.world().resource_mut<engine::detail::PendingState<GameState>>().value = s;
        app.update();
        EXPECT_EQ(camera_count(app), 1U);
    }
}

}  // namespace
