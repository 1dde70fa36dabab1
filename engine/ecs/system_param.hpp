#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// What a running system knows about itself.
struct SystemMeta {
    std::string name;
    // Change tick of this system's previous run (0 before the first), and of the current run.
    Tick last_run = 0;
    Tick this_run = 0;

    // The name for messages: the label, else the function's own name (a system registered as
    // system<f>()), else its type (for a plain function passed by value, the signature).
    [[nodiscard]] const std::string& describe() const { return name; }
};

// Shared read access to a resource; the resource must exist when the system runs.
template <class T>
class Res {
  public:
    Res(const T* value, Tick added, Tick changed, Tick last_run)
        : value_(value), added_(added), changed_(changed), last_run_(last_run) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    [[nodiscard]] const T& get() const { return *value_; }
    // Written (or inserted) since this system's previous run.
    [[nodiscard]] bool is_changed() const { return changed_ > last_run_; }
    [[nodiscard]] bool is_added() const { return added_ > last_run_; }

  private:
    const T* value_;
    Tick added_;
    Tick changed_;
    Tick last_run_;
};

// Exclusive access to a resource. A mutable dereference counts as a write; read() does not;
// set_changed() marks without altering.
template <class T>
class ResMut {
  public:
    ResMut(detail::ResourceBox<T>* box, Tick last_run, Tick this_run)
        : box_(box), last_run_(last_run), this_run_(this_run) {}

    T& operator*() const {
        mark();
        return box_->value;
    }
    T* operator->() const {
        mark();
        return &box_->value;
    }
    [[nodiscard]] const T& read() const { return box_->value; }
    void set_changed() const { mark(); }
    [[nodiscard]] T& bypass_change_detection() const { return box_->value; }
    [[nodiscard]] bool is_changed() const { return box_->changed > last_run_; }
    [[nodiscard]] bool is_added() const { return box_->added > last_run_; }

  private:
    void mark() const { box_->changed = this_run_; }

    detail::ResourceBox<T>* box_;
    Tick last_run_;
    Tick this_run_;
};

// Per-system value, default-constructed before the first run and kept between runs. Each
// registration of a function has its own.
template <class T>
class Local {
  public:
    explicit Local(T* value) : value_(value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    [[nodiscard]] T& get() const { return *value_; }

  private:
    T* value_;
};

// Reads events of one type with this system's own cursor.
template <class E>
class EventReader {
  public:
    EventReader(const Events<E>* events, EventCursor<E>* cursor)
        : events_(events), cursor_(cursor) {}

    // Every unread event, oldest first; they count as read.
    EventRange<E> read() { return cursor_->read(*events_); }
    // The oldest unread event, or nullptr; only that one counts as read.
    const E* read_one() { return cursor_->read_one(*events_); }
    [[nodiscard]] std::size_t len() const { return cursor_->unread(*events_); }
    [[nodiscard]] bool is_empty() const { return len() == 0; }
    // Marks every pending event read without looking at them.
    void clear() { cursor_->mark_all_read(*events_); }
    // Marks every event numbered below `id` (Events::end_id at some earlier moment) read.
    void skip_before(std::uint64_t id) { cursor_->skip_before(id); }

  private:
    const Events<E>* events_;
    EventCursor<E>* cursor_;
};

template <class E>
class EventWriter {
  public:
    explicit EventWriter(Events<E>* events) : events_(events) {}
    void send(E event) { events_->send(std::move(event)); }

  private:
    Events<E>* events_;
};

// How each parameter type of a system is prepared and fetched.
template <class P>
struct SystemParam {
    static_assert(detail::always_false<P>, "unsupported system parameter type");
};

template <class T>
struct SystemParam<Res<T>> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static Res<T> fetch(State&, World& w, SystemMeta& m) {
        auto* box = w.resource_box<T>();
        if (box == nullptr) {
            unreachable_stop("system " + m.describe() + " needs the missing resource " +
                             detail::type_name<T>());
        }
        return Res<T>(&box->value, box->added, box->changed, m.last_run);
    }
};

template <class T>
struct SystemParam<ResMut<T>> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static ResMut<T> fetch(State&, World& w, SystemMeta& m) {
        auto* box = w.resource_box<T>();
        if (box == nullptr) {
            unreachable_stop("system " + m.describe() + " needs the missing resource " +
                             detail::type_name<T>());
        }
        return ResMut<T>(box, m.last_run, m.this_run);
    }
};

template <class T>
struct SystemParam<Option<Res<T>>> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static Option<Res<T>> fetch(State&, World& w, SystemMeta& m) {
        auto* box = w.resource_box<T>();
        if (box == nullptr) {
            return {};
        }
        return Option<Res<T>>(Res<T>(&box->value, box->added, box->changed, m.last_run));
    }
};

template <class T>
struct SystemParam<Option<ResMut<T>>> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static Option<ResMut<T>> fetch(State&, World& w, SystemMeta& m) {
        auto* box = w.resource_box<T>();
        if (box == nullptr) {
            return {};
        }
        return Option<ResMut<T>>(ResMut<T>(box, m.last_run, m.this_run));
    }
};

template <class... Terms>
struct SystemParam<Query<Terms...>> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static Query<Terms...> fetch(State&, World& w, SystemMeta& m) {
        return Query<Terms...>(w, m.last_run, m.this_run);
    }
};

template <>
struct SystemParam<Commands> {
    using State = CommandQueue;
    static State init(World&, SystemMeta&) { return {}; }
    static Commands fetch(State& q, World& w, SystemMeta&) { return Commands(w, q); }
    static void apply(State& q, World& w) { q.apply(w); }
};

template <class T>
struct SystemParam<Local<T>> {
    struct State {
        T value{};
    };
    static State init(World&, SystemMeta&) { return {}; }
    static Local<T> fetch(State& s, World&, SystemMeta&) { return Local<T>(&s.value); }
};

template <class E>
struct SystemParam<EventReader<E>> {
    using State = EventCursor<E>;
    static State init(World&, SystemMeta&) { return {}; }
    static EventReader<E> fetch(State& cursor, World& w, SystemMeta& m) {
        const auto* events = w.get_resource<Events<E>>();
        if (events == nullptr) {
            unreachable_stop("system " + m.describe() + " reads the unregistered event " +
                             detail::type_name<E>());
        }
        return EventReader<E>(events, &cursor);
    }
};

template <class E>
struct SystemParam<EventWriter<E>> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static EventWriter<E> fetch(State&, World& w, SystemMeta& m) {
        auto* box = w.resource_box<Events<E>>();
        if (box == nullptr) {
            unreachable_stop("system " + m.describe() + " writes the unregistered event " +
                             detail::type_name<E>());
        }
        // Sending is not a change of the buffer that anyone watches.
        return EventWriter<E>(&box->value);
    }
};

template <>
struct SystemParam<World&> {
    struct State {};
    static State init(World&, SystemMeta&) { return {}; }
    static World& fetch(State&, World& w, SystemMeta&) { return w; }
};

namespace detail {

template <class P>
concept HasApply = requires(typename SystemParam<P>::State& s, World& w) {
    SystemParam<P>::apply(s, w);
};

// World& stays a reference; every other parameter is a small handle fetched by value.
template <class Arg>
using ParamKey = std::conditional_t<std::is_same_v<std::remove_cvref_t<Arg>, World>, World&,
                                    std::remove_cvref_t<Arg>>;

}  // namespace detail

}  // namespace engine
