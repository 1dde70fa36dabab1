// The basic attack in the world chain: picking the dummy under the cursor within the class's
// range, the one-second cooldown, the gates, the bolt and burst effects, and the end of a hit
// flash. The camera stands at the origin unturned, so the world point (x, y) lies under the
// window position (640 + x, 360 − y).

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/camera.hpp"
#include "client/plugins/settings_menu.hpp"
#include "tests/client/world_support.hpp"

namespace world_test {
namespace {

using client::plugins::AttackAnimTimer;
using client::plugins::AttackFx;
using client::plugins::AttackGcd;
using client::plugins::AutoAttackToggle;
using client::plugins::GameCamera;
using client::plugins::HitFlash;
using common::CharacterClass;
using common::ClientMsg;
using engine::Vec2;

// How often AttackGcd was written in a frame since the watcher's previous run.
struct GcdWrites {
    int frames = 0;
};
// Tells the cadence tests whether the attack code touches the cooldown at all, not what value it
// holds. It is added to Update with no order against the attack, so a write made after it ran is
// counted in the next frame.
void watch_gcd(engine::Res<AttackGcd> gcd, engine::ResMut<GcdWrites> writes) {
    if (gcd.is_changed()) {
        // Raises the count without marking GcdWrites itself as changed. However often the cooldown
        // was written since the last run, it adds one.
        ++writes.bypass_change_detection().frames;
    }
}

class WorldAttack : public WorldApp {
  protected:
    void SetUp() override {
        // Nothing empties this queue until a test calls attacks(), so it has to hold all that a
        // test sends in between.
        auto [tx, rx] = engine::channel::bounded<ClientMsg>(256);
        // The receiver has to outlive the frames of the test. Once it is gone the queue counts as
        // closed, which one test below brings about on purpose.
        outgoing_ = std::move(rx);
        app_.insert_resource(client::plugins::ServerSender{std::move(tx)});
        app_.init_resource<AttackAnimTimer>();
        app_.init_resource<GcdWrites>();
        app_.add_systems(engine::Update, watch_gcd);
        WorldApp::SetUp();
        world().spawn(engine::Camera2d{}, engine::Transform{}, GameCamera{});
    }

    // Server position (480, 480) is world (0, 0), so the hero stands at the origin and a dummy's
    // coordinates give its distance from him directly. The class is set before entering, so it is
    // already in place in the first frame of the world.
    void enter_as(CharacterClass c) {
        world().resource_mut<client::LocalCharacter>().character_class = c;
        enter_world({player(kLocalId, 480, 480)});
    }
    // A dummy at world (x, y); its global position is propagated at the end of the frame.
    void dummy_at(std::uint32_t id, float x, float y) {
        // Adds the 480 back that lies between world and server coordinates. Each call runs a whole
        // frame, so dummies exist in the order of the calls and can be picked from the next frame
        // on.
        frame({spawn_dummy(id, common::MobKind::TargetDummy, x + 480, y + 480, 10, 10)});
    }
    // Turns a world point into a window position. The window's y grows downwards, so world y is
    // subtracted: (50, 31.9) becomes (690, 328.1). The move is only queued here and takes effect
    // in the next frame.
    void cursor_at(Vec2 w) {
        world().resource_mut<engine::InputQueue>().push(
            engine::raw::CursorMoved{{640.0F + w.x, 360.0F - w.y}});
    }
    // One press is enough for any number of frames: the button counts as held until release_left()
    // is queued and a frame has run.
    void press_left() {
        world().resource_mut<engine::InputQueue>().push(
            engine::raw::MouseDown{engine::MouseButton::Left});
    }
    void release_left() {
        world().resource_mut<engine::InputQueue>().push(
            engine::raw::MouseUp{engine::MouseButton::Left});
    }
    // The target ids of the Attack messages sent since the last call.
    std::vector<std::uint32_t> attacks() {
        // Empties the queue and drops messages of other kinds. A second call without a frame in
        // between returns nothing, so a test that needs the result twice has to keep it.
        std::vector<std::uint32_t> out;
        for (;;) {
            auto r = outgoing_.try_recv();
            if (!r.ok()) {
                break;
            }
            if (const auto* a = std::get_if<common::client_msg::Attack>(&*r.value)) {
                out.push_back(a->target_id);
            }
        }
        return out;
    }
    float gcd() { return world().resource<AttackGcd>().secs; }
    std::vector<Entity> effects() { return all<AttackFx>(); }

