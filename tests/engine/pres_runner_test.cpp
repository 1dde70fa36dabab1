// The SDL frame runner: it stops at once, with a message and a failing code, when it would only
// find a driver that shows nothing; a headless driver asked for by name runs normally.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/presentation.hpp"
#include "engine/sdl/backend.hpp"

namespace {

using engine::App;

TEST(PresRunner, NoDisplayOnlyWhenAFallbackDriverWasNotAskedFor) {
    struct Case {
        const char* requested;
        const char* current;
        bool stops;
    };
    const Case cases[] = {
        {nullptr, "offscreen", true},      {"", "dummy", true},
        {nullptr, "x11", false},           {nullptr, "wayland", false},
        {"offscreen", "offscreen", false}, {"dummy", "dummy", false},
        {nullptr, nullptr, false},
    };
    for (const Case& k : cases) {
        const std::string message = engine::sdl::no_display_message(k.requested, k.current);
        const std::string what = std::string(k.requested ? k.requested : "(unset)") + " / " +
                                 (k.current ? k.current : "(none)");
        EXPECT_EQ(!message.empty(), k.stops) << what;
        if (k.stops) {
            EXPECT_NE(message.find("no display"), std::string::npos) << message;
            EXPECT_NE(message.find(k.current), std::string::npos) << message;
            EXPECT_NE(message.find("SDL_VIDEODRIVER"), std::string::npos) << message;
        }
    }
}

App windowed_app() {
    App app;
    app.add_plugins(engine::PresentationPlugin{}, engine::WindowPlugin{});
    return app;
}

TEST(PresRunner, AHeadlessDriverAskedForByNameRunsFramesUntilAppExit) {
    ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    App app = windowed_app();
    int frames = 0;
    app.add_systems(engine::Update, [&](engine::EventWriter<engine::AppExit> exit) {
        if (++frames == 3) {
            exit.send(engine::AppExit{5});
        }
    });
    EXPECT_EQ(app.run(), 5);
    EXPECT_EQ(frames, 3);
}

// A Windows desktop always has a display, so the case without one is a Linux case.
#ifndef _WIN32
// Unsets the variables that point SDL at a display (or a driver), restoring them when it ends.
class NoDisplayEnvironment {
  public:
    NoDisplayEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(
                name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    NoDisplayEnvironment(const NoDisplayEnvironment&) = delete;
    NoDisplayEnvironment& operator=(const NoDisplayEnvironment&) = delete;
    ~NoDisplayEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value.has_value()) {
                setenv(name, value->c_str(), 1);
            }
        }
    }

  private:
    static constexpr const char* kNames[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(PresRunnerDeathTest, WithoutADisplayTheRunnerStopsBeforeTheFirstFrame) {
    const NoDisplayEnvironment no_display;
    // Where SDL finds a real device without a window system (a console with graphics), there is
    // nothing to stop for.
    const bool probed = SDL_VideoInit(nullptr) == 0;
    const std::string driver = probed ? SDL_GetCurrentVideoDriver() : "";
    SDL_VideoQuit();
    if (probed && driver != "offscreen" && driver != "dummy") {
        GTEST_SKIP() << "SDL finds the " << driver << " video driver without a display";
    }
    auto body = [] {
        App app = windowed_app();
        app.add_systems(engine::Update, [] { engine::exit_process(7); });
        std::exit(app.run());
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(1), "no display: the game window cannot be shown");
}
#endif

}  // namespace
