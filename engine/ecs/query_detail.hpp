#pragma once

// How Query iterates: the term policies and the aligned stepping. Nothing here is meant to be
// named outside engine/ecs; read query.hpp for what a query does.

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/mut.hpp"
#include "engine/ecs/storage.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

template <class C>
struct With;
template <class C>
struct Without;
template <class C>
struct Changed;
template <class C>
struct Added;
template <class T>
class Option;

namespace detail {

struct QueryContext {
    const StorageBase* driver;
    std::uint32_t driver_slot;
    Tick last_run;
    Tick this_run;
    bool check_generation;   // false while iterating (entities come from a live dense array)
    const Entity* entities;  // the driver's entities while iterating, else null
    Entity given;            // the entity asked for by get()/contains()

    // Loaded only by terms that need it, so aligned iteration never touches the entity array.
    [[nodiscard]] Entity entity() const {
        return entities != nullptr ? entities[driver_slot] : given;
    }
};

inline std::uint32_t locate(const StorageBase* s, const QueryContext& ctx) {
    if (s == ctx.driver) {
        return ctx.driver_slot;
    }
    return ctx.check_generation ? s->find(ctx.entity()) : s->slot_of_index(ctx.entity().index);
}

// Each term has a State that is fixed once the query is prepared, and a slot (kept outside the
// state, by the iterator) that match() fills for the current entity. Keeping the state unwritten
// inside the loop lets the compiler hold it in registers.
//   bind(World&, State&)          find the storage; false when a required one does not exist
//   storage(State&)               the storage that may drive the iteration (required terms)
//   align(State&, driver)         note whether the storage has the driver's exact layout
//   trivial(const State&)         matches every driver slot without looking
//   match(const State&, ctx, slot&)
//   fetch<kTrivial>(const State&, ctx, slot)
// Where an iterator stands in a mutable term: the value and its change tick.
template <class C>
struct MutCursor {
    C* value;
    ChangeTick* changed;
};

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
    static void align(State&, const StorageBase*) {}
    static void unalign(State&) {}
    static bool trivial(const State&) { return true; }
    static bool match(const State&, const QueryContext&, std::uint32_t&) { return true; }
    template <bool kTrivial>
    static Fetch fetch(const State&, const QueryContext& ctx, std::uint32_t) {
        return ctx.entity();
    }
    using Cursor = const Entity*;
    static Cursor seek(const State&, const QueryContext& ctx, std::uint32_t) {
        return ctx.entities + ctx.driver_slot;
    }
    static void bump(Cursor& c) { ++c; }
    static Fetch at(const Cursor& c, Tick) { return *c; }
};

template <class C>
struct StorageTerm {
    struct State {
        Storage<C>* storage = nullptr;
        bool aligned = false;
        // Raw arrays of the (maintained) storage, valid while nothing enters or leaves.
        C* values = nullptr;
        ChangeTick* changed = nullptr;
        const Tick* added = nullptr;
    };
    static bool bind(World& w, State& s) {
        s.storage = w.find_storage<C>();
        return s.storage != nullptr;
    }
    static StorageBase* storage(State& s) { return s.storage; }
    static void align(State& s, const StorageBase* driver) {
        s.aligned = s.storage != nullptr && driver != nullptr && s.storage->aligned_with(*driver);
        if (s.storage != nullptr) {
            s.values = s.storage->value_data();
            s.changed = s.storage->changed_data();
            s.added = s.storage->added_data();
        }
    }
    static void unalign(State& s) { s.aligned = false; }
    static bool trivial(const State& s) { return s.aligned; }
    static bool match(const State& s, const QueryContext& ctx, std::uint32_t& slot) {
        if (s.aligned) {
            slot = ctx.driver_slot;
            return true;
        }
        slot = locate(s.storage, ctx);
        return slot != StorageBase::npos;
    }
    // kTrivial: the iteration is known to be aligned for every term.
    template <bool kTrivial>
    static std::uint32_t slot_for(const QueryContext& ctx, std::uint32_t slot) {
        if constexpr (kTrivial) {
            return ctx.driver_slot;
        } else {
            return slot;
        }
    }
};

template <class C>
struct QueryTerm<const C&> : StorageTerm<C> {
    static constexpr bool is_item = true;
    static constexpr bool required = true;
    using Fetch = const C&;
    using State = typename StorageTerm<C>::State;
    template <bool kTrivial>
    static Fetch fetch(const State& s, const QueryContext& ctx, std::uint32_t slot) {
        return s.values[StorageTerm<C>::template slot_for<kTrivial>(ctx, slot)];
    }
    using Cursor = const C*;
    static Cursor seek(const State& s, const QueryContext&, std::uint32_t slot) {
        return s.values + slot;
    }
    static void bump(Cursor& c) { ++c; }
    static Fetch at(const Cursor& c, Tick) { return *c; }
};

