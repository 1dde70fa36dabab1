#include "engine/app/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "engine/input/input.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/propagate.hpp"
#include "engine/window/window.hpp"

namespace engine {

// std::_Exit skips destructors and atexit handlers and need not flush anything, so buffered output
// is written out by hand first.
void exit_process(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

void update_event_buffers(World& world) {
    const auto* registry = world.get_resource<detail::EventRegistry>();
    if (registry == nullptr) {
        return;
    }
    for (auto* update : registry->updaters) {
        update(world);
    }
}

App::App() : world_(std::make_unique<World>()) {
    world_->insert_resource(detail::EventRegistry{});
    init_resource<Time>();
    init_resource<TimeUpdate>();
    init_resource<WallClock>();
    init_resource<Window>();
    init_resource<InputQueue>();
    init_resource<ButtonInput<KeyCode>>();
    init_resource<ButtonInput<MouseButton>>();
    init_resource<ShownFrames>();
    add_event<KeyboardInput>();
    add_event<ReceivedCharacter>();
    add_event<MouseButtonInput>();
    add_event<MouseMotion>();
    add_event<MouseWheel>();
    add_event<AppExit>();

    add_systems(First, system(update_time).label(labels::kTimeUpdate),
                system(update_input).label(labels::kInputUpdate).after(labels::kTimeUpdate));
    add_systems(PostUpdate, system(propagate_transforms).label(labels::kTransformPropagate),
                system(propagate_visibility).label(labels::kVisibilityPropagate));
    add_systems(Last, system(update_event_buffers).label(labels::kEventUpdate));
}

App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;

App::~App() {
    // Systems hold command queues that may own components; drop them before the world.
    schedules_.clear();
}

std::string App::schedule_name(ScheduleId id) {
    switch (id.kind) {
        case ScheduleKind::Startup:
            return "Startup";
        case ScheduleKind::First:
            return "First";
        case ScheduleKind::PreUpdate:
            return "PreUpdate";
        case ScheduleKind::Update:
            return "Update";
        case ScheduleKind::PostUpdate:
            return "PostUpdate";
        case ScheduleKind::Last:
            return "Last";
        case ScheduleKind::OnEnter:
            // The name omits the state type, so value 1 of two different state enums gives
            // "OnEnter(1)" for both in messages.
            return "OnEnter(" + std::to_string(id.value) + ")";
        case ScheduleKind::OnExit:
            return "OnExit(" + std::to_string(id.value) + ")";
    }
    return "?";
}

Schedule& App::schedule_for(ScheduleId id) {
    auto& slot = schedules_[id];
    if (!slot) {
        slot = std::make_unique<Schedule>(schedule_name(id));
    }
    return *slot;
}

void App::run_schedule(ScheduleId id) {
    // Uses find and not schedule_for, so entering a state without systems does not create an empty
    // schedule.
    auto it = schedules_.find(id);
    if (it != schedules_.end()) {
        it->second->run(*world_);
    }
}

void App::build_schedules() {
    for (auto& [id, schedule] : schedules_) {
        schedule->build();
    }
}

void App::update() {
    // Saved before started_ flips, because the transitions further down still need to know. If
    // build_schedules throws, started_ stays false and the next update sorts again.
    const bool first_frame = !started_;
    if (first_frame) {
        build_schedules();
        started_ = true;
        run_schedule(Startup);
    }
    run_schedule(First);
    run_schedule(PreUpdate);
    for (auto& t : transitions_) {
        t.run(*this, first_frame);
    }
    run_schedule(Update);
    run_schedule(PostUpdate);
    run_schedule(Last);
    // Writes made between frames (by a test or a runner) get a tick after every system's run.
    world_->increment_change_tick();
}

std::optional<int> App::exit_requested() {
    const auto* events = world_->get_resource<Events<AppExit>>();
    if (events == nullptr) {
        return std::nullopt;
    }
    if (const AppExit* e = exit_cursor_.read_one(*events)) {
        // Discards the remaining exits: with codes 3 and 5 waiting, this call returns 3 and the
        // next one returns nothing.
        exit_cursor_.mark_all_read(*events);
        return e->code;
    }
    return std::nullopt;
}

int App::run() {
    if (runner_) {
        // Moved to a local so that the callable does not live inside the App it is driving.
        auto runner = std::move(runner_);
        return runner(*this);
    }
    for (;;) {
        update();
        if (auto code = exit_requested()) {
            return *code;
        }
        // Checked after AppExit, so an explicit exit code wins over the 0 of a closed window in
        // the same frame.
        if (const Window* w = world_->get_resource<Window>(); w != nullptr && w->close_requested) {
            return 0;
        }
    }
}

}  // namespace engine
