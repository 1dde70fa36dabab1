/*
 * Checks the bounded channel first from one thread, then with blocking calls across threads.
 * Sender and receiver handles share one queue, and each copy of a handle counts, so a side is gone
 * only when its last copy is. The tests end a handle's life by moving it into a block-scoped
 * variable. Senders then see Closed at once, while receivers first drain what is queued.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/channel/channel.hpp"

namespace {

using engine::channel::bounded;
using engine::channel::RecvStatus;
using engine::channel::SendStatus;

// The refused 3 must leave no trace: once 1 is taken there is room for 4, and the receiver gets 2
// and then 4.
TEST(CoreChannel, TrySendReportsFullAndKeepsOrder) {
    auto [tx, rx] = bounded<int>(2);
    EXPECT_EQ(tx.try_send(1), SendStatus::Ok);
    EXPECT_EQ(tx.try_send(2), SendStatus::Ok);
    EXPECT_EQ(tx.try_send(3), SendStatus::Full);
    EXPECT_EQ(rx.try_recv().value, 1);
    EXPECT_EQ(tx.try_send(4), SendStatus::Ok);
    EXPECT_EQ(rx.try_recv().value, 2);
    EXPECT_EQ(rx.try_recv().value, 4);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
}

TEST(CoreChannel, ClosedForReceiversWhenEverySenderIsGoneAfterDraining) {
    auto [tx, rx] = bounded<int>(4);
    // The copy keeps the sending side open after tx is gone, so the drained queue reports Empty
    // rather than Closed.
    auto tx2 = tx;
    tx.try_send(1);
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv().value, 1);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty) << "one sender handle is still alive";
    tx2.try_send(2);
    { auto gone = std::move(tx2); }
    auto r = rx.try_recv();
    EXPECT_EQ(r.status, RecvStatus::Ok) << "items sent before the close can still be taken";
    EXPECT_EQ(r.value, 2);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
    EXPECT_FALSE(rx.recv().has_value()) << "a blocking receive on a closed queue returns";
}

TEST(CoreChannel, ClosedForSendersWhenEveryReceiverIsGone) {
    auto [tx, rx] = bounded<int>(1);
    auto rx2 = rx;
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.try_send(1), SendStatus::Ok);
    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx2); }
    EXPECT_TRUE(tx.is_closed());
    // The single place is still taken by item 1, so this call could report either state and shows
    // which one comes first.
    EXPECT_EQ(tx.try_send(2), SendStatus::Closed) << "closed wins over full";
    EXPECT_EQ(tx.send(3), SendStatus::Closed) << "a blocking send on a closed queue returns";
}

TEST(CoreChannel, ValuesOfAClosedQueueAreReleased) {
    auto value = std::make_shared<int>(5);
    auto [tx, rx] = bounded<std::shared_ptr<int>>(2);
    tx.try_send(value);
    EXPECT_EQ(value.use_count(), 2);
    { auto gone = std::move(rx); }
    // The sender is still alive here, so the queued copy was released by the last receiver going
    // away, not by the whole channel being destroyed.
    EXPECT_EQ(value.use_count(), 1);
}

// A blocking send waits for room and wakes when a receiver takes an item on another thread.
TEST(CoreChannel, BlockingSendWaitsForRoom) {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::Ok);
    std::atomic<bool> sent{false};
    std::thread producer([&, tx = tx]() mutable {
        EXPECT_EQ(tx.send(2), SendStatus::Ok);
        sent = true;
    });
    // Taking 1 makes room for the producer's 2. If the producer hasn't reached its send yet, the
    // outcome is the same, so the test doesn't depend on timing.
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    producer.join();
    EXPECT_TRUE(sent);
}

// A blocking send waiting on a full queue returns Closed when the last receiver goes away.
TEST(CoreChannel, BlockedSenderWakesOnClose) {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::Ok);
    // The thread holds only a sender, so dropping rx removes the last receiver. Closed is the
    // result whether the send is already waiting or starts afterwards.
    std::thread producer([tx = tx]() mutable { EXPECT_EQ(tx.send(2), SendStatus::Closed); });
    { auto gone = std::move(rx); }
    producer.join();
}

// Several producers and consumers: every item arrives exactly once, each producer's items in order.
TEST(CoreChannel, ManyProducersManyConsumers) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 3;
    constexpr int kItems = 5000;
    auto [tx, rx] = bounded<std::pair<int, int>>(16);
    // Indexed by consumer, then producer. Each consumer appends only to its own row and the outer
    // sizes are fixed before the threads start, so no lock is needed.
    std::vector<std::vector<std::vector<int>>> got(kConsumers,
                                                   std::vector<std::vector<int>>(kProducers));
    std::vector<std::thread> threads;
    threads.reserve(kConsumers + kProducers);
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&got, c, rx = rx]() mutable {
            // The loop ends when recv returns nothing, which happens only once all senders are
            // gone and the queue is empty.
            while (auto item = rx.recv()) {
                got[c][item->first].push_back(item->second);
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([p, tx = tx]() mutable {
            for (int i = 0; i < kItems; ++i) {
                // Even items use the blocking send and odd ones retry try_send, so both paths
                // compete for the same 16 places.
                if (i % 2 == 0) {
                    ASSERT_EQ(tx.send({p, i}), SendStatus::Ok);
                } else {
                    while (tx.try_send({p, i}) == SendStatus::Full) {
                        std::this_thread::yield();
                    }
                }
            }
        });
    }
    // Drop the test's own handles so the consumers see the close once the producers finish.
    { auto gone = std::move(tx); }
    { auto gone = std::move(rx); }
    // The results may be read only after these joins, which make the consumers' writes visible
    // here.
    for (auto& t : threads) {
        t.join();
    }
    for (int p = 0; p < kProducers; ++p) {
        std::vector<int> all;
        for (int c = 0; c < kConsumers; ++c) {
            const auto& part = got[c][p];
            // Order can be checked only within one consumer's share, as nothing records how the
            // shares interleaved.
            EXPECT_TRUE(std::is_sorted(part.begin(), part.end())) << "per-producer order";
            all.insert(all.end(), part.begin(), part.end());
        }
        std::sort(all.begin(), all.end());
        std::vector<int> want(kItems);
        std::iota(want.begin(), want.end(), 0);
        // After sorting, a lost item or a duplicate shows up as a difference from 0 to 4999.
        EXPECT_EQ(all, want) << "producer " << p;
    }
}

// Handles not tied to a queue answer Closed, and a requested capacity of 0 is raised to 1.
TEST(CoreChannel, DefaultHandlesAreClosed) {
    engine::channel::Sender<int> tx;
    engine::channel::Receiver<int> rx;
    EXPECT_EQ(tx.try_send(1), SendStatus::Closed);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
    EXPECT_EQ(bounded<int>(0).first.capacity(), 1U) << "capacity is at least one";
}

}  // namespace