template <class C>
struct QueryTerm<C&> : StorageTerm<C> {
    static constexpr bool is_item = true;
    static constexpr bool required = true;
    using Fetch = Mut<C>;
    using State = typename StorageTerm<C>::State;
    template <bool kTrivial>
    static Fetch fetch(const State& s, const QueryContext& ctx, std::uint32_t slot) {
        const std::uint32_t at = StorageTerm<C>::template slot_for<kTrivial>(ctx, slot);
        return Mut<C>(s.values + at, s.changed + at, ctx.this_run);
    }
    using Cursor = MutCursor<C>;
    static Cursor seek(const State& s, const QueryContext&, std::uint32_t slot) {
        return Cursor{s.values + slot, s.changed + slot};
    }
    static void bump(Cursor& c) {
        ++c.value;
        ++c.changed;
    }
    static Fetch at(const Cursor& c, Tick now) { return Mut<C>(c.value, c.changed, now); }
};

template <class C>
struct OptionalTerm {
    static constexpr bool is_item = true;
    static constexpr bool required = false;
    struct State {
        Storage<C>* storage = nullptr;
        bool aligned = false;
    };
    static bool bind(World& w, State& s) {
        s.storage = w.find_storage<C>();
        return true;
    }
    static StorageBase* storage(State&) { return nullptr; }
    static void align(State& s, const StorageBase* driver) {
        if (s.storage != nullptr) {
            s.storage->maintain();
        }
        s.aligned = s.storage != nullptr && driver != nullptr && s.storage->aligned_with(*driver);
    }
    static void unalign(State& s) { s.aligned = false; }
    static bool trivial(const State& s) { return s.aligned || s.storage == nullptr; }
    static bool match(const State& s, const QueryContext& ctx, std::uint32_t& slot) {
        if (s.aligned) {
            slot = ctx.driver_slot;
        } else {
            slot = s.storage == nullptr ? StorageBase::npos : locate(s.storage, ctx);
        }
        return true;
    }
    template <bool kTrivial>
    static std::uint32_t slot_for(const State& s, const QueryContext& ctx, std::uint32_t slot) {
        if (s.storage == nullptr) {
            return StorageBase::npos;
        }
        if constexpr (kTrivial) {
            return ctx.driver_slot;
        } else {
            return slot;
        }
    }
};

template <class C>
struct QueryTerm<Option<const C&>> : OptionalTerm<C> {
    using Fetch = const C*;
    using State = typename OptionalTerm<C>::State;
    template <bool kTrivial>
    static Fetch fetch(const State& s, const QueryContext& ctx, std::uint32_t slot) {
        const std::uint32_t at = OptionalTerm<C>::template slot_for<kTrivial>(s, ctx, slot);
        return at == StorageBase::npos ? nullptr : &s.storage->value(at);
    }
    // Null when the entity (or, while aligned, the whole query) lacks the component.
    using Cursor = const C*;
    static Cursor seek(const State& s, const QueryContext&, std::uint32_t slot) {
        return slot == StorageBase::npos || s.storage == nullptr ? nullptr
                                                                 : s.storage->value_data() + slot;
    }
    static void bump(Cursor& c) {
        if (c != nullptr) {
            ++c;
        }
    }
    static Fetch at(const Cursor& c, Tick) { return c; }
};

