/*
 * Builds the ability bar and its tooltip when the world is entered, repaints them every frame
 * there and removes them on leaving. The spawn functions put marker components on the nodes, and
 * the update systems find the nodes again through queries on those markers. For the slots,
 * slot_look turns cooldown, cast and target state into texts and colours, and paint_slot writes
 * them into the text sections laid down at spawn, so the section order must match on both sides.
 * The ability state is only read here.
 */
#include "client/plugins/ability_bar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "client/plugins/settings.hpp"
#include "client/state.hpp"
#include "client/ui_kit.hpp"

namespace client::plugins {

using common::Ability;
using common::AbilityKey;
using common::AbilitySlot;
using engine::Val;

namespace {

float secs(std::uint64_t ms) { return static_cast<float>(ms) / 1000.0F; }

engine::Text text_of(std::string value, float size, engine::Color color) {
    return kit::text(std::move(value), {.size = size, .color = color});
}

}  // namespace

// ---- texts ---------------------------------------------------------------------------------

std::string initial_slot_status(const Ability* ability) {
    // A null pointer stands for an empty slot. The seconds are rounded, so 8400 ms reads "CD 8s";
    // the text stands until update_slot_visuals first repaints the slot.
    if (ability == nullptr) {
        return "";
    }
    return fmt::format("CD {:.0f}s", secs(ability->cooldown_ms));
}

std::string ready_status(float total_secs) {
    // Truncated toward zero; below 1 (and a value that is not a number) shows as 1.
    std::int64_t whole = 1;
    // A NaN fails this test and keeps the 1. The upper bound comes before the cast because
    // converting a float beyond the int64 range is undefined; 9.0e18 is just inside that range. So
    // 8.9 shows 8 and 0.4 shows 1.
    if (total_secs >= 1.0F) {
        whole = total_secs >= 9.0e18F ? INT64_MAX : static_cast<std::int64_t>(total_secs);
    }
    return fmt::format("Ready  [CD {}s]", whole);
}

std::string tooltip_stats(const Ability& ability) {
    // A 1500 ms cast with an 8000 ms cooldown that needs a target reads "Cast: 1.5s | Cooldown: 8s
    // [Requires target]". A 0 gets words of its own instead of "0s".
    const std::string cast =
        ability.cast_ms == 0 ? "Instant" : fmt::format("Cast: {:.1f}s", secs(ability.cast_ms));
    const std::string cooldown = ability.cooldown_ms == 0
                                     ? "No cooldown"
                                     : fmt::format("Cooldown: {:.0f}s", secs(ability.cooldown_ms));
    const char* target = ability.needs_target ? "Requires target" : "No target needed";
    return fmt::format("{} | {}  [{}]", cast, cooldown, target);
}

// Puts the panel right of the cursor if 360 units are free there, enough for the offset of 12 and
// the maximum width of 340 set in spawn_tooltip; otherwise left of it. In a width of 1280, a
// cursor at (300, 100) gives (312, 4), and one at (1000, 400) gives (650, 270). The 4 keeps a
// margin at the left and top edges. Change the offsets together with that maximum width.
engine::Vec2 tooltip_position(engine::Vec2 cursor, float width) {
    const float left =
        width >= cursor.x + 360.0F ? cursor.x + 12.0F : std::max(cursor.x - 350.0F, 4.0F);
    const float top = std::max(cursor.y - 130.0F, 4.0F);
    return {left, top};
}

// ---- the bar -------------------------------------------------------------------------------

template <class Bg, class Name, class Status>
void spawn_slot(engine::ChildBuilder& parent, std::uint8_t slot, const std::string& name,
                const std::string& status) {
    // Section 0 is the name and section 1 the suffix that paint_slot rewrites by index; it skips a
    // text with fewer than two sections, so the empty second one must be there from the start.
    engine::Text name_text;
    name_text.sections.push_back(engine::TextSection{name, 14.0F, kSlotNameColor});
    name_text.sections.push_back(engine::TextSection{"", 12.0F, kSuffixColor});

    // Both slots share the bar's width equally whatever they show, so a suffix that comes and
    // goes during a cast or a cooldown moves nothing.
    kit::panel(parent,
               {.min_width = 0.0F,
                .padding = 9.0F,
                .border = 1.0F,
                .flex_direction = engine::FlexDirection::Column,
                .flex_grow = 1.0F,
                .flex_basis = 0.0F,
                .row_gap = 4.0F,
                .background = kSlotReadyBackground,
                .border_color = kSlotReadyBorder},
               Bg{}, SlotInteract{slot})
        .with_children([&](engine::ChildBuilder& s) {
            kit::panel(s, {.align_items = engine::AlignItems::Center, .column_gap = 6.0F})
                .with_children([&](engine::ChildBuilder& row) {
                    kit::panel(row, {.padding = {5.0F, 2.0F}, .background = kBadgeBackground})
                        .with_children([&](engine::ChildBuilder& b) {
                            // The slot's number, whatever key the action is bound to.
                            b.spawn(text_of(std::to_string(slot), 13.0F, kBadgeText));
                        });
                    row.spawn(Name{}, std::move(name_text));
                });
            s.spawn(Status{}, text_of(status, 11.0F, kStatusGrey));
        });
}

// Names are read here once per entry; the later repaint touches only the suffix and the status.
// The bar is centred by a left edge at 50% and a margin of minus half its width of 320, so width
// and margin must change together.
void spawn_ability_bar(engine::Commands commands, engine::Res<LocalCharacter> character) {
    const std::optional<Ability> first = slot_ability(*character, AbilitySlot::Active1);
    const std::optional<Ability> second = slot_ability(*character, AbilitySlot::Active2);
    const auto name_of = [](const std::optional<Ability>& a) { return a ? a->name : "-"; };
    const auto status_of = [](const std::optional<Ability>& a) {
        return initial_slot_status(a ? &*a : nullptr);
    };

    // The bar takes hover for the edit mode but lets presses through.
    kit::panel(commands,
               {.position_type = engine::PositionType::Absolute,
                .left = kit::percent(50.0F),
                .bottom = 48.0F,
                .width = 320.0F,
                .margin = kit::Edges::left(-160.0F),
                .padding = 10.0F,
                .column_gap = 6.0F,
                .background = kBarRootBackground},
               AbilityBarRoot{}, HudWidgetMarker{HudWidget::AbilityBar}, engine::Interaction::None,
               engine::FocusPolicy::Pass)
        .with_children([&](engine::ChildBuilder& bar) {
            spawn_slot<Slot1Bg, Slot1Name, Slot1Status>(bar, 1, name_of(first), status_of(first));
            spawn_slot<Slot2Bg, Slot2Name, Slot2Status>(bar, 2, name_of(second), status_of(second));
            // Absolute placement takes the cast bar out of the slots' row, so showing it moves
            // nothing. With bottom -20 and height 14 it hangs from 6 to 20 units below the bar.
            // tick_cast_bar switches its display and sets the width of the fill inside.
            kit::panel(bar,
                       {.display = engine::Display::None,
                        .position_type = engine::PositionType::Absolute,
                        .left = 0.0F,
                        .bottom = -20.0F,
                        .width = kit::percent(100.0F),
                        .height = 14.0F,
                        .border = 1.0F,
                        .background = kCastFrameBackground,
                        .border_color = kCastFrameBorder},
                       CastBarPanel{})
                .with_children([&](engine::ChildBuilder& f) {
                    kit::panel(f,
                               {.width = kit::percent(0.0F),
                                .height = kit::percent(100.0F),
                                .background = kCastFill},
                               CastBarFill{});
                });
            bar.spawn(FeedbackText{},
                      kit::node({.position_type = engine::PositionType::Absolute,
                                 .left = 0.0F,
                                 .bottom = -kFeedbackDrop}),
                      text_of("", 14.0F, kFeedbackInitial));
        });
}

namespace abilities {

void despawn_hud(engine::Query<engine::Entity, engine::With<AbilityBarRoot>> bars,
                 engine::Query<engine::Entity, engine::With<TooltipRoot>> tooltips,
                 engine::Commands commands) {
    // Removing a root takes its children with it, so the slots, the cast bar and the feedback text
    // go too. Without this, each new entry would add another bar.
    for (const engine::Entity e : bars) {
        commands.entity(e).despawn_recursive();
    }
    for (const engine::Entity e : tooltips) {
        commands.entity(e).despawn_recursive();
    }
}

}  // namespace abilities

// ---- slot visuals --------------------------------------------------------------------------

namespace {

// What one slot shows, worked out in full before anything is written. The strings start empty, so
// a state that sets no suffix erases the last one.
struct SlotLook {
    engine::Color background;
    engine::Color border;
    std::string suffix;
    engine::Color suffix_color;
    std::string status;
    engine::Color status_color;
};

SlotLook slot_look(bool casting, bool no_target, float remaining, float total, float cast_left) {
    // A value that is not a number counts as not cooling.
    const bool cooling = remaining > 0.0F;
    SlotLook look;
    // The first match decides the frame colours: casting, then no target, then cooling, then
    // ready. The suffix and the status below use orders of their own.
    if (casting) {
        look.background = kSlotCastingBackground;
        look.border = kSlotCastingBorder;
    } else if (no_target) {
        look.background = kSlotNoTargetBackground;
        look.border = kSlotDimBorder;
    } else if (cooling) {
        look.background = kSlotCoolingBackground;
        look.border = kSlotDimBorder;
    } else {
        look.background = kSlotReadyBackground;
        look.border = kSlotReadyBorder;
    }

    if (casting) {
        look.suffix = fmt::format("  Casting {:.1f}s", cast_left);
        look.suffix_color = kSuffixCastingColor;
    } else if (cooling) {
        look.suffix = fmt::format("  {:.1f}s", remaining);
        look.suffix_color = kSuffixColor;
    } else {
        look.suffix_color = kSuffixColor;
    }

    // The status puts a missing target first and cooling ahead of casting, so a slot that is both
    // cooling and casting counts down here while its colours and suffix say casting.
    if (no_target) {
        look.status = "No target in range";
        look.status_color = kStatusNoTarget;
    } else if (cooling) {
        look.status = fmt::format("On cooldown - {:.1f}s remaining", remaining);
        look.status_color = kSuffixColor;
    } else if (casting) {
        look.status = "Casting...";
        look.status_color = kStatusGrey;
    } else {
        look.status = ready_status(total);
        look.status_color = kStatusGrey;
    }
    return look;
}

// A template because each slot's queries have types of their own. A text with too few sections is
// skipped rather than indexed out of range.
template <class BgQuery, class NameQuery, class StatusQuery>
void paint_slot(const SlotLook& look, BgQuery& bgs, NameQuery& names, StatusQuery& statuses) {
    for (auto [background, border] : bgs) {
        background->color = look.background;
        border->color = look.border;
    }
    for (engine::Mut<engine::Text> text : names) {
        if (text.read().sections.size() >= 2) {
            text->sections[1].value = look.suffix;
            text->sections[1].color = look.suffix_color;
        }
    }
    for (engine::Mut<engine::Text> text : statuses) {
        if (!text.read().sections.empty()) {
            text->sections[0].value = look.status;
            text->sections[0].color = look.status_color;
        }
    }
}

}  // namespace

void update_slot_visuals(engine::Res<AbilityCooldowns> cooldowns, engine::Res<CastState> cast,
                         engine::Res<AbilityTargetState> targets,
                         engine::Res<AbilityFeedback> feedback, SlotVisualNodes nodes) {
    // Seconds left of the running cast: 1500 ms at progress 0.4 leaves 1.5 * 0.6 = 0.9. Outside a
    // cast the value may be stale, but slot_look uses it only for a casting slot.
    const float cast_left = (cast->cast_ms / 1000.0F) * (1.0F - cast->progress);
    // casting_key keeps the last cast's key after the cast ends, so active has to be tested with
    // it.
    const auto casting = [&](AbilityKey key) { return cast->active && cast->casting_key == key; };

    paint_slot(slot_look(casting(AbilityKey::Ability1), targets->slot1_no_target,
                         cooldowns->slot1_remaining, cooldowns->slot1_total, cast_left),
               nodes.bg1, nodes.name1, nodes.status1);
    paint_slot(slot_look(casting(AbilityKey::Ability2), targets->slot2_no_target,
                         cooldowns->slot2_remaining, cooldowns->slot2_total, cast_left),
               nodes.bg2, nodes.name2, nodes.status2);

    for (engine::Mut<engine::Text> text : nodes.feedback) {
        if (text.read().sections.empty()) {
            continue;
        }
        // The resource keeps its text after the time runs out, so the remaining time decides
        // whether the line shows.
        if (feedback->remaining > 0.0F) {
            text->sections[0].value = feedback->text;
            text->sections[0].color = feedback->color;
        } else {
            text->sections[0].value.clear();
        }
    }
}

// ---- the tooltip ---------------------------------------------------------------------------

void spawn_tooltip(engine::Commands commands) {
    // Spawned hidden and as a root of its own, not inside the bar, so that update_tooltip can
    // place it anywhere in the window. tooltip_position counts on the maximum width of 340.
    kit::panel(commands,
               {.display = engine::Display::None,
                .position_type = engine::PositionType::Absolute,
                .min_width = 220.0F,
                .max_width = 340.0F,
                .padding = 12.0F,
                .border = 1.0F,
                .flex_direction = engine::FlexDirection::Column,
                .row_gap = 4.0F,
                .background = kTooltipBackground,
                .border_color = kTooltipBorder},
               TooltipRoot{}, engine::GlobalZIndex{100})
        .with_children([](engine::ChildBuilder& p) {
            p.spawn(TooltipTitle{}, text_of("", 15.0F, kTooltipTitleColor));
            p.spawn(TooltipDesc{}, text_of("", 12.0F, kTooltipDescColor));
            p.spawn(TooltipStats{}, text_of("", 11.0F, kStatusGrey));
        });
}

namespace {

// Runs in every frame without a hovered slot, so the check avoids writing to a node that is
// already hidden.
void hide_tooltips(engine::Query<engine::Node&, engine::With<TooltipRoot>>& roots) {
    for (engine::Mut<engine::Node> node : roots) {
        if (node.read().display != engine::Display::None) {
            node->display = engine::Display::None;
        }
    }
}

template <class Q>
void fill_group(Q& group, const std::string& value) {
    for (engine::Mut<engine::Text> text : group) {
        if (!text.read().sections.empty()) {
            text->sections[0].value = value;
        }
    }
}

}  // namespace

void update_tooltip(
    engine::Option<engine::Res<engine::Window>> window, engine::Res<LocalCharacter> character,
    engine::Option<engine::Res<engine::UiScale>> zoom,
    engine::Query<const engine::ComputedNode&, const engine::GlobalTransform&, const SlotInteract&>
        slots,
    engine::Query<engine::Node&, engine::With<TooltipRoot>> roots, TooltipTexts texts) {
    if (!window) {
        return;
    }
    const engine::Window& win = (*window).get();
    const std::optional<engine::Vec2> cursor = win.cursor_position;
    // The far edges are tested as !(x < width), so a NaN counts as outside and so does the edge
    // itself: in a width of 1280, 1279 is inside and 1280 is not.
    if (!cursor || cursor->x < 0.0F || cursor->y < 0.0F || !(cursor->x < win.width) ||
        !(cursor->y < win.height)) {
        hide_tooltips(roots);
        return;
    }

    std::optional<std::uint8_t> hovered;
    for (auto [computed, global, slot] : slots) {
        // The node's translation is taken as its centre, so half the size reaches each edge: a
        // slot 150 wide centred on 600 covers 525 to 675, both ends included. The cursor is
        // compared as it comes, before the zoom is divided out.
        const engine::Vec2 half = computed.size * 0.5F;
        if (cursor->x >= global.t.x - half.x && cursor->x <= global.t.x + half.x &&
            cursor->y >= global.t.y - half.y && cursor->y <= global.t.y + half.y) {
            hovered = slot.slot;
            break;
        }
    }
    if (!hovered) {
        hide_tooltips(roots);
        return;
    }
    const std::optional<Ability> ability =
        slot_ability(*character, *hovered == 1 ? AbilitySlot::Active1 : AbilitySlot::Active2);

    // The offsets are UI lengths, which the zoom multiplies: place the panel in unzoomed units so
    // it stays on screen at every zoom.
    const float z = zoom && (*zoom)->value > 0.0F ? (*zoom)->value : 1.0F;
    // At zoom 2, a cursor at (1000, 400) in a width of 1280 becomes (500, 200) in 640, which
    // places the panel at (150, 70); the zoom brings that to (300, 140) on screen. A missing or
    // non-positive zoom counts as 1, which also keeps the division away from 0.
    const engine::Vec2 at = tooltip_position(*cursor * (1.0F / z), win.width / z);
    for (engine::Mut<engine::Node> node : roots) {
        node->display = engine::Display::Flex;
        node->position_type = engine::PositionType::Absolute;
        node->left = Val::px(at.x);
        node->top = Val::px(at.y);
    }
    if (ability) {
        fill_group(texts.titles, ability->name);
        fill_group(texts.descs, ability->description);
        fill_group(texts.stats, tooltip_stats(*ability));
    }
}

// ---- registration --------------------------------------------------------------------------

void add_ability_bar_systems(engine::App& app) {
    // Both roots live from entry to exit, which is why the two update systems below run only in
    // InWorld.
    app.add_systems(
        engine::OnEnter(GameState::InWorld),
        engine::group(engine::system<spawn_ability_bar>(), engine::system<spawn_tooltip>()));
    app.add_systems<abilities::despawn_hud>(engine::OnExit(GameState::InWorld));
    app.add_systems(engine::Update, engine::group(engine::system<update_slot_visuals>(),
                                                  engine::system<update_tooltip>())
                                        .run_if(engine::in_state(GameState::InWorld))
                                        .label(labels::kAbilities));
}

}  // namespace client::plugins
