/*
 * Defines plain value types for characters, abilities, world snapshots, the inn and ability
 * outcomes, together with the functions that look up abilities and talents. The structs with data
 * carry a type_name and a fields() tuple of member pointers, so generic code can walk them without
 * knowing each type. Choices between several shapes are std::variant aliases whose alternatives
 * are small structs in a namespace of their own. Enums are 32 bits wide and come with an
 * enum_names overload, and some of their values also serve as table indexes.
 */
#pragma once
// The game model shared with the server: characters, classes with their ability and talent
// tables, world and inn state. Field order is wire order; do not reorder.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "common/encoding.hpp"

namespace common {

// --- characters ----------------------------------------------------------------------------

enum class CharacterClass : std::uint32_t { Warrior, Archer, Mage, Paladin };
// The unnamed parameter only selects the overload by type. Names stand in enumerator order, so a
// name's index is the enumerator's value: Mage is 2 and names[2] is "Mage". A new enumerator needs
// a name at the same position and a larger array size; a larger size without the name would leave
// an empty view at the end. The class value also indexes the ability and variant tables, which
// need a new row too.
constexpr std::array<std::string_view, 4> enum_names(CharacterClass) {
    return {"Warrior", "Archer", "Mage", "Paladin"};
}

enum class Gender : std::uint32_t { Male, Female };
constexpr std::array<std::string_view, 2> enum_names(Gender) { return {"Male", "Female"}; }

struct PlayerColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static constexpr std::string_view type_name = "PlayerColor";
    // Lists the members as name and member pointer, in declaration order. A new member has to be
    // added here by hand, because one that is left out is invisible to code that walks the tuple.
    // The defaulted comparison below, in contrast, picks up new members by itself.
    static constexpr auto fields() {
        return std::tuple{field("r", &PlayerColor::r), field("g", &PlayerColor::g),
                          field("b", &PlayerColor::b)};
    }
    friend bool operator==(const PlayerColor&, const PlayerColor&) = default;
};

struct Stats {
    std::int32_t hp = 0;
    std::int32_t max_hp = 0;
    std::int32_t atk = 0;
    std::int32_t def = 0;
    float spd = 0.0f;

    static constexpr std::string_view type_name = "Stats";
    static constexpr auto fields() {
        return std::tuple{field("hp", &Stats::hp), field("max_hp", &Stats::max_hp),
                          field("atk", &Stats::atk), field("def", &Stats::def),
                          field("spd", &Stats::spd)};
    }
    // Compares every member, spd included, with exact float equality. Two speeds that differ by a
    // rounding step are unequal, and a NaN makes a value unequal even to itself. The same holds
    // for the other structs here with float members.
    friend bool operator==(const Stats&, const Stats&) = default;
};

// Each entry names its own slot, so an inventory list can leave slots out and its position in the
// vector need not be the slot number. The type does not rule out two entries with the same slot,
// and quantity ends at 255.
struct ItemSlot {
    std::uint8_t slot = 0;
    std::uint32_t item_id = 0;
    std::uint8_t quantity = 0;

    static constexpr std::string_view type_name = "ItemSlot";
    static constexpr auto fields() {
        return std::tuple{field("slot", &ItemSlot::slot), field("item_id", &ItemSlot::item_id),
                          field("quantity", &ItemSlot::quantity)};
    }
    friend bool operator==(const ItemSlot&, const ItemSlot&) = default;
};

// Level and xp are stored side by side; nothing in this type derives one from the other, so code
// that changes one has to see to the other.
struct Progress {
    std::uint64_t xp = 0;
    std::uint32_t level = 0;
    std::uint32_t dungeon_clears = 0;

    static constexpr std::string_view type_name = "Progress";
    static constexpr auto fields() {
        return std::tuple{field("xp", &Progress::xp), field("level", &Progress::level),
                          field("dungeon_clears", &Progress::dungeon_clears)};
    }
    friend bool operator==(const Progress&, const Progress&) = default;
};

