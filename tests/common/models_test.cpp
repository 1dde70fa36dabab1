// Character names, zone texts, and the class ability and talent tables.

#include "common/models.hpp"

#include <gtest/gtest.h>

namespace common {
namespace {

// The per-class tests loop over this list, so a class left out of it goes untested there. The
// array size is fixed, so a fifth class needs both the 4 and the list changed.
constexpr std::array<CharacterClass, 4> ALL_CLASSES{CharacterClass::Warrior, CharacterClass::Archer,
                                                    CharacterClass::Mage, CharacterClass::Paladin};

// Four digits is a minimum width, not a limit: 7 is padded to 0007, while 12345 and 65535, the
// largest 16-bit value, keep all five digits.
TEST(DisplayName, PadsToFourDigitsAndKeepsFiveInFull) {
    struct Case {
        const char* name;
        std::uint16_t discriminator;
        const char* expected;
    };
    const Case cases[] = {
        {"Ayla", 7, "Ayla#0007"}, {"Ayla", 12345, "Ayla#12345"}, {"Bo", 0, "Bo#0000"},
        {"Bo", 9999, "Bo#9999"},  {"Bo", 65535, "Bo#65535"},
    };
    for (const auto& c : cases) {
        Character ch;
        ch.name = c.name;
        ch.discriminator = c.discriminator;
        EXPECT_EQ(ch.display_name(), c.expected);
    }
}

TEST(ZoneText, ToStr) {
    EXPECT_EQ(zone_to_str(zone::Inn{}), "Inn");
    EXPECT_EQ(zone_to_str(zone::World{3}), "World3");
    EXPECT_EQ(zone_to_str(zone::World{255}), "World255");
}

// Text that can't be read becomes World 1 rather than an error. The accepted form is any run of
// leading "World" (even none), one optional plus, then a number up to 255, so "WorldWorld7" and
// "+7" both give 7. "World300" is out of range and "World++1" has a second plus, so both fall
// back. "Inn" must match exactly: "inn" and "Inn " give World 1.
TEST(ZoneText, FromStrNeverFails) {
    struct Case {
        const char* text;
        ZoneId expected;
    };
    const Case cases[] = {
        {"Inn", zone::Inn{}},        {"World3", zone::World{3}},   {"WorldWorld7", zone::World{7}},
        {"+7", zone::World{7}},      {"World+7", zone::World{7}},  {"World255", zone::World{255}},
        {"World0", zone::World{0}},  {"World", zone::World{1}},    {"World300", zone::World{1}},
        {"World-1", zone::World{1}}, {"World++1", zone::World{1}}, {"World+", zone::World{1}},
        {"inn", zone::World{1}},     {"Worl3", zone::World{1}},    {"Inn ", zone::World{1}},
        {"", zone::World{1}},        {"World 3", zone::World{1}},
    };
    // The quotes in the failure message make the empty text and the trailing space of "Inn "
    // visible.
    for (const auto& c : cases)
        EXPECT_EQ(zone_from_str(c.text), c.expected) << '"' << c.text << '"';
}

// Keeps the list order, so comparing the result with a list of names checks order and count as
// well.
std::vector<std::string> names_of(const std::vector<Ability>& abilities) {
    std::vector<std::string> out;
    out.reserve(abilities.size());
    for (const auto& a : abilities) out.push_back(a.name);
    return out;
}

// Position and slot value must agree, because other tests index the ability list by the slot cast
// to a number. Reordering either the enum or a class table breaks this.
TEST(Abilities, EveryClassHasFourInSlotOrderSharingTheAutoAttack) {
    for (const auto cls : ALL_CLASSES) {
        const auto list = abilities(cls);
        // Stops the test here on a wrong size, since indexing list[3] below would otherwise read
        // past the end.
        ASSERT_EQ(list.size(), 4u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].slot, static_cast<AbilitySlot>(i)) << enum_name(cls);
        }
        EXPECT_EQ(list[0], (Ability{"Auto Attack", "A basic melee strike.", 0, 0, true,
                                    AbilitySlot::AutoAttack}));
        EXPECT_EQ(list[3].cooldown_ms, 0u) << "passives have no cooldown";
    }
}

