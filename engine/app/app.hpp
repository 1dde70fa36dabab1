#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/app/exit.hpp"
#include "engine/app/schedule.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/system_param.hpp"
#include "engine/ecs/world.hpp"
#include "engine/input/input.hpp"
#include "engine/time/time.hpp"
#include "engine/time/timer.hpp"
#include "engine/window/window.hpp"

namespace engine {

enum class ScheduleKind : std::uint8_t {
    Startup,
    First,
    PreUpdate,
    Update,
    PostUpdate,
    Last,
    OnEnter,
    OnExit,
};

// Names a schedule: one of the frame's stages, or the enter/exit schedule of a state value.
struct ScheduleId {
    ScheduleKind kind = ScheduleKind::Update;
    detail::TypeKey state_type = nullptr;
    std::int64_t value = 0;

    friend bool operator==(const ScheduleId&, const ScheduleId&) = default;
};

// Once, at the start of the first frame, before everything else.
inline constexpr ScheduleId Startup{ScheduleKind::Startup};
// Time and input updates.
inline constexpr ScheduleId First{ScheduleKind::First};
inline constexpr ScheduleId PreUpdate{ScheduleKind::PreUpdate};
// The game's per-frame systems (after the state transition).
inline constexpr ScheduleId Update{ScheduleKind::Update};
// Transform and visibility propagation, then layout.
inline constexpr ScheduleId PostUpdate{ScheduleKind::PostUpdate};
// Event buffers advance; drawing.
inline constexpr ScheduleId Last{ScheduleKind::Last};

template <class S>
requires std::is_enum_v<S>
[[nodiscard]] ScheduleId OnEnter(S value) {
    return ScheduleId{ScheduleKind::OnEnter, detail::type_key<S>(),
                      static_cast<std::int64_t>(value)};
}
template <class S>
requires std::is_enum_v<S>
[[nodiscard]] ScheduleId OnExit(S value) {
    return ScheduleId{ScheduleKind::OnExit, detail::type_key<S>(),
                      static_cast<std::int64_t>(value)};
}

// Labels of the engine's own systems, for before()/after().
namespace labels {
inline constexpr const char* kTimeUpdate = "engine::time_update";
inline constexpr const char* kInputUpdate = "engine::input_update";
inline constexpr const char* kTransformPropagate = "engine::transform_propagate";
inline constexpr const char* kVisibilityPropagate = "engine::visibility_propagate";
inline constexpr const char* kEventUpdate = "engine::event_update";
}  // namespace labels

namespace detail {
// The buffers advanced by the Last stage's event update.
struct EventRegistry {
    std::vector<void (*)(World&)> updaters;
};
}  // namespace detail

// Advances the buffers of every registered event type (Last stage).
void update_event_buffers(World& world);

struct ScheduleIdHash {
    std::size_t operator()(const ScheduleId& id) const noexcept {
        return std::hash<const void*>{}(id.state_type) ^
               (std::hash<std::int64_t>{}(id.value) << 1) ^
               (static_cast<std::size_t>(id.kind) << 3);
    }
};

// The application: a world, its schedules and the frame runner. A new App already holds the
// core: Time, TimeUpdate, WallClock, Window, InputQueue, the button inputs, the input events and
// AppExit, and the engine's own systems in First, PostUpdate and Last. Frame order, exactly once
// per update():
//   (first frame only) Startup
//   First: time update, input update
//   PreUpdate
//   state transitions: OnExit of the old value, then OnEnter of the new one (the initial value's
//     OnEnter in the first frame)
//   Update
//   PostUpdate: transform and visibility propagation
//   Last: event buffers advance
// Every schedule applies its systems' deferred commands when it ends (chain members right after
// they run), so commands of one stage are in place before the next stage starts.
class App {
  public:
    App();
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    template <class... Ps>
    App& add_plugins(Ps&&... plugins) {
        (std::forward<Ps>(plugins).build(*this), ...);
        return *this;
    }

