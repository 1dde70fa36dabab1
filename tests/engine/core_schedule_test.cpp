/*
 * Registers small systems in a fresh App, runs one or more updates and compares what the systems
 * recorded with the order or visibility the scheduler must give. Most systems append a name to the
 * Log resource, which frame() empties before one update and copies out after it. Tests about
 * deferred commands instead push counts or flags into local vectors captured by reference. Several
 * registrations go against the expected order on purpose, so that a constraint, a chain or a stage
 * has to produce the result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using engine::App;
using engine::chain;
using engine::Commands;
using engine::Entity;
using engine::group;
using engine::in_state;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::resource_exists;
using engine::system;

// Systems below record their names here; a plain function has an address that before()/after()
// can name, as game code does.
struct Log {
    std::vector<std::string> lines;
};
struct Flag {
    bool on = false;
};
struct Marker {};

void sys_a(ResMut<Log> log) { log->lines.emplace_back("a"); }
void sys_b(ResMut<Log> log) { log->lines.emplace_back("b"); }
void sys_c(ResMut<Log> log) { log->lines.emplace_back("c"); }
void sys_d(ResMut<Log> log) { log->lines.emplace_back("d"); }
// noexcept is part of a function's type, so sys_e has a different type from the other four and
// checks that registration and constraints accept such functions too.
void sys_e(ResMut<Log> log) noexcept { log->lines.emplace_back("e"); }

// Clears Log first, so the result holds only the lines of this one update. The lines are returned
// by value and stay valid through later updates. Tests that call this add Log beforehand.
std::vector<std::string> frame(App& app) {
    app.world().resource_mut<Log>().lines.clear();
    app.update();
    return app.world().resource<Log>().lines;
}

using Lines = std::vector<std::string>;

TEST(CoreSchedule, UnorderedSystemsKeepRegistrationOrder) {
    App app;
    app.init_resource<Log>();
    app.add_systems(engine::Update, sys_c, sys_a, sys_b);
    EXPECT_EQ(frame(app), (Lines{"c", "a", "b"}));
}

// Functions given as template arguments behave like the same functions passed by value, and the
// two forms name each other in constraints.
TEST(CoreSchedule, TemplateArgumentFormsOrderLikeValues) {
    App app;
    app.init_resource<Log>();
    // Registration order is c, a, e, b, d. sys_c has to wait for the chain, so a goes first, then
    // e and b, which frees c; d was free after a but is registered last.
    app.add_systems<sys_c, sys_a>(engine::Update);
    app.add_systems(engine::Update, chain<sys_e, sys_b>().before(sys_c),
                    system(sys_d).after(sys_a));
    EXPECT_EQ(frame(app), (Lines{"a", "e", "b", "c", "d"}));
}

TEST(CoreSchedule, BeforeAndAfterMayNameSystemsAddedLater) {
    App app;
    app.init_resource<Log>();
    // sys_b must follow sys_d, which a later "plugin" adds; sys_a must precede sys_c.
    app.add_systems(engine::Update, system(sys_b).after(sys_d), sys_c);
    // Registration order over the three calls is b, c, a, d, e. At the start only d and e are
    // free, and d is the earlier; it frees b, which precedes e, then e frees a and a frees c.
    app.add_systems(engine::Update, system(sys_a).before(sys_c));
    app.add_systems(engine::Update, sys_d, system(sys_e).before(sys_a));
    // Among the systems whose predecessors have run, the earliest registered goes first.
    EXPECT_EQ(frame(app), (Lines{"d", "b", "e", "a", "c"}));
}

TEST(CoreSchedule, ConstraintOnAbsentSystemIsEmpty) {
    App app;
    app.init_resource<Log>();
    // Neither sys_d nor the label is in the schedule. Both constraints then bind nothing: sys_a
    // still runs, in its registered place.
    app.add_systems(engine::Update, system(sys_a).after(sys_d).after("no such label"), sys_b);
    EXPECT_EQ(frame(app), (Lines{"a", "b"}));
}

TEST(CoreSchedule, LabelsNameGroups) {
    App app;
    app.init_resource<Log>();
    // The label is used before any system carries it. It covers both members of the group, so
    // sys_a waits for b and c although it was registered first.
    app.add_systems(engine::Update, system(sys_a).after("camera"));
    app.add_systems(engine::Update, group(sys_b, sys_c).label("camera"));
    EXPECT_EQ(frame(app), (Lines{"b", "c", "a"}));
}

// The message names the systems of the cycle: by label, else by the function's own name when it
// was given as system<f>() (the functions below share one signature, so their type alone would not
// tell them apart). Constraints naming a function find it in either form.
TEST(CoreSchedule, CycleIsAStartUpErrorNamingTheSystems) {
    struct Case {
        const char* what;
        // Registers the systems that form the cycle, plus one outside it.
        std::function<void(App&)> add;
        // Pieces of text that must all occur in the error message.
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"labels",
         [](App& app) {
             // sys_a waits for sys_b by function and sys_b waits for sys_a by label, a cycle of
             // two. sys_c stays outside.
             app.add_systems(engine::Update, system(sys_a).after(sys_b).label("alpha"),
                             system(sys_b).after("alpha").label("beta"), sys_c);
         },
         {"alpha", "beta"}},
        {"plain functions",
         [](App& app) {
             // The cycle is c after d, d after e, e after c. system<&sys_e> and a plain sys_e in
             // after() have to match as one function.
             app.add_systems(engine::Update, sys_a, engine::system<sys_c>().after(sys_d));
             app.add_systems(engine::Update, engine::system<sys_d>().after(sys_e),
                             engine::system<&sys_e>().after(sys_c));
         },
         {"sys_c -> ", "sys_d -> ", "sys_e -> "}},
        {"template argument packs",
         [](App& app) {
             app.add_systems<sys_a>(engine::Update);
             app.add_systems(engine::Update, chain<sys_d, sys_e>());
             // The chain puts d before e; e before c and c before d then close the cycle.
             app.add_systems(engine::Update, system<sys_c>().after(sys_e).before(sys_d));
         },
         {"sys_c -> ", "sys_d -> ", "sys_e -> "}},
    };
    for (const Case& k : cases) {
        App app;
        app.init_resource<Log>();
        // Called outside the try block: registering a cycle must not throw, since only the update
        // is expected to report it.
        k.add(app);
        try {
            app.update();
            ADD_FAILURE() << k.what << ": expected a ScheduleError";
        } catch (const engine::ScheduleError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("cycle"), std::string::npos) << msg;
            EXPECT_NE(msg.find("Update"), std::string::npos) << msg;
            for (const std::string& name : k.names) {
                EXPECT_NE(msg.find(name), std::string::npos) << k.what << ": " << msg;
            }
            // In the first case sys_a is in the cycle but has a label, which must replace its
            // name. In the other two it is outside the cycle and must not be blamed.
            EXPECT_EQ(msg.find("sys_a"), std::string::npos) << k.what << ": " << msg;
        }
    }
}

TEST(CoreSchedule, ChainRunsInOrderAgainstRegistrationAndConstraints) {
    App app;
    app.init_resource<Log>();
    app.add_systems(engine::Update, chain(sys_c, sys_b, sys_a), sys_d);
    EXPECT_EQ(frame(app), (Lines{"c", "b", "a", "d"}));
}

// Member k's spawns, inserts, removals and despawns are visible to member k+1.
TEST(CoreSchedule, ChainAppliesEachMembersCommandsBeforeTheNext) {
    App app;
    std::vector<std::size_t> counts;
    Entity doomed;
    // The id is available at once, although the entity itself appears only when the commands are
    // applied. kill reads it later in the chain.
    auto spawn = [&](Commands c) { doomed = c.spawn(Marker{}).id(); };
    auto count = [&](Query<const Marker&> q) { counts.push_back(q.count()); };
    auto kill = [&](Commands c) { c.entity(doomed).despawn(); };
    auto insert_res = [](Commands c) { c.insert_resource(Flag{true}); };
    // Option lets the system run whether or not Flag exists. The value 100 cannot be confused with
    // an entity count.
    auto check_res = [&](engine::Option<Res<Flag>> f) { counts.push_back(f ? 100 : 0); };
    app.add_systems(engine::Update, chain(spawn, count, kill, count, insert_res, check_res));
    app.update();
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0, 100}));
}

// Outside a chain, a system's commands wait until its stage ends.
TEST(CoreSchedule, UnchainedCommandsApplyAtTheEndOfTheStage) {
    App app;
    std::vector<std::size_t> counts;
    app.add_systems(
        engine::Update, [](Commands c) { c.spawn(Marker{}); },
        [&](Query<const Marker&> q) { counts.push_back(q.count()); });
    // Multiplying by 10 shows which stage pushed the value: Update sees 0 entities although its
    // counter is registered after the spawner, and PostUpdate sees 1, giving 10.
    app.add_systems(engine::PostUpdate,
                    [&](Query<const Marker&> q) { counts.push_back(q.count() * 10); });
    app.update();
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 10}));
}

enum class Mode { A, B, C };

void go_b(engine::NextState<Mode> next) { next.set(Mode::B); }

TEST(CoreSchedule, RunConditionsOnSystemGroupAndChainMember) {
    App app;
    app.init_resource<Log>();
    app.insert_state(Mode::A);
    // sys_a and sys_b are each registered twice, and each registration has its own conditions. In
    // state A the first sys_a runs, the group is skipped and the chain runs d and b.
    app.add_systems(engine::Update, system(sys_a).run_if(in_state(Mode::A)),
                    group(sys_b, sys_c).run_if(in_state(Mode::B, Mode::C)),
                    chain(sys_d, system(sys_a).run_if(in_state(Mode::C)), sys_b));
    EXPECT_EQ(frame(app), (Lines{"a", "d", "b"})) << "chain member skipped, chain goes on";
    // The request takes effect in the next update, ahead of Update. In state C the group runs,
    // since in_state accepts any of its listed values, and so does the whole chain.
    engine::request_state(app.world(), Mode::C);
    EXPECT_EQ(frame(app), (Lines{"b", "c", "d", "a", "b"}));
}

TEST(CoreSchedule, PredicateConditionsTakeSystemParameters) {
    App app;
    app.init_resource<Log>();
    app.add_systems(
        engine::Update,
        // Conditions are tested in order, so the predicate never runs without Flag.
        system(sys_a).run_if(resource_exists<Flag>()).run_if([](Res<Flag> f) { return f->on; }),
        system(sys_b).run_if(resource_exists<Flag>()));
    app.insert_resource(Flag{false});
    EXPECT_EQ(frame(app), (Lines{"b"}));
    app.world().resource_mut<Flag>().on = true;
    EXPECT_EQ(frame(app), (Lines{"a", "b"}));
    // With Flag gone each system fails its existence check. sys_c is added after the app has
    // already run, which must be allowed.
    app.world().remove_resource<Flag>();
    app.add_systems(engine::Update, system(sys_c).run_if(resource_exists<Flag>()));
    EXPECT_EQ(frame(app), (Lines{}));
}

// A predicate is a system like any other: what it defers takes effect at the end of the stage,
// and its Local is its own.
TEST(CoreSchedule, PredicateCommandsApplyAtTheEndOfTheStage) {
    App app;
    app.init_resource<Log>();
    auto every_other = [](Commands c, engine::Local<int> runs) {
        c.insert_resource(Flag{true});
        // The counter becomes 1, 2, 3 over the three frames, so the result is true, false, true.
        // It advances even when sys_a is skipped.
        return ++*runs % 2 == 1;
    };
    std::vector<bool> seen;
    // The second system runs after the predicate in the same stage, yet sees no Flag in the first
    // frame, because the insertion is still waiting.
    app.add_systems(engine::Update, system(sys_a).run_if(every_other),
                    [&](engine::Option<Res<Flag>> f) { seen.push_back(static_cast<bool>(f)); });
    EXPECT_EQ(frame(app), (Lines{"a"}));
    EXPECT_TRUE(app.world().contains_resource<Flag>());
    EXPECT_EQ(frame(app), (Lines{}));
    EXPECT_EQ(frame(app), (Lines{"a"}));
    EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
}

TEST(CoreSchedule, SameFunctionInSeveralSchedules) {
    App app;
    app.init_resource<Log>();
    app.insert_state(Mode::A);
    app.add_systems(engine::OnEnter(Mode::A), sys_a);
    // The first frame requests B. The condition then keeps go_b from asking again once A has been
    // left.
    app.add_systems(engine::Update, sys_a, system(go_b).run_if(in_state(Mode::A)));
    app.add_systems(engine::OnEnter(Mode::B), sys_a);
    app.add_systems(engine::OnExit(Mode::A), sys_a);
    EXPECT_EQ(frame(app), (Lines{"a", "a"})) << "enter A, then Update";
    EXPECT_EQ(frame(app), (Lines{"a", "a", "a"})) << "exit A, enter B, Update";
}

TEST(CoreSchedule, StagesRunInFrameOrder) {
    App app;
    app.init_resource<Log>();
    // Makes a separate system for each name. The captured pointer stays valid because the names
    // passed in are string literals.
    auto note = [](const char* s) { return [s](ResMut<Log> log) { log->lines.emplace_back(s); }; };
    // Stages are registered from last to first, so the expected order can come only from the
    // stages themselves. Startup must show up in the first frame alone.
    app.add_systems(engine::Last, note("last"));
    app.add_systems(engine::PostUpdate, note("post"));
    app.add_systems(engine::Update, note("update"));
    app.add_systems(engine::PreUpdate, note("pre"));
    app.add_systems(engine::First, system(note("first")).after(engine::labels::kInputUpdate));
    app.add_systems(engine::Startup, note("startup"));
    EXPECT_EQ(frame(app), (Lines{"startup", "first", "pre", "update", "post", "last"}));
    EXPECT_EQ(frame(app), (Lines{"first", "pre", "update", "post", "last"}));
}

// A query with an optional reference term is a plain system parameter in every registration form.
struct Row {};
// The optional term does not filter: a Row without Marker still matches, and its marker is a null
// pointer.
void count_marked(Query<const Row&, engine::Option<const Marker&>> rows, ResMut<Log> log) {
    for (auto [row, marker] : rows) {
        log->lines.emplace_back(marker != nullptr ? "marked" : "plain");
    }
}

TEST(CoreSchedule, OptionalReferenceTermsInSystemParameters) {
    App app;
    app.init_resource<Log>();
    app.world().spawn(Row{}, Marker{});
    app.world().spawn(Row{});
    app.add_systems(engine::Update, count_marked);
    app.add_systems<count_marked>(engine::PostUpdate);
    // The constraint names the system's own function, the only one this test puts in Last. The
    // system is still expected to run, with no cycle error.
    app.add_systems(engine::Last, system<count_marked>().after(count_marked));
    EXPECT_EQ(frame(app), (Lines{"marked", "plain", "marked", "plain", "marked", "plain"}));
}

}  // namespace
