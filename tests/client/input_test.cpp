// The controls: what handle_input sends for the keys and the mouse, byte for byte, and the
// switches it flips.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/client/input_support.hpp"

namespace controls_test {
namespace {

using Bytes = common::Bytes;

// Expected bytes are written out literally instead of being built with encode, so a change in how
// a turn is encoded fails the tests, although all_bytes encodes what was really sent.
Bytes rotate_left() { return {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x41}; }
Bytes rotate_right() { return {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0xC1}; }

// Encodes each message in the order it was sent, so that one vector comparison checks number,
// order and content together.
std::vector<Bytes> all_bytes(const std::vector<common::ClientMsg>& sent) {
    std::vector<Bytes> out;
    out.reserve(sent.size());
    for (const auto& m : sent) {
        out.push_back(bytes_of(m));
    }
    return out;
}

// Adds nothing to the base fixture: each test starts in the world with a frame time of 0.1 s and
// an emptied outgoing queue.
class Input : public ControlsApp {};

// ---- movement ---------------------------------------------------------------------------------

TEST_F(Input, HeldKeysSendOneUnitMoveTurnedByTheYawWithTheFrameTime) {
    struct Case {
        const char* name;
        std::vector<KeyCode> held;
        float yaw;
        bool auto_run;
        float x;
        float y;
    };
    // Each part of a unit diagonal: 0.7071 squared twice adds up to 1.
    const float d = std::sqrt(0.5F);
    // The yaw turns the direction counter-clockwise: W is (0, 1), and at 90 degrees becomes (-1,
    // 0). S and A give (-d, -d), which a turn by -45 degrees brings to (-1, 0).
    const std::vector<Case> cases = {
        {"W at yaw 0", {KeyCode::KeyW}, 0.0F, false, 0.0F, 1.0F},
        {"W at yaw 90", {KeyCode::KeyW}, 90.0F, false, -1.0F, 0.0F},
        {"ArrowRight at yaw 90", {KeyCode::ArrowRight}, 90.0F, false, 0.0F, 1.0F},
        {"W and D: a diagonal of length 1", {KeyCode::KeyW, KeyCode::KeyD}, 0.0F, false, d, d},
        {"S and A at yaw -45", {KeyCode::KeyS, KeyCode::KeyA}, -45.0F, false, -1.0F, 0.0F},
        {"auto-run alone goes forward", {}, 0.0F, true, 0.0F, 1.0F},
        {"auto-run at yaw 180", {}, 180.0F, true, 0.0F, -1.0F},
        {"a key wins over auto-run", {KeyCode::KeyD}, 0.0F, true, 1.0F, 0.0F},
    };
    // Differs from the 0.1 s of the fixture, so the dt check below shows that a Move carries the
    // time of the current frame.
    support::set_frame_delta(app_, 0.05);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_yaw(c.yaw);
        res<client::plugins::AutoRun>().on = c.auto_run;
        for (KeyCode k : c.held) {
            hold(k);
        }
        // Two frames: the keys stay held, and one Move goes out in each.
        for (int i = 0; i < 2; ++i) {
            const auto sent = frame();
            ASSERT_EQ(sent.size(), 1U);
            const auto* move = std::get_if<cmsg::Move>(&sent[0]);
            ASSERT_NE(move, nullptr);
            EXPECT_NEAR(move->dir_x, c.x, 1e-6);
            EXPECT_NEAR(move->dir_y, c.y, 1e-6);
            EXPECT_NEAR(std::hypot(move->dir_x, move->dir_y), 1.0, 1e-6);
            EXPECT_EQ(move->dt, 0.05F);
        }
        // The releases and the cleared auto-run must take effect before the next case, or its
        // direction would mix with this one. The empty frame below proves that nothing is still
        // moving.
        for (KeyCode k : c.held) {
            release(k);
        }
        res<client::plugins::AutoRun>().on = false;
        drain();
        app_.update();
        EXPECT_TRUE(drain().empty());
    }
}

// Directions are summed before sending, and a sum of zero sends nothing instead of a Move with no
// direction. The keys stay held from check to check: first W against ArrowDown, then A against D
// on top of them.
TEST_F(Input, OpposedKeysOrNoKeySendNoMove) {
    EXPECT_TRUE(frame().empty());
    hold(KeyCode::KeyW);
    hold(KeyCode::ArrowDown);
    EXPECT_TRUE(frame().empty());
    hold(KeyCode::KeyA);
    hold(KeyCode::KeyD);
    EXPECT_TRUE(frame().empty());
}

TEST_F(Input, WithoutExactlyOneGameCameraTheDirectionGoesOutUnturned) {
    set_yaw(90.0F);
    // Both cameras have a yaw of 90, so the unturned direction below comes from their number and
    // not from a differing angle.
    const auto second = world().spawn(engine::Camera2d{}, engine::Transform{},
                                      engine::GlobalTransform{}, GameCamera{90.0F});
    hold(KeyCode::KeyW);
    auto sent = frame();
    ASSERT_EQ(sent.size(), 1U);
    // Exact equality works here because no rotation has touched the values; the turned direction
    // below needs a tolerance.
    EXPECT_EQ(std::get<cmsg::Move>(sent[0]), (cmsg::Move{0.0F, 1.0F, 0.1F}));
    // W is still held, so with one camera left the next frame sends the same key turned by 90
    // degrees, (-1, 0).
    world().despawn(second);
    sent = frame();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_NEAR(std::get<cmsg::Move>(sent[0]).dir_x, -1.0F, 1e-6);
}

// ---- turning ------------------------------------------------------------------------------------

TEST_F(Input, QAndEInOneFrameSendALeftThenARightTurn) {
    // Each tap queues the press and the release together, so a key that is already up again when
    // the frame runs must still count as pressed once.
    tap(KeyCode::KeyQ);
    tap(KeyCode::KeyE);
    EXPECT_EQ(all_bytes(frame()), (std::vector<Bytes>{rotate_left(), rotate_right()}));
    EXPECT_TRUE(frame().empty());
}

TEST_F(Input, RightDragSendsOneTurnPerCameraStepAndAKeyPressOnlyOnce) {
    push(engine::raw::MouseDown{MouseButton::Right});
    // Holding the button alone turns nothing; only motion adds up to steps of 30 units.
    EXPECT_TRUE(frame().empty());
    // 65 units to the left: two steps, 5 left over.
    push(engine::raw::Motion{{-65.0F, 0.0F}});
    EXPECT_EQ(all_bytes(frame()), (std::vector<Bytes>{rotate_left(), rotate_left()}));
    // Q while dragging: the camera turns once for it and once for the drag (5 + 25 = 30).
    tap(KeyCode::KeyQ);
    push(engine::raw::Motion{{-25.0F, 0.0F}});
    EXPECT_EQ(all_bytes(frame()), (std::vector<Bytes>{rotate_left(), rotate_left()}));
    // Four left turns have gone out by now, two for the first drag, one for Q and one for the
    // second drag. From a start at 0 that makes 15 degrees each, so camera and messages agree.
    EXPECT_EQ(yaw(), 60.0F);
    // E against a one-step drag to the left: the camera stands still, and so does the server.
    tap(KeyCode::KeyE);
    push(engine::raw::Motion{{-30.0F, 0.0F}});
    // The turn for the key goes out before the turn for the drag, and the two cancel, which leaves
    // the yaw at 60.
    EXPECT_EQ(all_bytes(frame()), (std::vector<Bytes>{rotate_right(), rotate_left()}));
    EXPECT_EQ(yaw(), 60.0F);
    // The reset frame sends no drag turn.
    tap(KeyCode::KeyR);
    // Without the reset in the same frame, 90 units would be three steps to the right.
    push(engine::raw::Motion{{90.0F, 0.0F}});
    EXPECT_TRUE(frame().empty());
    // Once released, motion turns nothing.
    push(engine::raw::MouseUp{MouseButton::Right});
    push(engine::raw::Motion{{90.0F, 0.0F}});
    EXPECT_TRUE(frame().empty());
}

// ---- gates ------------------------------------------------------------------------------------

TEST_F(Input, RebindingOrEditingTheHudSilencesEveryKeyEvenThePaneKey) {
    // Each gate is a setter, so the same key presses run once with each gate closed while the
    // other stays open.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> gates = {
        {"rebinding",
         [&](bool on) {
             res<client::plugins::RebindingAction>().action =
                 on ? std::optional{client::plugins::Action::Interact} : std::nullopt;
         }},
        {"HUD edit mode", [&](bool on) { res<client::plugins::HudEditMode>().active = on; }},
    };
    // A Mage's second ability sends UseAbility2 with no target set up, as the rebinding test below
    // shows, so silence after Digit2 is the work of the gate.
    set_class(common::CharacterClass::Mage);
    for (const auto& [name, gate] : gates) {
        SCOPED_TRACE(name);
        gate(true);
        hold(KeyCode::KeyW);
        for (KeyCode k : {KeyCode::KeyB, KeyCode::KeyQ, KeyCode::KeyE, KeyCode::CapsLock,
                          KeyCode::KeyV, KeyCode::Digit2}) {
            tap(k);
        }
        push(engine::raw::MouseDown{MouseButton::Right});
        // Two full drag steps, which would send two left turns if the gate let them through.
        push(engine::raw::Motion{{-60.0F, 0.0F}});
        EXPECT_TRUE(frame().empty());
        EXPECT_FALSE(res<client::plugins::CharacterPaneVisible>().visible);
        EXPECT_FALSE(res<client::plugins::AutoRun>().on);
        EXPECT_FALSE(res<client::plugins::AutoAttackToggle>().on);
        // The switches write a feedback line when they flip, so an empty text also shows that none
        // flipped and flipped back.
        EXPECT_TRUE(res<AbilityFeedback>().text.empty());
        // Key and button must be up before the gate opens, or the next frame would see W still
        // held and send a Move. That frame and the drain leave the second gate a clean start.
        release(KeyCode::KeyW);
        push(engine::raw::MouseUp{MouseButton::Right});
        gate(false);
        app_.update();
        drain();
    }
}

