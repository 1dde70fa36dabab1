#include "client/net.hpp"

#include <spdlog/cfg/env.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio.hpp>
#include <cctype>
#include <deque>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/codec.hpp"
#include "common/debug.hpp"
#include "engine/ecs/world.hpp"

namespace client {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using engine::channel::Receiver;
using engine::channel::Sender;

constexpr std::size_t kReadBufferSize = 8192;
// How often a worker looks for its shutdown signal, and how often a paused reader looks whether
// the game has taken its messages.
constexpr std::chrono::milliseconds kShutdownPoll{10};
constexpr std::chrono::milliseconds kBudgetPoll{4};
constexpr const char* kReadTimedOut = "read timed out";

// Prints the level the way our console lines show it: INFO, WARN, ERROR.
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::trace:
                name = "TRACE";
                break;
            case spdlog::level::debug:
                name = "DEBUG";
                break;
            case spdlog::level::info:
                name = " INFO";
                break;
            case spdlog::level::warn:
                name = " WARN";
                break;
            case spdlog::level::err:
                name = "ERROR";
                break;
            default:
                name = "FATAL";
                break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperLevelFlag>();
    }
};

std::shared_ptr<spdlog::logger> make_net_logger() {
    if (auto existing = spdlog::get(kNetTarget)) {
        return existing;
    }
    auto logger = std::make_shared<spdlog::logger>(
        kNetTarget, std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    // Picks up the level that SPDLOG_LEVEL configured for this name, else the global one (info),
    // and the registry's formatter, which ours then replaces.
    spdlog::initialize_logger(logger);
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    logger->set_formatter(std::move(formatter));
    return logger;
}

// ---- the session queue: unbounded, from the bridge to the writer, one session long ----

class SessionQueue {
  public:
    explicit SessionQueue(const asio::any_io_executor& ex) : wake_(ex) {}

    // False once the writer has ended: the message is dropped.
    bool push(common::ClientMsg msg) {
        if (writer_gone_) {
            return false;
        }
        items_.push_back(std::move(msg));
        wake_.cancel();
        return true;
    }
    // No more pushes; the writer ends once it has written what is left.
    void close() {
        closed_ = true;
        wake_.cancel();
    }
    void writer_ended() {
        writer_gone_ = true;
        items_.clear();
    }

    // The next message, or none once closed and empty.
    awaitable<std::optional<common::ClientMsg>> pop() {
        while (items_.empty()) {
            if (closed_) {
                co_return std::nullopt;
            }
            wake_.expires_at(asio::steady_timer::time_point::max());
            std::error_code ignored;
            co_await wake_.async_wait(asio::redirect_error(use_awaitable, ignored));
        }
        common::ClientMsg msg = std::move(items_.front());
        items_.pop_front();
        co_return msg;
    }

  private:
    std::deque<common::ClientMsg> items_;
    asio::steady_timer wake_;
    bool closed_ = false;
    bool writer_gone_ = false;
};

// Counts the session's side activities so the session can wait for them to finish.
struct Activities {
    explicit Activities(const asio::any_io_executor& ex) : done(ex) {}
    int running = 0;
    asio::steady_timer done;

    void finished() {
        --running;
        done.cancel();
    }
    awaitable<void> wait_all() {
        while (running > 0) {
            done.expires_at(asio::steady_timer::time_point::max());
            std::error_code ignored;
            co_await done.async_wait(asio::redirect_error(use_awaitable, ignored));
        }
    }
};

// The reader's deadline: the watchdog ends the session when a wait for a frame, started at
// `since`, lasts the whole read timeout.
struct ReadDeadline {
    explicit ReadDeadline(const asio::any_io_executor& ex) : timer(ex) {}
    asio::steady_timer timer;
    std::chrono::steady_clock::time_point since;
    bool waiting = false;
    bool expired = false;
    bool over = false;
};

class Worker {
  public:
    Worker(const asio::any_io_executor& ex, std::string addr, WorkerConfig config,
           Receiver<common::ClientMsg> outgoing, Sender<common::ServerMsg> incoming,
           Sender<Signal> disconnect, Receiver<Signal> shutdown)
        : addr_(std::move(addr)),
          config_(config),
          outgoing_(std::move(outgoing)),
          incoming_(std::move(incoming)),
          disconnect_(std::move(disconnect)),
          shutdown_(std::move(shutdown)),
          watch_timer_(ex) {}

    awaitable<void> tcp_task();
    awaitable<void> watch_shutdown();

  private:
    awaitable<std::optional<std::string>> connect(tcp::socket& socket);
    awaitable<std::string> run_session(tcp::socket& socket);
    awaitable<void> writer(tcp::socket& socket, SessionQueue& queue);
    awaitable<void> bridge(SessionQueue& queue, asio::steady_timer& timer, const bool& cancelled);
    awaitable<void> read_watchdog(tcp::socket& socket, ReadDeadline& deadline);
    awaitable<void> wait_for_budget();

    // Cuts short whatever the worker is waiting on, once its shutdown signal has come.
    void interrupt();
    // Hands a message to the game and notes its weight.
    void deliver(common::ServerMsg msg, std::size_t frame_len);
    // The weight of the messages still waiting in the incoming queue.
    std::size_t waiting_bytes();

    std::string addr_;
    WorkerConfig config_;
    Receiver<common::ClientMsg> outgoing_;
    Sender<common::ServerMsg> incoming_;
    Sender<Signal> disconnect_;
    Receiver<Signal> shutdown_;

    asio::steady_timer watch_timer_;
    bool stopping_ = false;
    bool finished_ = false;
    // What interrupt() cuts short; each is set while the worker waits on it.
    tcp::socket* socket_ = nullptr;
    tcp::resolver* resolver_ = nullptr;
    asio::steady_timer* pause_ = nullptr;

    // The weights of the messages handed over, oldest first; the queue is first in, first out
    // and only this worker fills it, so its length tells how many of the newest still wait.
    std::deque<std::size_t> delivered_;
    std::size_t delivered_total_ = 0;
};

// Splits host:port; "[v6]:port" keeps the brackets out of the host.
bool split_endpoint(const std::string& addr, std::string& host, std::string& port) {
    if (!addr.empty() && addr.front() == '[') {
        const auto close = addr.find(']');
        if (close == std::string::npos || close + 1 >= addr.size() || addr[close + 1] != ':') {
            return false;
        }
        host = addr.substr(1, close - 1);
        port = addr.substr(close + 2);
    } else {
        const auto colon = addr.rfind(':');
        if (colon == std::string::npos) {
            return false;
        }
        host = addr.substr(0, colon);
        port = addr.substr(colon + 1);
    }
    return !port.empty() && std::all_of(port.begin(), port.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

awaitable<std::optional<std::string>> Worker::connect(tcp::socket& socket) {
    std::string host;
    std::string port;
    if (!split_endpoint(addr_, host, port)) {
        co_return std::string("invalid socket address");
    }
    tcp::resolver resolver(co_await asio::this_coro::executor);
    std::error_code ec;
    resolver_ = &resolver;
    const auto results = co_await resolver.async_resolve(host, port, tcp::resolver::numeric_service,
                                                         asio::redirect_error(use_awaitable, ec));
    resolver_ = nullptr;
    if (stopping_) {
        co_return std::string("stopped");
    }
    if (ec) {
        co_return ec.message();
    }
    if (results.empty()) {
        co_return std::string("could not resolve to any address");
    }
    std::error_code last;
    for (const auto& entry : results) {
        std::error_code ignored;
        socket.close(ignored);
        co_await socket.async_connect(entry.endpoint(), asio::redirect_error(use_awaitable, last));
        if (stopping_) {
            co_return std::string("stopped");
        }
        if (!last) {
            co_return std::nullopt;
        }
    }
    socket.close(ec);
    co_return last.message();
}

awaitable<void> Worker::tcp_task() {
    const auto& log = net_log();
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
        if (stopping_ || shutdown_.try_recv().ok()) {
            break;
        }
        log->info("connecting to {}…", clip_for_log(addr_));
        tcp::socket socket(ex);
        socket_ = &socket;
        auto failure = co_await connect(socket);
        if (stopping_) {
            break;
        }
        if (failure) {
            log->error("connect error: {}", clip_for_log(*failure));
        } else {
            log->info("connected");
            std::error_code ec;
            socket.set_option(tcp::no_delay(true), ec);
            if (ec) {
                log->warn("failed to set TCP_NODELAY: {}", ec.message());
            }
            const std::string end = co_await run_session(socket);
            // The session is over: the server sees the close now, not after the pause.
            socket.close(ec);
            if (stopping_) {
                break;
            }
            if (end == kReadTimedOut) {
                log->warn("session error: {}", end);
            } else if (is_peer_disconnect(end)) {
                log->info("server disconnected... reconnecting in 2s");
            } else {
                log->error("session error: {}", clip_for_log(end));
            }
            (void)disconnect_.try_send(Signal{});
        }
        socket_ = nullptr;
        asio::steady_timer pause(ex, config_.reconnect_delay);
        pause_ = &pause;
        std::error_code ignored;
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ignored));
        pause_ = nullptr;
    }
    socket_ = nullptr;
    finished_ = true;
    watch_timer_.cancel();
    log->info("net thread superseded by zone transfer — stopping");
}