namespace zone {
// Carries no data; which alternative the variant holds is the whole message. As the first
// alternative of ZoneId it is also what a default-constructed ZoneId holds.
struct Inn : Unit<"Inn"> {};
struct World {
    std::uint8_t world = 0;

    static constexpr std::string_view type_name = "World";
    // The number is listed without a name, unlike world_id in tile::Portal, so World stands for a
    // bare value and not for a record with a named field.
    static constexpr auto fields() { return std::tuple{unnamed(&World::world)}; }
    friend bool operator==(const World&, const World&) = default;
};
}  // namespace zone

using ZoneId = std::variant<zone::Inn, zone::World>;

// "Inn", or "World" followed by the number ("World3").
std::string zone_to_str(const ZoneId& zone);
// The inverse of zone_to_str, lenient: every leading "World" is dropped, an optional "+" is
// accepted, and anything unparsable falls back to world 1. Never fails.
ZoneId zone_from_str(std::string_view text);

// --- abilities and talents -----------------------------------------------------------------

enum class AbilitySlot : std::uint32_t { AutoAttack, Active1, Active2, Passive };
// The slot values double as positions: abilities() returns its list in this order, and the variant
// table is indexed by the first three. Passive therefore has to stay last, since it has no column
// in that table. Moving an enumerator would silently pair slots with the wrong abilities.
constexpr std::array<std::string_view, 4> enum_names(AbilitySlot) {
    return {"AutoAttack", "Active1", "Active2", "Passive"};
}

// The two keyed abilities: Ability1 stands for Active1, Ability2 for Active2.
enum class AbilityKey : std::uint32_t { Ability1, Ability2 };
constexpr std::array<std::string_view, 2> enum_names(AbilityKey) {
    return {"Ability1", "Ability2"};
}

struct Ability {
    std::string name;
    // Can hold a line break, as the Paladin's Holy Strike does, so code that lays it out cannot
    // count on a single line.
    std::string description;
    std::uint64_t cast_ms = 0;      // 0: instant
    std::uint64_t cooldown_ms = 0;  // 0: none
    bool needs_target = false;
    AbilitySlot slot = AbilitySlot::AutoAttack;

    static constexpr std::string_view type_name = "Ability";
    static constexpr auto fields() {
        return std::tuple{field("name", &Ability::name),
                          field("description", &Ability::description),
                          field("cast_ms", &Ability::cast_ms),
                          field("cooldown_ms", &Ability::cooldown_ms),
                          field("needs_target", &Ability::needs_target),
                          field("slot", &Ability::slot)};
    }
    friend bool operator==(const Ability&, const Ability&) = default;
};

struct AbilityTalent {
    // A complete ability, not a difference from the base: a variant has its own name and
    // description and repeats the base's timing, targeting and slot.
    Ability ability;
    std::uint8_t talent_id = 0;  // 0 base ability, 1 its variant

    static constexpr std::string_view type_name = "AbilityTalent";
    static constexpr auto fields() {
        return std::tuple{field("ability", &AbilityTalent::ability),
                          field("talent_id", &AbilityTalent::talent_id)};
    }
    friend bool operator==(const AbilityTalent&, const AbilityTalent&) = default;
};

// The talent chosen per talent slot, in the order the entries were added. A slot without an
// entry counts as talent 0. The encoding allows any list; is_valid_for says whether it is sane.
struct AbilityTalents {
    // Comparison is by position, so the same choices added in another order are unequal although
    // get() answers alike for both. An empty list likewise differs from default_for(), even though
    // both give talent 0 for every slot.
    std::vector<std::pair<AbilitySlot, std::uint8_t>> entries;

    // Gives an explicit entry with id 0 for each of the three talent slots, the same for every
    // class. The result passes is_valid_for, which an empty list does not.
    static AbilityTalents default_for(CharacterClass cls);
    [[nodiscard]] std::uint8_t get(AbilitySlot slot) const;
    // Overwrites the first entry for the slot or appends one if there is none. Neither the slot
    // nor the id is checked, so an id of 7 or an entry for Passive is stored as given and only
    // is_valid_for tells.
    void set(AbilitySlot slot, std::uint8_t talent_id);
    // True when AutoAttack, Active1 and Active2 each have exactly one entry, in any order, and
    // each id is among those talent_options offers, which are 0 and 1. This is stricter than
    // lookup needs, since resolve_ability copes with missing entries and unknown ids.
    [[nodiscard]] bool is_valid_for(CharacterClass cls) const;

