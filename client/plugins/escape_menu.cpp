/*
 * Builds and removes the pause overlay and carries out its buttons. The EscapeMenuOpen flag
 * changes at once, while the EscapeMenuRoot tree follows when the deferred commands are applied;
 * opening sets both, and closing goes through close_menu, which clears both. The three per-frame
 * systems run ahead of the settings menu and share SettingsMenuOpen with it: one reads the flag to
 * leave Escape alone, another sets it to open the settings.
 */
#include "client/plugins/escape_menu.hpp"

#include <spdlog/spdlog.h>

#include <memory>

#include "client/shared.hpp"
#include "client/ui_kit.hpp"

namespace client::plugins {

namespace {

constexpr engine::Color kVeil = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.7F);
constexpr engine::Color kPanelColor = engine::Color::rgba(0.06F, 0.07F, 0.12F, 0.97F);
constexpr engine::Color kTitleColor = engine::Color::rgb(0.0F, 0.75F, 0.5F);
constexpr engine::Color kHintColor = engine::Color::rgba(0.4F, 0.4F, 0.4F, 0.8F);
constexpr engine::Color kLabelColor = engine::Color::rgb(0.92F, 0.92F, 0.92F);
constexpr engine::Color kDimmedLabel = engine::Color::rgb(0.55F, 0.55F, 0.55F);
constexpr engine::Color kPressed = engine::Color::rgb(0.08F, 0.10F, 0.18F);
constexpr kit::ButtonTint kButtonTint{engine::Color::rgb(0.12F, 0.14F, 0.22F),
                                      engine::Color::rgb(0.20F, 0.24F, 0.38F), kPressed};
constexpr kit::ButtonTint kQuitTint{engine::Color::rgb(0.22F, 0.06F, 0.06F),
                                    engine::Color::rgb(0.38F, 0.10F, 0.10F), kPressed};

// Despawns every menu tree (harmless when none is left) and clears the flag.
void close_menu(engine::ResMut<EscapeMenuOpen>& open,
                engine::Query<engine::Entity, engine::With<EscapeMenuRoot>>& roots,
                engine::Commands& commands) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
    open->open = false;
}

// Ends the process without returning. The loggers are flushed first, because no destructor runs
// later to write out buffered lines.
[[noreturn]] void quit_now() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    // No destructors under the feet of the connection worker; what waits to be sent is dropped.
    engine::exit_process(0);
}

// One button of the menu with its label.
void spawn_btn(engine::ChildBuilder& parent, const char* label, EscapeBtn action,
               const kit::ButtonTint& tint = kButtonTint, engine::Color label_color = kLabelColor) {
    // `action` goes onto the button entity as a component; handle_escape_buttons finds the buttons
    // by it and switches on its value.
    kit::button(parent,
                {.layout = kit::kMenuButtonLayout,
                 .tint = tint,
                 .label = label,
                 .text = {.size = 15.0F, .color = label_color}},
                action);
}

}  // namespace

void spawn_menu(engine::Commands& commands, bool in_world) {
    kit::overlay_panel(commands, kit::overlay_root(kVeil),
                       {.min_width = 280.0F,
                        .padding = 32.0F,
                        .flex_direction = engine::FlexDirection::Column,
                        .align_items = engine::AlignItems::Center,
                        .row_gap = 12.0F,
                        .background = kPanelColor},
                       EscapeMenuRoot{}, engine::GlobalZIndex{kEscapeMenuStackingIndex})
        .with_children([&](engine::ChildBuilder& p) {
            p.spawn(kit::node({.margin = kit::Edges::bottom(8.0F)}),
                    kit::text("*** PAUSED ***", {.size = 22.0F, .color = kTitleColor}));
            spawn_btn(p, "Resume", EscapeBtn::ResumeGame);
            spawn_btn(p, "Settings", EscapeBtn::OpenSettings);
            // Decided once, when the menu is built: four buttons in the inn, five in the world.
            if (in_world) {
                spawn_btn(p, "Return to Inn", EscapeBtn::ReturnToInn);
            }
            // The default tint is spelled out only to reach the label colour behind it in the
            // parameter list.
            spawn_btn(p, "Character Select", EscapeBtn::ToCharacterSelect, kButtonTint,
                      kDimmedLabel);
            spawn_btn(p, "Quit Game", EscapeBtn::QuitGame, kQuitTint);
            p.spawn(kit::node({.margin = kit::Edges::top(6.0F)}),
                    kit::text("Esc to close", {.size = 11.0F, .color = kHintColor}));
        });
}

