/*
 * Drives the client one frame at a time for tests: each fixture starts with a completed login
 * frame, and a test then queues server messages or key events and runs updates. Input goes in
 * through the event queue and the raw input queue, and nothing reacts to it until the app updates.
 * Results come out two ways, as entities and components read from the world and as client messages
 * drained from a channel whose sending end is a resource in the app. The free functions build the
 * layouts and messages that tests feed in.
 */
#pragma once

// A headless app with the world's message systems, the inn scene and the interact key: server
// messages handed in as events, what the client sends read from its outgoing queue, and look-ups
// of the inn's entities.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/inn.hpp"
#include "client/plugins/interact.hpp"
#include "engine/channel/channel.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/layouts.hpp"
#include "tests/support/ui_probe.hpp"

namespace inn_test {

using client::GameState;
using client::plugins::LocalPlayer;
using client::plugins::ServerMsgEvent;
using engine::Entity;
namespace inn = client::plugins::inn;
namespace msg = common::server_msg;
namespace tile = common::tile;

// SetUp logs in with this id, so a player snapshot meant to be someone else needs a different one.
inline constexpr std::uint64_t kLocalId = 77;

using support::floor_layout;

// Tiles are stored row by row: in a layout 10 wide, column 3 of row 2 is index 2 * 10 + 3 = 23.
// There is no bounds check, so column must be below the width and row below the height.
inline void put(common::InnLayout& l, std::uint32_t column, std::uint32_t row,
                common::InnTileKind kind) {
    l.tiles[static_cast<std::size_t>(row) * l.width + column] = kind;
}

// Fields not set here keep the defaults of PlayerSnapshot; the fixed look gives tests known values
// to compare with.
inline common::PlayerSnapshot inn_player(std::uint64_t id, float x, float y, std::string name) {
    common::PlayerSnapshot p;
    p.id = id;
    p.name = std::move(name);
    p.x = x;
    p.y = y;
    p.color = common::PlayerColor{255, 0, 102};
    p.character_class = common::CharacterClass::Archer;
    p.gender = common::Gender::Female;
    return p;
}

inline common::ServerMsg inn_snapshot(common::InnLayout layout, float x, float y) {
    return msg::InnSnapshot{std::move(layout), x, y};
}

// Packs the whole list into one message, unlike passing several messages to frame().
inline common::ServerMsg deltas(std::vector<common::EntityDelta> list) {
    return msg::DeltaUpdate{std::move(list)};
}

// The centre of tile (column, row) in server coordinates.
inline float centre(std::uint32_t i) { return 32.0F * static_cast<float>(i) + 16.0F; }

// GoogleTest builds a new fixture for each test, so the app, its world and the channel are never
// shared between tests.
class InnApp : public ::testing::Test, public support::UiProbe<InnApp> {
  protected:
    // Sheets with made-up handles, so scenes can be built without images.
    virtual void add_sheets() {
        app_.insert_resource(
            client::plugins::InnSheet{{engine::ImageHandle{101}, engine::AtlasLayoutHandle{102}}});
        app_.insert_resource(client::plugins::PortalSheet{
            {engine::ImageHandle{103}, engine::AtlasLayoutHandle{104}}});
    }

    // The sheets, the sender and the other resources go in before the plugins, and the first
    // update comes last, so that frame already sees the character, the fixed time step and the
    // login message.
    void SetUp() override {
        add_sheets();
        // The channel holds 16 messages, and only sent() empties it, so a test that makes the
        // client talk a lot should drain it along the way.
        auto [tx, rx] = engine::channel::bounded<common::ClientMsg>(16);
        app_.insert_resource(client::plugins::ServerSender{std::move(tx)});
        outgoing_ = std::move(rx);
        app_.add_event<ServerMsgEvent>();
        app_.init_resource<client::NetStats>();
        app_.init_resource<client::plugins::KeyBindings>();
        app_.init_resource<client::plugins::RebindingAction>();
        app_.init_resource<client::plugins::HudEditMode>();
        app_.add_plugins(client::plugins::InnPlugin{}, client::plugins::WorldPlugin{},
                         client::plugins::CameraPlugin{}, client::plugins::InteractPlugin{});
        auto& character = world().resource_mut<client::LocalCharacter>();
        character.name = "Arin";
        character.discriminator = 7;
        character.color = common::PlayerColor{51, 102, 255};
        support::set_frame_delta(app_, 0.1);
        frame({msg::LoginOk{"token", kLocalId, "arin"}});
    }