    engine::channel::Receiver<ClientMsg> outgoing_;
};

// ---- picking -------------------------------------------------------------------------------

struct PickCase {
    // Becomes part of the test's name, where GoogleTest allows letters, digits and underscores and
    // wants no duplicates; hence "96Point1" for 96.1.
    std::string name;
    CharacterClass character_class;
    // Dummies (id, world position) in spawn order, and the cursor.
    std::vector<std::pair<std::uint32_t, Vec2>> dummies;
    Vec2 cursor;
    // The attacked id, or none.
    std::optional<std::uint32_t> attacked;
};

class AttackPick : public WorldAttack, public ::testing::WithParamInterface<PickCase> {};

// Spawns the dummies one frame after another, then queues the cursor and the press together, so a
// single frame has to place the cursor, pick the target and attack.
TEST_P(AttackPick, AttacksTheDummyNearestTheCursorWhenItIsInRange) {
    const PickCase& c = GetParam();
    enter_as(c.character_class);
    for (const auto& [id, at] : c.dummies) {
        dummy_at(id, at.x, at.y);
    }
    cursor_at(c.cursor);
    press_left();
    frame();
    // Kept in a variable because attacks() empties the queue.
    const std::vector<std::uint32_t> sent = attacks();
    if (c.attacked.has_value()) {
        EXPECT_EQ(sent, std::vector<std::uint32_t>{*c.attacked});
        // Exactly 1.0, because the frame that starts the cooldown takes nothing off it yet.
        EXPECT_EQ(gcd(), 1.0F);
        EXPECT_EQ(effects().size(), 1U);
    } else {
        // A press that finds no target costs nothing: no message, no cooldown and no effect, so
        // the player can attack as soon as a target is there.
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(gcd(), 0.0F);
        EXPECT_TRUE(effects().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    World, AttackPick,
    ::testing::Values(
        PickCase{"WarriorAt96", CharacterClass::Warrior, {{5, {96, 0}}}, {96, 0}, 5},
        PickCase{"WarriorAt96Point1",
                 CharacterClass::Warrior,
                 {{5, {96.1F, 0}}},
                 {96.1F, 0},
                 std::nullopt},
        PickCase{"PaladinAt96Point1",
                 CharacterClass::Paladin,
                 {{5, {0, -96.1F}}},
                 {0, -96.1F},
                 std::nullopt},
        PickCase{"ArcherAt160", CharacterClass::Archer, {{5, {0, 160}}}, {0, 160}, 5},
        PickCase{
            "MageAt160Point1", CharacterClass::Mage, {{5, {160.1F, 0}}}, {160.1F, 0}, std::nullopt},
        PickCase{"CursorJustInsideThePickRadius",
                 CharacterClass::Warrior,
                 {{5, {50, 0}}},
                 {50, 31.9F},
                 5},
        PickCase{"CursorOnThePickRadius",
                 CharacterClass::Warrior,
                 {{5, {50, 0}}},
                 {50, 32},
                 std::nullopt},
        PickCase{"NearestOfTwo", CharacterClass::Mage, {{5, {80, 20}}, {6, {80, 10}}}, {80, 0}, 6},
        // The nearer dummy is out of range; the one in range is never tried.
        PickCase{"OnlyTheNearestIsTried",
                 CharacterClass::Warrior,
                 {{5, {80, 0}}, {6, {110, 0}}},
                 {100, 0},
                 std::nullopt},
        PickCase{"TieKeepsTheEarlier",
                 CharacterClass::Warrior,
                 {{7, {60, 10}}, {6, {60, -10}}},
                 {60, 0},
                 7}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorldAttack, AGreyedDummyCanStillBeAttacked) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    // The despawn message leaves the dummy's entity in the world, so the picking still finds it
    // and sends its id.
    frame({msg::DespawnDummy{5}});
    cursor_at({40, 0});
    press_left();
    frame();
    EXPECT_EQ(attacks(), std::vector<std::uint32_t>{5});
}

// ---- cadence and gates ---------------------------------------------------------------------

TEST_F(WorldAttack, AButtonHeldForThreeAndAHalfSecondsSendsFourAttacksAtMostOneASecond) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    // 70 frames of 0.05 s make 3.5 s. A cooldown of 1.0 lasts 20 such frames, or 21 if rounding
    // leaves a tiny rest, so the attacks fall near frames 0, 20, 40 and 60 and a fifth does not
    // fit.
    support::set_frame_delta(app_, 1.0 / 20);
    cursor_at({40, 0});
    press_left();
    std::vector<float> at;
    std::vector<int> frames;
    for (int i = 0; i < 70; ++i) {
        frame();
        // Makes one entry per message rather than per frame. Two attacks in the same frame would
        // give a gap of 0 and fail the check on the distance below.
        for (std::size_t n = attacks().size(); n > 0; --n) {
            at.push_back(now());
            frames.push_back(i);
        }
    }
    ASSERT_EQ(at.size(), 4U);
    // The first goes out at once.
    EXPECT_EQ(frames[0], 0);
    for (std::size_t i = 1; i < at.size(); ++i) {
        // The gap may exceed a second by one frame of 0.05 s, since an attack can only start on a
        // frame. The 1e-4 absorbs the rounding of the summed float times.
        EXPECT_GE(at[i] - at[i - 1], 1.0F - 1e-4F);
        EXPECT_LE(at[i] - at[i - 1], 1.0F + 0.05F + 1e-4F);
    }
    release_left();
    frame();
    // 30 frames are 1.5 s, longer than a full cooldown, so the silence comes from the released
    // button and not from a cooldown still running.
    for (int i = 0; i < 30; ++i) {
        frame();
    }
    EXPECT_TRUE(attacks().empty());
}

TEST_F(WorldAttack, TheFirstHeldFrameAttacksAndStartsTheCooldownAndTheAnimation) {
    enter_as(CharacterClass::Paladin);
    dummy_at(5, 40, 0);
    cursor_at({40, 0});
    press_left();
    frame();
    EXPECT_EQ(attacks(), std::vector<std::uint32_t>{5});
    EXPECT_EQ(gcd(), 1.0F);
    const AttackAnimTimer& anim = world().resource<AttackAnimTimer>();
    EXPECT_TRUE(anim.active);
    // The full 0.3 s remain: like the cooldown, the animation loses nothing in the frame that
    // starts it.
    EXPECT_FLOAT_EQ(anim.remaining, 0.3F);
    // Held on, nothing more within the second; the cooldown counts down by the frame time.
    frame();
    EXPECT_TRUE(attacks().empty());
    // This fixture's frames last 0.1 s unless a test sets another length, so 1.0 becomes 0.9. Many
    // expected values below rest on that step.
    EXPECT_NEAR(gcd(), 0.9F, 1e-6);
}

TEST_F(WorldAttack, AutoAttackAttacksWithoutTheButton) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    cursor_at({40, 0});
    // A frame with the toggle off comes first, to show that a cursor resting on a dummy in range
    // is not enough to attack.
    frame();
    EXPECT_TRUE(attacks().empty());
    world().resource_mut<AutoAttackToggle>().on = true;
    frame();
    EXPECT_EQ(attacks(), std::vector<std::uint32_t>{5});
}

struct GateCase {
    std::string name;
    // A plain function pointer, so the lambdas below cannot capture anything. They get the world
    // after the hero, the dummy and the cursor move are in place.
    void (*arrange)(engine::World&);
};

class AttackGate : public WorldAttack, public ::testing::WithParamInterface<GateCase> {};

TEST_P(AttackGate, HoldingTheButtonSendsNothingAndKeepsTheCooldown) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    cursor_at({40, 0});
    // Has to stand between the cursor move and the press. The NoCursor case empties the input
    // queue here, which must drop the move but leave the press to come.
    GetParam().arrange(world());
    press_left();
    // Two frames, so an attack that is merely put off by one frame is caught too.
    frame();
    frame();
    EXPECT_TRUE(attacks().empty());
    // A cooldown still at 0 shows that the gate stopped the attack, and that a blocked press does
    // not cost the player a second afterwards.
    EXPECT_EQ(gcd(), 0.0F);
    EXPECT_TRUE(effects().empty());
    EXPECT_FALSE(world().resource<AttackAnimTimer>().active);
}

INSTANTIATE_TEST_SUITE_P(
    World, AttackGate,
    ::testing::Values(GateCase{"RebindingAKey",
                               [](engine::World& w) {
                                   w.insert_resource(client::plugins::RebindingAction{
                                       client::plugins::Action::Interact});
                               }},
                      GateCase{"EditingTheHud",
                               [](engine::World& w) {
                                   client::plugins::HudEditMode edit;
                                   edit.active = true;
                                   w.insert_resource(edit);
                               }},
                      GateCase{"Dead",
                               [](engine::World& w) {
                                   w.resource_mut<client::plugins::LocalPlayerDead>().dead = true;
                               }},
                      // The cursor never entered the window.
                      GateCase{"NoCursor",
                               [](engine::World& w) {
                                   // Throws away the cursor move that the test has just queued, so
                                   // the press arrives while no cursor position is known.
                                   w.resource_mut<engine::InputQueue>().events.clear();
                               }},
                      GateCase{"NoCamera",
                               [](engine::World& w) {
                                   for (Entity e : w.query<Entity, engine::With<GameCamera>>()) {
                                       w.despawn(e);
                                   }
                               }},
                      GateCase{"NoLocalPlayer",
                               [](engine::World& w) {
                                   for (Entity e : w.query<Entity, engine::With<LocalPlayer>>()) {
                                       // Takes off the marker alone. The hero's entity stays, but
                                       // nothing tells the attack any more which player is the
                                       // local one.
                                       w.remove<LocalPlayer>(e);
                                   }
                               }}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorldAttack, AClosedQueueStillStartsTheCooldownAndTheEffect) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    // Replacing the receiver destroys the old one and closes the queue, so the send fails. The
    // cooldown and the effect must not depend on whether the message could be queued.
    outgoing_ = {};
    cursor_at({40, 0});
    press_left();
    frame();
    EXPECT_EQ(gcd(), 1.0F);
    EXPECT_EQ(effects().size(), 1U);
}

TEST_F(WorldAttack, TheCooldownIsNotWrittenWhileItIsZero) {
    enter_as(CharacterClass::Warrior);
    // Lets the watcher run once before the count is reset, because a newly inserted resource
    // counts as changed on its first look.
    frame();
    world().resource_mut<GcdWrites>().frames = 0;
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    EXPECT_EQ(world().resource<GcdWrites>().frames, 0);
    // Counting down writes every frame until 0, then stops.
    world().resource_mut<AttackGcd>().secs = 0.15F;
    frame();
    frame();
    EXPECT_EQ(gcd(), 0.0F);
    // The watcher may see the last write one frame late.
    frame();
    world().resource_mut<GcdWrites>().frames = 0;
    frame();
    frame();
    EXPECT_EQ(world().resource<GcdWrites>().frames, 0);
}

TEST_F(WorldAttack, TheCooldownWaitsOutsideTheWorld) {
    enter_as(CharacterClass::Warrior);
    world().resource_mut<AttackGcd>().secs = 0.5F;
    // The world is left only after this frame's attack code has run, so one step of 0.1 still
    // comes off: 0.5 becomes 0.4. The two frames after it take nothing.
    frame({msg::InnSnapshot{}});
    frame();
    frame();
    ASSERT_NE(state(), GameState::InWorld);
    EXPECT_FLOAT_EQ(gcd(), 0.4F);
}

// ---- effects -------------------------------------------------------------------------------

struct FxCase {
    std::string name;
    CharacterClass character_class;
    // True for a bolt that flies from the hero to the target, false for a burst that stays on the
    // target and grows.
    bool bolt;
    engine::Color color;
};

class AttackEffect : public WorldAttack, public ::testing::WithParamInterface<FxCase> {};

// Follows one effect through its whole life of two 0.1 s frames: untouched in the frame that
// spawns it, half way in the next, gone in the one after.
TEST_P(AttackEffect, FliesOrGrowsAndFadesThenGoes) {
    const FxCase& c = GetParam();
    enter_as(c.character_class);
    dummy_at(5, 100, 0);
    // The dummy at 100 lies beyond the melee reach of 96. From x = 60 it is 40 away, so the two
    // melee classes can hit it.
    if (c.character_class == CharacterClass::Warrior ||
        c.character_class == CharacterClass::Paladin) {
        // In melee reach: player and effect 40 right of the origin, target at 100.
        world().get_mut<engine::Transform>(only_local())->translation.x = 60;
        frame();
    }
    // Read back after the frames above, so the expected start of a bolt is where the hero really
    // stands.
    const Vec2 from = transform(only_local()).translation.xy();
    cursor_at({100, 0});
    press_left();
    frame();
    release_left();
    ASSERT_EQ(effects().size(), 1U);
    const Entity fx = effects().front();
    // Spawned by the last member of the chain: drawn first as it was spawned.
    const Vec2 start = c.bolt ? from : Vec2{100, 0};
    EXPECT_EQ(transform(fx).translation, (engine::Vec3{start.x, start.y, 2.0F}));
    EXPECT_EQ(transform(fx).scale, (engine::Vec3{1, 1, 1}));
    EXPECT_EQ(sprite(fx).custom_size, (Vec2{10, 10}));
    EXPECT_EQ(sprite(fx).color, c.color);

    frame();
    // Only the alpha may change over time, so the other three channels are compared exactly.
    const engine::Color mid = sprite(fx).color;
    EXPECT_EQ(mid.r, c.color.r);
    EXPECT_EQ(mid.g, c.color.g);
    EXPECT_EQ(mid.b, c.color.b);
    if (c.bolt) {
        // Half of the life means half of the way: from x = 0 to 100 the bolt is now at 50, and its
        // alpha has gone from 1 to 0.85.
        EXPECT_NEAR(transform(fx).translation.x, (from.x + 100.0F) / 2.0F, 1e-4);
        EXPECT_EQ(transform(fx).translation.z, 2.0F);
        EXPECT_NEAR(mid.a, 0.85F, 1e-6);
        EXPECT_EQ(transform(fx).scale, (engine::Vec3{1, 1, 1}));
    } else {
        EXPECT_EQ(transform(fx).translation, (engine::Vec3{100, 0, 2.0F}));
        EXPECT_NEAR(transform(fx).scale.x, 1.4F, 1e-6);
        EXPECT_NEAR(transform(fx).scale.z, 1.4F, 1e-6);
        EXPECT_NEAR(mid.a, 0.5F, 1e-6);
    }
    frame();
    // Asks for this very entity, so another effect could not hide that it is gone or make it seem
    // alive.
    EXPECT_FALSE(world().alive(fx));
}

INSTANTIATE_TEST_SUITE_P(
    World, AttackEffect,
    ::testing::Values(
        FxCase{"WarriorBurst", CharacterClass::Warrior, false, {0.95F, 0.25F, 0.15F, 1}},
        FxCase{"ArcherBolt", CharacterClass::Archer, true, {0.45F, 0.95F, 0.3F, 1}},
        FxCase{"MageBolt", CharacterClass::Mage, true, {0.55F, 0.35F, 1.0F, 1}},
        FxCase{"PaladinBurst", CharacterClass::Paladin, false, {1.0F, 0.85F, 0.25F, 1}}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorldAttack, LeavingTheWorldTakesTheEffectsAlong) {
    enter_as(CharacterClass::Mage);
    dummy_at(5, 100, 0);
    cursor_at({100, 0});
    press_left();
    // The press and the inn snapshot share a frame. The attack still runs in it and leaves an
    // effect behind, which is what the test needs.
    frame({msg::InnSnapshot{}});
    ASSERT_EQ(effects().size(), 1U);
    // Only 0.1 s of the bolt's 0.2 s has passed by now, so it cannot have expired by itself:
    // leaving the world removed it.
    frame();
    EXPECT_TRUE(effects().empty());
}

// ---- hit flash -----------------------------------------------------------------------------

TEST_F(WorldAttack, AHitFlashEndsOnceItsTimerHasRunAndANewHitRestartsIt) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    const Entity d = dummies_with(5).front();
    const engine::Color normal = client::plugins::dummy_normal_color(0);
    const engine::Color hit = client::plugins::kDummyHitColor;

    frame({msg::Damage{5, 1, 9}});
    EXPECT_EQ(sprite(d).color, hit);
    ASSERT_TRUE(world().has<HitFlash>(d));
    // 0.1 of 0.12 s passed in the frame of the hit; a second hit starts again from 0.
    frame({msg::Damage{5, 1, 8}});
    // Without the restart the timer would stand at 0.2 s, past its 0.12 s, and the normal colour
    // would be back already.
    EXPECT_EQ(sprite(d).color, hit);
    frame();
    EXPECT_EQ(sprite(d).color, normal);
    EXPECT_FALSE(world().has<HitFlash>(d));
}

TEST_F(WorldAttack, AHitInAFrameOfTheFlashsLengthIsNeverShownYellow) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    dummy_at(6, 80, 0);
    const Entity d = dummies_with(5).front();
    // Set after the dummies are in place, so the hit frame is the first of this length. The flash
    // timer already runs in that frame, and reaching 0.12 exactly is enough to end it.
    support::set_frame_delta(app_, 0.12);
    frame({msg::Damage{5, 1, 9}});
    EXPECT_EQ(sprite(d).color, client::plugins::dummy_normal_color(0));
    EXPECT_FALSE(world().has<HitFlash>(d));
    // The untouched dummy keeps its colour.
    EXPECT_EQ(sprite(dummies_with(6).front()).color, client::plugins::dummy_normal_color(0));
}

