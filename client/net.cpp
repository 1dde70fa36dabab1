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

class Worker {
  public:
    Worker(std::string addr, WorkerConfig config, Receiver<common::ClientMsg> outgoing,
           Sender<common::ServerMsg> incoming, Sender<Signal> disconnect, Receiver<Signal> shutdown)
        : addr_(std::move(addr)),
          config_(config),
          outgoing_(std::move(outgoing)),
          incoming_(std::move(incoming)),
          disconnect_(std::move(disconnect)),
          shutdown_(std::move(shutdown)) {}

    awaitable<void> tcp_task();

  private:
    awaitable<std::optional<std::string>> connect(tcp::socket& socket);
    awaitable<std::string> run_session(tcp::socket& socket);
    awaitable<void> writer(tcp::socket& socket, SessionQueue& queue);
    awaitable<void> bridge(SessionQueue& queue, asio::steady_timer& timer, const bool& cancelled);

    std::string addr_;
    WorkerConfig config_;
    Receiver<common::ClientMsg> outgoing_;
    Sender<common::ServerMsg> incoming_;
    Sender<Signal> disconnect_;
    Receiver<Signal> shutdown_;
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
    const auto results = co_await resolver.async_resolve(host, port, tcp::resolver::numeric_service,
                                                         asio::redirect_error(use_awaitable, ec));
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
        if (shutdown_.try_recv().ok()) {
            log->info("net thread superseded by zone transfer — stopping");
            co_return;
        }
        log->info("connecting to {}…", addr_);
        tcp::socket socket(ex);
        if (auto failure = co_await connect(socket)) {
            log->error("connect error: {}", *failure);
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
            if (is_peer_disconnect(end)) {
                log->info("server disconnected... reconnecting in 2s");
            } else {
                log->error("session error: {}", end);
            }
            (void)disconnect_.try_send(Signal{});
        }
        asio::steady_timer pause(ex, config_.reconnect_delay);
        std::error_code ignored;
        co_await pause.async_wait(asio::redirect_error(use_awaitable, ignored));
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
        (void)incoming_.send(
            common::ServerMsg{common::server_msg::HandshakeOk{common::PROTOCOL_VERSION}});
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

    activities.running = 2;
    asio::co_spawn(ex, writer(socket, queue), [&](std::exception_ptr) { activities.finished(); });
    asio::co_spawn(ex, bridge(queue, bridge_timer, bridge_cancelled),
                   [&](std::exception_ptr) { activities.finished(); });

    std::string end;
    for (;;) {
        auto msg = co_await common::read_frame(reader);
        if (!msg) {
            end = msg.error();
            break;
        }
        // Blocks the whole worker while the main side is 256 messages behind.
        (void)incoming_.send(std::move(*msg));
    }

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
    Worker worker(std::move(addr), config, std::move(outgoing), std::move(incoming),
                  std::move(disconnect), std::move(shutdown));
    asio::co_spawn(*io, worker.tcp_task(), [](std::exception_ptr e) {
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
