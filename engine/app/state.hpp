#pragma once

#include <optional>
#include <type_traits>

#include "engine/app/schedule.hpp"
#include "engine/ecs/system_param.hpp"

namespace engine {

namespace detail {

// The current value of a state machine (a resource, so it has change ticks).
template <class S>
struct CurrentState {
    S value{};
};

// The last request of the frame; applied early in the next frame.
template <class S>
struct PendingState {
    std::optional<S> value;
};

}  // namespace detail

// Read access to the current value of state machine S.
template <class S>
class State {
  public:
    State(S value, bool changed) : value_(value), changed_(changed) {}

    [[nodiscard]] S get() const { return value_; }
    S operator*() const { return value_; }
    friend bool operator==(const State& s, S v) { return s.value_ == v; }
    // The state changed since this system's previous run (always true on a first run).
    [[nodiscard]] bool is_changed() const { return changed_; }

  private:
    S value_;
    bool changed_;
};

// Requests a change of state machine S; the last request of a frame wins.
template <class S>
class NextState {
  public:
    explicit NextState(detail::PendingState<S>* pending) : pending_(pending) {}
    void set(S value) { pending_->value = value; }

  private:
    detail::PendingState<S>* pending_;
};

template <class S>
struct SystemParam<State<S>> {
    struct StateData {};
    using State = StateData;
    static State init(World&, SystemMeta&) { return {}; }
    static engine::State<S> fetch(State&, World& w, SystemMeta& m) {
        const auto* box = w.resource_box<detail::CurrentState<S>>();
        if (box == nullptr) {
            unreachable_stop("system " + m.describe() + " reads the unregistered state " +
                             detail::type_name<S>());
        }
        return engine::State<S>(box->value.value, box->changed > m.last_run);
    }
};

template <class S>
struct SystemParam<NextState<S>> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static NextState<S> fetch(State&, World& w, SystemMeta& m) {
        auto* box = w.resource_box<detail::PendingState<S>>();
        if (box == nullptr) {
            unreachable_stop("system " + m.describe() + " requests the unregistered state " +
                             detail::type_name<S>());
        }
        return NextState<S>(&box->value);
    }
};

// The state is a system parameter of its own, never a resource: Res, ResMut or Option of State<S>
// or NextState<S> are compile-time errors (they would otherwise stop the program at the
// system's first run with a missing resource).
namespace detail {
template <class S>
struct StateAsResource {
    static_assert(always_false<S>,
                  "State<S> is not a resource: take State<S> itself as the parameter to read the "
                  "state, NextState<S> to request a change");
};
template <class S>
struct NextStateAsResource {
    static_assert(always_false<S>,
                  "NextState<S> is not a resource: take NextState<S> itself as the parameter to "
                  "request a change, State<S> to read the state");
};
}  // namespace detail

template <class S>
struct SystemParam<Res<State<S>>> : detail::StateAsResource<S> {};
template <class S>
struct SystemParam<ResMut<State<S>>> : detail::StateAsResource<S> {};
template <class S>
struct SystemParam<Option<Res<State<S>>>> : detail::StateAsResource<S> {};
template <class S>
struct SystemParam<Option<ResMut<State<S>>>> : detail::StateAsResource<S> {};
template <class S>
struct SystemParam<Res<NextState<S>>> : detail::NextStateAsResource<S> {};
template <class S>
struct SystemParam<ResMut<NextState<S>>> : detail::NextStateAsResource<S> {};
template <class S>
struct SystemParam<Option<Res<NextState<S>>>> : detail::NextStateAsResource<S> {};
template <class S>
struct SystemParam<Option<ResMut<NextState<S>>>> : detail::NextStateAsResource<S> {};

// The current value of state machine S, for exclusive systems, runners and tests.
template <class S>
[[nodiscard]] S current_state(const World& world) {
    return world.resource<detail::CurrentState<S>>().value;
}

// Requests a change of state machine S outside a system (same rules as NextState::set).
template <class S>
void request_state(World& world, S value) {
    world.resource_mut<detail::PendingState<S>>().value = value;
}

// Runs while state machine S is in any of the given values.
template <class S, class... More>
requires(std::is_same_v<S, More>&&...) [[nodiscard]] Condition in_state(S first, More... more) {
    return Condition([=](State<S> s) { return s.get() == first || ((s.get() == more) || ...); });
}

}  // namespace engine
