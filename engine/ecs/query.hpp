#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/mut.hpp"
#include "engine/ecs/storage.hpp"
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

namespace detail {

struct QueryContext {
    const StorageBase* driver;
    std::uint32_t driver_slot;
    Tick last_run;
    Tick this_run;
    bool check_generation;  // false while iterating (entities come from a live dense array)
};

inline std::uint32_t locate(const StorageBase* s, Entity e, const QueryContext& ctx) {
    if (s == ctx.driver) {
        return ctx.driver_slot;
    }
    return ctx.check_generation ? s->find(e) : s->slot_of_index(e.index);
}

template <class X>
struct QueryTerm {
    static_assert(always_false<X>,
                  "a query term is Entity, const T&, T&, Option<const T&>, Option<T&>, With<T>, "
                  "Without<T>, Changed<T> or Added<T>");
};

template <>
struct QueryTerm<Entity> {
    static constexpr bool is_item = true;
    static constexpr bool required = false;
    using Fetch = Entity;
    struct State {};
    static bool bind(World&, State&) { return true; }
    static StorageBase* storage(State&) { return nullptr; }
    static bool match(State&, Entity, const QueryContext&) { return true; }
    static Fetch fetch(State&, Entity e, const QueryContext&) { return e; }
};

template <class C>
struct StorageTerm {
    struct State {
        Storage<C>* storage = nullptr;
        std::uint32_t slot = StorageBase::npos;
    };
    static bool bind(World& w, State& s) {
        s.storage = w.find_storage<C>();
        return s.storage != nullptr;
    }
    static StorageBase* storage(State& s) { return s.storage; }
    static bool match(State& s, Entity e, const QueryContext& ctx) {
        s.slot = locate(s.storage, e, ctx);
        return s.slot != StorageBase::npos;
    }
};

template <class C>
struct QueryTerm<const C&> : StorageTerm<C> {
    static constexpr bool is_item = true;
    static constexpr bool required = true;
    using Fetch = const C&;
    using State = typename StorageTerm<C>::State;
    static Fetch fetch(State& s, Entity, const QueryContext&) { return s.storage->value(s.slot); }
};

template <class C>
struct QueryTerm<C&> : StorageTerm<C> {
    static constexpr bool is_item = true;
    static constexpr bool required = true;
    using Fetch = Mut<C>;
    using State = typename StorageTerm<C>::State;
    static Fetch fetch(State& s, Entity, const QueryContext& ctx) {
        return Mut<C>(&s.storage->value(s.slot), s.storage->changed_tick_ptr(s.slot), ctx.this_run);
    }
};

template <class C>
struct OptionalTerm {
    static constexpr bool is_item = true;
    static constexpr bool required = false;
    struct State {
        Storage<C>* storage = nullptr;
        std::uint32_t slot = StorageBase::npos;
    };
    static bool bind(World& w, State& s) {
        s.storage = w.find_storage<C>();
        return true;
    }
    static StorageBase* storage(State&) { return nullptr; }
    static bool match(State& s, Entity e, const QueryContext& ctx) {
        s.slot = s.storage == nullptr ? StorageBase::npos : locate(s.storage, e, ctx);
        return true;
    }
};

template <class C>
struct QueryTerm<Option<const C&>> : OptionalTerm<C> {
    using Fetch = const C*;
    using State = typename OptionalTerm<C>::State;
    static Fetch fetch(State& s, Entity, const QueryContext&) {
        return s.slot == StorageBase::npos ? nullptr : &s.storage->value(s.slot);
    }
};

template <class C>
struct QueryTerm<Option<C&>> : OptionalTerm<C> {
    using Fetch = Mut<C>;
    using State = typename OptionalTerm<C>::State;
    static Fetch fetch(State& s, Entity, const QueryContext& ctx) {
        if (s.slot == StorageBase::npos) {
            return {};
        }
        return Mut<C>(&s.storage->value(s.slot), s.storage->changed_tick_ptr(s.slot), ctx.this_run);
    }
};

template <class C>
struct QueryTerm<With<C>> : StorageTerm<C> {
    static constexpr bool is_item = false;
    static constexpr bool required = true;
    using Fetch = void;
};

template <class C>
struct QueryTerm<Changed<C>> : StorageTerm<C> {
    static constexpr bool is_item = false;
    static constexpr bool required = true;
    using Fetch = void;
    using State = typename StorageTerm<C>::State;
    static bool match(State& s, Entity e, const QueryContext& ctx) {
        return StorageTerm<C>::match(s, e, ctx) && s.storage->changed_tick(s.slot) > ctx.last_run;
    }
};

template <class C>
struct QueryTerm<Added<C>> : StorageTerm<C> {
    static constexpr bool is_item = false;
    static constexpr bool required = true;
    using Fetch = void;
    using State = typename StorageTerm<C>::State;
    static bool match(State& s, Entity e, const QueryContext& ctx) {
        return StorageTerm<C>::match(s, e, ctx) && s.storage->added_tick(s.slot) > ctx.last_run;
    }
};

template <class C>
struct QueryTerm<Without<C>> {
    static constexpr bool is_item = false;
    static constexpr bool required = false;
    using Fetch = void;
    struct State {
        Storage<C>* storage = nullptr;
    };
    static bool bind(World& w, State& s) {
        s.storage = w.find_storage<C>();
        return true;
    }
    static StorageBase* storage(State&) { return nullptr; }
    static bool match(State& s, Entity e, const QueryContext& ctx) {
        if (s.storage == nullptr) {
            return true;
        }
        return (ctx.check_generation ? s.storage->find(e) : s.storage->slot_of_index(e.index)) ==
               StorageBase::npos;
    }
};

template <class X>
using ItemTuple =
    std::conditional_t<QueryTerm<X>::is_item, std::tuple<typename QueryTerm<X>::Fetch>, std::tuple<>>;

template <class Tuple>
struct RowOf {
    using type = Tuple;
};
template <class One>
struct RowOf<std::tuple<One>> {
    using type = One;
};

// What single() and get() return: a pointer for a lone const reference, the Mut itself (which can
// be empty) for a lone mutable item, else an optional row.
template <class Row>
struct MaybeRow {
    using type = std::optional<Row>;
    static type none() { return std::nullopt; }
    static type some(Row r) { return type(std::move(r)); }
};
template <class C>
struct MaybeRow<const C&> {
    using type = const C*;
    static type none() { return nullptr; }
    static type some(const C& r) { return &r; }
};
template <class C>
struct MaybeRow<Mut<C>> {
    using type = Mut<C>;
    static type none() { return {}; }
    static type some(Mut<C> r) { return r; }
};

}  // namespace detail

