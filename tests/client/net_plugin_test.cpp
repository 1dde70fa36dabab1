// The relay and the statistics, with the test playing the worker's side of the four queues.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <variant>

#include "client/plugins/net.hpp"
#include "engine/ui/node.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using client::NetStats;
using client::plugins::DisconnectedEvent;
using client::plugins::ServerMsgEvent;
using common::ClientMsg;
using common::ServerMsg;
namespace cm = common::client_msg;
namespace sm = common::server_msg;

// The worker's ends of the queues that the app holds.
struct FakeWorker {
    // What the app sends to the server ends up here; sent() empties it.
    engine::channel::Receiver<ClientMsg> outgoing;
    // Messages put in here reach the app as if the server had sent them.
    engine::channel::Sender<ServerMsg> incoming;
    // A signal here tells the app that the connection was lost.
    engine::channel::Sender<client::Signal> disconnect;
    // The app signals here to stop the worker, which lets the transfer tests see which of two
    // workers was dropped.
    engine::channel::Receiver<client::Signal> shutdown;
};

// Holds an app with the net plugin installed and plays its worker by hand. No socket is involved
// unless a test asks for a zone transfer, so messages and signals arrive exactly when a test puts
// them in.
class NetStatsTest : public ::testing::Test {
  protected:
    // The set-up is done in the constructor, so a derived fixture can use SetUp for its own steps
    // and find the app ready.
    NetStatsTest() : app(support::headless_app()) {
        // The queues have the client's own capacities, so tests that fill them meet the same
        // limits as the game.
        auto [out_tx, out_rx] = engine::channel::bounded<ClientMsg>(client::kOutgoingCapacity);
        auto [in_tx, in_rx] = engine::channel::bounded<ServerMsg>(client::kIncomingCapacity);
        auto [dc_tx, dc_rx] = engine::channel::bounded<client::Signal>(client::kDisconnectCapacity);
        auto [sd_tx, sd_rx] = engine::channel::bounded<client::Signal>(client::kShutdownCapacity);
        worker =
            FakeWorker{std::move(out_rx), std::move(in_tx), std::move(dc_tx), std::move(sd_rx)};
        client::plugins::NetConfig config;
        config.worker.reconnect_delay = 20ms;
        client::plugins::install_net(app,
                                     client::NetworkEnds{std::move(out_tx), std::move(in_rx),
                                                         std::move(dc_rx), std::move(sd_tx)},
                                     config);
        // Collecting starts before the first frame. The lists keep growing through a test, so
        // later checks compare with an earlier count.
        received = &support::collect_events<ServerMsgEvent>(app);
        disconnected = &support::collect_events<DisconnectedEvent>(app);
    }

    // Gives write access, so tests can plant values such as an old ping time instead of waiting
    // for them.
    NetStats& stats() { return app.world().resource_mut<NetStats>(); }
    // By default no frame time passes, so timers stand still and only messages and signals are
    // handled. Ping ages follow the wall clock and are not affected by the delta.
    void frame(double delta = 0.0) {
        support::set_frame_delta(app, delta);
        app.update();
    }
    // Brings the app to the connected state with one HandshakeOk, which also leaves one event in
    // received. The frame has no duration, so the ping timer does not move. A failing ASSERT
    // leaves only this helper, not the calling test.
    void connect() {
        ASSERT_EQ(worker.incoming.try_send(sm::HandshakeOk{14}), engine::channel::SendStatus::Ok);
        frame();
        ASSERT_TRUE(stats().connected);
    }
    // Takes everything waiting without blocking, so a second call returns only what was sent
    // since.
    std::vector<ClientMsg> sent() {
        std::vector<ClientMsg> out;
        for (auto m = worker.outgoing.try_recv(); m.ok(); m = worker.outgoing.try_recv()) {
            out.push_back(*m.value);
        }
        return out;
    }

    engine::App app;
    FakeWorker worker;
    support::Collected<ServerMsgEvent>* received = nullptr;
    support::Collected<DisconnectedEvent>* disconnected = nullptr;
};