TEST(Abilities, SampleRows) {
    EXPECT_EQ(
        abilities(CharacterClass::Warrior)[1],
        (Ability{"Shield Bash", "Hits nearest enemy for 150% ATK, charging you to their side.", 300,
                 8000, true, AbilitySlot::Active1}));
    // The line break is part of the description, so it has to match too.
    EXPECT_EQ(abilities(CharacterClass::Paladin)[1].description,
              "Hits for 130% ATK.\nHeals player 30% of the damage.");
    EXPECT_EQ(abilities(CharacterClass::Paladin)[2],
              (Ability{"Consecrate", "Damaging all nearby foes and healing yourself.", 600, 18000,
                       false, AbilitySlot::Active2}));
    EXPECT_EQ(names_of(abilities(CharacterClass::Archer)),
              (std::vector<std::string>{"Auto Attack", "Volley", "Quick Shot", "Eagle Eye"}));
}

// Option 0 has to equal the row in the class table, and option 1 may change name and description
// but not timings, target need or slot. Passive is left out of the loop because asking for its
// options ends the process.
TEST(TalentOptions, VariantKeepsTheBaseTimingsAndTarget) {
    for (const auto cls : ALL_CLASSES) {
        for (const auto slot :
             {AbilitySlot::AutoAttack, AbilitySlot::Active1, AbilitySlot::Active2}) {
            const auto options = talent_options(cls, slot);
            ASSERT_EQ(options.size(), 2u);
            const auto& base = options[0];
            const auto& variant = options[1];
            EXPECT_EQ(base.talent_id, 0);
            EXPECT_EQ(variant.talent_id, 1);
            // Uses the slot value as an index, which holds only while the tables stay in slot
            // order.
            EXPECT_EQ(base.ability, abilities(cls)[static_cast<std::size_t>(slot)]);
            EXPECT_NE(variant.ability.name, base.ability.name);
            EXPECT_EQ(variant.ability.cast_ms, base.ability.cast_ms);
            EXPECT_EQ(variant.ability.cooldown_ms, base.ability.cooldown_ms);
            EXPECT_EQ(variant.ability.needs_target, base.ability.needs_target);
            EXPECT_EQ(variant.ability.slot, slot);
        }
    }
    EXPECT_EQ(talent_options(CharacterClass::Warrior, AbilitySlot::Active1)[1].ability.description,
              "Slams the nearest enemy for 150% ATK and charges you to them.");
}

// The call runs in a child process that must die with this text on its error output. GoogleTest
// runs suites whose names end in DeathTest before the others.
TEST(TalentOptionsDeathTest, PassiveIsNotATalentSlot) {
    EXPECT_DEATH((void)talent_options(CharacterClass::Mage, AbilitySlot::Passive),
                 "internal error: entered unreachable code: Passive is not a talent slot");
}

TEST(ResolvedAbilities, FollowTheChosenTalents) {
    const auto mage_default =
        resolved_abilities(CharacterClass::Mage, AbilityTalents::default_for(CharacterClass::Mage));
    EXPECT_EQ(names_of(mage_default), (std::vector<std::string>{"Auto Attack", "Fireball",
                                                                "Frost Nova", "Arcane Mastery"}));

    auto blink = AbilityTalents::default_for(CharacterClass::Mage);
    // Picks option 1 for one slot only: index 2 turns from Frost Nova into Blink, while index 1
    // stays Fireball.
    blink.set(AbilitySlot::Active2, 1);
    const auto mage_blink = resolved_abilities(CharacterClass::Mage, blink);
    ASSERT_EQ(mage_blink.size(), 4u);
    EXPECT_EQ(mage_blink[2].name, "Blink");
    EXPECT_EQ(mage_blink[2].cooldown_ms, 12000u);
    EXPECT_EQ(mage_blink[2].cast_ms, 0u);
    EXPECT_EQ(mage_blink[1].name, "Fireball");

    // A record with no entries resolves like the defaults, as a slot without an entry counts as
    // talent 0.
    EXPECT_EQ(resolved_abilities(CharacterClass::Warrior, AbilityTalents{}),
              resolved_abilities(CharacterClass::Warrior,
                                 AbilityTalents::default_for(CharacterClass::Warrior)));

    // Id 7 matches neither option 0 nor option 1, so the slot falls back to its base ability
    // instead of failing.
    const AbilityTalents odd{{{AbilitySlot::Active1, 7}}};
    EXPECT_EQ(resolved_abilities(CharacterClass::Archer, odd)[1].name, "Volley");

    // Passive entries and repeats change nothing; the first entry for a slot counts.
    const AbilityTalents noisy{{{AbilitySlot::Passive, 1},
                                {AbilitySlot::AutoAttack, 1},
                                {AbilitySlot::AutoAttack, 0},
                                {AbilitySlot::Active1, 1}}};
    // Traced by slot: the first AutoAttack entry is 1, giving Judgment, and the later 0 is
    // ignored. Active1 is 1, giving Radiant Smite. Active2 has no entry and stays Consecrate, and
    // the Passive entry leaves Divine Shield in place.
    EXPECT_EQ(
        names_of(resolved_abilities(CharacterClass::Paladin, noisy)),
        (std::vector<std::string>{"Judgment", "Radiant Smite", "Consecrate", "Divine Shield"}));
}

