// Zone transfers between two scripted game servers, with the real workers behind NetPlugin.

#include <gtest/gtest.h>

#include <variant>

#include "client/plugins/net.hpp"
#include "engine/ui/node.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using client::plugins::PendingTransfer;
using client::plugins::ServerMsgEvent;
using client::plugins::TransferStatus;
using common::ClientMsg;
using common::ServerMsg;
using support::GameServer;
using support::Script;
namespace cm = common::client_msg;
namespace sm = common::server_msg;

// The sign that a worker left behind has noticed its shutdown signal. It has to agree with the
// text the worker logs.
const std::string kStopLine = "net thread superseded by zone transfer — stopping";

// Answers a Resume with the given messages.
Script resume_answered_with(const std::vector<ServerMsg>& answer) {
    Script s;
    // The answer is captured by copy because the script outlives this call, and callers pass
    // temporary lists. Messages other than Resume get no reply from here.
    s.on_message = [answer](support::ServerConnection& c, const ClientMsg& m) {
        if (std::holds_alternative<cm::Resume>(m)) {
            for (const auto& a : answer) {
                c.send(a);
            }
        }
    };
    return s;
}

// Connects the app to the home server before each test; zone is the usual destination. A test
// starts a transfer by sending ZoneTransfer from home_conn, then steps the app and reads the
// outcome from resources, banner, log and server connections.
class ZoneTransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client::plugins::NetConfig config;
        // Short, so that a worker which wrongly reconnects does so while the test is still
        // running.
        config.worker.reconnect_delay = 20ms;
        app.add_plugins(client::plugins::NetPlugin{home.endpoint(), config});
        // Collecting starts before the first frame, so the home server's HandshakeOk is in the
        // list too.
        events = &support::collect_events<ServerMsgEvent>(app);
        ASSERT_TRUE(support::step_until(app, [&] { return stats().connected; }));
        home_conn = home.connection(0);
        ASSERT_TRUE(home_conn);
    }

    // The workers this app still holds stop at their next attempt instead of reconnecting into
    // the tests that follow in this process.
    void TearDown() override {
        auto& world = app.world();
        if (world.contains_resource<client::plugins::ShutdownSender>()) {
            (void)world.resource_mut<client::plugins::ShutdownSender>().tx.try_send(
                client::Signal{});
        }
        // A staged worker has its own shutdown sender, apart from the current worker's. The
        // resource exists only while a transfer is pending.
        if (world.contains_resource<PendingTransfer>()) {
            (void)world.resource_mut<PendingTransfer>().shutdown.try_send(client::Signal{});
        }
    }

    client::NetStats& stats() { return app.world().resource_mut<client::NetStats>(); }
    TransferStatus::Value status() { return app.world().resource<TransferStatus>().value; }
    // The presence of the resource is itself the staged state: it goes away on confirmation and on
    // failure alike.
    bool pending() { return app.world().contains_resource<PendingTransfer>(); }

    // The texts shown by every banner in the scene.
    std::vector<std::string> banner_texts() {
        // One string per text section, over all banners. Comparing with a one-element list
        // therefore also shows that there is no second banner, and an empty list means no banner
        // text at all.
        std::vector<std::string> out;
        for (auto [e, children] : app.world()
                                      .query<engine::Entity, const engine::Children&,
                                             engine::With<client::plugins::TransferBanner>>()) {
            (void)e;
            for (engine::Entity child : children) {
                if (const auto* t = app.world().get<engine::Text>(child)) {
                    for (const auto& section : t->sections) {
                        out.push_back(section.value);
                    }
                }
            }
        }
        return out;
    }

    bool saw_event(const std::function<bool(const ServerMsg&)>& pred) {
        // Searches everything collected since SetUp, not just the latest frame.
        return std::any_of(events->items.begin(), events->items.end(),
                           [&](const ServerMsgEvent& e) { return pred(e.msg); });
    }

    // Sends a game message on whatever connection is current and says which server got it.
    bool reaches(GameServer& server, std::size_t conn_index, float degrees) {
        // The sender is looked up on each call, so the message takes whichever connection the app
        // holds at that moment.
        auto& sender = app.world().resource_mut<client::plugins::ServerSender>();
        EXPECT_EQ(sender.tx.try_send(ClientMsg{cm::Rotate{degrees}}),
                  engine::channel::SendStatus::Ok);
        auto conn = server.connection(conn_index);
        const auto has_it = [&] {
            for (const auto& m : conn->messages()) {
                // The angle identifies the message, so each call in a test needs its own value.
                // Exact comparison works because angles such as 15 and 45 have exact float forms.
                if (const auto* r = std::get_if<cm::Rotate>(&m); r && r->degrees == degrees) {
                    return true;
                }
            }
            return false;
        };
        // Frames keep running while waiting. After 2 seconds without a match the result is false,
        // which fails the caller's EXPECT_TRUE.
        return support::step_until(app, has_it, 2s);
    }

    // Members are destroyed in reverse order, so the app goes before the servers and the log
    // capture it works with.
    support::LogCapture log;
    GameServer home;
    GameServer zone{Script{}};
    engine::App app = support::headless_app();
    support::Collected<ServerMsgEvent>* events = nullptr;
    std::shared_ptr<support::ServerConnection> home_conn;
};