TEST_F(NetStatsTest, EveryWaitingMessageBecomesAnEventInArrivalOrder) {
    // Fills the queue to the brim, so a frame that took fewer than a full queue would leave some
    // behind.
    for (std::uint32_t i = 0; i < client::kIncomingCapacity; ++i) {
        ASSERT_EQ(worker.incoming.try_send(sm::DespawnDummy{i}), engine::channel::SendStatus::Ok);
    }
    frame();
    ASSERT_EQ(received->items.size(), client::kIncomingCapacity);
    for (std::uint32_t i = 0; i < client::kIncomingCapacity; ++i) {
        EXPECT_EQ(std::get<sm::DespawnDummy>(received->items[i].msg).id, i);
    }
}

// A worker that keeps the queue full as fast as the frame takes from it: each frame takes what
// waited when it began, at most a queue's worth, and nothing is lost or reordered.
TEST_F(NetStatsTest, AFrameTakesNoMoreThanWaitedWhenItBegan) {
    // With at most one queue's worth per frame, this takes at least 40 frames, enough for the
    // producer and the frames to overlap.
    constexpr std::uint32_t kSent = 40 * client::kIncomingCapacity;
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < kSent; ++i) {
            // Unlike try_send, send waits for room, so the producer refills the queue while a
            // frame is emptying it. Any other status ends the thread, so that it cannot go on
            // without a receiver.
            if (worker.incoming.send(sm::DespawnDummy{i}) != engine::channel::SendStatus::Ok) {
                return;
            }
        }
    });
    std::size_t most = 0;
    while (received->items.size() < kSent) {
        const std::size_t before = received->items.size();
        frame();
        // The number of events this one frame added; the largest is checked against the capacity.
        most = std::max(most, received->items.size() - before);
    }
    // The loop ends only when all messages have arrived, so the producer has nothing left to wait
    // for and the join cannot hang.
    producer.join();
    EXPECT_LE(most, client::kIncomingCapacity);
    // Message i at place i shows that nothing was lost, doubled or reordered.
    for (std::uint32_t i = 0; i < kSent; ++i) {
        ASSERT_EQ(std::get<sm::DespawnDummy>(received->items[i].msg).id, i);
    }
}

TEST_F(NetStatsTest, FrameRateAtSixtyFramesASecond) {
    const double dt = 1.0 / 60.0;
    frame(dt);
    EXPECT_FLOAT_EQ(stats().fps_avg, 60.0F);
    std::uint32_t shown_before_a_second = 0;
    // With the first frame this makes 59 frames, or about 0.983 s, so the shown rate has not had
    // its first update yet.
    for (int i = 2; i <= 59; ++i) {
        frame(dt);
        shown_before_a_second = std::max(shown_before_a_second, stats().fps);
    }
    EXPECT_EQ(shown_before_a_second, 0U);
    // Two frames, because 60 times the rounded 1/60 may end just short of a full second; the
    // second one surely passes it.
    frame(dt);
    frame(dt);
    EXPECT_NEAR(stats().fps_avg, 60.0F, 0.01F);
    // The shown rate is the average with its fraction cut. Rounding may leave the average a hair
    // below 60, which shows as 59, so the expected value follows the average.
    EXPECT_EQ(stats().fps, 59U + (stats().fps_avg >= 60.0F ? 1U : 0U));
}

