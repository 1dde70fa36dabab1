/*
 * Keeps a local picture of the two keyed abilities and lets the server correct it. A key press
 * goes through start_cast_on_keypress, which starts the cast bar or writes a refusal but never
 * starts a cooldown; cooldowns are set in handle_server_results when an answer arrives. The tick
 * systems then move the cooldowns, cast, animation, flash and feedback line along by frame time.
 * They work together only through shared resources, which the ability bar's systems read to paint
 * the slots. The build method creates these resources and registers the systems for InWorld.
 */
#include "client/plugins/abilities.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "client/state.hpp"

namespace client::plugins {

using common::AbilityKey;
using common::AbilitySlot;
using engine::Res;
using engine::ResMut;

namespace {

// A key other than Ability2 falls to the first slot, and cooldown_of falls back the same way, so
// the ability and the cooldown picked for one key belong together.
AbilitySlot slot_of(AbilityKey key) {
    return key == AbilityKey::Ability2 ? AbilitySlot::Active2 : AbilitySlot::Active1;
}

// The slot's remaining and total cooldown, by key.
struct SlotCooldown {
    // Both point into the AbilityCooldowns passed to cooldown_of, so use them at once and don't
    // keep them beyond that resource.
    float* remaining;
    float* total;
};
SlotCooldown cooldown_of(AbilityCooldowns& cooldowns, AbilityKey key) {
    if (key == AbilityKey::Ability2) {
        return {&cooldowns.slot2_remaining, &cooldowns.slot2_total};
    }
    return {&cooldowns.slot1_remaining, &cooldowns.slot1_total};
}

float secs_from_ms(std::uint64_t ms) { return static_cast<float>(ms) / 1000.0F; }

// Replaces whatever the line shows, so the latest message wins and restarts the time. `remaining`
// is in seconds: tick_feedback counts it down and update_slot_visuals blanks the line once it is
// 0.
void write_feedback(ResMut<AbilityFeedback>& feedback, std::string text, engine::Color color,
                    float remaining) {
    feedback->text = std::move(text);
    feedback->color = color;
    feedback->remaining = remaining;
}

// The feedback line of a cast result's effect.
void write_effect_feedback(ResMut<AbilityFeedback>& feedback, const common::AbilityEffect& effect) {
    namespace fx = common::effect;
    // The branches are chosen at compile time. The static_assert in the last one stops the build
    // when a new effect has no branch, instead of letting it show as a blink.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, fx::Damage>) {
                write_feedback(feedback, fmt::format("Hit for {}!", e.amount), kFeedbackHitColor,
                               2.0F);
            } else if constexpr (std::is_same_v<E, fx::Heal>) {
                write_feedback(feedback, fmt::format("+{} HP healed", e.amount), kFeedbackGoodColor,
                               2.0F);
            } else if constexpr (std::is_same_v<E, fx::AtkBuff>) {
                write_feedback(feedback,
                               fmt::format("ATK +{} for {}s!", e.bonus, e.duration_ms / 1000),
                               kFeedbackHitColor, 2.5F);
            } else if constexpr (std::is_same_v<E, fx::AreaDamage>) {
                // Summed in 64 bits: many large hits must not wrap into a negative total.
                std::int64_t total = 0;
                // The second tuple element is the damage of one hit: hits of 30 and 45 read "Hit 2
                // targets for 75 total!".
                for (const auto& hit : e.hits) {
                    total += std::get<1>(hit);
                }
                write_feedback(feedback,
                               fmt::format("Hit {} targets for {} total!", e.hits.size(), total),
                               kFeedbackHitColor, 2.0F);
            } else {
                static_assert(std::is_same_v<E, fx::Teleport>);
                write_feedback(feedback, "Blink!", kFeedbackHitColor, 1.5F);
            }
        },
        effect);
}

}  // namespace

// ---- the server's answers ---------------------------------------------------------------------

