#include <gtest/gtest.h>

#include <string>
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
