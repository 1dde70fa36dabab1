#pragma once
// A system parameter made of other system parameters, for systems that would otherwise take more
// parameters than read well. The bundle is a plain struct that lists its members' types:
//
//   struct Targeting {
//       engine::Option<engine::Res<engine::Window>> window;
//       engine::Query<const Dummy&> dummies;
//       engine::Commands commands;
//       using Members = engine::ParamMembers<decltype(window), decltype(dummies),
//                                            decltype(commands)>;
//   };
//   void pick(Targeting targeting);
//
// Each member behaves exactly as if it were a parameter of the system itself: its state is made
// once (init), it is fetched on every run in the order listed (the struct is built by aggregate
// initialisation, which runs left to right), and its deferred work is applied when the system's
// is (a Commands member's queue). The list names every member, in declaration order.

#include <cstddef>
#include <tuple>
#include <utility>

#include "engine/ecs/system_param.hpp"

namespace engine {

// The member types of a parameter bundle, in declaration order.
template <class... Ps>
struct ParamMembers {};

namespace detail {

template <class L>
struct IsParamMembers : std::false_type {};
template <class... Ps>
struct IsParamMembers<ParamMembers<Ps...>> : std::true_type {};

template <class P>
concept ParamBundle = requires {
    typename P::Members;
}
&&IsParamMembers<typename P::Members>::value;

template <class P, class L>
struct BundleParam;

template <class P, class... Ps>
struct BundleParam<P, ParamMembers<Ps...>> {
    using State = std::tuple<typename SystemParam<Ps>::State...>;

    static State init(World& w, SystemMeta& m) { return State{SystemParam<Ps>::init(w, m)...}; }
    static P fetch(State& s, World& w, SystemMeta& m) {
        return fetch_all(s, w, m, std::index_sequence_for<Ps...>{});
    }
    static void apply(State& s, World& w) { apply_all(s, w, std::index_sequence_for<Ps...>{}); }

  private:
    template <std::size_t... I>
    static P fetch_all(State& s, World& w, SystemMeta& m, std::index_sequence<I...>) {
        return P{SystemParam<Ps>::fetch(std::get<I>(s), w, m)...};
    }
    template <std::size_t... I>
    static void apply_all(State& s, World& w, std::index_sequence<I...>) {
        (apply_one<Ps>(std::get<I>(s), w), ...);
    }
    template <class Q>
    static void apply_one(typename SystemParam<Q>::State& s, World& w) {
        if constexpr (HasApply<Q>) {
            SystemParam<Q>::apply(s, w);
        }
    }
};

}  // namespace detail

template <class P>
requires detail::ParamBundle<P>
struct SystemParam<P> : detail::BundleParam<P, typename P::Members> {
};

}  // namespace engine
