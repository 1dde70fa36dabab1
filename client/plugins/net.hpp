#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "client/net.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/protocol.hpp"
#include "engine/app/prelude.hpp"

namespace client::plugins {

// The current worker's queue ends. A confirmed zone transfer replaces all four at once, so systems
// look them up every frame and never keep a handle.
struct ServerSender {
    engine::channel::Sender<common::ClientMsg> tx;
};
struct ServerReceiver {
    engine::channel::Receiver<common::ServerMsg> rx;
};
struct DisconnectReceiver {
    engine::channel::Receiver<Signal> rx;
};
struct ShutdownSender {
    engine::channel::Sender<Signal> tx;
};

// Non-blocking send of one message: a full or closed queue drops it without notice. The
// resource is not marked changed.
void send_to_server(ServerSender& sender, common::ClientMsg msg);
void send_to_server(engine::ResMut<ServerSender>& sender, common::ClientMsg msg);

// One per message the current connection received, in arrival order.
struct ServerMsgEvent {
    common::ServerMsg msg;
};

// Where the current GameState begins among the server messages: the state it was entered from,
// and the number of the first message that belongs to it. That is the one after the last message
// that brings the state (`InnSnapshot`, `WorldSnapshot`, `LoginOk`, `OtpSent`) still readable
// when it was entered, or the first one after the change for a state no message brings.
struct StateEntry {
    std::optional<GameState> from;
    std::uint64_t first_message = 0;
};
// Keeps StateEntry for every change of GameState (once per app, whichever plugin asks first).
void track_state_entries(engine::App& app);
// The unread messages of a handler that runs only in `states`: when the current state was
// entered from outside them, the messages that arrived before it are dropped unseen.
engine::EventRange<ServerMsgEvent> messages_in_state(engine::EventReader<ServerMsgEvent>& events,
                                                     const StateEntry& entry,
                                                     std::initializer_list<GameState> states);

// Raised once each time the client stops counting itself connected.
struct DisconnectedEvent {
    std::string reason;
};

inline constexpr const char* kLostConnection = "Lost connection to server.";

// Where a zone transfer stands; drives the banner.
struct TransferStatus {
    enum Value : std::uint8_t { Staging, Failed, Idle };
    Value value = Idle;
    friend bool operator==(const TransferStatus&, const TransferStatus&) = default;
};

// Exists exactly while a second connection is being staged for a zone transfer.
struct PendingTransfer {
    engine::channel::Sender<common::ClientMsg> sender;
    engine::channel::Receiver<common::ServerMsg> receiver;
    engine::channel::Receiver<Signal> disconnect;
    engine::channel::Sender<Signal> shutdown;
    std::string resume_token;
    engine::Timer timer;
    bool resume_sent = false;
};

// Root node of the zone-transfer banner.
struct TransferBanner {};

inline constexpr const char* kStagingBannerText = "Entering zone...";
inline constexpr const char* kFailedBannerText =
    "Couldn't reach that zone — still here. Try again.";

// The connection layer's waits; the defaults are the game's, tests shorten them.
struct NetConfig {
    WorkerConfig worker;
    // Wall-clock time after which an unanswered ping counts as a lost connection.
    std::chrono::milliseconds ping_timeout{5000};
    // Frame time a staged transfer has to confirm, and the failure banner's lifetime.
    float transfer_timeout_secs = 8.0F;
    float failure_banner_secs = 4.0F;
};

// host:port of the game server built into this program.
[[nodiscard]] std::string builtin_server_endpoint();

// Puts one worker's ends in place and registers the relay, the statistics and the zone transfer.
// NetPlugin does this for a worker it starts itself; tests hand in queues they drive.
void install_net(engine::App& app, NetworkEnds ends, NetConfig config = {});

// Connects to the game server and turns its traffic into events.
struct NetPlugin {
    std::string endpoint = builtin_server_endpoint();
    NetConfig config;

    void build(engine::App& app) const;
};

// Systems, in the order they are registered.
void poll_server_messages(engine::ResMut<ServerReceiver> receiver,
                          engine::EventWriter<ServerMsgEvent> events);
void update_net_stats(engine::Res<engine::Time> time, engine::Res<NetConfig> config,
                      engine::ResMut<ServerSender> sender,
                      engine::ResMut<DisconnectReceiver> disconnect,
                      engine::Option<engine::Res<PendingTransfer>> pending,
                      engine::EventReader<ServerMsgEvent> events, engine::ResMut<NetStats> stats,
                      engine::EventWriter<DisconnectedEvent> disconnected);
void handle_zone_transfer(engine::EventReader<ServerMsgEvent> events,
                          engine::Option<engine::Res<PendingTransfer>> pending,
                          engine::Res<NetConfig> config, engine::ResMut<TransferStatus> status,
                          engine::ResMut<NetStats> stats, engine::Commands commands);
void poll_pending_transfer(engine::Option<engine::ResMut<PendingTransfer>> pending,
                           engine::Option<engine::ResMut<ShutdownSender>> current_shutdown,
                           engine::Res<engine::Time> time, engine::ResMut<TransferStatus> status,
                           engine::ResMut<NetStats> stats,
                           engine::EventWriter<ServerMsgEvent> events, engine::Commands commands);
void clear_failure_message_after_delay(engine::ResMut<TransferStatus> status,
                                       engine::Res<engine::Time> time,
                                       engine::Res<NetConfig> config,
                                       engine::Local<std::optional<engine::Timer>> timer);
void transfer_overlay_ui(engine::Res<TransferStatus> status,
                         engine::Query<engine::Entity, engine::With<TransferBanner>> banners,
                         engine::Commands commands);

}  // namespace client::plugins