TEST_F(ZoneTransferTest, ConfirmedTransferSwitchesEveryQueueToTheNewServer) {
    // Set before the transfer is sent, since the new worker connects as soon as it is staged.
    // InnSnapshot confirms the transfer; the Pong behind it tests what arrives after the switch.
    zone.set_script(resume_answered_with({sm::InnSnapshot{}, sm::Pong{9, 0}}));
    home_conn->send(sm::ZoneTransfer{zone.endpoint(), "rt-1"});

    ASSERT_TRUE(support::step_until(app, [&] { return pending(); }));
    EXPECT_EQ(status(), TransferStatus::Staging);
    app.update();
    EXPECT_EQ(banner_texts(), std::vector<std::string>{"Entering zone..."});

    ASSERT_TRUE(support::step_until(app, [&] { return !pending(); }));
    EXPECT_EQ(status(), TransferStatus::Idle);
    EXPECT_TRUE(stats().connected);
    EXPECT_EQ(log.count("staging zone transfer -> " + zone.endpoint()), 1U);
    EXPECT_EQ(log.count("zone transfer confirmed — switching to the new connection"), 1U);

    // The destination saw our handshake, then the token; the snapshot became an event, and what
    // followed it arrives through the new receiver.
    const auto zone_msgs = zone.connection(0)->messages();
    ASSERT_GE(zone_msgs.size(), 2U);
    EXPECT_TRUE(std::holds_alternative<cm::Handshake>(zone_msgs[0]));
    ASSERT_TRUE(std::holds_alternative<cm::Resume>(zone_msgs[1]));
    EXPECT_EQ(std::get<cm::Resume>(zone_msgs[1]).token, "rt-1");
    ASSERT_TRUE(support::step_until(app, [&] {
        return saw_event([](const auto& m) { return std::holds_alternative<sm::Pong>(m); });
    }));
    std::vector<std::size_t> kinds;
    for (const auto& e : events->items) {
        kinds.push_back(e.msg.index());
    }
    // Indices are taken from sample messages, so reordering the variant does not break the test.
    // Comparing whole lists checks the order and rules out extra events.
    const std::vector<std::size_t> expected{
        ServerMsg(sm::HandshakeOk{}).index(), ServerMsg(sm::ZoneTransfer{}).index(),
        ServerMsg(sm::InnSnapshot{}).index(), ServerMsg(sm::Pong{}).index()};
    EXPECT_EQ(kinds, expected);
    // The staged HandshakeOk never became an event: only the home one is there.
    app.update();
    EXPECT_TRUE(banner_texts().empty());

    EXPECT_TRUE(reaches(zone, 0, 15.0F));
    // The message must have moved to the zone server, not gone to both.
    for (const auto& m : home_conn->messages()) {
        EXPECT_FALSE(std::holds_alternative<cm::Rotate>(m));
    }

    // The worker that was left ends its session at once, although its server holds the
    // connection open, and never reconnects.
    ASSERT_TRUE(log.wait_for(kStopLine));
    EXPECT_TRUE(home_conn->wait_closed());
    // A reconnect would raise this to 2.
    EXPECT_EQ(home.connection_count(), 1U);
    EXPECT_TRUE(stats().connected);
}

