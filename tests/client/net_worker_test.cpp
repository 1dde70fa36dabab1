// The connection worker against a scripted game server on the loopback interface.

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <string>
#include <utility>
#include <variant>

#include "client/net.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/worker.hpp"

namespace {

using namespace std::chrono_literals;
using common::ClientMsg;
using common::ServerMsg;
using support::GameServer;
using support::LogCapture;
using support::Script;
namespace cm = common::client_msg;
namespace sm = common::server_msg;

// Short waits so that reconnect cycles take milliseconds.
client::WorkerConfig fast_config() {
    // The three-second handshake limit leaves a scripted reply ample time to arrive. Tests that
    // want the timeout itself lower it on their own copy of the config.
    client::WorkerConfig c;
    c.reconnect_delay = 50ms;
    c.handshake_timeout = 3s;
    return c;
}
// The line that ends a session the server closed, naming fast_config's pause.
constexpr const char* kServerGoneLine = "server disconnected... reconnecting in 50ms";

// Waits for the next message on the main side's incoming queue.
std::optional<ServerMsg> next_incoming(client::NetworkEnds& ends,
                                       std::chrono::milliseconds timeout = 5s) {
    // The deadline uses the steady clock, so a change of the system time can neither stretch nor
    // cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto got = ends.incoming.try_recv();
        if (got.ok()) {
            return std::move(*got.value);
        }
        // A closed queue is treated like an empty one here: polling goes on until the deadline,
        // and the caller gets nullopt in both cases.
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// Counts by consuming: a second call sees just the signals sent since the first. The count stops
// at the first receive that gives nothing, so it is a snapshot and does not wait for signals still
// to come.
std::size_t drain_signals(client::NetworkEnds& ends) {
    std::size_t n = 0;
    while (ends.disconnect.try_recv().ok()) {
        ++n;
    }
    return n;
}

// Stops the worker (ending its session on the server) so it does not outlive the test.
struct WorkerGuard {
    // Held by reference, so the guard has to be declared after the ends and the server. Locals are
    // destroyed in reverse order, which stops the worker while both still exist.
    client::NetworkEnds& ends;
    // Stays null in tests where no server listens.
    GameServer* server = nullptr;
    // A non-fatal check, because GoogleTest's fatal assertions return from the enclosing function
    // in a way a destructor does not allow.
    ~WorkerGuard() { EXPECT_TRUE(support::stop_worker(ends, server)); }
};

// The server announces 15 while the client's own version is 14. With two different numbers the
// test can tell which one ends up in the log and which one in the forwarded message.
TEST(NetWorker, HandshakeIsTheFirstFrameAndOkIsForwardedWithOurVersion) {
    LogCapture log;
    GameServer server(Script{.handshake_reply = std::vector<ServerMsg>{sm::HandshakeOk{15}}});
    auto ends = client::start_network(server.endpoint(), fast_config());
    WorkerGuard guard{ends, &server};

    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    // Nine bytes are a four-byte length and a payload of five. The range compared below reads that
    // far, so a shorter stream has to end the test here.
    ASSERT_TRUE(conn->wait_for_bytes(9));
    // The length 5 comes first, little-endian. The payload is a four-byte tag of 0 and then the
    // single byte 0x0E, which is 14, the client's version.
    const common::Bytes expected{0x05, 0, 0, 0, 0x00, 0, 0, 0, 0x0E};
    const auto got = conn->received_bytes();
    EXPECT_EQ(common::Bytes(got.begin(), got.begin() + 9), expected);

    auto msg = next_incoming(ends);
    ASSERT_TRUE(msg);
    ASSERT_TRUE(std::holds_alternative<sm::HandshakeOk>(*msg));
    // The server sent 15, but the game receives 14; the 15 shows up in the log line alone.
    EXPECT_EQ(std::get<sm::HandshakeOk>(*msg).server_version, 14);

    ASSERT_TRUE(log.wait_for("handshake ok (server v15)"));
    const auto lines = log.lines();
    // The indexing below needs three lines, so a shorter log ends the test instead of reading past
    // the end.
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0],
              (support::LogLine{spdlog::level::info, "connecting to " + server.endpoint() + "…"}));
    EXPECT_EQ(lines[1], (support::LogLine{spdlog::level::info, "connected"}));
    EXPECT_EQ(lines[2], (support::LogLine{spdlog::level::info, "handshake ok (server v15)"}));
    // A signal stands for a session that ended, and this one is still open.
    EXPECT_EQ(drain_signals(ends), 0U);
}

