#pragma once
// The HUD layout on screen: the HUD widgets' offsets, scale and hiding applied every frame, the
// in-world health bar placed on a layout change, and the edit mode that drags and resizes the
// widgets with the mouse.

#include "client/plugins/camera.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/world.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// The ability bar's spawn place: left margin −160 (half its width) and bottom 48, before the
// widget's offsets.
inline constexpr float kAbilityBarMarginLeft = -160.0F;
inline constexpr float kAbilityBarBottom = 48.0F;
// Bounds the edit mode and the settings menu keep: offsets within ±300, scale within 0.5 .. 2.0 in
// steps of 0.1.
inline constexpr float kMaxWidgetOffset = 300.0F;
inline constexpr float kMinWidgetScale = 0.5F;
inline constexpr float kMaxWidgetScale = 2.0F;
inline constexpr float kWheelScaleStep = 0.1F;
// Bounds of the screen zoom the settings menu keeps.
inline constexpr float kMinUiScale = 0.6F;
inline constexpr float kMaxUiScale = 1.8F;
// Half-extents of the in-world bar's pick box at scale 1.
inline constexpr float kWorldBarPickHalfWidth = 40.0F;
inline constexpr float kWorldBarPickHalfHeight = 16.0F;

// Where a HUD widget node was last laid out while shown (kept on the node): its box (centre and
// size before its transform scale), the offset it was laid out with and the zoom, in logical
// window px.
struct WidgetPlacement {
    engine::Vec2 centre;
    engine::Vec2 size;
    engine::Vec2 applied;
    float zoom = 1.0F;
};
struct WidgetOffset {
    float x = 0.0F;
    float y = 0.0F;
};
// The offset a widget is shown with in a window of `window` logical px: the stored one, moved the
// least that keeps the widget, drawn at its scale, inside the window (the ability bar with its
// feedback line above the help bar); a widget larger than the window is centred in it. The
// stored values are not changed.
[[nodiscard]] WidgetOffset shown_widget_offset(HudWidget widget, const WidgetLayout& stored,
                                               const WidgetPlacement& last, engine::Vec2 window);

// Every frame: the ability bar's left margin and bottom, and the HUD health bar's left and
// bottom insets, from their widgets' offsets as shown_widget_offset keeps them.
void apply_ui_widget_offsets(
    engine::Res<HudLayout> layout, engine::Option<engine::Res<engine::Window>> window,
    engine::Option<engine::Res<engine::UiScale>> ui_scale,
    engine::Query<engine::Entity, const HudWidgetMarker&, engine::Node&,
                  const engine::ComputedNode&, engine::Option<WidgetPlacement&>>
        nodes,
    engine::Commands commands);

// Every frame: each widget node's transform scale, and display none while its widget is hidden.
void apply_ui_widget_scale_and_visibility(
    engine::Res<HudLayout> layout,
    engine::Query<const HudWidgetMarker&, engine::Transform&, engine::Node&> nodes);

// When HudLayout changed, or an anchor appeared, since the last run: places, scales and hides
// the in-world bar's anchor, divided by the hero sprite scale (1.25 with the hero sheets).
void apply_world_bar_layout(
    engine::Res<HudLayout> layout, engine::Option<engine::Res<HeroSheets>> hero_sheets,
    engine::Query<engine::Transform&, engine::Visibility&, engine::With<HpBarAnchor>> anchors,
    engine::Query<engine::Entity, engine::Added<HpBarAnchor>> added);

// The edit mode's mouse handling: picks the widget under the cursor, steps its scale with the
// wheel, drags its offsets with the left button and asks for a save on release.
void hud_edit_drag(
    engine::ResMut<HudEditMode> edit, engine::ResMut<HudLayout> layout,
    engine::ResMut<SettingsSave> save, engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
    engine::EventReader<engine::MouseWheel> wheel,
    engine::Option<engine::Res<engine::Window>> window,
    engine::Option<engine::Res<engine::PointerOverUi>> over_ui,
    engine::Query<const engine::GlobalTransform&, engine::With<GameCamera>> cameras,
    engine::Query<const HudWidgetMarker&, const engine::Interaction&> widgets,
    engine::Query<const engine::GlobalTransform&, engine::With<HpBarAnchor>> anchors);

// Registers the four systems above, run in the inn and the world (called by SettingsPlugin).
void add_hud_layout_systems(engine::App& app);

}  // namespace client::plugins
