// The server's ability answers applied to the client's ability state, and the two timers that play
// them out: the hero's attack frames and the heal flash.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/plugins/spritesheet.hpp"
#include "tests/client/input_support.hpp"

namespace controls_test {
namespace {

using client::plugins::AttackAnimTimer;
using client::plugins::HealFlashTimer;
using client::plugins::HeroAnimation;
using client::plugins::LocalPlayerHp;
using common::AbilityKey;
namespace fx = common::effect;

const engine::Color kRefused{0.95F, 0.25F, 0.2F, 1.0F};
const engine::Color kHit{1.0F, 0.82F, 0.2F, 1.0F};
const engine::Color kGood{0.2F, 0.95F, 0.5F, 1.0F};

class Results : public ControlsApp {
  protected:
    void SetUp() override {
        ControlsApp::SetUp();
        // Frames of no time, so what a frame writes is what the test reads.
        support::set_frame_delta(app_, 0.0);
    }
    void answer(std::vector<common::ServerMsg> messages) {
        for (auto& m : messages) {
            world().send_event(ServerMsgEvent{std::move(m)});
        }
        app_.update();
    }
    static common::ServerMsg result(AbilityKey key, common::AbilityEffect effect) {
        return smsg::AbilityCastResult{key, std::move(effect)};
    }
    const AbilityFeedback& feedback() { return res<AbilityFeedback>(); }
    const AbilityCooldowns& cooldowns() { return res<AbilityCooldowns>(); }
};

TEST_F(Results, EveryEffectWritesItsLine) {
    struct Case {
        common::AbilityEffect effect;
        std::string text;
        engine::Color color;
        float remaining;
    };
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::vector<Case> cases = {
        {fx::Damage{3, 25, 75}, "Hit for 25!", kHit, 2.0F},
        {fx::Damage{3, -4, 75}, "Hit for -4!", kHit, 2.0F},
        {fx::Heal{30, 130}, "+30 HP healed", kGood, 2.0F},
        {fx::AtkBuff{5, 8999}, "ATK +5 for 8s!", kHit, 2.5F},
        {fx::AtkBuff{12, 999}, "ATK +12 for 0s!", kHit, 2.5F},
        {fx::AreaDamage{}, "Hit 0 targets for 0 total!", kHit, 2.0F},
        {fx::AreaDamage{{{1, 10, 0}, {2, 32, 5}, {3, -2, 9}}}, "Hit 3 targets for 40 total!", kHit,
         2.0F},
        // The total does not wrap at 32 bits.
        {fx::AreaDamage{{{1, max, 0}, {2, 1, 0}}}, "Hit 2 targets for 2147483648 total!", kHit,
         2.0F},
        {fx::Teleport{10.0F, 20.0F}, "Blink!", kHit, 1.5F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        answer({result(AbilityKey::Ability2, c.effect)});
        EXPECT_EQ(feedback().text, c.text);
        EXPECT_EQ(feedback().color, c.color);
        EXPECT_EQ(feedback().remaining, c.remaining);
    }
}

TEST_F(Results, ACastResultSetsTheSlotsCooldownFromTheTableAndEndsAnyCast) {
    struct Case {
        common::CharacterClass cls;
        AbilityKey key;
        float secs;
    };
    const std::vector<Case> cases = {
        {common::CharacterClass::Paladin, AbilityKey::Ability1, 7.0F},
        {common::CharacterClass::Paladin, AbilityKey::Ability2, 18.0F},
        {common::CharacterClass::Warrior, AbilityKey::Ability2, 15.0F},
        {common::CharacterClass::Archer, AbilityKey::Ability1, 10.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cls) * 10 + static_cast<int>(c.key));
        set_class(c.cls);
        res<AbilityCooldowns>() = {};
        // A cast of the other key is ended all the same.
        res<CastState>().active = true;
        res<CastState>().casting_key =
            c.key == AbilityKey::Ability1 ? AbilityKey::Ability2 : AbilityKey::Ability1;
        res<AttackAnimTimer>() = {};
        answer({result(c.key, fx::Damage{1, 1, 1})});
        EXPECT_FALSE(res<CastState>().active);
        const bool first = c.key == AbilityKey::Ability1;
        EXPECT_EQ(first ? cooldowns().slot1_remaining : cooldowns().slot2_remaining, c.secs);
        EXPECT_EQ(first ? cooldowns().slot1_total : cooldowns().slot2_total, c.secs);
        EXPECT_EQ(first ? cooldowns().slot2_remaining : cooldowns().slot1_remaining, 0.0F);
        EXPECT_TRUE(res<AttackAnimTimer>().active);
        EXPECT_EQ(res<AttackAnimTimer>().remaining, 0.4F);
    }
}

TEST_F(Results, TheTalentChosenForASlotGivesItsCooldown) {
    // Mage Active2's variant is Blink; whatever its table says, the slot takes that value.
    auto& character = res<client::LocalCharacter>();
    character.ability_talents.set(common::AbilitySlot::Active2, 1);
    const common::Ability blink = common::resolve_ability(
        common::CharacterClass::Mage, common::AbilitySlot::Active2, character.ability_talents);
    ASSERT_EQ(blink.name, "Blink");
    answer({result(AbilityKey::Ability2, fx::Teleport{})});
    EXPECT_EQ(cooldowns().slot2_total, static_cast<float>(blink.cooldown_ms) / 1000.0F);
}

TEST_F(Results, ARejectionEndsTheCastAndSetsOnlyAPositiveRemainingTime) {
    set_class(common::CharacterClass::Archer);
    res<AbilityCooldowns>() = {1.0F, 10.0F, 2.0F, 5.0F};
    res<CastState>().active = true;
    answer({smsg::AbilityRejected{AbilityKey::Ability2, "Target out of range", 0}});
    EXPECT_FALSE(res<CastState>().active);
    EXPECT_EQ(feedback().text, "- Target out of range");
    EXPECT_EQ(feedback().color, kRefused);
    EXPECT_EQ(feedback().remaining, 1.5F);
    EXPECT_EQ(cooldowns().slot1_remaining, 1.0F);
    EXPECT_EQ(cooldowns().slot2_remaining, 2.0F);
    EXPECT_EQ(cooldowns().slot2_total, 5.0F);
    EXPECT_FALSE(res<AttackAnimTimer>().active);

    answer({smsg::AbilityRejected{AbilityKey::Ability1, "On cooldown", 3500}});
    EXPECT_EQ(cooldowns().slot1_remaining, 3.5F);
    EXPECT_EQ(cooldowns().slot1_total, 10.0F);
    EXPECT_FALSE(res<AttackAnimTimer>().active);
}

TEST_F(Results, AServerReasonIsCutTo256BytesAtACharacterBoundary) {
    // 255 ASCII bytes, then two-byte characters: byte 256 is the middle of the first one.
    std::string reason(255, 'x');
    for (int i = 0; i < 4; ++i) {
        reason += "\xC3\xA9";
    }
    answer({smsg::AbilityRejected{AbilityKey::Ability1, reason, 0}});
    EXPECT_EQ(feedback().text, "- " + std::string(255, 'x'));
}

TEST_F(Results, TwoAnswersInOneFrameApplyInOrderAndTheSecondLineStays) {
    answer({result(AbilityKey::Ability1, fx::Damage{1, 9, 1}),
            smsg::AbilityRejected{AbilityKey::Ability2, "Busy", 4000}});
    EXPECT_EQ(cooldowns().slot1_remaining, 6.0F);
    EXPECT_EQ(cooldowns().slot2_remaining, 4.0F);
    EXPECT_EQ(feedback().text, "- Busy");
    // Other messages are passed over.
    answer({smsg::Error{3, "nope"}, smsg::Pong{}});
    EXPECT_EQ(feedback().text, "- Busy");
}

TEST_F(Results, AHealSetsTheHitPointsEvenAboveTheMaximumAndFlashesForHalfASecond) {
    res<LocalPlayerHp>() = {40, 100};
    // Counts the frames in which the bars would redraw.
    struct Redraws {
        int frames = 0;
    };
    world().insert_resource(Redraws{});
    app_.add_systems(engine::Update,
                     [](engine::Res<LocalPlayerHp> hp, engine::ResMut<Redraws> redraws) {
                         if (hp.is_changed()) {
                             ++redraws->frames;
                         }
                     });
    app_.update();
    res<Redraws>().frames = 0;

    answer({result(AbilityKey::Ability1, fx::Heal{90, 130})});
    EXPECT_EQ(res<LocalPlayerHp>().hp, 130);
    EXPECT_EQ(res<LocalPlayerHp>().max_hp, 100);
    EXPECT_TRUE(res<HealFlashTimer>().active);
    EXPECT_EQ(res<HealFlashTimer>().remaining, 0.5F);

    support::set_frame_delta(app_, 0.125);
    for (int i = 0; i < 10; ++i) {
        app_.update();
    }
    EXPECT_FALSE(res<HealFlashTimer>().active);
    // The answer's frame and the four flash frames; the value stays as the heal left it.
    EXPECT_EQ(res<Redraws>().frames, 5);
    EXPECT_EQ(res<LocalPlayerHp>().hp, 130);
}

// ---- the attack animation
// ------------------------------------------------------------------------

class AttackAnimation : public Results {
  protected:
    void SetUp() override {
        Results::SetUp();
        app_.add_systems<client::plugins::tick_hero_animation>(engine::Update);
        world().insert(local_, hero_sprite());
        world().insert(local_, HeroAnimation{});
        remote_ = world().spawn(hero_sprite(), HeroAnimation{});
    }
    static engine::Sprite hero_sprite() {
        engine::Sprite s;
        s.texture_atlas = engine::TextureAtlas{{}, client::plugins::kHeroIdleCell};
        return s;
    }
    std::uint32_t cell(engine::Entity e) {
        return world().get<engine::Sprite>(e)->texture_atlas->index;
    }
    std::uint64_t counter(engine::Entity e) { return world().get<HeroAnimation>(e)->frame; }