TEST(NetWorker, VersionMismatchEndsEverySessionAndIsRetried) {
    LogCapture log;
    GameServer server(Script{.handshake_reply = std::vector<ServerMsg>{sm::VersionMismatch{13}}});
    auto ends = client::start_network(server.endpoint(), fast_config());
    WorkerGuard guard{ends, &server};

    const std::string mismatch = "session error: version mismatch: server=13 us=14";
    // The count of 2 asks for a second mismatch, which takes a second session.
    ASSERT_TRUE(log.wait_for(mismatch, 2));
    // The third connecting line comes after the second session has been wound up and its pause has
    // passed, so both disconnect signals are already queued when they are counted below.
    ASSERT_TRUE(log.wait_for("connecting to " + server.endpoint() + "…", 3));

    // Each attempt: connecting, connected, the error; nothing reaches the game.
    std::vector<support::LogLine> first_cycles;
    for (const auto& l : log.lines()) {
        // The worker keeps retrying while the test reads, so the log is longer than two cycles.
        // Two cycles of three lines make the six that are compared.
        if (first_cycles.size() < 6) {
            first_cycles.push_back(l);
        }
    }
    const support::LogLine connecting{spdlog::level::info,
                                      "connecting to " + server.endpoint() + "…"};
    const support::LogLine connected{spdlog::level::info, "connected"};
    const support::LogLine error{spdlog::level::err, mismatch};
    EXPECT_EQ(first_cycles, (std::vector<support::LogLine>{connecting, connected, error, connecting,
                                                           connected, error}));
    EXPECT_GE(server.connection_count(), 2U);
    // A lower bound, since further sessions may have ended by now.
    EXPECT_GE(drain_signals(ends), 2U);
    EXPECT_TRUE(ends.incoming.try_recv().empty());
}

TEST(NetWorker, RefusedConnectionIsRetriedWithoutDisconnectSignals) {
    LogCapture log;
    const support::RefusingPort down;
    const std::string addr = down.endpoint();
    auto ends = client::start_network(addr, fast_config());
    WorkerGuard guard{ends};

    // A second failure proves the retry; the first would also appear if the worker gave up after
    // one attempt.
    ASSERT_TRUE(log.wait_until([](const auto& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const support::LogLine& l) {
                   return l.level == spdlog::level::err && l.text.rfind("connect error: ", 0) == 0;
               }) >= 2;
    }));
    // An attempt logs its connecting line before its outcome. If the newest line is a connecting
    // one, that attempt has no error yet and one extra is allowed: connecting, error, connecting,
    // error, connecting gives 3 on the left and 2 + 1 on the right.
    EXPECT_EQ(log.count("connecting to " + addr + "…"),
              log.starting_with("connect error: ").size() +
                  (log.lines().back().text.rfind("connecting", 0) == 0 ? 1U : 0U));
    // The system's own words: "Connection refused" on Linux.
    const std::error_code refused = asio::error::connection_refused;
    // The expected text is built from the error code, so the test does not depend on how a
    // platform words it.
    EXPECT_EQ(log.starting_with("connect error: ")[0].text, "connect error: " + refused.message());
    EXPECT_EQ(log.count("connected"), 0U);
    // No connection was made, so no session ended and the game has nothing to be told.
    EXPECT_EQ(drain_signals(ends), 0U);
}

TEST(NetWorker, UnresolvableAndMalformedEndpointsFailTheAttempt) {
    LogCapture log;
    // Without a port the text is no socket address. The failure is reported with the same prefix
    // as a refused connection and likewise sends no signal.
    auto ends = client::start_network("no-port-here", fast_config());
    WorkerGuard guard{ends};
    ASSERT_TRUE(log.wait_for("connect error: invalid socket address"));
    EXPECT_EQ(drain_signals(ends), 0U);
}

// How a live session can end, and how the worker reports it.
struct SessionEnd {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores, and has to be unique within the suite.
    const char* name;
    // Runs on the test's thread and acts on the server's side of the connection.
    std::function<void(support::ServerConnection&)> end;
    spdlog::level::level_enum level;
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const SessionEnd& e, std::ostream* os) { *os << e.name; }

class NetWorkerSessionEnd : public ::testing::TestWithParam<SessionEnd> {};

