#pragma once
// The player's controls: keyboard and mouse turned into Move, Rotate and the ability messages, and
// the character pane, auto-attack and auto-run switches.

#include "client/plugins/abilities.hpp"
#include "client/plugins/camera.hpp"
#include "client/plugins/character_pane.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "engine/app/prelude.hpp"

namespace client::plugins {

// What decides whether the controls act this frame, in one parameter: nothing acts while an
// action waits for a new key or the HUD edit mode is on, and only the pane key while the player is
// dead (a missing LocalPlayerDead counts as alive).
struct InputGates {
    engine::Res<RebindingAction> rebinding;
    engine::Res<HudEditMode> edit;
    engine::Res<KeyBindings> bindings;
    engine::Res<engine::Time> time;
    engine::Option<engine::Res<LocalPlayerDead>> dead;
    using Members = engine::ParamMembers<decltype(rebinding), decltype(edit), decltype(bindings),
                                         decltype(time), decltype(dead)>;
};

// The switches the controls flip, with the feedback line that reports them.
struct InputSwitches {
    engine::ResMut<CharacterPaneVisible> pane;
    engine::ResMut<AutoAttackToggle> auto_attack;
    engine::ResMut<AutoRun> auto_run;
    engine::ResMut<AbilityFeedback> feedback;
    using Members = engine::ParamMembers<decltype(pane), decltype(auto_attack), decltype(auto_run),
                                         decltype(feedback)>;
};

// Once per frame in the inn and the world, after the camera moved and turned: the pane key, then
// (while alive) Move, the Q/E turns, the two toggles, the ability keys and the right-drag turns.
// The only sender of Move and Rotate.
void handle_input(InputGates gates, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                  engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
                  engine::ResMut<ServerSender> sender,
                  engine::Query<const GameCamera&> game_cameras, AbilityTargeting targeting,
                  engine::Res<MouseLookState> look, engine::Res<LocalCharacter> character,
                  engine::Res<AbilityCooldowns> cooldowns, InputSwitches switches);

// Registers handle_input, labelled kHandleInputLabel, in InWorld or InInn.
struct InputPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
