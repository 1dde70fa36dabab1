// Ability keys end to end inside the client: the target under the cursor, the messages that go out,
// the predicted cast with its bar, the cooldown and the refusals, and the state standing still
// outside the world.

#include <string>
#include <vector>

#include "tests/client/input_support.hpp"

namespace controls_test {
namespace {

using Bytes = common::Bytes;
using client::plugins::CastBarFill;
using client::plugins::CastBarPanel;

// Sets up a Mage and two bare nodes marked as the cast bar's panel and fill, so a test can read
// the bar from the nodes' display and width as well as from the cast state. A test that needs
// another class calls set_class before it presses anything.
class AbilityKeys : public ControlsApp {
  protected:
    void SetUp() override {
        ControlsApp::SetUp();
        set_class(common::CharacterClass::Mage);
        panel_ = world().spawn(engine::Node{}, CastBarPanel{});
        fill_ = world().spawn(engine::Node{}, CastBarFill{});
    }

    // Presses the keys and runs one frame; what it sent.
    std::vector<common::ClientMsg> press(const std::vector<KeyCode>& keys) {
        // Every key is tapped before the one frame runs, so all of them count as pressed in the
        // same frame. The order of the list is not the order of sending: {Digit2, Digit1} still
        // sends UseAbility1 first.
        for (KeyCode k : keys) {
            tap(k);
        }
        return frame();
    }
    // These return references to the live resources, so a test that needs an earlier value must
    // copy it before the next frame.
    const CastState& cast() { return res<CastState>(); }
    const AbilityCooldowns& cooldowns() { return res<AbilityCooldowns>(); }
    const AbilityFeedback& feedback() { return res<AbilityFeedback>(); }
    engine::Display panel_display() { return world().get<engine::Node>(panel_)->display; }
    engine::Val fill_width() { return world().get<engine::Node>(fill_)->width; }

