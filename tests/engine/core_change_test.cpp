#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using engine::Added;
using engine::App;
using engine::Changed;
using engine::Commands;
using engine::Entity;
using engine::in_state;
using engine::Local;
using engine::Mut;
using engine::NextState;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::system;

struct Counter {
    int value = 0;
};
// What the writer does this frame, set by the test.
enum class Write { Nothing, Same, Different, ReadOnly, Mark };
struct Plan {
    Write write = Write::Nothing;
};
struct Hp {
    int value = 0;
};

void writer(Res<Plan> plan, ResMut<Counter> c) {
    switch (plan->write) {
        case Write::Nothing:
            break;
        case Write::Same:
            c->value = c.read().value;
            break;
        case Write::Different:
            c->value += 1;
            break;
        case Write::ReadOnly:
            (void)c.read().value;
            break;
        case Write::Mark:
            c.set_changed();
            break;
    }
}

struct Seen {
    std::vector<bool> changed;
};

void watcher(Res<Counter> c, ResMut<Seen> seen) { seen->changed.push_back(c.is_changed()); }

App make_app() {
    App app;
    app.init_resource<Counter>();
    app.init_resource<Plan>();
    app.init_resource<Seen>();
    return app;
}

std::vector<bool> run_plan(App& app, const std::vector<Write>& plan) {
    for (Write w : plan) {
        app.world().resource_mut<Plan>().write = w;
        app.update();
    }
    return app.world().resource<Seen>().changed;
}

// Table of write kinds: what a watcher running after the writer sees in the same frame.
TEST(CoreChange, WhatCountsAsAWriteOfAResource) {
    struct Case {
        Write write;
        bool changed;
    };
    const Case cases[] = {
        {Write::Nothing, false},  {Write::Same, true}, {Write::Different, true},
        {Write::ReadOnly, false}, {Write::Mark, true},
    };
    for (const Case& k : cases) {
        App app = make_app();
        app.add_systems(engine::Update, writer, system(watcher).after(writer));
        // Frame 1 only settles the watcher's first run (which sees everything as changed).
        const auto seen = run_plan(app, {Write::Nothing, k.write, Write::Nothing});
        EXPECT_EQ(seen, (std::vector<bool>{true, k.changed, false}))
            << "write kind " << static_cast<int>(k.write);
    }
}

// A watcher running before the writer in the frame still sees the write, in the next frame.
TEST(CoreChange, WriteSeenByAnEarlierSystemInTheNextFrame) {
    App app = make_app();
    app.add_systems(engine::Update, watcher, system(writer).after(watcher));
    EXPECT_EQ(run_plan(app, {Write::Nothing, Write::Different, Write::Nothing, Write::Nothing}),
              (std::vector<bool>{true, false, true, false}));
}

// A run skipped by its condition keeps the old tick: writes made meanwhile count later.
TEST(CoreChange, SkippedRunsKeepTheirTick) {
    enum class S { On, Off };
    App app = make_app();
    app.insert_state(S::On);
    app.add_systems(engine::Update, writer, system(watcher).after(writer).run_if(in_state(S::On)));
    auto set = [&](S s) { engine::request_state(app.world(), s); };
    run_plan(app, {Write::Nothing});  // first run
    set(S::Off);
    run_plan(app, {Write::Different});  // watcher off from this frame
    run_plan(app, {Write::Nothing});
    set(S::On);
    run_plan(app, {Write::Nothing});  // On again: sees the write made while it was off
    EXPECT_EQ(run_plan(app, {Write::Nothing}), (std::vector<bool>{true, true, false}));
}

// A write made between frames counts for every system, also the frame's last one.
TEST(CoreChange, WritesBetweenFramesAreSeenByTheLastSystem) {
    App app = make_app();
    app.add_systems(engine::Last, system(watcher).after(engine::labels::kEventUpdate));
    app.update();
    app.update();
    app.world().resource_mut<Counter>().value = 5;
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Seen>().changed, (std::vector<bool>{true, false, true, false}));
}