awaitable<void> Worker::watch_shutdown() {
    while (!finished_ && !stopping_) {
        watch_timer_.expires_after(kShutdownPoll);
        std::error_code ignored;
        co_await watch_timer_.async_wait(asio::redirect_error(use_awaitable, ignored));
        if (!finished_ && shutdown_.try_recv().ok()) {
            stopping_ = true;
            interrupt();
        }
    }
}

void Worker::interrupt() {
    std::error_code ignored;
    if (resolver_ != nullptr) {
        resolver_->cancel();
    }
    if (socket_ != nullptr) {
        // Closing, not only cancelling: a writer blocked on a peer that reads nothing must end
        // too, and no later write may start.
        socket_->close(ignored);
    }
    if (pause_ != nullptr) {
        pause_->cancel();
    }
}

void Worker::deliver(common::ServerMsg msg, std::size_t frame_len) {
    const std::size_t weight = std::max(frame_len, common::held_bytes(msg));
    // Blocks the whole worker while the main side is 256 messages behind.
    if (incoming_.send(std::move(msg)) == engine::channel::SendStatus::Ok) {
        delivered_.push_back(weight);
        delivered_total_ += weight;
    }
}

std::size_t Worker::waiting_bytes() {
    const std::size_t waiting = incoming_.len();
    while (delivered_.size() > waiting) {
        delivered_total_ -= delivered_.front();
        delivered_.pop_front();
    }
    return delivered_total_;
}