void handle_server_results(engine::EventReader<ServerMsgEvent> events, Res<StateEntry> entry,
                           Res<LocalCharacter> character, ResMut<AbilityCooldowns> cooldowns,
                           ResMut<CastState> cast, ResMut<AbilityFeedback> feedback,
                           ResMut<AttackAnimTimer> attack_anim, ResMut<HealFlashTimer> heal_flash,
                           ResMut<LocalPlayerHp> hp) {
    namespace msg = common::server_msg;
    for (const ServerMsgEvent& event : messages_in_state(events, *entry, {GameState::InWorld})) {
        if (const auto* rejected = std::get_if<msg::AbilityRejected>(&event.msg)) {
            // Only one cast is tracked, so an answer ends it without comparing keys, even if its
            // time has not run out.
            cast->active = false;
            write_feedback(
                feedback,
                fmt::format("- {}", cut_for_display(rejected->reason, kMaxFeedbackReasonBytes)),
                kFeedbackRefusedColor, 1.5F);
            // A refusal that carries no remaining time leaves the known cooldown alone.
            if (rejected->remaining_ms > 0) {
                const SlotCooldown slot = cooldown_of(*cooldowns, rejected->key);
                const float remaining = secs_from_ms(rejected->remaining_ms);
                // The total comes from the ability's own data, the remaining time from the answer:
                // 3200 ms left of an 8000 ms cooldown gives 3.2 and 8.0. With no ability in the
                // slot the total falls back to the remaining 3.2.
                const auto ability = slot_ability(*character, slot_of(rejected->key));
                *slot.remaining = remaining;
                *slot.total = ability.has_value() ? secs_from_ms(ability->cooldown_ms) : remaining;
            }
        } else if (const auto* result = std::get_if<msg::AbilityCastResult>(&event.msg)) {
            cast->active = false;
            attack_anim->active = true;
            attack_anim->remaining = kCastAttackAnimSecs;
            const auto ability = slot_ability(*character, slot_of(result->key));
            // The full cooldown starts when the result arrives, not at the key press. Without an
            // ability in the slot it is 0 and the slot counts as ready at once.
            const float secs = ability.has_value() ? secs_from_ms(ability->cooldown_ms) : 0.0F;
            const SlotCooldown slot = cooldown_of(*cooldowns, result->key);
            *slot.remaining = secs;
            *slot.total = secs;
            write_effect_feedback(feedback, result->effect);
            if (const auto* heal = std::get_if<common::effect::Heal>(&result->effect)) {
                // Above the maximum too: the server's number is the truth.
                hp->hp = heal->new_hp;
                heal_flash->active = true;
                heal_flash->remaining = kHealFlashSecs;
            }
        }
    }
}

// ---- counting down ----------------------------------------------------------------------------

void tick_cooldowns(Res<engine::Time> time, ResMut<AbilityCooldowns> cooldowns) {
    const float dt = time->delta_secs();
    // The write happens only while time is left, so a finished slot is not touched every frame.
    // The max stops the last step at 0: 0.01 left minus a 0.016 frame gives 0, not -0.006.
    if (cooldowns.read().slot1_remaining > 0.0F) {
        cooldowns->slot1_remaining = std::max(cooldowns.read().slot1_remaining - dt, 0.0F);
    }
    if (cooldowns.read().slot2_remaining > 0.0F) {
        cooldowns->slot2_remaining = std::max(cooldowns.read().slot2_remaining - dt, 0.0F);
    }
}