// A resource inserted after a system's previous run counts as changed (and added) for it.
TEST(CoreChange, InsertedResourceCountsAsChangedAndAdded) {
    App app;
    std::vector<std::pair<bool, bool>> seen;
    app.add_systems(engine::Update, [&](engine::Option<Res<Hp>> hp) {
        if (hp) {
            seen.emplace_back((*hp).is_changed(), (*hp).is_added());
        }
    });
    app.update();
    app.update();
    app.insert_resource(Hp{1});
    app.update();
    app.update();
    app.insert_resource(Hp{2});  // replacing is a write, not an addition
    app.update();
    EXPECT_EQ(seen,
              (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {true, false}}));
}

// Components: Changed<T> after a mutable dereference (even with the same value); read() and merely
// taking a mutable query mark nothing; spawning counts as added and changed.
TEST(CoreChange, ComponentChangeFilters) {
    App app;
    app.init_resource<Plan>();
    Entity a;
    Entity b;
    app.add_systems(engine::Startup, [&](Commands c) {
        a = c.spawn(Hp{1}).id();
        b = c.spawn(Hp{2}).id();
    });
    app.add_systems(engine::Update, [&](Res<Plan> plan, Query<Entity, Hp&> q) {
        for (auto [e, hp] : q) {
            if (e != b) {
                (void)hp.read();
                continue;
            }
            if (plan->write == Write::Same) {
                hp->value = hp.read().value;
            } else if (plan->write == Write::Mark) {
                hp.set_changed();
            }
        }
    });
    std::vector<std::vector<Entity>> changed;
    std::vector<std::vector<Entity>> added;
    app.add_systems(engine::PostUpdate,
                    [&](Query<Entity, Changed<Hp>> c, Query<Entity, Added<Hp>> n) {
                        changed.emplace_back(c.begin(), c.end());
                        added.emplace_back(n.begin(), n.end());
                    });
    auto step = [&](Write w) {
        app.world().resource_mut<Plan>().write = w;
        app.update();
    };
    step(Write::Nothing);  // spawned in Startup: both added and changed
    step(Write::Nothing);
    step(Write::Same);
    step(Write::Mark);
    std::vector<std::vector<Entity>> want_changed{{a, b}, {}, {b}, {b}};
    std::vector<std::vector<Entity>> want_added{{a, b}, {}, {}, {}};
    EXPECT_EQ(changed, want_changed);
    EXPECT_EQ(added, want_added);
}

// First run: every existing component counts as changed; entities spawned by a system count as
// added for that same system's next run too (the spawn is applied after its run).
TEST(CoreChange, FirstRunSeesEverythingAndOwnSpawnsCountLater) {
    App app;
    app.world().spawn(Hp{1});
    std::vector<std::size_t> counts;
    app.add_systems(engine::Update, [&](Commands c, Query<const Hp&, Added<Hp>> q, Local<int> n) {
        counts.push_back(q.count());
        if ((*n)++ == 0) {
            c.spawn(Hp{2});
        }
    });
    app.update();
    app.update();
    app.update();
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 1, 0}));
}

// Replacing a component by insert counts as a change, not as an addition.
TEST(CoreChange, ReinsertIsAChange) {
    App app;
    const Entity e = app.world().spawn(Hp{1});
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    app.add_systems(engine::Update,
                    [&](Query<const Hp&, Changed<Hp>> c, Query<const Hp&, Added<Hp>> a) {
                        seen.emplace_back(c.count(), a.count());
                    });
    app.update();
    app.world().insert(e, Hp{1});
    app.update();
    app.update();
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {1, 0}, {0, 0}}));
}

}  // namespace

// Changed<T> over a long, mixed history checked against a plain record of who wrote what when:
// writes through query items (deref, set_changed, read only), World::get_mut, get_tracked
// (written or only read), world.query() in an exclusive system, replacing inserts, removals and
// re-inserts on older entities, despawns and spawns; readers before and after the writers, one
// right after another, one with a smaller storage driving, one that writes what it reads, and
// readers that run only every few frames or rarely. Each reader must see exactly the entities
// written since its previous run, in spawn order.
struct Tag {};