    void send(common::ServerMsg m) { world().send_event(ServerMsgEvent{std::move(m)}); }
    // Sends the messages and runs one frame.
    void frame(std::vector<common::ServerMsg> messages = {}) {
        // All messages are queued before the single update, so they arrive in the same frame and
        // in list order. An empty list just advances one frame.
        for (auto& m : messages) {
            send(std::move(m));
        }
        app_.update();
    }
    // Enters the inn from an inn snapshot (two frames: the request and the entry).
    void enter_inn(common::InnLayout layout, float x, float y) {
        frame({inn_snapshot(std::move(layout), x, y)});
        app_.update();
        // A failed ASSERT returns from this helper only; the calling test goes on unless it checks
        // for a fatal failure itself.
        ASSERT_EQ(state(), GameState::InInn);
    }

    [[nodiscard]] GameState state() { return engine::current_state<GameState>(world()); }
    // Gives the CRTP base access to the protected members here, such as world().
    friend class support::UiProbe<InnApp>;
    engine::World& world() { return app_.world(); }

    template <class Marker>
    std::vector<Entity> all() {
        // The handles are copied out, so the query is over before the caller changes the world.
        std::vector<Entity> out;
        for (Entity e : world().query<Entity, engine::With<Marker>>()) {
            out.push_back(e);
        }
        return out;
    }
    Entity local() {
        std::vector<Entity> l = all<LocalPlayer>();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. With no local player the result is a default Entity.
        EXPECT_EQ(l.size(), 1U);
        return l.empty() ? Entity{} : l.front();
    }
    // The local sprite's position in server coordinates.
    engine::Vec2 local_server_pos() {
        const engine::Vec3 t = world().get<engine::Transform>(local())->translation;
        // Adds back the inn's offset, which separates sprite translations from server coordinates.
        return {t.x + inn::kOffsetX, t.y + inn::kOffsetY};
    }
    // Returns a list so that tests can tell a missing remote (empty) from a duplicated one (two or
    // more).
    std::vector<Entity> remotes_with(std::uint64_t id) {
        std::vector<Entity> out;
        for (auto [e, r] : world().query<Entity, const inn::InnRemotePlayer&>()) {
            if (r.id == id) {
                out.push_back(e);
            }
        }
        return out;
    }
    // The entity must have the component, since the pointer from get() is dereferenced unchecked;
    // the same holds for sprite().
    const engine::Transform& transform(Entity e) { return *world().get<engine::Transform>(e); }
    const engine::Sprite& sprite(Entity e) { return *world().get<engine::Sprite>(e); }

    // Everything the client queued for the server since the last call.
    std::vector<common::ClientMsg> sent() {
        std::vector<common::ClientMsg> out;
        for (;;) {
            // Does not wait: the first receive without a message ends the loop, and messages
            // already taken do not come back on a later call.
            auto r = outgoing_.try_recv();
            if (!r.ok()) {
                return out;
            }
            out.push_back(std::move(*r.value));
        }
    }

    // Only queues the press; it takes effect at the next update, and no release follows until
    // release() queues one.
    void hold(engine::KeyCode k) {
        world().resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{k});
    }
    void release(engine::KeyCode k) {
        world().resource_mut<engine::InputQueue>().push(engine::raw::KeyUp{k});
    }
    // A key pressed and released within one frame.
    void tap(engine::KeyCode k) {
        hold(k);
        release(k);
        app_.update();
    }

    engine::App app_ = support::headless_app();
    engine::channel::Receiver<common::ClientMsg> outgoing_;
};

}  // namespace inn_test