    static constexpr std::string_view type_name = "AbilityTalents";
    static constexpr auto fields() { return std::tuple{unnamed(&AbilityTalents::entries)}; }
    friend bool operator==(const AbilityTalents&, const AbilityTalents&) = default;
};

// The class's four abilities in slot order AutoAttack, Active1, Active2, Passive.
std::vector<Ability> abilities(CharacterClass cls);
// The two options of a talent slot: the base ability (id 0) and its variant (id 1). Stops the
// program for Passive, which is not a talent slot.
std::vector<AbilityTalent> talent_options(CharacterClass cls, AbilitySlot slot);
// The ability chosen for a talent slot; an id that is not offered gives the base ability.
Ability resolve_ability(CharacterClass cls, AbilitySlot slot, const AbilityTalents& talents);
// Always four entries in slot order, so position 1 is on the Ability1 key and 2 on Ability2.
// Accepts any talents value and never fails.
std::vector<Ability> resolved_abilities(CharacterClass cls, const AbilityTalents& talents);
// The ability on a key once talents are applied. Since a key leads to Active1 or Active2 and not
// to Passive, this cannot run into the stop in talent_options. With id 1 for Active1, an Archer's
// Ability1 is Barrage instead of Volley.
Ability ability_by_key(CharacterClass cls, AbilityKey key, const AbilityTalents& talents);

// --- the character -------------------------------------------------------------------------

struct Character {
    std::uint64_t id = 0;
    std::string name;
    // Sixteen bits, so the largest value is 65535; display_name pads short values to four digits.
    std::uint16_t discriminator = 0;
    CharacterClass character_class = CharacterClass::Warrior;
    Gender gender = Gender::Male;
    PlayerColor color;
    // Empty in a default-constructed Character. That resolves to the base abilities but fails
    // is_valid_for, so a new character that has to pass the check needs default_for() first.
    AbilityTalents ability_talents;
    Stats stats;
    std::vector<ItemSlot> inventory;
    float x = 0.0f;
    float y = 0.0f;
    ZoneId zone;
    Progress progress;

    // "Name#0007"; a five-digit discriminator prints in full ("Name#12345").
    [[nodiscard]] std::string display_name() const;

    static constexpr std::string_view type_name = "Character";
    // The class is listed as "class" while the member is character_class, because class is a C++
    // keyword and cannot name a member. The string and the member name are independent, so
    // renaming the member leaves the listed name alone.
    static constexpr auto fields() {
        return std::tuple{field("id", &Character::id),
                          field("name", &Character::name),
                          field("discriminator", &Character::discriminator),
                          field("class", &Character::character_class),
                          field("gender", &Character::gender),
                          field("color", &Character::color),
                          field("ability_talents", &Character::ability_talents),
                          field("stats", &Character::stats),
                          field("inventory", &Character::inventory),
                          field("x", &Character::x),
                          field("y", &Character::y),
                          field("zone", &Character::zone),
                          field("progress", &Character::progress)};
    }
    friend bool operator==(const Character&, const Character&) = default;
};

// --- world state ---------------------------------------------------------------------------
// Positions are server coordinates throughout.

struct PlayerSnapshot {
    std::uint64_t id = 0;  // account id
    std::string name;
    // A snapshot repeats only part of Character: hit points stand here directly instead of inside
    // Stats, and talents, inventory, progress and zone are absent.
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t hp = 0;
    std::int32_t max_hp = 0;
    PlayerColor color;
    CharacterClass character_class = CharacterClass::Warrior;
    Gender gender = Gender::Male;

