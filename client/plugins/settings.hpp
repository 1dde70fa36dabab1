#pragma once
// The player's settings: six rebindable key bindings, the layout of the HUD widgets with the
// interface zoom, and the settings file that keeps them. The menu is in settings_menu.hpp.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "common/encoding.hpp"
#include "engine/app/prelude.hpp"
#include "engine/input/keycode.hpp"
#include "engine/transform/vec.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// --- key bindings --------------------------------------------------------------------------

// The rebindable actions. The numbering is what the settings file stores.
enum class Action : std::uint8_t {
    Ability1 = 0,
    Ability2 = 1,
    ToggleCharacterPane = 2,
    ToggleAutoRun = 3,
    ToggleAutoAttack = 4,
    Interact = 5,
};

// Every action, in index order.
inline constexpr std::array<Action, 6> kAllActions = {
    Action::Ability1,      Action::Ability2,         Action::ToggleCharacterPane,
    Action::ToggleAutoRun, Action::ToggleAutoAttack, Action::Interact};

// The value names, as the encoding's debug form prints them.
[[nodiscard]] constexpr std::array<std::string_view, 6> enum_names(Action) {
    return {"Ability1",      "Ability2",         "ToggleCharacterPane",
            "ToggleAutoRun", "ToggleAutoAttack", "Interact"};
}

// "Ability 1", "Ability 2", "Character Pane", "Auto-Run", "Auto-Attack", "Interact".
[[nodiscard]] std::string_view action_label(Action action);
// Digit1, Digit2, KeyB, KeyV, CapsLock, Space.
[[nodiscard]] engine::KeyCode default_key(Action action);

// The key of each action. A default-constructed value holds the six default keys; the map may
// hold fewer (a settings file may name fewer), so read it through get().
struct KeyBindings {
    std::map<Action, engine::KeyCode> bindings = defaults();

    // The action's key, else its default key. Never inserts.
    [[nodiscard]] engine::KeyCode get(Action action) const;

    [[nodiscard]] static std::map<Action, engine::KeyCode> defaults();
    friend bool operator==(const KeyBindings&, const KeyBindings&) = default;
};

// The text a key is shown by on a rebind button: "1".."4" for Digit1..Digit4, "Alt", "Ctrl",
// "Shift", "Caps Lock", "Space", "Tab", else the key's name without a leading "Key"
// ("B", "Digit5", "F12", "Unidentified(Windows(86))").
[[nodiscard]] std::string key_label(engine::KeyCode key);

// --- HUD layout ----------------------------------------------------------------------------

// The movable HUD widgets. The numbering is what the settings file stores.
enum class HudWidget : std::uint8_t {
    AbilityBar = 0,
    HpBarHud = 1,
    HpBarWorld = 2,
};

// Every widget, in index order.
inline constexpr std::array<HudWidget, 3> kAllWidgets = {HudWidget::AbilityBar, HudWidget::HpBarHud,
                                                         HudWidget::HpBarWorld};

[[nodiscard]] constexpr std::array<std::string_view, 3> enum_names(HudWidget) {
    return {"AbilityBar", "HpBarHud", "HpBarWorld"};
}

// "Ability Bar", "HP Bar (top)", "HP Bar (in-world)".
[[nodiscard]] std::string_view widget_label(HudWidget widget);

// Where one widget sits: offsets (positive moves right and up), size factor and whether it is
// hidden.
struct WidgetLayout {
    float offset_x = 0.0F;
    float offset_y = 0.0F;
    float scale = 1.0F;
    bool hidden = false;

    // The settings file's order of the fields.
    static constexpr auto fields() {
        return std::tuple{common::field("offset_x", &WidgetLayout::offset_x),
                          common::field("offset_y", &WidgetLayout::offset_y),
                          common::field("scale", &WidgetLayout::scale),
                          common::field("hidden", &WidgetLayout::hidden)};
    }
    friend bool operator==(const WidgetLayout&, const WidgetLayout&) = default;
};

// The layout of each widget that has an entry, and the interface zoom. A default-constructed
// value holds the default layout for all three widgets and zoom 1.0.
struct HudLayout {
    std::map<HudWidget, WidgetLayout> widgets = defaults();
    float ui_scale = 1.0F;

