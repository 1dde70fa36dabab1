/*
 * Relays the current connection's messages into ServerMsgEvent, keeps the link statistics and
 * carries a zone transfer over a second connection. A ZoneTransfer message starts another worker,
 * whose ends wait in PendingTransfer while the current connection keeps running. The staged link
 * must answer with a handshake, is sent Resume, and must then deliver a snapshot; only then do its
 * ends replace the current ones. A failure drops the staged link and shows a banner for a while.
 * Resources inserted or removed through Commands change later than the call, so several systems
 * here track the new situation in local variables.
 */
#include "client/plugins/net.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "client/ui_kit.hpp"
#include "engine/color/color.hpp"
#include "engine/ui/node.hpp"

#ifndef KESTRUNE_SERVER_HOST
#define KESTRUNE_SERVER_HOST "localhost"
#endif

namespace client::plugins {

using engine::Commands;
using engine::EventReader;
using engine::EventWriter;
using engine::Option;
using engine::Res;
using engine::ResMut;

std::string builtin_server_endpoint() { return std::string(KESTRUNE_SERVER_HOST) + ":8080"; }

namespace {

// The frame rate as shown: fraction cut off, nonsense as 0, too large as the largest value.
std::uint32_t shown_fps(float avg) {
    // Written as a negated comparison so that NaN lands here too; `avg <= 0.0F` would let it
    // through to the cast.
    if (!(avg > 0.0F)) {
        return 0;
    }
    // The limit is 2 to the power 32, the first value that does not fit. Casting a float outside
    // the target's range is undefined behaviour, so this test must come before the cast.
    if (avg >= 4294967296.0F) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(avg);
}

// Either snapshot, once Resume has been sent, is what confirms a staged transfer in
// poll_pending_transfer.
bool is_snapshot(const common::ServerMsg& msg) {
    return std::holds_alternative<common::server_msg::InnSnapshot>(msg) ||
           std::holds_alternative<common::server_msg::WorldSnapshot>(msg);
}

// The banner: a dark strip centred at the top of the screen with one line of text.
void spawn_transfer_banner(Commands& commands, bool staging) {
    const kit::TextLook look =
        staging
            ? kit::TextLook{.size = 18.0F}
            : kit::TextLook{.size = 18.0F, .color = engine::Color::rgba(1.0F, 0.5F, 0.4F, 1.0F)};
    // The left edge starts at the middle of the screen and the margin pulls it back by half the
    // width, 140 of 280; change the two together. The TransferBanner marker is how
    // transfer_overlay_ui finds the node to remove it.
    kit::panel(commands,
               {.position_type = engine::PositionType::Absolute,
                .left = kit::percent(50.0F),
                .top = 16.0F,
                .width = 280.0F,
                .margin = kit::Edges::left(-140.0F),
                .padding = 10.0F,
                .justify_content = engine::JustifyContent::Center,
                .background = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.6F)},
               TransferBanner{})
        .with_children([&](engine::ChildBuilder& children) {
            kit::label(children, staging ? kStagingBannerText : kFailedBannerText, look);
        });
}

}  // namespace

void send_to_server(ServerSender& sender, common::ClientMsg msg) {
    (void)sender.tx.try_send(std::move(msg));
}

void send_to_server(engine::ResMut<ServerSender>& sender, common::ClientMsg msg) {
    send_to_server(sender.bypass_change_detection(), std::move(msg));
}

