#include "client/plugins/escape_menu.hpp"

#include <spdlog/spdlog.h>

#include <memory>

#include "client/shared.hpp"

namespace client::plugins {

using engine::Val;

namespace {

constexpr engine::Color kVeil = engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.7F);
constexpr engine::Color kPanelColor = engine::Color::rgba(0.06F, 0.07F, 0.12F, 0.97F);
constexpr engine::Color kTitleColor = engine::Color::rgb(0.0F, 0.75F, 0.5F);
constexpr engine::Color kHintColor = engine::Color::rgba(0.4F, 0.4F, 0.4F, 0.8F);
constexpr engine::Color kLabelColor = engine::Color::rgb(0.92F, 0.92F, 0.92F);
constexpr engine::Color kDimmedLabel = engine::Color::rgb(0.55F, 0.55F, 0.55F);
constexpr engine::Color kIdle = engine::Color::rgb(0.12F, 0.14F, 0.22F);
constexpr engine::Color kHovered = engine::Color::rgb(0.20F, 0.24F, 0.38F);
constexpr engine::Color kQuitIdle = engine::Color::rgb(0.22F, 0.06F, 0.06F);
constexpr engine::Color kQuitHovered = engine::Color::rgb(0.38F, 0.10F, 0.10F);
constexpr engine::Color kPressed = engine::Color::rgb(0.08F, 0.10F, 0.18F);
constexpr ButtonColors kButtonColors{kIdle, kHovered, kPressed};
constexpr ButtonColors kQuitColors{kQuitIdle, kQuitHovered, kPressed};

// Despawns every menu tree (harmless when none is left) and clears the flag.
void close_menu(engine::ResMut<EscapeMenuOpen>& open,
                engine::Query<engine::Entity, engine::With<EscapeMenuRoot>>& roots,
                engine::Commands& commands) {
    for (const engine::Entity root : roots) {
        commands.entity(root).despawn_recursive();
    }
    open->open = false;
}

[[noreturn]] void quit_now() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    // No destructors under the feet of the connection worker; what waits to be sent is dropped.
    engine::exit_process(0);
}

}  // namespace

namespace escape_menu {

void spawn_btn(engine::ChildBuilder& parent, const char* label, EscapeBtn action,
               engine::Color idle, engine::Color label_color) {
    spawn_menu_btn(parent, label, idle, label_color).insert(action);
}

void update_button_colors(
    engine::Query<const engine::Interaction&, const EscapeBtn&, engine::BackgroundColor&,
                  engine::Changed<engine::Interaction>>
        buttons) {
    for (auto [interaction, action, background] : buttons) {
        const ButtonColors& colors = action == EscapeBtn::QuitGame ? kQuitColors : kButtonColors;
        background->color = colors.pick(interaction);
    }
}

}  // namespace escape_menu

void spawn_menu(engine::Commands& commands, bool in_world) {
    engine::Node root = overlay_root_node();

    engine::Node panel;
    panel.flex_direction = engine::FlexDirection::Column;
    panel.align_items = engine::AlignItems::Center;
    panel.min_width = Val::px(280.0F);
    panel.padding = engine::UiRect::all(Val::px(32.0F));
    panel.row_gap = Val::px(12.0F);

    engine::Node title;
    title.margin.bottom = Val::px(8.0F);
    engine::Node hint;
    hint.margin.top = Val::px(6.0F);

    commands
        .spawn(EscapeMenuRoot{}, root, engine::BackgroundColor{kVeil},
               engine::GlobalZIndex{kEscapeMenuStackingIndex})
        .with_children([&](engine::ChildBuilder& r) {
            // The panel takes the pointer: nothing beneath it reacts.
            r.spawn(panel, engine::FocusPolicy::Block, engine::BackgroundColor{kPanelColor})
                .with_children([&](engine::ChildBuilder& p) {
                    using escape_menu::spawn_btn;
                    p.spawn(title,
                            engine::Text::from_section("*** PAUSED ***", 22.0F, kTitleColor));
                    spawn_btn(p, "Resume", EscapeBtn::ResumeGame, kIdle, kLabelColor);
                    spawn_btn(p, "Settings", EscapeBtn::OpenSettings, kIdle, kLabelColor);
                    if (in_world) {
                        spawn_btn(p, "Return to Inn", EscapeBtn::ReturnToInn, kIdle, kLabelColor);
                    }
                    spawn_btn(p, "Character Select", EscapeBtn::ToCharacterSelect, kIdle,
                              kDimmedLabel);
                    spawn_btn(p, "Quit Game", EscapeBtn::QuitGame, kQuitIdle, kLabelColor);
                    p.spawn(hint, engine::Text::from_section("Esc to close", 11.0F, kHintColor));
                });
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
    if (dead && (*dead)->dead) {
        return;
    }
    if (settings_open->open) {
        return;
    }
    if (open.read().open) {
        close_menu(open, roots, commands);
        return;
    }
    spawn_menu(commands, state.get() == GameState::InWorld);
    open->open = true;
}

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
                settings_open->open = true;
                break;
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
            case EscapeBtn::QuitGame:
                quit_now();
        }
    }
}

void close_escape_menu(engine::ResMut<EscapeMenuOpen> open,
                       engine::Query<engine::Entity, engine::With<EscapeMenuRoot>> roots,
                       engine::Commands commands) {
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
                      engine::system<handle_escape_buttons>(),
                      engine::system<escape_menu::update_button_colors>())
            .run_if(engine::in_state(GameState::InInn, GameState::InWorld))
            .before(labels::kSettingsMenu));
    for (const GameState state :
         {GameState::Title, GameState::AwaitingOtp, GameState::CharacterSelect}) {
        app.add_systems<close_escape_menu>(engine::OnEnter(state));
    }
}

}  // namespace client::plugins
