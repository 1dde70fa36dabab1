#pragma once

#include <chrono>

#include "client/net.hpp"

namespace support {

using namespace std::chrono_literals;

class GameServer;

// Tells a worker to stop, ends its current session by shutting `server` down (if given), and waits
// until the worker's thread is gone (its queues report closed). False on timeout. Tests end their
// workers this way so that none outlives the test that started it.
bool stop_worker(client::NetworkEnds& ends, GameServer* server = nullptr,
                 std::chrono::milliseconds timeout = 5s);

// Whether the worker behind these ends has ended (drains its incoming queue to find out).
bool worker_ended(engine::channel::Receiver<common::ServerMsg>& incoming);

}  // namespace support
