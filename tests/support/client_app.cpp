/*
 * Assembles the client's plugins on an app in one of two ways that differ only in the connection
 * step and in optional offscreen drawing. Both put the presentation plugin first, then the
 * connection, then the shared list in add_plugins_after_net, so a plugin added to that list
 * reaches both setups. With a worker, messages travel to an endpoint; offline, they stop in
 * bounded queues whose far ends the caller holds.
 */
#include "tests/support/client_app.hpp"

#include <chrono>

#include "client/plugins/abilities.hpp"
#include "client/plugins/camera.hpp"
#include "client/plugins/character.hpp"
#include "client/plugins/character_pane.hpp"
#include "client/plugins/death_screen.hpp"
#include "client/plugins/escape_menu.hpp"
#include "client/plugins/inn.hpp"
#include "client/plugins/innsheet.hpp"
#include "client/plugins/input.hpp"
#include "client/plugins/interact.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/plugins/tiles.hpp"
#include "client/plugins/title.hpp"
#include "client/plugins/ui.hpp"
#include "client/plugins/wilds.hpp"
#include "client/plugins/world.hpp"
#include "engine/presentation.hpp"

namespace support {

namespace {

namespace cp = client::plugins;

// Every plugin after the connection's, in main's order.
void add_plugins_after_net(engine::App& app) {
    app.add_plugins(cp::SpritesheetPlugin{}, cp::InnSheetPlugin{}, cp::TitlePlugin{},
                    cp::CharacterPlugin{}, cp::CharacterPanePlugin{}, cp::InnPlugin{},
                    cp::TilePlugin{});
    app.add_plugins(cp::WorldPlugin{}, cp::WildsPlugin{}, cp::InputPlugin{}, cp::CameraPlugin{},
                    cp::UiPlugin{}, cp::EscapeMenuPlugin{}, cp::DeathScreenPlugin{},
                    cp::InteractPlugin{}, cp::SettingsPlugin{});
    app.add_plugins(cp::AbilitiesPlugin{});
    app.add_plugins(cp::TalentSelectPlugin{});
}

}  // namespace

OfflineNet install_offline_net(engine::App& app) {
    // Each queue is split between two owners: for this one the client gets the sending half and
    // the test the receiving half, while the incoming queue is the other way round.
    auto [out_tx, out_rx] = engine::channel::bounded<common::ClientMsg>(client::kOutgoingCapacity);
    auto [in_tx, in_rx] = engine::channel::bounded<common::ServerMsg>(client::kIncomingCapacity);
    auto [dc_tx, dc_rx] = engine::channel::bounded<client::Signal>(client::kDisconnectCapacity);
    auto [sd_tx, sd_rx] = engine::channel::bounded<client::Signal>(client::kShutdownCapacity);
    // The client sends on outgoing and shutdown and receives on incoming and disconnect; the
    // returned struct holds exactly the four opposite halves.
    cp::install_net(app, client::NetworkEnds{std::move(out_tx), std::move(in_rx), std::move(dc_rx),
                                             std::move(sd_tx)});
    return OfflineNet{std::move(in_tx), std::move(out_rx), std::move(dc_tx), std::move(sd_rx)};
}

void add_client_plugins(engine::App& app, const std::string& endpoint, bool drawn) {
    app.add_plugins(engine::PresentationPlugin{});
    if (drawn) {
        app.world().insert_resource(engine::RendererSlot{engine::Renderer::offscreen(1280, 720)});
    }
    cp::NetConfig config;
    // Set before the plugin is built below, since config is handed over there.
    config.worker.reconnect_delay = std::chrono::milliseconds(20);
    app.add_plugins(cp::NetPlugin{endpoint, config});
    add_plugins_after_net(app);
}

OfflineNet add_offline_client_plugins(engine::App& app) {
    app.add_plugins(engine::PresentationPlugin{});
    // Takes the place NetPlugin has in add_client_plugins, so the plugins after it are added in
    // the same order.
    OfflineNet net = install_offline_net(app);
    add_plugins_after_net(app);
    return net;
}

}  // namespace support