    static constexpr std::string_view type_name = "PlayerSnapshot";
    static constexpr auto fields() {
        return std::tuple{field("id", &PlayerSnapshot::id),
                          field("name", &PlayerSnapshot::name),
                          field("x", &PlayerSnapshot::x),
                          field("y", &PlayerSnapshot::y),
                          field("hp", &PlayerSnapshot::hp),
                          field("max_hp", &PlayerSnapshot::max_hp),
                          field("color", &PlayerSnapshot::color),
                          field("class", &PlayerSnapshot::character_class),
                          field("gender", &PlayerSnapshot::gender)};
    }
    friend bool operator==(const PlayerSnapshot&, const PlayerSnapshot&) = default;
};

enum class MobKind : std::uint32_t { TargetDummy, TrainingDummy, Bat };
// The array follows the enumerator order; TargetDummy is 0 and is also the default kind of a
// DummySnapshot.
constexpr std::array<std::string_view, 3> enum_names(MobKind) {
    return {"TargetDummy", "TrainingDummy", "Bat"};
}

namespace behavior {
// First alternative of EnemyBehavior and so its default: a default-constructed DummySnapshot has 0
// hp and yet is Idle, not Dead. Code that builds one has to set the behavior itself.
struct Idle : Unit<"Idle"> {};
struct MovingTo {
    float tx = 0.0f;
    float ty = 0.0f;

    static constexpr std::string_view type_name = "MovingTo";
    static constexpr auto fields() {
        return std::tuple{field("tx", &MovingTo::tx), field("ty", &MovingTo::ty)};
    }
    friend bool operator==(const MovingTo&, const MovingTo&) = default;
};
// target_id is 64 bits wide, like PlayerSnapshot::id, while DummySnapshot::id has 32. Storing it
// in a variable sized for enemy ids could cut it off.
struct Melee {
    std::uint64_t target_id = 0;

    static constexpr std::string_view type_name = "Melee";
    static constexpr auto fields() { return std::tuple{field("target_id", &Melee::target_id)}; }
    friend bool operator==(const Melee&, const Melee&) = default;
};
struct Casting {
    std::uint64_t target_id = 0;
    float progress = 0.0f;

    static constexpr std::string_view type_name = "Casting";
    static constexpr auto fields() {
        return std::tuple{field("target_id", &Casting::target_id),
                          field("progress", &Casting::progress)};
    }
    friend bool operator==(const Casting&, const Casting&) = default;
};
struct Dead : Unit<"Dead"> {};
}  // namespace behavior

using EnemyBehavior = std::variant<behavior::Idle, behavior::MovingTo, behavior::Melee,
                                   behavior::Casting, behavior::Dead>;

// Enemies are identified by 32 bits and players by 64, and they sit in separate lists in
// WorldState. An equal number in both lists does not mean the same entity, so lookups have to stay
// within one list.
struct DummySnapshot {
    std::uint32_t id = 0;  // enemy id, the target of attacks
    MobKind kind = MobKind::TargetDummy;
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t hp = 0;
    std::int32_t max_hp = 0;
    EnemyBehavior behavior;

    static constexpr std::string_view type_name = "DummySnapshot";
    static constexpr auto fields() {
        return std::tuple{field("id", &DummySnapshot::id),
                          field("kind", &DummySnapshot::kind),
                          field("x", &DummySnapshot::x),
                          field("y", &DummySnapshot::y),
                          field("hp", &DummySnapshot::hp),
                          field("max_hp", &DummySnapshot::max_hp),
                          field("behavior", &DummySnapshot::behavior)};
    }
    friend bool operator==(const DummySnapshot&, const DummySnapshot&) = default;
};

// A circle given by centre and radius, with no destination in it. The tile::Portal of the inn is
// the reverse: it names a world but has no position of its own, as that follows from its index in
// the tile list.
struct ZonePortal {
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;

    static constexpr std::string_view type_name = "ZonePortal";
    static constexpr auto fields() {
        return std::tuple{field("x", &ZonePortal::x), field("y", &ZonePortal::y),
                          field("radius", &ZonePortal::radius)};
    }
    friend bool operator==(const ZonePortal&, const ZonePortal&) = default;
};

