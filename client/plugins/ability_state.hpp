#pragma once
// What the abilities and the ability bar both speak of: the cooldowns, the predicted cast, the
// feedback line and the no-target flags, the cast bar's markers, and each class's ability range
// and slot abilities.

#include <cstddef>
#include <optional>
#include <string>

#include "client/shared.hpp"
#include "common/models.hpp"
#include "engine/color/color.hpp"

namespace client::plugins {

// ---- resources -----------------------------------------------------------------------------

// Seconds of cooldown per slot. `*_remaining` counts down to 0 and never below; `*_total` is the
// full length of the slot's current cooldown and is never counted down.
struct AbilityCooldowns {
    float slot1_remaining = 0.0F;
    float slot1_total = 0.0F;
    float slot2_remaining = 0.0F;
    float slot2_total = 0.0F;
};

// The locally predicted cast. `ability_name`, `cast_ms` and `casting_key` keep the values of the
// last cast started after it ends, until the next one starts.
struct CastState {
    std::string ability_name;
    // 0 to 1.
    float progress = 0.0F;
    // The ability's cast time in milliseconds.
    float cast_ms = 0.0F;
    bool active = false;
    std::optional<common::AbilityKey> casting_key;
};

// Keeps the hit-point displays refreshing for a moment after a heal.
struct HealFlashTimer {
    bool active = false;
    float remaining = 0.0F;
};

// The one feedback line under the ability bar. Every writer replaces all three fields; the last
// writer in a frame wins. Counting `remaining` down to 0 leaves text and colour in place.
struct AbilityFeedback {
    std::string text;
    engine::Color color{1.0F, 1.0F, 1.0F, 1.0F};
    // Seconds the line stays shown.
    float remaining = 0.0F;
};

// A slot's flag is on only from the run of start_cast_on_keypress in which its key was refused
// for want of a target until the next run.
struct AbilityTargetState {
    bool slot1_no_target = false;
    bool slot2_no_target = false;
};

// ---- constants -------------------------------------------------------------------------------

// Ability target range in world units by class: 192 for Warrior and Paladin, 256 for Archer and
// Mage.
[[nodiscard]] float ability_range(common::CharacterClass character_class);

// The class's ability in a slot after the talent choice (the first of the resolved list with that
// slot), or none.
[[nodiscard]] std::optional<common::Ability> slot_ability(const LocalCharacter& character,
                                                          common::AbilitySlot slot);

inline constexpr engine::Color kFeedbackRefusedColor{0.95F, 0.25F, 0.2F, 1.0F};
inline constexpr engine::Color kFeedbackHitColor{1.0F, 0.82F, 0.2F, 1.0F};
inline constexpr engine::Color kFeedbackGoodColor{0.2F, 0.95F, 0.5F, 1.0F};
inline constexpr engine::Color kFeedbackOffColor{0.6F, 0.6F, 0.6F, 1.0F};
inline constexpr float kCastAttackAnimSecs = 0.4F;
inline constexpr float kHealFlashSecs = 0.5F;
// Server texts in the feedback line are cut to this many bytes at a character boundary.
inline constexpr std::size_t kMaxFeedbackReasonBytes = 256;

// ---- markers of the ability bar's cast bar ---------------------------------------------------

// The cast bar's container; shown while a cast runs.
struct CastBarPanel {};
// The cast bar's fill; its width is the cast's progress.
struct CastBarFill {};

// ---- the label -----------------------------------------------------------------------------

namespace labels {
// Every per-frame system of the abilities plugin (all in InWorld). The ability bar's own systems
// take the same run condition; none of them is ordered against the others.
inline constexpr const char* kAbilities = "client::abilities";
}  // namespace labels

}  // namespace client::plugins
