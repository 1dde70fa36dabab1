/*
 * Turns a class, a slot and a set of talent choices into concrete abilities, and converts zones to
 * text and back. Names, texts and timings sit in constant tables indexed by enum values, so table
 * order and enum order have to change together. A lookup runs from resolve_ability to
 * talent_options, which builds the base from abilities() and the variant on top of it, and then
 * picks by the id that AbilityTalents gives. No mutable state is kept here; the caller owns the
 * returned values.
 */
#include "common/models.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace common {
namespace {

// Ends the process through abort, so destructors and atexit handlers do not run. The message is an
// argument to a fixed format, so a percent sign in it prints as it is.
[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

// Views of string literals let the tables be constexpr; make_ability copies them into owned
// strings. The slot is not stored because the table column decides it.
struct AbilityRow {
    std::string_view name;
    std::string_view description;
    std::uint64_t cast_ms;
    std::uint64_t cooldown_ms;
    bool needs_target;
};

struct VariantRow {
    std::string_view name;
    std::string_view description;
};

constexpr AbilityRow AUTO_ATTACK{"Auto Attack", "A basic melee strike.", 0, 0, true};

// Active1, Active2, Passive per class, in class order.
constexpr std::array<std::array<AbilityRow, 3>, 4> CLASS_ABILITIES{{
    {{{"Shield Bash", "Hits nearest enemy for 150% ATK, charging you to their side.", 300, 8000,
       true},
      {"Battle Cry", "Boosts ATK by 50% for 5 seconds.", 0, 15000, false},
      {"Fortify", "Passive: +15% DEF at all times.", 0, 0, false}}},
    {{{"Volley", "AoE, hits all mobs in 256px, dealing 80% ATK.", 500, 10000, false},
      {"Quick Shot", "Hits the nearest enemy for 120% ATK.", 0, 5000, true},
      {"Eagle Eye", "Passive: +25% attack range at all times.", 0, 0, false}}},
    {{{"Fireball", "Hits the nearest foe for 200% ATK.", 800, 6000, true},
      {"Frost Nova", "AoE, 90% ATK to all nearby enemies.", 0, 12000, false},
      {"Arcane Mastery", "Passive: +20% spell damage at all times.", 0, 0, false}}},
    {{{"Holy Strike", "Hits for 130% ATK.\nHeals player 30% of the damage.", 400, 7000, true},
      {"Consecrate", "Damaging all nearby foes and healing yourself.", 600, 18000, false},
      {"Divine Shield", "Passive: 15% chance to block incoming hits.", 0, 0, false}}},
}};

// The talent variant (id 1) of AutoAttack, Active1, Active2 per class.
constexpr std::array<std::array<VariantRow, 3>, 4> TALENT_VARIANTS{{
    {{{"Heavy Swing", "Talent variant of Warrior's LMB attack."},
      {"Shoulder Charge", "Slams the nearest enemy for 150% ATK and charges you to them."},
      {"Rallying Shout", "Talent variant of Warrior's [2] ability."}}},
    {{{"Piercing Shot", "Talent variant of Archer's LMB attack."},
      {"Barrage", "Talent variant of Archer's [1] ability."},
      {"Rapid Fire", "Talent variant of Archer's [2] ability."}}},
    {{{"Arcane Bolt", "Talent variant of Mage's LMB attack."},
      {"Meteor", "Talent variant of Mage's [1] ability."},
      {"Blink", "Teleports you ~10 tiles toward your cursor."}}},
    {{{"Judgment", "Talent variant of Paladin's LMB attack."},
      {"Radiant Smite", "Talent variant of Paladin's [1] ability."},
      {"Sanctified Ground", "Talent variant of Paladin's [2] ability."}}},
}};

Ability make_ability(const AbilityRow& row, AbilitySlot slot) {
    return Ability{std::string(row.name), std::string(row.description),
                   row.cast_ms,           row.cooldown_ms,
                   row.needs_target,      slot};
}

// Passive has to stay out of this list, since the loops over it lead to talent_options, which
// aborts on Passive. is_valid_for also takes the list's size as the required number of entries.
constexpr std::array<AbilitySlot, 3> TALENT_SLOTS{AbilitySlot::AutoAttack, AbilitySlot::Active1,
                                                  AbilitySlot::Active2};

}  // namespace

std::string zone_to_str(const ZoneId& zone) {
    if (const auto* world = std::get_if<zone::World>(&zone)) {
        return fmt::format("World{}", world->world);
    }
    return "Inn";
}

ZoneId zone_from_str(std::string_view text) {
    // Tested on the whole text before any prefix is dropped: "WorldInn" is not the inn but falls
    // back to world 1.
    if (text == "Inn") return zone::Inn{};
    constexpr std::string_view prefix = "World";
    while (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars takes no sign, so "-1" and "++1" fail here as they should.
    std::uint8_t number = 0;
    const auto* begin = text.data();
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    // Requiring ptr to reach end rejects trailing characters such as "3x", and ec catches values
    // above 255, so "World300" gives world 1. "World0" parses and stays world 0.
    if (text.empty() || ec != std::errc{} || ptr != end) return zone::World{1};
    return zone::World{number};
}

AbilityTalents AbilityTalents::default_for(CharacterClass) {
    return AbilityTalents{
        {{AbilitySlot::AutoAttack, 0}, {AbilitySlot::Active1, 0}, {AbilitySlot::Active2, 0}}};
}

std::uint8_t AbilityTalents::get(AbilitySlot slot) const {
    for (const auto& [s, id] : entries) {
        // With duplicate entries the first one wins. set() changes that same entry, so a get()
        // after it returns the new id.
        if (s == slot) return id;
    }
    return 0;
}

void AbilityTalents::set(AbilitySlot slot, std::uint8_t talent_id) {
    for (auto& [s, id] : entries) {
        if (s == slot) {
            id = talent_id;
            return;
        }
    }
    entries.emplace_back(slot, talent_id);
}

bool AbilityTalents::is_valid_for(CharacterClass cls) const {
    // Three entries, with all three slots found below, leave no room for a duplicate or a Passive
    // entry. AutoAttack, AutoAttack, Active1 has the right size but fails at Active2.
    if (entries.size() != TALENT_SLOTS.size()) return false;
    for (const AbilitySlot slot : TALENT_SLOTS) {
        bool present = false;
        for (const auto& [s, id] : entries) present = present || s == slot;
        if (!present) return false;
        const std::uint8_t chosen = get(slot);
        bool offered = false;
        for (const auto& option : talent_options(cls, slot)) {
            offered = offered || option.talent_id == chosen;
        }
        if (!offered) return false;
    }
    return true;
}

std::vector<Ability> abilities(CharacterClass cls) {
    const auto& row = CLASS_ABILITIES.at(static_cast<std::size_t>(cls));
    // The class rows start at Active1, so row[0] lands at position 1. Callers index the result by
    // slot value and depend on this order.
    return {make_ability(AUTO_ATTACK, AbilitySlot::AutoAttack),
            make_ability(row[0], AbilitySlot::Active1), make_ability(row[1], AbilitySlot::Active2),
            make_ability(row[2], AbilitySlot::Passive)};
}

std::vector<AbilityTalent> talent_options(CharacterClass cls, AbilitySlot slot) {
    if (slot == AbilitySlot::Passive) {
        stop("internal error: entered unreachable code: Passive is not a talent slot");
    }
    const auto slot_index = static_cast<std::size_t>(slot);
    Ability base = abilities(cls).at(slot_index);
    Ability variant = base;
    // Unlike in CLASS_ABILITIES, column 0 is AutoAttack here, so the slot value indexes directly.
    // Mage with Active2 reads row 2, column 2: Blink, which keeps Frost Nova's 12000 ms cooldown
    // and its needs_target of false.
    const auto& row = TALENT_VARIANTS.at(static_cast<std::size_t>(cls)).at(slot_index);
    variant.name = row.name;
    variant.description = row.description;
    std::vector<AbilityTalent> options;
    options.push_back(AbilityTalent{std::move(base), 0});
    options.push_back(AbilityTalent{std::move(variant), 1});
    return options;
}

Ability resolve_ability(CharacterClass cls, AbilitySlot slot, const AbilityTalents& talents) {
    auto options = talent_options(cls, slot);
    if (options.empty()) {
        stop(fmt::format("{} has no talent options for {}", enum_name(cls), enum_name(slot)));
    }
    const std::uint8_t chosen = talents.get(slot);
    for (auto& option : options) {
        if (option.talent_id == chosen) return std::move(option.ability);
    }
    return std::move(options.front().ability);
}

std::vector<Ability> resolved_abilities(CharacterClass cls, const AbilityTalents& talents) {
    std::vector<Ability> out;
    out.reserve(4);
    for (const AbilitySlot slot : TALENT_SLOTS) out.push_back(resolve_ability(cls, slot, talents));
    // Passive cannot go through resolve_ability, which would abort, so it is read from the class
    // list.
    out.push_back(abilities(cls).at(static_cast<std::size_t>(AbilitySlot::Passive)));
    return out;
}

Ability ability_by_key(CharacterClass cls, AbilityKey key, const AbilityTalents& talents) {
    return resolve_ability(
        cls, key == AbilityKey::Ability1 ? AbilitySlot::Active1 : AbilitySlot::Active2, talents);
}

std::string Character::display_name() const { return fmt::format("{}#{:04}", name, discriminator); }

}  // namespace common
