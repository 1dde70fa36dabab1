/*
 * Drives the client's world scene without a network, so a test decides which server messages each
 * frame sees. The builders make common::ServerMsg values, send() queues them as ServerMsgEvent,
 * and the next app_.update() lets the plugin act on them. WorldApp::SetUp logs in as kLocalId and
 * already runs a frame, so a derived fixture adds its own plugins before calling it. After
 * enter_world() the look-ups read components from the same world.
 */
#pragma once

// A headless app with the world scene, server messages handed in as events, and look-ups of the
// world's entities.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/plugins/world.hpp"
#include "engine/presentation.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/ui_probe.hpp"

namespace world_test {

using client::GameState;
using client::plugins::Dummy;
using client::plugins::HpBarAnchor;
using client::plugins::HpBarFill;
using client::plugins::LocalPlayer;
using client::plugins::RemotePlayer;
using client::plugins::ServerMsgEvent;
using client::plugins::SnapshotBuffer;
using engine::Entity;
namespace msg = common::server_msg;

// SetUp logs in with this id, so the snapshot entry that carries it becomes the LocalPlayer;
// entries with other ids become RemotePlayer entities.
inline constexpr std::uint64_t kLocalId = 77;

inline common::PlayerSnapshot player(std::uint64_t id, float x, float y, std::int32_t hp = 100,
                                     std::int32_t max_hp = 100, std::string name = "Someone") {
    common::PlayerSnapshot p;
    p.id = id;
    p.name = std::move(name);
    p.x = x;
    p.y = y;
    p.hp = hp;
    p.max_hp = max_hp;
    p.color = common::PlayerColor{255, 0, 102};
    // The frame tests sample the PaladinFemale sheet at the heroes, so another class or gender
    // here changes the pixels they see.
    p.character_class = common::CharacterClass::Paladin;
    p.gender = common::Gender::Female;
    return p;
}

inline common::ServerMsg world_snapshot(std::vector<common::PlayerSnapshot> players,
                                        std::uint8_t shard = 0) {
    msg::WorldSnapshot s;
    s.state.shard_id = shard;
    s.state.players = std::move(players);
    return s;
}

inline common::ServerMsg deltas(std::vector<common::EntityDelta> list) {
    return msg::DeltaUpdate{std::move(list)};
}

inline common::ServerMsg spawn_dummy(std::uint32_t id, common::MobKind kind, float x, float y,
                                     std::int32_t hp, std::int32_t max_hp) {
    return msg::SpawnDummy{id, kind, x, y, hp, max_hp};
}

class WorldApp : public ::testing::Test, public support::UiProbe<WorldApp> {
  protected:
    void SetUp() override {
        app_.add_event<ServerMsgEvent>();
        app_.add_plugins(client::plugins::WorldPlugin{});
        auto& character = app_.world().resource_mut<client::LocalCharacter>();
        character.name = "Arin";
        character.discriminator = 7;
        support::set_frame_delta(app_, 0.1);
        send(msg::LoginOk{"token", kLocalId, "arin"});
        app_.update();
    }

    void send(common::ServerMsg m) { app_.world().send_event(ServerMsgEvent{std::move(m)}); }
    // Sends the messages and runs one frame.
    void frame(std::vector<common::ServerMsg> messages = {}) {
        // Every message is queued before the single update, so they arrive in one frame and in
        // list order. An empty list just lets a frame pass.
        for (auto& m : messages) {
            send(std::move(m));
        }
        app_.update();
    }
    // Enters the world with these players (two frames: the request and the entry).
    void enter_world(std::vector<common::PlayerSnapshot> players) {
        frame({world_snapshot(std::move(players))});
        app_.update();
        // A failed ASSERT leaves only this helper; the calling test still goes on.
        ASSERT_EQ(state(), GameState::InWorld);
    }

    [[nodiscard]] GameState state() { return engine::current_state<GameState>(app_.world()); }
    friend class support::UiProbe<WorldApp>;
    engine::World& world() { return app_.world(); }

    template <class Marker>
    std::vector<Entity> all() {
        std::vector<Entity> out;
        for (Entity e : world().query<Entity, engine::With<Marker>>()) {
            out.push_back(e);
        }
        return out;
    }
    Entity only_local() {
        std::vector<Entity> l = all<LocalPlayer>();
        // EXPECT, because ASSERT needs a void function. With no local player the result is
        // Entity{}, with several it is the first, and the test fails either way.
        EXPECT_EQ(l.size(), 1U);
        return l.empty() ? Entity{} : l.front();
    }
    std::vector<Entity> remotes_with(std::uint64_t id) {
        std::vector<Entity> out;
        for (auto [e, r] : world().query<Entity, const RemotePlayer&>()) {
            if (r.account_id == id) {
                out.push_back(e);
            }
        }
        return out;
    }
    std::vector<Entity> dummies_with(std::uint32_t id) {
        std::vector<Entity> out;
        for (auto [e, d] : world().query<Entity, const Dummy&>()) {
            if (d.id == id) {
                out.push_back(e);
            }
        }
        return out;
    }
    // The first child (or grandchild) that carries C.
    template <class C>
    Entity child_with(Entity e) {
        // Depth first: a match below the first child wins over a match on the second child itself.
        // A branch without a match yields Entity{}, which the alive() check skips.
        for (Entity c : children(e)) {
            if (world().has<C>(c)) {
                return c;
            }
            if (Entity g = child_with<C>(c); world().alive(g)) {
                return g;
            }
        }
        return Entity{};
    }
    // The text children of a player: the shadow, then the label.
    std::vector<Entity> texts(Entity e) {
        std::vector<Entity> out;
        for (Entity c : children(e)) {
            if (world().has<engine::Text2d>(c)) {
                out.push_back(c);
            }
        }
        return out;
    }
    // These three dereference the pointer from get() unchecked, so the entity must carry the
    // component.
    const engine::Sprite& sprite(Entity e) { return *world().get<engine::Sprite>(e); }
    const engine::Transform& transform(Entity e) { return *world().get<engine::Transform>(e); }
    const SnapshotBuffer& buffer(Entity e) { return *world().get<SnapshotBuffer>(e); }
    float now() { return world().resource<engine::Time>().elapsed_secs(); }

    engine::App app_ = support::headless_app();
};

}  // namespace world_test