awaitable<void> Worker::wait_for_budget() {
    if (waiting_bytes() <= config_.incoming_budget) {
        co_return;
    }
    // TCP holds back the rest meanwhile; nothing is dropped.
    asio::steady_timer poll(co_await asio::this_coro::executor);
    while (!stopping_ && waiting_bytes() > config_.incoming_budget) {
        poll.expires_after(kBudgetPoll);
        std::error_code ignored;
        co_await poll.async_wait(asio::redirect_error(use_awaitable, ignored));
    }
}

awaitable<void> Worker::read_watchdog(tcp::socket& socket, ReadDeadline& deadline) {
    while (!deadline.over) {
        const auto now = std::chrono::steady_clock::now();
        if (deadline.waiting && now - deadline.since >= config_.read_timeout) {
            deadline.expired = true;
            std::error_code ignored;
            socket.close(ignored);
            co_return;
        }
        // The reader moves `since` on every frame without waking us: sleep until the current
        // wait would run out, and look again.
        deadline.timer.expires_at(deadline.waiting ? deadline.since + config_.read_timeout
                                                   : now + config_.read_timeout);
        std::error_code ignored;
        co_await deadline.timer.async_wait(asio::redirect_error(use_awaitable, ignored));
    }
}

awaitable<std::string> Worker::run_session(tcp::socket& socket) {
    auto ex = co_await asio::this_coro::executor;
    // The read half, behind its own buffer; the writer uses the socket directly.
    asio::buffered_read_stream<tcp::socket&> reader(socket, kReadBufferSize);

    if (auto written = co_await common::write_frame(
            socket, common::ClientMsg{common::client_msg::Handshake{common::PROTOCOL_VERSION}});
        !written) {
        co_return written.error();
    }

    // The reply wait is bounded: a watchdog closes the socket when it runs out.
    auto timed_out = std::make_shared<bool>(false);
    asio::steady_timer watchdog(ex, config_.handshake_timeout);
    watchdog.async_wait([timed_out, &socket](std::error_code ec) {
        if (!ec && !*timed_out) {
            *timed_out = true;
            std::error_code ignored;
            socket.cancel(ignored);
        }
    });
    auto reply = co_await common::read_frame(reader);
    const bool expired = *timed_out;
    // A reply that beat the watchdog disarms it even if its handler is already queued.
    *timed_out = true;
    watchdog.cancel();
    if (expired) {
        co_return std::string("handshake timed out");
    }
    if (!reply) {
        co_return reply.error();
    }
    if (const auto* ok = std::get_if<common::server_msg::HandshakeOk>(&*reply)) {
        net_log()->info("handshake ok (server v{})", ok->server_version);
        deliver(common::ServerMsg{common::server_msg::HandshakeOk{common::PROTOCOL_VERSION}}, 0);
    } else if (const auto* mismatch = std::get_if<common::server_msg::VersionMismatch>(&*reply)) {
        co_return fmt::format("version mismatch: server={} us={}", mismatch->server_version,
                              common::PROTOCOL_VERSION);
    } else {
        co_return fmt::format(
            "unexpected handshake reply: {}",
            common::to_debug_string(*reply, common::DebugOptions{.redact_secrets = true}));
    }

    SessionQueue queue(ex);
    Activities activities(ex);
    asio::steady_timer bridge_timer(ex);
    bool bridge_cancelled = false;
    ReadDeadline deadline(ex);

    activities.running = 3;
    asio::co_spawn(ex, writer(socket, queue),
                   [&](const std::exception_ptr&) { activities.finished(); });
    asio::co_spawn(ex, bridge(queue, bridge_timer, bridge_cancelled),
                   [&](const std::exception_ptr&) { activities.finished(); });
    asio::co_spawn(ex, read_watchdog(socket, deadline),
                   [&](const std::exception_ptr&) { activities.finished(); });

    std::string end;
    for (;;) {
        co_await wait_for_budget();
        deadline.since = std::chrono::steady_clock::now();
        deadline.waiting = true;
        std::uint32_t frame_len = 0;
        auto msg = co_await common::read_frame(reader, &frame_len);
        deadline.waiting = false;
        if (!msg) {
            end = deadline.expired ? std::string(kReadTimedOut) : msg.error();
            break;
        }
        deliver(std::move(*msg), frame_len);
    }

    deadline.over = true;
    deadline.timer.cancel();
    bridge_cancelled = true;
    bridge_timer.cancel();
    queue.close();
    co_await activities.wait_all();
    co_return end;
}

