/*
 * Builds the talent rows that more than one screen shows: for each slot in kTalentSlots it spawns
 * a label, then a row with one button per option of the given class. The caller's callback adds
 * its own components to each button, so nothing here depends on what a press does. The hover tint
 * is a plain mapping that callers apply to their own buttons.
 */
#include "client/plugins/talent_rows.hpp"

namespace client::plugins {

using engine::Val;

const char* talent_slot_label(common::AbilitySlot slot) {
    switch (slot) {
        case common::AbilitySlot::AutoAttack:
            return "LMB";
        case common::AbilitySlot::Active1:
            return "[1]";
        case common::AbilitySlot::Active2:
            return "[2]";
        // A passive has no key to show, so it leaves the switch and shares the empty string with
        // values outside the enum.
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
        content.spawn(engine::Node{},
                      engine::Text::from_section(talent_slot_label(slot), 12.0F, label_color));

        engine::Node row;
        row.column_gap = Val::px(style.option_gap);
        // The label was spawned just before as a sibling of this row, so the spawn order is what
        // puts each label directly ahead of its options. A slot without options would still leave
        // its label and an empty row.
        content.spawn(row).with_children([&](engine::ChildBuilder& options) {
            for (const common::AbilityTalent& option : common::talent_options(cls, slot)) {
                engine::Node button;
                button.width = Val::px(style.button_width);
                button.padding = engine::UiRect::all(Val::px(10.0F));
                button.border = engine::UiRect::all(Val::px(2.0F));
                button.flex_direction = engine::FlexDirection::Column;
                button.row_gap = Val::px(4.0F);
                engine::EntityCommands spawned = options.spawn(
                    button, engine::Button{}, engine::BackgroundColor{screen_colors::kIdleButton},
                    engine::BorderColor{engine::colors::kTransparent});
                // Slot and talent id go to the callback because the button itself keeps neither; a
                // screen that must later map a press back to an option has to store them here.
                tag(spawned, slot, option.talent_id);
                spawned.with_children([&](engine::ChildBuilder& texts) {
                    texts.spawn(engine::Node{},
                                engine::Text::from_section(option.ability.name, 14.0F,
                                                           screen_colors::kAccent));
                    texts.spawn(engine::Node{},
                                engine::Text::from_section(option.ability.description, 10.0F,
                                                           screen_colors::kGreyText));
                });
            }
        });
    }
}

engine::Color tinted_background(engine::Interaction interaction) {
    return interaction == engine::Interaction::Hovered ? screen_colors::kHoveredButton
                                                       : screen_colors::kIdleButton;
}

}  // namespace client::plugins
