#pragma once

// The pause menu: Escape in the inn or the world opens a small menu with "Resume", "Settings",
// "Return to Inn" (in the world), "Character Select" and "Quit Game". It pauses nothing.

#include <cstdint>

#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/vocabulary.hpp"
#include "client/state.hpp"
#include "engine/app/prelude.hpp"
#include "engine/color/color.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// True from the frame that builds the menu until one of the menu's systems removes it.
struct EscapeMenuOpen {
    bool open = false;
};

// The overlay at the root of the menu's tree.
struct EscapeMenuRoot {};

// The action of a menu button.
enum class EscapeBtn : std::uint8_t {
    ResumeGame = 0,
    OpenSettings = 1,
    ReturnToInn = 2,
    ToCharacterSelect = 3,
    QuitGame = 4,
};

inline constexpr int kEscapeMenuStackingIndex = 100;

struct EscapeMenuPlugin {
    void build(engine::App& app) const;
};

// Builds the whole menu (deferred); "Return to Inn" only when `in_world`.
void spawn_menu(engine::Commands& commands, bool in_world);

// Per frame in InInn and InWorld. Escape is decided before the settings menu's chain runs, so an
// Escape that closes the settings menu does not also open this one.
void toggle_escape_menu(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::State<GameState> state,
                        engine::Option<engine::Res<LocalPlayerDead>> dead,
                        engine::Res<SettingsMenuOpen> settings_open,
                        engine::ResMut<EscapeMenuOpen> open,
                        engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                        engine::Commands commands);
void close_on_death(engine::EventReader<PlayerDiedEvent> deaths,
                    engine::ResMut<EscapeMenuOpen> open,
                    engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                    engine::Commands commands);
void handle_escape_buttons(engine::Query<const engine::Interaction&, const EscapeBtn&,
                                         engine::Changed<engine::Interaction>>
                               buttons,
                           engine::ResMut<EscapeMenuOpen> open,
                           engine::ResMut<SettingsMenuOpen> settings_open,
                           engine::NextState<GameState> next_state,
                           engine::ResMut<ServerSender> sender,
                           engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                           engine::Commands commands);

// On entering Title, AwaitingOtp or CharacterSelect: a menu left open (a lost connection) goes,
// so its buttons never lie over those screens.
void close_escape_menu(engine::ResMut<EscapeMenuOpen> open,
                       engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                       engine::Commands commands);

}  // namespace client::plugins
