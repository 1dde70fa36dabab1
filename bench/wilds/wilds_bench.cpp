#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/one_batch.hpp"
#include "bench/wilds/scenes.hpp"
#include "engine/presentation.hpp"
#include "engine/render/renderer.hpp"

namespace {

using namespace bench;

// The middle of the wilds in server coordinates (client 1760, 1760).
constexpr float kMiddle = 2240.0F;

// Press and release are queued together and handled in one frame, so a call is one full keystroke.
void tap(engine::App& app, engine::KeyCode k) {
    auto& q = app.world().resource_mut<engine::InputQueue>();
    q.push(engine::raw::KeyDown{k});
    q.push(engine::raw::KeyUp{k});
    app.update();
}

// The client's world plugins with the real art, drawing offscreen at 60 frames a second.
std::unique_ptr<engine::App> offscreen_app() {
    auto app = std::make_unique<engine::App>();
    app->add_plugins(engine::PresentationPlugin{});
    app->world().insert_resource(
        engine::RendererSlot{engine::Renderer::offscreen(kWidth, kHeight)});
    app->insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
    add_world_plugins(*app);
    return app;
}

// The wilds with the local player and 99 others, 200 dummies (a third of them bats), the portal,
// and the camera turned to 45 degrees and caught up with the player in the middle: either the
// whole map revealed (19,600 tiles) or only what a short walk about the middle revealed.
std::unique_ptr<engine::App> wilds_scene(bool whole_map) {
    auto app = offscreen_app();
    send(*app, sm::LoginOk{"token", kLocalId, "local"});
    app->update();
    sm::WorldSnapshot snapshot;
    snapshot.state.shard_id = cp::kWildsShard;
    snapshot.state.players.push_back(player(kLocalId, kMiddle, kMiddle));
    for (int i = 1; i < 100; ++i) {
        snapshot.state.players.push_back(player(static_cast<std::uint64_t>(i) + 1,
                                                spread_x(i, 600, 100, kMiddle),
                                                spread_y(i, 600, 100, kMiddle)));
    }
    snapshot.state.portals = {common::ZonePortal{kMiddle + 150, kMiddle, 40}};
    send(*app, snapshot);
    app->update();
    app->update();
    for (int i = 0; i < 200; ++i) {
        const auto kind = static_cast<common::MobKind>(i % 3);
        send(*app,
             sm::SpawnDummy{static_cast<std::uint32_t>(i), kind, spread_x(i, 700, 200, kMiddle),
                            spread_y(i, 700, 200, kMiddle), 50, 100});
    }
    app->update();

    // The whole map: a walk on a grid of 12 tiles, every tile lies in one of the discs. A short
    // walk: three steps of 12 tiles about the middle.
    const int first = whole_map ? 6 : 58;
    const int last = whole_map ? 140 : 83;
    for (int row = first; row < last; row += 12) {
        for (int column = first; column < last; column += 12) {
            if (!whole_map && row != 70 && column != 70) {
                continue;
            }
            send(*app, sm::PlayerTeleported{kLocalId, static_cast<float>(column * 32 + 16),
                                            static_cast<float>(row * 32 + 16), 0});
            app->update();
        }
    }
    send(*app, sm::PlayerTeleported{kLocalId, kMiddle, kMiddle, 0});
    for (int i = 0; i < 3; ++i) {
        tap(*app, engine::KeyCode::KeyQ);
    }
    for (int i = 0; i < 200; ++i) {
        app->update();
    }
    return app;
}

// Fails the case unless the scene holds what it claims to.
bool check_counts(benchmark::State& state, engine::App& app, std::size_t players,
                  std::size_t dummies) {
    engine::World& w = app.world();
    const std::size_t p = w.query<engine::Entity, engine::With<cp::RemotePlayer>>().count() +
                          w.query<engine::Entity, engine::With<cp::LocalPlayer>>().count();
    const std::size_t d = w.query<engine::Entity, engine::With<cp::Dummy>>().count();
    if (p != players || d != dummies) {
        state.SkipWithError(
            ("scene: " + std::to_string(p) + " players, " + std::to_string(d) + " dummies")
                .c_str());
        return false;
    }
    return true;
}

bool check_wilds(benchmark::State& state, engine::App& app, bool whole_map) {
    engine::World& w = app.world();
    const std::size_t tiles = w.query<engine::Entity, engine::With<cp::WildsTile>>().count();
    float yaw = 0.0F;
    for (const cp::GameCamera& c : w.query<const cp::GameCamera&>()) {
        yaw = c.yaw_deg;
    }
    const bool all = tiles == cp::kWildsTileCount + 1;
    if (all != whole_map || yaw != 45.0F) {
        state.SkipWithError(
            ("scene: " + std::to_string(tiles) + " tiles, yaw " + std::to_string(yaw)).c_str());
        return false;
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    return check_counts(state, app, 100, 200);
}

// The batches a frame of the scene is drawn in.
void count_batches(benchmark::State& state, engine::App& app) {
    engine::World& w = app.world();
    engine::Renderer& r = *w.resource_mut<engine::RendererSlot>().renderer;
    r.set_capture(true);
    engine::render_frame(w);
    state.counters["batches"] = static_cast<double>(r.captured().size());
    r.set_capture(false);
}

// Frames of a scene as the client runs them, drawing included.
void run_frames(benchmark::State& state, engine::App& app) {
    engine::Renderer& r = *app.world().resource_mut<engine::RendererSlot>().renderer;
    for (auto _ : state) {
        app.update();
        SDL_RenderFlush(r.sdl());
    }
    state.counters["quads"] = static_cast<double>(r.quads_last_frame());
    count_batches(state, app);
}

// The scene's visible quads as one batch with one texture, straight to SDL_RenderGeometry.
void run_one_batch(benchmark::State& state, engine::App& app) {
    engine::World& w = app.world();
    engine::Renderer& r = *w.resource_mut<engine::RendererSlot>().renderer;
    r.set_capture(true);
    engine::render_frame(w);
    const std::vector<engine::Renderer::Batch> batches = one_batch(r.captured());
    r.set_capture(false);
    for (auto _ : state) {
        r.submit(batches);
        SDL_RenderFlush(r.sdl());
    }
    state.counters["quads"] = static_cast<double>(batches.front().vertices.size() / 4);
}

void BM_WildsFrame(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = wilds_scene(true);
    if (check_wilds(state, *app, true)) {
        run_frames(state, *app);
    }
}
BENCHMARK(BM_WildsFrame)->Unit(benchmark::kMillisecond);

void BM_WildsFrame_limit(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = wilds_scene(true);
    if (check_wilds(state, *app, true)) {
        run_one_batch(state, *app);
    }
}
BENCHMARK(BM_WildsFrame_limit)->Unit(benchmark::kMillisecond);

// The same frame after only a short walk: what the whole map's hidden ground adds to a frame is
// BM_WildsFrame against this.
void BM_WildsFrame_AfterWalk(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = wilds_scene(false);
    if (check_wilds(state, *app, false)) {
        run_frames(state, *app);
    }
}
BENCHMARK(BM_WildsFrame_AfterWalk)->Unit(benchmark::kMillisecond);

void BM_WildsFrame_AfterWalk_limit(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = wilds_scene(false);
    if (check_wilds(state, *app, false)) {
        run_one_batch(state, *app);
    }
}
BENCHMARK(BM_WildsFrame_AfterWalk_limit)->Unit(benchmark::kMillisecond);

// A shard frame with 1,000 labelled players and 200 dummies drawn through the real renderer,
// the server's 20 Hz updates arriving every third frame.
void BM_Crowd(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = offscreen_app();
    build_crowd(*app);
    if (!check_counts(state, *app, kCrowdPlayers, kCrowdDummies)) {
        return;
    }
    const sm::DeltaUpdate steps[2] = {crowd_step(0), crowd_step(1)};
    engine::Renderer& r = *app->world().resource_mut<engine::RendererSlot>().renderer;
    int frame = 0;
    for (auto _ : state) {
        if (frame % 3 == 0) {
            send(*app, steps[(frame / 3) % 2]);
        }
        ++frame;
        app->update();
        SDL_RenderFlush(r.sdl());
    }
    state.counters["quads"] = static_cast<double>(r.quads_last_frame());
    count_batches(state, *app);
}
BENCHMARK(BM_Crowd)->Unit(benchmark::kMillisecond);

void BM_Crowd_limit(benchmark::State& state) {
    const std::unique_ptr<engine::App> app = offscreen_app();
    build_crowd(*app);
    if (check_counts(state, *app, kCrowdPlayers, kCrowdDummies)) {
        run_one_batch(state, *app);
    }
}
BENCHMARK(BM_Crowd_limit)->Unit(benchmark::kMillisecond);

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