namespace {

template <GameState S>
void note_state_left(ResMut<StateEntry> entry) {
    // Kept for messages_in_state, which compares it with the states its handler runs in.
    entry->from = S;
}

// Whether this message brings the state S.
template <GameState S>
bool brings(const common::ServerMsg& msg) {
    namespace sm = common::server_msg;
    // Title and any other state without a message of its own yield false, so note_state_entered
    // keeps its starting value for them.
    if constexpr (S == GameState::InInn) {
        return std::holds_alternative<sm::InnSnapshot>(msg);
    } else if constexpr (S == GameState::InWorld) {
        return std::holds_alternative<sm::WorldSnapshot>(msg);
    } else if constexpr (S == GameState::CharacterSelect) {
        return std::holds_alternative<sm::LoginOk>(msg);
    } else if constexpr (S == GameState::AwaitingOtp) {
        return std::holds_alternative<sm::OtpSent>(msg);
    } else {
        return false;
    }
}

// Runs before the state's own enter systems and before this frame's messages are polled: every
// readable message arrived before the change.
template <GameState S>
void note_state_entered(ResMut<StateEntry> entry,
                        Option<Res<engine::Events<ServerMsgEvent>>> messages) {
    if (!messages) {
        return;
    }
    const engine::Events<ServerMsgEvent>& m = **messages;
    // This value stands when the search finds nothing: Title skips every message readable now,
    // while the other states keep them all.
    std::uint64_t first = S == GameState::Title ? m.end_id() : m.oldest_id();
    // Searches from the newest message back, so the last one that brings the state wins. With
    // oldest_id 5, end_id 9 and the match at 7, the loop stops at id 8 and first becomes 8, the
    // message after the match. Using id - 1 as the index keeps the unsigned counter from wrapping
    // when oldest_id is 0.
    for (std::uint64_t id = m.end_id(); id > m.oldest_id(); --id) {
        if (brings<S>(m.at(id - 1).msg)) {
            first = id;
            break;
        }
    }
    entry->first_message = first;
}

template <GameState S>
void track_state(engine::App& app) {
    app.add_systems<note_state_left<S>>(engine::OnExit(S));
    app.add_systems<note_state_entered<S>>(engine::OnEnter(S));
}

}  // namespace

void track_state_entries(engine::App& app) {
    // The resource doubles as the mark that tracking is installed; a second pass would register
    // the enter and exit systems twice.
    if (app.world().get_resource<StateEntry>() != nullptr) {
        return;
    }
    app.init_resource<StateEntry>();
    app.add_event<ServerMsgEvent>();
    track_state<GameState::Title>(app);
    track_state<GameState::AwaitingOtp>(app);
    track_state<GameState::CharacterSelect>(app);
    track_state<GameState::InInn>(app);
    track_state<GameState::InWorld>(app);
}

engine::EventRange<ServerMsgEvent> messages_in_state(engine::EventReader<ServerMsgEvent>& events,
                                                     const StateEntry& entry,
                                                     std::initializer_list<GameState> states) {
    // For a handler of InInn and InWorld, going from one to the other keeps its unread messages,
    // while arriving from CharacterSelect skips to first_message. An unset `from` counts as
    // outside.
    if (!entry.from || std::find(states.begin(), states.end(), *entry.from) == states.end()) {
        events.skip_before(entry.first_message);
    }
    return events.read();
}

void poll_server_messages(ResMut<ServerReceiver> receiver, EventWriter<ServerMsgEvent> events) {
    auto& rx = receiver.bypass_change_detection().rx;
    // What arrived before this frame, and no more: a worker that keeps up with the taking would
    // otherwise hold the frame here for as long as its server floods.
    for (std::size_t waiting = rx.len(); waiting > 0; --waiting) {
        auto next = rx.try_recv();
        // The count was taken before the loop, so a failed take ends the loop instead of reading a
        // value that is not there.
        if (!next.ok()) {
            break;
        }
        events.send(ServerMsgEvent{std::move(*next.value)});
    }
}

