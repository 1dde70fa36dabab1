/*
 * Lets a test drive an engine app frame by frame on two separate clocks: frame time comes from the
 * manual TimeUpdate resource, while the wait for a condition is measured on the steady clock.
 */
#include "tests/support/headless_app.hpp"

#include <thread>

#include "client/shared.hpp"
#include "client/state.hpp"

namespace support {

engine::App headless_app() {
    engine::App app;
    app.insert_resource(engine::TimeUpdate::manual(0.0));
    app.init_state<client::GameState>();
    app.init_resource<client::StoredToken>();
    app.init_resource<client::LocalCharacter>();
    return app;
}

void set_frame_delta(engine::App& app, double seconds) {
    app.world().resource_mut<engine::TimeUpdate>() = engine::TimeUpdate::manual(seconds);
}

bool step_until(engine::App& app, const std::function<bool()>& done,
                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A frame runs before the first check, and the check comes before the deadline, so even a
        // zero timeout gives one frame and its result counts.
        app.update();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The other side runs on its own thread; give it the processor between frames.
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace support