TEST_F(NetStatsTest, FrameRateAverageStartsFromTheFirstFrame) {
    // The first frame sets the average to its own rate, 1 / 0.5 = 2, instead of blending it with
    // zero.
    frame(0.5);
    EXPECT_FLOAT_EQ(stats().fps_avg, 2.0F);
    frame(0.02);
    // Each later frame counts for 15 percent: 0.15 * 50 + 0.85 * 2 = 9.2.
    EXPECT_NEAR(stats().fps_avg, 9.2F, 1e-4F);
    float last = stats().fps_avg;
    for (int i = 0; i < 100; ++i) {
        frame(0.02);
        // The average nears 50 from below and must not overshoot or fall back. After 100 frames
        // the gap of 40.8 has shrunk by 0.85 to the power of 100, to far less than the tolerance.
        EXPECT_GE(stats().fps_avg, last);
        last = stats().fps_avg;
    }
    EXPECT_NEAR(last, 50.0F, 0.01F);
    // A frame without duration changes nothing.
    frame(0.0);
    EXPECT_FLOAT_EQ(stats().fps_avg, last);
}

TEST_F(NetStatsTest, ShownFrameRateSaturatesAndCutsTheFraction) {
    // The next average is still about 8.5e11, while 32 bits end near 4.29e9. The full second of
    // the frame makes the shown rate update at once.
    stats().fps_avg = 1e12F;
    frame(1.0);  // 1 fps this frame, but the average is far beyond 32 bits
    // The value is clamped before it is converted, since converting a float that does not fit is
    // undefined in C++.
    EXPECT_EQ(stats().fps, std::numeric_limits<std::uint32_t>::max());
    stats().fps_avg = 41.9F;
    frame(1.0);
    EXPECT_EQ(stats().fps, 35U);  // 0.15 * 1 + 0.85 * 41.9 = 35.765
}