// Entities that have every required term, in spawn order. Items are Entity, const T& (yields
// const T&), T& (yields Mut<T>, which marks on write), Option<const T&> (yields const T*) and
// Option<T&> (yields a possibly empty Mut<T>); filters are With, Without, Changed and Added. With one
// item the iteration yields it directly, with several a tuple for structured bindings.
template <class... Terms>
class Query {
    using States = std::tuple<typename detail::QueryTerm<Terms>::State...>;
    static constexpr std::size_t kTerms = sizeof...(Terms);
    static_assert((detail::QueryTerm<Terms>::required || ...),
                  "a query needs at least one component term that is not optional or Without");

public:
    using Row = typename detail::RowOf<
        decltype(std::tuple_cat(std::declval<detail::ItemTuple<Terms>>()...))>::type;
    using MaybeRow = typename detail::MaybeRow<Row>::type;

    Query(World& world, Tick last_run, Tick this_run)
        : world_(&world), last_run_(last_run), this_run_(this_run) {
        bound_ = bind(std::make_index_sequence<kTerms>{});
        prepare();
    }

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using reference = Row;
        using pointer = void;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(Query* q, std::uint32_t slot) : q_(q), slot_(slot) { settle(); }

        Row operator*() const { return q_->row(q_->ctx(slot_), q_->driver_->entity_at(slot_)); }
        iterator& operator++() {
            ++slot_;
            settle();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        // end() is a sentinel, so begin() and end() may be taken in either order.
        friend bool operator==(const iterator& a, const iterator& b) {
            if (a.sentinel_ || b.sentinel_) {
                return a.at_end() && b.at_end();
            }
            return a.slot_ == b.slot_;
        }

    private:
        friend class Query;
        [[nodiscard]] bool at_end() const { return sentinel_ || q_ == nullptr || slot_ >= end_slot(); }

        void settle() {
            while (slot_ < end_slot() && !q_->matches_at(slot_)) {
                ++slot_;
            }
        }
        [[nodiscard]] std::uint32_t end_slot() const { return q_->end_slot(); }

        Query* q_ = nullptr;
        std::uint32_t slot_ = 0;
        bool sentinel_ = false;
    };

