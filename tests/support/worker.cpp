/*
 * Ends a connection worker and proves it through its queue: stop_worker signals the end, shuts the
 * server down, then polls worker_ended until the incoming queue is closed.
 */
#include "tests/support/worker.hpp"

#include <thread>

#include "tests/support/game_server.hpp"

namespace support {

bool worker_ended(engine::channel::Receiver<common::ServerMsg>& incoming) {
    for (;;) {
        auto got = incoming.try_recv();
        if (got.closed()) {
            return true;
        }
        if (got.empty()) {
            return false;
        }
    }
}

bool stop_worker(client::NetworkEnds& ends, GameServer* server, std::chrono::milliseconds timeout) {
    (void)ends.shutdown.try_send(client::Signal{});
    if (server != nullptr) {
        server->shutdown();
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The queue is looked at before the deadline, so a worker already gone counts even with a zero
    // timeout.
    while (!worker_ended(ends.incoming)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace support
