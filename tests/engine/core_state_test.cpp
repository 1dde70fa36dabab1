#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using engine::App;
using engine::Commands;
using engine::Entity;
using engine::in_state;
using engine::NextState;
using engine::OnEnter;
using engine::OnExit;
using engine::Option;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::State;
using engine::system;
using engine::With;

enum class Game { Title, Lobby, World };

struct Log {
    std::vector<std::string> lines;
};
// Requests queued by the test for the Update system below.
struct Requests {
    std::vector<Game> next;
};
struct Layout {
    int id = 0;
};
struct SceneRoot {};

void request(Res<Requests> r, NextState<Game> next) {
    for (Game g : r->next) {
        next.set(g);
    }
}

App make_app() {
    App app;
    app.init_resource<Log>();
    app.init_resource<Requests>();
    app.init_state<Game>();
    app.add_systems(engine::Update, request);
    auto note = [](const std::string& s) {
        return [s](ResMut<Log> log) { log->lines.push_back(s); };
    };
    app.add_systems(engine::Startup, note("startup"));
    app.add_systems(engine::First, system(note("first")).after(engine::labels::kInputUpdate));
    app.add_systems(engine::Update, system(note("update")).before(request));
    for (auto [g, name] : {std::pair{Game::Title, "title"}, std::pair{Game::Lobby, "lobby"},
                           std::pair{Game::World, "world"}}) {
        app.add_systems(OnEnter(g), note(std::string("enter ") + name));
        app.add_systems(OnExit(g), note(std::string("exit ") + name));
    }
    return app;
}

using Lines = std::vector<std::string>;

Lines frame(App& app, std::vector<Game> requests = {}) {
    app.world().resource_mut<Log>().lines.clear();
    app.world().resource_mut<Requests>().next = std::move(requests);
    app.update();
    return app.world().resource<Log>().lines;
}

TEST(CoreState, InitialEnterRunsInFirstFrameAfterStartup) {
    App app = make_app();
    EXPECT_EQ(frame(app), (Lines{"startup", "first", "enter title", "update"}));
    EXPECT_EQ(frame(app), (Lines{"first", "update"}));
}

TEST(CoreState, RequestAppliesNextFrameExitThenEnterBeforeUpdate) {
    App app = make_app();
    frame(app);
    EXPECT_EQ(frame(app, {Game::Lobby}), (Lines{"first", "update"}))
        << "nothing in the request frame";
    EXPECT_EQ(frame(app), (Lines{"first", "exit title", "enter lobby", "update"}));
    EXPECT_EQ(engine::current_state<Game>(app.world()), Game::Lobby);
}

TEST(CoreState, LastRequestOfTheFrameWins) {
    App app = make_app();
    frame(app);
    frame(app, {Game::World, Game::Lobby});
    EXPECT_EQ(frame(app), (Lines{"first", "exit title", "enter lobby", "update"}));
}

TEST(CoreState, RequestForTheCurrentStateRunsNothing) {
    App app = make_app();
    bool changed_seen = false;
    int runs = 0;
    app.add_systems(engine::Update, [&](State<Game> s) {
        // First run sees the state as changed; later runs only after a real change.
        if (runs++ > 0 && s.is_changed()) {
            changed_seen = true;
        }
    });
    frame(app);
    frame(app, {Game::Title});
    EXPECT_EQ(frame(app), (Lines{"first", "update"}));
    EXPECT_FALSE(changed_seen) << "a same-state request is not a change";
    // Also a request that returns to the current value within one frame.
    frame(app, {Game::World, Game::Title});
    EXPECT_EQ(frame(app), (Lines{"first", "update"}));
}

TEST(CoreState, CurrentStateHasChangeDetection) {
    App app = make_app();
    std::vector<bool> changed;
    app.add_systems(engine::Update, [&](State<Game> s) { changed.push_back(s.is_changed()); });
    frame(app);                 // first run: changed
    frame(app, {Game::Lobby});  // no change yet
    frame(app);                 // changed to Lobby
    frame(app);                 // nothing
    EXPECT_EQ(changed, (std::vector<bool>{true, false, true, false}));
}

// A skipped system compares with its own previous run: the change made while it was off counts
// when it runs again.
TEST(CoreState, ChangeSeenByASystemThatWasSkippedMeanwhile) {
    App app = make_app();
    std::vector<bool> changed;
    app.add_systems(engine::Update, system([&](State<Game> s) {
                                        changed.push_back(s.is_changed());
                                    }).run_if(in_state(Game::Title, Game::World)));
    frame(app);
    frame(app, {Game::Lobby});
    frame(app, {Game::World});  // enter Lobby: skipped
    frame(app);                 // enter World: runs, sees the change
    frame(app);
    EXPECT_EQ(changed, (std::vector<bool>{true, false, true, false}));
}

