#include <gtest/gtest.h>

#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/param_bundle.hpp"

namespace {

using engine::App;
using engine::Commands;
using engine::Entity;
using engine::EventReader;
using engine::Local;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::With;

struct Spawned {};
struct Count {
    int value = 0;
};
struct Msg {
    int value = 0;
};
struct Seen {
    std::vector<int> values;
    std::vector<int> runs;
};

// A Commands member beside a resource.
struct Spawner {
    Res<Count> count;
    Commands commands;
    using Members = engine::ParamMembers<decltype(count), decltype(commands)>;
};
// A bundle inside a bundle: its Commands must be applied all the same.
struct Outer {
    Spawner inner;
    Query<Entity, With<Spawned>> spawned;
    using Members = engine::ParamMembers<decltype(inner), decltype(spawned)>;
};
// Members with state of their own, kept from one run to the next.
struct Reading {
    EventReader<Msg> messages;
    Local<int> runs;
    ResMut<Seen> seen;
    using Members = engine::ParamMembers<decltype(messages), decltype(runs), decltype(seen)>;
};

void spawn_through_bundle(Spawner s) {
    for (int i = 0; i < s.count->value; ++i) {
        s.commands.spawn(Spawned{});
    }
}
void spawn_through_nested_bundle(Outer o) { spawn_through_bundle(std::move(o.inner)); }
void count_spawned(Query<Entity, With<Spawned>> spawned, ResMut<Seen> seen) {
    seen->values.push_back(static_cast<int>(spawned.count()));
}
void read_through_bundle(Reading r) {
    ++*r.runs;
    r.seen->runs.push_back(*r.runs);
    for (const Msg& m : r.messages.read()) {
        r.seen->values.push_back(m.value);
    }
}

// The commands a bundle queued take effect as a plain Commands parameter's would: at the end of
// the schedule, and within a chain before the next member runs.
TEST(CoreParamBundle, CommandsInABundleAreApplied) {
    struct Case {
        const char* name;
        bool nested;
        bool chained;
    };
    for (const Case& c :
         {Case{"plain", false, false}, Case{"nested", true, false},
          Case{"plain in a chain", false, true}, Case{"nested in a chain", true, true}}) {
        SCOPED_TRACE(c.name);
        App app;
        app.insert_resource(Count{2});
        app.init_resource<Seen>();
        if (c.chained) {
            if (c.nested) {
                app.add_systems(engine::Update,
                                engine::chain<spawn_through_nested_bundle, count_spawned>());
            } else {
                app.add_systems(engine::Update,
                                engine::chain<spawn_through_bundle, count_spawned>());
            }
        } else if (c.nested) {
            app.add_systems<spawn_through_nested_bundle>(engine::Update);
        } else {
            app.add_systems<spawn_through_bundle>(engine::Update);
        }
        app.update();
        EXPECT_EQ((app.world().query<Entity, With<Spawned>>().count()), 2U);
        app.update();
        EXPECT_EQ((app.world().query<Entity, With<Spawned>>().count()), 4U);
        if (c.chained) {
            // The counter after the spawner saw each frame's spawns already.
            EXPECT_EQ(app.world().resource<Seen>().values, (std::vector<int>{2, 4}));
        }
    }
}

// An event reader in a bundle keeps its cursor and a Local its value between runs.
TEST(CoreParamBundle, MemberStateLastsFromRunToRun) {
    App app;
    app.add_event<Msg>();
    app.init_resource<Seen>();
    app.add_systems<read_through_bundle>(engine::Update);
    app.world().send_event(Msg{1});
    app.update();
    app.world().send_event(Msg{2});
    app.update();
    app.update();
    EXPECT_EQ(app.world().resource<Seen>().values, (std::vector<int>{1, 2}));
    EXPECT_EQ(app.world().resource<Seen>().runs, (std::vector<int>{1, 2, 3}));
}

}  // namespace