void tick_cast_bar(Res<engine::Time> time, ResMut<CastState> cast,
                   engine::Query<engine::Node&, engine::With<CastBarPanel>> panels,
                   engine::Query<engine::Node&, engine::With<CastBarFill>> fills) {
    // Taken before the progress moves below: the frame that completes the cast still shows the
    // full bar, and the next run hides the panel.
    const engine::Display display =
        cast.read().active ? engine::Display::Flex : engine::Display::None;
    for (engine::Mut<engine::Node> panel : panels) {
        if (panel.read().display != display) {
            panel->display = display;
        }
    }
    if (!cast.read().active) {
        return;
    }
    // The guard keeps the division away from 0. Each frame adds its share of the whole cast: 0.03
    // s of a 1500 ms cast adds 0.02, and the min stops the bar at 1.
    if (cast.read().cast_ms > 0.0F) {
        cast->progress = std::min(
            cast.read().progress + time->delta_secs() / (cast.read().cast_ms / 1000.0F), 1.0F);
    }
    const engine::Val width = engine::Val::percent(cast.read().progress * 100.0F);
    for (engine::Mut<engine::Node> fill : fills) {
        if (fill.read().width != width) {
            fill->width = width;
        }
    }
    // Ends only the local picture. The cooldown, the attack animation and the effect text wait for
    // the server's AbilityCastResult.
    if (cast.read().progress >= 1.0F) {
        // The panel stays shown for the rest of this frame.
        cast->active = false;
    }
}

void tick_attack_anim(Res<engine::Time> time, ResMut<AttackAnimTimer> timer,
                      engine::Query<engine::Entity, engine::With<LocalPlayer>> local_players,
                      engine::Query<HeroAnimation&, engine::With<LocalPlayer>> animations,
                      engine::Query<engine::Sprite&, engine::With<LocalPlayer>> sprites) {
    if (!timer.read().active) {
        return;
    }
    const float dt = time->delta_secs();
    timer->remaining -= dt;
    const bool ended = timer.read().remaining <= 0.0F;
    if (ended) {
        timer->active = false;
    }
    for (const engine::Entity e : local_players) {
        engine::Mut<HeroAnimation> anim = animations.get(e);
        engine::Mut<engine::Sprite> sprite = sprites.get(e);
        // Without a sheet cell there is nothing to show.
        const bool has_cell = sprite && sprite.read().texture_atlas.has_value();
        if (ended) {
            if (anim) {
                anim->frame = 0;
            }
            if (has_cell) {
                sprite->texture_atlas->index = kHeroIdleCell;
            }
            continue;
        }
        // The hero's own frame timer sets the pace; between its ticks the sprite keeps its cell.
        if (!anim || !anim->timer.tick(dt).just_finished()) {
            continue;
        }
        // Cycles through 0, 1 and 2 as offsets from the first attack cell. With the cells at 3 to
        // 5, frame 0 steps to 1 and shows cell 4, and frame 2 wraps to 0 and shows cell 3.
        anim->frame = (anim.read().frame + 1) % 3;
        if (has_cell) {
            sprite->texture_atlas->index =
                kHeroAttackCell + static_cast<std::uint32_t>(anim.read().frame);
        }
    }
}

void tick_heal_flash(Res<engine::Time> time, ResMut<HealFlashTimer> timer,
                     ResMut<LocalPlayerHp> hp) {
    if (!timer.read().active) {
        return;
    }
    timer->remaining -= time->delta_secs();
    if (timer.read().remaining <= 0.0F) {
        timer->active = false;
    }
    // Also reached in the run that ends the flash, so the bars redraw once more with the timer
    // already inactive.
    hp.set_changed();
}

void tick_feedback(Res<engine::Time> time, ResMut<AbilityFeedback> feedback) {
    if (feedback.read().remaining > 0.0F) {
        feedback->remaining = std::max(feedback.read().remaining - time->delta_secs(), 0.0F);
    }
}

// ---- the predicted cast -----------------------------------------------------------------------