// Holds whole entity lists, whereas an EntityDelta describes one change to one entity. Entries are
// found by their id members, since the vectors have no key.
struct WorldState {
    std::uint8_t shard_id = 0;  // 6 is the wilds
    std::uint64_t tick = 0;
    std::vector<PlayerSnapshot> players;
    std::vector<DummySnapshot> dummies;
    std::vector<ZonePortal> portals;

    static constexpr std::string_view type_name = "WorldState";
    static constexpr auto fields() {
        return std::tuple{field("shard_id", &WorldState::shard_id),
                          field("tick", &WorldState::tick), field("players", &WorldState::players),
                          field("dummies", &WorldState::dummies),
                          field("portals", &WorldState::portals)};
    }
    friend bool operator==(const WorldState&, const WorldState&) = default;
};

namespace delta {
// Carries only the id and the coordinates. Name, color and hit points are not part of it, so a
// receiver needs an earlier PlayerSnapshot with this id to know anything else about the player.
struct PlayerMoved {
    std::uint64_t id = 0;
    float x = 0.0f;
    float y = 0.0f;

    static constexpr std::string_view type_name = "PlayerMoved";
    static constexpr auto fields() {
        return std::tuple{field("id", &PlayerMoved::id), field("x", &PlayerMoved::x),
                          field("y", &PlayerMoved::y)};
    }
    friend bool operator==(const PlayerMoved&, const PlayerMoved&) = default;
};
// Wraps a full snapshot because the other player deltas refer to a player by id alone. The
// snapshot's own id is the one they use.
struct PlayerJoined {
    PlayerSnapshot player;

    static constexpr std::string_view type_name = "PlayerJoined";
    static constexpr auto fields() { return std::tuple{unnamed(&PlayerJoined::player)}; }
    friend bool operator==(const PlayerJoined&, const PlayerJoined&) = default;
};
struct PlayerLeft {
    std::uint64_t id = 0;

    static constexpr std::string_view type_name = "PlayerLeft";
    static constexpr auto fields() { return std::tuple{field("id", &PlayerLeft::id)}; }
    friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
};
// The only delta for enemies. It has no room for hit points or behavior, and no delta adds or
// removes a dummy, so an EntityDelta cannot express those changes.
struct DummyMoved {
    std::uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;

    static constexpr std::string_view type_name = "DummyMoved";
    static constexpr auto fields() {
        return std::tuple{field("id", &DummyMoved::id), field("x", &DummyMoved::x),
                          field("y", &DummyMoved::y)};
    }
    friend bool operator==(const DummyMoved&, const DummyMoved&) = default;
};
}  // namespace delta

using EntityDelta =
    std::variant<delta::PlayerMoved, delta::PlayerJoined, delta::PlayerLeft, delta::DummyMoved>;

// --- the inn -------------------------------------------------------------------------------

namespace tile {
// First alternative of InnTileKind, so enlarging the tile list with resize() fills the new cells
// with Void.
struct Void : Unit<"Void"> {};
struct Floor : Unit<"Floor"> {};
struct Wall : Unit<"Wall"> {};
struct Door : Unit<"Door"> {};
// The only tile kind with data. Code that compares tiles should mind that two portals are equal
// only if their world_id matches.
struct Portal {
    std::uint8_t world_id = 0;  // the world the portal leads to

    static constexpr std::string_view type_name = "Portal";
    static constexpr auto fields() { return std::tuple{field("world_id", &Portal::world_id)}; }
    friend bool operator==(const Portal&, const Portal&) = default;
};
struct Decoration : Unit<"Decoration"> {};
struct Spawn : Unit<"Spawn"> {};
struct Counter : Unit<"Counter"> {};
struct Chest : Unit<"Chest"> {};
}  // namespace tile

using InnTileKind = std::variant<tile::Void, tile::Floor, tile::Wall, tile::Door, tile::Portal,
                                 tile::Decoration, tile::Spawn, tile::Counter, tile::Chest>;