awaitable<void> Worker::writer(tcp::socket& socket, SessionQueue& queue) {
    while (auto msg = co_await queue.pop()) {
        if (!co_await common::write_frame(socket, *msg)) {
            break;
        }
    }
    queue.writer_ended();
    // Closes our sending direction; the reading loop notices the peer's answer to that on its own.
    std::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

awaitable<void> Worker::bridge(SessionQueue& queue, asio::steady_timer& timer,
                               const bool& cancelled) {
    while (!cancelled) {
        timer.expires_after(config_.bridge_period);
        std::error_code ec;
        co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
        if (cancelled) {
            co_return;
        }
        for (auto next = outgoing_.try_recv(); next.ok(); next = outgoing_.try_recv()) {
            if (!queue.push(std::move(*next.value))) {
                co_return;
            }
        }
    }
}

void run_worker(std::string addr, WorkerConfig config, Receiver<common::ClientMsg> outgoing,
                Sender<common::ServerMsg> incoming, Sender<Signal> disconnect,
                Receiver<Signal> shutdown) {
    std::optional<asio::io_context> io;
    try {
        io.emplace(1);
    } catch (const std::exception& e) {
        net_log()->critical("failed to build the network runtime: {}", e.what());
        return;
    }
    Worker worker(io->get_executor(), std::move(addr), config, std::move(outgoing),
                  std::move(incoming), std::move(disconnect), std::move(shutdown));
    asio::co_spawn(*io, worker.watch_shutdown(), asio::detached);
    asio::co_spawn(*io, worker.tcp_task(), [](const std::exception_ptr& e) {
        if (e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& err) {
                net_log()->critical("network worker failed: {}", err.what());
            }
        }
    });
    io->run();
}

}  // namespace

const std::shared_ptr<spdlog::logger>& net_log() {
    static const std::shared_ptr<spdlog::logger> logger = make_net_logger();
    return logger;
}

void init_logging() {
    spdlog::cfg::load_env_levels();
    (void)net_log();
}

std::string clip_for_log(std::string_view text) {
    if (text.size() <= kLogTextLimit) {
        return std::string(text);
    }
    // Back up to the start of a character so the line stays valid UTF-8.
    std::size_t cut = kLogTextLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return fmt::format("{}… ({} more bytes)", text.substr(0, cut), text.size() - cut);
}

bool is_peer_disconnect(std::string_view error_text) {
    std::string lower(error_text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("eof") != std::string::npos || lower.find("reset") != std::string::npos ||
           lower.find("broken") != std::string::npos;
}

NetworkEnds start_network(const std::string& addr, WorkerConfig config) {
    auto [out_tx, out_rx] = engine::channel::bounded<common::ClientMsg>(kOutgoingCapacity);
    auto [in_tx, in_rx] = engine::channel::bounded<common::ServerMsg>(kIncomingCapacity);
    auto [dc_tx, dc_rx] = engine::channel::bounded<Signal>(kDisconnectCapacity);
    auto [sd_tx, sd_rx] = engine::channel::bounded<Signal>(kShutdownCapacity);
    try {
        std::thread(run_worker, addr, config, std::move(out_rx), std::move(in_tx), std::move(dc_tx),
                    std::move(sd_rx))
            .detach();
    } catch (const std::system_error&) {
        engine::unreachable_stop("failed to spawn thread");
    }
    return NetworkEnds{std::move(out_tx), std::move(in_rx), std::move(dc_rx), std::move(sd_tx)};
}

}  // namespace client
