#include "client/plugins/death_screen.hpp"

#include <fmt/format.h>

#include <string>

#include "client/shared.hpp"

namespace client::plugins {

using engine::Val;

namespace {

constexpr engine::Color kVeil = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.78F);
constexpr engine::Color kPanelColor = engine::Color::rgba(0.12F, 0.04F, 0.05F, 0.97F);
constexpr engine::Color kTitleColor = engine::Color::rgb(0.85F, 0.2F, 0.18F);
constexpr engine::Color kKillerColor = engine::Color::rgb(0.55F, 0.55F, 0.55F);
constexpr engine::Color kLabelColor = engine::Color::rgb(0.92F, 0.92F, 0.92F);
constexpr engine::Color kIdle = engine::Color::rgb(0.12F, 0.14F, 0.22F);
constexpr ButtonColors kButtonColors{kIdle, engine::Color::rgb(0.20F, 0.24F, 0.38F),
                                     engine::Color::rgb(0.08F, 0.10F, 0.18F)};

void despawn_all(engine::Query<engine::Entity, engine::With<DeathScreenRoot>>& roots,
                 engine::Commands& commands) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
}

}  // namespace

namespace death_screen {

void spawn_btn(engine::ChildBuilder& parent, const char* label,
               common::RespawnDestination destination) {
    spawn_menu_btn(parent, label, kIdle, kLabelColor).insert(DeathBtn{destination});
}

void update_button_colors(
    engine::Query<const engine::Interaction&, engine::BackgroundColor&,
                  engine::Changed<engine::Interaction>, engine::With<DeathBtn>>
        buttons) {
    for (auto [interaction, background] : buttons) {
        background->color = kButtonColors.pick(interaction);
    }
}

}  // namespace death_screen

void spawn_death_screen(engine::Commands& commands, std::string_view killed_by) {
    engine::Node root = overlay_root_node();

    engine::Node panel;
    panel.flex_direction = engine::FlexDirection::Column;
    panel.align_items = engine::AlignItems::Center;
    panel.min_width = Val::px(320.0F);
    panel.padding = engine::UiRect::all(Val::px(32.0F));
    panel.row_gap = Val::px(14.0F);

    engine::Node title;
    title.margin.bottom = Val::px(4.0F);
    engine::Node killer;
    killer.margin.bottom = Val::px(10.0F);

    const std::string killer_line = fmt::format("Slain by {}", cut_for_display(killed_by));
    commands
        .spawn(DeathScreenRoot{}, root, engine::BackgroundColor{kVeil},
               engine::GlobalZIndex{kDeathScreenStackingIndex})
        .with_children([&](engine::ChildBuilder& r) {
            // The panel takes the pointer: nothing beneath it reacts.
            r.spawn(panel, engine::FocusPolicy::Block, engine::BackgroundColor{kPanelColor})
                .with_children([&](engine::ChildBuilder& p) {
                    p.spawn(title, engine::Text::from_section("YOU HAVE DIED", 26.0F, kTitleColor));
                    p.spawn(KillerLabel{}, killer,
                            engine::Text::from_section(killer_line, 15.0F, kKillerColor));
                    death_screen::spawn_btn(p, "Return to Inn", common::RespawnDestination::Inn);
                    death_screen::spawn_btn(p, "Character Select",
                                            common::RespawnDestination::CharacterSelect);
                });
        });
}

void spawn_on_death(engine::EventReader<PlayerDiedEvent> deaths,
                    engine::Query<engine::Entity, engine::With<DeathScreenRoot>> roots,
                    engine::Commands commands) {
    // Every death is consumed; one arriving while a screen is up is never shown later.
    bool shown = !roots.is_empty();
    for (const PlayerDiedEvent& death : deaths.read()) {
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
        if (interaction != engine::Interaction::Pressed) {
            continue;
        }
        despawn_all(roots, commands);
        dead->dead = false;
        // A full or closed queue drops the choice; the screen goes all the same.
        (void)sender.bypass_change_detection().tx.try_send(
            common::ClientMsg{common::client_msg::RespawnChoice{button.destination}});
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
    app.add_systems(
        engine::Update,
        engine::group(engine::system<spawn_on_death>(), engine::system<handle_death_buttons>(),
                      engine::system<death_screen::update_button_colors>())
            .run_if(in_world()));
    app.add_systems<cleanup_death_screen>(engine::OnExit(GameState::InWorld));
}

}  // namespace client::plugins