TEST_F(Input, WhileDeadOnlyThePaneKeyActs) {
    res<client::plugins::LocalPlayerDead>().dead = true;
    // Switched on beforehand, so the test shows two things: auto-run does not move a dead player,
    // and the V below does not switch it off.
    res<client::plugins::AutoRun>().on = true;
    hold(KeyCode::KeyW);
    for (KeyCode k :
         {KeyCode::KeyB, KeyCode::KeyQ, KeyCode::CapsLock, KeyCode::KeyV, KeyCode::Digit2}) {
        tap(k);
    }
    EXPECT_TRUE(frame().empty());
    EXPECT_TRUE(res<client::plugins::CharacterPaneVisible>().visible);
    EXPECT_TRUE(res<client::plugins::AutoRun>().on);
    EXPECT_FALSE(res<client::plugins::AutoAttackToggle>().on);
    // A second press closes the pane again, so the key works as a full toggle while dead.
    tap(KeyCode::KeyB);
    app_.update();
    EXPECT_FALSE(res<client::plugins::CharacterPaneVisible>().visible);
}

TEST_F(Input, AMissingDeathFlagCountsAsAlive) {
    // In the inn, where the ability systems (which need the flag) do not run.
    enter(GameState::InInn);
    // Removed only after the state change, so no frame runs in the world without the flag.
    world().remove_resource<client::plugins::LocalPlayerDead>();
    tap(KeyCode::KeyQ);
    EXPECT_EQ(all_bytes(frame()), (std::vector<Bytes>{rotate_left()}));
}