    engine::Entity remote_;
};

TEST_F(AttackAnimation, PlaysTheAttackRowThenReturnsToTheWalkRow) {
    answer({result(AbilityKey::Ability1, fx::Damage{1, 1, 1})});
    support::set_frame_delta(app_, 0.15);
    // 0.15 s: no period of 0.28 s yet; the walk loop leaves the local hero alone meanwhile.
    app_.update();
    EXPECT_EQ(cell(local_), 6U);
    EXPECT_EQ(counter(local_), 0U);
    // 0.30 s: the first period ends: counter 1, cell 3 + 1.
    app_.update();
    EXPECT_EQ(counter(local_), 1U);
    EXPECT_EQ(cell(local_), 4U);
    // The remote hero walked on its own: one step at 0.30 s.
    EXPECT_EQ(cell(remote_), 7U);
    // 0.45 s: the timer runs out; back on cell 6 with the counter at 0.
    app_.update();
    EXPECT_FALSE(res<AttackAnimTimer>().active);
    EXPECT_EQ(cell(local_), 6U);
    EXPECT_EQ(counter(local_), 0U);
    // Then the walk loop takes the hero again.
    app_.update();
    app_.update();
    EXPECT_EQ(counter(local_), 1U);
    EXPECT_EQ(cell(local_), 7U);
}

TEST_F(AttackAnimation, ARestartKeepsTheCounterAndRunsTheFullTimeAgain) {
    res<AttackAnimTimer>() = {true, 0.3F};
    support::set_frame_delta(app_, 0.28);
    app_.update();
    EXPECT_EQ(counter(local_), 1U);
    EXPECT_EQ(cell(local_), 4U);
    answer({result(AbilityKey::Ability2, fx::Teleport{})});
    EXPECT_EQ(counter(local_), 2U);
    EXPECT_EQ(cell(local_), 5U);
    EXPECT_FLOAT_EQ(res<AttackAnimTimer>().remaining, 0.4F - 0.28F);
}

TEST_F(AttackAnimation, AHeroWithoutASheetCellStillRunsTheTimerOut) {
    world().get_mut<engine::Sprite>(local_)->texture_atlas.reset();
    res<AttackAnimTimer>() = {true, 0.3F};
    support::set_frame_delta(app_, 0.2);
    app_.update();
    app_.update();
    EXPECT_FALSE(res<AttackAnimTimer>().active);
    EXPECT_FALSE(world().get<engine::Sprite>(local_)->texture_atlas.has_value());
}

TEST_F(AttackAnimation, AnAttackHeldOutsideTheWorldLeavesTheWalkLoopToTheHero) {
    answer({result(AbilityKey::Ability1, fx::Damage{1, 1, 1})});
    enter(GameState::InInn);
    // The attack stands still in the inn, where nothing plays it: the hero walks like the others.
    support::set_frame_delta(app_, 0.15);
    app_.update();
    app_.update();
    EXPECT_EQ(cell(local_), 7U);
    EXPECT_EQ(cell(remote_), 7U);
    EXPECT_TRUE(res<AttackAnimTimer>().active);
    EXPECT_EQ(res<AttackAnimTimer>().remaining, 0.4F);
    // Back in the world it goes on where it stood.
    enter(GameState::InWorld);
    EXPECT_FLOAT_EQ(res<AttackAnimTimer>().remaining, 0.25F);
}

// The client registers the walk loop and the basic attack ahead of the ability systems: a frame
// that starts the attack animation, from the server's answer or from the basic attack, must still
// step the local hero's timer only once.
TEST(AttackAnimationOrder, TheFrameThatStartsAnAttackStepsTheLocalHeroOnce) {
    struct StartAttack {
        bool now = false;
    };
    for (const bool from_server : {true, false}) {
        SCOPED_TRACE(from_server ? "server answer" : "basic attack");
        engine::App app = support::headless_app();
        app.add_event<ServerMsgEvent>();
        app.init_resource<client::plugins::KeyBindings>();
        app.init_resource<client::plugins::RebindingAction>();
        app.init_resource<client::plugins::HudEditMode>();
        app.init_resource<client::plugins::LocalPlayerDead>();
        app.init_resource<LocalPlayerHp>();
        app.init_resource<AttackAnimTimer>();
        app.init_resource<StartAttack>();
        app.add_systems<client::plugins::tick_hero_animation>(engine::Update);
        app.add_systems(engine::Update,
                        [](engine::ResMut<StartAttack> start, engine::ResMut<AttackAnimTimer> t) {
                            if (start.read().now) {
                                start->now = false;
                                *t = AttackAnimTimer{true, 0.3F};
                            }
                        });
        app.add_plugins(client::plugins::AbilitiesPlugin{});
        engine::Sprite sprite;
        sprite.texture_atlas = engine::TextureAtlas{{}, client::plugins::kHeroIdleCell};
        const engine::Entity hero = app.world().spawn(LocalPlayer{}, sprite, HeroAnimation{});
        support::set_frame_delta(app, 0.0);
        engine::request_state(app.world(), GameState::InWorld);
        app.update();

        support::set_frame_delta(app, 0.1);
        if (from_server) {
            app.world().send_event(
                ServerMsgEvent{smsg::AbilityCastResult{AbilityKey::Ability1, fx::Damage{1, 1, 1}}});
        } else {
            app.world().resource_mut<StartAttack>().now = true;
        }
        app.update();
        ASSERT_TRUE(app.world().resource<AttackAnimTimer>().active);
        EXPECT_FLOAT_EQ(app.world().get<HeroAnimation>(hero)->timer.elapsed_secs(), 0.1F);
    }
}

}  // namespace
}  // namespace controls_test
