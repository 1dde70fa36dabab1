// The camera in the inn and the world: following the local player and turning in 15-degree steps
// by key and by right-drag.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/world.hpp"
#include "client/state.hpp"
#include "engine/presentation.hpp"
#include "tests/support/headless_app.hpp"

namespace {

using client::GameState;
using client::plugins::GameCamera;
using client::plugins::LocalPlayer;
using client::plugins::MouseLookState;
using engine::KeyCode;
using engine::MouseButton;

// Runs the camera plugin in a headless app that starts in the world. Tests queue raw input, run a
// frame and read the yaw, the camera's transform, the mouse-look state and the window's cursor
// flags.
class CameraTurn : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.add_plugins(client::plugins::CameraPlugin{});
        app_.update();
        enter(GameState::InWorld);
    }

    // This frame counts like any other: the camera may already follow or turn in it under the new
    // state.
    void enter(GameState s) {
        engine::request_state(app_.world(), s);
        app_.update();
    }
    void push(engine::RawInput e) {
        app_.world().resource_mut<engine::InputQueue>().push(std::move(e));
    }
    // Press and release reach the same frame, so the key is up again at its end, yet the press
    // must still count.
    void tap(KeyCode k) {
        push(engine::raw::KeyDown{k});
        push(engine::raw::KeyUp{k});
    }
    // The vertical part is fixed and not zero, so in each drag test it would show if it took part
    // in the turn.
    void motion(float dx) { push(engine::raw::Motion{{dx, 3.0F}}); }

    // Takes the first match without a check, so there must be a camera; SetUp has run the frames
    // that create it.
    engine::Entity camera() {
        return *app_.world().query<engine::Entity, With<GameCamera>>().begin();
    }
    // The yaw is kept in degrees, the transform's rotation in radians.
    float yaw() { return app_.world().get<GameCamera>(camera())->yaw_deg; }
    float rotation() { return app_.world().get<engine::Transform>(camera())->rotation; }
    engine::Vec3 position() { return app_.world().get<engine::Transform>(camera())->translation; }
    const MouseLookState& look() { return app_.world().resource<MouseLookState>(); }
    const engine::Window& window() { return app_.world().resource<engine::Window>(); }

    // Used further up in camera() as well: bodies of member functions see the whole class, so the
    // later declaration is fine.
    template <class C>
    using With = engine::With<C>;

    engine::App app_ = support::headless_app();
};

TEST_F(CameraTurn, FollowsTheLocalPlayerByAFixedShareOfTheGapPerFrame) {
    app_.world().spawn(LocalPlayer{}, engine::Transform::from_xyz(100, 0, 0));
    // Not scaled by the frame time.
    support::set_frame_delta(app_, 0.5);
    app_.update();
    EXPECT_FLOAT_EQ(position().x, 12.0F);
    // A frame 500 times shorter must move by the same share of the gap.
    support::set_frame_delta(app_, 0.001);
    app_.update();
    EXPECT_FLOAT_EQ(position().x, 22.56F);
    EXPECT_FLOAT_EQ(position().y, 0.0F);
}

TEST_F(CameraTurn, StandsStillWithoutExactlyOneLocalPlayerOrOutsideTheScenes) {
    // No local player exists yet in this frame.
    app_.update();
    EXPECT_EQ(position(), (engine::Vec3{}));
    app_.world().spawn(LocalPlayer{}, engine::Transform::from_xyz(100, 0, 0));
    const engine::Entity second =
        app_.world().spawn(LocalPlayer{}, engine::Transform::from_xyz(-100, 50, 0));
    app_.update();
    EXPECT_EQ(position(), (engine::Vec3{}));
    // One player is left now, so from here on standing still is due to the state alone.
    app_.world().despawn(second);
    enter(GameState::CharacterSelect);
    app_.update();
    EXPECT_EQ(position(), (engine::Vec3{}));
    // The frame that enters the inn already moves the camera by its first 12 percent.
    enter(GameState::InInn);
    EXPECT_FLOAT_EQ(position().x, 12.0F);
}

