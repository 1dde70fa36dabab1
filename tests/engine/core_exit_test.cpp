/*
 * Checks the ways a run can end: an immediate process exit, a stop with a message, or an exit code
 * returned by the runner. The cases that end the process build their app inside the death-test
 * statement, so the frame runs in a child process and the test program survives to check its
 * status and error output.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/app/app.hpp"

namespace {

using engine::App;
using engine::EventWriter;

// exit_process ends the process inside the frame: no later system runs.
TEST(CoreExitDeathTest, ExitProcessEndsAtOnceWithTheCode) {
    auto body = [] {
        App app;
        app.add_systems(engine::Update, [] {
            std::fputs("before\n", stderr);
            engine::exit_process(3);
        });
        app.add_systems(engine::Update, [] { std::fputs("LATER SYSTEM RAN\n", stderr); });
        app.add_systems(engine::Last, [] { std::fputs("LATER STAGE RAN\n", stderr); });
        app.update();
    };
    // The pattern is anchored at both ends, so a line printed by a later system or stage would
    // break the match.
    EXPECT_EXIT(body(), testing::ExitedWithCode(3), "^before\n$");
}

TEST(CoreExitDeathTest, UnreachableStopPrintsAndAborts) {
    EXPECT_DEATH(engine::unreachable_stop("failed to spawn thread"), "failed to spawn thread");
}

// The tests never insert this resource, so a system that requires it must stop the app.
struct Settings {};
void needs_settings(engine::Res<Settings>) {}

// The stop names the system too: a function given as system<f>() by its own name, one passed by
// value by its signature.
TEST(CoreExitDeathTest, MissingResourceStopNamesTheFunction) {
    auto by_name = [] {
        App app;
        app.add_systems(engine::Update, engine::system<needs_settings>());
        app.update();
    };
    EXPECT_DEATH(by_name(), "system .*needs_settings needs the missing resource .*Settings");
    auto by_value = [] {
        App app;
        app.add_systems(engine::Update, needs_settings);
        app.update();
    };
    EXPECT_DEATH(by_value(),
                 "system void \\(\\*\\)\\(engine::Res<.*Settings>\\) needs the "
                 "missing resource .*Settings");
}

TEST(CoreExitDeathTest, MissingRequiredResourceStopsWithItsName) {
    // This local type hides the one above, which shows that the name is also found for a type
    // declared inside a function.
    struct Settings {};
    auto body = [] {
        App app;
        app.add_systems(engine::Update, [](engine::Res<Settings>) {});
        app.update();
    };
    EXPECT_DEATH(body(), "missing resource .*Settings");
}

TEST(CoreExit, AppExitEndsTheDefaultRunnerWithItsCode) {
    App app;
    int frames = 0;
    app.add_systems(engine::Update, [&](EventWriter<engine::AppExit> w) {
        // The first frame sends nothing and must not end the loop. The second sends the event, and
        // the frame count of 2 shows that no third frame follows.
        if (++frames == 2) {
            w.send(engine::AppExit{7});
        }
    });
    EXPECT_EQ(app.run(), 7);
    EXPECT_EQ(frames, 2);
}

TEST(CoreExit, CustomRunner) {
    App app;
    int frames = 0;
    app.add_systems(engine::Update, [&] { ++frames; });
    // The runner alone decides how many frames run, and its return value becomes the result of
    // run().
    app.set_runner([](App& a) {
        a.update();
        a.update();
        return 5;
    });
    EXPECT_EQ(app.run(), 5);
    EXPECT_EQ(frames, 2);
}

}  // namespace
