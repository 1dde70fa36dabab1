// The basic attack in a world shard, its cooldown and effects, and the end of a dummy's hit
// flash. The server decides whether an attack hits; the client only picks the target and holds
// back attacks within the cooldown.

#include <algorithm>

#include "client/plugins/abilities.hpp"
#include "client/plugins/world.hpp"

namespace client::plugins {

// The switch has no default: the melee cases leave it for the shared return, so a value outside
// the enumerators gets 96 as well. handle_attack measures this reach from the player to the dummy,
// not from the cursor.
float attack_range(common::CharacterClass character_class) {
    switch (character_class) {
        case common::CharacterClass::Archer:
        case common::CharacterClass::Mage:
            return 160.0F;
        case common::CharacterClass::Warrior:
        case common::CharacterClass::Paladin:
            break;
    }
    return 96.0F;
}

// Paladin's colour is the return after the switch, which also serves a value outside the
// enumerators. The alpha of 1 is only the start; tick_attack_fx overwrites it while the effect
// fades.
engine::Color attack_fx_color(common::CharacterClass character_class) {
    switch (character_class) {
        case common::CharacterClass::Warrior:
            return {0.95F, 0.25F, 0.15F, 1.0F};
        case common::CharacterClass::Archer:
            return {0.45F, 0.95F, 0.3F, 1.0F};
        case common::CharacterClass::Mage:
            return {0.55F, 0.35F, 1.0F, 1.0F};
        case common::CharacterClass::Paladin:
            break;
    }
    return {1.0F, 0.85F, 0.25F, 1.0F};
}

namespace {

// Chooses between bolt and burst. It names the same classes that attack_range gives 160, so a
// change to one list usually concerns the other.
bool is_ranged(common::CharacterClass character_class) {
    return character_class == common::CharacterClass::Archer ||
           character_class == common::CharacterClass::Mage;
}

}  // namespace

engine::Entity spawn_attack_fx(engine::Commands& commands, common::CharacterClass character_class,
                               engine::Vec2 player, engine::Vec2 target) {
    const bool bolt = is_ranged(character_class);
    const engine::Vec2 at = bolt ? player : target;
    // AttackFx{}.duration reads the struct's own default, 0.2 s, so the length is set in one
    // place. A burst stores `from` too, but tick_attack_fx reads it only for bolts.
    return commands
        .spawn(engine::Sprite{{},
                              attack_fx_color(character_class),
                              engine::Vec2{kAttackFxSize, kAttackFxSize},
                              std::nullopt},
               engine::Transform::from_xyz(at.x, at.y, kAttackFxZ), engine::Visibility::Inherited,
               AttackFx{0.0F, AttackFx{}.duration, player, target, bolt})
        .id();
}

void tick_hit_flash(engine::Res<engine::Time> time,
                    engine::Query<engine::Entity, const Dummy&, engine::Sprite&, HitFlash&> flashes,
                    engine::Commands commands) {
    const float dt = time->delta_secs();
    for (auto [e, dummy, sprite, flash] : flashes) {
        // The colour is written once, in the tick that finishes the timer. Removing HitFlash then
        // takes the dummy out of this query, so later ticks leave its colour alone.
        if (flash->timer.tick(dt).finished()) {
            sprite->color = dummy_normal_color(dummy.kind);
            commands.entity(e).remove<HitFlash>();
        }
    }
}

void tick_attack_gcd(engine::Res<engine::Time> time, engine::ResMut<AttackGcd> gcd) {
    const float left = gcd.read().secs;
    if (left > 0.0F) {
        // Stops at exactly 0, the value that handle_attack accepts: with 0.01 s left and a 0.016 s
        // frame the result is 0, not −0.006.
        gcd->secs = std::max(0.0F, left - time->delta_secs());
    }
}

void tick_attack_fx(
    engine::Res<engine::Time> time,
    engine::Query<engine::Entity, AttackFx&, engine::Transform&, engine::Sprite&> effects,
    engine::Commands commands) {
    const float dt = time->delta_secs();
    for (auto [e, fx, transform, sprite] : effects) {
        fx->elapsed += dt;
        const AttackFx& f = fx.read();
        // The clamp keeps a long frame from carrying a bolt past its target: 0.25 s elapsed of 0.2
        // gives 1, not 1.25. A duration of 0 counts as complete instead of being divided by.
        const float t = f.duration > 0.0F ? std::clamp(f.elapsed / f.duration, 0.0F, 1.0F) : 1.0F;
        // Halfway, at 0.1 s of 0.2, t is 0.5: a bolt is midway with alpha 0.85, while a burst is
        // drawn at 1.4 times its size with alpha 0.5. A bolt still has alpha 0.7 on arrival; a
        // burst fades to 0.
        if (f.moving) {
            const engine::Vec2 at = f.from + (f.to - f.from) * t;
            transform->translation.x = at.x;
            transform->translation.y = at.y;
            sprite->color.a = 1.0F - 0.3F * t;
        } else {
            const float s = 1.0F + 0.8F * t;
            transform->scale = engine::Vec3{s, s, s};
            sprite->color.a = std::max(0.0F, 1.0F - t);
        }
        if (f.elapsed >= f.duration) {
            commands.entity(e).despawn();
        }
    }
}

void handle_attack(engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
                   engine::Res<AutoAttackToggle> auto_attack, engine::Res<LocalPlayerDead> dead,
                   engine::Option<engine::Res<RebindingAction>> rebinding,
                   engine::Option<engine::Res<HudEditMode>> edit,
                   engine::Option<engine::Res<engine::Window>> window,
                   engine::Option<engine::Res<engine::PointerOverUi>> over_ui,
                   engine::Res<LocalCharacter> character, engine::ResMut<AttackGcd> gcd,
                   engine::Option<engine::ResMut<AttackAnimTimer>> anim,
                   engine::Option<engine::ResMut<ServerSender>> sender, GameCameraQuery cameras,
                   DummyQuery dummies, LocalPlayerQuery local_player, engine::Commands commands) {
    if (dead->dead || (rebinding && (*rebinding)->action.has_value()) ||
        (edit && (*edit)->active)) {
        return;
    }
    // A press on the interface (a button, an overlay's panel) is not an attack.
    const bool clicking =
        mouse->pressed(engine::MouseButton::Left) && !(over_ui && (*over_ui)->value);
    // The pointer being over the interface cancels only the click; auto-attack goes on, though it
    // still needs a cursor position below.
    if (!clicking && !auto_attack->on) {
        return;
    }
    // Each return from here down to the range check leaves the cooldown as it is, so a try without
    // a target or out of reach costs nothing and can be repeated on the next run.
    if (gcd.read().secs > 0.0F) {
        return;
    }
    const std::optional<engine::Vec2> cursor =
        cursor_world_pos(window ? &(*window).get() : nullptr, cameras);
    if (!cursor.has_value()) {
        return;
    }
    const engine::GlobalTransform* player = local_player.single();
    if (player == nullptr) {
        return;
    }
    const engine::Vec2 p = player->translation().xy();
    // The dummy is picked by its distance to the cursor alone, and its distance to the player is
    // tested afterwards. If a Mage's nearest pick stands 170 away, nothing is attacked, even when
    // another dummy near the cursor is within 160.
    const auto target = closest_dummy_to_cursor(dummies, *cursor);
    if (!target.has_value()) {
        return;
    }
    const auto [id, t] = *target;
    const common::CharacterClass character_class = character->character_class;
    // The limit itself is in reach: a Warrior hits at exactly 96.
    if ((t - p).length() > attack_range(character_class)) {
        return;
    }
    if (sender) {
        // A full or closed queue drops the attack; the cooldown and the effect happen anyway.
        (void)(*sender).bypass_change_detection().tx.try_send(
            common::ClientMsg{common::client_msg::Attack{id}});
    }
    gcd->secs = kAttackCooldown;
    if (anim) {
        **anim = AttackAnimTimer{true, kAttackAnimSecs};
    }
    spawn_attack_fx(commands, character_class, p, t);
}

}  // namespace client::plugins
