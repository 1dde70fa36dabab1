/*
 * Runs the settings menu: button presses and keys become changes to shared resources, and the menu
 * on screen is rebuilt from those resources. The handlers run as one chain and do not touch the
 * menu's nodes. They change the bindings, layout, tab or edit mode, set SettingsUiDirty when the
 * view is out of date, and set SettingsSave when the change belongs in the settings file.
 * refresh_settings_ui comes last, so one rebuild covers whatever the handlers did in that frame.
 * The marker components put on the buttons by the spawn functions carry the data the handlers read
 * back, so the two sides must be changed together.
 */
#include "client/plugins/settings_menu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "client/plugins/camera.hpp"
#include "client/shared.hpp"
#include "client/ui_kit.hpp"
#include "engine/color/color.hpp"

namespace client::plugins {

using namespace settings_menu;

using engine::BackgroundColor;
using engine::ButtonInput;
using engine::Changed;
using engine::ChildBuilder;
using engine::Color;
using engine::Commands;
using engine::Entity;
using engine::Interaction;
using engine::KeyCode;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::With;

namespace {

namespace palette {
constexpr Color kVeil = Color::rgba(0.0F, 0.0F, 0.0F, 0.55F);
constexpr Color kPanel = Color::rgba(0.08F, 0.09F, 0.10F, 1.0F);
constexpr Color kSelected = Color::rgba(0.14F, 0.16F, 0.18F, 1.0F);
constexpr Color kIdle = Color::rgba(0.16F, 0.18F, 0.20F, 1.0F);
constexpr Color kHovered = Color::rgba(0.24F, 0.27F, 0.30F, 1.0F);
constexpr Color kPressed = Color::rgba(0.10F, 0.12F, 0.13F, 1.0F);
// Marks a state that is on: a visible widget, edit mode switched on, or the binding that waits for
// its key.
constexpr Color kOn = Color::rgba(0.10F, 0.45F, 0.32F, 1.0F);
// White at 3% opacity, which sets a widget's block of controls off from the panel with only a
// slight lift.
constexpr Color kBlock = Color::rgba(1.0F, 1.0F, 1.0F, 0.03F);
constexpr Color kAccent = Color::rgba(0.0F, 1.0F, 0.596F, 1.0F);
constexpr Color kText = Color::rgba(0.92F, 0.92F, 0.92F, 1.0F);
constexpr Color kHint = Color::rgba(0.6F, 0.6F, 0.6F, 1.0F);
}  // namespace palette

constexpr const char* kKeybindsHint =
    "WASD, Q/E, and mouse buttons are fixed. Everything else can be rebound.";
constexpr const char* kHudHint =
    "Drag a widget in-game to move it, or scroll on it to resize \u2014 Edit Layout must be on.";

// The change made by one press. spawn_hud_tab and spawn_widget_controls hand these to stepper_row,
// which gives the minus button the negated value. The scale and zoom steps are added to a factor,
// so one press of 0.1 moves the zoom by ten percentage points, from 100% to 110%.
constexpr float kOffsetStep = 10.0F;
constexpr float kScaleStep = 0.1F;
constexpr float kZoomStep = 0.1F;

// Movement and camera keys stay fixed.
bool refused_for_rebinding(KeyCode key) {
    // Escape is not in the list because capture_rebind_key skips it before asking here. A key that
    // is not listed can be bound.
    switch (key.code()) {
        case KeyCode::KeyW:
        case KeyCode::KeyA:
        case KeyCode::KeyS:
        case KeyCode::KeyD:
        case KeyCode::KeyQ:
        case KeyCode::KeyE:
        case KeyCode::KeyR:
            return true;
        default:
            return false;
    }
}

template <class Q>
bool any_pressed(Q& buttons) {
    bool any = false;
    buttons.for_each(
        [&](const Interaction& i, const auto&...) { any = any || i == Interaction::Pressed; });
    return any;
}

}  // namespace

// The three formatters round for display only; the stored value keeps its full precision. Repeated
// 0.1 steps are not exact in a float, and the rounding hides that: a scale near 0.9 reads "0.90x"
// and a zoom near 1.1 reads "110%".
std::string format_offset(float offset) { return fmt::format("{:.0f}", offset); }
std::string format_scale(float scale) { return fmt::format("{:.2f}x", scale); }
std::string format_zoom(float ui_scale) { return fmt::format("{:.0f}%", ui_scale * 100.0F); }

// --- controls ------------------------------------------------------------------------------

void handle_escape_for_settings(Res<ButtonInput<KeyCode>> keys, ResMut<SettingsMenuOpen> open,
                                ResMut<RebindingAction> rebinding, ResMut<SettingsUiDirty> dirty) {
    // While the menu is closed Escape is left alone here, and a waiting action is not touched
    // either.
    if (!keys->just_pressed(KeyCode::Escape) || !open.read().open) {
        return;
    }
    // Must be read before the reset below, since it decides what this Escape means. With a rebind
    // waiting, the key only cancels it and the menu stays open; a second Escape then closes the
    // menu.
    const bool was_waiting = rebinding.read().action.has_value();
    rebinding->action.reset();
    if (was_waiting) {
        dirty->dirty = true;
    } else {
        // No dirty flag is needed: refresh_settings_ui also reacts to a change of SettingsMenuOpen
        // and removes the menu.
        open->open = false;
    }
}

void capture_rebind_key(Res<ButtonInput<KeyCode>> keys, ResMut<RebindingAction> rebinding,
                        ResMut<KeyBindings> bindings, ResMut<SettingsSave> save,
                        ResMut<SettingsUiDirty> dirty) {
    // A copy, so the action is still at hand after the resource is reset below.
    const std::optional<Action> waiting = rebinding.read().action;
    if (!waiting) {
        return;
    }
    // The first key pressed this frame that is not Escape settles the matter, so at most one key
    // is bound per run.
    for (const KeyCode key : keys->get_just_pressed()) {
        // Escape cancels a rebind and is never bound. With the menu open,
        // handle_escape_for_settings has already cleared the waiting action earlier in the chain.
        if (key == KeyCode(KeyCode::Escape)) {
            continue;
        }
        // A refused key ends the run with the action still waiting, so the button keeps its prompt
        // and the player can try another key. Further keys pressed in the same frame are dropped.
        if (refused_for_rebinding(key)) {
            return;
        }
        // Replaces the action's key, or adds the entry when the map, which may hold fewer than
        // six, has none. The other actions' entries stay as they are.
        bindings->bindings.insert_or_assign(*waiting, key);
        rebinding->action.reset();
        dirty->dirty = true;
        save->requested = true;
        return;
    }
}

void handle_tab_buttons(Query<const Interaction&, const TabBtn&, Changed<Interaction>> buttons,
                        ResMut<SettingsTab> tab, ResMut<SettingsUiDirty> dirty) {
    buttons.for_each([&](const Interaction& i, const TabBtn& b) {
        // Pressing the tab that is already shown does nothing, which spares a rebuild.
        if (i == Interaction::Pressed && tab.read() != b.tab) {
            *tab = b.tab;
            dirty->dirty = true;
        }
    });
}

// Applies the step stored on the pressed button to the value its kind names. The Changed filter
// limits the query to buttons whose Interaction changed, so holding a button down does not repeat
// the step each frame.
void handle_stepper_buttons(
    Query<const Interaction&, const StepperBtn&, Changed<Interaction>> buttons,
    ResMut<SettingsSave> save, ResMut<HudLayout> layout, ResMut<SettingsUiDirty> dirty) {
    bool pressed = false;
    buttons.for_each([&](const Interaction& i, const StepperBtn& b) {
        if (i != Interaction::Pressed) {
            return;
        }
        pressed = true;
        // Write access is taken only once a press is certain. sync_ui_scale acts on changes of
        // HudLayout, so idle frames should not touch it.
        HudLayout& l = *layout;
        switch (b.kind) {
            case StepperKind::OffsetX: {
                // The index operator inserts a default layout when the widget has no entry, so the
                // step starts from offset 0 and scale 1. From 0, a delta of -10 gives -10, unless
                // the clamp's limit is nearer.
                float& v = l.widgets[b.widget].offset_x;
                v = std::clamp(v + b.delta, -kMaxWidgetOffset, kMaxWidgetOffset);
                break;
            }
            case StepperKind::OffsetY: {
                float& v = l.widgets[b.widget].offset_y;
                v = std::clamp(v + b.delta, -kMaxWidgetOffset, kMaxWidgetOffset);
                break;
            }
            case StepperKind::Scale: {
                float& v = l.widgets[b.widget].scale;
                v = std::clamp(v + b.delta, kMinWidgetScale, kMaxWidgetScale);
                break;
            }
            case StepperKind::UiZoom:
                // The zoom belongs to the whole interface, so the button's widget is ignored here.
                l.ui_scale = std::clamp(l.ui_scale + b.delta, kMinUiScale, kMaxUiScale);
                break;
        }
    });
    // A press that the clamp holds at a limit still asks for a rebuild and a save.
    if (pressed) {
        dirty->dirty = true;
        save->requested = true;
    }
}

void handle_hide_toggle(
    Query<const Interaction&, const HideToggleBtn&, Changed<Interaction>> buttons,
    ResMut<SettingsSave> save, ResMut<HudLayout> layout, ResMut<SettingsUiDirty> dirty) {
    bool pressed = false;
    buttons.for_each([&](const Interaction& i, const HideToggleBtn& b) {
        if (i == Interaction::Pressed) {
            pressed = true;
            // A widget without an entry gets the default one first, which is visible, so its first
            // toggle hides it.
            bool& hidden = layout->widgets[b.widget].hidden;
            hidden = !hidden;
        }
    });
    if (pressed) {
        dirty->dirty = true;
        save->requested = true;
    }
}

void handle_edit_mode_toggle(
    Query<const Interaction&, With<EditModeToggleBtn>, Changed<Interaction>> buttons,
    ResMut<HudEditMode> edit, ResMut<SettingsUiDirty> dirty) {
    buttons.for_each([&](const Interaction& i) {
        if (i == Interaction::Pressed) {
            edit->active = !edit->active;
            // Cleared in both directions, so a drag cut short by switching the mode off is not
            // resumed when it is switched on again. No save is requested, as the edit mode is not
            // part of the settings file.
            edit->dragging.reset();
            dirty->dirty = true;
        }
    });
}

// Runs after capture_rebind_key in the chain, so a key pressed in the same frame as the click is
// not taken as the new binding; capturing starts with the next run. Pressing another action's
// button while one waits moves the wait to that action.
void handle_rebind_buttons(
    Query<const Interaction&, const RebindBtn&, Changed<Interaction>> buttons,
    ResMut<RebindingAction> rebinding, ResMut<SettingsUiDirty> dirty) {
    buttons.for_each([&](const Interaction& i, const RebindBtn& b) {
        if (i == Interaction::Pressed) {
            rebinding->action = b.action;
            dirty->dirty = true;
        }
    });
}

void handle_reset_keybinds(
    Query<const Interaction&, With<ResetKeybindsBtn>, Changed<Interaction>> buttons,
    ResMut<KeyBindings> bindings, ResMut<SettingsSave> save, ResMut<SettingsUiDirty> dirty) {
    buttons.for_each([&](const Interaction& i) {
        if (i == Interaction::Pressed) {
            *bindings = KeyBindings{};
            // The value assigned above holds the six default keys again, so entries missing from a
            // loaded file are filled in too.
            dirty->dirty = true;
            save->requested = true;
        }
    });
}

void handle_close_settings(
    Query<const Interaction&, With<CloseSettingsBtn>, Changed<Interaction>> buttons,
    ResMut<SettingsMenuOpen> open, ResMut<RebindingAction> rebinding, ResMut<HudEditMode> edit,
    ResMut<SettingsSave> save) {
    buttons.for_each([&](const Interaction& i) {
        if (i == Interaction::Pressed) {
            // The change of SettingsMenuOpen is enough to make refresh_settings_ui remove the
            // menu. The rebind and the edit mode are ended as well, because player input is
            // ignored while either is in force.
            open->open = false;
            rebinding->action.reset();
            edit->active = false;
            edit->dragging.reset();
            save->requested = true;
        }
    });
}

// --- view ----------------------------------------------------------------------------------

namespace {

constexpr kit::ButtonTint kButtonTint{palette::kIdle, palette::kHovered, palette::kPressed};

constexpr kit::Style with_bottom_margin(float px) { return {.margin = kit::Edges::bottom(px)}; }

engine::Text text(std::string value, float size, Color color) {
    return kit::text(std::move(value), {.size = size, .color = color});
}

// A button of the menu with its label, built on `background`; `layout` is the button's own.
template <class... Markers>
void menu_button(ChildBuilder& parent, kit::Style layout, Color background, std::string_view label,
                 float font_size, Markers... markers) {
    // `layout` is a by-value copy, so setting its background leaves the caller's style alone. Each
    // button also gets SettingsBtn beside the markers its own handler queries for.
    layout.background = background;
    kit::button(parent,
                {.layout = layout,
                 .tint = kButtonTint,
                 .label = std::string(label),
                 .text = {.size = font_size, .color = palette::kText}},
                SettingsBtn{}, markers...);
}

void small_btn(ChildBuilder& parent, const char* label, StepperBtn marker) {
    menu_button(parent,
                {.width = 28.0F,
                 .height = 28.0F,
                 .justify_content = engine::JustifyContent::Center,
                 .align_items = engine::AlignItems::Center},
                palette::kIdle, label, 15.0F, marker);
}

// One line of label, minus button, value and plus button. The fixed widths of label and value line
// the rows up and keep the plus button in place when the number grows longer. `widget` and `kind`
// travel on both buttons to handle_stepper_buttons.
void stepper_row(ChildBuilder& parent, const char* label, std::string value, StepperKind kind,
                 HudWidget widget, float step) {
    kit::panel(parent, {.margin = kit::Edges::bottom(6.0F),
                        .align_items = engine::AlignItems::Center,
                        .column_gap = 8.0F})
        .with_children([&](ChildBuilder& r) {
            r.spawn(kit::node({.width = 110.0F}), text(label, 13.0F, palette::kHint));
            small_btn(r, "-", StepperBtn{-step, kind, widget});
            r.spawn(kit::node({.width = 56.0F}), text(std::move(value), 13.0F, palette::kText));
            small_btn(r, "+", StepperBtn{step, kind, widget});
        });
}

void spawn_widget_controls(ChildBuilder& parent, HudWidget widget, const WidgetLayout& w) {
    kit::panel(parent, {.margin = kit::Edges::bottom(10.0F),
                        .padding = 10.0F,
                        .flex_direction = engine::FlexDirection::Column,
                        .background = palette::kBlock})
        .with_children([&](ChildBuilder& b) {
            kit::panel(b, {.margin = kit::Edges::bottom(6.0F),
                           .justify_content = engine::JustifyContent::SpaceBetween,
                           .align_items = engine::AlignItems::Center})
                .with_children([&](ChildBuilder& h) {
                    kit::label(h, std::string(widget_label(widget)),
                               {.size = 14.0F, .color = palette::kAccent});
                    // The label names the present state, not what a press will do.
                    menu_button(h, {.padding = {10.0F, 4.0F}},
                                w.hidden ? palette::kIdle : palette::kOn,
                                w.hidden ? "Hidden" : "Visible", 12.0F, HideToggleBtn{widget});
                });
            stepper_row(b, "Offset X", format_offset(w.offset_x), StepperKind::OffsetX, widget,
                        kOffsetStep);
            stepper_row(b, "Offset Y", format_offset(w.offset_y), StepperKind::OffsetY, widget,
                        kOffsetStep);
            stepper_row(b, "Scale", format_scale(w.scale), StepperKind::Scale, widget, kScaleStep);
        });
}

// What the menu is built from, taken once when the build starts.
struct MenuSnapshot {
    SettingsTab tab = SettingsTab::Hud;
    bool edit_active = false;
    std::optional<Action> rebinding;
    // This pointer and the next are borrowed from the resources refresh_settings_ui was given, so
    // a snapshot must not outlive that call. Both must be set before a tab is spawned, since the
    // tabs dereference them unchecked.
    const HudLayout* layout = nullptr;
    const KeyBindings* bindings = nullptr;
    // How far the body of the menu being replaced was scrolled, when it showed the same tab.
    std::optional<engine::ScrollPosition> scroll;
};

void spawn_keybinds_tab(ChildBuilder& panel, const MenuSnapshot& s) {
    panel.spawn(kit::node(with_bottom_margin(10.0F)), text(kKeybindsHint, 11.0F, palette::kHint));
    for (const Action action : kAllActions) {
        kit::panel(panel, {.margin = kit::Edges::bottom(6.0F),
                           .justify_content = engine::JustifyContent::SpaceBetween,
                           .align_items = engine::AlignItems::Center})
            .with_children([&](ChildBuilder& r) {
                kit::label(r, std::string(action_label(action)),
                           {.size = 13.0F, .color = palette::kText});
                // An empty optional compares unequal to every action, so no row shows the prompt
                // when nothing waits.
                const bool waiting = s.rebinding == action;
                menu_button(
                    r,
                    {.width = 140.0F,
                     .padding = {8.0F, 5.0F},
                     .justify_content = engine::JustifyContent::Center},
                    waiting ? palette::kOn : palette::kIdle,
                    waiting ? std::string("Press a key...") : key_label(s.bindings->get(action)),
                    12.0F, RebindBtn{action});
            });
    }
    menu_button(panel,
                {.margin = kit::Edges::top(10.0F),
                 .padding = {12.0F, 6.0F},
                 .align_self = engine::AlignSelf::Start},
                palette::kIdle, "Reset to Defaults", 12.0F, ResetKeybindsBtn{});
}

void spawn_hud_tab(ChildBuilder& panel, const MenuSnapshot& s) {
    panel.spawn(kit::node(with_bottom_margin(10.0F)), text(kHudHint, 11.0F, palette::kHint));
    menu_button(panel, {.margin = kit::Edges::bottom(12.0F), .padding = {12.0F, 6.0F}},
                s.edit_active ? palette::kOn : palette::kIdle,
                s.edit_active ? "Edit Layout: ON" : "Edit Layout: OFF", 13.0F, EditModeToggleBtn{});
    for (const HudWidget widget : kAllWidgets) {
        // Reading through get() shows the default layout for a widget without an entry and does
        // not insert one; only a press does.
        spawn_widget_controls(panel, widget, s.layout->get(widget));
    }
    // AbilityBar merely fills the parameter, since the UiZoom step does not look at the widget.
    stepper_row(panel, "Screen Zoom", format_zoom(s.layout->ui_scale), StepperKind::UiZoom,
                HudWidget::AbilityBar, kZoomStep);
}

// Builds the whole menu in one go. SettingsMenuRoot is the marker refresh_settings_ui finds it by
// when it must go. The body's minimum height of 0 lets it shrink below its content's height;
// without it the flex layout would not squeeze the body, and there would be nothing to scroll.
void spawn_settings_menu(Commands& commands, const MenuSnapshot& s) {
    kit::overlay_panel(commands, kit::overlay_root(palette::kVeil),
                       {.width = 440.0F,
                        .max_height = kit::percent(85.0F),
                        .padding = 18.0F,
                        .flex_direction = engine::FlexDirection::Column,
                        .background = palette::kPanel},
                       SettingsMenuRoot{}, engine::GlobalZIndex{100})
        .with_children([&](ChildBuilder& p) {
            p.spawn(kit::node(with_bottom_margin(12.0F)),
                    text("Settings", 20.0F, palette::kAccent));

            kit::panel(p, {.margin = kit::Edges::bottom(14.0F), .column_gap = 6.0F})
                .with_children([&](ChildBuilder& t) {
                    for (const auto& [value, label] :
                         {std::pair{SettingsTab::Hud, "HUD"},
                          std::pair{SettingsTab::Keybinds, "Keybinds"}}) {
                        menu_button(t, {.padding = {14.0F, 6.0F}},
                                    value == s.tab ? palette::kSelected : palette::kPanel, label,
                                    13.0F, TabBtn{value});
                    }
                });

            // The tab's content scrolls with the wheel where the panel's maximum height
            // leaves it less room than it takes; the title, tabs and Close stay in view.
            auto body_node = kit::panel(p,
                                        {.min_height = 0.0F,
                                         .flex_direction = engine::FlexDirection::Column,
                                         .overflow = engine::Overflow::scroll_y()},
                                        SettingsBody{s.tab});
            // Empty when the menu has just been opened or the tab was switched; the body is then
            // built without a stored position.
            if (s.scroll) {
                body_node.insert(*s.scroll);
            }
            body_node.with_children([&](ChildBuilder& b) {
                if (s.tab == SettingsTab::Keybinds) {
                    spawn_keybinds_tab(b, s);
                } else {
                    spawn_hud_tab(b, s);
                }
            });

            menu_button(p,
                        {.margin = kit::Edges::top(16.0F),
                         .padding = {14.0F, 7.0F},
                         .align_self = engine::AlignSelf::End},
                        palette::kIdle, "Close", 13.0F, CloseSettingsBtn{});
        });
}

}  // namespace

void refresh_settings_ui(Res<SettingsMenuOpen> open, Res<SettingsTab> tab, Res<HudLayout> layout,
                         Res<KeyBindings> bindings, Res<RebindingAction> rebinding,
                         Res<HudEditMode> edit, ResMut<SettingsUiDirty> dirty,
                         Query<Entity, With<SettingsMenuRoot>> roots,
                         Query<const SettingsBody&, const engine::ScrollPosition&> bodies,
                         Commands commands) {
    // An open or close is noticed through the change of SettingsMenuOpen, other changes through
    // the dirty flag. Code that alters what the menu shows while it is open must therefore set the
    // flag, or the old values stay on screen.
    if (!dirty.read().dirty && !open.is_changed()) {
        return;
    }
    dirty->dirty = false;
    // The despawns go through Commands and take effect later, which is why the old body can still
    // be queried for its scroll position below.
    for (const Entity e : roots) {
        commands.entity(e).despawn_recursive();
    }
    if (open->open) {
        MenuSnapshot snapshot{*tab,          edit->active,    rebinding->action,
                              &layout.get(), &bindings.get(), std::nullopt};
        // A rebuild for a change made in the menu keeps the body where the player scrolled it.
        bodies.for_each([&](const SettingsBody& body, const engine::ScrollPosition& scroll) {
            // The body carries the tab it was built for. Its position is kept only if that tab is
            // shown again, as an offset from one tab means nothing in the other.
            if (body.tab == snapshot.tab) {
                snapshot.scroll = scroll;
            }
        });
        spawn_settings_menu(commands, snapshot);
    }
}

// The order in the chain below matters. Escape comes before key capture, so a cancelled rebind is
// gone before keys are looked at; the rebind buttons come after capture, so a click takes effect
// from the next key on; the rebuild is last and sees what the others changed.
void SettingsPlugin::build(engine::App& app) const {
    app.init_resource<HudEditMode>();
    app.init_resource<SettingsMenuOpen>();
    app.init_resource<SettingsTab>();
    app.init_resource<RebindingAction>();
    app.init_resource<SettingsUiDirty>();
    app.init_resource<SettingsSave>();
    // The UI layer's zoom; present already when the presentation layer is.
    app.init_resource<engine::UiScale>();

    // Inserts KeyBindings and HudLayout, which the initialisation above leaves out. The Update
    // systems take both as resources, so this has to run at start-up.
    app.add_systems<load_settings>(engine::Startup);
    // The menu's chain runs in every state; only its last member issues commands. The game's key
    // systems run before it (they order themselves before kSettingsMenu; the controls' input is
    // named here as well), so a key that completes a rebind does not act in that frame.
    app.add_systems(
        engine::Update,
        engine::chain<handle_escape_for_settings, capture_rebind_key, handle_tab_buttons,
                      handle_stepper_buttons, handle_hide_toggle, handle_edit_mode_toggle,
                      handle_rebind_buttons, handle_reset_keybinds, handle_close_settings,
                      refresh_settings_ui>()
            .label(labels::kSettingsMenu)
            .after(kHandleInputLabel)
            // Buttons the menu rebuilds keep the colour they are built with for their first
            // frame, as they did when the tint ran inside the chain, before the rebuild.
            .after(kit::tint_buttons));
    kit::add_button_tints(app);
    // No order against the menu's chain is needed: a zoom step made after this has run counts as a
    // change at its next run.
    app.add_systems<sync_ui_scale>(engine::Update);
    add_hud_layout_systems(app);
    // Every change meant to last reaches the file in the frame it was made, once.
    app.add_systems(engine::Update, engine::system<save_requested_settings>()
                                        .after(labels::kSettingsMenu)
                                        .after(hud_edit_drag));
}

}  // namespace client::plugins