void start_cast_on_keypress(Res<engine::ButtonInput<engine::KeyCode>> keys,
                            Res<LocalCharacter> character, Res<AbilityCooldowns> cooldowns,
                            Res<LocalPlayerDead> dead, Res<KeyBindings> bindings,
                            Res<RebindingAction> rebinding, Res<HudEditMode> edit,
                            AbilityTargeting targeting, ResMut<CastState> cast,
                            ResMut<AbilityFeedback> feedback,
                            ResMut<AbilityTargetState> target_state) {
    // A no-target flag lasts from the press to the next run, long enough for update_slot_visuals
    // to paint it whichever of the two runs first. Clearing comes before the early returns, or a
    // flag would stay lit while the player is dead.
    if (target_state.read().slot1_no_target) {
        target_state->slot1_no_target = false;
    }
    if (target_state.read().slot2_no_target) {
        target_state->slot2_no_target = false;
    }
    if (dead->dead || cast.read().active || rebinding->action.has_value() || edit->active) {
        return;
    }
    const bool key1 = keys->just_pressed(bindings->get(Action::Ability1));
    const bool key2 = keys->just_pressed(bindings->get(Action::Ability2));
    if (!key1 && !key2) {
        return;
    }

    // Looked up once for both keys, since the range depends on the class and not on the ability. A
    // missing window is passed on as a null pointer.
    const std::optional<std::uint32_t> target = cursor_ability_target(
        targeting.window ? &(*targeting.window).get() : nullptr, targeting.cameras,
        targeting.dummies, targeting.local_player, ability_range(character->character_class));

    struct KeySlot {
        bool pressed;
        AbilitySlot slot;
        AbilityKey key;
        float remaining;
        bool AbilityTargetState::*no_target;
    };
    const KeySlot slots[] = {
        {key1, AbilitySlot::Active1, AbilityKey::Ability1, cooldowns->slot1_remaining,
         &AbilityTargetState::slot1_no_target},
        {key2, AbilitySlot::Active2, AbilityKey::Ability2, cooldowns->slot2_remaining,
         &AbilityTargetState::slot2_no_target},
    };
    for (const KeySlot& s : slots) {
        if (!s.pressed) {
            continue;
        }
        const std::optional<common::Ability> ability = slot_ability(*character, s.slot);
        // The order decides which reason is shown: a cooling slot says so even when there is no
        // target either. An empty slot or an ability without cast time passes all branches
        // silently; for an instant ability the first visible change is the server's answer.
        if (s.remaining > 0.0F) {
            write_feedback(feedback, "Ability on cooldown", kFeedbackRefusedColor, 1.2F);
        } else if (ability.has_value() && ability->needs_target && !target.has_value()) {
            (*target_state).*(s.no_target) = true;
            write_feedback(feedback, "No target in range", kFeedbackRefusedColor, 1.2F);
        } else if (ability.has_value() && ability->cast_ms > 0) {
            // A second key in the same frame replaces the cast started by the first.
            cast->active = true;
            cast->casting_key = s.key;
            // A finished cast leaves progress at 1; without this reset tick_cast_bar would end the
            // new cast on its first step.
            cast->progress = 0.0F;
            cast->cast_ms = static_cast<float>(ability->cast_ms);
            cast->ability_name = ability->name;
        }
    }
}

// ---- the plugin -------------------------------------------------------------------------------

void AbilitiesPlugin::build(engine::App& app) const {
    track_state_entries(app);
    app.init_resource<AbilityCooldowns>();
    app.init_resource<CastState>();
    app.init_resource<HealFlashTimer>();
    app.init_resource<AttackAnimTimer>();
    app.init_resource<AbilityFeedback>();
    app.init_resource<AbilityTargetState>();
    app.add_event<ServerMsgEvent>();

    // The bar and the tooltip: their entry and exit systems and their two per-frame systems.
    add_ability_bar_systems(app);

    // No order among these; registration order breaks the ties. The attack frames come ahead of
    // the walk loop, so a frame that starts the attack steps the local hero's timer only once.
    app.add_systems(
        engine::Update,
        engine::group(engine::system<handle_server_results>(), engine::system<tick_cooldowns>(),
                      engine::system<tick_cast_bar>(),
                      engine::system<tick_attack_anim>().before(tick_hero_animation),
                      engine::system<tick_heal_flash>(), engine::system<tick_feedback>(),
                      engine::system<start_cast_on_keypress>())
            .run_if(engine::in_state(GameState::InWorld))
            .label(labels::kAbilities)
            .before(client::plugins::labels::kSettingsMenu));
}

}  // namespace client::plugins