TEST_F(Input, NothingActsOutsideTheInnAndTheWorld) {
    // Here even the pane key is silent, although it still acts for a dead player.
    enter(GameState::CharacterSelect);
    hold(KeyCode::KeyW);
    tap(KeyCode::KeyB);
    tap(KeyCode::KeyQ);
    EXPECT_TRUE(frame().empty());
    EXPECT_FALSE(res<client::plugins::CharacterPaneVisible>().visible);
}

// ---- switches ---------------------------------------------------------------------------------

TEST_F(Input, TogglesFlipTheirSwitchAndWriteTheirLine) {
    // The keys tapped in one frame and the state expected after it. Steps build on each other: the
    // third leaves auto-run on, and the fourth switches it off.
    struct Step {
        std::vector<KeyCode> keys;
        bool auto_attack;
        bool auto_run;
        std::string text;
        engine::Color color;
    };
    const engine::Color green{0.2F, 0.95F, 0.5F, 1.0F};
    const engine::Color grey{0.6F, 0.6F, 0.6F, 1.0F};
    const std::vector<Step> steps = {
        {{KeyCode::CapsLock}, true, false, "Auto-Attack: ON", green},
        {{KeyCode::CapsLock}, false, false, "Auto-Attack: OFF", grey},
        {{KeyCode::KeyV}, false, true, "Auto-Run: ON", green},
        // Both in one frame: the auto-run line stays.
        {{KeyCode::KeyV, KeyCode::CapsLock}, true, false, "Auto-Run: OFF", grey},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        for (KeyCode k : s.keys) {
            tap(k);
        }
        // With no time passing, the feedback line does not age, so its remaining time can be
        // compared with exactly 1.5.
        support::set_frame_delta(app_, 0.0);
        app_.update();
        EXPECT_EQ(res<client::plugins::AutoAttackToggle>().on, s.auto_attack);
        EXPECT_EQ(res<client::plugins::AutoRun>().on, s.auto_run);
        const AbilityFeedback& f = res<AbilityFeedback>();
        EXPECT_EQ(f.text, s.text);
        EXPECT_EQ(f.color, s.color);
        EXPECT_EQ(f.remaining, 1.5F);
    }
    // Movement comes before the switches: only the frame that switched auto-run off moved.
    EXPECT_EQ(drain().size(), 1U);
    // Set directly instead of by key, auto-run is already on when movement is handled, so each of
    // the two frames sends a Move.
    res<client::plugins::AutoRun>().on = true;
    EXPECT_EQ(frame().size(), 1U);
    EXPECT_EQ(frame().size(), 1U);
}

TEST_F(Input, ReboundKeysActAndTheDefaultKeysNoLonger) {
    // The map is changed in place and nothing else is told, so the new keys must be looked up when
    // input is handled.
    auto& bindings = res<client::plugins::KeyBindings>().bindings;
    bindings[client::plugins::Action::ToggleCharacterPane] = KeyCode::KeyP;
    bindings[client::plugins::Action::Ability2] = KeyCode::KeyF;
    set_class(common::CharacterClass::Mage);
    // The old keys come first and in a frame of their own, so whatever they might still trigger
    // cannot be mistaken for the work of the new ones.
    tap(KeyCode::KeyB);
    tap(KeyCode::Digit2);
    EXPECT_TRUE(frame().empty());
    EXPECT_FALSE(res<client::plugins::CharacterPaneVisible>().visible);
    tap(KeyCode::KeyP);
    tap(KeyCode::KeyF);
    const auto sent = frame();
    EXPECT_TRUE(res<client::plugins::CharacterPaneVisible>().visible);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(std::holds_alternative<cmsg::UseAbility2>(sent[0]));
}

}  // namespace
}  // namespace controls_test
