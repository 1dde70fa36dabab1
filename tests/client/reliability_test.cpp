// The connection layer against servers that misbehave: one that goes silent, one that floods a
// stalled game, ones that hold connections the client no longer wants, and one that sends texts
// too large for a log line. Memory and thread counts are those of this test process.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "client/net.hpp"
#include "client/plugins/net.hpp"
#include "common/codec.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/resident.hpp"
#include "tests/support/sanitizer.hpp"
#include "tests/support/worker.hpp"

namespace {

using namespace std::chrono_literals;
using client::plugins::DisconnectedEvent;
using client::plugins::NetConfig;
using client::plugins::NetPlugin;
using common::ClientMsg;
using common::ServerMsg;
using support::GameServer;
using support::LogCapture;
using support::Script;
namespace cm = common::client_msg;
namespace sm = common::server_msg;

const std::string kStopLine = "net thread superseded by zone transfer — stopping";
const std::string kConfirmed = "zone transfer confirmed — switching to the new connection";

std::size_t resident_mib() { return support::resident_bytes().value() / (1024 * 1024); }
std::size_t thread_count() { return support::thread_count().value(); }

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

client::WorkerConfig fast_config() {
    client::WorkerConfig c;
    c.reconnect_delay = 50ms;
    c.handshake_timeout = 3s;
    return c;
}

std::size_t drain(client::NetworkEnds& ends) {
    std::size_t n = 0;
    while (ends.incoming.try_recv().ok()) {
        ++n;
    }
    return n;
}

// ---- a server that stays silent after the handshake ----

// With the game's own waits: the session ends 15 s after the last frame, the client counts
// itself disconnected, and reconnects 2 s later, while a frame loop at full speed keeps every ping
// fresh (so the unanswered-ping rule never fires).
TEST(SilentServer, IsLeftAfterTheReadTimeoutAndReconnectedToWithinTwentySeconds) {
    LogCapture log;
    GameServer server;  // answers the handshake, then nothing
    engine::App app = support::headless_app();
    app.add_plugins(NetPlugin{server.endpoint(), NetConfig{}});
    auto& lost = support::collect_events<DisconnectedEvent>(app);
    support::set_frame_delta(app, 1.0 / 60.0);

    ASSERT_TRUE(support::step_until(
        app, [&] { return app.world().resource<client::NetStats>().connected; }));
    const auto connected_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(support::step_until(
        app, [&] { return server.connection_count() >= 2; }, 20s));
    const auto elapsed = std::chrono::steady_clock::now() - connected_at;

    EXPECT_GE(elapsed, 14s);
    const auto ended = log.starting_with("session error: read timed out");
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(ended[0].level, spdlog::level::warn);
    EXPECT_TRUE(server.connection(0)->wait_closed());
    // The pings went out all along, unanswered.
    std::size_t pings = 0;
    for (const auto& m : server.connection(0)->messages()) {
        pings += std::holds_alternative<cm::Ping>(m) ? 1 : 0;
    }
    EXPECT_GE(pings, 10U);
    ASSERT_EQ(lost.items.size(), 1U);
    EXPECT_EQ(lost.items[0].reason, "Lost connection to server.");
    ASSERT_TRUE(support::step_until(
        app, [&] { return app.world().resource<client::NetStats>().connected; }));

    (void)app.world().resource_mut<client::plugins::ShutdownSender>().tx.try_send(client::Signal{});
    EXPECT_TRUE(log.wait_for(kStopLine));
}

TEST(ReadDeadline, SilenceEndsTheSessionAsAFailureThatIsSignalledAndRetried) {
    LogCapture log;
    GameServer server;
    auto config = fast_config();
    config.read_timeout = 200ms;
    auto ends = client::start_network(server.endpoint(), config);

    ASSERT_TRUE(log.wait_for("session error: read timed out"));
    EXPECT_EQ(log.starting_with("session error: read timed out")[0].level, spdlog::level::warn);
    EXPECT_TRUE(eventually([&] { return ends.disconnect.try_recv().ok(); }));
    EXPECT_TRUE(server.connection(0)->wait_closed());
    EXPECT_TRUE(server.connection(1));
    EXPECT_TRUE(support::stop_worker(ends, &server));
}

// Each frame starts the deadline afresh: a server that talks more often than the deadline keeps
// its session however long it lasts.
TEST(ReadDeadline, EveryFrameRestartsIt) {
    LogCapture log;
    GameServer server;
    auto config = fast_config();
    config.read_timeout = 300ms;
    auto ends = client::start_network(server.endpoint(), config);
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(log.wait_for("handshake ok (server v14)"));

    for (std::uint64_t i = 0; i < 20; ++i) {  // 2 s, almost seven deadlines
        conn->send(sm::Pong{i, 0});
        std::this_thread::sleep_for(100ms);
        drain(ends);
    }
    EXPECT_EQ(log.count("session error: read timed out"), 0U);
    EXPECT_EQ(server.connection_count(), 1U);
    EXPECT_FALSE(conn->closed());
    EXPECT_TRUE(support::stop_worker(ends, &server));
}

// ---- a game that does not take its messages ----

// Reading stops while the waiting messages are over the budget and goes on once the game has
// taken them; nothing is lost, and the time spent waiting for the game is no silence of the
// server's.
TEST(IncomingBudget, ReadingPausesForTheGameAndResumesWithNothingLost) {
    LogCapture log;
    GameServer server;
    auto config = fast_config();
    config.read_timeout = 200ms;
    config.incoming_budget = 1;  // every message is over it
    auto ends = client::start_network(server.endpoint(), config);
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(log.wait_for("handshake ok (server v14)"));
    for (std::uint32_t i = 0; i < 5; ++i) {
        conn->send(sm::DespawnDummy{i});
    }
    ASSERT_TRUE(eventually([&] { return ends.incoming.len() == 1; }));
    // Three deadlines long, the game takes nothing: the worker holds back, and holds on.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(ends.incoming.len(), 1U);
    EXPECT_EQ(log.count("session error: read timed out"), 0U);
    EXPECT_EQ(server.connection_count(), 1U);

    auto first = ends.incoming.try_recv();
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(std::holds_alternative<sm::HandshakeOk>(*first.value));
    for (std::uint32_t i = 0; i < 5; ++i) {
        std::optional<ServerMsg> got;
        ASSERT_TRUE(eventually([&] {
            auto next = ends.incoming.try_recv();
            if (next.ok()) got = std::move(next.value);
            return got.has_value();
        })) << i;
        ASSERT_TRUE(std::holds_alternative<sm::DespawnDummy>(*got)) << i;
        EXPECT_EQ(std::get<sm::DespawnDummy>(*got).id, i);
    }
    EXPECT_TRUE(support::stop_worker(ends, &server));
}

// The heaviest message for its frame size: deltas that are 12 bytes on the wire each but take a
// whole variant in memory, in one frame of nearly the limit.
ServerMsg heaviest_frame() {
    sm::DeltaUpdate update;
    update.deltas.assign((common::MAX_FRAME_LEN - 12) / 12,
                         common::EntityDelta{common::delta::PlayerLeft{7}});
    return update;
}

TEST(IncomingBudget, AStalledGameLoopUnderAFloodKeepsTheProcessUnder256MiB) {
#ifdef KESTRUNE_UNDER_ASAN
    // The sanitizer's quarantine holds up to 256 MiB of freed blocks and its shadow adds more.
    const std::size_t limit_mib = 768;
#else
    const std::size_t limit_mib = 256;
#endif
    LogCapture log;
    GameServer server;
    auto ends = client::start_network(server.endpoint(), fast_config());
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(log.wait_for("handshake ok (server v14)"));
    const ServerMsg heavy = heaviest_frame();
    ASSERT_LE(common::encode(heavy).size(), common::MAX_FRAME_LEN);
    conn->flood(heavy);

    // The game loop is stalled: nobody takes from the incoming queue for three seconds.
    std::size_t peak = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until && peak <= limit_mib) {
        peak = std::max(peak, resident_mib());
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LE(peak, limit_mib) << "resident memory reached " << peak << " MiB";
    RecordProperty("peak_mib", static_cast<int>(peak));
    EXPECT_LT(ends.incoming.len(), client::kIncomingCapacity);

    // Once the game takes its messages the flood goes on arriving.
    std::size_t taken = 0;
    EXPECT_TRUE(eventually(
        [&] {
            taken += drain(ends);
            return taken >= 10;
        },
        20s));
    EXPECT_TRUE(support::stop_worker(ends, &server));
}

// ---- zone transfers to servers that hold on ----

struct HeldCase {
    const char* name;
    bool confirmed;  // else the staged server never answers, and each transfer times out
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldConnections : public ::testing::TestWithParam<HeldCase> {};

// Eight transfers, each leaving a worker whose server keeps its connection open: every such
// worker closes its connection and ends, so at most two workers' threads are ever alive.
TEST_P(HeldConnections, EightTransfersKeepTheWorkerThreadsBounded) {
    const HeldCase& c = GetParam();
    LogCapture log;
    // Answers the handshake and resumes with a snapshot; never closes anything.
    Script resumes;
    resumes.on_message = [](support::ServerConnection& conn, const ClientMsg& m) {
        if (std::holds_alternative<cm::Resume>(m)) {
            conn.send(sm::InnSnapshot{});
        }
    };
    GameServer home(resumes);
    GameServer mute(Script{.handshake_reply = std::nullopt});
    const std::size_t before = thread_count();
    // One worker is a thread and its host-name lookup thread; on Windows Asio adds a thread that
    // wakes the worker for its timers.
#ifdef _WIN32
    const std::size_t per_worker = 3;
#else
    const std::size_t per_worker = 2;
#endif
    const std::size_t bound = before + 2 * per_worker;

    NetConfig config;
    config.worker.reconnect_delay = 20ms;
    config.transfer_timeout_secs = 0.5F;
    {
        engine::App app = support::headless_app();
        app.add_plugins(NetPlugin{home.endpoint(), config});
        ASSERT_TRUE(support::step_until(
            app, [&] { return app.world().resource<client::NetStats>().connected; }));

        for (std::size_t i = 0; i < 8; ++i) {
            if (c.confirmed) {
                home.connection(i)->send(sm::ZoneTransfer{home.endpoint(), "t"});
                ASSERT_TRUE(support::step_until(app, [&] {
                    return log.count(kConfirmed) == i + 1;
                })) << i;
            } else {
                home.connection(0)->send(sm::ZoneTransfer{mute.endpoint(), "t"});
                ASSERT_TRUE(support::step_until(app, [&] {
                    return mute.connection(i, 0ms) != nullptr;
                })) << i;
                support::set_frame_delta(app, 0.1);
                ASSERT_TRUE(support::step_until(app, [&] {
                    return log.count(
                               "zone transfer failed (timed out) — staying on current "
                               "connection") == i + 1;
                })) << i;
                support::set_frame_delta(app, 0.0);
            }
            ASSERT_TRUE(log.wait_for(kStopLine, i + 1)) << i;
            auto left = c.confirmed ? home.connection(i) : mute.connection(i);
            EXPECT_TRUE(left->wait_closed()) << i;
            EXPECT_TRUE(eventually([&] { return thread_count() <= bound; }))
                << "after transfer " << i << ": " << thread_count() << " threads, " << before
                << " before";
        }
        EXPECT_EQ(home.connection_count(), c.confirmed ? 9U : 1U);
        (void)app.world().resource_mut<client::plugins::ShutdownSender>().tx.try_send(
            client::Signal{});
        ASSERT_TRUE(log.wait_for(kStopLine, 9));
    }
    EXPECT_TRUE(eventually([&] { return thread_count() <= before; }))
        << thread_count() << " threads, " << before << " before";
}

INSTANTIATE_TEST_SUITE_P(Transfers, HeldConnections,
                         ::testing::Values(HeldCase{"Confirmed", true},
                                           HeldCase{"TimedOut", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- server texts in log lines ----

TEST(LogLines, ServerTextIsCutAt4KiBWithTheCountLeftOut) {
    struct Case {
        std::string text;
        std::string logged;
    };
    const std::string a4096(4096, 'a');
    const std::string e = "\xC3\xA9";  // é, two bytes
    const Case cases[] = {
        {"", ""},
        {"short", "short"},
        {a4096, a4096},
        {a4096 + "b", a4096 + "… (1 more bytes)"},
        {std::string(5000, 'x'), std::string(4096, 'x') + "… (904 more bytes)"},
        // The cut would fall inside a character: it moves before it.
        {std::string(4095, 'a') + e + "z", std::string(4095, 'a') + "… (3 more bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client::clip_for_log(c.text), c.logged) << c.text.size();
    }
}

TEST(LogLines, AHugeHandshakeReplyIsLoggedCut) {
    LogCapture log;
    const std::string huge(4 * 1000 * 1000, 'm');
    GameServer server(Script{.handshake_reply = std::vector<ServerMsg>{sm::AuthError{huge}}});
    auto ends = client::start_network(server.endpoint(), fast_config());

    ASSERT_TRUE(log.wait_until([](const auto& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const support::LogLine& l) {
            return l.text.rfind("session error: unexpected handshake reply: ", 0) == 0;
        });
    }));
    const auto line = log.starting_with("session error: unexpected handshake reply: ").at(0);
    EXPECT_EQ(line.level, spdlog::level::err);
    const std::string prefix = "session error: ";
    ASSERT_GT(line.text.size(), prefix.size() + client::kLogTextLimit);
    const std::string kept = line.text.substr(prefix.size(), client::kLogTextLimit);
    EXPECT_EQ(kept.rfind("unexpected handshake reply: AuthError", 0), 0U) << kept.substr(0, 80);
    const std::string full = "unexpected handshake reply: AuthError { reason: \"" + huge + "\" }";
    EXPECT_EQ(line.text.substr(prefix.size() + client::kLogTextLimit),
              "… (" + std::to_string(full.size() - client::kLogTextLimit) + " more bytes)");
    EXPECT_TRUE(support::stop_worker(ends, &server));
}

TEST(LogLines, AHugeZoneErrorIsLoggedCut) {
    LogCapture log;
    const std::string huge(100000, 'z');
    Script refuses;
    refuses.on_message = [huge](support::ServerConnection& conn, const ClientMsg& m) {
        if (std::holds_alternative<cm::Resume>(m)) {
            conn.send(sm::Error{7, huge});
        }
    };
    GameServer home;
    GameServer zone(refuses);
    NetConfig config;
    config.worker.reconnect_delay = 20ms;
    engine::App app = support::headless_app();
    app.add_plugins(NetPlugin{home.endpoint(), config});
    ASSERT_TRUE(support::step_until(
        app, [&] { return app.world().resource<client::NetStats>().connected; }));
    home.connection(0)->send(sm::ZoneTransfer{zone.endpoint(), "t"});
    ASSERT_TRUE(support::step_until(app, [&] { return log.count(kStopLine) == 1; }));

    const auto lines = log.starting_with("zone transfer failed (");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].text, "zone transfer failed (" + std::string(client::kLogTextLimit, 'z') +
                                 "… (" + std::to_string(huge.size() - client::kLogTextLimit) +
                                 " more bytes)) — staying on current connection");
    (void)app.world().resource_mut<client::plugins::ShutdownSender>().tx.try_send(client::Signal{});
    EXPECT_TRUE(log.wait_for(kStopLine, 2));
}

}  // namespace
