#pragma once

// The client as main assembles it, without its window: for tests that need every screen and
// overlay at once, as the player meets them, and for apps that lay out a screen to measure it.
//
//     engine::App app = support::headless_app();
//     support::add_client_plugins(app, server.endpoint(), true);   // a worker connects there
//     support::OfflineNet net = support::add_offline_client_plugins(app);   // or none at all:
//     (void)net.from_server.try_send(sm::HandshakeOk{14});                  //   the test serves

#include <string>

#include "client/net.hpp"
#include "engine/app/app.hpp"
#include "engine/channel/channel.hpp"

namespace support {

// The test's ends of the connection plugin's queues where no worker runs: what it sends on
// `from_server` reaches the client as the server's messages, and the client's messages wait on
// `to_server`. The other two are only kept, so that the client sees a connection that neither
// drops nor is told to stop for as long as they live.
struct OfflineNet {
    engine::channel::Sender<common::ServerMsg> from_server;
    engine::channel::Receiver<common::ClientMsg> to_server;
    engine::channel::Sender<client::Signal> disconnect;
    engine::channel::Receiver<client::Signal> shutdown;
};

// Installs the client's connection plugin in `app` on queues of the client's own capacities
// instead of a worker, and gives the test's ends.
[[nodiscard]] OfflineNet install_offline_net(engine::App& app);

// The presentation plugins (the UI laid out in the window's 1280 × 720) and every plugin of the
// client in main's order, the connection worker aimed at `endpoint` and retrying after 20 ms. With
// `drawn` each frame is also drawn offscreen at 1280 × 720 (in software), as the window shows it.
void add_client_plugins(engine::App& app, const std::string& endpoint, bool drawn);

// The same without a worker: the connection plugin is installed offline and its ends given. No
// thread of the test outlives it.
[[nodiscard]] OfflineNet add_offline_client_plugins(engine::App& app);

}  // namespace support
