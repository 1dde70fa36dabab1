/*
 * Answers two lookups for the ability code: how far a class's abilities reach, and which resolved
 * ability a character has in a slot.
 */
#include "client/plugins/ability_state.hpp"

#include <utility>

namespace client::plugins {

using common::AbilitySlot;

float ability_range(common::CharacterClass character_class) {
    switch (character_class) {
        case common::CharacterClass::Archer:
        case common::CharacterClass::Mage:
            return 256.0F;
        case common::CharacterClass::Warrior:
        // Both classes leave the switch for the 192 below, which also answers a value outside the
        // enum.
        case common::CharacterClass::Paladin:
            break;
    }
    return 192.0F;
}

std::optional<common::Ability> slot_ability(const LocalCharacter& character, AbilitySlot slot) {
    for (common::Ability& a :
         common::resolved_abilities(character.character_class, character.ability_talents)) {
        if (a.slot == slot) {
            return std::move(a);
        }
    }
    return std::nullopt;
}

}  // namespace client::plugins
