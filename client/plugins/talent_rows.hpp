#pragma once

// The talent option rows and the colours that the character screen and the talent change panel
// share. One builder serves both: each screen tags the option buttons with its own marker.

#include <cstdint>
#include <functional>

#include "client/ui_kit.hpp"
#include "common/models.hpp"
#include "engine/app/prelude.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

namespace screen_colors {
inline constexpr engine::Color kAccent = engine::Color::rgb(0.0F, 1.0F, 0.596F);
inline constexpr engine::Color kLightText = engine::Color::rgb(0.92F, 0.92F, 0.92F);
inline constexpr engine::Color kGreyText = engine::Color::rgb(0.55F, 0.55F, 0.55F);
inline constexpr engine::Color kIdleButton = engine::Color::rgb(0.0F, 0.40F, 0.32F);
inline constexpr engine::Color kHoveredButton = engine::Color::rgb(0.0F, 0.56F, 0.44F);
inline constexpr engine::Color kAutoAttackLabel = engine::Color::rgb(0.0F, 0.75F, 0.35F);
// The screens' buttons: lighter while hovered, otherwise (pressed included) idle.
inline constexpr kit::ButtonTint kButtonTint = kit::hover_tint(kIdleButton, kHoveredButton);
}  // namespace screen_colors

// The panel of the character screen's steps, the character pane and the talent panel: a column
// 28 px inside its edges, its parts 14 apart.
[[nodiscard]] constexpr kit::Style screen_panel(float width, engine::Color background) {
    return {.width = width,
            .padding = 28.0F,
            .flex_direction = engine::FlexDirection::Column,
            .row_gap = 14.0F,
            .background = background};
}

// The overlay of an in-game panel opened on demand: hidden until then; zoomed in, the panel is
// taller than the window, so it starts at its top and scrolls.
[[nodiscard]] constexpr kit::Style on_demand_overlay(engine::Color veil) {
    kit::Style root = kit::overlay_root(veil);
    root.display = engine::Display::None;
    root.overflow = engine::Overflow::scroll_y();
    return root;
}

// The talent slots in the order their rows are listed.
inline constexpr common::AbilitySlot kTalentSlots[] = {
    common::AbilitySlot::AutoAttack, common::AbilitySlot::Active1, common::AbilitySlot::Active2};

// "LMB", "[1]" or "[2]".
[[nodiscard]] const char* talent_slot_label(common::AbilitySlot slot);

struct TalentRowStyle {
    float button_width = 232.0F;
    float option_gap = 12.0F;
};

// Adds the screen's own components to one option button.
using TagTalentOption =
    std::function<void(engine::EntityCommands&, common::AbilitySlot, std::uint8_t talent_id)>;

// Spawns, below `content`, a slot label and a row of option buttons for each talent slot of the
// class. Option buttons are tinted as the screens' buttons are and have a transparent border.
void spawn_talent_rows(engine::ChildBuilder& content, common::CharacterClass cls,
                       const TalentRowStyle& style, const TagTalentOption& tag);

}  // namespace client::plugins
