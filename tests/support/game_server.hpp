#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding.hpp"
#include "common/protocol.hpp"

namespace support {

using namespace std::chrono_literals;

class GameServer;

// One accepted client connection. Every member may be called from the test's thread.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
  public:
    ServerConnection(asio::ip::tcp::socket socket, GameServer& server);

    // Writes one frame holding the message (or raw bytes as they are).
    void send(const common::ServerMsg& msg);
    void send_bytes(common::Bytes bytes);
    // Ends the connection with an orderly close (the client reads end-of-stream).
    void close();
    // Ends it with a reset (the client reads a connection-reset error).
    void reset();
    // Closes only the server's sending direction: the client reads end-of-stream, while what it
    // still writes keeps arriving.
    void close_sending();
    // Writes one frame of the message over and over, as fast as the client takes them, until the
    // connection ends. The frame is encoded once and shared, so the server's own memory stays
    // flat. Meant for a connection that gets nothing else sent.
    void flood(const common::ServerMsg& msg);
    // Writes the messages' frames in turn, over and over, each encoded once. What send() gives
    // meanwhile (a script's answer to a ping) goes out between two frames of the flood.
    void flood(const std::vector<common::ServerMsg>& msgs);
    // Frames the flood has written completely so far.
    [[nodiscard]] std::size_t flooded_frames() const;
    // Stops reading after the frame being awaited, so the client's writes back up; and reads on.
    void pause_reading();
    void resume_reading();

    // The client messages decoded so far, in order (the handshake included).
    [[nodiscard]] std::vector<common::ClientMsg> messages() const;
    // Every byte the client sent, as it arrived.
    [[nodiscard]] common::Bytes received_bytes() const;
    // Waits until at least `n` messages have arrived; false on timeout.
    bool wait_for_messages(std::size_t n, std::chrono::milliseconds timeout = 5s) const;
    // Waits until at least `n` bytes have arrived; false on timeout.
    bool wait_for_bytes(std::size_t n, std::chrono::milliseconds timeout = 5s) const;
    // Waits until the client closed its side (or the connection ended); false on timeout.
    bool wait_closed(std::chrono::milliseconds timeout = 5s) const;
    [[nodiscard]] bool closed() const;

    void start();

  private:
    void read_loop();
    void on_frame(const common::Bytes& payload);
    void write_now(const common::Bytes& frame);
    void mark_closed();
    void flood_next(const std::shared_ptr<const common::Bytes>& frame);
    void flood_turn(const std::shared_ptr<const std::vector<common::Bytes>>& frames,
                    std::size_t next);

    asio::ip::tcp::socket socket_;
    GameServer& server_;
    std::uint8_t header_[4] = {};
    common::Bytes payload_;
    // Touched on the server's thread only.
    bool paused_ = false;
    bool stalled_ = false;
    bool flooding_ = false;
    std::vector<common::Bytes> between_;  // sent while a flood of turns runs

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<common::ClientMsg> messages_;
    common::Bytes received_;
    bool closed_ = false;
    std::atomic<std::size_t> flooded_{0};
};

// What a scripted server does on each connection, without the test's help.
struct Script {
    // Sent in order once the client's first message (the handshake) has arrived. None: the
    // server never answers the handshake.
    std::optional<std::vector<common::ServerMsg>> handshake_reply =
        std::vector<common::ServerMsg>{common::ServerMsg{common::server_msg::HandshakeOk{14}}};
    // What follows the reply.
    enum class Then { Stay, Close, Reset };
    Then then = Then::Stay;
    // Called on the server's thread for every later message; may answer through the connection.
    std::function<void(ServerConnection&, const common::ClientMsg&)> on_message = {};
};

// A game server on 127.0.0.1 that plays a script, accepts any number of connections, and keeps
// what each connection received for the test to inspect. Port 0 picks an ephemeral port.
class GameServer {
  public:
    explicit GameServer(Script script = {}, std::uint16_t port = 0);
    ~GameServer();  // NOLINT(bugprone-exception-escape): see the definition
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "127.0.0.1:port", as the client's worker takes it.
    [[nodiscard]] std::string endpoint() const;

    // The script for connections accepted from now on.
    void set_script(Script script);
    [[nodiscard]] Script script() const;

    // Waits for the connection with this index (0 for the first accepted); null on timeout.
    std::shared_ptr<ServerConnection> connection(std::size_t index,
                                                 std::chrono::milliseconds timeout = 5s);
    [[nodiscard]] std::size_t connection_count() const;

    // Stops accepting and closes every connection; later connects are refused.
    void shutdown();

    asio::io_context& io() { return io_; }

  private:
    void accept_next();

    asio::io_context io_;
    // Keeps the server's thread running while no socket has work pending.
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable accepted_;
    Script script_;
    std::vector<std::shared_ptr<ServerConnection>> connections_;
    bool stopped_ = false;
};

// A loopback port on which nothing listens (connects to it are refused). Another process may take
// it at any time; RefusingPort holds it.
[[nodiscard]] std::uint16_t unused_port();

// A loopback port kept bound but not listening while this lives: connects to it are refused, and
// no other socket on the machine (a parallel test's server, a connect's own source port) can take
// it meanwhile.
class RefusingPort {
  public:
    RefusingPort();
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "127.0.0.1:port".
    [[nodiscard]] std::string endpoint() const;
    // Lets go of the port, so that a server can be started on it.
    void release();

  private:
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::uint16_t port_ = 0;
};

}  // namespace support
