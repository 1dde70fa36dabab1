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

}  // namespace detail

template <class T>
class Receiver;

// A sending handle of a bounded multi-producer multi-consumer queue. Copies are further handles of
// the same queue; the queue closes for receivers once every sending handle is gone (after they
// drained what is left).
template <class T>
class Sender {
  public:
    Sender() = default;
    Sender(const Sender& o) : shared_(o.shared_) { acquire(); }
    Sender(Sender&& o) noexcept : shared_(std::move(o.shared_)) {}
    Sender& operator=(const Sender& o) {
        if (this != &o) {
            release();
            shared_ = o.shared_;
            acquire();
        }
        return *this;
    }
    Sender& operator=(Sender&& o) noexcept {
        if (this != &o) {
            release();
            shared_ = std::move(o.shared_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Waits while the queue is full. Closed when every receiving handle is gone (the value is
    // dropped).
    SendStatus send(T value) {
        if (!shared_) {
            return SendStatus::Closed;
        }
        std::unique_lock lock(shared_->mutex);
        shared_->not_full.wait(lock, [&] {
            return shared_->receivers == 0 || shared_->items.size() < shared_->capacity;
        });
        if (shared_->receivers == 0) {
            return SendStatus::Closed;
        }
        shared_->items.push_back(std::move(value));
        lock.unlock();
        shared_->not_empty.notify_one();
        return SendStatus::Ok;
    }

    // Never waits: Full when the queue holds its capacity, Closed when nobody can receive.
    SendStatus try_send(T value) {
        if (!shared_) {
            return SendStatus::Closed;
        }
        std::unique_lock lock(shared_->mutex);
        if (shared_->receivers == 0) {
            return SendStatus::Closed;
        }
        if (shared_->items.size() >= shared_->capacity) {
            return SendStatus::Full;
        }
        shared_->items.push_back(std::move(value));
        lock.unlock();
        shared_->not_empty.notify_one();
        return SendStatus::Ok;
    }

    [[nodiscard]] bool is_closed() const {
        if (!shared_) {
            return true;
        }
        std::lock_guard lock(shared_->mutex);
        return shared_->receivers == 0;
    }
    [[nodiscard]] std::size_t len() const {
        if (!shared_) {
            return 0;
        }
        std::lock_guard lock(shared_->mutex);
        return shared_->items.size();
    }
    [[nodiscard]] std::size_t capacity() const { return shared_ ? shared_->capacity : 0; }

  private:
    explicit Sender(std::shared_ptr<detail::Shared<T>> s) : shared_(std::move(s)) {}
    void acquire() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            ++shared_->senders;
        }
    }
    void release() {
        if (!shared_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(shared_->mutex);
            last = --shared_->senders == 0;
        }
        if (last) {
            shared_->not_empty.notify_all();
        }
        shared_.reset();
    }

    std::shared_ptr<detail::Shared<T>> shared_;

    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
};

// A receiving handle; copies share the queue (each item goes to exactly one receiver). The queue
// closes for senders once every receiving handle is gone.
template <class T>
class Receiver {
  public:
    Receiver() = default;
    Receiver(const Receiver& o) : shared_(o.shared_) { acquire(); }
    Receiver(Receiver&& o) noexcept : shared_(std::move(o.shared_)) {}
    Receiver& operator=(const Receiver& o) {
        if (this != &o) {
            release();
            shared_ = o.shared_;
            acquire();
        }
        return *this;
    }
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            release();
            shared_ = std::move(o.shared_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Never waits. Closed only when the queue is empty and every sender is gone.
    TryRecv<T> try_recv() {
        if (!shared_) {
            return {RecvStatus::Closed, std::nullopt};
        }
        std::unique_lock lock(shared_->mutex);
        if (shared_->items.empty()) {
            return {shared_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
        }
        TryRecv<T> out{RecvStatus::Ok, std::move(shared_->items.front())};
        shared_->items.pop_front();
        lock.unlock();
        shared_->not_full.notify_one();
        return out;
    }

    // Waits for an item; none once the queue is empty and closed.
    std::optional<T> recv() {
        if (!shared_) {
            return std::nullopt;
        }
        std::unique_lock lock(shared_->mutex);
        shared_->not_empty.wait(lock,
                                [&] { return !shared_->items.empty() || shared_->senders == 0; });
        if (shared_->items.empty()) {
            return std::nullopt;
        }
        std::optional<T> out(std::move(shared_->items.front()));
        shared_->items.pop_front();
        lock.unlock();
        shared_->not_full.notify_one();
        return out;
    }

    [[nodiscard]] bool is_closed() const {
        if (!shared_) {
            return true;
        }
        std::lock_guard lock(shared_->mutex);
        return shared_->senders == 0 && shared_->items.empty();
    }
    [[nodiscard]] std::size_t len() const {
        if (!shared_) {
            return 0;
        }
        std::lock_guard lock(shared_->mutex);
        return shared_->items.size();
    }
    [[nodiscard]] std::size_t capacity() const { return shared_ ? shared_->capacity : 0; }

  private:
    explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : shared_(std::move(s)) {}
    void acquire() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            ++shared_->receivers;
        }
    }
    void release() {
        if (!shared_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(shared_->mutex);
            last = --shared_->receivers == 0;
            if (last) {
                // Nobody will take these; free them now rather than with the last sender.
                shared_->items.clear();
            }
        }
        if (last) {
            shared_->not_full.notify_all();
        }
        shared_.reset();
    }

    std::shared_ptr<detail::Shared<T>> shared_;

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