    engine::Entity panel_;
    engine::Entity fill_;
};

const engine::Color kRefused{0.95F, 0.25F, 0.2F, 1.0F};

// ---- targeting ----------------------------------------------------------------------------------

TEST_F(AbilityKeys, ADummyAtTheCursorWithinRangeIsSentAsTheTarget) {
    // The four bytes of the id all differ, so a wrong byte order would show: 0x01020304 goes out
    // as 04 03 02 01, after a four-byte tag and the 01 that marks the target as present.
    spawn_dummy(0x01020304, {100.0F, 0.0F});
    cursor_at({100.0F, 0.0F});
    const auto sent = press({KeyCode::Digit1});
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(bytes_of(sent[0]), (Bytes{0x11, 0, 0, 0, 0x01, 0x04, 0x03, 0x02, 0x01}));
}

// Two limits apply in turn: the pick is the dummy nearest the cursor and strictly less than 32
// from it, and only that one is then held to the range from the player, 256 for a Mage, inclusive.
// A pick that fails the range is not replaced by the next nearest.
TEST_F(AbilityKeys, PickingTakesTheDummyNearestTheCursorAndTestsOnlyItsRange) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, engine::Vec2>> dummies;
        engine::Vec2 cursor;
        std::optional<std::uint32_t> target;
    };
    const std::vector<Case> cases = {
        // The nearest to the cursor is 270 from the player; the one 250 away is not tried.
        {"nearest out of range", {{1, {270.0F, 0.0F}}, {2, {250.0F, 0.0F}}}, {262.0F, 0.0F}, {}},
        {"nearest in range", {{1, {240.0F, 0.0F}}, {2, {270.0F, 0.0F}}}, {250.0F, 0.0F}, 1},
        {"exactly 32 from the cursor", {{3, {132.0F, 0.0F}}}, {100.0F, 0.0F}, {}},
        {"just inside 32", {{3, {131.5F, 0.0F}}}, {100.0F, 0.0F}, 3},
        {"exactly the range from the player", {{4, {0.0F, -256.0F}}}, {0.0F, -256.0F}, 4},
        {"on a tie the earlier spawned",
         {{5, {90.0F, 0.0F}}, {6, {110.0F, 0.0F}}},
         {100.0F, 0.0F},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<engine::Entity> spawned;
        for (const auto& [id, at] : c.dummies) {
            spawned.push_back(spawn_dummy(id, at));
        }
        cursor_at(c.cursor);
        // Frost Nova needs no target, so it always goes out and shows the pick.
        const auto sent = press({KeyCode::Digit2});
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(std::get<cmsg::UseAbility2>(sent[0]).target_id, c.target);
        // Leftover dummies would spoil later cases: dummy 2 of the first case stands at 250,
        // exactly under the second case's cursor, and would win over the expected dummy 1 at 240.
        for (engine::Entity e : spawned) {
            world().despawn(e);
        }
        // A key on cooldown sends nothing, so each case starts with both slots ready.
        res<AbilityCooldowns>() = {};
    }
}

// Checks the range limit from both sides: a Warrior names a dummy at 192 and none at 193.
TEST_F(AbilityKeys, EachClassReachesExactlyItsRange) {
    struct Case {
        common::CharacterClass cls;
        float range;
    };
    const std::vector<Case> cases = {
        {common::CharacterClass::Warrior, 192.0F},
        {common::CharacterClass::Archer, 256.0F},
        {common::CharacterClass::Mage, 256.0F},
        {common::CharacterClass::Paladin, 192.0F},
    };
    // The target the ability key names with a dummy under the cursor `d` from the player; an
    // ability that needs a target and has none sends nothing.
    auto target_at = [&](float d) -> std::optional<std::uint32_t> {
        // The dummy stands exactly under the cursor, so the 32 limit around the cursor never
        // decides and only the distance from the player does.
        const engine::Entity dummy = spawn_dummy(5, {0.0F, d});
        cursor_at({0.0F, d});
        const auto sent = press({KeyCode::Digit2});
        world().despawn(dummy);
        res<AbilityCooldowns>() = {};
        // Whether the class's second ability is refused without a target or goes out with an empty
        // one, the caller sees the same nullopt.
        if (sent.empty()) {
            return std::nullopt;
        }
        return std::get<cmsg::UseAbility2>(sent.at(0)).target_id;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cls));
        set_class(c.cls);
        EXPECT_EQ(target_at(c.range), 5U);
        EXPECT_EQ(target_at(c.range + 1.0F), std::nullopt);
    }
}

TEST_F(AbilityKeys, UseAbility2CarriesTheCursorInServerCoordinatesAndATargetItDoesNotNeed) {
    // The cursor at (100, -50) goes out as (580, 430), 480 more on each axis. Floats are little
    // endian like the id: 580.0 is 0x44110000, sent as 00 00 11 44.
    spawn_dummy(9, {100.0F, -50.0F});
    cursor_at({100.0F, -50.0F});
    const auto sent = press({KeyCode::Digit2});
    ASSERT_EQ(sent.size(), 1U);
    // Tag 18, Some(9), Some((580.0, 430.0)).
    EXPECT_EQ(bytes_of(sent[0]), (Bytes{0x12, 0, 0, 0, 0x01, 0x09, 0, 0, 0, 0x01, 0x00, 0x00, 0x11,
                                        0x44, 0x00, 0x00, 0xD7, 0x43}));
}

TEST_F(AbilityKeys, WithoutACursorATargetedAbilityIsRefusedAndAnUntargetedOneGoesOutBare) {
    // The dummy is only 10 from the player, well within range, so the missing cursor alone causes
    // the refusal.
    spawn_dummy(9, {0.0F, 10.0F});
    cursor_away();
    auto sent = press({KeyCode::Digit1});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(feedback().text, "No target in range");
    EXPECT_EQ(feedback().color, kRefused);
    EXPECT_EQ(feedback().remaining, 1.2F);
    EXPECT_FALSE(cast().active);
    sent = press({KeyCode::Digit2});
    ASSERT_EQ(sent.size(), 1U);
    // Equal to a default message: neither a target nor a position is set.
    EXPECT_EQ(std::get<cmsg::UseAbility2>(sent[0]), (cmsg::UseAbility2{}));
}