    // The widget's layout, else the default one. Never inserts; writers that change a missing
    // widget insert the default first (`layout.widgets[w]` does exactly that).
    [[nodiscard]] WidgetLayout get(HudWidget widget) const;

    [[nodiscard]] static std::map<HudWidget, WidgetLayout> defaults();
    friend bool operator==(const HudLayout&, const HudLayout&) = default;
};

// The world HUD's key-help bar along the window's bottom edge, and how far the ability bar's
// feedback line reaches below the bar's bottom edge (logical px): the room the ability bar keeps
// clear of.
inline constexpr float kHelpBarHeight = 28.0F;
inline constexpr float kFeedbackDrop = 38.0F;

// Put on the root node of a HUD widget (with an Interaction, letting the pointer pass) so that
// the edit mode and the layout systems find it.
struct HudWidgetMarker {
    HudWidget widget = HudWidget::AbilityBar;
};

// --- the settings menu's state -------------------------------------------------------------

// The HUD edit mode: on while the player moves and resizes HUD widgets in the game view. Player
// input is ignored while `active` is set.
struct HudEditMode {
    // Cursor position when the current drag began (logical UI units, origin top left, y down).
    engine::Vec2 drag_start_cursor;
    // The dragged widget's offsets when the drag began.
    engine::Vec2 drag_start_offset;
    std::optional<HudWidget> dragging;
    bool active = false;
};

// The settings menu is shown. The pause menu opens it by writing true.
struct SettingsMenuOpen {
    bool open = false;
};

// The tab shown in the settings menu (a resource).
enum class SettingsTab : std::uint8_t {
    Hud = 0,
    Keybinds = 1,
};

// The action waiting for a new key, if any. Player input is ignored while one waits.
struct RebindingAction {
    std::optional<Action> action;
};

// The settings menu must be rebuilt.
struct SettingsUiDirty {
    bool dirty = false;
};

// --- the settings file ---------------------------------------------------------------------

// Name of the settings file, opened relative to the working directory.
inline constexpr const char* kSettingsFileName = "kestrune_settings.bin";

// The file's bytes for these settings. Map entries are written in ascending index order, so the
// bytes are a function of the values.
[[nodiscard]] common::Bytes encode_settings(const KeyBindings& bindings, const HudLayout& layout);

struct DecodedSettings {
    KeyBindings bindings;
    HudLayout layout;
};
// The settings in a file's bytes, or none when the bytes are not a sound settings file. Bytes
// after the zoom are ignored; a later entry for the same action or widget wins.
[[nodiscard]] std::optional<DecodedSettings> decode_settings(std::span<const std::uint8_t> bytes);

// Writes the settings file at once (through a fresh temporary file renamed over it). Errors are
// ignored: nothing is reported and the values in memory stay as they are.
void save_settings_now(const KeyBindings& bindings, const HudLayout& layout);

// A change meant to last was made in this frame. The menu's controls and the HUD edit mode only
// ask; save_requested_settings writes the file once, after all of them, in the same frame.
struct SettingsSave {
    bool requested = false;
};
void save_requested_settings(engine::ResMut<SettingsSave> save, engine::Res<KeyBindings> bindings,
                             engine::Res<HudLayout> layout);

// --- start-up and zoom ---------------------------------------------------------------------

namespace labels {
// Every system of the settings menu's chain. The inn's and the world's systems that act on game
// keys and Escape run before it, so an Escape that closes the menu does not also reach the pause
// menu and the key that completes a rebind does not act in that frame:
// `.before(client::plugins::labels::kSettingsMenu)`.
inline constexpr const char* kSettingsMenu = "client::settings_menu";
}  // namespace labels

// Start-up: reads the settings file (defaults when it is missing or unusable) and inserts
// KeyBindings, then HudLayout.
void load_settings(engine::Commands commands);

// Carries HudLayout's zoom to the UI layer whenever HudLayout changed since the last run.
void sync_ui_scale(engine::Res<HudLayout> layout, engine::ResMut<engine::UiScale> scale);

}  // namespace client::plugins