void toggle_escape_menu(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::State<GameState> state,
                        engine::Option<engine::Res<LocalPlayerDead>> dead,
                        engine::Res<SettingsMenuOpen> settings_open,
                        engine::ResMut<EscapeMenuOpen> open,
                        engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                        engine::Commands commands) {
    if (!keys->just_pressed(engine::KeyCode::Escape)) {
        return;
    }
    // While the player is dead Escape does nothing, so no new menu covers the death screen. A
    // missing LocalPlayerDead counts as alive.
    if (dead && (*dead)->dead) {
        return;
    }
    // With the settings open, this returns and the settings chain then closes its own menu. In the
    // opposite order the flag would already be false here, and the same press would open the pause
    // menu.
    if (settings_open->open) {
        return;
    }
    if (open.read().open) {
        close_menu(open, roots, commands);
        return;
    }
    spawn_menu(commands, state.get() == GameState::InWorld);
    // Set right away, since the tree exists only once the commands are applied; the next Escape
    // goes by this flag.
    open->open = true;
}

// The menu's index 100 is above the death screen's 90, so a menu left open would cover it. No
// check for an open menu is needed: with no root, close_menu despawns nothing and just writes
// false.
void close_on_death(engine::EventReader<PlayerDiedEvent> deaths,
                    engine::ResMut<EscapeMenuOpen> open,
                    engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                    engine::Commands commands) {
    // One death per frame; a second one waiting closes (nothing) again in the next.
    if (deaths.read_one() != nullptr) {
        close_menu(open, roots, commands);
    }
}

void handle_escape_buttons(engine::Query<const engine::Interaction&, const EscapeBtn&,
                                         engine::Changed<engine::Interaction>>
                               buttons,
                           engine::ResMut<EscapeMenuOpen> open,
                           engine::ResMut<SettingsMenuOpen> settings_open,
                           engine::NextState<GameState> next_state,
                           engine::ResMut<ServerSender> sender,
                           engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                           engine::Commands commands) {
    for (auto [interaction, action] : buttons) {
        if (interaction != engine::Interaction::Pressed) {
            continue;
        }
        switch (action) {
            case EscapeBtn::ResumeGame:
                close_menu(open, roots, commands);
                break;
            case EscapeBtn::OpenSettings:
                close_menu(open, roots, commands);
                // This system runs before the settings chain, so that chain can see the flag in
                // the same frame.
                settings_open->open = true;
                break;
            // Only asks the server to leave the world. GameState stays as it is here, unlike in
            // the Character Select case, which requests Title itself.
            case EscapeBtn::ReturnToInn:
                close_menu(open, roots, commands);
                send_to_server(sender, common::ClientMsg{common::client_msg::LeaveWorld{}});
                break;
            case EscapeBtn::ToCharacterSelect:
                close_menu(open, roots, commands);
                send_to_server(sender,
                               common::ClientMsg{common::client_msg::ReturnToCharacterSelect{}});
                next_state.set(GameState::Title);
                break;
            // quit_now never returns, so the case needs no break.
            case EscapeBtn::QuitGame:
                quit_now();
        }
    }
}

void close_escape_menu(engine::ResMut<EscapeMenuOpen> open,
                       engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                       engine::Commands commands) {
    // Either sign is enough to go on, so a flag without a tree or a tree without a flag is cleared
    // too. With neither, the early return leaves the flag unwritten.
    if (!open.read().open && roots.is_empty()) {
        return;
    }
    close_menu(open, roots, commands);
}

void EscapeMenuPlugin::build(engine::App& app) const {
    app.init_resource<EscapeMenuOpen>();
    app.add_systems(
        engine::Update,
        engine::group(engine::system<toggle_escape_menu>(), engine::system<close_on_death>(),
                      engine::system<handle_escape_buttons>())
            .run_if(engine::in_state(GameState::InInn, GameState::InWorld))
            .before(labels::kSettingsMenu));
    kit::add_button_tints(app);
    // toggle_escape_menu does not run in these states, so Escape could not remove a leftover menu
    // there; entering the state does it instead.
    for (const GameState state :
         {GameState::Title, GameState::AwaitingOtp, GameState::CharacterSelect}) {
        app.add_systems<close_escape_menu>(engine::OnEnter(state));
    }
}

}  // namespace client::plugins
