#include "tests/support/game_server.hpp"

#include <cstring>
#include <future>
#include <utility>

namespace support {

using asio::ip::tcp;

namespace {

// The prefix is the payload's length, not counting its own 4 bytes, lowest byte first: 300 bytes
// give 2C 01 00 00.
common::Bytes frame_of(const common::Bytes& payload) {
    common::Bytes frame(4 + payload.size());
    const auto len = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (8 * i));
    }
    std::memcpy(frame.data() + 4, payload.data(), payload.size());
    return frame;
}

}  // namespace

ServerConnection::ServerConnection(tcp::socket socket, GameServer& server)
    : socket_(std::move(socket)), server_(server) {}

void ServerConnection::start() { read_loop(); }

// Keeps one read going at a time, and each handler holds a shared pointer that keeps the
// connection alive until it has run. A pause is noticed only here, between frames: a read already
// waiting still finishes and its frame is handled.
void ServerConnection::read_loop() {
    if (paused_) {
        stalled_ = true;
        return;
    }
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(header_), [self](std::error_code ec, std::size_t) {
        if (ec) {
            self->mark_closed();
            return;
        }
        std::uint32_t len = 0;
        for (int i = 0; i < 4; ++i) {
            len |= static_cast<std::uint32_t>(self->header_[i]) << (8 * i);
        }
        {
            // The header is recorded before its payload arrives, and the payload only once
            // complete. For a 300-byte payload, received_bytes() grows by 4 and then by 300.
            std::lock_guard lock(self->mutex_);
            self->received_.insert(self->received_.end(), self->header_, self->header_ + 4);
        }
        self->changed_.notify_all();
        self->payload_.assign(len, 0);
        asio::async_read(self->socket_, asio::buffer(self->payload_),
                         [self](std::error_code ec2, std::size_t) {
                             if (ec2) {
                                 self->mark_closed();
                                 return;
                             }
                             self->on_frame(self->payload_);
                             self->read_loop();
                         });
    });
}

// A payload that does not decode stays visible in the received bytes but adds no message and gets
// no reply, and reading goes on. The first message that decodes counts as the handshake and never
// reaches on_message, even if the script has no handshake reply.
void ServerConnection::on_frame(const common::Bytes& payload) {
    auto decoded = common::decode<common::ClientMsg>(payload);
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), payload.begin(), payload.end());
        if (decoded) {
            first = messages_.empty();
            messages_.push_back(*decoded);
        }
    }
    changed_.notify_all();
    if (!decoded) {
        return;
    }
    // Works on a copy, so the callback runs without the server's lock held and may call the server
    // itself. A script set meanwhile applies from the next message.
    const Script script = server_.script();
    if (first) {
        if (script.handshake_reply) {
            for (const auto& reply : *script.handshake_reply) {
                // Written before the handler returns, while close() and reset() only post their
                // work, so the replies reach the socket first and in order.
                write_now(frame_of(common::encode(reply)));
            }
            if (script.then == Script::Then::Close) {
                close();
            } else if (script.then == Script::Then::Reset) {
                reset();
            }
        }
        return;
    }
    if (script.on_message) {
        script.on_message(*this, *decoded);
    }
}

// Blocks the server's thread until the socket has taken the whole frame. A write error is dropped
// here; the reading side is what notices a lost connection.
void ServerConnection::write_now(const common::Bytes& frame) {
    std::error_code ignored;
    asio::write(socket_, asio::buffer(frame), ignored);
}

void ServerConnection::send(const common::ServerMsg& msg) {
    send_bytes(frame_of(common::encode(msg)));
}

// Sends the bytes as they are, without a length prefix, so a test can send partial or malformed
// frames. While a list flood runs, they wait in between_, because a direct write could land in the
// middle of a frame that is still being written.
void ServerConnection::send_bytes(common::Bytes bytes) {
    auto self = shared_from_this();
    asio::post(server_.io(), [self, b = std::move(bytes)]() mutable {
        if (self->flooding_) {
            self->between_.push_back(std::move(b));
        } else {
            self->write_now(b);
        }
    });
}