template <class C>
struct QueryTerm<Option<C&>> : OptionalTerm<C> {
    using Fetch = Mut<C>;
    using State = typename OptionalTerm<C>::State;
    template <bool kTrivial>
    static Fetch fetch(const State& s, const QueryContext& ctx, std::uint32_t slot) {
        const std::uint32_t at = OptionalTerm<C>::template slot_for<kTrivial>(s, ctx, slot);
        if (at == StorageBase::npos) {
            return {};
        }
        return Mut<C>(&s.storage->value(at), s.storage->changed_tick_ptr(at), ctx.this_run);
    }
    using Cursor = MutCursor<C>;
    static Cursor seek(const State& s, const QueryContext&, std::uint32_t slot) {
        if (slot == StorageBase::npos || s.storage == nullptr) {
            return Cursor{nullptr, nullptr};
        }
        return Cursor{s.storage->value_data() + slot, s.storage->changed_tick_ptr(slot)};
    }
    static void bump(Cursor& c) {
        if (c.value != nullptr) {
            ++c.value;
            ++c.changed;
        }
    }
    static Fetch at(const Cursor& c, Tick now) {
        return c.value == nullptr ? Mut<C>() : Mut<C>(c.value, c.changed, now);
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
    static bool trivial(const State&) { return false; }
    static bool match(const State& s, const QueryContext& ctx, std::uint32_t& slot) {
        return StorageTerm<C>::match(s, ctx, slot) && s.changed[slot].value > ctx.last_run;
    }
};

template <class C>
struct QueryTerm<Added<C>> : StorageTerm<C> {
    static constexpr bool is_item = false;
    static constexpr bool required = true;
    using Fetch = void;
    using State = typename StorageTerm<C>::State;
    static bool trivial(const State&) { return false; }
    static bool match(const State& s, const QueryContext& ctx, std::uint32_t& slot) {
        return StorageTerm<C>::match(s, ctx, slot) && s.added[slot] > ctx.last_run;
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
    static void align(State&, const StorageBase*) {}
    static void unalign(State&) {}
    static bool trivial(const State& s) { return s.storage == nullptr || s.storage->size() == 0; }
    static bool match(const State& s, const QueryContext& ctx, std::uint32_t&) {
        if (s.storage == nullptr) {
            return true;
        }
        return (ctx.check_generation
                    ? s.storage->find(ctx.entity())
                    : s.storage->slot_of_index(ctx.entity().index)) == StorageBase::npos;
    }
};

// The iterator's position for one term: items keep one, filters none. (Keyed by the cursor type,
// not the term, so that no term type becomes an associated class of the iterator.)
struct NoCursor {};
template <class X, bool kItem = QueryTerm<X>::is_item>
struct CursorFor {
    using type = NoCursor;
};
template <class X>
struct CursorFor<X, true> {
    using type = typename QueryTerm<X>::Cursor;
};
template <class X>
using CursorOf = typename CursorFor<X>::type;

template <class X>
using ItemTuple = std::conditional_t<QueryTerm<X>::is_item,
                                     std::tuple<typename QueryTerm<X>::Fetch>, std::tuple<>>;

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

// The machinery behind Query: binds each term to its storage, picks the smallest required
// storage to drive the walk, and steps either aligned (every term at the driver's slot, a pointer
// bump per item) or checked (each term looked up per entity).
template <class... Terms>
class QueryCore {
    using States = std::tuple<typename QueryTerm<Terms>::State...>;
    static constexpr std::size_t kTerms = sizeof...(Terms);
    using Slots = std::array<std::uint32_t, kTerms>;
    using Cursors = std::tuple<CursorOf<Terms>...>;
    static_assert((QueryTerm<Terms>::required || ...),
                  "a query needs at least one component term that is not optional or Without");

  public:
    using Row = typename RowOf<decltype(std::tuple_cat(std::declval<ItemTuple<Terms>>()...))>::type;
    using MaybeRowType = typename MaybeRow<Row>::type;

    QueryCore(World& world, Tick last_run, Tick this_run)
        : world_(&world), last_run_(last_run), this_run_(this_run) {
        bound_ = bind(std::make_index_sequence<kTerms>{});
        prepare();
    }

    // Keeps one cursor per item (pointers to the current entity's value and change tick) and the
    // ticks; the term states stay in the query, which outlives the loop. With every term aligned,
    // stepping is a pointer bump per item and dereferencing reads the cursors only, so the loop
    // the user writes compiles close to a hand-written walk over the arrays. Checked iteration
    // steps out of line, which keeps the aligned loop small enough to be split off and vectorised,
    // and since the call sees nothing of the iterator, its cursors stay in registers.
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using reference = Row;
        using pointer = void;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        explicit iterator(const QueryCore& q)
            : query_(std::addressof(q)),
              this_run_(q.this_run_),
              end_(q.end_slot()),
              trivial_(q.trivial_) {
            if (trivial_) {
                cursors_ = QueryCore::seek_all(q, 0, Slots{}, true);
            } else {
                step(0);
            }
        }

