/*
 * Puts up an overlay when a PlayerDiedEvent arrives and turns the pressed button into a
 * RespawnChoice for the server. The tree is built and removed through deferred commands, and the
 * DeathScreenRoot on its top node is the only record that a screen is up. handle_death_buttons
 * also clears LocalPlayerDead, and cleanup_death_screen removes a screen still up when InWorld
 * ends some other way.
 */
#include "client/plugins/death_screen.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "client/shared.hpp"
#include "client/ui_kit.hpp"

namespace client::plugins {

namespace {

constexpr engine::Color kVeil = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.78F);
constexpr engine::Color kPanelColor = engine::Color::rgba(0.12F, 0.04F, 0.05F, 0.97F);
constexpr engine::Color kTitleColor = engine::Color::rgb(0.85F, 0.2F, 0.18F);
constexpr engine::Color kKillerColor = engine::Color::rgb(0.55F, 0.55F, 0.55F);
constexpr engine::Color kLabelColor = engine::Color::rgb(0.92F, 0.92F, 0.92F);
constexpr kit::ButtonTint kButtonTint{engine::Color::rgb(0.12F, 0.14F, 0.22F),
                                      engine::Color::rgb(0.20F, 0.24F, 0.38F),
                                      engine::Color::rgb(0.08F, 0.10F, 0.18F)};

// Removes the children with each root, so texts and buttons need no queries of their own. With no
// root the loop does nothing, so callers need not check first.
void despawn_all(engine::Query<engine::Entity, engine::With<DeathScreenRoot>>& roots,
                 engine::Commands& commands) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
}

}  // namespace

void spawn_death_screen(engine::Commands& commands, std::string_view killed_by) {
    const std::string killer_line = fmt::format("Slain by {}", cut_for_display(killed_by));
    // Index 90 lies above the character pane's 50 and below the escape menu's 100, so an open
    // escape menu covers this overlay until close_on_death removes it.
    kit::overlay_panel(commands, kit::overlay_root(kVeil),
                       {.min_width = 320.0F,
                        .padding = 32.0F,
                        .flex_direction = engine::FlexDirection::Column,
                        .align_items = engine::AlignItems::Center,
                        .row_gap = 14.0F,
                        .background = kPanelColor},
                       DeathScreenRoot{}, engine::GlobalZIndex{kDeathScreenStackingIndex})
        .with_children([&](engine::ChildBuilder& p) {
            p.spawn(kit::node({.margin = kit::Edges::bottom(4.0F)}),
                    kit::text("YOU HAVE DIED", {.size = 26.0F, .color = kTitleColor}));
            p.spawn(KillerLabel{}, kit::node({.margin = kit::Edges::bottom(10.0F)}),
                    kit::text(killer_line, {.size = 15.0F, .color = kKillerColor}));
            // The destination travels on the button as a component, so handle_death_buttons never
            // has to compare labels.
            for (const auto& [label, destination] :
                 {std::pair{"Return to Inn", common::RespawnDestination::Inn},
                  std::pair{"Character Select", common::RespawnDestination::CharacterSelect}}) {
                kit::button(p,
                            {.layout = kit::kMenuButtonLayout,
                             .tint = kButtonTint,
                             .label = label,
                             .text = {.size = 15.0F, .color = kLabelColor}},
                            DeathBtn{destination});
            }
        });
}

void spawn_on_death(engine::EventReader<PlayerDiedEvent> deaths,
                    engine::Query<engine::Entity, engine::With<DeathScreenRoot>> roots,
                    engine::Commands commands) {
    // Every death is consumed; one arriving while a screen is up is never shown later.
    bool shown = !roots.is_empty();
    for (const PlayerDiedEvent& death : deaths.read()) {
        // The spawn is deferred, so `roots` still looks empty after it and `shown` stands in for
        // it. With two deaths in one frame and no screen up, the first builds the overlay and the
        // second is read but skipped.
        if (!shown) {
            spawn_death_screen(commands, death.killed_by);
            shown = true;
        }
    }
}

void handle_death_buttons(
    engine::Query<const engine::Interaction&, const DeathBtn&, engine::Changed<engine::Interaction>>
        buttons,
    engine::Query<engine::Entity, engine::With<DeathScreenRoot>> roots,
    engine::ResMut<ServerSender> sender, engine::ResMut<LocalPlayerDead> dead,
    engine::NextState<GameState> next_state, engine::Commands commands) {
    for (auto [interaction, button] : buttons) {
        // The Changed filter also passes other changes, such as a hover; only Pressed is a choice.
        if (interaction != engine::Interaction::Pressed) {
            continue;
        }
        despawn_all(roots, commands);
        // toggle_escape_menu ignores Escape while this is set, so clearing it gives the key back.
        dead->dead = false;
        // A full or closed queue drops the choice; the screen goes all the same.
        (void)sender.bypass_change_detection().tx.try_send(
            common::ClientMsg{common::client_msg::RespawnChoice{button.destination}});
        // Character Select goes to Title without waiting for a reply; for the inn the state is
        // left alone here.
        if (button.destination == common::RespawnDestination::CharacterSelect) {
            next_state.set(GameState::Title);
        }
    }
}

void cleanup_death_screen(engine::Query<engine::Entity, engine::With<DeathScreenRoot>> roots,
                          engine::Commands commands) {
    despawn_all(roots, commands);
}

void DeathScreenPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update, engine::group(engine::system<spawn_on_death>(),
                                                  engine::system<handle_death_buttons>())
                                        .run_if(in_world()));
    kit::add_button_tints(app);
    app.add_systems<cleanup_death_screen>(engine::OnExit(GameState::InWorld));
}

}  // namespace client::plugins
