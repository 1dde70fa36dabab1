#pragma once

// How Query iterates: the term policies and the aligned stepping. Nothing here is meant to be
// named outside engine/ecs; read query.hpp for what a query does.

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
    static std::uint64_t revision(const State&) { return 0; }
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
    static std::uint64_t revision(const State& s) {
        return s.storage != nullptr ? s.storage->revision() : 0;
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
    static std::uint64_t revision(const State& s) {
        return s.storage != nullptr ? s.storage->revision() : 0;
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
    using State = typename StorageTerm<C>::State;
    // Only who has the component counts, not its value.
    static std::uint64_t revision(const State& s) {
        return s.storage != nullptr ? s.storage->layout_version() : 0;
    }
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
    static std::uint64_t revision(const State& s) {
        return s.storage != nullptr ? s.storage->layout_version() : 0;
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

// Terms that hand out mutable access, and the Changed filters.
template <class X>
inline constexpr bool kMutableTerm = false;
template <class C>
inline constexpr bool kMutableTerm<C&> = !std::is_const_v<C>;
template <class C>
inline constexpr bool kMutableTerm<Option<C&>> = !std::is_const_v<C>;
template <class X>
inline constexpr bool kChangedTerm = false;
template <class C>
inline constexpr bool kChangedTerm<Changed<C>> = true;
template <class X>
inline constexpr bool kAddedTerm = false;
template <class C>
inline constexpr bool kAddedTerm<Added<C>> = true;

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

    static constexpr std::uint32_t kNone = StorageBase::npos;
    // Where a checked iteration ends (a trivial one ends at the driver's size).
    static constexpr std::uint32_t kDone = StorageBase::npos;
    static constexpr bool kHasChanged = (kChangedTerm<Terms> || ...);
    static constexpr bool kHasMutable = (kMutableTerm<Terms> || ...);

    // An iteration's share of candidates_: `count` driver slots from `base` (kNone: every slot).
    struct Candidates {
        std::uint32_t base;
        std::uint32_t count;
    };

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
        iterator(const QueryCore& q, Candidates written)
            : query_(std::addressof(q)),
              this_run_(q.this_run_),
              end_(written.base == kNone ? q.end_slot() : written.count),
              written_(written.base),
              trivial_(q.trivial_) {
            if (trivial_) {
                cursors_ = QueryCore::seek_all(q, 0, Slots{}, true);
            } else if (written_ != kNone && q.written_trivial_) {
                written_trivial_ = true;
                slot_ = kNone;
                advance_written();
            } else {
                step(0);
            }
        }

        Row operator*() const { return cursor_row(std::make_index_sequence<kTerms>{}); }
        iterator& operator++() {
            if (trivial_) [[likely]] {
                ++slot_;
                bump_all(std::make_index_sequence<kTerms>{});
            } else if (written_trivial_) {
                advance_written();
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
        // To the next candidate, where every term but the Changed filters (which the
        // candidates satisfy) sits at the driver's slot.
        void advance_written() {
            ++slot_;
            if (slot_ < end_) {
                cursors_ = QueryCore::seek_all(*query_, query_->candidates_[written_ + slot_],
                                               Slots{}, true);
            } else {
                slot_ = kDone;
            }
        }
        // Only a copy comes back, so the iterator's address never escapes (which would pin its
        // members to memory in the aligned loop too).
        void step(std::uint32_t from) {
            const Found f = QueryCore::next_match(*query_, from, end_, written_);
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
        // Position: a driver slot, or with written_ an index into the query's candidates.
        std::uint32_t slot_ = 0;
        std::uint32_t end_ = 0;
        std::uint32_t written_ = kNone;
        bool trivial_ = false;
        bool written_trivial_ = false;
    };

    iterator begin_iter() {
        prepare();
        const Candidates written = written_candidates();
        expose_mutable();
        return iterator(*this, written);
    }
    iterator end_iter() {
        prepare();
        iterator it;
        it.slot_ = trivial_ ? end_slot() : kDone;
        return it;
    }

    template <class F>
    void for_each_row(F& f) {
        prepare();
        const std::uint32_t n = end_slot();
        QueryContext c{driver_, 0, last_run_, this_run_, false, entity_data_, Entity{}};
        const States st = states_;
        Slots slots{};
        const Candidates written = written_candidates();
        expose_mutable();
        if (written.base != kNone) {
            for (std::uint32_t k = 0; k < written.count; ++k) {
                c.driver_slot = candidates_[written.base + k];
                if (written_trivial_) {
                    call_row(f, row<true>(st, c, slots));
                } else if (matches(st, c, slots)) {
                    call_row(f, row<false>(st, c, slots));
                }
            }
            return;
        }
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

    // No liveness check of its own: every query has a required term, whose storage finds only
    // the entity's own generation, and a despawn empties every storage of the entity.
    MaybeRowType row_of(Entity e) {
        if (!bound_) {
            return MaybeRow<Row>::none();
        }
        const QueryContext c{nullptr, 0, last_run_, this_run_, true, nullptr, e};
        const States st = unaligned_states();
        Slots slots{};
        if (!matches(st, c, slots)) {
            return MaybeRow<Row>::none();
        }
        expose_mutable();
        return MaybeRow<Row>::some(row<false>(st, c, slots));
    }

    // The sum of the terms' readings: each only grows, so the sum changes when any of them does.
    [[nodiscard]] std::uint64_t revision_sum() const {
        static_assert(!((kChangedTerm<Terms> || kAddedTerm<Terms>) || ...),
                      "the rows of a Changed or Added query depend on the system's last run too");
        std::uint64_t sum = 0;
        std::apply([&](const auto&... st) { ((sum += QueryTerm<Terms>::revision(st)), ...); },
                   states_);
        return sum;
    }

    [[nodiscard]] bool has(Entity e) {
        if (!bound_) {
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

    // With a Changed filter, the driver slots that can match, from the filtered storage's log of
    // writes, so the walk costs what was written rather than what the storage holds. A first run
    // (everything counts as changed) or a log that cannot tell walks every slot.
    Candidates written_candidates() {
        if constexpr (!kHasChanged) {
            return Candidates{kNone, 0};
        } else {
            if (driver_ == nullptr || last_run_ == 0) {
                return Candidates{kNone, 0};
            }
            const auto base = static_cast<std::uint32_t>(candidates_.size());
            StorageBase* from = nullptr;
            std::apply([&](auto&... st) { (log_of<Terms>(st, from), ...); }, states_);
            if (from == nullptr) {
                return Candidates{kNone, 0};
            }
            if (from != driver_) {
                // Both storages keep spawn order, so the mapped slots stay ascending.
                std::size_t kept = base;
                for (std::size_t k = base; k < candidates_.size(); ++k) {
                    const std::uint32_t slot = driver_->find(from->entity_at(candidates_[k]));
                    if (slot != StorageBase::npos) {
                        candidates_[kept++] = slot;
                    }
                }
                candidates_.resize(kept);
            }
            const auto count = static_cast<std::uint32_t>(candidates_.size() - base);
            // An earlier iteration of this query with the same candidates shares them, so loops
            // that begin again and again do not grow the list.
            if (last_.base != kNone && last_.count == count &&
                std::equal(candidates_.begin() + last_.base,
                           candidates_.begin() + last_.base + count, candidates_.begin() + base)) {
                candidates_.resize(base);
                return last_;
            }
            last_ = Candidates{base, count};
            return last_;
        }
    }
    template <class X, class S>
    void log_of(S& state, StorageBase*& from) {
        if constexpr (kChangedTerm<X>) {
            if (from == nullptr &&
                state.storage->written_since(last_run_, this_run_, candidates_)) {
                from = state.storage;
            }
        }
    }

    // Tells each storage handed out mutably that it may be written at this tick.
    void expose_mutable() {
        if constexpr (kHasMutable) {
            std::apply([&](auto&... st) { (expose_one<Terms>(st), ...); }, states_);
        }
    }
    template <class X, class S>
    void expose_one(S& state) {
        if constexpr (kMutableTerm<X>) {
            if (state.storage != nullptr) {
                state.storage->expose(this_run_);
            }
        }
    }

    // Compacts the storages and picks the smallest required one to drive the iteration.
    void prepare() {
        driver_ = nullptr;
        entity_data_ = nullptr;
        trivial_ = false;
        written_trivial_ = false;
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
        written_trivial_ = (trivial_among_written<Terms>(std::get<I>(states_)) && ...);
    }
    // Whether the term matches every candidate slot of a Changed walk without looking.
    template <class X, class S>
    static bool trivial_among_written(const S& state) {
        if constexpr (kChangedTerm<X>) {
            return state.aligned;
        } else {
            return QueryTerm<X>::trivial(state);
        }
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
    // The first match at or after position `from` (else kDone), with the cursors pointing at
    // it. Positions are driver slots, or with `written` indices into the candidates.
    [[gnu::noinline]] static Found next_match(const QueryCore& q, std::uint32_t from,
                                              std::uint32_t end, std::uint32_t written) {
        Slots slots{};
        for (std::uint32_t at = from; at < end; ++at) {
            const std::uint32_t slot = written == kNone ? at : q.candidates_[written + at];
            if (matches(q.states_, q.iteration_context(slot), slots)) {
                return Found{at, seek_all(q, slot, slots, false)};
            }
        }
        return Found{kDone, Cursors{}};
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
    // The same for the candidates of a Changed walk.
    bool written_trivial_ = false;
    // Candidate driver slots of the iterations begun so far. Only appended to while the query
    // lives, so an iteration begun inside another leaves the outer one's share intact.
    std::vector<std::uint32_t> candidates_;
    Candidates last_{kNone, 0};
};

}  // namespace detail

}  // namespace engine