    template <class... Ss>
    App& add_systems(ScheduleId schedule, Ss&&... systems) {
        Schedule& s = schedule_for(schedule);
        (s.add(SystemConfigs(std::forward<Ss>(systems))), ...);
        return *this;
    }
    // Plain functions as systems, each named in messages by its own name:
    // add_systems<handle_input, spawn_title>(Update).
    template <auto... Fs>
    requires(sizeof...(Fs) > 0 && (std::is_function_v<std::remove_pointer_t<decltype(Fs)>> &&
                                   ...)) App& add_systems(ScheduleId schedule) {
        Schedule& s = schedule_for(schedule);
        (s.add(system<Fs>()), ...);
        return *this;
    }

    // Registers T with its default value unless one is present already.
    template <class T>
    App& init_resource() {
        world_->init_resource<T>();
        return *this;
    }
    // Inserts T, replacing any value already present.
    template <class T>
    App& insert_resource(T value) {
        world_->insert_resource(std::move(value));
        return *this;
    }

    template <class E>
    App& add_event() {
        if (!world_->contains_resource<Events<E>>()) {
            world_->insert_resource(Events<E>{});
            world_->resource_mut<detail::EventRegistry>().updaters.push_back(
                [](World& w) { w.resource_box<Events<E>>()->value.update(); });
        }
        return *this;
    }

    // Registers state machine S with its default value as the initial state.
    template <class S>
    App& init_state() {
        return insert_state(S{});
    }
    template <class S>
    App& insert_state(S initial) {
        if (world_->contains_resource<detail::CurrentState<S>>()) {
            return *this;
        }
        world_->insert_resource(detail::CurrentState<S>{initial});
        world_->insert_resource(detail::PendingState<S>{});
        transitions_.push_back(Transition{[](App& app, bool first) { app.transition<S>(first); }});
        return *this;
    }

    // Runs exactly one frame.
    void update();
    // Hands control to the runner and returns its exit code.
    int run();
    // The default runner steps frames until an AppExit event arrives (headless).
    void set_runner(std::function<int(App&)> runner) { runner_ = std::move(runner); }

    // Sorts every schedule now (otherwise done by the first update); throws ScheduleError on a
    // cycle.
    void build_schedules();
    // Runs one schedule by id, if it has systems.
    void run_schedule(ScheduleId id);

    [[nodiscard]] World& world() { return *world_; }
    [[nodiscard]] const World& world() const { return *world_; }

    // The exit code of the first AppExit seen by the default runner's check.
    [[nodiscard]] std::optional<int> exit_requested();

  private:
    struct Transition {
        std::function<void(App&, bool)> run;
    };

    Schedule& schedule_for(ScheduleId id);
    [[nodiscard]] static std::string schedule_name(ScheduleId id);

    template <class S>
    void transition(bool first_frame) {
        auto* current = world_->resource_box<detail::CurrentState<S>>();
        auto& pending = world_->resource_box<detail::PendingState<S>>()->value.value;
        // Take the request before any enter system runs: one made by the initial state's enter
        // systems belongs to the next frame, like every other request.
        const std::optional<S> requested = pending;
        pending.reset();
        if (first_frame) {
            run_schedule(OnEnter(current->value.value));
        }
        if (!requested.has_value()) {
            return;
        }
        const S next = *requested;
        if (next == current->value.value) {
            return;
        }
        run_schedule(OnExit(current->value.value));
        current->value.value = next;
        current->changed = world_->increment_change_tick();
        run_schedule(OnEnter(next));
    }

    std::unique_ptr<World> world_;
    std::unordered_map<ScheduleId, std::unique_ptr<Schedule>, ScheduleIdHash> schedules_;
    std::vector<Transition> transitions_;
    std::function<int(App&)> runner_;
    EventCursor<AppExit> exit_cursor_;
    bool started_ = false;
};

}  // namespace engine