void update_net_stats(Res<engine::Time> time, Res<NetConfig> config, ResMut<ServerSender> sender,
                      ResMut<DisconnectReceiver> disconnect, Option<Res<PendingTransfer>> pending,
                      EventReader<ServerMsgEvent> events, ResMut<NetStats> stats_res,
                      EventWriter<DisconnectedEvent> disconnected) {
    // Written every frame: the HUDs count on it.
    NetStats& stats = *stats_res;
    // Compared at the end, so a disconnect signal and a ping timeout share one place that raises
    // the event.
    const bool was_connected = stats.connected;
    // PendingTransfer is missing in the frame in which ZoneTransfer arrives, so the loop below
    // also sets this flag from the message itself.
    bool transfer = pending.has_value();

    for (const ServerMsgEvent& event : events.read()) {
        if (std::holds_alternative<common::server_msg::HandshakeOk>(event.msg)) {
            stats.connected = true;
        } else if (std::holds_alternative<common::server_msg::Pong>(event.msg)) {
            // Taking the send time out means one ping is measured at most once. A Pong with no
            // ping outstanding leaves rtt_ms alone but still proves the link is up.
            if (auto sent = std::exchange(stats.ping_sent, std::nullopt)) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    engine::wall_now() - *sent);
                stats.rtt_ms = static_cast<std::uint32_t>(elapsed.count());
            }
            stats.connected = true;
        } else if (std::holds_alternative<common::server_msg::ZoneTransfer>(event.msg)) {
            transfer = true;
        }
    }

    // While a transfer is under way the signals wait: the old connection may be on its way out.
    if (!transfer) {
        auto& rx = disconnect.bypass_change_detection().rx;
        // One signal is enough; the rest are drained so that they cannot count as a second loss in
        // a later frame.
        if (rx.try_recv().ok()) {
            while (rx.try_recv().ok()) {
            }
            if (stats.connected) {
                stats.connected = false;
                stats.ping_sent.reset();
            }
        }
    }

    const float dt = time->delta_secs();
    if (dt > 0.0F) {
        const float rate = 1.0F / dt;
        // An average below 1 is replaced by the first rate outright, so it need not climb from
        // zero. After that each frame weighs 15 percent: an average of 60 and a frame of 0.05
        // seconds, a rate of 20, give 3 + 51 = 54.
        stats.fps_avg = stats.fps_avg < 1.0F ? rate : 0.15F * rate + 0.85F * stats.fps_avg;
    }

    if (stats.display_timer.tick(dt).just_finished()) {
        stats.fps = shown_fps(stats.fps_avg);
    }

    // The tick stands left of the && so that the timer keeps running while disconnected.
    if (stats.ping_timer.tick(dt).just_finished() && stats.connected) {
        stats.ping_sent = engine::wall_now();
        (void)sender.bypass_change_detection().tx.try_send(
            common::ClientMsg{common::client_msg::Ping{0}});
    }

    if (!transfer && stats.ping_sent &&
        engine::wall_now() - *stats.ping_sent >= config->ping_timeout) {
        stats.connected = false;
        stats.ping_sent.reset();
    }

    if (was_connected && !stats.connected) {
        disconnected.send(DisconnectedEvent{kLostConnection});
    }
}

void handle_zone_transfer(EventReader<ServerMsgEvent> events, Option<Res<PendingTransfer>> pending,
                          Res<NetConfig> config, ResMut<TransferStatus> status,
                          ResMut<NetStats> stats, Commands commands) {
    // Updated by hand in the loop: the insert below is deferred, so a second ZoneTransfer in the
    // same batch would not see the resource and would start another worker.
    bool staged = pending.has_value();
    for (const ServerMsgEvent& event : events.read()) {
        const auto* transfer = std::get_if<common::server_msg::ZoneTransfer>(&event.msg);
        if (transfer == nullptr) {
            continue;
        }
        if (staged) {
            net_log()->warn("ZoneTransfer received with one already staging — ignoring");
            continue;
        }
        net_log()->info("staging zone transfer -> {}", clip_for_log(transfer->addr));
        NetworkEnds ends = start_network(transfer->addr, config->worker);
        commands.insert_resource(PendingTransfer{
            std::move(ends.outgoing), std::move(ends.incoming), std::move(ends.disconnect),
            std::move(ends.shutdown), transfer->resume_token,
            engine::Timer::once(config->transfer_timeout_secs), false});
        status->value = TransferStatus::Staging;
        // A ping still unanswered on the current connection is no longer timed.
        stats->ping_sent.reset();
        staged = true;
    }
}

namespace {

// Abandons the staged connection; the current one is left as it is.
void fail_transfer(PendingTransfer& pending, const std::string& reason, TransferStatus& status,
                   Commands& commands) {
    net_log()->warn("zone transfer failed ({}) — staying on current connection",
                    clip_for_log(reason));
    (void)pending.shutdown.send(Signal{});
    // The removal is queued, so `pending` is still valid here, but callers must return at once and
    // not go on with the abandoned transfer.
    commands.remove_resource<PendingTransfer>();
    status.value = TransferStatus::Failed;
}

}  // namespace

