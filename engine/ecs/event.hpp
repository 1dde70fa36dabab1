#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace engine {

// Double-buffered events of one type. An event is readable in the frame it is sent and during the
// whole next frame: update() (once per frame, in the Last stage) drops the older buffer. Events are
// numbered; every reader keeps the number of the next event it has not seen.
template <class E>
class Events {
  public:
    void send(E event) { current_.push_back(std::move(event)); }

    // Drops the events of the previous frame and keeps those of this one for one more frame.
    void update() {
        previous_start_ = current_start_;
        current_start_ += current_.size();
        previous_ = std::move(current_);
        current_.clear();
    }

    // Number of the oldest event still readable and one past the newest.
    [[nodiscard]] std::uint64_t oldest_id() const { return previous_start_; }
    [[nodiscard]] std::uint64_t end_id() const { return current_start_ + current_.size(); }
    [[nodiscard]] const E& at(std::uint64_t id) const {
        return id < current_start_ ? previous_[id - previous_start_]
                                   : current_[id - current_start_];
    }
    [[nodiscard]] std::size_t size() const { return previous_.size() + current_.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    void clear() {
        update();
        update();
    }

  private:
    std::vector<E> previous_;
    std::vector<E> current_;
    std::uint64_t previous_start_ = 0;
    std::uint64_t current_start_ = 0;
};

// A view of events between two numbers; iterating yields const E&.
template <class E>
class EventRange {
  public:
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = E;
        using reference = const E&;
        using pointer = const E*;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Events<E>* events, std::uint64_t id) : events_(events), id_(id) {}
        const E& operator*() const { return events_->at(id_); }
        const E* operator->() const { return &events_->at(id_); }
        iterator& operator++() {
            ++id_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++id_;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.id_ == b.id_; }

      private:
        const Events<E>* events_ = nullptr;
        std::uint64_t id_ = 0;
    };

    EventRange(const Events<E>* events, std::uint64_t from, std::uint64_t to)
        : events_(events), from_(from), to_(to) {}

    [[nodiscard]] iterator begin() const { return iterator(events_, from_); }
    [[nodiscard]] iterator end() const { return iterator(events_, to_); }
    [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(to_ - from_); }
    [[nodiscard]] bool empty() const { return from_ == to_; }

  private:
    const Events<E>* events_;
    std::uint64_t from_;
    std::uint64_t to_;
};

// A read position into an Events<E>, owned by one reader.
template <class E>
class EventCursor {
  public:
    // Every unread event still buffered; the cursor moves past them.
    EventRange<E> read(const Events<E>& events) {
        const std::uint64_t from = std::max(next_, events.oldest_id());
        next_ = events.end_id();
        return EventRange<E>(&events, from, next_);
    }
    // The next unread event, or nullptr; the cursor moves past it only.
    const E* read_one(const Events<E>& events) {
        const std::uint64_t from = std::max(next_, events.oldest_id());
        if (from >= events.end_id()) {
            next_ = from;
            return nullptr;
        }
        next_ = from + 1;
        return &events.at(from);
    }
    [[nodiscard]] std::size_t unread(const Events<E>& events) const {
        const std::uint64_t from = std::max(next_, events.oldest_id());
        return static_cast<std::size_t>(events.end_id() - from);
    }
    void mark_all_read(const Events<E>& events) { next_ = events.end_id(); }
    // Marks every event numbered below `id` read.
    void skip_before(std::uint64_t id) { next_ = std::max(next_, id); }

  private:
    std::uint64_t next_ = 0;
};

}  // namespace engine