TEST_F(NetStatsTest, PingGoesOutOnceASecondOnlyWhileConnected) {
    // Four quarters make exactly one second, with no rounding, so the timer does fire here; being
    // unconnected is what holds the ping back.
    for (int i = 0; i < 4; ++i) {
        frame(0.25);
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(stats().ping_sent.has_value());

    // Connecting takes no frame time, so the timer stands at the start of its second period and
    // 0.75 s are not enough.
    connect();
    for (int i = 0; i < 3; ++i) {
        frame(0.25);
    }
    EXPECT_TRUE(sent().empty());
    frame(0.25);  // the timer's second period ends here (1 s after the start)
    const auto msgs = sent();
    ASSERT_EQ(msgs.size(), 1U);
    ASSERT_TRUE(std::holds_alternative<cm::Ping>(msgs[0]));
    EXPECT_EQ(std::get<cm::Ping>(msgs[0]).client_tick, 0U);
    // The send time is kept so that a Pong can be measured against it and a missing answer
    // noticed.
    EXPECT_TRUE(stats().ping_sent.has_value());
}

TEST_F(NetStatsTest, PongMeasuresFromTheLatestPing) {
    connect();
    // The ping is dated back instead of waited for. The upper bound below leaves a second of slack
    // for a slow machine.
    stats().ping_sent = engine::wall_now() - 200ms;
    ASSERT_EQ(worker.incoming.try_send(sm::Pong{5, 0}), engine::channel::SendStatus::Ok);
    frame();
    EXPECT_GE(stats().rtt_ms, 200U);
    EXPECT_LT(stats().rtt_ms, 1200U);
    // The time is used up by the answer, so an answered ping cannot time out later.
    EXPECT_FALSE(stats().ping_sent.has_value());
}

TEST_F(NetStatsTest, PongWithoutAPingKeepsTheRoundTripAndStillConnects) {
    // A value that no measurement would leave by chance shows that the Pong did not touch the
    // round trip.
    stats().rtt_ms = 77;
    ASSERT_EQ(worker.incoming.try_send(sm::Pong{5, 0}), engine::channel::SendStatus::Ok);
    frame();
    EXPECT_EQ(stats().rtt_ms, 77U);
    // A Pong proves that the server is there, so it sets the flag just as a HandshakeOk does.
    EXPECT_TRUE(stats().connected);
}

TEST_F(NetStatsTest, DisconnectSignalsRaiseOneEventPerFall) {
    connect();
    stats().ping_sent = engine::wall_now();
    // Several signals for one fall must all be taken in one frame. One left over would strike
    // again after the reconnect below and be counted as a new fall.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(worker.disconnect.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
    }
    frame();
    EXPECT_FALSE(stats().connected);
    EXPECT_FALSE(stats().ping_sent.has_value());
    ASSERT_EQ(disconnected->items.size(), 1U);
    EXPECT_EQ(disconnected->items[0].reason, "Lost connection to server.");

    // All three were taken; a signal while already down raises nothing.
    ASSERT_EQ(worker.disconnect.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
    frame();
    EXPECT_EQ(disconnected->items.size(), 1U);

    // The reconnect's HandshakeOk sets the flag again, and the next fall is reported again.
    connect();
    ASSERT_EQ(worker.disconnect.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
    frame();
    EXPECT_EQ(disconnected->items.size(), 2U);
}

TEST_F(NetStatsTest, UnansweredPingFor5SecondsDropsTheConnection) {
    connect();
    // Leaves 100 ms before the limit, within which the frame must run.
    stats().ping_sent = engine::wall_now() - 4900ms;
    frame();
    EXPECT_TRUE(stats().connected);
    // By the time the frame looks, the ping is at least 5 s old, which is enough to drop the
    // connection even with no signal from the worker.
    stats().ping_sent = engine::wall_now() - 5s;
    frame();
    EXPECT_FALSE(stats().connected);
    // Cleared with the fall, so the old ping cannot end the next connection as well.
    EXPECT_FALSE(stats().ping_sent.has_value());
    ASSERT_EQ(disconnected->items.size(), 1U);
}

TEST_F(NetStatsTest, WhileATransferIsPendingSignalsWaitAndPingsDoNotExpire) {
    connect();
    client::plugins::PendingTransfer staged;
    // Counts frame time, and the frames here have none, so the transfer stays pending until the
    // test removes it.
    staged.timer = engine::Timer::once(100.0F);
    app.insert_resource(std::move(staged));
    // Twice the limit, so only the pending transfer keeps this ping from ending the connection.
    stats().ping_sent = engine::wall_now() - 10s;
    ASSERT_EQ(worker.disconnect.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
    frame();
    frame();
    ASSERT_TRUE(app.world().contains_resource<client::plugins::PendingTransfer>());
    EXPECT_TRUE(stats().connected);
    EXPECT_TRUE(disconnected->items.empty());

    // Now both the old ping and the waiting signal are due, yet together they make a single fall
    // and a single event.
    app.world().remove_resource<client::plugins::PendingTransfer>();
    frame();
    EXPECT_FALSE(stats().connected);
    EXPECT_EQ(disconnected->items.size(), 1U);
}

TEST_F(NetStatsTest, ASignalInTheFrameOfAZoneTransferWaitsUntilTheTransferFails) {
    support::LogCapture log;
    connect();
    // A transfer to this endpoint is not confirmed, so it stays staged until its time limit.
    const support::RefusingPort nowhere;
    ASSERT_EQ(worker.incoming.try_send(sm::ZoneTransfer{nowhere.endpoint(), "rt"}),
              engine::channel::SendStatus::Ok);
    // Message and signal wait for the same frame. The message has to be handled first, so that the
    // transfer is already pending when the signal is looked at and can hold it back.
    ASSERT_EQ(worker.disconnect.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
    frame();
    EXPECT_TRUE(stats().connected);
    ASSERT_TRUE(app.world().contains_resource<client::plugins::PendingTransfer>());

    // Staged until the 8 s of frame time run out; the signal keeps waiting meanwhile.
    for (int i = 0; i < 15; ++i) {
        frame(0.5);
        ASSERT_TRUE(stats().connected) << "frame " << i;
    }
    frame(0.5);
    EXPECT_FALSE(app.world().contains_resource<client::plugins::PendingTransfer>());
    // The frame that gives up the transfer does not yet take the signal; the next one does.
    EXPECT_TRUE(stats().connected);
    frame();
    EXPECT_FALSE(stats().connected);
    EXPECT_EQ(disconnected->items.size(), 1U);
    EXPECT_EQ(log.count("zone transfer failed (timed out) — staying on current connection"), 1U);
}

// A staged transfer whose worker is played by the test.
struct StagedWorker {
    // The test's side of the four queues whose other ends are in pending.
    FakeWorker worker;
    client::plugins::PendingTransfer pending;
};

// Builds both sides of a second connection without starting a worker. The token is what the app
// sends in its Resume, and the limit counts seconds of frame time.
StagedWorker staged_worker(const std::string& token, float limit_secs = 8.0F) {
    auto [out_tx, out_rx] = engine::channel::bounded<ClientMsg>(client::kOutgoingCapacity);
    auto [in_tx, in_rx] = engine::channel::bounded<ServerMsg>(client::kIncomingCapacity);
    auto [dc_tx, dc_rx] = engine::channel::bounded<client::Signal>(client::kDisconnectCapacity);
    auto [sd_tx, sd_rx] = engine::channel::bounded<client::Signal>(client::kShutdownCapacity);
    return StagedWorker{
        FakeWorker{std::move(out_rx), std::move(in_tx), std::move(dc_tx), std::move(sd_rx)},
        client::plugins::PendingTransfer{std::move(out_tx), std::move(in_rx), std::move(dc_rx),
                                         std::move(sd_tx), token, engine::Timer::once(limit_secs),
                                         false}};
}

class PendingTransferTest : public NetStatsTest {
  protected:
    // Puts the transfer in place directly instead of sending a ZoneTransfer, so no real worker
    // tries to connect. The status then has to be set by hand to match.
    void SetUp() override {
        connect();
        auto s = staged_worker("rt-9");
        staged = std::move(s.worker);
        app.insert_resource(std::move(s.pending));
        app.world().resource_mut<client::plugins::TransferStatus>().value =
            client::plugins::TransferStatus::Staging;
    }
    // A transfer is pending exactly as long as its resource exists, whether it ends by success or
    // by failure.
    bool pending() { return app.world().contains_resource<client::plugins::PendingTransfer>(); }
    void stage(ServerMsg m) {
        ASSERT_EQ(staged.incoming.try_send(std::move(m)), engine::channel::SendStatus::Ok);
    }
    // As sent(), but for the new connection, so a test can tell which of the two a message went
    // to.
    std::vector<ClientMsg> staged_sent() {
        std::vector<ClientMsg> out;
        for (auto m = staged.outgoing.try_recv(); m.ok(); m = staged.outgoing.try_recv()) {
            out.push_back(*m.value);
        }
        return out;
    }

    // Plays the new connection, while worker goes on playing the current one.
    FakeWorker staged;
};

TEST_F(PendingTransferTest, ResumeGoesOutOnceAndOnlyASnapshotAfterItConfirms) {
    support::LogCapture log;
    stage(sm::WorldSnapshot{});  // before our Resume: not the answer to it
    frame();
    EXPECT_TRUE(pending());
    EXPECT_TRUE(staged_sent().empty());

    // Two handshakes in one frame must still lead to a single Resume.
    stage(sm::HandshakeOk{14});
    stage(sm::HandshakeOk{14});
    frame();
    const auto sent_once = staged_sent();
    ASSERT_EQ(sent_once.size(), 1U);
    EXPECT_EQ(std::get<cm::Resume>(sent_once[0]).token, "rt-9");
    EXPECT_TRUE(pending());
    // The handshake from SetUp is already counted, so the checks below look at the growth from
    // here.
    const std::size_t events_before = received->items.size();

    stage(sm::LoginOk{"x", 1, "y"});  // not for the game
    stage(sm::InnSnapshot{});
    stage(sm::Pong{1, 0});  // stays in the new queue for the next frame
    // The frame passes over the LoginOk, switches at the InnSnapshot and stops reading there. The
    // Pong stays queued and comes through the normal relay one frame later.
    frame();
    EXPECT_FALSE(pending());
    EXPECT_EQ(log.count("zone transfer confirmed — switching to the new connection"), 1U);
    EXPECT_EQ(app.world().resource<client::plugins::TransferStatus>().value,
              client::plugins::TransferStatus::Idle);
    // Only the confirming snapshot became an event; the old worker was told to stop.
    ASSERT_EQ(received->items.size(), events_before + 1);
    EXPECT_TRUE(std::holds_alternative<sm::InnSnapshot>(received->items.back().msg));
    // The old worker is stopped only after the new connection is confirmed, so the player is never
    // without one.
    EXPECT_TRUE(worker.shutdown.try_recv().ok());
    EXPECT_TRUE(stats().connected);

    frame();
    ASSERT_EQ(received->items.size(), events_before + 2);
    EXPECT_TRUE(std::holds_alternative<sm::Pong>(received->items.back().msg));
    // The game now talks to the staged worker; the old incoming queue went with its resource.
    EXPECT_EQ(worker.incoming.try_send(sm::DespawnDummy{5}), engine::channel::SendStatus::Closed);
    // The resource is fetched again, as the switch has put the new connection's sender in it; the
    // message must reach the staged worker and not the old one.
    app.world().resource_mut<client::plugins::ServerSender>().tx.try_send(
        ClientMsg{cm::LeaveWorld{}});
    frame();
    EXPECT_EQ(received->items.size(), events_before + 2);
    ASSERT_EQ(staged_sent().size(), 1U);
    EXPECT_TRUE(sent().empty());
}

TEST_F(PendingTransferTest, TheLimitWinsOverAWaitingSnapshot) {
    support::LogCapture log;
    // Lets the Resume go out first, so the snapshot below would confirm the transfer if the limit
    // were not checked before it.
    stage(sm::HandshakeOk{14});
    frame();
    stage(sm::WorldSnapshot{});
    // The whole limit passes in the very frame in which the snapshot waits.
    frame(8.0);
    EXPECT_FALSE(pending());
    EXPECT_EQ(log.count("zone transfer failed (timed out) — staying on current connection"), 1U);
    // Giving up stops the staged worker and leaves the current one running.
    EXPECT_TRUE(staged.shutdown.try_recv().ok());
    EXPECT_FALSE(worker.shutdown.try_recv().ok());
}

TEST_F(PendingTransferTest, ADroppedStagedConnectionWinsOverAWaitingSnapshot) {
    support::LogCapture log;
    stage(sm::HandshakeOk{14});
    frame();
    stage(sm::WorldSnapshot{});
    // The signal and a valid confirmation wait for the same frame. The signal must win, or the
    // game would switch to a connection that is already gone.
    ASSERT_EQ(staged.disconnect.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
    frame();
    EXPECT_FALSE(pending());
    EXPECT_EQ(log.count("zone transfer failed (staging connection dropped) — staying on current "
                        "connection"),
              1U);
    EXPECT_EQ(app.world().resource<client::plugins::TransferStatus>().value,
              client::plugins::TransferStatus::Failed);
    EXPECT_TRUE(staged.shutdown.try_recv().ok());
    // The current connection is untouched.
    app.world().resource_mut<client::plugins::ServerSender>().tx.try_send(
        ClientMsg{cm::LeaveWorld{}});
    frame();
    // The message arrives at the first worker, so the sender was not replaced by the failed
    // transfer.
    EXPECT_EQ(sent().size(), 1U);
}

// The banner entities with their text sections.
std::vector<std::pair<engine::Entity, engine::TextSection>> banners(engine::App& app) {
    std::vector<std::pair<engine::Entity, engine::TextSection>> out;
    for (auto [e, children] : app.world()
                                  .query<engine::Entity, const engine::Children&,
                                         engine::With<client::plugins::TransferBanner>>()) {
        // Yields one entry per child with text, so the size is the number of banners only while
        // each has a single such child. A text without sections makes at() throw and the test
        // fail.
        for (engine::Entity child : children) {
            if (const auto* t = app.world().get<engine::Text>(child)) {
                out.emplace_back(e, t->sections.at(0));
            }
        }
    }
    return out;
}

TEST_F(NetStatsTest, BannerFollowsTheTransferStatus) {
    using client::plugins::TransferStatus;
    // Writes the status and runs one frame, since the banner is brought up to date by a system and
    // not by the write.
    auto set = [&](TransferStatus::Value v) {
        app.world().resource_mut<TransferStatus>().value = v;
        frame();
    };
    frame();
    EXPECT_TRUE(banners(app).empty());

    set(TransferStatus::Staging);
    auto shown = banners(app);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].second.value, "Entering zone...");
    EXPECT_EQ(shown[0].second.font_size, 18.0F);
    EXPECT_EQ(shown[0].second.color, engine::colors::kWhite);
    const auto* node = app.world().get<engine::Node>(shown[0].first);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->position_type, engine::PositionType::Absolute);
    EXPECT_EQ(node->left, engine::Val::percent(50.0F));
    // Half the width of 280 to the left of the middle, which centres the banner.
    EXPECT_EQ(node->margin.left, engine::Val::px(-140.0F));
    EXPECT_EQ(node->width, engine::Val::px(280.0F));
    EXPECT_EQ(node->top, engine::Val::px(16.0F));
    EXPECT_EQ(node->padding.bottom, engine::Val::px(10.0F));
    EXPECT_EQ(node->justify_content, engine::JustifyContent::Center);
    EXPECT_EQ(app.world().get<engine::BackgroundColor>(shown[0].first)->color,
              engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.6F));

    // A failure replaces it; the same value written again rebuilds it.
    set(TransferStatus::Failed);
    shown = banners(app);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].second.value, "Couldn't reach that zone — still here. Try again.");
    EXPECT_EQ(shown[0].second.color, engine::Color::rgba(1.0F, 0.5F, 0.4F, 1.0F));
    // Kept to show that the next write makes a new entity and despawns this one, instead of
    // leaving two banners.
    const engine::Entity failed_banner = shown[0].first;
    set(TransferStatus::Failed);
    ASSERT_EQ(banners(app).size(), 1U);
    EXPECT_NE(banners(app)[0].first, failed_banner);
    EXPECT_FALSE(app.world().alive(failed_banner));

    set(TransferStatus::Idle);
    EXPECT_TRUE(banners(app).empty());
}