TEST_F(AbilityKeys, ARefusalForWantOfATargetRaisesTheSlotFlagForOneRunOnly) {
    // Directly under the cursor but 300 from the player, beyond the Mage's 256, so the pick fails
    // on range.
    spawn_dummy(1, {300.0F, 0.0F});
    cursor_at({300.0F, 0.0F});
    EXPECT_TRUE(press({KeyCode::Digit1}).empty());
    EXPECT_TRUE(res<AbilityTargetState>().slot1_no_target);
    EXPECT_FALSE(res<AbilityTargetState>().slot2_no_target);
    // A frame without a key press is enough to lower the flag; whatever shows it must read it in
    // the frame of the refusal.
    app_.update();
    EXPECT_FALSE(res<AbilityTargetState>().slot1_no_target);
}

// ---- the cast and the cooldown
// -------------------------------------------------------------------

TEST_F(AbilityKeys, FireballCastsForPointEightSecondsUntilTheServerAnswers) {
    spawn_dummy(7, {100.0F, 0.0F});
    cursor_at({100.0F, 0.0F});
    // At 0.2 s a frame, an 800 ms cast advances by a quarter each frame. The frame of the key
    // press does not count, so progress is still 0 after it.
    support::set_frame_delta(app_, 0.2);
    ASSERT_EQ(press({KeyCode::Digit1}).size(), 1U);
    EXPECT_TRUE(cast().active);
    EXPECT_EQ(cast().ability_name, "Fireball");
    EXPECT_EQ(cast().cast_ms, 800.0F);
    EXPECT_EQ(cast().casting_key, common::AbilityKey::Ability1);
    EXPECT_EQ(cast().progress, 0.0F);

    app_.update();
    EXPECT_FLOAT_EQ(cast().progress, 0.25F);
    EXPECT_EQ(panel_display(), engine::Display::Flex);
    EXPECT_EQ(fill_width().kind, engine::Val::Kind::Percent);
    EXPECT_FLOAT_EQ(fill_width().value, 25.0F);

    // The answer ends the cast, starts the cooldown from the client's table and the animation.
    support::set_frame_delta(app_, 0.0);
    world().send_event(ServerMsgEvent{
        smsg::AbilityCastResult{common::AbilityKey::Ability1, common::effect::Damage{7, 25, 75}}});
    // With frames of no time, the cooldown and the animation timer can be compared exactly with
    // their full 6.0 and 0.4.
    app_.update();
    EXPECT_FALSE(cast().active);
    EXPECT_EQ(cooldowns().slot1_remaining, 6.0F);
    EXPECT_EQ(cooldowns().slot1_total, 6.0F);
    EXPECT_EQ(feedback().text, "Hit for 25!");
    const auto& anim = res<client::plugins::AttackAnimTimer>();
    EXPECT_TRUE(anim.active);
    EXPECT_EQ(anim.remaining, 0.4F);
    app_.update();
    EXPECT_EQ(panel_display(), engine::Display::None);

    // On cooldown: nothing goes out, the key says so, with or without a target.
    support::set_frame_delta(app_, 0.1);
    EXPECT_TRUE(press({KeyCode::Digit1}).empty());
    EXPECT_EQ(feedback().text, "Ability on cooldown");
    EXPECT_EQ(feedback().color, kRefused);
    cursor_away();
    // Cleared so that the same text below can only come from the second press. With no cursor
    // there is no target either, yet the cooldown message wins and the no-target flag stays down:
    // the cooldown is checked first.
    res<AbilityFeedback>() = {};
    EXPECT_TRUE(press({KeyCode::Digit1}).empty());
    EXPECT_EQ(feedback().text, "Ability on cooldown");
    EXPECT_FALSE(res<AbilityTargetState>().slot1_no_target);

    // The server's own remaining time replaces the client's; its total stays the table's.
    support::set_frame_delta(app_, 0.0);
    // The rejection carries milliseconds: 3500 becomes 3.5 s. The one after it carries 0, which
    // leaves the running cooldown as it is instead of clearing it.
    world().send_event(
        ServerMsgEvent{smsg::AbilityRejected{common::AbilityKey::Ability1, "Not yet", 3500}});
    app_.update();
    EXPECT_EQ(cooldowns().slot1_remaining, 3.5F);
    EXPECT_EQ(cooldowns().slot1_total, 6.0F);
    world().send_event(
        ServerMsgEvent{smsg::AbilityRejected{common::AbilityKey::Ability1, "Out of mana", 0}});
    app_.update();
    EXPECT_EQ(cooldowns().slot1_remaining, 3.5F);
    EXPECT_EQ(cooldowns().slot1_total, 6.0F);
    EXPECT_EQ(feedback().text, "- Out of mana");
}

