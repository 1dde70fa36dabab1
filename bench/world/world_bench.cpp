/*
 * Times two parts of the client's movement handling: taking in a DeltaUpdate of 1,000 movements,
 * and interpolating a position from a SnapshotBuffer. DeltaWorld logs in, loads a snapshot of the
 * players and fills their buffers, after which the message handler is run directly, without the
 * rest of a frame. The limit cases do the same with standard containers. Both sides of a pair take
 * their input from the same function, movements or query_times, so they handle equal data.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "engine/app/prelude.hpp"

namespace {

using namespace client::plugins;
using engine::Vec2;

constexpr int kPlayers = 500;
constexpr int kDeltas = 1000;
constexpr std::uint64_t kLocalId = 1;

// The ids of the remote players: spread out, as account ids are.
std::uint64_t remote_id(int i) { return 1000003ULL * static_cast<std::uint64_t>(i + 7); }

// 1,000 movements, two for each of the 500 players, in an order that jumps about.
std::vector<common::EntityDelta> movements() {
    std::vector<common::EntityDelta> out;
    out.reserve(kDeltas);
    for (int i = 0; i < kDeltas; ++i) {
        // 7919 shares no factor with 500, so any 500 steps in a row visit each player once: 0,
        // 419, 338 and so on. Changing kPlayers to a multiple of 7919 would break this.
        const int p = (i * 7919) % kPlayers;
        out.emplace_back(common::delta::PlayerMoved{remote_id(p), 480.0F + static_cast<float>(i),
                                                    480.0F - static_cast<float>(p)});
    }
    return out;
}

// A world in InWorld with the local player and 500 remote players, their buffers full.
struct DeltaWorld {
    engine::App app;
    // A separate instance of the handler, run by hand, so that it can be timed apart from the
    // app's schedule.
    std::unique_ptr<engine::System> handler = engine::make_system<recv_server_messages>();

    DeltaWorld() {
        app.insert_resource(engine::TimeUpdate::manual(1.0 / 60));
        app.init_state<client::GameState>();
        app.init_resource<client::StoredToken>();
        app.init_resource<client::LocalCharacter>();
        app.add_event<ServerMsgEvent>();
        app.add_plugins(WorldPlugin{});
        auto& world = app.world();
        // The login is queued ahead of the snapshot, so the local id comes before the list of
        // players that includes it.
        world.send_event(ServerMsgEvent{common::server_msg::LoginOk{"token", kLocalId, "bench"}});
        common::server_msg::WorldSnapshot snapshot;
        common::PlayerSnapshot local;
        local.id = kLocalId;
        local.x = 480;
        local.y = 480;
        snapshot.state.players.push_back(local);
        for (int i = 0; i < kPlayers; ++i) {
            common::PlayerSnapshot p;
            p.id = remote_id(i);
            p.name = "P";
            p.x = 480;
            p.y = 480;
            snapshot.state.players.push_back(p);
        }
        world.send_event(ServerMsgEvent{snapshot});
        app.update();
        app.update();
        // The handler under test reads only what is sent from here on.
        handler->run(world);
        // Each round brings two movements per player, 32 in total, which is more than a buffer's
        // 16 places.
        for (int i = 0; i < 16; ++i) {
            send_and_handle(movements());
        }
    }

    // The list is taken by value and moved into the event. A caller that passes a const vector
    // therefore pays for one copy, which the limit case makes as well.
    void send_and_handle(std::vector<common::EntityDelta> deltas) {
        auto& world = app.world();
        world.send_event(ServerMsgEvent{common::server_msg::DeltaUpdate{std::move(deltas)}});
        handler->run(world);
        handler->apply_deferred(world);
        // The app isn't updated while timing, so the event queue is advanced here; otherwise
        // handled messages would pile up from one iteration to the next.
        world.resource_mut<engine::Events<ServerMsgEvent>>().update();
    }
};

void BM_DeltaUpdate(benchmark::State& state) {
    DeltaWorld w;
    const std::vector<common::EntityDelta> deltas = movements();
    for (auto _ : state) {
        w.send_and_handle(deltas);
    }
    // Reads the buffers after the loop, so that what the handler stored is used.
    std::size_t samples = 0;
    for (const SnapshotBuffer& b : w.app.world().query<const SnapshotBuffer&>()) {
        samples += b.samples.size();
    }
    benchmark::DoNotOptimize(samples);
    state.SetItemsProcessed(state.iterations() * kDeltas);
}
BENCHMARK(BM_DeltaUpdate)->Unit(benchmark::kMicrosecond);

// The same work by hand: the message is copied in, each movement found through a hash index of
// the players and appended to a plain buffer of 16.
void BM_DeltaUpdate_limit(benchmark::State& state) {
    struct Sample {
        float time;
        Vec2 position;
    };
    std::vector<std::deque<Sample>> buffers(kPlayers);
    // Maps an id to the place of its buffer, in the role of the lookup from player id to entity.
    std::unordered_map<std::uint64_t, std::size_t> index;
    for (int i = 0; i < kPlayers; ++i) {
        index.emplace(remote_id(i), static_cast<std::size_t>(i));
    }
    const std::vector<common::EntityDelta> deltas = movements();
    const float now = 1.0F;
    for (auto _ : state) {
        // Copied in each iteration, to match the copy made for send_and_handle.
        const std::vector<common::EntityDelta> message = deltas;
        for (const common::EntityDelta& d : message) {
            const auto* moved = std::get_if<common::delta::PlayerMoved>(&d);
            // With this input neither test skips anything, as all entries move remote players, but
            // a handler has to make both checks, so their cost belongs in the limit.
            if (moved == nullptr || moved->id == kLocalId) {
                continue;
            }
            const auto it = index.find(moved->id);
            if (it == index.end()) {
                continue;
            }
            std::deque<Sample>& b = buffers[it->second];
            b.push_back(Sample{now, server_to_world(moved->x, moved->y)});
            // Drops the oldest sample once there are more than the capacity. With two movements
            // per player, the buffers are full after eight iterations.
            while (b.size() > SnapshotBuffer::kCapacity) {
                b.pop_front();
            }
        }
        benchmark::DoNotOptimize(buffers.data());
    }
    state.SetItemsProcessed(state.iterations() * kDeltas);
}
BENCHMARK(BM_DeltaUpdate_limit)->Unit(benchmark::kMicrosecond);

// Sample times over and around a full buffer of 16 samples 50 ms apart.
constexpr int kQueries = 64;
// The times run from 0.95 to about 1.813, while the buffer covers 1.0 to 1.75: four fall before
// it, 55 inside and five after, so both ends and the search between are exercised.
std::array<float, kQueries> query_times() {
    std::array<float, kQueries> t{};
    for (int i = 0; i < kQueries; ++i) {
        t[static_cast<std::size_t>(i)] = 0.95F + 0.0137F * static_cast<float>(i);
    }
    return t;
}

void BM_SampleAt(benchmark::State& state) {
    SnapshotBuffer buffer;
    for (int i = 0; i < 16; ++i) {
        // Samples go in by rising time, and x equals the sample's number, which makes results easy
        // to check by hand.
        buffer.push(1.0F + 0.05F * static_cast<float>(i), {static_cast<float>(i), 2.0F});
    }
    const auto times = query_times();
    for (auto _ : state) {
        float sum = 0.0F;
        for (const float t : times) {
            // The result is dereferenced without a test; the buffer has been filled above.
            sum += buffer.sample_at(t)->x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_SampleAt);

// The same search written as a plain loop over a plain array.
void BM_SampleAt_limit(benchmark::State& state) {
    std::array<float, 16> time{};
    std::array<Vec2, 16> position{};
    for (std::size_t i = 0; i < 16; ++i) {
        time[i] = 1.0F + 0.05F * static_cast<float>(i);
        position[i] = {static_cast<float>(i), 2.0F};
    }
    const auto times = query_times();
    for (auto _ : state) {
        float sum = 0.0F;
        for (const float t : times) {
            // The last position is the starting value, so a time at or past the end needs no
            // branch of its own.
            Vec2 p = position[15];
            if (t <= time[0]) {
                p = position[0];
            } else if (t < time[15]) {
                for (std::size_t i = 0; i + 1 < 16; ++i) {
                    // Both ends are inclusive. A time on a shared boundary is taken by the earlier
                    // interval, which yields the same position as the later one would.
                    if (time[i] <= t && t <= time[i + 1]) {
                        // The lower bound prevents a division by zero if two samples had the same
                        // time. For t = 1.06 the interval starts at 1.05, the fraction is 0.01 /
                        // 0.05 = 0.2, and x becomes 1.2.
                        const float span = std::max(time[i + 1] - time[i], 0.000001F);
                        p = position[i] + (position[i + 1] - position[i]) * ((t - time[i]) / span);
                        break;
                    }
                }
            }
            sum += p.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_SampleAt_limit);

}  // namespace

BENCHMARK_MAIN();