TEST_F(ZoneTransferTest, LosingTheOldConnectionWhileStagedIsForgottenOnConfirmation) {
    auto& lost = support::collect_events<client::plugins::DisconnectedEvent>(app);
    home_conn->send(sm::ZoneTransfer{zone.endpoint(), "rt-3"});
    // The zone's default script leaves Resume unanswered, so the transfer stays staged. Two
    // messages mean that Handshake and Resume have both arrived; the 0ms wait keeps the poll from
    // holding up the frames.
    ASSERT_TRUE(support::step_until(app, [&] {
        auto conn = zone.connection(0, 0ms);
        return conn && conn->messages().size() >= 2;
    }));
    // The home server goes away while the transfer waits: its signal waits too.
    home_conn->close();
    // Matched as literal text: the 2s in it is not this fixture's delay, which is 20 ms.
    ASSERT_TRUE(log.wait_for("server disconnected... reconnecting in 2s"));
    for (int i = 0; i < 5; ++i) {
        app.update();
    }
    EXPECT_TRUE(stats().connected);
    // The test confirms by hand, and only now. WorldSnapshot does this just as InnSnapshot does
    // elsewhere.
    zone.connection(0)->send(sm::WorldSnapshot{});
    ASSERT_TRUE(support::step_until(app, [&] { return !pending(); }));
    for (int i = 0; i < 5; ++i) {
        app.update();
    }
    EXPECT_TRUE(stats().connected);
    EXPECT_TRUE(lost.items.empty());
    EXPECT_TRUE(reaches(zone, 0, 45.0F));
}

TEST_F(ZoneTransferTest, ATransferFromTheNewServerIsStagedAndStopsTheWorkerItLeaves) {
    GameServer third(resume_answered_with({sm::InnSnapshot{}}));
    zone.set_script(resume_answered_with({sm::WorldSnapshot{}}));
    home_conn->send(sm::ZoneTransfer{zone.endpoint(), "first"});
    // Not pending is also true before the transfer is staged, so the connection count has to show
    // that it got under way.
    ASSERT_TRUE(
        support::step_until(app, [&] { return !pending() && zone.connection_count() == 1; }));
    ASSERT_TRUE(support::step_until(app, [&] {
        return log.count("zone transfer confirmed — switching to the new connection") == 1;
    }));

    zone.connection(0)->send(sm::ZoneTransfer{third.endpoint(), "second"});
    // The log keeps the first confirmation, so the second transfer is done at a count of 2.
    ASSERT_TRUE(support::step_until(app, [&] {
        return log.count("zone transfer confirmed — switching to the new connection") == 2;
    }));
    EXPECT_EQ(std::get<cm::Resume>(third.connection(0)->messages().at(1)).token, "second");
    EXPECT_TRUE(reaches(third, 0, 60.0F));

    // Both workers that were left stop and let go of their servers; the current one stays.
    ASSERT_TRUE(log.wait_for(kStopLine, 2));
    // The stop line was awaited twice, once for the home worker and once for the zone worker.
    EXPECT_TRUE(home_conn->wait_closed());
    EXPECT_TRUE(zone.connection(0)->wait_closed());
    EXPECT_EQ(home.connection_count(), 1U);
    EXPECT_EQ(zone.connection_count(), 1U);
    EXPECT_FALSE(third.connection(0)->closed());
}

TEST_F(ZoneTransferTest, ASecondTransferWhileOneIsStagedIsIgnored) {
    // An unreachable first target keeps the transfer staged until the time limit, so the second
    // message finds it still pending.
    const support::RefusingPort down;
    const std::string nowhere = down.endpoint();
    home_conn->send(sm::ZoneTransfer{nowhere, "a"});
    home_conn->send(sm::ZoneTransfer{zone.endpoint(), "b"});
    const std::string warning = "ZoneTransfer received with one already staging — ignoring";
    ASSERT_TRUE(support::step_until(app, [&] { return log.count(warning) == 1; }));
    EXPECT_EQ(log.count("staging zone transfer -> " + nowhere), 1U);
    EXPECT_EQ(log.count("staging zone transfer -> " + zone.endpoint()), 0U);
    EXPECT_TRUE(pending());
    EXPECT_EQ(zone.connection_count(), 0U);
}