// Commands of the requesting frame are applied before the change: a resource inserted together
// with the request exists in the enter systems; enter commands are applied before Update.
TEST(CoreState, CommandsAroundTheTransition) {
    App app = make_app();
    std::vector<int> enter_saw;
    std::vector<std::size_t> update_saw;
    app.add_systems(engine::Update, system([](Commands c, Res<Requests> r) {
                        if (!r->next.empty()) {
                            c.insert_resource(Layout{7});
                        }
                    }));
    app.add_systems(OnEnter(Game::Lobby), [&](Option<Res<Layout>> layout, Commands c) {
        enter_saw.push_back(layout ? layout->id : -1);
        c.spawn(SceneRoot{});
    });
    app.add_systems(engine::Update, system([&](Query<const SceneRoot&> q) {
                                        update_saw.push_back(q.count());
                                    }).run_if(in_state(Game::Lobby)));
    frame(app);
    frame(app, {Game::Lobby});
    frame(app);
    EXPECT_EQ(enter_saw, (std::vector<int>{7}));
    EXPECT_EQ(update_saw, (std::vector<std::size_t>{1}));
}

// Exit systems' removals run (and are applied) before the enter systems' spawns.
TEST(CoreState, ExitRemovalsAreAppliedBeforeEnterSystemsRun) {
    App app = make_app();
    std::vector<std::size_t> seen;
    app.add_systems(OnEnter(Game::Title), [](Commands c) { c.spawn(SceneRoot{}); });
    app.add_systems(OnExit(Game::Title), [](Commands c, Query<Entity, With<SceneRoot>> q) {
        for (Entity e : q) {
            c.entity(e).despawn_recursive();
        }
    });
    app.add_systems(OnEnter(Game::World), [&](Commands c, Query<const SceneRoot&> q) {
        seen.push_back(q.count());
        c.spawn(SceneRoot{});
    });
    frame(app);
    EXPECT_EQ(app.world().query<const SceneRoot&>().count(), 1U);
    frame(app, {Game::World});
    frame(app);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0}));
    EXPECT_EQ(app.world().query<const SceneRoot&>().count(), 1U);
}

// A request made by an enter system takes effect in the next frame.
TEST(CoreState, RequestFromAnEnterSystemWaitsForTheNextFrame) {
    App app = make_app();
    app.add_systems(OnEnter(Game::Lobby), [](NextState<Game> n) { n.set(Game::World); });
    frame(app);
    frame(app, {Game::Lobby});
    EXPECT_EQ(frame(app), (Lines{"first", "exit title", "enter lobby", "update"}));
    EXPECT_EQ(frame(app), (Lines{"first", "exit lobby", "enter world", "update"}));
}

// The initial state's enter systems run in the first frame; a request they make is no different
// from any other and applies in the second frame, after that frame's time and input.
TEST(CoreState, RequestFromTheInitialEnterWaitsForTheNextFrame) {
    App app = make_app();
    app.add_systems(OnEnter(Game::Title), [](NextState<Game> n) { n.set(Game::Lobby); });
    EXPECT_EQ(frame(app), (Lines{"startup", "first", "enter title", "update"}));
    EXPECT_EQ(engine::current_state<Game>(app.world()), Game::Title);
    EXPECT_EQ(frame(app), (Lines{"first", "exit title", "enter lobby", "update"}));
    EXPECT_EQ(frame(app), (Lines{"first", "update"}));
}

// Start-up commands are applied before the initial state's enter systems and the first Update.
TEST(CoreState, StartupCommandsExistForTheInitialEnter) {
    App app = make_app();
    std::vector<int> seen;
    app.add_systems(engine::Startup, [](Commands c) { c.insert_resource(Layout{3}); });
    app.add_systems(OnEnter(Game::Title),
                    [&](Option<Res<Layout>> l) { seen.push_back(l ? l->id : -1); });
    app.add_systems(engine::Update, [&](Option<Res<Layout>> l) { seen.push_back(l ? l->id : -1); });
    frame(app);
    EXPECT_EQ(seen, (std::vector<int>{3, 3}));
}

TEST(CoreState, RequestAndReadOutsideSystems) {
    App app = make_app();
    frame(app);
    EXPECT_EQ(engine::current_state<Game>(app.world()), Game::Title);
    engine::request_state(app.world(), Game::World);
    EXPECT_EQ(engine::current_state<Game>(app.world()), Game::Title) << "applies next frame";
    EXPECT_EQ(frame(app), (Lines{"first", "exit title", "enter world", "update"}));
    EXPECT_EQ(engine::current_state<Game>(app.world()), Game::World);
}

TEST(CoreState, InsertStateChoosesTheInitialValue) {
    App app;
    std::vector<Game> entered;
    app.insert_state(Game::World);
    app.add_systems(OnEnter(Game::World), [&](State<Game> s) { entered.push_back(s.get()); });
    app.add_systems(OnEnter(Game::Title), [&](State<Game> s) { entered.push_back(s.get()); });
    app.update();
    app.update();
    EXPECT_EQ(entered, (std::vector<Game>{Game::World}));
}

}  // namespace