    iterator begin() {
        prepare();
        return iterator(this, 0);
    }
    iterator end() {
        iterator it;
        it.q_ = this;
        it.sentinel_ = true;
        return it;
    }

    // The only matching entity's row, or none when there are zero or several.
    MaybeRow single() {
        auto it = begin();
        if (it == end()) {
            return detail::MaybeRow<Row>::none();
        }
        auto first = it;
        ++it;
        if (it != end()) {
            return detail::MaybeRow<Row>::none();
        }
        return detail::MaybeRow<Row>::some(*first);
    }

    // The row of one entity, or none when it is gone or does not match.
    MaybeRow get(Entity e) {
        if (!bound_ || !world_->alive(e)) {
            return detail::MaybeRow<Row>::none();
        }
        detail::QueryContext c{nullptr, 0, last_run_, this_run_, true};
        if (!matches(c, e, std::make_index_sequence<kTerms>{})) {
            return detail::MaybeRow<Row>::none();
        }
        return detail::MaybeRow<Row>::some(row(c, e));
    }

    [[nodiscard]] bool contains(Entity e) {
        if (!bound_ || !world_->alive(e)) {
            return false;
        }
        detail::QueryContext c{nullptr, 0, last_run_, this_run_, true};
        return matches(c, e, std::make_index_sequence<kTerms>{});
    }

    [[nodiscard]] std::size_t count() {
        std::size_t n = 0;
        for (auto it = begin(); it != end(); ++it) {
            ++n;
        }
        return n;
    }
    [[nodiscard]] bool is_empty() { return begin() == end(); }

private:
    template <std::size_t... I>
    bool bind(std::index_sequence<I...>) {
        bool ok = true;
        ((ok = detail::QueryTerm<Terms>::bind(*world_, std::get<I>(states_)) && ok), ...);
        return ok;
    }

    // Compacts the storages and picks the smallest required one to drive the iteration.
    void prepare() {
        driver_ = nullptr;
        if (!bound_) {
            return;
        }
        prepare_each(std::make_index_sequence<kTerms>{});
    }
    template <std::size_t... I>
    void prepare_each(std::index_sequence<I...>) {
        (consider(detail::QueryTerm<Terms>::storage(std::get<I>(states_))), ...);
    }
    void consider(detail::StorageBase* s) {
        if (s == nullptr) {
            return;
        }
        s->maintain();
        if (driver_ == nullptr || s->size() < driver_->size()) {
            driver_ = s;
        }
    }

    [[nodiscard]] std::uint32_t end_slot() const {
        return driver_ == nullptr ? 0 : static_cast<std::uint32_t>(driver_->dense_size());
    }
    [[nodiscard]] detail::QueryContext ctx(std::uint32_t slot) const {
        return detail::QueryContext{driver_, slot, last_run_, this_run_, false};
    }

    bool matches_at(std::uint32_t slot) {
        const detail::QueryContext c = ctx(slot);
        return matches(c, driver_->entity_at(slot), std::make_index_sequence<kTerms>{});
    }
    template <std::size_t... I>
    bool matches(const detail::QueryContext& c, Entity e, std::index_sequence<I...>) {
        return (detail::QueryTerm<Terms>::match(std::get<I>(states_), e, c) && ...);
    }

    template <std::size_t I>
    auto item(const detail::QueryContext& c, Entity e) {
        using T = detail::QueryTerm<std::tuple_element_t<I, std::tuple<Terms...>>>;
        if constexpr (T::is_item) {
            return std::tuple<typename T::Fetch>(T::fetch(std::get<I>(states_), e, c));
        } else {
            return std::tuple<>{};
        }
    }
    template <std::size_t... I>
    auto row_tuple(const detail::QueryContext& c, Entity e, std::index_sequence<I...>) {
        return std::tuple_cat(item<I>(c, e)...);
    }
    Row row(const detail::QueryContext& c, Entity e) {
        auto t = row_tuple(c, e, std::make_index_sequence<kTerms>{});
        if constexpr (std::tuple_size_v<decltype(t)> == 1) {
            return std::get<0>(std::move(t));
        } else {
            return t;
        }
    }

    World* world_;
    Tick last_run_;
    Tick this_run_;
    States states_{};
    bool bound_ = false;
    detail::StorageBase* driver_ = nullptr;
};

}  // namespace engine
