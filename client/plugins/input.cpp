/*
 * Turns one frame of key and mouse state into server messages and flips of the local switches. A
 * single system does it in a fixed order: the gates may end the frame early, then movement goes
 * out turned by the camera's yaw, then turns, toggles and abilities, and last the mouse-look
 * steps. The Q and E presses are remembered between the turn step and the mouse-look step, because
 * the camera's step count covers them too.
 */
#include "client/plugins/input.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "client/state.hpp"

namespace client::plugins {

using engine::KeyCode;
using engine::Res;
using engine::ResMut;

namespace {

inline constexpr float kTurnDegrees = 15.0F;

// "Auto-Attack: ON" in green, or "… OFF" in grey.
void write_toggle_feedback(ResMut<AbilityFeedback>& feedback, const char* what, bool on) {
    feedback->text = fmt::format("{}: {}", what, on ? "ON" : "OFF");
    feedback->color = on ? kFeedbackGoodColor : kFeedbackOffColor;
    feedback->remaining = 1.5F;
}

}  // namespace

void handle_input(InputGates gates, Res<engine::ButtonInput<KeyCode>> keys,
                  Res<engine::ButtonInput<engine::MouseButton>> mouse, ResMut<ServerSender> sender,
                  engine::Query<const GameCamera&> game_cameras, AbilityTargeting targeting,
                  Res<MouseLookState> look, Res<LocalCharacter> character,
                  Res<AbilityCooldowns> cooldowns, InputSwitches switches) {
    // Tested before the pane key, so the key pressed to rebind an action does not also trigger
    // one.
    if (gates.rebinding->action.has_value() || gates.edit->active) {
        return;
    }
    const KeyBindings& bindings = *gates.bindings;
    auto pressed = [&](Action action) { return keys->just_pressed(bindings.get(action)); };

    if (pressed(Action::ToggleCharacterPane)) {
        switches.pane->visible = !switches.pane.read().visible;
    }
    if (gates.dead && (*gates.dead)->dead) {
        return;
    }

    // Movement: a unit direction turned counter-clockwise by the camera's yaw.
    engine::Vec2 dir = movement_input(*keys, switches.auto_run.read().on);
    const float length_sq = dir.x * dir.x + dir.y * dir.y;
    // With no direction nothing is sent, and the division below never sees a zero length. A
    // direction of (1, 1) has length 1.414 and becomes about (0.707, 0.707), so a diagonal is no
    // faster than a straight line.
    if (length_sq > 0.0F) {
        const float length = std::sqrt(length_sq);
        dir.x /= length;
        dir.y /= length;
        const GameCamera* camera = game_cameras.single();
        // Without a camera the direction stays in world axes. At a yaw of 90 degrees c is 0 and s
        // is 1, so (0, 1) is sent as (-1, 0).
        const float a = camera != nullptr ? radians(camera->yaw_deg) : 0.0F;
        const float c = std::cos(a);
        const float s = std::sin(a);
        send_to_server(sender,
                       common::client_msg::Move{dir.x * c - dir.y * s, dir.x * s + dir.y * c,
                                                gates.time->delta_secs()});
    }

    const bool turn_left = keys->just_pressed(KeyCode::KeyQ);
    const bool turn_right = keys->just_pressed(KeyCode::KeyE);
    if (turn_left) {
        send_to_server(sender, common::client_msg::Rotate{kTurnDegrees});
    }
    if (turn_right) {
        send_to_server(sender, common::client_msg::Rotate{-kTurnDegrees});
    }

    if (pressed(Action::ToggleAutoAttack)) {
        switches.auto_attack->on = !switches.auto_attack.read().on;
        write_toggle_feedback(switches.feedback, "Auto-Attack", switches.auto_attack.read().on);
    }
    if (pressed(Action::ToggleAutoRun)) {
        switches.auto_run->on = !switches.auto_run.read().on;
        write_toggle_feedback(switches.feedback, "Auto-Run", switches.auto_run.read().on);
    }

    const engine::Window* window = targeting.window ? &(*targeting.window).get() : nullptr;
    const std::optional<std::uint32_t> target =
        cursor_ability_target(window, targeting.cameras, targeting.dummies, targeting.local_player,
                              ability_range(character->character_class));
    // An ability that needs a target holds its message back without one; a missing ability is
    // tested on its cooldown alone.
    auto may_use = [&](common::AbilitySlot slot, float remaining) {
        const std::optional<common::Ability> ability = slot_ability(*character, slot);
        return remaining <= 0.0F &&
               !(ability.has_value() && ability->needs_target && !target.has_value());
    };
    if (pressed(Action::Ability1) &&
        may_use(common::AbilitySlot::Active1, cooldowns->slot1_remaining)) {
        send_to_server(sender, common::client_msg::UseAbility1{target});
    }
    if (pressed(Action::Ability2) &&
        may_use(common::AbilitySlot::Active2, cooldowns->slot2_remaining)) {
        std::optional<std::pair<float, float>> target_pos;
        // Without a cursor position the message still goes out, with target_pos empty. Otherwise
        // the offset shifts world coordinates into the server's.
        if (const auto cursor = cursor_world_pos(window, targeting.cameras)) {
            target_pos =
                std::pair{cursor->x + kServerToWorldOffset, cursor->y + kServerToWorldOffset};
        }
        send_to_server(sender, common::client_msg::UseAbility2{target, target_pos});
    }

    // Mouse look: the camera's steps of this frame that the Q and E presses above did not send
    // already; the camera does not turn in a frame in which R resets it.
    if (mouse->pressed(engine::MouseButton::Right) && !keys->just_pressed(KeyCode::KeyR)) {
        // With pending_steps at 3 and Q pressed, Q has already sent one step, so two of +15
        // degrees follow. With pending_steps at -1 and Q pressed, two of -15 follow, and the net
        // turn is one step of -15.
        const int key_steps = (turn_left ? 1 : 0) - (turn_right ? 1 : 0);
        const int drag_steps = look->pending_steps - key_steps;
        const float degrees = drag_steps > 0 ? kTurnDegrees : -kTurnDegrees;
        for (int i = 0; i < std::abs(drag_steps); ++i) {
            send_to_server(sender, common::client_msg::Rotate{degrees});
        }
    }
}

void InputPlugin::build(engine::App& app) const {
    // Running after the camera gives the handler this frame's yaw and pending_steps. Running
    // before the settings menu means that a change the menu makes to the gates reaches the
    // controls in the next frame.
    app.add_systems(engine::Update,
                    engine::system<handle_input>()
                        .run_if(engine::in_state(GameState::InWorld, GameState::InInn))
                        .label(kHandleInputLabel)
                        .after(kCameraLabel)
                        .before(labels::kSettingsMenu));
}

}  // namespace client::plugins