struct InnLayout {
    std::uint64_t seed = 0;
    // With a width of 20, column 5 of row 3 is tile 3 * 20 + 5 = 65. Both sizes are 32 bits, so
    // width * height wraps for large values: 65536 * 65536 gives 0. Widen to 64 bits before
    // multiplying when comparing against tiles.size(), and check the column against width, or an
    // index runs into the next row.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Row by row: column c of row r is at r * width + c. The list may be shorter than
    // width * height when the server sends a malformed layout; readers must check.
    std::vector<InnTileKind> tiles;
    float spawn_px = 0.0f;
    float spawn_py = 0.0f;
    float enemy_px = 0.0f;
    float enemy_py = 0.0f;

    static constexpr std::string_view type_name = "InnLayout";
    static constexpr auto fields() {
        return std::tuple{
            field("seed", &InnLayout::seed),         field("width", &InnLayout::width),
            field("height", &InnLayout::height),     field("tiles", &InnLayout::tiles),
            field("spawn_px", &InnLayout::spawn_px), field("spawn_py", &InnLayout::spawn_py),
            field("enemy_px", &InnLayout::enemy_px), field("enemy_py", &InnLayout::enemy_py)};
    }
    friend bool operator==(const InnLayout&, const InnLayout&) = default;
};

// --- ability outcomes ----------------------------------------------------------------------

namespace effect {
// Names its target by a 32-bit id, the width of DummySnapshot::id. It holds both the loss and the
// hit points left, so a receiver can set the new value without subtracting.
struct Damage {
    std::uint32_t target_id = 0;
    std::int32_t amount = 0;
    std::int32_t remaining_hp = 0;

    static constexpr std::string_view type_name = "Damage";
    static constexpr auto fields() {
        return std::tuple{field("target_id", &Damage::target_id), field("amount", &Damage::amount),
                          field("remaining_hp", &Damage::remaining_hp)};
    }
    friend bool operator==(const Damage&, const Damage&) = default;
};
// Has no target id, because the healed one is the caster. An ability that damages and heals
// therefore needs two effects, a Damage or AreaDamage and a Heal.
struct Heal {
    std::int32_t amount = 0;
    std::int32_t new_hp = 0;  // the caster's hit points afterwards

    static constexpr std::string_view type_name = "Heal";
    static constexpr auto fields() {
        return std::tuple{field("amount", &Heal::amount), field("new_hp", &Heal::new_hp)};
    }
    friend bool operator==(const Heal&, const Heal&) = default;
};
struct AtkBuff {
    std::int32_t bonus = 0;
    std::uint64_t duration_ms = 0;

    static constexpr std::string_view type_name = "AtkBuff";
    static constexpr auto fields() {
        return std::tuple{field("bonus", &AtkBuff::bonus),
                          field("duration_ms", &AtkBuff::duration_ms)};
    }
    friend bool operator==(const AtkBuff&, const AtkBuff&) = default;
};
struct AreaDamage {
    // (target id, damage, remaining hit points)
    std::vector<std::tuple<std::uint32_t, std::int32_t, std::int32_t>> hits;

    // Each tuple has the order of the members of Damage. The last two elements are both
    // std::int32_t, so swapping them compiles without complaint. An empty list is a valid value.
    static constexpr std::string_view type_name = "AreaDamage";
    static constexpr auto fields() { return std::tuple{field("hits", &AreaDamage::hits)}; }
    friend bool operator==(const AreaDamage&, const AreaDamage&) = default;
};
// Holds the coordinates but not who moves, so the receiver has to know that from elsewhere.
struct Teleport {
    float x = 0.0f;
    float y = 0.0f;

    static constexpr std::string_view type_name = "Teleport";
    static constexpr auto fields() {
        return std::tuple{field("x", &Teleport::x), field("y", &Teleport::y)};
    }
    friend bool operator==(const Teleport&, const Teleport&) = default;
};
}  // namespace effect

using AbilityEffect = std::variant<effect::Damage, effect::Heal, effect::AtkBuff,
                                   effect::AreaDamage, effect::Teleport>;

}  // namespace common