// Encoded once, on the caller's thread; every repeat then sends the same shared buffer.
void ServerConnection::flood(const common::ServerMsg& msg) {
    auto frame = std::make_shared<const common::Bytes>(frame_of(common::encode(msg)));
    auto self = shared_from_this();
    asio::post(server_.io(), [self, frame] { self->flood_next(frame); });
}

void ServerConnection::flood_next(const std::shared_ptr<const common::Bytes>& frame) {
    auto self = shared_from_this();
    // async_write does not copy its buffer, so the handler holds the frame until the write is
    // done. The loop has no other end than a write error, such as the one that closing the socket
    // causes.
    asio::async_write(socket_, asio::buffer(*frame),
                      [self, frame](std::error_code ec, std::size_t) {
                          if (ec) {
                              return;
                          }
                          ++self->flooded_;
                          self->flood_next(frame);
                      });
}

// Needs at least one message. All of them are encoded before this returns, so the caller may drop
// its own copies straight away.
void ServerConnection::flood(const std::vector<common::ServerMsg>& msgs) {
    auto frames = std::make_shared<std::vector<common::Bytes>>();
    for (const common::ServerMsg& m : msgs) {
        frames->push_back(frame_of(common::encode(m)));
    }
    auto self = shared_from_this();
    asio::post(
        server_.io(),
        [self, frames = std::shared_ptr<const std::vector<common::Bytes>>(std::move(frames))] {
            self->flooding_ = true;
            self->flood_turn(frames, 0);
        });
}

// Starts one write and continues from its handler, so frames never overlap and the flood goes no
// faster than the client reads. Queued replies go first, leave the turn where it was and are not
// counted. With three frames the turn runs 0, 1, 2, 0.
void ServerConnection::flood_turn(const std::shared_ptr<const std::vector<common::Bytes>>& frames,
                                  std::size_t next) {
    auto self = shared_from_this();
    if (!between_.empty()) {
        auto frame = std::make_shared<const common::Bytes>(std::move(between_.front()));
        between_.erase(between_.begin());
        asio::async_write(socket_, asio::buffer(*frame),
                          [self, frame, frames, next](std::error_code ec, std::size_t) {
                              if (!ec) {
                                  self->flood_turn(frames, next);
                              }
                          });
        return;
    }
    asio::async_write(socket_, asio::buffer((*frames)[next]),
                      [self, frames, next](std::error_code ec, std::size_t) {
                          if (ec) {
                              return;
                          }
                          ++self->flooded_;
                          self->flood_turn(frames, (next + 1) % frames->size());
                      });
}

std::size_t ServerConnection::flooded_frames() const { return flooded_.load(); }

// Closing makes pending reads and writes finish with an error, which ends their loops. Because it
// is posted, the socket may still be open when this returns; wait_closed() tells when it is done.
void ServerConnection::close() {
    auto self = shared_from_this();
    asio::post(server_.io(), [self] {
        std::error_code ignored;
        self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
        self->socket_.close(ignored);
        self->mark_closed();
    });
}

void ServerConnection::reset() {
    auto self = shared_from_this();
    asio::post(server_.io(), [self] {
        std::error_code ignored;
        // Lingering for zero seconds makes the close drop unsent data and send a TCP reset, so the
        // client sees a connection error instead of an orderly end.
        self->socket_.set_option(asio::socket_base::linger(true, 0), ignored);
        self->socket_.close(ignored);
        self->mark_closed();
    });
}

// The client reads the end of the stream, yet its own messages are still received and recorded.
// The connection does not count as closed.
void ServerConnection::close_sending() {
    auto self = shared_from_this();
    asio::post(server_.io(), [self] {
        std::error_code ignored;
        self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
    });
}

void ServerConnection::pause_reading() {
    auto self = shared_from_this();
    asio::post(server_.io(), [self] { self->paused_ = true; });
}

