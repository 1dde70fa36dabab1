#pragma once
// The ability bar at the bottom of the world view (two slots, the cast bar and the feedback
// line), the per-frame slot visuals drawn from the ability state, and the ability tooltip shown
// while the cursor rests on a slot.

#include <cstdint>
#include <string>

#include "client/plugins/ability_state.hpp"
#include "client/plugins/settings.hpp"
#include "client/shared.hpp"
#include "common/models.hpp"
#include "engine/app/prelude.hpp"
#include "engine/color/color.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// ---- markers -------------------------------------------------------------------------------

// Root of the ability bar.
struct AbilityBarRoot {};
// A slot node and its number (1 or 2); slot 1 shows the Active1 ability, any other Active2.
struct SlotInteract {
    std::uint8_t slot = 1;
};
// The slot nodes, their name texts (second section: the countdown) and their status texts.
struct Slot1Bg {};
struct Slot2Bg {};
struct Slot1Name {};
struct Slot2Name {};
struct Slot1Status {};
struct Slot2Status {};
// The feedback line under the bar.
struct FeedbackText {};

// Root of the tooltip panel, and its three texts.
struct TooltipRoot {};
struct TooltipTitle {};
struct TooltipDesc {};
struct TooltipStats {};

// ---- looks ---------------------------------------------------------------------------------

inline constexpr engine::Color kBarRootBackground{0.04F, 0.06F, 0.06F, 0.93F};
inline constexpr engine::Color kSlotReadyBackground{0.0F, 0.38F, 0.28F, 0.97F};
inline constexpr engine::Color kSlotReadyBorder{0.0F, 0.9F, 0.55F, 0.45F};
inline constexpr engine::Color kSlotCastingBackground{0.5F, 0.35F, 0.0F, 0.97F};
inline constexpr engine::Color kSlotCastingBorder{1.0F, 0.8F, 0.0F, 0.7F};
inline constexpr engine::Color kSlotNoTargetBackground{0.3F, 0.08F, 0.08F, 0.95F};
inline constexpr engine::Color kSlotCoolingBackground{0.12F, 0.12F, 0.13F, 0.95F};
inline constexpr engine::Color kSlotDimBorder{0.35F, 0.35F, 0.35F, 0.5F};
inline constexpr engine::Color kSlotNameColor{0.95F, 0.95F, 0.95F, 1.0F};
inline constexpr engine::Color kSuffixColor{0.85F, 0.65F, 0.1F, 1.0F};
inline constexpr engine::Color kSuffixCastingColor{1.0F, 0.85F, 0.3F, 1.0F};
inline constexpr engine::Color kStatusGrey{0.5F, 0.5F, 0.5F, 1.0F};
inline constexpr engine::Color kStatusNoTarget{0.95F, 0.25F, 0.2F, 1.0F};
inline constexpr engine::Color kBadgeBackground{0.0F, 0.0F, 0.0F, 0.45F};
inline constexpr engine::Color kBadgeText{0.0F, 1.0F, 0.6F, 1.0F};
inline constexpr engine::Color kCastFrameBackground{0.08F, 0.08F, 0.08F, 0.85F};
inline constexpr engine::Color kCastFrameBorder{1.0F, 0.8F, 0.0F, 0.7F};
inline constexpr engine::Color kCastFill{1.0F, 0.78F, 0.0F, 1.0F};
inline constexpr engine::Color kFeedbackInitial{0.2F, 0.95F, 0.5F, 1.0F};
inline constexpr engine::Color kTooltipBackground{0.03F, 0.07F, 0.06F, 0.97F};
inline constexpr engine::Color kTooltipBorder{0.0F, 0.85F, 0.52F, 0.6F};
inline constexpr engine::Color kTooltipTitleColor{0.0F, 1.0F, 0.6F, 1.0F};
inline constexpr engine::Color kTooltipDescColor{0.62F, 0.72F, 0.68F, 1.0F};

// ---- texts ---------------------------------------------------------------------------------

