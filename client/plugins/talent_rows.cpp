/*
 * Builds the talent choices of a class as one label and one row of buttons per slot, each button
 * showing an ability's name and description. The options come from common::talent_options, so a
 * change there needs no change here. Selection is left to the caller, whose tag callback puts on
 * each button the component its own systems look for.
 */
#include "client/plugins/talent_rows.hpp"

namespace client::plugins {

const char* talent_slot_label(common::AbilitySlot slot) {
    switch (slot) {
        case common::AbilitySlot::AutoAttack:
            return "LMB";
        case common::AbilitySlot::Active1:
            return "[1]";
        case common::AbilitySlot::Active2:
            return "[2]";
        // Passive has no row in kTalentSlots. It shares the final return with any value outside
        // the enum, so the result is never null.
        case common::AbilitySlot::Passive:
            break;
    }
    return "";
}

void spawn_talent_rows(engine::ChildBuilder& content, common::CharacterClass cls,
                       const TalentRowStyle& style, const TagTalentOption& tag) {
    for (const common::AbilitySlot slot : kTalentSlots) {
        const engine::Color label_color = slot == common::AbilitySlot::AutoAttack
                                              ? screen_colors::kAutoAttackLabel
                                              : screen_colors::kAccent;
        kit::label(content, talent_slot_label(slot), {.size = 12.0F, .color = label_color});
        kit::panel(content, {.column_gap = style.option_gap})
            .with_children([&](engine::ChildBuilder& options) {
                for (const common::AbilityTalent& option : common::talent_options(cls, slot)) {
                    // The border takes up its 2 points from the start, so a screen can mark an
                    // option by changing only the colour, without shifting the layout.
                    engine::EntityCommands spawned = kit::button(
                        options, {.layout = {.width = style.button_width,
                                             .padding = 10.0F,
                                             .border = 2.0F,
                                             .flex_direction = engine::FlexDirection::Column,
                                             .row_gap = 4.0F,
                                             .border_color = engine::colors::kTransparent},
                                  .tint = screen_colors::kButtonTint});
                    // Runs once per option, during this call, so the callback may capture the
                    // caller's locals by reference. It must not be empty: calling an empty
                    // std::function throws.
                    tag(spawned, slot, option.talent_id);
                    spawned.with_children([&](engine::ChildBuilder& texts) {
                        kit::label(texts, option.ability.name,
                                   {.size = 14.0F, .color = screen_colors::kAccent});
                        kit::label(texts, option.ability.description,
                                   {.size = 10.0F, .color = screen_colors::kGreyText});
                    });
                }
            });
    }
}

}  // namespace client::plugins