// Only Active2 is switched to its variant, so a key mapped to the wrong slot, or a lookup that
// ignores the talents, returns a different name.
TEST(AbilityByKey, MapsKeysToActiveSlots) {
    auto talents = AbilityTalents::default_for(CharacterClass::Warrior);
    talents.set(AbilitySlot::Active2, 1);
    EXPECT_EQ(ability_by_key(CharacterClass::Warrior, AbilityKey::Ability1, talents).name,
              "Shield Bash");
    EXPECT_EQ(ability_by_key(CharacterClass::Warrior, AbilityKey::Ability2, talents).name,
              "Rallying Shout");
}

TEST(AbilityTalentsRecord, DefaultGetAndSet) {
    const auto defaults = AbilityTalents::default_for(CharacterClass::Archer);
    EXPECT_EQ(
        defaults.entries,
        (std::vector<std::pair<AbilitySlot, std::uint8_t>>{
            {AbilitySlot::AutoAttack, 0}, {AbilitySlot::Active1, 0}, {AbilitySlot::Active2, 0}}));
    // The defaults hold no Passive entry, so this reads the fallback of 0 for an absent slot.
    EXPECT_EQ(defaults.get(AbilitySlot::Passive), 0);

    auto replaced = defaults;
    // Setting a slot that already has an entry overwrites it in place, so the size stays 3 and the
    // order is kept.
    replaced.set(AbilitySlot::Active1, 1);
    ASSERT_EQ(replaced.entries.size(), 3u);
    EXPECT_EQ(replaced.entries[1], (std::pair{AbilitySlot::Active1, std::uint8_t{1}}));
    EXPECT_EQ(replaced.get(AbilitySlot::Active1), 1);

    AbilityTalents empty;
    // With no entry for the slot, set appends one.
    empty.set(AbilitySlot::Active1, 1);
    EXPECT_EQ(empty.entries,
              (std::vector<std::pair<AbilitySlot, std::uint8_t>>{{AbilitySlot::Active1, 1}}));

    // Both get and set work on the first match. Setting 0 turns entry 0 from 1 to 0 and leaves the
    // repeat where it is, so the size remains 2.
    const AbilityTalents repeated{{{AbilitySlot::Active1, 1}, {AbilitySlot::Active1, 0}}};
    EXPECT_EQ(repeated.get(AbilitySlot::Active1), 1);
    auto repeated_set = repeated;
    repeated_set.set(AbilitySlot::Active1, 0);
    EXPECT_EQ(repeated_set.entries[0].second, 0);
    EXPECT_EQ(repeated_set.entries.size(), 2u);
}

// Validity is stricter than resolving: exactly three entries, one for each talent slot in any
// order, with ids 0 or 1. Records that resolve through fallbacks, such as the empty one, are still
// invalid here.
TEST(AbilityTalentsRecord, IsValidFor) {
    using S = AbilitySlot;
    struct Case {
        const char* what;
        AbilityTalents talents;
        bool valid;
    };
    const Case cases[] = {
        {"defaults", AbilityTalents::default_for(CharacterClass::Warrior), true},
        {"any order with variants", {{{S::Active2, 1}, {S::AutoAttack, 0}, {S::Active1, 1}}}, true},
        {"two entries", {{{S::AutoAttack, 0}, {S::Active1, 0}}}, false},
        {"four entries",
         {{{S::AutoAttack, 0}, {S::Active1, 0}, {S::Active2, 0}, {S::Passive, 0}}},
         false},
        {"id 2", {{{S::AutoAttack, 0}, {S::Active1, 2}, {S::Active2, 0}}}, false},
        {"repeated slot", {{{S::AutoAttack, 0}, {S::AutoAttack, 1}, {S::Active1, 0}}}, false},
        {"passive instead of a talent slot",
         {{{S::AutoAttack, 0}, {S::Active1, 0}, {S::Passive, 0}}},
         false},
        {"empty", {}, false},
    };
    // The defaults in the table were built for Warrior yet must be valid for each class, since the
    // classes share the same talent slots and ids.
    for (const auto cls : ALL_CLASSES) {
        for (const auto& c : cases) EXPECT_EQ(c.talents.is_valid_for(cls), c.valid) << c.what;
    }
}

}  // namespace
}  // namespace common
