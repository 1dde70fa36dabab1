#pragma once

// The death screen: when the server reports the local player's death in the world, a dimmed
// overlay names the killer and offers "Return to Inn" and "Character Select".

#include <string_view>

#include "client/plugins/net.hpp"
#include "client/plugins/vocabulary.hpp"
#include "client/state.hpp"
#include "common/protocol.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// The overlay at the root of the screen's tree.
struct DeathScreenRoot {};
// A respawn button and where it sends the player.
struct DeathBtn {
    common::RespawnDestination destination = common::RespawnDestination::Inn;
};
// The "Slain by" line.
struct KillerLabel {};

inline constexpr int kDeathScreenStackingIndex = 90;

struct DeathScreenPlugin {
    void build(engine::App& app) const;
};

// Builds the whole screen (deferred) naming the killer, cut to 256 bytes at a character boundary.
void spawn_death_screen(engine::Commands& commands, std::string_view killed_by);

// Per frame in InWorld.
void spawn_on_death(engine::EventReader<PlayerDiedEvent> deaths,
                    engine::Query<engine::Entity, engine::With<DeathScreenRoot>> roots,
                    engine::Commands commands);
void handle_death_buttons(
    engine::Query<const engine::Interaction&, const DeathBtn&, engine::Changed<engine::Interaction>>
        buttons,
    engine::Query<engine::Entity, engine::With<DeathScreenRoot>> roots,
    engine::ResMut<ServerSender> sender, engine::ResMut<LocalPlayerDead> dead,
    engine::NextState<GameState> next_state, engine::Commands commands);

// On leaving InWorld.
void cleanup_death_screen(engine::Query<engine::Entity, engine::With<DeathScreenRoot>> roots,
                          engine::Commands commands);

}  // namespace client::plugins
