#include "client/plugins/hud_layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "client/state.hpp"
#include "engine/render/camera.hpp"

namespace client::plugins {

using engine::Val;

namespace {

float px_or_zero(Val v) { return v.kind == Val::Kind::Px ? v.value : 0.0F; }

// The offset the node was laid out with last frame (what this system wrote then).
engine::Vec2 applied_offset(HudWidget widget, const engine::Node& node) {
    if (widget == HudWidget::AbilityBar) {
        return {px_or_zero(node.margin.left) - kAbilityBarMarginLeft,
                px_or_zero(node.bottom) - kAbilityBarBottom};
    }
    return {px_or_zero(node.left), px_or_zero(node.bottom)};
}

// Moves `centre` the least along one axis so that [centre - below, centre + above] lies in
// [low, high]; a span longer than the room is centred in it.
float keep_within(float centre, float below, float above, float low, float high) {
    if (below + above >= high - low) {
        return (low + high - above + below) / 2.0F;
    }
    return std::clamp(centre, low + below, high - above);
}

void write_offset(HudWidget widget, WidgetOffset shown, engine::Node& node) {
    switch (widget) {
        case HudWidget::AbilityBar:
            node.margin.left = Val::px(shown.x + kAbilityBarMarginLeft);
            node.bottom = Val::px(shown.y + kAbilityBarBottom);
            break;
        case HudWidget::HpBarHud:
            node.left = Val::px(shown.x);
            node.bottom = Val::px(shown.y);
            break;
        case HudWidget::HpBarWorld:
            break;
    }
}

}  // namespace

WidgetOffset shown_widget_offset(HudWidget widget, const WidgetLayout& stored,
                                 const WidgetPlacement& last, engine::Vec2 window) {
    const float z = last.zoom > 0.0F ? last.zoom : 1.0F;
    // Where the node would stand with no offset at all: an offset moves it by its value times
    // the zoom, y upwards.
    const engine::Vec2 base{last.centre.x - z * last.applied.x, last.centre.y + z * last.applied.y};
    const engine::Vec2 half = last.size * (0.5F * stored.scale);
    // The ability bar keeps its feedback line below it clear of the help bar.
    const bool bar = widget == HudWidget::AbilityBar;
    const float drop = bar ? kFeedbackDrop * z * stored.scale : 0.0F;
    const float floor = window.y - (bar ? kHelpBarHeight * z : 0.0F);
    const float x = keep_within(base.x + z * stored.offset_x, half.x, half.x, 0.0F, window.x);
    const float y = keep_within(base.y - z * stored.offset_y, half.y, half.y + drop, 0.0F, floor);
    return {(x - base.x) / z, (base.y - y) / z};
}

void apply_ui_widget_offsets(
    engine::Res<HudLayout> layout, engine::Option<engine::Res<engine::Window>> window,
    engine::Option<engine::Res<engine::UiScale>> ui_scale,
    engine::Query<engine::Entity, const HudWidgetMarker&, engine::Node&,
                  const engine::ComputedNode&, engine::Option<WidgetPlacement&>>
        nodes,
    engine::Commands commands) {
    const float zoom = ui_scale ? ui_scale->value : 1.0F;
    for (auto [entity, marker, node, computed, placement] : nodes) {
        // The last layout in which the widget was shown; a hidden one keeps it.
        std::optional<WidgetPlacement> last;
        if (computed.displayed && computed.size.x > 0.0F) {
            last = WidgetPlacement{computed.centre, computed.size,
                                   applied_offset(marker.widget, node.read()), zoom};
            if (placement) {
                *placement = *last;
            } else {
                commands.entity(entity).insert(*last);
            }
        } else if (placement) {
            last = *placement;
        }
        const WidgetLayout l = layout->get(marker.widget);
        WidgetOffset shown{l.offset_x, l.offset_y};
        if (window) {
            // Until it has been laid out once, a widget stays at its spawn place, which lies
            // inside any window.
            if (!last) {
                continue;
            }
            shown = shown_widget_offset(marker.widget, l, *last, {window->width, window->height});
        }
        write_offset(marker.widget, shown, *node);
    }
}

void apply_ui_widget_scale_and_visibility(
    engine::Res<HudLayout> layout,
    engine::Query<const HudWidgetMarker&, engine::Transform&, engine::Node&> nodes) {
    for (auto [marker, transform, node] : nodes) {
        const WidgetLayout l = layout->get(marker.widget);
        transform->scale = engine::Vec3{l.scale, l.scale, l.scale};
        // Written on every run, so a display value set elsewhere on these nodes does not last;
        // hide a widget through the layout instead.
        node->display = l.hidden ? engine::Display::None : engine::Display::Flex;
    }
}

void apply_world_bar_layout(
    engine::Res<HudLayout> layout, engine::Option<engine::Res<HeroSheets>> hero_sheets,
    engine::Query<engine::Transform&, engine::Visibility&, engine::With<HpBarAnchor>> anchors,
    engine::Query<engine::Entity, engine::Added<HpBarAnchor>> added) {
    // A new anchor counts as a change, so a hidden bar is hidden from its first frame.
    if (!layout.is_changed() && added.is_empty()) {
        return;
    }
    // Dividing by b cancels an inherited sprite scale, so offsets and sizes mean the same with and
    // without hero sheets. If the scale were 4, an offset of 20 would be stored as 5 and appear as
    // 20 again.
    const float b = hero_sheets ? kHeroSpriteScale : 1.0F;
    const WidgetLayout l = layout->get(HudWidget::HpBarWorld);
    // A bar that is not hidden gets Inherited, so it still disappears together with a hidden
    // parent.
    for (auto [transform, visibility] : anchors) {
        transform->translation = engine::Vec3{l.offset_x / b, kBarLift / b + l.offset_y / b, 0.0F};
        const float s = l.scale / b;
        transform->scale = engine::Vec3{s, s, s};
        *visibility = l.hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited;
    }
}

namespace {

// The widget under the cursor: the last hovered or pressed widget node, else the in-world bar
// when the cursor lies in its box (edges included), else none.
std::optional<HudWidget> pick_widget(
    const HudLayout& layout, const engine::Window* window, std::optional<engine::Vec2> cursor,
    engine::Query<const engine::GlobalTransform&, engine::With<GameCamera>>& cameras,
    engine::Query<const HudWidgetMarker&, const engine::Interaction&>& widgets,
    engine::Query<const engine::GlobalTransform&, engine::With<HpBarAnchor>>& anchors) {
    std::optional<HudWidget> picked;
    for (auto [marker, interaction] : widgets) {
        if (interaction != engine::Interaction::None) {
            picked = marker.widget;
        }
    }
    // A UI widget under the cursor wins over the in-world bar, which is tested only when no widget
    // was hit and both a cursor and a window exist.
    if (picked || !cursor || window == nullptr) {
        return picked;
    }
    const engine::GlobalTransform* camera = cameras.single();
    const engine::GlobalTransform* anchor = anchors.single();
    if (camera == nullptr || anchor == nullptr) {
        return std::nullopt;
    }
    const std::optional<engine::Vec2> centre =
        engine::world_to_viewport(*camera, *window, anchor->t);
    if (!centre) {
        return std::nullopt;
    }
    // The pick box grows with the layout scale, so at scale 2 it is twice as wide and twice as
    // high. The sprite scale plays no part, since the comparison is made in viewport coordinates.
    const float s = layout.get(HudWidget::HpBarWorld).scale;
    const float half_w = kWorldBarPickHalfWidth * s;
    const float half_h = kWorldBarPickHalfHeight * s;
    if (std::abs(cursor->x - centre->x) <= half_w && std::abs(cursor->y - centre->y) <= half_h) {
        return HudWidget::HpBarWorld;
    }
    return std::nullopt;
}

}  // namespace

void hud_edit_drag(
    engine::ResMut<HudEditMode> edit, engine::ResMut<HudLayout> layout,
    engine::ResMut<SettingsSave> save, engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
    engine::EventReader<engine::MouseWheel> wheel,
    engine::Option<engine::Res<engine::Window>> window,
    engine::Option<engine::Res<engine::PointerOverUi>> over_ui,
    engine::Query<const engine::GlobalTransform&, engine::With<GameCamera>> cameras,
    engine::Query<const HudWidgetMarker&, const engine::Interaction&> widgets,
    engine::Query<const engine::GlobalTransform&, engine::With<HpBarAnchor>> anchors) {
    // Wheel turns made outside the mode never count later.
    if (!edit.read().active) {
        wheel.clear();
        return;
    }
    const engine::Window* win = window ? &(*window).get() : nullptr;
    // Over an overlay's panel or a button the in-world bar beneath is out of reach.
    const bool covered = over_ui && (*over_ui)->value;
    const std::optional<engine::Vec2> cursor = win != nullptr ? win->cursor_position : std::nullopt;
    const std::optional<HudWidget> picked =
        pick_widget(layout.read(), win, covered ? std::nullopt : cursor, cameras, widgets, anchors);

    // Only the sign of the frame's wheel sum counts: one step at most.
    float turned = 0.0F;
    for (const engine::MouseWheel& e : wheel.read()) {
        turned += e.y;
    }
    if (turned != 0.0F && picked) {
        WidgetLayout& l = layout->widgets[*picked];
        l.scale = std::clamp(l.scale + (turned > 0.0F ? kWheelScaleStep : -kWheelScaleStep),
                             kMinWidgetScale, kMaxWidgetScale);
    }

    const engine::MouseButton left = engine::MouseButton::Left;
    const bool started = mouse->just_pressed(left) && cursor && picked;
    if (started) {
        const WidgetLayout l = layout.read().get(*picked);
        edit->dragging = *picked;
        edit->drag_start_cursor = *cursor;
        edit->drag_start_offset = engine::Vec2{l.offset_x, l.offset_y};
    }
    if (!edit.read().dragging) {
        return;
    }
    const HudEditMode& e = edit.read();
    if ((mouse->pressed(left) || started) && cursor) {
        WidgetLayout& l = layout->widgets[*e.dragging];
        l.offset_x = std::clamp(e.drag_start_offset.x + (cursor->x - e.drag_start_cursor.x),
                                -kMaxWidgetOffset, kMaxWidgetOffset);
        l.offset_y = std::clamp(e.drag_start_offset.y - (cursor->y - e.drag_start_cursor.y),
                                -kMaxWidgetOffset, kMaxWidgetOffset);
    }
    if (mouse->just_released(left)) {
        edit->dragging.reset();
        save->requested = true;
    }
}

// Creates no resources: HudLayout, HudEditMode and KeyBindings must exist before these systems
// run, while the window and the hero sheets are optional.
void add_hud_layout_systems(engine::App& app) {
    app.add_systems(
        engine::Update,
        engine::group(engine::system<apply_ui_widget_offsets>(),
                      engine::system<apply_ui_widget_scale_and_visibility>(),
                      engine::system<apply_world_bar_layout>(), engine::system<hud_edit_drag>())
            .run_if(engine::in_state(GameState::InWorld, GameState::InInn)));
}

}  // namespace client::plugins