        Row operator*() const { return cursor_row(std::make_index_sequence<kTerms>{}); }
        iterator& operator++() {
            if (trivial_) [[likely]] {
                ++slot_;
                bump_all(std::make_index_sequence<kTerms>{});
            } else {
                step(slot_ + 1);
            }
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        // begin() and end() both prepare the query first, so they agree in either order.
        friend bool operator==(const iterator& a, const iterator& b) { return a.slot_ == b.slot_; }

      private:
        friend class QueryCore;
        template <std::size_t... I>
        void bump_all(std::index_sequence<I...>) {
            (bump_one<I>(), ...);
        }
        template <std::size_t I>
        void bump_one() {
            using T = QueryTerm<std::tuple_element_t<I, std::tuple<Terms...>>>;
            if constexpr (T::is_item) {
                T::bump(std::get<I>(cursors_));
            }
        }
        // Only a copy comes back, so the iterator's address never escapes (which would pin its
        // members to memory in the aligned loop too).
        void step(std::uint32_t from) {
            const Found f = QueryCore::next_match(*query_, from, end_);
            slot_ = f.slot;
            cursors_ = f.cursors;
        }
        template <std::size_t I>
        auto cursor_item() const {
            using T = QueryTerm<std::tuple_element_t<I, std::tuple<Terms...>>>;
            if constexpr (T::is_item) {
                return std::tuple<typename T::Fetch>(T::at(std::get<I>(cursors_), this_run_));
            } else {
                return std::tuple<>{};
            }
        }
        template <std::size_t... I>
        Row cursor_row(std::index_sequence<I...>) const {
            auto t = std::tuple_cat(cursor_item<I>()...);
            if constexpr (std::tuple_size_v<decltype(t)> == 1) {
                return std::get<0>(std::move(t));
            } else {
                return t;
            }
        }

        Cursors cursors_{};
        const QueryCore* query_ = nullptr;
        Tick this_run_ = 0;
        std::uint32_t slot_ = 0;
        std::uint32_t end_ = 0;
        bool trivial_ = false;
    };

    iterator begin_iter() {
        prepare();
        return iterator(*this);
    }
    iterator end_iter() {
        prepare();
        iterator it;
        it.slot_ = end_slot();
        return it;
    }

    template <class F>
    void for_each_row(F& f) {
        prepare();
        const std::uint32_t n = end_slot();
        QueryContext c{driver_, 0, last_run_, this_run_, false, entity_data_, Entity{}};
        const States st = states_;
        Slots slots{};
        if (trivial_) {
            for (std::uint32_t slot = 0; slot < n; ++slot) {
                c.driver_slot = slot;
                call_row(f, row<true>(st, c, slots));
            }
            return;
        }
        for (std::uint32_t slot = 0; slot < n; ++slot) {
            c.driver_slot = slot;
            if (matches(st, c, slots)) {
                call_row(f, row<false>(st, c, slots));
            }
        }
    }

    MaybeRowType single_row() {
        auto it = begin_iter();
        if (it == end_iter()) {
            return MaybeRow<Row>::none();
        }
        auto first = it;
        ++it;
        if (it != end_iter()) {
            return MaybeRow<Row>::none();
        }
        return MaybeRow<Row>::some(*first);
    }

    MaybeRowType row_of(Entity e) {
        if (!bound_ || !world_->alive(e)) {
            return MaybeRow<Row>::none();
        }
        const QueryContext c{nullptr, 0, last_run_, this_run_, true, nullptr, e};
        const States st = unaligned_states();
        Slots slots{};
        return matches(st, c, slots) ? MaybeRow<Row>::some(row<false>(st, c, slots))
                                     : MaybeRow<Row>::none();
    }

    [[nodiscard]] bool has(Entity e) {
        if (!bound_ || !world_->alive(e)) {
            return false;
        }
        const QueryContext c{nullptr, 0, last_run_, this_run_, true, nullptr, e};
        const States st = unaligned_states();
        Slots slots{};
        return matches(st, c, slots);
    }

  private:
    template <std::size_t... I>
    bool bind(std::index_sequence<I...>) {
        bool ok = true;
        ((ok = QueryTerm<Terms>::bind(*world_, std::get<I>(states_)) && ok), ...);
        return ok;
    }