// One way for a staged transfer to fail.
struct FailureCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Null: the destination cannot be reached at all.
    std::function<Script()> script;
    // The text expected between the brackets of the failure warning.
    std::string reason;
    // The failure comes from the 8-second limit, so frame time must pass.
    bool needs_time;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ZoneTransferFailure : public ZoneTransferTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ZoneTransferFailure, AbandonsTheStagedConnectionAndKeepsTheCurrentOne) {
    const FailureCase& c = GetParam();
    std::string target;
    support::RefusingPort down;
    if (c.script) {
        zone.set_script(c.script());
        target = zone.endpoint();
    } else {
        target = down.endpoint();
    }
    home_conn->send(sm::ZoneTransfer{target, "rt-2"});
    ASSERT_TRUE(support::step_until(app, [&] { return pending(); }));

    if (c.needs_time) {
        // Time may move only once the session is up; otherwise the limit could strike while the
        // worker is still connecting.
        if (c.script) {
            ASSERT_TRUE(support::step_until(app, [&] {
                auto conn = zone.connection(0, 0ms);
                return conn && conn->messages().size() >= 2;  // our Resume is there
            }));
        }
        support::set_frame_delta(app, 0.5);
        // Fifteen frames of 0.5 s make 7.5 s, still under the limit. The sixteenth reaches 8.0 s
        // and fails the transfer.
        for (int i = 0; i < 15; ++i) {
            app.update();
            ASSERT_TRUE(pending()) << "failed early, after " << (i + 1) * 0.5 << " s";
        }
        app.update();
        EXPECT_FALSE(pending());
    } else {
        ASSERT_TRUE(support::step_until(app, [&] { return !pending(); }));
    }
    // Time is frozen so that the frames run by the checks below do not use up the banner's 4
    // seconds.
    support::set_frame_delta(app, 0.0);

    const std::string warning =
        "zone transfer failed (" + c.reason + ") — staying on current connection";
    ASSERT_EQ(log.count(warning), 1U) << "log: " << [&] {
        std::string all;
        for (const auto& l : log.lines()) all += l.text + "\n";
        return all;
    }();
    EXPECT_EQ(log.starting_with("zone transfer failed")[0].level, spdlog::level::warn);
    EXPECT_EQ(status(), TransferStatus::Failed);
    app.update();
    EXPECT_EQ(banner_texts(),
              std::vector<std::string>{"Couldn't reach that zone — still here. Try again."});

    // Still on the home connection, still counted as connected.
    EXPECT_TRUE(stats().connected);
    EXPECT_TRUE(reaches(home, 0, 30.0F));

    // The failure banner stays 4 seconds of frame time, counted from the frame of the failure
    // (which, for a timeout, already lasted half a second).
    support::set_frame_delta(app, 0.5);
    // Seven frames make 3.5 s and the eighth reaches 4.0 s. After a timeout the failing frame
    // already counted 0.5 s, so six frames are enough to reach 3.5 s.
    for (int i = c.needs_time ? 1 : 0; i < 7; ++i) {
        app.update();
        ASSERT_EQ(status(), TransferStatus::Failed) << i;
    }
    app.update();
    EXPECT_EQ(status(), TransferStatus::Idle);
    // The banner is gone one frame after the status returns to Idle.
    app.update();
    EXPECT_TRUE(banner_texts().empty());

    // The abandoned worker stops at once, whether it was connecting or in session.
    EXPECT_TRUE(log.wait_for(kStopLine));
    // Null in the Unreachable case, where the zone server was never contacted.
    if (auto conn = zone.connection(0, 0ms)) {
        EXPECT_TRUE(conn->wait_closed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ZoneTransferFailure,
    ::testing::Values(
        FailureCase{"Unreachable", nullptr, "timed out", true},
        FailureCase{"ResumeRefused",
                    [] { return resume_answered_with({sm::AuthError{"bad token"}}); }, "timed out",
                    true},
        FailureCase{"HandshakeRefused",
                    [] {
                        // A mismatch in place of HandshakeOk is reported as a dropped connection.
                        return Script{.handshake_reply =
                                          std::vector<ServerMsg>{sm::VersionMismatch{13}}};
                    },
                    "staging connection dropped", false},
        FailureCase{"ClosedAfterHandshake", [] { return Script{.then = Script::Then::Close}; },
                    "staging connection dropped", false},
        FailureCase{"VersionMismatchAfterHandshake",
                    [] {
                        // With HandshakeOk sent first, the mismatch gets a reason of its own.
                        return Script{.handshake_reply = std::vector<ServerMsg>{
                                          sm::HandshakeOk{14}, sm::VersionMismatch{15}}};
                    },
                    "protocol version mismatch on destination", false},
        FailureCase{"ErrorAfterResume",
                    [] {
                        // The server's error text is itself the reason, unlike AuthError above,
                        // which lets the limit run out.
                        return resume_answered_with({sm::Error{7, "zone full"}});
                    },
                    "zone full", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
