#pragma once

// A query is the entities that have a set of components, seen from a system: `Query<Terms...>` as
// a system parameter (or `world.query<Terms...>()` in exclusive systems and tests).
//
// Terms
//   Items (yielded):     Entity                the entity itself
//                        const T&              the component, read only
//                        T&                    Mut<T>: a write through it marks the component
//                                              changed; reading through std::as_const does not
//                        Option<const T&>      const T*, null when the entity lacks T
//                        Option<T&>            Mut<T>, empty when the entity lacks T
//   Filters (narrow):    With<T>, Without<T>
//                        Changed<T>            T written or added since the system's last run
//                        Added<T>              T added since the system's last run
// A query needs at least one term that requires a component (an item T& / const T&, With,
// Changed or Added).
//
// Rows: with one item, iterating yields the item itself; with several, a std::tuple of them in
// term order (for structured bindings). Filters yield nothing.
//
// single() and get(entity) return, by row shape:
//   one const T&       const T*            (null when none)
//   one T&             Mut<T>              (empty when none; test with `if (m)`)
//   anything else      std::optional<Row>  (e.g. optional<tuple<Entity, const T&>>)
// single() gives the row only when exactly one entity matches; get() when the entity is alive and
// matches.
//
// Order: entities come in the order they were spawned, also after despawns, so "the first one
// found" is the earliest spawned. Nothing may enter or leave a queried storage while an iteration
// runs; Commands are deferred for that reason.

#include <cstddef>
#include <optional>
#include <utility>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/query_detail.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// Query filters: they narrow the entities but yield nothing.
template <class C>
struct With {};
template <class C>
struct Without {};
// Written (or added) since the querying system's previous run.
template <class C>
struct Changed {};
// Added since the querying system's previous run.
template <class C>
struct Added {};

// An optional value: as a query term (Option<const T&>, Option<T&>) it yields a pointer / an empty
// Mut when the entity lacks the component; as a system parameter (Option<Res<T>>,
// Option<ResMut<T>>) it is empty when the resource is absent.
template <class T>
class Option {
  public:
    Option() = default;
    explicit Option(T value) : value_(std::move(value)) {}

    explicit operator bool() const { return value_.has_value(); }
    [[nodiscard]] bool has_value() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T& operator->() { return *value_; }
    const T& operator->() const { return *value_; }

  private:
    std::optional<T> value_;
};

template <class... Terms>
class Query : detail::QueryCore<Terms...> {
    using Core = detail::QueryCore<Terms...>;

  public:
    // What iterating yields, and what single() and get() return (see above).
    using Row = typename Core::Row;
    using MaybeRow = typename Core::MaybeRowType;
    using iterator = typename Core::iterator;

    Query(World& world, Tick last_run, Tick this_run) : Core(world, last_run, this_run) {}

    iterator begin() { return this->begin_iter(); }
    iterator end() { return this->end_iter(); }

    // Calls f(row) for every match, in the same order as iterating; a tuple row is spread over
    // f's parameters unless f takes the tuple whole.
    template <class F>
    void for_each(F&& f) {
        this->for_each_row(f);
    }

    // The only matching entity's row, or none when there are zero or several.
    MaybeRow single() { return this->single_row(); }
    // The row of one entity, or none when it is gone or does not match.
    MaybeRow get(Entity e) { return this->row_of(e); }
    [[nodiscard]] bool contains(Entity e) { return this->has(e); }

    [[nodiscard]] std::size_t count() {
        std::size_t n = 0;
        for (auto it = begin(); it != end(); ++it) {
            ++n;
        }
        return n;
    }
    [[nodiscard]] bool is_empty() { return begin() == end(); }

    // A reading that grows whenever the entities matched or the values yielded may have changed
    // (what only a With or Without term names counts by who has it, not by its value): two equal
    // readings mean the same rows, so what a system derived from them can be kept. Not for
    // Changed or Added queries.
    [[nodiscard]] std::uint64_t revision() const { return this->revision_sum(); }
};

}  // namespace engine
