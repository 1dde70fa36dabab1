#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace engine::channel {

enum class SendStatus { Ok, Full, Closed };
enum class RecvStatus { Ok, Empty, Closed };

// Outcome of a non-blocking receive: a value, or why there is none.
template <class T>
struct TryRecv {
    RecvStatus status = RecvStatus::Empty;
    std::optional<T> value;

    [[nodiscard]] bool ok() const { return status == RecvStatus::Ok; }
    [[nodiscard]] bool empty() const { return status == RecvStatus::Empty; }
    [[nodiscard]] bool closed() const { return status == RecvStatus::Closed; }
};

namespace detail {

template <class T>
struct Shared {
    explicit Shared(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> items;
    std::size_t capacity;
    std::size_t senders = 1;
    std::size_t receivers = 1;
};

enum class Side { Send, Receive };

// What both ends share: each side counts its live handles, and the last handle of a side to go
// wakes the other side's waiters, which then see the queue closed.
template <class T, Side S>
class Handle {
  public:
    Handle() = default;
    Handle(const Handle& o) : shared_(o.shared_) { acquire(); }
    Handle(Handle&& o) noexcept : shared_(std::move(o.shared_)) {}
    Handle& operator=(const Handle& o) {
        if (this != &o) {
            release();
            shared_ = o.shared_;
            acquire();
        }
        return *this;
    }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            release();
            shared_ = std::move(o.shared_);
        }
        return *this;
    }
    ~Handle() { release(); }

    [[nodiscard]] std::size_t len() const {
        if (!shared_) {
            return 0;
        }
        std::lock_guard lock(shared_->mutex);
        return shared_->items.size();
    }
    [[nodiscard]] std::size_t capacity() const { return shared_ ? shared_->capacity : 0; }

  protected:
    explicit Handle(std::shared_ptr<Shared<T>> s) : shared_(std::move(s)) {}

    std::shared_ptr<Shared<T>> shared_;

  private:
    std::size_t& live_handles() { return S == Side::Send ? shared_->senders : shared_->receivers; }
    void acquire() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            ++live_handles();
        }
    }
    void release() {
        if (!shared_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(shared_->mutex);
            last = --live_handles() == 0;
            if (last && S == Side::Receive) {
                // Nobody will take these; free them now rather than with the last sender.
                shared_->items.clear();
            }
        }
        if (last) {
            (S == Side::Send ? shared_->not_empty : shared_->not_full).notify_all();
        }
        shared_.reset();
    }
};

}  // namespace detail

template <class T>
class Receiver;

// A sending handle of a bounded multi-producer multi-consumer queue. Copies are further handles of
// the same queue; the queue closes for receivers once every sending handle is gone (after they
// drained what is left).
template <class T>
class Sender : public detail::Handle<T, detail::Side::Send> {
  public:
    Sender() = default;

    // Waits while the queue is full. Closed when every receiving handle is gone (the value is
    // dropped).
    SendStatus send(T value) {
        if (!this->shared_) {
            return SendStatus::Closed;
        }
        std::unique_lock lock(this->shared_->mutex);
        this->shared_->not_full.wait(lock, [&] {
            return this->shared_->receivers == 0 ||
                   this->shared_->items.size() < this->shared_->capacity;
        });
        if (this->shared_->receivers == 0) {
            return SendStatus::Closed;
        }
        this->shared_->items.push_back(std::move(value));
        lock.unlock();
        this->shared_->not_empty.notify_one();
        return SendStatus::Ok;
    }

    // Never waits: Full when the queue holds its capacity, Closed when nobody can receive.
    SendStatus try_send(T value) {
        if (!this->shared_) {
            return SendStatus::Closed;
        }
        std::unique_lock lock(this->shared_->mutex);
        if (this->shared_->receivers == 0) {
            return SendStatus::Closed;
        }
        if (this->shared_->items.size() >= this->shared_->capacity) {
            return SendStatus::Full;
        }
        this->shared_->items.push_back(std::move(value));
        lock.unlock();
        this->shared_->not_empty.notify_one();
        return SendStatus::Ok;
    }

    [[nodiscard]] bool is_closed() const {
        if (!this->shared_) {
            return true;
        }
        std::lock_guard lock(this->shared_->mutex);
        return this->shared_->receivers == 0;
    }

  private:
    explicit Sender(std::shared_ptr<detail::Shared<T>> s)
        : detail::Handle<T, detail::Side::Send>(std::move(s)) {}

    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
};

// A receiving handle; copies share the queue (each item goes to exactly one receiver). The queue
// closes for senders once every receiving handle is gone.
template <class T>
class Receiver : public detail::Handle<T, detail::Side::Receive> {
  public:
    Receiver() = default;

    // Never waits. Closed only when the queue is empty and every sender is gone.
    TryRecv<T> try_recv() {
        if (!this->shared_) {
            return {RecvStatus::Closed, std::nullopt};
        }
        std::unique_lock lock(this->shared_->mutex);
        if (this->shared_->items.empty()) {
            return {this->shared_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty,
                    std::nullopt};
        }
        TryRecv<T> out{RecvStatus::Ok, std::move(this->shared_->items.front())};
        this->shared_->items.pop_front();
        lock.unlock();
        this->shared_->not_full.notify_one();
        return out;
    }

    // Waits for an item; none once the queue is empty and closed.
    std::optional<T> recv() {
        if (!this->shared_) {
            return std::nullopt;
        }
        std::unique_lock lock(this->shared_->mutex);
        this->shared_->not_empty.wait(
            lock, [&] { return !this->shared_->items.empty() || this->shared_->senders == 0; });
        if (this->shared_->items.empty()) {
            return std::nullopt;
        }
        std::optional<T> out(std::move(this->shared_->items.front()));
        this->shared_->items.pop_front();
        lock.unlock();
        this->shared_->not_full.notify_one();
        return out;
    }

    [[nodiscard]] bool is_closed() const {
        if (!this->shared_) {
            return true;
        }
        std::lock_guard lock(this->shared_->mutex);
        return this->shared_->senders == 0 && this->shared_->items.empty();
    }

  private:
    explicit Receiver(std::shared_ptr<detail::Shared<T>> s)
        : detail::Handle<T, detail::Side::Receive>(std::move(s)) {}

    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
};

// A queue holding at most `capacity` items (at least 1).
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    auto shared = std::make_shared<detail::Shared<T>>(capacity);
    return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace engine::channel
