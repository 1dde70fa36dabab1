#pragma once
// The settings menu (its tabs, steppers, switches and rebind buttons) and the settings plugin,
// which also runs the HUD layout of hud_layout.hpp.

#include <cstdint>
#include <string>

#include "client/plugins/hud_layout.hpp"
#include "client/plugins/settings.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// --- the settings menu ---------------------------------------------------------------------

// The menu's markers live in a namespace of their own: other screens have buttons of the same
// names.
namespace settings_menu {

// Root of the menu's tree: the full-window overlay.
struct SettingsMenuRoot {};
// Every button of the menu; these are coloured by their interaction.
struct SettingsBtn {};
// A tab button and the tab it selects.
struct TabBtn {
    SettingsTab tab = SettingsTab::Hud;
};
// The rebind button of an action's row.
struct RebindBtn {
    Action action = Action::Ability1;
};
// "Reset to Defaults".
struct ResetKeybindsBtn {};
// The "Edit Layout: ON" / "Edit Layout: OFF" switch.
struct EditModeToggleBtn {};
// The "Visible" / "Hidden" switch of a widget's block.
struct HideToggleBtn {
    HudWidget widget = HudWidget::AbilityBar;
};

// Which value a stepper changes.
enum class StepperKind : std::uint8_t {
    OffsetX = 0,
    OffsetY = 1,
    Scale = 2,
    // HudLayout's ui_scale; the stepper's widget is not used.
    UiZoom = 3,
};

// A "-" or "+" button: its signed step, the value it changes and the widget of its block.
struct StepperBtn {
    float delta = 0.0F;
    StepperKind kind = StepperKind::OffsetX;
    HudWidget widget = HudWidget::AbilityBar;
};
// "Close".
struct CloseSettingsBtn {};
// The scrolling body under the tabs that holds the tab's content, and the tab it shows.
struct SettingsBody {
    SettingsTab tab = SettingsTab::Hud;
};

}  // namespace settings_menu

// The menu's value texts: "{:.0}" for offsets, "{:.2}x" for a scale, "{:.0}%" for the zoom.
[[nodiscard]] std::string format_offset(float offset);
[[nodiscard]] std::string format_scale(float scale);
[[nodiscard]] std::string format_zoom(float ui_scale);

// The menu's controls and view, in the order of their chain.
void handle_escape_for_settings(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                                engine::ResMut<SettingsMenuOpen> open,
                                engine::ResMut<RebindingAction> rebinding,
                                engine::ResMut<SettingsUiDirty> dirty);
void capture_rebind_key(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::ResMut<RebindingAction> rebinding,
                        engine::ResMut<KeyBindings> bindings, engine::ResMut<SettingsSave> save,
                        engine::ResMut<SettingsUiDirty> dirty);
void handle_tab_buttons(engine::Query<const engine::Interaction&, const settings_menu::TabBtn&,
                                      engine::Changed<engine::Interaction>>
                            buttons,
                        engine::ResMut<SettingsTab> tab, engine::ResMut<SettingsUiDirty> dirty);
void handle_stepper_buttons(
    engine::Query<const engine::Interaction&, const settings_menu::StepperBtn&,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<SettingsSave> save, engine::ResMut<HudLayout> layout,
    engine::ResMut<SettingsUiDirty> dirty);
void handle_hide_toggle(
    engine::Query<const engine::Interaction&, const settings_menu::HideToggleBtn&,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<SettingsSave> save, engine::ResMut<HudLayout> layout,
    engine::ResMut<SettingsUiDirty> dirty);
void handle_edit_mode_toggle(
    engine::Query<const engine::Interaction&, engine::With<settings_menu::EditModeToggleBtn>,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<HudEditMode> edit, engine::ResMut<SettingsUiDirty> dirty);
void handle_rebind_buttons(
    engine::Query<const engine::Interaction&, const settings_menu::RebindBtn&,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<RebindingAction> rebinding, engine::ResMut<SettingsUiDirty> dirty);
void handle_reset_keybinds(
    engine::Query<const engine::Interaction&, engine::With<settings_menu::ResetKeybindsBtn>,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<KeyBindings> bindings, engine::ResMut<SettingsSave> save,
    engine::ResMut<SettingsUiDirty> dirty);
void handle_close_settings(
    engine::Query<const engine::Interaction&, engine::With<settings_menu::CloseSettingsBtn>,
                  engine::Changed<engine::Interaction>>
        buttons,
    engine::ResMut<SettingsMenuOpen> open, engine::ResMut<RebindingAction> rebinding,
    engine::ResMut<HudEditMode> edit, engine::ResMut<SettingsSave> save);
void refresh_settings_ui(
    engine::Res<SettingsMenuOpen> open, engine::Res<SettingsTab> tab, engine::Res<HudLayout> layout,
    engine::Res<KeyBindings> bindings, engine::Res<RebindingAction> rebinding,
    engine::Res<HudEditMode> edit, engine::ResMut<SettingsUiDirty> dirty,
    engine::Query<engine::Entity, engine::With<settings_menu::SettingsMenuRoot>> roots,
    engine::Query<const settings_menu::SettingsBody&, const engine::ScrollPosition&> bodies,
    engine::Commands commands);

// --- the plugin ----------------------------------------------------------------------------

// Registers the settings resources, loads the settings file at start-up and runs the settings
// menu and the interface zoom.
struct SettingsPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
