#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/ecs/system_param.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// One registered system: a function with the state of its parameters (command queue, locals,
// event cursors) and its change ticks.
class System {
  public:
    System() = default;
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    virtual ~System() = default;

    // Runs the system once; a run condition reports its answer, any other system true.
    virtual bool run(World& world) = 0;
    // Applies the deferred commands queued by its runs so far.
    virtual void apply_deferred(World& world) = 0;

    [[nodiscard]] const SystemMeta& meta() const { return meta_; }
    // The name messages use: a label, the function's own name, or by default the type.
    void set_name(std::string name) { meta_.name = std::move(name); }

  protected:
    SystemMeta meta_;
};

namespace detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... Args>
struct Signature<R (*)(Args...)> {
    using Result = R;
    using Params = std::tuple<Args...>;
};
template <class R, class... Args>
struct Signature<R (*)(Args...) noexcept> : Signature<R (*)(Args...)> {};
template <class C, class R, class... Args>
struct Signature<R (C::*)(Args...) const> : Signature<R (*)(Args...)> {};
template <class C, class R, class... Args>
struct Signature<R (C::*)(Args...)> : Signature<R (*)(Args...)> {};
template <class C, class R, class... Args>
struct Signature<R (C::*)(Args...) const noexcept> : Signature<R (*)(Args...)> {};
template <class C, class R, class... Args>
struct Signature<R (C::*)(Args...) noexcept> : Signature<R (*)(Args...)> {};

// A function given as a template argument, called directly (so it can be inlined).
template <auto F, class Pointer = decltype(F)>
struct FixedFunction;
template <auto F, class R, class... Args>
struct FixedFunction<F, R (*)(Args...)> {
    R operator()(Args... args) const { return F(std::forward<Args>(args)...); }
};
template <auto F, class R, class... Args>
struct FixedFunction<F, R (*)(Args...) noexcept> : FixedFunction<F, R (*)(Args...)> {};

template <class F, class R, class ParamTuple>
class FunctionSystem;

template <class F, class R, class... Args>
class FunctionSystem<F, R, std::tuple<Args...>> final : public System {
    using States = std::tuple<typename SystemParam<ParamKey<Args>>::State...>;

  public:
    explicit FunctionSystem(F f) : f_(std::move(f)) {}

    bool run(World& world) override {
        if (!states_) {
            init(world, std::index_sequence_for<Args...>{});
        }
        meta_.this_run = world.increment_change_tick();
        const bool result = call(world, std::index_sequence_for<Args...>{});
        meta_.last_run = meta_.this_run;
        return result;
    }

    void apply_deferred(World& world) override {
        if (states_) {
            apply(world, std::index_sequence_for<Args...>{});
        }
    }

  private:
    template <std::size_t... I>
    void init(World& world, std::index_sequence<I...>) {
        states_.emplace(SystemParam<ParamKey<Args>>::init(world, meta_)...);
    }

    template <std::size_t... I>
    bool call(World& world, std::index_sequence<I...>) {
        // Braced initialisation fetches the parameters left to right.
        std::tuple<ParamKey<Args>...> params{
            SystemParam<ParamKey<Args>>::fetch(std::get<I>(*states_), world, meta_)...};
        if constexpr (std::is_void_v<R>) {
            std::apply(f_, params);
            return true;
        } else {
            return static_cast<bool>(std::apply(f_, params));
        }
    }

    template <std::size_t... I>
    void apply(World& world, std::index_sequence<I...>) {
        (apply_one<ParamKey<Args>>(std::get<I>(*states_), world), ...);
    }
    template <class P, class S>
    static void apply_one(S& state, World& world) {
        if constexpr (HasApply<P>) {
            SystemParam<P>::apply(state, world);
        }
    }

    F f_;
    std::optional<States> states_;
};

}  // namespace detail

// The identity by which before()/after() name a system: its function's address.
template <class F>
[[nodiscard]] std::uintptr_t system_key(const F& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>) {
        return reinterpret_cast<std::uintptr_t>(f);
    } else if constexpr (std::is_function_v<std::remove_cvref_t<F>>) {
        return reinterpret_cast<std::uintptr_t>(&f);
    } else {
        return 0;
    }
}

template <class F>
[[nodiscard]] std::unique_ptr<System> make_system(F&& f) {
    using D = std::decay_t<F>;
    using Sig = detail::Signature<D>;
    auto system =
        std::make_unique<detail::FunctionSystem<D, typename Sig::Result, typename Sig::Params>>(
            D(std::forward<F>(f)));
    system->set_name(detail::type_name<D>());
    return system;
}

// The system of a function given as a template argument, named by the function's own name.
template <auto F>
[[nodiscard]] std::unique_ptr<System> make_system() {
    auto system = engine::make_system(detail::FixedFunction<F>{});
    if (constexpr std::string_view name = detail::function_name<F>(); !name.empty()) {
        system->set_name(std::string(name));
    }
    return system;
}

}  // namespace engine