// ---- against the settings menu -------------------------------------------------------------

// The settings menu registered ahead of the world, as a plugin order could have it.
class WorldAttackUnderSettings : public WorldAttack {
  protected:
    void SetUp() override {
        // Added before the base class sets up the world, which registers the settings systems
        // first. In that order the menu could clear the waiting rebind before the attack looks at
        // it, the case tested below.
        app_.add_plugins(client::plugins::SettingsPlugin{});
        WorldAttack::SetUp();
    }
};

TEST_F(WorldAttackUnderSettings, TheEscapeThatCancelsARebindDoesNotLetTheHeldButtonAttack) {
    enter_as(CharacterClass::Warrior);
    dummy_at(5, 40, 0);
    cursor_at({40, 0});
    world().resource_mut<client::plugins::SettingsMenuOpen>().open = true;
    world().resource_mut<client::plugins::RebindingAction>().action =
        client::plugins::Action::Interact;
    // The button goes down once and is not released again, so the later frames differ only in the
    // state of the rebind.
    press_left();
    frame();
    ASSERT_TRUE(attacks().empty());
    // The attack saw the action still waiting in the frame whose Escape stopped the wait.
    world().resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{engine::KeyCode::Escape});
    frame();
    EXPECT_FALSE(world().resource<client::plugins::RebindingAction>().action.has_value());
    EXPECT_TRUE(attacks().empty());
    // Needs no new press: the button is still held, and the blocked frames did not start a
    // cooldown, so the attack goes out at once.
    frame();
    EXPECT_EQ(attacks(), std::vector<std::uint32_t>{5});
}

}  // namespace
}  // namespace world_test
