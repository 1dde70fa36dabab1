// Each *_limit twin makes an owned copy of as many bytes as its case handles: one allocation of
// that size and a memcpy, the least any encode or decode producing a fresh value can do.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "common/protocol.hpp"

namespace {

using namespace common;

// Every field derives from the loop index or a constant, so calls with the same arguments build
// the same message, and the encode, decode and limit cases that use it handle the same bytes.
ServerMsg world_snapshot(std::size_t players, std::size_t dummies) {
    WorldState w;
    w.shard_id = 3;
    w.tick = 123456;
    for (std::size_t i = 0; i < players; ++i) {
        w.players.push_back(
            PlayerSnapshot{i + 1, "Player" + std::to_string(i), static_cast<float>(i) * 3.5f,
                           480.0f, 90, 100, PlayerColor{10, 20, 30},
                           static_cast<CharacterClass>(i % 4), static_cast<Gender>(i % 2)});
    }
    // Behaviours rotate by index so that three shapes of the variant get encoded: 200 dummies give
    // 67 Idle, 67 MovingTo and 66 Casting.
    for (std::size_t i = 0; i < dummies; ++i) {
        EnemyBehavior b = behavior::Idle{};
        if (i % 3 == 1) b = behavior::MovingTo{1.0f, 2.0f};
        if (i % 3 == 2) b = behavior::Casting{7, 0.5f};
        w.dummies.push_back(DummySnapshot{static_cast<std::uint32_t>(i), MobKind::Bat,
                                          static_cast<float>(i), 12.0f, 40, 50, b});
    }
    w.portals = {{100, 100, 32}, {800, 800, 32}};
    return server_msg::WorldSnapshot{std::move(w)};
}

// Alternates two kinds of delta, so neighbouring entries differ in type: a count of 300 gives 150
// player moves at even indices and 150 dummy moves at odd ones.
ServerMsg delta_update(std::size_t count) {
    server_msg::DeltaUpdate d;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            d.deltas.push_back(delta::PlayerMoved{i, static_cast<float>(i), 3.0f});
        } else {
            d.deltas.push_back(delta::DummyMoved{static_cast<std::uint32_t>(i), 1.0f, 2.0f});
        }
    }
    return d;
}

// The buffer is created and freed inside the loop, so the allocation is part of the timing.
// Handing out the pointer and then clobbering memory makes the copied bytes count as observed;
// otherwise the memcpy could be dropped.
void copy_bytes(benchmark::State& state, const Bytes& source) {
    for (auto _ : state) {
        Bytes out(source.size());
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// The size is asked for once, before the loop, and serves just to turn iterations into bytes per
// second.
template <class Msg>
void encode_case(benchmark::State& state, const Msg& msg) {
    const std::size_t n = encoded_size(msg);
    for (auto _ : state) {
        Bytes out = encode(msg);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The input is already encoded when this is called, so the timing covers the decode and the
// destruction of its result.
void decode_case(benchmark::State& state, const Bytes& bytes) {
    for (auto _ : state) {
        auto msg = decode<ServerMsg>(bytes);
        benchmark::DoNotOptimize(msg);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_Encode_WorldSnapshot(benchmark::State& state) {
    encode_case(state, world_snapshot(100, 200));
}
// The encode here runs once, as an argument, before copy_bytes starts its loop.
void BM_Encode_WorldSnapshot_limit(benchmark::State& state) {
    copy_bytes(state, encode(world_snapshot(100, 200)));
}
void BM_Decode_WorldSnapshot(benchmark::State& state) {
    decode_case(state, encode(world_snapshot(100, 200)));
}
void BM_Decode_WorldSnapshot_limit(benchmark::State& state) {
    copy_bytes(state, encode(world_snapshot(100, 200)));
}
// The Move is wrapped in ClientMsg so that encode_case deduces the whole message type and not the
// bare alternative.
void BM_Encode_Move(benchmark::State& state) {
    encode_case(state, ClientMsg{client_msg::Move{0.6f, 0.8f, 0.016f}});
}
void BM_Encode_Move_limit(benchmark::State& state) {
    copy_bytes(state, encode(ClientMsg{client_msg::Move{0.6f, 0.8f, 0.016f}}));
}
void BM_Decode_DeltaUpdate(benchmark::State& state) {
    decode_case(state, encode(delta_update(300)));
}
void BM_Decode_DeltaUpdate_limit(benchmark::State& state) {
    copy_bytes(state, encode(delta_update(300)));
}

// Each case is registered next to its limit, so the two can be compared on adjacent lines of the
// report.
BENCHMARK(BM_Encode_WorldSnapshot);
BENCHMARK(BM_Encode_WorldSnapshot_limit);
BENCHMARK(BM_Decode_WorldSnapshot);
BENCHMARK(BM_Decode_WorldSnapshot_limit);
BENCHMARK(BM_Encode_Move);
BENCHMARK(BM_Encode_Move_limit);
BENCHMARK(BM_Decode_DeltaUpdate);
BENCHMARK(BM_Decode_DeltaUpdate_limit);

}  // namespace

BENCHMARK_MAIN();
