#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "engine/app/prelude.hpp"

namespace support {

using namespace std::chrono_literals;

// An app as the client assembles it, minus the window and the plugins: GameState in Title,
// StoredToken and LocalCharacter with their defaults, and a manual frame clock whose delta the
// test sets (0 until it does).
[[nodiscard]] engine::App headless_app();

// Sets the frame clock's delta for the frames that follow.
void set_frame_delta(engine::App& app, double seconds);

// Steps frames until `done()` holds; false when `timeout` of wall-clock time passes first. Meant
// for waiting on another thread (a worker, a server) while the frame loop keeps running.
bool step_until(engine::App& app, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = 5s);

}  // namespace support

namespace support {

// Every event of type E sent while the app runs, gathered by a system of the test.
template <class E>
struct Collected {
    std::vector<E> items;
};

template <class E>
void collect_events_system(engine::EventReader<E> reader, engine::ResMut<Collected<E>> out) {
    for (const E& e : reader.read()) {
        out->items.push_back(e);
    }
}

// Registers a collector for E and returns its list (stable for the app's life).
template <class E>
Collected<E>& collect_events(engine::App& app) {
    app.init_resource<Collected<E>>();
    app.add_systems(engine::Update, collect_events_system<E>);
    return app.world().resource_mut<Collected<E>>();
}

// How many events of type E were sent while the app runs, for floods too large to keep.
template <class E>
struct Counted {
    std::size_t n = 0;
};

template <class E>
void count_events_system(engine::EventReader<E> reader, engine::ResMut<Counted<E>> out) {
    for (const E& e : reader.read()) {
        (void)e;
        ++out->n;
    }
}

// Registers a counter for E and returns it (stable for the app's life).
template <class E>
Counted<E>& count_events(engine::App& app) {
    app.init_resource<Counted<E>>();
    app.add_systems(engine::Update, count_events_system<E>);
    return app.world().resource_mut<Counted<E>>();
}

}  // namespace support
