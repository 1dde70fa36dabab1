#pragma once
// The client's own picture of the local player's two keyed abilities: cooldowns, the predicted
// cast, the feedback line under the ability bar, the attack animation and the heal flash, and the
// server's answers that correct them. Everything here runs only in the world and is never reset:
// outside the world it stands still and goes on when the world is entered again.

#include <optional>
#include <string>

#include "client/plugins/ability_bar.hpp"
#include "client/plugins/ability_state.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "common/models.hpp"
#include "engine/app/prelude.hpp"
#include "engine/color/color.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// ---- systems ---------------------------------------------------------------------------------

// Applies the server's AbilityCastResult and AbilityRejected answers, in arrival order.
void handle_server_results(engine::EventReader<ServerMsgEvent> events,
                           engine::Res<StateEntry> entry, engine::Res<LocalCharacter> character,
                           engine::ResMut<AbilityCooldowns> cooldowns,
                           engine::ResMut<CastState> cast, engine::ResMut<AbilityFeedback> feedback,
                           engine::ResMut<AttackAnimTimer> attack_anim,
                           engine::ResMut<HealFlashTimer> heal_flash,
                           engine::ResMut<LocalPlayerHp> hp);

// Counts both slots' remaining cooldown down to 0.
void tick_cooldowns(engine::Res<engine::Time> time, engine::ResMut<AbilityCooldowns> cooldowns);

// Advances a running cast and shows it on the cast bar; the panel is hidden from the run after the
// one in which the cast reached its end.
void tick_cast_bar(engine::Res<engine::Time> time, engine::ResMut<CastState> cast,
                   engine::Query<engine::Node&, engine::With<CastBarPanel>> panels,
                   engine::Query<engine::Node&, engine::With<CastBarFill>> fills);

// Plays the local hero's attack frames (cells 3 to 5) while the attack animation runs and puts it
// back on cell 6 at its end.
void tick_attack_anim(engine::Res<engine::Time> time, engine::ResMut<AttackAnimTimer> timer,
                      engine::Query<engine::Entity, engine::With<LocalPlayer>> local_players,
                      engine::Query<HeroAnimation&, engine::With<LocalPlayer>> animations,
                      engine::Query<engine::Sprite&, engine::With<LocalPlayer>> sprites);

// While the heal flash runs, marks LocalPlayerHp changed every frame so the bars redraw.
void tick_heal_flash(engine::Res<engine::Time> time, engine::ResMut<HealFlashTimer> timer,
                     engine::ResMut<LocalPlayerHp> hp);

// Counts the feedback line's time down to 0.
void tick_feedback(engine::Res<engine::Time> time, engine::ResMut<AbilityFeedback> feedback);

// What start_cast_on_keypress reads to find the ability target, in one parameter.
struct AbilityTargeting {
    engine::Option<engine::Res<engine::Window>> window;
    GameCameraQuery cameras;
    DummyQuery dummies;
    LocalPlayerQuery local_player;
    using Members = engine::ParamMembers<decltype(window), decltype(cameras), decltype(dummies),
                                         decltype(local_player)>;
};

// Starts the predicted cast of an ability key pressed this frame, or writes why the key is
// refused. Sends nothing.
void start_cast_on_keypress(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                            engine::Res<LocalCharacter> character,
                            engine::Res<AbilityCooldowns> cooldowns,
                            engine::Res<LocalPlayerDead> dead, engine::Res<KeyBindings> bindings,
                            engine::Res<RebindingAction> rebinding, engine::Res<HudEditMode> edit,
                            AbilityTargeting targeting, engine::ResMut<CastState> cast,
                            engine::ResMut<AbilityFeedback> feedback,
                            engine::ResMut<AbilityTargetState> target_state);

// ---- the plugin ------------------------------------------------------------------------------

// Registers AbilityCooldowns, CastState, HealFlashTimer, AttackAnimTimer, AbilityFeedback and
// AbilityTargetState (each only if absent), then the ability systems, run only in InWorld:
// handle_server_results, tick_cooldowns, tick_cast_bar, tick_attack_anim, tick_heal_flash,
// tick_feedback, start_cast_on_keypress. The ability bar, its slot visuals and the tooltip
// register themselves beside these.
struct AbilitiesPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