struct ChangeModel {
    int clock = 0;
    std::vector<Entity> order;
    std::unordered_map<Entity, int> written;
    std::uint32_t seed = 12345;

    std::uint32_t next() {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    }
    bool chance(std::uint32_t percent) { return next() % 100 < percent; }
    void write(Entity e) { written[e] = clock; }
    void spawn(engine::World& w, bool with_hp) {
        const Entity e = w.spawn_empty();
        order.push_back(e);
        if (next() % 4 == 0) {
            w.insert(e, Tag{});
        }
        if (with_hp) {
            w.insert(e, Hp{0});
            write(e);
        }
    }
    // What a reader whose previous run was at `last` (-1: none) must see.
    std::vector<Entity> expected(engine::World& w, int last, bool tagged_only) const {
        std::vector<Entity> out;
        for (Entity e : order) {
            if (!w.has<Hp>(e) || (tagged_only && !w.has<Tag>(e))) {
                continue;
            }
            const auto it = written.find(e);
            if (last < 0 || (it != written.end() && it->second > last)) {
                out.push_back(e);
            }
        }
        return out;
    }
};

TEST(CoreChange, ChangedSeesExactlyTheWritesSinceEachReadersRun) {
    engine::World world;
    ChangeModel m;
    for (int i = 0; i < 300; ++i) {
        m.spawn(world, i % 7 != 0);
    }
    world.increment_change_tick();
    int failures = 0;
    auto check = [&](const char* who, const std::vector<Entity>& got,
                     const std::vector<Entity>& want) {
        if (got != want && failures++ < 5) {
            ADD_FAILURE() << who << " at clock " << m.clock << ": saw " << got.size()
                          << " entities, expected " << want.size();
        }
    };
    struct Reader {
        std::unique_ptr<engine::System> system;
        int last = -1;
        int every = 1;
    };
    auto reader = [&](const char* who, Reader& self) {
        return engine::make_system([&, who](Query<Entity, Changed<Hp>> q) {
            const auto want = m.expected(world, self.last, false);
            check(who, std::vector<Entity>(q.begin(), q.end()), want);
            self.last = m.clock;
        });
    };
    Reader r1;
    Reader r1b;
    Reader r2;
    Reader tagged{nullptr, -1, 3};
    Reader writing;
    Reader rare{nullptr, -1, 97};
    r1.system = reader("after the query writer", r1);
    r1b.system = reader("right after the first reader", r1b);
    rare.system = reader("the rare reader", rare);
    r2.system = engine::make_system([&](Query<Entity, Changed<Hp>> q) {
        const auto want = m.expected(world, r2.last, false);
        std::vector<Entity> got;
        q.for_each([&](Entity e) { got.push_back(e); });
        check("after the exclusive writer (for_each)", got, want);
        r2.last = m.clock;
    });
    tagged.system = engine::make_system([&](Query<Entity, const Tag&, Changed<Hp>> q) {
        const auto want = m.expected(world, tagged.last, true);
        std::vector<Entity> got;
        for (auto [e, tag] : q) {
            (void)tag;
            got.push_back(e);
        }
        check("the tagged reader", got, want);
        tagged.last = m.clock;
    });
    writing.system =
        engine::make_system([&](Query<Entity, Hp&> first, Query<Entity, Hp&, Changed<Hp>> q) {
            // Its own writes of this run, before it reads, count.
            for (auto [e, hp] : first) {
                if (m.chance(2)) {
                    hp->value += 1;
                    m.write(e);
                }
            }
            const auto want = m.expected(world, writing.last, false);
            EXPECT_EQ(q.count(), want.size());
            EXPECT_EQ(q.is_empty(), want.empty());
            std::vector<Entity> got;
            for (auto [e, hp] : q) {
                got.push_back(e);
                if (m.chance(10)) {
                    hp->value += 1;
                    m.write(e);
                }
            }
            check("the reader that writes", got, want);
            writing.last = m.clock;
        });
    auto query_writer = engine::make_system([&](Query<Entity, Hp&> q) {
        for (auto [e, hp] : q) {
            const std::uint32_t roll = m.next() % 100;
            if (roll < 3) {
                hp->value += 1;
                m.write(e);
            } else if (roll < 5) {
                hp.set_changed();
                m.write(e);
            } else {
                (void)hp.read();
            }
        }
    });
    auto exclusive_writer = engine::make_system([&](engine::World& w) {
        const auto pick = [&] { return m.order[m.next() % m.order.size()]; };
        for (int i = 0; i < 3; ++i) {
            const Entity e = pick();
            if (Hp* hp = w.get_mut<Hp>(e)) {
                hp->value = 7;
                m.write(e);
            }
            if (Mut<Hp> t = w.get_tracked<Hp>(pick())) {
                (void)t.read();
            }
            const Entity f = pick();
            if (Mut<Hp> t = w.get_tracked<Hp>(f)) {
                t->value = 1;
                m.write(f);
            }
        }
        if (m.chance(50)) {
            const Entity e = pick();
            if (w.alive(e)) {
                w.insert(e, Hp{3});
                m.write(e);
            }
        }
        if (m.chance(30)) {
            const Entity e = pick();
            if (w.remove<Hp>(e)) {
                m.written.erase(e);
            }
        }
        if (m.chance(20)) {
            w.despawn(pick());
        }
        if (m.chance(40)) {
            m.spawn(w, !m.chance(20));
        }
        if (m.clock % 4 == 0) {
            for (auto [e, hp] : w.query<Entity, Hp&>()) {
                if (m.chance(1)) {
                    hp->value -= 1;
                    m.write(e);
                }
            }
        }
    });
    // Now and then one write between the two readers that otherwise see the same writes.
    auto between = engine::make_system([&](engine::World& w) {
        const Entity e = m.order[m.next() % m.order.size()];
        if (Hp* hp = w.get_mut<Hp>(e)) {
            hp->value = 9;
            m.write(e);
        }
    });
    auto run = [&](engine::System& s) {
        m.clock = static_cast<int>(world.change_tick()) + 1;
        s.run(world);
        s.apply_deferred(world);
    };
    for (int frame = 0; frame < 400; ++frame) {
        run(*query_writer);
        run(*r1.system);
        if (frame % 5 == 0) {
            run(*between);
        }
        run(*r1b.system);
        run(*exclusive_writer);
        run(*r2.system);
        if (frame % tagged.every == 0) {
            run(*tagged.system);
        }
        run(*writing.system);
        if (frame % rare.every == 5) {
            run(*rare.system);
        }
    }
    EXPECT_EQ(failures, 0);
}

// A reader whose previous run is older than what the log still holds (many small writes at many
// ticks since) still sees every one of them.
TEST(CoreChange, ReaderOlderThanTheLogSeesEverythingWritten) {
    engine::World world;
    std::vector<Entity> all;
    all.reserve(4000);
    for (int i = 0; i < 4000; ++i) {
        all.push_back(world.spawn(Hp{i}));
    }
    std::vector<std::vector<Entity>> seen;
    auto reader = engine::make_system(
        [&](Query<Entity, Changed<Hp>> q) { seen.emplace_back(q.begin(), q.end()); });
    std::size_t next = 0;
    auto writer = engine::make_system([&](engine::World& w) {
        (void)w.get_mut<Hp>(all[next]);
        next += 7;
    });
    reader->run(world);
    reader->run(world);
    for (int i = 0; i < 400; ++i) {
        writer->run(world);
    }
    reader->run(world);
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0].size(), all.size());
    EXPECT_TRUE(seen[1].empty());
    std::vector<Entity> want;
    for (std::size_t i = 0; i < next; i += 7) {
        want.push_back(all[i]);
    }
    EXPECT_EQ(seen[2], want);
}