TEST_F(AbilityKeys, ACastEndsOnItsOwnAndItsPanelGoesTheFrameAfter) {
    spawn_dummy(7, {100.0F, 0.0F});
    cursor_at({100.0F, 0.0F});
    support::set_frame_delta(app_, 0.2);
    press({KeyCode::Digit1});
    // The three frames bring progress to 0.25, 0.5 and 0.75; the fourth reaches 1 and ends the
    // cast without any answer from the server.
    for (int i = 0; i < 3; ++i) {
        app_.update();
        EXPECT_TRUE(cast().active);
    }
    app_.update();
    EXPECT_EQ(cast().progress, 1.0F);
    EXPECT_FALSE(cast().active);
    // Shown for the rest of the frame in which it ended.
    EXPECT_EQ(panel_display(), engine::Display::Flex);
    EXPECT_FLOAT_EQ(fill_width().value, 100.0F);
    app_.update();
    EXPECT_EQ(panel_display(), engine::Display::None);
    EXPECT_EQ(cast().progress, 1.0F);
    // What it was stays until the next cast.
    EXPECT_EQ(cast().ability_name, "Fireball");
    EXPECT_EQ(cast().casting_key, common::AbilityKey::Ability1);
}

TEST_F(AbilityKeys, DuringACastTheKeysStillSendButStartOrSayNothing) {
    spawn_dummy(7, {100.0F, 0.0F});
    cursor_at({100.0F, 0.0F});
    // No time passes, so the first cast cannot run out before the second press.
    support::set_frame_delta(app_, 0.0);
    press({KeyCode::Digit1});
    ASSERT_TRUE(cast().active);
    res<AbilityCooldowns>().slot2_remaining = 0.0F;
    // Emptied so that any line written by the second press would show.
    res<AbilityFeedback>() = {};
    const auto sent = press({KeyCode::Digit1, KeyCode::Digit2});
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_TRUE(std::holds_alternative<cmsg::UseAbility1>(sent[0]));
    EXPECT_TRUE(std::holds_alternative<cmsg::UseAbility2>(sent[1]));
    EXPECT_EQ(cast().casting_key, common::AbilityKey::Ability1);
    EXPECT_TRUE(feedback().text.empty());
}

TEST_F(AbilityKeys, BothKeysInOneFrameSendInOrderAndTheSecondCastIsShown) {
    set_class(common::CharacterClass::Paladin);
    // 150 from the player, inside the Paladin's 192, so both messages can name the dummy.
    spawn_dummy(7, {0.0F, 150.0F});
    cursor_at({0.0F, 150.0F});
    const auto sent = press({KeyCode::Digit2, KeyCode::Digit1});
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(std::get<cmsg::UseAbility1>(sent[0]).target_id, 7U);
    EXPECT_EQ(std::get<cmsg::UseAbility2>(sent[1]).target_id, 7U);
    EXPECT_TRUE(cast().active);
    EXPECT_EQ(cast().ability_name, "Consecrate");
    EXPECT_EQ(cast().casting_key, common::AbilityKey::Ability2);
    EXPECT_EQ(cast().cast_ms, 600.0F);
}