TEST_F(CameraTurn, KeyStepsOfOneFrame) {
    // yaw is the change from the starting -15 degrees, except after KeyR, where the result is 0.
    // steps is what the frame leaves in pending_steps, and it counts that frame only, without the
    // one before.
    struct Case {
        std::vector<KeyCode> keys;
        float yaw;
        int steps;
    };
    const std::vector<Case> cases{
        {{KeyCode::KeyQ}, 15.0F, 1},
        {{KeyCode::KeyE}, -15.0F, -1},
        {{KeyCode::KeyQ, KeyCode::KeyE}, 0.0F, 0},
        {{KeyCode::KeyR, KeyCode::KeyQ}, 0.0F, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Start each case from a turned camera with a step pending from the frame before.
        tap(KeyCode::KeyR);
        app_.update();
        tap(KeyCode::KeyE);
        // A second press of the same key within a frame adds nothing, which is why the yaw below
        // is -15 and not -30.
        tap(KeyCode::KeyE);
        app_.update();
        ASSERT_EQ(yaw(), -15.0F);
        for (KeyCode k : cases[i].keys) {
            tap(k);
        }
        app_.update();
        // KeyR wins over a turn key of the same frame: the yaw goes to 0 and KeyQ's step is
        // dropped. Otherwise the step adds to -15, so KeyE gives -30.
        const float expected =
            cases[i].keys.front() == KeyCode::KeyR ? 0.0F : -15.0F + cases[i].yaw;
        EXPECT_FLOAT_EQ(yaw(), expected);
        EXPECT_NEAR(rotation(), expected * 3.14159265F / 180.0F, 1e-6F);
        EXPECT_EQ(look().pending_steps, cases[i].steps);
    }
}

TEST_F(CameraTurn, HeldKeysTurnOnlyOnThePress) {
    push(engine::raw::KeyDown{KeyCode::KeyQ});
    app_.update();
    app_.update();
    EXPECT_EQ(yaw(), 15.0F);
    // The second frame has no new press, so the step count goes back to 0 by itself.
    EXPECT_EQ(look().pending_steps, 0);
}

// 25 * 15 = 375, past a full turn. Multiples of 15 are exact in float, so plain equality is
// enough.
TEST_F(CameraTurn, TheYawIsNeverWrapped) {
    for (int i = 0; i < 25; ++i) {
        tap(KeyCode::KeyQ);
        app_.update();
    }
    EXPECT_EQ(yaw(), 375.0F);
}

// Motion to the left counts as positive. -45 gives 45, which is one step of 30 with 15 kept;
// another -15 makes 30 and uses it up. +100 gives -100, which is three steps back with -10 kept,
// so the rest has the sign of the drag.
TEST_F(CameraTurn, RightDragTurnsOneStepPerThirtyUnitsAndKeepsTheRest) {
    push(engine::raw::MouseDown{MouseButton::Right});
    motion(-45.0F);
    app_.update();
    EXPECT_EQ(yaw(), 15.0F);
    EXPECT_EQ(look().pending_steps, 1);
    EXPECT_FLOAT_EQ(look().drag_accum, 15.0F);
    EXPECT_FALSE(window().cursor_visible);
    EXPECT_TRUE(window().cursor_locked);

    motion(-15.0F);
    app_.update();
    EXPECT_EQ(yaw(), 30.0F);
    EXPECT_FLOAT_EQ(look().drag_accum, 0.0F);

    motion(100.0F);
    app_.update();
    EXPECT_EQ(yaw(), -15.0F);
    EXPECT_EQ(look().pending_steps, -3);
    EXPECT_FLOAT_EQ(look().drag_accum, -10.0F);

    // Letting go throws the kept -10 away, so the next drag starts from zero.
    push(engine::raw::MouseUp{MouseButton::Right});
    app_.update();
    EXPECT_EQ(look().drag_accum, 0.0F);
    EXPECT_EQ(look().pending_steps, 0);
    EXPECT_TRUE(window().cursor_visible);
    EXPECT_FALSE(window().cursor_locked);
}

// Whatever the press does to the cursor, the release in the same frame must have the last word.
TEST_F(CameraTurn, AClickWithinOneFrameLeavesTheCursorShownAndFree) {
    push(engine::raw::MouseDown{MouseButton::Right});
    push(engine::raw::MouseUp{MouseButton::Right});
    app_.update();
    EXPECT_TRUE(window().cursor_visible);
    EXPECT_FALSE(window().cursor_locked);
}

// Two steps from 60 units of drag and one from the key make 45 degrees in one frame.
TEST_F(CameraTurn, KeyAndDragStepsAddUp) {
    push(engine::raw::MouseDown{MouseButton::Right});
    motion(-60.0F);
    tap(KeyCode::KeyQ);
    app_.update();
    EXPECT_EQ(yaw(), 45.0F);
    EXPECT_EQ(look().pending_steps, 3);
}

TEST_F(CameraTurn, MotionWithoutTheRightButtonIsDropped) {
    // Enough for three steps, if it counted.
    motion(-90.0F);
    app_.update();
    EXPECT_EQ(yaw(), 0.0F);
    EXPECT_EQ(look().drag_accum, 0.0F);
    // Nor does it count once the button goes down a frame later.
    push(engine::raw::MouseDown{MouseButton::Right});
    app_.update();
    EXPECT_EQ(yaw(), 0.0F);
    EXPECT_EQ(look().drag_accum, 0.0F);
}

// The frame of KeyR neither uses nor drops the drag's motion: the yaw is 0 after it, and the -30
// turns the camera one step in the next frame, without new input.
TEST_F(CameraTurn, KeyRLeavesThatFramesMotionForTheNext) {
    push(engine::raw::MouseDown{MouseButton::Right});
    app_.update();
    motion(-30.0F);
    tap(KeyCode::KeyR);
    app_.update();
    EXPECT_EQ(yaw(), 0.0F);
    app_.update();
    EXPECT_EQ(yaw(), 15.0F);
}

TEST_F(CameraTurn, ADragEndingInTheFrameOfKeyRGivesTheCursorBack) {
    push(engine::raw::MouseDown{MouseButton::Right});
    // Less than one step, so 20 units are left over for the release to clear.
    motion(-20.0F);
    app_.update();
    ASSERT_FALSE(window().cursor_visible);
    tap(KeyCode::KeyR);
    push(engine::raw::MouseUp{MouseButton::Right});
    app_.update();
    EXPECT_EQ(yaw(), 0.0F);
    EXPECT_EQ(look().drag_accum, 0.0F);
    EXPECT_TRUE(window().cursor_visible);
    EXPECT_FALSE(window().cursor_locked);
}

// No release is ever sent, so the change of state itself has to end the drag: hand the cursor back
// and drop the 20 units kept.
TEST_F(CameraTurn, LeavingTheSceneMidDragFreesTheCursor) {
    push(engine::raw::MouseDown{MouseButton::Right});
    motion(-20.0F);
    app_.update();
    ASSERT_FALSE(window().cursor_visible);
    enter(GameState::Title);
    EXPECT_TRUE(window().cursor_visible);
    EXPECT_FALSE(window().cursor_locked);
    EXPECT_EQ(look().drag_accum, 0.0F);
}

TEST_F(CameraTurn, LosingFocusMidDragFreesTheCursor) {
    push(engine::raw::MouseDown{MouseButton::Right});
    motion(-20.0F);
    app_.update();
    ASSERT_FALSE(window().cursor_visible);
    // The button's release may never arrive once the window has lost focus, so this event has to
    // end the drag in its place.
    push(engine::raw::FocusLost{});
    app_.update();
    EXPECT_TRUE(window().cursor_visible);
    EXPECT_FALSE(window().cursor_locked);
    EXPECT_EQ(look().drag_accum, 0.0F);
}

TEST_F(CameraTurn, NoTurnOutsideTheInnAndTheWorldAndTheTurnCarriesOver) {
    tap(KeyCode::KeyQ);
    app_.update();
    enter(GameState::CharacterSelect);
    // Pressed where turning is off. It must neither turn the camera now nor be saved up for the
    // inn.
    tap(KeyCode::KeyQ);
    app_.update();
    EXPECT_EQ(yaw(), 15.0F);
    enter(GameState::InInn);
    EXPECT_EQ(yaw(), 15.0F);
}

}  // namespace
