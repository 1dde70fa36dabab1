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
};

// The switches the controls flip, with the feedback line that reports them.
struct InputSwitches {
    engine::ResMut<CharacterPaneVisible> pane;
    engine::ResMut<AutoAttackToggle> auto_attack;
    engine::ResMut<AutoRun> auto_run;
    engine::ResMut<AbilityFeedback> feedback;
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

template <>
struct engine::SystemParam<client::plugins::InputGates> {
    using Rebinding = engine::Res<client::plugins::RebindingAction>;
    using Edit = engine::Res<client::plugins::HudEditMode>;
    using Bindings = engine::Res<client::plugins::KeyBindings>;
    using Clock = engine::Res<engine::Time>;
    using Dead = engine::Option<engine::Res<client::plugins::LocalPlayerDead>>;
    struct State {
        SystemParam<Rebinding>::State rebinding;
        SystemParam<Edit>::State edit;
        SystemParam<Bindings>::State bindings;
        SystemParam<Clock>::State clock;
        SystemParam<Dead>::State dead;
    };
    static State init(World& w, SystemMeta& m) {
        return State{SystemParam<Rebinding>::init(w, m), SystemParam<Edit>::init(w, m),
                     SystemParam<Bindings>::init(w, m), SystemParam<Clock>::init(w, m),
                     SystemParam<Dead>::init(w, m)};
    }
    static client::plugins::InputGates fetch(State& s, World& w, SystemMeta& m) {
        return client::plugins::InputGates{
            SystemParam<Rebinding>::fetch(s.rebinding, w, m),
            SystemParam<Edit>::fetch(s.edit, w, m), SystemParam<Bindings>::fetch(s.bindings, w, m),
            SystemParam<Clock>::fetch(s.clock, w, m), SystemParam<Dead>::fetch(s.dead, w, m)};
    }
};

template <>
struct engine::SystemParam<client::plugins::InputSwitches> {
    using Pane = engine::ResMut<client::plugins::CharacterPaneVisible>;
    using Attack = engine::ResMut<client::plugins::AutoAttackToggle>;
    using Run = engine::ResMut<client::plugins::AutoRun>;
    using Feedback = engine::ResMut<client::plugins::AbilityFeedback>;
    struct State {
        SystemParam<Pane>::State pane;
        SystemParam<Attack>::State attack;
        SystemParam<Run>::State run;
        SystemParam<Feedback>::State feedback;
    };
    static State init(World& w, SystemMeta& m) {
        return State{SystemParam<Pane>::init(w, m), SystemParam<Attack>::init(w, m),
                     SystemParam<Run>::init(w, m), SystemParam<Feedback>::init(w, m)};
    }
    static client::plugins::InputSwitches fetch(State& s, World& w, SystemMeta& m) {
        return client::plugins::InputSwitches{
            SystemParam<Pane>::fetch(s.pane, w, m), SystemParam<Attack>::fetch(s.attack, w, m),
            SystemParam<Run>::fetch(s.run, w, m), SystemParam<Feedback>::fetch(s.feedback, w, m)};
    }
};
