#pragma once

// A headless app with the controls, the camera and the ability state, its own outgoing queue, and
// helpers to press keys, place the cursor on a world point and spawn the local player and dummies.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/camera.hpp"
#include "client/plugins/character_pane.hpp"
#include "client/plugins/input.hpp"
#include "client/plugins/world.hpp"
#include "client/state.hpp"
#include "common/protocol.hpp"
#include "engine/channel/channel.hpp"
#include "engine/render/camera.hpp"
#include "tests/support/headless_app.hpp"

namespace controls_test {

using client::GameState;
using client::plugins::AbilityCooldowns;
using client::plugins::AbilityFeedback;
using client::plugins::AbilityTargetState;
using client::plugins::CastState;
using client::plugins::Dummy;
using client::plugins::GameCamera;
using client::plugins::LocalPlayer;
using client::plugins::ServerMsgEvent;
using engine::KeyCode;
using engine::MouseButton;
namespace cmsg = common::client_msg;
namespace smsg = common::server_msg;

class ControlsApp : public ::testing::Test {
  protected:
    void SetUp() override {
        auto [tx, rx] = engine::channel::bounded<common::ClientMsg>(256);
        rx_ = std::move(rx);
        app_.insert_resource(client::plugins::ServerSender{std::move(tx)});
        app_.add_event<ServerMsgEvent>();
        // What the settings and the world plugins own, with their defaults.
        app_.init_resource<client::plugins::KeyBindings>();
        app_.init_resource<client::plugins::RebindingAction>();
        app_.init_resource<client::plugins::HudEditMode>();
        app_.init_resource<client::plugins::LocalPlayerDead>();
        app_.init_resource<client::plugins::LocalPlayerHp>();
        app_.init_resource<client::plugins::AutoRun>();
        app_.init_resource<client::plugins::AutoAttackToggle>();
        app_.init_resource<client::plugins::CharacterPaneVisible>();
        app_.add_plugins(client::plugins::CameraPlugin{}, client::plugins::InputPlugin{},
                         client::plugins::AbilitiesPlugin{});
        support::set_frame_delta(app_, 0.1);
        // The local player sits at the origin, so the following camera stays there.
        local_ = app_.world().spawn(LocalPlayer{}, engine::Transform{}, engine::GlobalTransform{});
        app_.update();
        enter(GameState::InWorld);
        drain();
    }

    void enter(GameState s) {
        engine::request_state(app_.world(), s);
        app_.update();
    }
    engine::World& world() { return app_.world(); }
    void push(engine::RawInput e) { world().resource_mut<engine::InputQueue>().push(std::move(e)); }
    void tap(KeyCode k) {
        push(engine::raw::KeyDown{k});
        push(engine::raw::KeyUp{k});
    }
    void hold(KeyCode k) { push(engine::raw::KeyDown{k}); }
    void release(KeyCode k) { push(engine::raw::KeyUp{k}); }

    // Puts the cursor over a world point (through the camera as it was last drawn).
    void cursor_at(engine::Vec2 world_point) {
        const engine::GlobalTransform* camera = nullptr;
        for (auto [global, game] :
             world().query<const engine::GlobalTransform&, const GameCamera&>()) {
            (void)game;
            camera = &global;
        }
        ASSERT_NE(camera, nullptr);
        const auto& window = world().resource<engine::Window>();
        const auto viewport = engine::world_to_viewport(
            *camera, window, engine::Vec3{world_point.x, world_point.y, 0.0F});
        ASSERT_TRUE(viewport.has_value());
        push(engine::raw::CursorMoved{*viewport * window.scale_factor});
    }
    void cursor_away() { push(engine::raw::CursorLeft{}); }

    engine::Entity spawn_dummy(std::uint32_t id, engine::Vec2 at) {
        const auto t = engine::Transform::from_xyz(at.x, at.y, 0.0F);
        return world().spawn(Dummy{id, 0}, t, engine::GlobalTransform::from(t));
    }

    void set_class(common::CharacterClass c) {
        world().resource_mut<client::LocalCharacter>().character_class = c;
    }
    void set_yaw(float degrees) {
        for (engine::Mut<GameCamera> g : world().query<GameCamera&>()) {
            g->yaw_deg = degrees;
        }
    }

    // Every message sent since the last drain, in order.
    std::vector<common::ClientMsg> drain() {
        std::vector<common::ClientMsg> out;
        for (;;) {
            auto r = rx_.try_recv();
            if (!r.value.has_value()) {
                return out;
            }
            out.push_back(std::move(*r.value));
        }
    }
    // One frame, then what it sent.
    std::vector<common::ClientMsg> frame() {
        app_.update();
        return drain();
    }

    float yaw() {
        float out = 0.0F;
        for (const GameCamera& g : world().query<const GameCamera&>()) {
            out = g.yaw_deg;
        }
        return out;
    }

    template <class T>
    T& res() {
        return world().resource_mut<T>();
    }

    engine::App app_ = support::headless_app();
    engine::channel::Receiver<common::ClientMsg> rx_;
    engine::Entity local_;
};

// The wire bytes of a message (its tag and fields).
inline common::Bytes bytes_of(const common::ClientMsg& m) { return common::encode(m); }

}  // namespace controls_test
