/*
 * Measures whole client frames in a crowded wilds scene, and the reveal of new ground by itself.
 * wilds_scene drives the real plugins as a server and a player would, by sending message events
 * and key presses and updating the app after them; check_scene then refuses to measure if the
 * counts or the camera angle are off. BM_WildsFrame times update and drawing together, while its
 * limit resubmits the captured batches of one frame. BM_RevealPass needs no app: it runs a single
 * system on a bare world that is reset between passes.
 */
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/tiles.hpp"
#include "client/plugins/wilds.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "engine/presentation.hpp"
#include "engine/render/renderer.hpp"

namespace {

namespace cp = client::plugins;
namespace sm = common::server_msg;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint64_t kLocalId = 1;
// The middle of the wilds in server coordinates (client 1760, 1760).
constexpr float kMiddle = 2240.0F;

// Puts the message in the event queue; the systems get to see it when the app is next updated.
void send(engine::App& app, common::ServerMsg m) {
    app.world().send_event(cp::ServerMsgEvent{std::move(m)});
}

common::PlayerSnapshot player(std::uint64_t id, float x, float y) {
    common::PlayerSnapshot p;
    p.id = id;
    p.name = "Player " + std::to_string(id);
    p.x = x;
    p.y = y;
    p.hp = 80;
    p.max_hp = 100;
    // The product is cut to a byte, so red varies with the id and wraps: id 7 gives 259, stored as
    // 3.
    p.color = common::PlayerColor{static_cast<std::uint8_t>(id * 37), 200, 150};
    p.character_class = static_cast<common::CharacterClass>(id % 4);
    p.gender = id % 2 == 0 ? common::Gender::Male : common::Gender::Female;
    return p;
}

// Points spread evenly over a disc of `radius` around the middle (a sunflower pattern).
float spread_x(int i, float radius, int n) {
    return kMiddle + radius * std::sqrt(static_cast<float>(i) / static_cast<float>(n)) *
                         std::cos(static_cast<float>(i) * 2.399F);
}
float spread_y(int i, float radius, int n) {
    return kMiddle + radius * std::sqrt(static_cast<float>(i) / static_cast<float>(n)) *
                         std::sin(static_cast<float>(i) * 2.399F);
}

// Press and release are queued together and handled in one frame, so a call is one full keystroke.
void tap(engine::App& app, engine::KeyCode k) {
    auto& q = app.world().resource_mut<engine::InputQueue>();
    q.push(engine::raw::KeyDown{k});
    q.push(engine::raw::KeyUp{k});
    app.update();
}

// The client's world plugins with the real art, drawing offscreen at 60 frames a second: the
// whole wilds revealed (19,600 tiles), the local player and 99 others, 200 dummies (a third of
// them bats), the portal, and the camera turned to 45 degrees and caught up with the player.
std::unique_ptr<engine::App> wilds_scene() {
    auto app = std::make_unique<engine::App>();
    app->add_plugins(engine::PresentationPlugin{});
    app->world().insert_resource(
        engine::RendererSlot{engine::Renderer::offscreen(kWidth, kHeight)});
    // Time advances by a fixed step per update, whatever the real speed, so the scene comes out
    // the same on a slow machine.
    app->insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    app->init_state<client::GameState>();
    app->init_resource<client::StoredToken>();
    app->init_resource<client::LocalCharacter>();
    app->add_plugins(cp::SpritesheetPlugin{}, cp::TilePlugin{});
    app->add_plugins(cp::WorldPlugin{}, cp::WildsPlugin{}, cp::CameraPlugin{});

    // The login goes first and gets its own update, so the local id has been delivered before a
    // snapshot that contains that player.
    send(*app, sm::LoginOk{"token", kLocalId, "local"});
    app->update();
    sm::WorldSnapshot snapshot;
    snapshot.state.shard_id = cp::kWildsShard;
    snapshot.state.players.push_back(player(kLocalId, kMiddle, kMiddle));
    for (int i = 1; i < 100; ++i) {
        // Remote ids run from 2 to 100 and so don't collide with the local id, 1.
        snapshot.state.players.push_back(player(static_cast<std::uint64_t>(i) + 1,
                                                spread_x(i, 600, 100), spread_y(i, 600, 100)));
    }
    snapshot.state.portals = {common::ZonePortal{kMiddle + 150, kMiddle, 40}};
    send(*app, snapshot);
    app->update();
    app->update();
    for (int i = 0; i < 200; ++i) {
        // Kinds rotate through three values, which gives 67, 67 and 66 dummies.
        const auto kind = static_cast<common::MobKind>(i % 3);
        send(*app, sm::SpawnDummy{static_cast<std::uint32_t>(i), kind, spread_x(i, 700, 200),
                                  spread_y(i, 700, 200), 50, 100});
    }
    app->update();

    // Walk the map on a grid of 12 tiles: every tile lies in one of the discs.
    for (int row = 6; row < 140; row += 12) {
        for (int column = 6; column < 140; column += 12) {
            // The half tile added puts the player on the tile's centre: column 6 becomes 6 × 32 +
            // 16 = 208.
            send(*app, sm::PlayerTeleported{kLocalId, static_cast<float>(column * 32 + 16),
                                            static_cast<float>(row * 32 + 16), 0});
            // An update per stop is needed: with several teleports in one frame the reveal system
            // could miss the stops between.
            app->update();
        }
    }
    send(*app, sm::PlayerTeleported{kLocalId, kMiddle, kMiddle, 0});
    // Three presses bring the camera to the 45 degrees that check_scene asks for.
    for (int i = 0; i < 3; ++i) {
        tap(*app, engine::KeyCode::KeyQ);
    }
    // 200 frames are about 3.3 simulated seconds, time for the camera to finish turning and
    // following.
    for (int i = 0; i < 200; ++i) {
        app->update();
    }
    return app;
}

// Fails the case unless the scene is what it claims to be.
bool check_scene(benchmark::State& state, engine::App& app) {
    engine::World& w = app.world();
    const std::size_t tiles = w.query<engine::Entity, engine::With<cp::WildsTile>>().count();
    const std::size_t players = w.query<engine::Entity, engine::With<cp::RemotePlayer>>().count() +
                                w.query<engine::Entity, engine::With<cp::LocalPlayer>>().count();
    const std::size_t dummies = w.query<engine::Entity, engine::With<cp::Dummy>>().count();
    // Stays zero when no camera is found, and that fails the check as well.
    float yaw = 0.0F;
    for (const cp::GameCamera& c : w.query<const cp::GameCamera&>()) {
        yaw = c.yaw_deg;
    }
    // One tile entity more than the map's count is expected. The yaw is compared exactly, so a
    // camera that is still turning is rejected too.
    if (tiles != cp::kWildsTileCount + 1 || players != 100 || dummies != 200 || yaw != 45.0F) {
        // Marks the case as failed with the numbers found. The caller must return on false and not
        // enter its loop.
        state.SkipWithError(("scene: " + std::to_string(tiles) + " tiles, " +
                             std::to_string(players) + " players, " + std::to_string(dummies) +
                             " dummies, yaw " + std::to_string(yaw))
                                .c_str());
        return false;
    }
    return true;
}

void BM_WildsFrame(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = wilds_scene();
    if (!check_scene(state, *app)) {
        return;
    }
    engine::Renderer& r = *app->world().resource_mut<engine::RendererSlot>().renderer;
    for (auto _ : state) {
        app->update();
        // Without the flush, queued draw commands could spill into a later iteration's time.
        SDL_RenderFlush(r.sdl());
    }
    state.counters["quads"] = static_cast<double>(r.quads_last_frame());
}
BENCHMARK(BM_WildsFrame)->Unit(benchmark::kMillisecond);

// The same frame's visible quads, already batched, straight to SDL_RenderGeometry.
void BM_WildsFrame_limit(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = wilds_scene();
    if (!check_scene(state, *app)) {
        return;
    }
    engine::World& w = app->world();
    engine::Renderer& r = *w.resource_mut<engine::RendererSlot>().renderer;
    // Records one frame and keeps a copy of its batches, then turns recording off so that it costs
    // nothing in the loop.
    r.set_capture(true);
    engine::render_frame(w);
    const std::vector<engine::Renderer::Batch> batches = r.captured();
    r.set_capture(false);
    std::size_t quads = 0;
    for (const auto& b : batches) {
        quads += b.vertices.size() / 4;
    }
    for (auto _ : state) {
        r.submit(batches);
        SDL_RenderFlush(r.sdl());
    }
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_WildsFrame_limit)->Unit(benchmark::kMillisecond);

// One reveal pass on fresh ground: the system finds the player on a new tile and spawns the 253
// tiles of its disc, commands applied. The map is made fresh and the tiles removed between
// passes, outside the timing.
void BM_RevealPass(benchmark::State& state) {
    engine::World w;
    w.insert_resource(engine::AssetServer{});
    const engine::ImageHandle image = w.resource<engine::AssetServer>().add_rgba(
        128, 208, std::vector<std::uint8_t>(128 * 208 * 4, 255));
    w.insert_resource(cp::TileSheet{{image, engine::AtlasLayoutHandle{1}}});
    w.insert_resource(client::CurrentShardId{cp::kWildsShard});
    w.insert_resource(cp::WildsDiscovered{});
    // 1776 is 55 × 32 + 16, the centre of a tile in client coordinates.
    w.spawn(cp::LocalPlayer{}, engine::Transform::from_xyz(1776, 1776, 0));
    // Made once and reused, so building the system is not measured.
    const std::unique_ptr<engine::System> reveal = engine::make_system<cp::reveal_wilds_tiles>();

    std::size_t spawned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The entities are gathered first and despawned afterwards, since removing them during the
        // query would change what it is walking over. On the first pass there are none.
        std::vector<engine::Entity> tiles;
        for (const engine::Entity e : w.query<engine::Entity, engine::With<cp::WildsTile>>()) {
            tiles.push_back(e);
        }
        for (const engine::Entity e : tiles) {
            w.despawn(e);
        }
        // The record of discovered ground has to go along with the tiles; if it stayed, the next
        // pass would find the disc already revealed.
        w.resource_mut<cp::WildsDiscovered>() = cp::WildsDiscovered{};
        state.ResumeTiming();

        reveal->run(w);
        // The spawns are deferred commands, so this call belongs in the timing: it is where the
        // tiles come into being.
        reveal->apply_deferred(w);
    }
    // Removal happens at the start of a pass, so the tiles of the last one are still there to be
    // counted.
    spawned = w.query<engine::Entity, engine::With<cp::WildsTile>>().count();
    if (spawned != 253) {
        state.SkipWithError(("a pass spawned " + std::to_string(spawned) + " tiles").c_str());
    }
    state.counters["tiles"] = static_cast<double>(spawned);
}
BENCHMARK(BM_RevealPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
