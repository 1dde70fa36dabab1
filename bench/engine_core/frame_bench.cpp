/*
 * Times an entity-component engine against hand-written twins, named with _limit, that do
 * comparable work on plain parallel vectors. The frame cases run a mix of 100 systems over 20,000
 * lasting entities plus a small batch replaced each frame; one untimed frame comes first, then
 * each iteration is one frame. The query cases leave the scheduler out and time one pass over
 * 100,000 entities, either writing positions or only summing. Building the data stays outside the
 * timed loops, and results go through DoNotOptimize or ClobberMemory so that the compiler cannot
 * drop the work.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using engine::App;
using engine::Changed;
using engine::Commands;
using engine::Entity;
using engine::Local;
using engine::Query;
using engine::Res;
using engine::ResMut;

struct Position {
    float x = 0.0F;
    float y = 0.0F;
};
// The non-zero defaults make every move a real change: at a step of 0.016, one mover adds 0.016 to
// x and 0.008 to y.
struct Velocity {
    float dx = 1.0F;
    float dy = 0.5F;
};
struct Health {
    float value = 100.0F;
};
// Only churn adds this tag. No query here filters on it, so the short-lived entities are visited
// along with the lasting ones.
struct Spawned {};

constexpr int kEntities = 20000;
// Counts every system of the frame: 1 damage, 4 churn, and 95 others that split into 32 read_one,
// 32 move_two and 31 react_changed.
constexpr int kSystems = 100;
constexpr int kSpawners = 4;
constexpr int kSpawnPerFrame = 10;
// One entity in this many has its Health written each frame.
constexpr int kHealthStride = 16;

struct Sink {
    float value = 0.0F;
};

// Reads one component of every entity.
void read_one(Query<const Position&> q, ResMut<Sink> sink) {
    float s = 0.0F;
    for (const Position& p : q) {
        s += p.x;
    }
    // Adding to the resource gives the loop a result that outlives the system; BM_Frame reads it
    // at the end. The float total rounds once it passes 2^24, which is harmless because nobody
    // checks its value.
    sink.bypass_change_detection().value += s;
}

// Writes one component from another, for every entity.
void move_two(Query<Position&, const Velocity&> q) {
    for (auto [p, v] : q) {
        p->x += v.dx * 0.016F;
        p->y += v.dy * 0.016F;
    }
}

// Reacts only to the Health values written since its previous run.
void react_changed(Query<const Health&, Changed<Health>> q, ResMut<Sink> sink) {
    float s = 0.0F;
    for (const Health& h : q) {
        s += h.value;
    }
    sink.bypass_change_detection().value += s;
}

// Writes the Health of a fixed sparse subset, so the Changed readers have something to find.
void damage(Query<Health&> q, Local<std::uint32_t> frame) {
    std::uint32_t i = 0;
    // The phase moves on by one each run, so the first run writes positions 0, 16, 32 and so on,
    // the next 1, 17, 33, and after 16 runs the cycle starts again. The counter may wrap, since
    // 2^32 is a multiple of 16.
    const std::uint32_t phase = (*frame)++ % kHealthStride;
    for (auto h : q) {
        // i counts places in the query's iteration order, not entity ids, and must advance on
        // entities that are skipped too.
        if (i++ % kHealthStride == phase) {
            h->value -= 1.0F;
        }
    }
}

// Despawns what it spawned last frame and spawns a new batch.
void churn(Commands c, Local<std::vector<Entity>> mine) {
    // The list is empty on the first run, so nothing is despawned then; from the second run on it
    // holds the ten ids of the run before.
    for (Entity e : *mine) {
        c.entity(e).despawn();
    }
    mine->clear();
    for (int i = 0; i < kSpawnPerFrame; ++i) {
        mine->push_back(c.spawn(Position{}, Velocity{}, Health{}, Spawned{}).id());
    }
}

App make_frame_app() {
    App app;
    app.insert_resource(engine::TimeUpdate::manual(0.016));
    app.init_resource<Sink>();
    for (int i = 0; i < kEntities; ++i) {
        app.world().spawn(Position{static_cast<float>(i), 0.0F}, Velocity{}, Health{});
    }
    app.add_systems(engine::Update, damage);
    // Starts at 1 for damage, already added. The churn loop brings it to 5, and the loop after it
    // fills up to kSystems, so raising kSpawners takes systems away from the other three kinds.
    int added = 1;
    for (int s = 0; s < kSpawners; ++s, ++added) {
        app.add_systems(engine::Update, churn);
    }
    for (int i = 0; added < kSystems; ++i, ++added) {
        switch (i % 3) {
            case 0:
                app.add_systems(engine::Update, read_one);
                break;
            case 1:
                app.add_systems(engine::Update, move_two);
                break;
            default:
                app.add_systems(engine::Update, react_changed);
                break;
        }
    }
    // Runs the first frame untimed: it has no earlier batch to despawn, and the Changed readers
    // have no previous run to compare with.
    app.update();
    return app;
}

void BM_Frame(benchmark::State& state) {
    App app = make_frame_app();
    for (auto _ : state) {
        app.update();
    }
    benchmark::DoNotOptimize(app.world().resource<Sink>().value);
    // Items are the lasting entities per frame, not entity visits: neither the 40 churned ones nor
    // the number of systems enters the figure.
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// The same frame by hand: parallel vectors, a written-at tick per Health, a log of the indices
// written this frame (the Changed readers visit only those), a per-system "last seen" tick for
// the readers, spawn by push_back, despawn of the newest by pop.
struct Plain {
    struct Written {
        std::uint32_t index;
        std::uint64_t tick;
    };
    std::vector<Position> pos;
    std::vector<Velocity> vel;
    std::vector<Health> hp;
    // Parallel to pos, vel and hp: all four must grow and shrink together, because one index
    // addresses the same entity in each.
    std::vector<std::uint64_t> hp_written;
    std::vector<Written> log;
    std::vector<std::uint64_t> seen_by;  // one per Changed reader
    std::uint64_t tick = 1;
    std::uint32_t frame = 0;
    float sink = 0.0F;
};

void plain_frame(Plain& w, int others) {
    // Every reader saw last frame's writes, so the log starts empty.
    w.log.clear();
    // damage
    ++w.tick;
    const std::uint32_t phase = w.frame++ % kHealthStride;
    for (std::size_t i = 0; i < w.hp.size(); ++i) {
        if (i % kHealthStride == phase) {
            w.hp[i].value -= 1.0F;
            w.hp_written[i] = w.tick;
            w.log.push_back({static_cast<std::uint32_t>(i), w.tick});
        }
    }
    // churn: the spawned batch of last frame goes, a new one comes
    for (int s = 0; s < kSpawners; ++s) {
        for (int i = 0; i < kSpawnPerFrame; ++i) {
            // Last frame's batch was appended at the end, so popping 40 removes exactly that
            // batch. The vectors must hold at least 40 elements on entry.
            w.pos.pop_back();
            w.vel.pop_back();
            w.hp.pop_back();
            w.hp_written.pop_back();
        }
    }
    for (int s = 0; s < kSpawners; ++s) {
        for (int i = 0; i < kSpawnPerFrame; ++i) {
            // The index is taken before the push, when the size equals the place the new element
            // will get. The tick is the one damage used, so both kinds of write look equally new
            // to the readers.
            w.log.push_back({static_cast<std::uint32_t>(w.hp.size()), w.tick});
            w.pos.push_back({});
            w.vel.push_back({});
            w.hp.push_back({});
            w.hp_written.push_back(w.tick);
        }
    }
    int rc = 0;
    for (int i = 0; i < others; ++i) {
        // Each system gets its own tick, so a reader's stored tick is later than this frame's
        // writes and earlier than the next frame's. In the first frame damage writes at 2 and the
        // first Changed reader runs at 5; the next frame's damage writes at 98, which is newer
        // than 5.
        ++w.tick;
        switch (i % 3) {
            case 0: {
                float s = 0.0F;
                for (const Position& p : w.pos) {
                    s += p.x;
                }
                w.sink += s;
                break;
            }
            case 1:
                for (std::size_t k = 0; k < w.pos.size(); ++k) {
                    w.pos[k].x += w.vel[k].dx * 0.016F;
                    w.pos[k].y += w.vel[k].dy * 0.016F;
                }
                break;
            default: {
                float s = 0.0F;
                // rc numbers the Changed readers within a frame, so seen_by needs one slot for
                // each i with i % 3 == 2, which is others / 3 of them.
                const std::uint64_t last = w.seen_by[rc];
                for (const Plain::Written& e : w.log) {
                    // An entry counts while it is the index's latest write.
                    if (e.tick > last && e.index < w.hp.size() && w.hp_written[e.index] == e.tick) {
                        s += w.hp[e.index].value;
                    }
                }
                w.seen_by[rc] = w.tick;
                w.sink += s;
                ++rc;
                break;
            }
        }
    }
}

void BM_Frame_limit(benchmark::State& state) {
    Plain w;
    const int others = kSystems - 1 - kSpawners;
    const int readers_changed = others / 3;
    // The 40 extra elements stand in for a previous batch. Without them the first frame would pop
    // 40 of the 20,000 lasting entities.
    for (int i = 0; i < kEntities + kSpawners * kSpawnPerFrame; ++i) {
        w.pos.push_back({static_cast<float>(i), 0.0F});
        w.vel.push_back({});
        w.hp.push_back({});
        w.hp_written.push_back(1);
    }
    // Zero lies below every tick in use, so each reader accepts all the logged ticks on its first
    // run.
    w.seen_by.assign(static_cast<std::size_t>(readers_changed), 0);
    plain_frame(w, others);
    for (auto _ : state) {
        plain_frame(w, others);
    }
    benchmark::DoNotOptimize(w.sink);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Frame_limit)->Unit(benchmark::kMicrosecond);

constexpr int kQueryEntities = 100000;

void BM_Query2(benchmark::State& state) {
    engine::World world;
    for (int i = 0; i < kQueryEntities; ++i) {
        world.spawn(Position{static_cast<float>(i), 0.0F}, Velocity{});
    }
    for (auto _ : state) {
        // Gives each pass a tick of its own, as the hand-written twin does with ++tick, so the
        // writes are stamped anew every time.
        world.increment_change_tick();
        for (auto [p, v] : world.query<Position&, const Velocity&>()) {
            p->x += v.dx;
            p->y += v.dy;
        }
        // Makes the compiler treat memory as read here, so the position writes must really be
        // stored in each iteration.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQueryEntities);
}
BENCHMARK(BM_Query2)->Unit(benchmark::kMicrosecond);

// The same through for_each, the form meant for hot loops.
void BM_Query2ForEach(benchmark::State& state) {
    engine::World world;
    for (int i = 0; i < kQueryEntities; ++i) {
        world.spawn(Position{static_cast<float>(i), 0.0F}, Velocity{});
    }
    for (auto _ : state) {
        world.increment_change_tick();
        world.query<Position&, const Velocity&>().for_each(
            [](engine::Mut<Position> p, const Velocity& v) {
                p->x += v.dx;
                p->y += v.dy;
            });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQueryEntities);
}
BENCHMARK(BM_Query2ForEach)->Unit(benchmark::kMicrosecond);

// By hand, with the written-at tick that every write must leave for change detection.
void BM_Query2_limit(benchmark::State& state) {
    std::vector<Position> pos;
    std::vector<Velocity> vel;
    std::vector<std::uint64_t> written;
    for (int i = 0; i < kQueryEntities; ++i) {
        pos.push_back({static_cast<float>(i), 0.0F});
        vel.push_back({});
        written.push_back(1);
    }
    std::uint64_t tick = 1;
    for (auto _ : state) {
        ++tick;
        for (std::size_t i = 0; i < pos.size(); ++i) {
            pos[i].x += vel[i].dx;
            pos[i].y += vel[i].dy;
            written[i] = tick;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQueryEntities);
}
BENCHMARK(BM_Query2_limit)->Unit(benchmark::kMicrosecond);

// The same iteration without writes: no change ticks to mark.
void BM_Query2Read(benchmark::State& state) {
    engine::World world;
    for (int i = 0; i < kQueryEntities; ++i) {
        world.spawn(Position{static_cast<float>(i), 0.0F}, Velocity{});
    }
    for (auto _ : state) {
        // Starts afresh in every iteration and is handed to DoNotOptimize afterwards; a sum nobody
        // used would let the compiler remove the whole loop.
        float sum = 0.0F;
        for (auto [p, v] : world.query<const Position&, const Velocity&>()) {
            sum += p.x * v.dx + p.y * v.dy;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueryEntities);
}
BENCHMARK(BM_Query2Read)->Unit(benchmark::kMicrosecond);

void BM_Query2Read_limit(benchmark::State& state) {
    std::vector<Position> pos;
    std::vector<Velocity> vel;
    for (int i = 0; i < kQueryEntities; ++i) {
        pos.push_back({static_cast<float>(i), 0.0F});
        vel.push_back({});
    }
    for (auto _ : state) {
        float sum = 0.0F;
        for (std::size_t i = 0; i < pos.size(); ++i) {
            sum += pos[i].x * vel[i].dx + pos[i].y * vel[i].dy;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueryEntities);
}
BENCHMARK(BM_Query2Read_limit)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to main, so it has to stay outside the unnamed namespace and appear once per executable.
BENCHMARK_MAIN();
