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
// Bounds the edit mode keeps: offsets within ±300, scale within 0.5 .. 2.0 in steps of 0.1.
inline constexpr float kMaxWidgetOffset = 300.0F;
inline constexpr float kMinWidgetScale = 0.5F;
inline constexpr float kMaxWidgetScale = 2.0F;
inline constexpr float kWheelScaleStep = 0.1F;
// Half-extents of the in-world bar's pick box at scale 1.
inline constexpr float kWorldBarPickHalfWidth = 40.0F;
inline constexpr float kWorldBarPickHalfHeight = 16.0F;

// Every frame: the ability bar's left margin and bottom, and the HUD health bar's left and
// bottom insets, from their widgets' offsets.
void apply_ui_widget_offsets(engine::Res<HudLayout> layout,
                             engine::Query<const HudWidgetMarker&, engine::Node&> nodes);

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