void ServerConnection::resume_reading() {
    auto self = shared_from_this();
    asio::post(server_.io(), [self] {
        self->paused_ = false;
        // Only a loop that really stopped is started again. If the pause ended before the pending
        // read did, that read carries on, and a second one would share its header buffer.
        if (self->stalled_) {
            self->stalled_ = false;
            self->read_loop();
        }
    });
}

void ServerConnection::mark_closed() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::vector<common::ClientMsg> ServerConnection::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

common::Bytes ServerConnection::received_bytes() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Returns true at once if enough messages are already there, and false when the time runs out
// first. The count covers the whole connection, not just what arrives during the wait.
bool ServerConnection::wait_for_messages(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= n; });
}

bool ServerConnection::wait_for_bytes(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

bool ServerConnection::wait_closed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return closed_; });
}

bool ServerConnection::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// Port 0 lets the system choose a free port, so port_ is read back after binding. The socket
// listens before the constructor returns, so a client can connect right away. The work guard keeps
// the thread's run() from returning when nothing is pending.
GameServer::GameServer(Script script, std::uint16_t port)
    : work_(asio::make_work_guard(io_)), acceptor_(io_), script_(std::move(script)) {
    const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), port);
    acceptor_.open(where.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(where);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept_next();
    thread_ = std::thread([this] { io_.run(); });
}

// A server that cannot stop its thread ends the test program: nothing after it could be trusted.
GameServer::~GameServer() {  // NOLINT(bugprone-exception-escape)
    // Must come before io_.stop(), since it waits for work that only the running thread can do.
    // The join comes last, so no handler is running when the members are destroyed.
    shutdown();
    work_.reset();
    io_.stop();
    thread_.join();
}

std::string GameServer::endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

void GameServer::set_script(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

Script GameServer::script() const {
    std::lock_guard lock(mutex_);
    return script_;
}

void GameServer::accept_next() {
    acceptor_.async_accept([this](std::error_code ec, tcp::socket socket) {
        if (ec) {
            return;
        }
        auto conn = std::make_shared<ServerConnection>(std::move(socket), *this);
        {
            std::lock_guard lock(mutex_);
            // Connections are added in the order accepted and stay listed after they close, so an
            // index keeps naming the same one.
            connections_.push_back(conn);
        }
        accepted_.notify_all();
        conn->start();
        accept_next();
    });
}

// Waits until the connection with this index has been accepted, and returns null if that does not
// happen in time.
std::shared_ptr<ServerConnection> GameServer::connection(std::size_t index,
                                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!accepted_.wait_for(lock, timeout, [&] { return connections_.size() > index; })) {
        return nullptr;
    }
    return connections_[index];
}

std::size_t GameServer::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

// Stops accepting first and then closes the connections. A second call returns at once, so the
// destructor may follow an explicit shutdown. It must not be called from a script callback: that
// runs on the server's thread, which would then wait for itself. The lock is released before the
// waits, because the accept handler needs it.
void GameServer::shutdown() {
    std::vector<std::shared_ptr<ServerConnection>> conns;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        conns = connections_;
    }
    std::promise<void> done;
    asio::post(io_, [&] {
        std::error_code ignored;
        acceptor_.close(ignored);
        done.set_value();
    });
    done.get_future().wait();
    for (auto& c : conns) {
        c->close();
    }
    // Posted work runs in order: once this barrier has run, every close above has too.
    std::promise<void> barrier;
    asio::post(io_, [&] { barrier.set_value(); });
    barrier.get_future().wait();
}

// The port is let go before this returns, so the number is only known to have been free at that
// moment.
std::uint16_t unused_port() {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const auto port = probe.local_endpoint().port();
    probe.close();
    return port;
}

// The socket is bound but never listens, so connection attempts to the port are refused while the
// number stays taken. After release() a server can be started on it.
RefusingPort::RefusingPort() : socket_(io_) {
    // No SO_REUSEADDR: nothing else may bind the port while we hold it.
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    port_ = socket_.local_endpoint().port();
}

std::string RefusingPort::endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

void RefusingPort::release() {
    std::error_code ignored;
    socket_.close(ignored);
}

}  // namespace support