void poll_pending_transfer(Option<ResMut<PendingTransfer>> pending_res,
                           Option<ResMut<ShutdownSender>> current_shutdown, Res<engine::Time> time,
                           ResMut<TransferStatus> status, ResMut<NetStats> stats,
                           EventWriter<ServerMsgEvent> events, Commands commands) {
    if (!pending_res) {
        return;
    }
    PendingTransfer& pending = **pending_res;

    // Checked before the messages, as is the disconnect signal, so either one fails the transfer
    // even if a confirming snapshot is already queued.
    if (pending.timer.tick(time->delta_secs()).finished()) {
        fail_transfer(pending, "timed out", *status, commands);
        return;
    }
    if (pending.disconnect.try_recv().ok()) {
        fail_transfer(pending, "staging connection dropped", *status, commands);
        return;
    }

    for (auto next = pending.receiver.try_recv(); next.ok(); next = pending.receiver.try_recv()) {
        common::ServerMsg& msg = *next.value;
        if (std::holds_alternative<common::server_msg::HandshakeOk>(msg)) {
            // A repeated HandshakeOk must not send Resume a second time.
            if (!pending.resume_sent) {
                // Nothing else is ever queued on the staged connection, so this does not wait.
                (void)pending.sender.send(
                    common::ClientMsg{common::client_msg::Resume{pending.resume_token}});
                pending.resume_sent = true;
            }
        } else if (std::holds_alternative<common::server_msg::VersionMismatch>(msg)) {
            fail_transfer(pending, "protocol version mismatch on destination", *status, commands);
            return;
        } else if (const auto* error = std::get_if<common::server_msg::Error>(&msg)) {
            fail_transfer(pending, error->message, *status, commands);
            return;
        } else if (is_snapshot(msg) && pending.resume_sent) {
            net_log()->info("zone transfer confirmed — switching to the new connection");
            // The old worker is told to stop through its own sender, before the commands below put
            // the new one in its place.
            if (current_shutdown) {
                (void)(*current_shutdown)->tx.send(Signal{});
            }
            // All four ends are queued for replacement together, so that sender, receiver and
            // signals belong to the same connection.
            commands.insert_resource(ServerSender{pending.sender});
            commands.insert_resource(ServerReceiver{pending.receiver});
            commands.insert_resource(DisconnectReceiver{pending.disconnect});
            commands.insert_resource(ShutdownSender{pending.shutdown});
            // Set by hand because this loop consumed the staged HandshakeOk, and update_net_stats
            // never saw it as an event.
            stats->connected = true;
            stats->ping_sent.reset();
            // The snapshot has already been taken off the staged queue, so poll_server_messages
            // cannot deliver it; without this event the game would miss it.
            events.send(ServerMsgEvent{std::move(msg)});
            status->value = TransferStatus::Idle;
            commands.remove_resource<PendingTransfer>();
            // Stop here: messages still queued belong to the game now and are left for
            // poll_server_messages.
            return;
        }
        // Anything else on the staged connection (a snapshot before our Resume, AuthError, ...)
        // is not for the game.
    }
}

void clear_failure_message_after_delay(ResMut<TransferStatus> status, Res<engine::Time> time,
                                       Res<NetConfig> config,
                                       engine::Local<std::optional<engine::Timer>> timer) {
    // Read without marking: the banner rebuilds on every write.
    if (status.read().value != TransferStatus::Failed) {
        // Clearing the timer whenever the status is not Failed gives the next failure its full
        // display time, even if a new transfer cut the last banner short.
        timer->reset();
        return;
    }
    if (!timer->has_value()) {
        timer->emplace(engine::Timer::once(config->failure_banner_secs));
    }
    (*timer)->tick(time->delta_secs());
    if ((*timer)->finished()) {
        // This write also marks the status as changed, which makes transfer_overlay_ui take the
        // banner down.
        status->value = TransferStatus::Idle;
        timer->reset();
    }
}

void transfer_overlay_ui(Res<TransferStatus> status,
                         engine::Query<engine::Entity, engine::With<TransferBanner>> banners,
                         Commands commands) {
    if (!status.is_changed()) {
        return;
    }
    // Old banners go first in every case, so a change from Staging to Failed replaces the text
    // rather than stacking a second banner.
    for (engine::Entity banner : banners) {
        commands.entity(banner).despawn_recursive();
    }
    if (status->value == TransferStatus::Idle) {
        return;
    }
    spawn_transfer_banner(commands, status->value == TransferStatus::Staging);
}

void install_net(engine::App& app, NetworkEnds ends, NetConfig config) {
    app.insert_resource(ServerSender{std::move(ends.outgoing)});
    app.insert_resource(ServerReceiver{std::move(ends.incoming)});
    app.insert_resource(DisconnectReceiver{std::move(ends.disconnect)});
    app.insert_resource(ShutdownSender{std::move(ends.shutdown)});
    app.insert_resource(config);
    app.init_resource<NetStats>();
    app.init_resource<TransferStatus>();
    app.add_event<ServerMsgEvent>();
    app.add_event<DisconnectedEvent>();
    app.add_systems<poll_server_messages, update_net_stats, handle_zone_transfer,
                    poll_pending_transfer, clear_failure_message_after_delay, transfer_overlay_ui>(
        engine::Update);
}

void NetPlugin::build(engine::App& app) const {
    install_net(app, start_network(endpoint, config.worker), config);
}

}  // namespace client::plugins