TEST_F(AbilityKeys, AnInstantAbilityChangesNothingHereButStillGoesOut) {
    // A copy, not a reference: cast() returns the live state, and comparing that with itself would
    // always pass.
    const CastState before = cast();
    res<AbilityFeedback>() = {"earlier", {1, 1, 1, 1}, 0.0F};
    cursor_at({50.0F, 50.0F});
    EXPECT_EQ(press({KeyCode::Digit2}).size(), 1U);
    EXPECT_EQ(cast().active, before.active);
    EXPECT_EQ(cast().ability_name, before.ability_name);
    EXPECT_EQ(cast().casting_key, before.casting_key);
    EXPECT_EQ(feedback().text, "earlier");
}

TEST_F(AbilityKeys, CooldownsAndTheFeedbackLineCountDownToZeroAndStop) {
    // The fields are slot 1's remaining and total, then slot 2's. A 0.3 s frame takes slot 2 from
    // 0.2 to 0, not to -0.1, and leaves both totals alone.
    res<AbilityCooldowns>() = {0.5F, 7.0F, 0.2F, 12.0F};
    res<AbilityFeedback>() = {"Blink!", {1, 0.82F, 0.2F, 1}, 0.5F};
    support::set_frame_delta(app_, 0.3);
    app_.update();
    EXPECT_FLOAT_EQ(cooldowns().slot1_remaining, 0.2F);
    EXPECT_EQ(cooldowns().slot2_remaining, 0.0F);
    EXPECT_FLOAT_EQ(feedback().remaining, 0.2F);
    app_.update();
    EXPECT_EQ(cooldowns().slot1_remaining, 0.0F);
    EXPECT_EQ(cooldowns().slot1_total, 7.0F);
    EXPECT_EQ(cooldowns().slot2_total, 12.0F);
    EXPECT_EQ(feedback().remaining, 0.0F);
    // Running out of time does not clear the text; only remaining tells that the line is over.
    EXPECT_EQ(feedback().text, "Blink!");
}

TEST_F(AbilityKeys, OutsideTheWorldTheStateStandsStillAndGoesOnOnReturn) {
    spawn_dummy(7, {100.0F, 0.0F});
    cursor_at({100.0F, 0.0F});
    support::set_frame_delta(app_, 0.2);
    press({KeyCode::Digit1});
    app_.update();
    res<AbilityCooldowns>().slot1_remaining = 3.0F;
    res<AbilityFeedback>() = {"Blink!", {1, 0.82F, 0.2F, 1}, 1.0F};
    ASSERT_FLOAT_EQ(cast().progress, 0.25F);

    enter(GameState::InInn);
    // 300 frames of 0.2 s are 60 s, far more than the 0.6 s left of the cast, the 3 s of cooldown
    // or the 1 s of feedback, so anything still counting would have run out.
    for (int i = 0; i < 300; ++i) {
        app_.update();
    }
    // An answer that comes and goes while away is never seen.
    world().send_event(
        ServerMsgEvent{smsg::AbilityRejected{common::AbilityKey::Ability1, "Too far", 0}});
    // Several frames pass before the return so that the event is gone by then; if it were still
    // read, it would end the cast.
    app_.update();
    app_.update();
    app_.update();
    EXPECT_TRUE(cast().active);
    EXPECT_FLOAT_EQ(cast().progress, 0.25F);
    EXPECT_EQ(cooldowns().slot1_remaining, 3.0F);
    EXPECT_EQ(feedback().text, "Blink!");
    EXPECT_EQ(feedback().remaining, 1.0F);
    // In the inn a key that passes its checks still goes out, with nothing predicted.
    res<AbilityFeedback>() = {};
    EXPECT_EQ(press({KeyCode::Digit2}).size(), 1U);
    EXPECT_TRUE(feedback().text.empty());

    // The frame of the entry runs them again.
    enter(GameState::InWorld);
    // enter() has already run one 0.2 s frame in the world, so progress goes from 0.25 to 0.5 and
    // the cooldown from 3.0 to 2.8, with nothing made up for the time away.
    EXPECT_FLOAT_EQ(cast().progress, 0.5F);
    EXPECT_FLOAT_EQ(cooldowns().slot1_remaining, 2.8F);
}

}  // namespace
}  // namespace controls_test