// "CD {:.0}s" of the ability's cooldown in seconds; empty without an ability.
[[nodiscard]] std::string initial_slot_status(const common::Ability* ability);
// "Ready  [CD {}s]": the full cooldown truncated to whole seconds, at least 1.
[[nodiscard]] std::string ready_status(float total_secs);
// "{cast} | {cooldown}  [{target}]" of an ability.
[[nodiscard]] std::string tooltip_stats(const common::Ability& ability);

// Where the tooltip panel goes for a cursor at (x, y) in a window `width` wide, all in UI units:
// right of the cursor when 360 fit, else left of it (at least 4 from the edge); 130 above it, at
// least 4 from the top.
[[nodiscard]] engine::Vec2 tooltip_position(engine::Vec2 cursor, float width);

// ---- systems -------------------------------------------------------------------------------

// Entry into the world: builds the bar from the character's Active1 and Active2 abilities.
void spawn_ability_bar(engine::Commands commands, engine::Res<LocalCharacter> character);

// Builds one slot as the next child of `parent`; the three markers tell the slots apart.
template <class Bg, class Name, class Status>
void spawn_slot(engine::ChildBuilder& parent, std::uint8_t slot, const std::string& name,
                const std::string& status);

// Entry into the world: builds the hidden tooltip panel.
void spawn_tooltip(engine::Commands commands);

namespace abilities {
// Exit from the world: removes the bar, then the tooltip.
void despawn_hud(engine::Query<engine::Entity, engine::With<AbilityBarRoot>> bars,
                 engine::Query<engine::Entity, engine::With<TooltipRoot>> tooltips,
                 engine::Commands commands);
}  // namespace abilities

// The slots' nodes and texts and the feedback line, in one parameter.
struct SlotVisualNodes {
    engine::Query<engine::BackgroundColor&, engine::BorderColor&, engine::With<Slot1Bg>> bg1;
    engine::Query<engine::BackgroundColor&, engine::BorderColor&, engine::With<Slot2Bg>> bg2;
    engine::Query<engine::Text&, engine::With<Slot1Name>> name1;
    engine::Query<engine::Text&, engine::With<Slot2Name>> name2;
    engine::Query<engine::Text&, engine::With<Slot1Status>> status1;
    engine::Query<engine::Text&, engine::With<Slot2Status>> status2;
    engine::Query<engine::Text&, engine::With<FeedbackText>> feedback;
    using Members =
        engine::ParamMembers<decltype(bg1), decltype(bg2), decltype(name1), decltype(name2),
                             decltype(status1), decltype(status2), decltype(feedback)>;
};

// Every frame: each slot's colours, countdown suffix and status line, and the feedback line,
// all written on every run.
void update_slot_visuals(engine::Res<AbilityCooldowns> cooldowns, engine::Res<CastState> cast,
                         engine::Res<AbilityTargetState> targets,
                         engine::Res<AbilityFeedback> feedback, SlotVisualNodes nodes);

// The tooltip's texts, in one parameter.
struct TooltipTexts {
    engine::Query<engine::Text&, engine::With<TooltipTitle>> titles;
    engine::Query<engine::Text&, engine::With<TooltipDesc>> descs;
    engine::Query<engine::Text&, engine::With<TooltipStats>> stats;
    using Members = engine::ParamMembers<decltype(titles), decltype(descs), decltype(stats)>;
};

// Every frame: shows, places and fills the tooltip while the cursor lies on a slot's rectangle,
// else hides it.
void update_tooltip(
    engine::Option<engine::Res<engine::Window>> window, engine::Res<LocalCharacter> character,
    engine::Option<engine::Res<engine::UiScale>> zoom,
    engine::Query<const engine::ComputedNode&, const engine::GlobalTransform&, const SlotInteract&>
        slots,
    engine::Query<engine::Node&, engine::With<TooltipRoot>> roots, TooltipTexts texts);

// Registers the bar's and the tooltip's entry and exit systems and their two per-frame systems,
// run only in the world (called by AbilitiesPlugin).
void add_ability_bar_systems(engine::App& app);

}  // namespace client::plugins