    // Compacts the storages and picks the smallest required one to drive the iteration.
    void prepare() {
        driver_ = nullptr;
        entity_data_ = nullptr;
        trivial_ = false;
        if (!bound_) {
            return;
        }
        prepare_each(std::make_index_sequence<kTerms>{});
        if (driver_ != nullptr) {
            entity_data_ = driver_->entity_data();
        }
    }
    template <std::size_t... I>
    void prepare_each(std::index_sequence<I...>) {
        (consider(QueryTerm<Terms>::storage(std::get<I>(states_))), ...);
        (QueryTerm<Terms>::align(std::get<I>(states_), driver_), ...);
        trivial_ = (QueryTerm<Terms>::trivial(std::get<I>(states_)) && ...);
    }
    void consider(StorageBase* s) {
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

    // A row is passed whole when f takes it so, else spread over f's parameters.
    template <class F>
    static void call_row(F& f, Row&& r) {
        if constexpr (std::is_invocable_v<F&, Row&>) {
            f(r);
        } else {
            std::apply(f, std::move(r));
        }
    }

    // A copy of the states for looking up one entity: alignment only holds while iterating.
    States unaligned_states() const {
        States st = states_;
        std::apply([](auto&... each) { (unalign_one(each), ...); }, st);
        return st;
    }
    template <class S>
    static void unalign_one(S& state) {
        if constexpr (requires { state.aligned; }) {
            state.aligned = false;
        }
    }

    static bool matches(const States& st, const QueryContext& c, Slots& slots) {
        return matches_each(st, c, slots, std::make_index_sequence<kTerms>{});
    }
    template <std::size_t... I>
    static bool matches_each(const States& st, const QueryContext& c, Slots& slots,
                             std::index_sequence<I...>) {
        return (QueryTerm<Terms>::match(std::get<I>(st), c, slots[I]) && ...);
    }

    template <bool kTrivial, std::size_t I>
    static auto item(const States& st, const QueryContext& c, const Slots& slots) {
        using T = QueryTerm<std::tuple_element_t<I, std::tuple<Terms...>>>;
        if constexpr (T::is_item) {
            return std::tuple<typename T::Fetch>(
                T::template fetch<kTrivial>(std::get<I>(st), c, slots[I]));
        } else {
            return std::tuple<>{};
        }
    }
    template <bool kTrivial, std::size_t... I>
    static auto row_tuple(const States& st, const QueryContext& c, const Slots& slots,
                          std::index_sequence<I...>) {
        return std::tuple_cat(item<kTrivial, I>(st, c, slots)...);
    }
    template <bool kTrivial>
    static Row row(const States& st, const QueryContext& c, const Slots& slots) {
        auto t = row_tuple<kTrivial>(st, c, slots, std::make_index_sequence<kTerms>{});
        if constexpr (std::tuple_size_v<decltype(t)> == 1) {
            return std::get<0>(std::move(t));
        } else {
            return t;
        }
    }

    [[nodiscard]] QueryContext iteration_context(std::uint32_t slot) const {
        return QueryContext{driver_, slot, last_run_, this_run_, false, entity_data_, Entity{}};
    }
    struct Found {
        std::uint32_t slot;
        Cursors cursors;
    };
    // The first match at or after `from` (else `end`), with the cursors pointing at it.
    [[gnu::noinline]] static Found next_match(const QueryCore& q, std::uint32_t from,
                                              std::uint32_t end) {
        Slots slots{};
        for (std::uint32_t slot = from; slot < end; ++slot) {
            if (matches(q.states_, q.iteration_context(slot), slots)) {
                return Found{slot, seek_all(q, slot, slots, false)};
            }
        }
        return Found{end, Cursors{}};
    }
    static Cursors seek_all(const QueryCore& q, std::uint32_t slot, const Slots& slots,
                            bool trivial) {
        return seek_each(q, q.iteration_context(slot), slots, trivial,
                         std::make_index_sequence<kTerms>{});
    }
    template <std::size_t... I>
    static Cursors seek_each(const QueryCore& q, const QueryContext& c, const Slots& slots,
                             bool trivial, std::index_sequence<I...>) {
        Cursors cursors{};
        (seek_one<I>(q, c, trivial ? c.driver_slot : slots[I], cursors), ...);
        return cursors;
    }
    template <std::size_t I>
    static void seek_one(const QueryCore& q, const QueryContext& c, std::uint32_t slot,
                         Cursors& cursors) {
        using T = QueryTerm<std::tuple_element_t<I, std::tuple<Terms...>>>;
        if constexpr (T::is_item) {
            std::get<I>(cursors) = T::seek(std::get<I>(q.states_), c, slot);
        }
    }

    World* world_;
    Tick last_run_;
    Tick this_run_;
    States states_{};
    bool bound_ = false;
    StorageBase* driver_ = nullptr;
    const Entity* entity_data_ = nullptr;
    // Every term matches every slot of the driver: iteration needs no checks at all.
    bool trivial_ = false;
};

}  // namespace detail

}  // namespace engine