TEST_F(NetStatsTest, FailureBannerLastsFourSecondsFromTheLatestFailure) {
    using client::plugins::TransferStatus;
    auto& status = app.world().resource_mut<TransferStatus>();
    status.value = TransferStatus::Failed;
    for (int i = 0; i < 6; ++i) {
        frame(0.5);  // 3 s of the first failure
    }
    ASSERT_EQ(app.world().resource<TransferStatus>().value, TransferStatus::Failed);
    // A new transfer is staged and fails again: a full 4 s from then.
    app.world().resource_mut<TransferStatus>().value = TransferStatus::Staging;
    // Leaving the failed state for a frame ends the first countdown. If its 3 s still counted, the
    // loop below would see the status change within two frames.
    frame(0.5);
    app.world().resource_mut<TransferStatus>().value = TransferStatus::Failed;
    // Seven frames make 3.5 s of the new failure; the eighth, after the loop, completes the 4 s
    // and sets the status back to Idle.
    for (int i = 0; i < 7; ++i) {
        frame(0.5);
        ASSERT_EQ(app.world().resource<TransferStatus>().value, TransferStatus::Failed) << i;
    }
    frame(0.5);
    EXPECT_EQ(app.world().resource<TransferStatus>().value, TransferStatus::Idle);
    EXPECT_TRUE(banners(app).empty() ||
                app.world().resource<TransferStatus>().value == TransferStatus::Idle);
    // One more frame gives the banner time to follow the status, so the check does not depend on
    // which of the two systems runs first.
    frame();
    EXPECT_TRUE(banners(app).empty());
}

}  // namespace
