#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/protocol.hpp"
#include "engine/channel/channel.hpp"

namespace spdlog {
class logger;
}

namespace client {

// The one log target of the client: its connection layer.
inline constexpr const char* kNetTarget = "client::plugins::net";

// The connection layer's logger, created on first use (standard error, info and above unless
// SPDLOG_LEVEL says otherwise).
[[nodiscard]] const std::shared_ptr<spdlog::logger>& net_log();
// Applies the SPDLOG_LEVEL filter, if set, and creates the logger; main calls it first thing.
void init_logging();

// An empty message on the disconnect and shutdown queues.
struct Signal {};

inline constexpr std::size_t kOutgoingCapacity = 256;
inline constexpr std::size_t kIncomingCapacity = 256;
inline constexpr std::size_t kDisconnectCapacity = 4;
inline constexpr std::size_t kShutdownCapacity = 1;

// The worker's waits. The defaults are what the game uses; tests shorten them.
struct WorkerConfig {
    std::chrono::milliseconds reconnect_delay{2000};
    std::chrono::milliseconds bridge_period{8};
    // A server that accepts the connection but never answers the handshake.
    std::chrono::milliseconds handshake_timeout{10000};
    // A session that receives no frame for this long after its handshake has lost its server (a
    // live one answers the pings sent every second).
    std::chrono::milliseconds read_timeout{15000};
    // Reading pauses while the messages waiting for the game hold more than this (their frame
    // bytes or their decoded size, whichever is larger), and goes on once the game has taken them.
    // A frame takes what waited, so this also bounds a frame's share of a flood and, with the
    // events that stay readable for two frames, the memory a flood holds.
    std::size_t incoming_budget = std::size_t{8} << 20;
};

// Longest stretch of server-provided text that a log line carries.
inline constexpr std::size_t kLogTextLimit = 4096;

// `text` as a log line may carry it: cut after kLogTextLimit bytes (at a character boundary),
// followed by a note of how many bytes were left out.
[[nodiscard]] std::string clip_for_log(std::string_view text);

// The main thread's ends of one worker's four queues.
struct NetworkEnds {
    engine::channel::Sender<common::ClientMsg> outgoing;
    engine::channel::Receiver<common::ServerMsg> incoming;
    engine::channel::Receiver<Signal> disconnect;
    engine::channel::Sender<Signal> shutdown;
};

// Starts a detached connection worker for `addr` (host:port) on its own thread. The worker
// connects, handshakes, relays messages and reconnects after every failure until it finds a
// shutdown signal; the signal also cuts short the attempt, session or pause under way.
[[nodiscard]] NetworkEnds start_network(const std::string& addr, WorkerConfig config = {});

// True when a session's end text means the peer went away (logged at info, not as an error).
[[nodiscard]] bool is_peer_disconnect(std::string_view error_text);

}  // namespace client
