// The game client: assembles the application and hands it to the frame runner.

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "client/net.hpp"
#include "client/plugins/net.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/protocol.hpp"
#include "engine/app/prelude.hpp"

namespace {

// Until the window exists, frames are paced at about 60 a second.
int run_headless(engine::App& app) {
    using clock = std::chrono::steady_clock;
    constexpr auto frame = std::chrono::microseconds(16667);
    auto next = clock::now();
    for (;;) {
        app.update();
        if (auto code = app.exit_requested()) {
            return *code;
        }
        next += frame;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

int main() {
    client::init_logging();

    engine::App app;

    auto& window = app.world().resource_mut<engine::Window>();
    window.title = fmt::format("kestrune-v{}", common::PROTOCOL_VERSION);
    window.width = 1280.0F;
    window.height = 720.0F;
    app.set_runner(run_headless);

    app.init_state<client::GameState>();
    app.init_resource<client::StoredToken>();
    app.init_resource<client::LocalCharacter>();

    app.add_plugins(client::plugins::NetPlugin{});
    client::register_standin_resources(app);

    // The workers are detached and never joined: end the process without running static
    // destructors under their feet.
    engine::exit_process(app.run());
}
