#pragma once

// Scenes of the client's world plugins shared by the wilds benchmarks and the crowd window.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "client/plugins/camera.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/tiles.hpp"
#include "client/plugins/wilds.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "engine/app/app.hpp"

namespace bench {

namespace cp = client::plugins;
namespace sm = common::server_msg;

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 720;
inline constexpr std::uint64_t kLocalId = 1;
// The crowd's numbers: players (the local one among them) and dummies.
inline constexpr int kCrowdPlayers = 1000;
inline constexpr int kCrowdDummies = 200;
// The middle of an ordinary shard's ground in server coordinates (client 0, 0).
inline constexpr float kShardMiddle = 480.0F;

inline void send(engine::App& app, common::ServerMsg m) {
    app.world().send_event(cp::ServerMsgEvent{std::move(m)});
}

inline common::PlayerSnapshot player(std::uint64_t id, float x, float y) {
    common::PlayerSnapshot p;
    p.id = id;
    p.name = "Player " + std::to_string(id);
    p.x = x;
    p.y = y;
    p.hp = 80;
    p.max_hp = 100;
    p.color = common::PlayerColor{static_cast<std::uint8_t>(id * 37), 200, 150};
    p.character_class = static_cast<common::CharacterClass>(id % 4);
    p.gender = id % 2 == 0 ? common::Gender::Male : common::Gender::Female;
    return p;
}

// Point i of n spread evenly over a disc of `radius` around `middle` (a sunflower pattern).
inline float spread_x(int i, float radius, int n, float middle) {
    return middle + radius * std::sqrt(static_cast<float>(i) / static_cast<float>(n)) *
                        std::cos(static_cast<float>(i) * 2.399F);
}
inline float spread_y(int i, float radius, int n, float middle) {
    return middle + radius * std::sqrt(static_cast<float>(i) / static_cast<float>(n)) *
                        std::sin(static_cast<float>(i) * 2.399F);
}

// The client's world plugins with the real art; the caller has added the presentation layer.
inline void add_world_plugins(engine::App& app) {
    app.init_state<client::GameState>();
    app.init_resource<client::StoredToken>();
    app.init_resource<client::LocalCharacter>();
    app.add_plugins(cp::SpritesheetPlugin{}, cp::TilePlugin{});
    app.add_plugins(cp::WorldPlugin{}, cp::WildsPlugin{}, cp::CameraPlugin{});
}

// Shard 0 with its ground, the local player in the middle and 999 others around it, every one
// with a name label, and 200 dummies (a third of them bats), all in view.
inline void build_crowd(engine::App& app) {
    send(app, sm::LoginOk{"token", kLocalId, "local"});
    app.update();
    sm::WorldSnapshot snapshot;
    snapshot.state.shard_id = 0;
    snapshot.state.players.push_back(player(kLocalId, kShardMiddle, kShardMiddle));
    for (int i = 1; i < kCrowdPlayers; ++i) {
        snapshot.state.players.push_back(player(static_cast<std::uint64_t>(i) + 1,
                                                spread_x(i, 330, kCrowdPlayers, kShardMiddle),
                                                spread_y(i, 330, kCrowdPlayers, kShardMiddle)));
    }
    send(app, snapshot);
    app.update();
    app.update();
    for (int i = 0; i < kCrowdDummies; ++i) {
        const auto kind = static_cast<common::MobKind>(i % 3);
        send(app, sm::SpawnDummy{static_cast<std::uint32_t>(i), kind,
                                 spread_x(i, 340, kCrowdDummies, kShardMiddle),
                                 spread_y(i, 340, kCrowdDummies, kShardMiddle), 50, 100});
    }
    for (int i = 0; i < 120; ++i) {
        app.update();
    }
}

// One of the server's 20 Hz updates of the crowd: every remote player and every dummy a step
// to one side on even beats, back on odd ones.
inline sm::DeltaUpdate crowd_step(int beat) {
    const float side = beat % 2 == 0 ? 6.0F : 0.0F;
    sm::DeltaUpdate d;
    for (int i = 1; i < kCrowdPlayers; ++i) {
        d.deltas.emplace_back(common::delta::PlayerMoved{
            static_cast<std::uint64_t>(i) + 1, spread_x(i, 330, kCrowdPlayers, kShardMiddle) + side,
            spread_y(i, 330, kCrowdPlayers, kShardMiddle)});
    }
    for (int i = 0; i < kCrowdDummies; ++i) {
        d.deltas.emplace_back(common::delta::DummyMoved{
            static_cast<std::uint32_t>(i), spread_x(i, 340, kCrowdDummies, kShardMiddle) + side,
            spread_y(i, 340, kCrowdDummies, kShardMiddle)});
    }
    return d;
}

}  // namespace bench