TEST_P(NetWorkerSessionEnd, IsClassifiedSignalledAndFollowedByANewAttempt) {
    const SessionEnd& param = GetParam();
    LogCapture log;
    GameServer server;
    auto ends = client::start_network(server.endpoint(), fast_config());
    WorkerGuard guard{ends, &server};

    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(next_incoming(ends));  // the forwarded HandshakeOk
    param.end(*conn);

    ASSERT_TRUE(log.wait_for(param.line));
    EXPECT_EQ(log.starting_with(param.line).at(0).level, param.level);
    // The signal goes out right after the line; the next attempt follows the pause.
    auto again = server.connection(1);
    ASSERT_TRUE(again);
    // Exactly one: the second connection shows that the first session is over, and nothing has
    // ended the second.
    EXPECT_EQ(drain_signals(ends), 1U);
    // The first session's HandshakeOk was taken out above, so this one can only come from the
    // second session.
    auto msg = next_incoming(ends);
    ASSERT_TRUE(msg);
    EXPECT_TRUE(std::holds_alternative<sm::HandshakeOk>(*msg));
}

// An end caused by the peer going away is logged at info level and names the pause. A breach of
// the framing is logged as an error with its reason.
INSTANTIATE_TEST_SUITE_P(
    Ends, NetWorkerSessionEnd,
    ::testing::Values(SessionEnd{"ServerCloses", [](auto& c) { c.close(); }, spdlog::level::info,
                                 kServerGoneLine},
                      SessionEnd{"ServerResets", [](auto& c) { c.reset(); }, spdlog::level::info,
                                 kServerGoneLine},
                      SessionEnd{"ZeroLengthFrame",
                                 [](auto& c) {
                                     // A length prefix of 0 with nothing after it; the prefix
                                     // alone is enough to end the session.
                                     c.send_bytes({0, 0, 0, 0});
                                 },
                                 spdlog::level::err, "session error: received zero-length frame"},
                      SessionEnd{"OversizedFrame",
                                 [](auto& c) {
                                     // Little-endian, this is 1 + 0x40 * 65536 = 4194305, one byte
                                     // over the limit. No payload follows, so the worker has to
                                     // refuse the frame from its length alone.
                                     c.send_bytes({1, 0, 0x40, 0});
                                 },
                                 spdlog::level::err,
                                 "session error: frame too large: 4194305 bytes (max 4194304)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A handshake that fails before the session's writer ever started.
struct FailedHandshake {
    const char* name;
    // With nullopt the server accepts the connection but never answers the handshake.
    std::optional<std::vector<ServerMsg>> reply;
    std::string line;
};

void PrintTo(const FailedHandshake& f, std::ostream* os) { *os << f.name; }

class NetWorkerFailedHandshake : public ::testing::TestWithParam<FailedHandshake> {};

TEST_P(NetWorkerFailedHandshake, ClosesTheConnectionBeforeThePause) {
    const FailedHandshake& param = GetParam();
    LogCapture log;
    GameServer server(Script{.handshake_reply = param.reply});
    auto config = fast_config();
    // The pause is long so that the close can be told from a reconnect: the 700ms wait for it
    // below ends well before a second attempt is due.
    config.reconnect_delay = 1500ms;
    // Matters to the NoAnswer case, where the worker has to run into the limit before it logs its
    // line.
    config.handshake_timeout = 100ms;
    auto ends = client::start_network(server.endpoint(), config);
    WorkerGuard guard{ends, &server};

    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(log.wait_for(param.line));
    // Well inside the pause: the server already sees the close, and no new attempt was made.
    EXPECT_TRUE(conn->wait_closed(700ms));
    // Still one connection, so the close seen above happened during the pause and not on the way
    // to a new attempt.
    EXPECT_EQ(server.connection_count(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NetWorkerFailedHandshake,
    ::testing::Values(
        FailedHandshake{"VersionMismatch", std::vector<ServerMsg>{sm::VersionMismatch{13}},
                        "session error: version mismatch: server=13 us=14"},
        FailedHandshake{"Unexpected", std::vector<ServerMsg>{sm::Pong{1, 2}},
                        "session error: unexpected handshake reply: Pong { server_tick: 1, "
                        "client_tick: 2 }"},
        FailedHandshake{"NoAnswer", std::nullopt, "session error: handshake timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetWorker, UnexpectedHandshakeReplyIsLoggedWithoutItsSecrets) {
    LogCapture log;
    GameServer server(
        Script{.handshake_reply = std::vector<ServerMsg>{sm::LoginOk{"tok-SECRET", 42, "arin"}}});
    auto ends = client::start_network(server.endpoint(), fast_config());
    WorkerGuard guard{ends, &server};

    // Waits for the prefix alone, because the rest of the line is what the checks below examine.
    ASSERT_TRUE(log.wait_until([](const auto& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const support::LogLine& l) {
            return l.text.rfind("session error: unexpected handshake reply: ", 0) == 0;
        });
    }));
    const auto line = log.starting_with("session error: unexpected handshake reply: ").at(0);
    EXPECT_EQ(line.level, spdlog::level::err);
    // The reply is described by its type and harmless fields, while the token is replaced by a
    // placeholder. A change to how messages are printed must keep the token out of the log.
    EXPECT_EQ(line.text.find("tok-SECRET"), std::string::npos);
    EXPECT_NE(line.text.find("LoginOk"), std::string::npos);
    EXPECT_NE(line.text.find("<redacted>"), std::string::npos);
    EXPECT_NE(line.text.find("\"arin\""), std::string::npos);
    EXPECT_TRUE(ends.incoming.try_recv().empty());
}

TEST(NetWorker, UnansweredHandshakeTimesOutAndIsRetried) {
    LogCapture log;
    GameServer server(Script{.handshake_reply = std::nullopt});
    auto config = fast_config();
    config.handshake_timeout = 100ms;
    auto ends = client::start_network(server.endpoint(), config);
    WorkerGuard guard{ends, &server};

    ASSERT_TRUE(log.wait_for("session error: handshake timed out"));
    EXPECT_EQ(log.starting_with("session error: handshake timed out")[0].level, spdlog::level::err);
    ASSERT_TRUE(server.connection(1));
    // The server stays silent on later connections too, so more than one session may have timed
    // out by now.
    EXPECT_GE(drain_signals(ends), 1U);
}

TEST(NetWorker, MessagesQueuedBeforeTheHandshakeGoOutInOrderAndThe257thIsDropped) {
    // The server is scripted not to reply, so the test decides when the handshake completes and
    // can fill the queue before that.
    GameServer server(Script{.handshake_reply = std::nullopt});
    auto ends = client::start_network(server.endpoint(), fast_config());
    WorkerGuard guard{ends, &server};

    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    // Once the handshake has arrived, the worker is waiting for the reply. It takes nothing from
    // the outgoing queue meanwhile, so the queue fills at exactly 256.
    ASSERT_TRUE(conn->wait_for_messages(1));
    for (std::uint64_t i = 0; i < 256; ++i) {
        ASSERT_EQ(ends.outgoing.try_send(ClientMsg{cm::SelectCharacter{i}}),
                  engine::channel::SendStatus::Ok);
    }
    // This is the 257th message. It is refused at once with Full instead of blocking the caller,
    // and is not kept for later.
    EXPECT_EQ(ends.outgoing.try_send(ClientMsg{cm::SelectCharacter{256}}),
              engine::channel::SendStatus::Full);

    conn->send(ServerMsg{sm::HandshakeOk{14}});
    // The handshake and the 256 queued messages. The handshake takes index 0, so the message with
    // id i sits at i + 1.
    ASSERT_TRUE(conn->wait_for_messages(257));
    const auto msgs = conn->messages();
    ASSERT_TRUE(std::holds_alternative<cm::Handshake>(msgs[0]));
    for (std::uint64_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::holds_alternative<cm::SelectCharacter>(msgs[i + 1]));
        EXPECT_EQ(std::get<cm::SelectCharacter>(msgs[i + 1]).character_id, i);
    }
    // A message sent now follows them; the dropped one never shows up.
    ASSERT_EQ(ends.outgoing.try_send(ClientMsg{cm::SelectCharacter{999}}),
              engine::channel::SendStatus::Ok);
    ASSERT_TRUE(conn->wait_for_messages(258));
    // Index 257 follows the handshake and the 256 queued messages. Had the refused message been
    // kept, its id 256 would stand here instead of 999.
    EXPECT_EQ(std::get<cm::SelectCharacter>(conn->messages()[257]).character_id, 999U);
}

TEST(NetWorker, MessagesQueuedWhileTheServerIsDownWaitForItAcrossAttempts) {
    LogCapture log;
    support::RefusingPort down;
    auto ends = client::start_network(down.endpoint(), fast_config());
    for (std::uint64_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ends.outgoing.try_send(ClientMsg{cm::SelectCharacter{i}}),
                  engine::channel::SendStatus::Ok);
    }
    // Several refused attempts pass; the queue is kept through all of them.
    ASSERT_TRUE(log.wait_until([](const auto& lines) {
        // The second error shows that the queue has outlived at least one complete failed attempt
        // and its pause.
        return std::count_if(lines.begin(), lines.end(), [](const support::LogLine& l) {
                   return l.text.rfind("connect error: ", 0) == 0;
               }) >= 2;
    }));

    // The port has to be given up before the server can bind it. The worker keeps trying the
    // address it was started with, so the server must appear on that same port.
    down.release();
    GameServer server(Script{}, down.port());
    WorkerGuard guard{ends, &server};
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    // The handshake and the three messages queued while nothing was listening.
    ASSERT_TRUE(conn->wait_for_messages(4));
    const auto msgs = conn->messages();
    ASSERT_TRUE(std::holds_alternative<cm::Handshake>(msgs[0]));
    for (std::uint64_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::holds_alternative<cm::SelectCharacter>(msgs[i + 1]));
        EXPECT_EQ(std::get<cm::SelectCharacter>(msgs[i + 1]).character_id, i);
    }
}

TEST(NetWorker, MessagesTakenOverBeforeTheSessionEndsAreStillWritten) {
    LogCapture log;
    GameServer server;
    auto ends = client::start_network(server.endpoint(), fast_config());
    WorkerGuard guard{ends, &server};
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(next_incoming(ends));  // the handshake is done
    // With the server no longer reading, the socket buffers fill up and the worker's writes stall.
    conn->pause_reading();

    // Far more than the socket buffers hold: the writer stalls with most of them still queued.
    const std::string bulk(200 * 1024, 'x');
    // The leading number makes each text unique, so a lost, repeated or reordered message shows up
    // in the comparison at the end.
    const auto text = [&](std::size_t i) { return std::to_string(i) + bulk; };
    for (std::size_t i = 0; i < client::kOutgoingCapacity; ++i) {
        ASSERT_EQ(ends.outgoing.try_send(ClientMsg{cm::RequestLoginOtp{text(i)}}),
                  engine::channel::SendStatus::Ok);
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // An empty queue means the worker has taken over all the messages, though most are not yet
    // written. The stream must not be closed earlier, because the test is about messages already
    // taken over.
    while (ends.outgoing.len() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ends.outgoing.len(), 0U);

    // The server's end of stream ends the session, which first waits for its writer.
    conn->close_sending();
    const std::string end_line = kServerGoneLine;
    // The line is expected not to come: for 300ms the session stays open because its writer is
    // still stalled.
    EXPECT_FALSE(log.wait_for(end_line, 1, 300ms));
    conn->resume_reading();
    // One more than the capacity, for the handshake. The longer limit allows for the volume, about
    // 200 KiB per message.
    ASSERT_TRUE(conn->wait_for_messages(1 + client::kOutgoingCapacity, 10s));
    const auto msgs = conn->messages();
    for (std::size_t i = 0; i < client::kOutgoingCapacity; ++i) {
        ASSERT_TRUE(std::holds_alternative<cm::RequestLoginOtp>(msgs[i + 1]));
        // Fatal on purpose: the loop stops at the first mismatch instead of reporting further
        // texts of this size.
        ASSERT_EQ(std::get<cm::RequestLoginOtp>(msgs[i + 1]).email, text(i)) << i;
    }
    EXPECT_TRUE(log.wait_for(end_line));
    EXPECT_TRUE(conn->wait_closed());
}

// There is no guard here, since stopping the worker is the very thing under test.
TEST(NetWorker, ShutdownEndsTheSessionAtOnceAndTheThreadWithIt) {
    LogCapture log;
    GameServer server;
    auto ends = client::start_network(server.endpoint(), fast_config());

    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(next_incoming(ends));
    ASSERT_EQ(ends.shutdown.try_send(client::Signal{}), engine::channel::SendStatus::Ok);

    // The server holds the connection open; the worker closes it and stops without a session end
    // line, a disconnect signal or a pause.
    ASSERT_TRUE(log.wait_for("net thread superseded by zone transfer — stopping"));
    EXPECT_TRUE(conn->wait_closed());
    EXPECT_EQ(log.count(kServerGoneLine), 0U);
    EXPECT_TRUE(log.starting_with("session error").empty());
    EXPECT_EQ(log.lines().back().level, spdlog::level::info);
    EXPECT_EQ(drain_signals(ends), 0U);
    EXPECT_EQ(server.connection_count(), 1U);
    // The thread has ended: its queue ends report closed once drained.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Closed is reported after the remaining messages have been taken and the worker's sending end
    // is gone, so the loop discards whatever is left until then.
    while (!ends.incoming.try_recv().closed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ends.incoming.try_recv().closed());
}

// The signal cuts short whatever the worker waits on, not only a session.
TEST(NetWorker, ShutdownCutsShortAnUnansweredHandshakeAndThePause) {
    struct Case {
        const char* what;
        Script script;
        const char* reached;  // the log line after which the signal is sent
    };
    const Case cases[] = {
        {"handshake", Script{.handshake_reply = std::nullopt}, "connected"},
        {"pause", Script{.then = Script::Then::Close},
         "server disconnected... reconnecting in 60s"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        GameServer server(c.script);
        auto config = fast_config();
        // Both waits are far longer than the five seconds allowed for the stop, so a worker that
        // sat either of them out would fail the check.
        config.reconnect_delay = 60s;
        config.handshake_timeout = 60s;
        auto ends = client::start_network(server.endpoint(), config);
        // The line shows that the worker has reached the wait in question; a signal sent earlier
        // could catch it at some other step.
        ASSERT_TRUE(log.wait_for(c.reached)) << c.what;
        ASSERT_EQ(ends.shutdown.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
        EXPECT_TRUE(support::stop_worker(ends, nullptr, 5s)) << c.what;
        EXPECT_EQ(log.count("net thread superseded by zone transfer — stopping"), 1U) << c.what;
        EXPECT_TRUE(server.connection(0)->wait_closed()) << c.what;
    }
}

// The line that ends a session names the pause that follows, as configured.
TEST(NetWorker, TheServerGoneLineNamesTheConfiguredPause) {
    // Whole seconds are written in seconds and anything else in milliseconds: 1500ms stays 1500ms,
    // and 90s is not turned into minutes. The first case takes the default pause, which is two
    // seconds.
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {client::WorkerConfig{}.reconnect_delay, "2s"}, {1500ms, "1500ms"}, {90s, "90s"}};
    for (const auto& [pause, text] : cases) {
        LogCapture log;
        GameServer server(Script{.then = Script::Then::Close});
        auto config = fast_config();
        config.reconnect_delay = pause;
        auto ends = client::start_network(server.endpoint(), config);
        ASSERT_TRUE(log.wait_for(std::string("server disconnected... reconnecting in ") + text))
            << text;
        // Even the shortest pause here is 1500ms, so a second session has not had time to end and
        // log the line again.
        EXPECT_EQ(log.starting_with("server disconnected").size(), 1U) << text;
        // Cuts the pause short; otherwise the last case would take 90 seconds.
        ASSERT_EQ(ends.shutdown.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
        EXPECT_TRUE(support::stop_worker(ends, nullptr, 5s)) << text;
    }
}

TEST(NetWorker, WithTheMainSideGoneMessagesAreDroppedAndReadingGoesOn) {
    LogCapture log;
    GameServer server;
    auto ends = client::start_network(server.endpoint(), fast_config());
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    // The handshake is awaited through the log, which does not depend on the receiving end that is
    // about to be dropped.
    ASSERT_TRUE(log.wait_for("handshake ok (server v14)"));
    ends.incoming = {};  // the game let go of its receiving end

    // Far more than the queue holds: a worker that waited for room would never read the close.
    for (std::uint32_t i = 0; i < 3 * client::kIncomingCapacity; ++i) {
        conn->send(ServerMsg{sm::DespawnDummy{i}});
    }
    // The close is queued behind all the messages, so the line below can appear only after the
    // worker has read through them.
    conn->close();
    EXPECT_TRUE(log.wait_for(kServerGoneLine));
    ASSERT_EQ(ends.shutdown.try_send(client::Signal{}), engine::channel::SendStatus::Ok);
    // The receiving end has been replaced, so the stop is observed in the log and not by a closed
    // queue.
    EXPECT_TRUE(log.wait_for("net thread superseded by zone transfer — stopping"));
}

TEST(NetWorker, ClassifiesEndTextsByTheThreeWords) {
    struct Case {
        const char* text;
        // True for the ends reported as the server having gone, false for those reported as
        // session errors.
        bool peer;
    };
    const Case cases[] = {
        {"early eof", true},
        {"Connection reset by peer", true},
        {"Broken pipe", true},
        {"received zero-length frame", false},
        {"version mismatch: server=13 us=14", false},
        {"handshake timed out", false},
    };
    for (const auto& c : cases) {
        // The decision rests on the text alone, so rewording an error message can change how the
        // end of a session is reported.
        EXPECT_EQ(client::is_peer_disconnect(c.text), c.peer) << c.text;
    }
}

}  // namespace
