// Motion in a world shard: the local player's prediction and reconciliation, remote entities
// shown 0.1 s in the past, and teleport glides, each system on a small world of its own and
// together in the world chain.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/settings.hpp"
#include "tests/client/world_support.hpp"

namespace world_test {
namespace {

using client::CurrentShardId;
using client::plugins::AutoRun;
using client::plugins::GameCamera;
using client::plugins::HudEditMode;
using client::plugins::LocalPlayerDead;
using client::plugins::RebindingAction;
using client::plugins::TeleportLerp;
using engine::KeyCode;
using engine::Vec2;

// A bare world with the frame clock at `now` after a frame of `dt`, and the resources the motion
// systems read at their defaults.
void prepare(engine::World& w, float now, float dt) {
    engine::Time time;
    // The clock is advanced twice so that it ends at `now` while the last frame is only `dt` long:
    // 10 and 0.5 give a step of 9.5 and then one of 0.5. A single advance of 10 would hand the
    // systems a ten-second frame.
    time.advance_by(static_cast<double>(now) - static_cast<double>(dt));
    time.advance_by(dt);
    w.insert_resource(time);
    w.init_resource<engine::ButtonInput<KeyCode>>();
    w.init_resource<LocalPlayerDead>();
    w.init_resource<AutoRun>();
    w.init_resource<CurrentShardId>();
}

// Runs one system once and applies what it deferred.
template <auto F>
void run(engine::World& w) {
    // The system is built anew on each call, so no state carries over from an earlier run.
    // Deferred changes are applied before returning, so the checks that follow see components
    // added or removed by the system.
    auto system = engine::make_system<F>();
    system->run(w);
    system->apply_deferred(w);
}

// The entity must have a Transform: the result of the lookup is used without a check.
Vec2 xy(engine::World& w, Entity e) { return w.get<engine::Transform>(e)->translation.xy(); }

Entity spawn_local(engine::World& w, Vec2 at) {
    // The buffer starts empty, so a test that needs server positions pushes its own samples. The
    // depth of 0.5 is a value the tests can look for afterwards to see that only x and y were
    // written.
    return w.spawn(LocalPlayer{}, SnapshotBuffer{}, engine::Transform::from_xyz(at.x, at.y, 0.5F));
}

// ---- prediction ----------------------------------------------------------------------------

struct StepCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores.
    std::string name;
    std::vector<KeyCode> keys;
    bool auto_run = false;
    // In degrees, turning the walk counter-clockwise: at 90, forward (0, 1) becomes (-1, 0) and
    // right (1, 0) becomes (0, 1).
    float yaw = 0.0F;
    // Selects the bounds of the step. The cases expect 480 as the limit on both sides in shard 3,
    // and -480 up to 4000 in shard 6.
    std::uint8_t shard = 0;
    Vec2 start;
    // At 128 units a second the default half second makes a step of 64 units, which is also the
    // longest step prediction takes in one frame.
    float dt = 0.5F;
    Vec2 expected;
};

class PredictionSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(PredictionSteps, MovesByTheTurnedDirectionWithinTheShard) {
    const StepCase& c = GetParam();
    engine::World w;
    prepare(w, 10.0F, c.dt);
    // The keys go straight into the button state, not through the input queue, because no input
    // system runs in this bare world.
    for (KeyCode k : c.keys) {
        w.resource_mut<engine::ButtonInput<KeyCode>>().press(k);
    }
    w.resource_mut<AutoRun>().on = c.auto_run;
    w.resource_mut<CurrentShardId>().id = c.shard;
    w.spawn(GameCamera{c.yaw}, engine::Transform{});
    const Entity player = spawn_local(w, c.start);

    run<client::plugins::predict_local_movement>(w);

    const Vec2 at = xy(w, player);
    EXPECT_NEAR(at.x, c.expected.x, 1e-3);
    EXPECT_NEAR(at.y, c.expected.y, 1e-3);
    // Compared exactly: prediction must leave the depth untouched, not merely close to its old
    // value.
    EXPECT_EQ(w.get<engine::Transform>(player)->translation.z, 0.5F);
}

// The direction is normalised before it is scaled, so two keys share the 64 units: about 45.25 on
// each axis. Without that, each axis would get 64 and the diagonal would be about 90.5 long.
const float kDiagonal = 64.0F / std::sqrt(2.0F);

// The free step is worked out first and then clamped. In shard 3, 470 + 64 = 534 is cut to 480 and
// 450 + 64 = 514 likewise; in shard 6, 534 stands, 3990 + 64 = 4054 is cut to 4000 and -470 - 64 =
// -534 to -480. A frame of 2 s would give 256 units but counts as half a second, hence 64.
INSTANTIATE_TEST_SUITE_P(
    World, PredictionSteps,
    ::testing::Values(
        StepCase{"ForwardAtYaw0", {KeyCode::KeyW}, false, 0, 0, {0, 0}, 0.5F, {0, 64}},
        StepCase{"ForwardAtYaw90GoesLeft", {KeyCode::KeyW}, false, 90, 0, {0, 0}, 0.5F, {-64, 0}},
        StepCase{"RightAtYaw90GoesUp", {KeyCode::ArrowRight}, false, 90, 0, {0, 0}, 0.5F, {0, 64}},
        StepCase{"DiagonalIsNotFaster",
                 {KeyCode::KeyW, KeyCode::KeyD},
                 false,
                 0,
                 0,
                 {0, 0},
                 0.5F,
                 {kDiagonal, kDiagonal}},
        StepCase{"DiagonalAtYaw45IsStraightUp",
                 {KeyCode::KeyW, KeyCode::KeyD},
                 false,
                 45,
                 0,
                 {0, 0},
                 0.5F,
                 {0, 64}},
        StepCase{"LongFrameIsCut", {KeyCode::KeyD}, false, 0, 0, {0, 0}, 2.0F, {64, 0}},
        StepCase{"SixtiethOfASecond",
                 {KeyCode::KeyS},
                 false,
                 0,
                 0,
                 {0, 0},
                 1.0F / 60,
                 {0, -128.0F / 60}},
        StepCase{"AutoRunWalksForward", {}, true, 0, 0, {0, 0}, 0.5F, {0, 64}},
        StepCase{"OppositeKeysCancel",
                 {KeyCode::KeyW, KeyCode::KeyS},
                 false,
                 0,
                 0,
                 {5, 5},
                 0.5F,
                 {5, 5}},
        StepCase{"ShardStopsAt480", {KeyCode::KeyD}, false, 0, 3, {470, 0}, 0.5F, {480, 0}},
        StepCase{"ShardStopsAtMinus480", {KeyCode::KeyA}, false, 0, 3, {-470, 0}, 0.5F, {-480, 0}},
        StepCase{"ShardTopStopsAt480", {KeyCode::KeyW}, false, 0, 3, {0, 450}, 0.5F, {0, 480}},
        StepCase{"WildsGoOnPast480", {KeyCode::KeyD}, false, 0, 6, {470, 0}, 0.5F, {534, 0}},
        StepCase{"WildsStopAt4000", {KeyCode::KeyW}, false, 0, 6, {0, 3990}, 0.5F, {0, 4000}},
        StepCase{"WildsStopAtMinus480", {KeyCode::KeyA}, false, 0, 6, {-470, 0}, 0.5F, {-480, 0}}),
    [](const auto& info) { return info.param.name; });

struct BlockCase {
    std::string name;
    // A plain function pointer, so the lambdas given here cannot capture anything; they reach what
    // they change through the world.
    void (*arrange)(engine::World&);
};

class PredictionBlocked : public ::testing::TestWithParam<BlockCase> {};

// Each case adds one obstacle to a world in which the player would otherwise walk from (5, 5) to
// (5, 69). The obstacle is arranged after the spawn because the glide case has to find the local
// player in order to attach to it.
TEST_P(PredictionBlocked, LeavesThePlayerWhereItIs) {
    engine::World w;
    prepare(w, 10.0F, 0.5F);
    w.resource_mut<engine::ButtonInput<KeyCode>>().press(KeyCode::KeyW);
    const Entity player = spawn_local(w, {5, 5});
    GetParam().arrange(w);
    run<client::plugins::predict_local_movement>(w);
    EXPECT_EQ(xy(w, player), (Vec2{5, 5}));
}

INSTANTIATE_TEST_SUITE_P(
    World, PredictionBlocked,
    ::testing::Values(
        BlockCase{"Dead", [](engine::World& w) { w.resource_mut<LocalPlayerDead>().dead = true; }},
        BlockCase{"Gliding",
                  [](engine::World& w) {
                      for (Entity e : w.query<Entity, engine::With<LocalPlayer>>()) {
                          // The system that advances glides is not run here, so the component's
                          // presence alone has to stop the step. The glide's own positions must
                          // not show up either: the player stays at (5, 5), not at the glide's
                          // start.
                          w.insert(e, TeleportLerp{{0, 0}, {9, 9}, 0.0F, 1.0F});
                      }
                  }},
        BlockCase{"RebindingAKey",
                  [](engine::World& w) {
                      // The preparation adds neither this resource nor the edit mode, so the other
                      // cases also cover prediction running with both absent.
                      w.insert_resource(RebindingAction{client::plugins::Action::Ability1});
                  }},
        BlockCase{"EditingTheHud",
                  [](engine::World& w) {
                      HudEditMode edit;
                      edit.active = true;
                      w.insert_resource(edit);
                  }},
        BlockCase{"TwoLocalPlayers",
                  [](engine::World& w) {
                      // Prediction expects exactly one local player. The second one has no
                      // SnapshotBuffer, so it counts only for a system that does not ask for one.
                      w.spawn(LocalPlayer{}, engine::Transform::from_xyz(5, 5, 0));
                  }}),
    [](const auto& info) { return info.param.name; });

// The counterpart of the blocked cases: both resources exist but are idle, so it is their content,
// not their presence, that must stop the walk.
TEST(PredictionSettings, AKeyRebindNotInProgressOrAnIdleEditModeStillWalks) {
    engine::World w;
    prepare(w, 10.0F, 0.5F);
    w.resource_mut<engine::ButtonInput<KeyCode>>().press(KeyCode::KeyW);
    w.insert_resource(RebindingAction{});
    w.insert_resource(HudEditMode{});
    // There is no camera in this world, so the walk is not turned and forward is straight up: 128
    // × 0.5 = 64.
    const Entity player = spawn_local(w, {0, 0});
    run<client::plugins::predict_local_movement>(w);
    EXPECT_EQ(xy(w, player), (Vec2{0, 64}));
}

// ---- reconciliation ------------------------------------------------------------------------

struct ReconcileCase {
    std::string name;
    // The player starts at the origin, so this is both the server position and the error to be
    // closed.
    Vec2 target;
    float dt;
    Vec2 expected;
};

class Reconciliation : public ::testing::TestWithParam<ReconcileCase> {};

TEST_P(Reconciliation, PullsTowardTheDelayedServerPosition) {
    const ReconcileCase& c = GetParam();
    engine::World w;
    prepare(w, 10.0F, c.dt);
    const Entity player = spawn_local(w, {0, 0});
    // One sample at 5.0, far older than the delayed time of 9.9, so the buffer answers with that
    // sample's position and the target is exact in each case.
    w.get_mut<SnapshotBuffer>(player)->push(5.0F, c.target);
    run<client::plugins::reconcile_local_player>(w);
    const Vec2 at = xy(w, player);
    EXPECT_NEAR(at.x, c.expected.x, 1e-3);
    EXPECT_NEAR(at.y, c.expected.y, 1e-3);
}

// The blend closes 1 − e^(−6 × dt) of the error: the exponent is 0.1 for a sixtieth of a second
// and 12 for two seconds. At 96 that gives 96 × 0.09516 = 9.1354. The jump needs an error above
// 96, so 96 itself still blends while 96.5 is covered at once.
INSTANTIATE_TEST_SUITE_P(World, Reconciliation,
                         ::testing::Values(
                             // 50 × (1 − e^−0.1)
                             ReconcileCase{"BlendsAtFifty", {50, 0}, 1.0F / 60, {4.7581F, 0}},
                             ReconcileCase{"StillBlendsAt96", {0, 96}, 1.0F / 60, {0, 9.1354F}},
                             ReconcileCase{"JumpsBeyond96", {96.5F, 0}, 1.0F / 60, {96.5F, 0}},
                             ReconcileCase{"LeavesTheDeadZoneAlone", {0.01F, 0}, 1.0F / 60, {0, 0}},
                             // The frame time is not capped: 1 − e^−12 of the way.
                             ReconcileCase{"LongFrameIsNotCut", {0, 50}, 2.0F, {0, 49.9997F}}),
                         [](const auto& info) { return info.param.name; });

TEST(ReconciliationSkips, AnEmptyBufferADeadPlayerAndAGlide) {
    // Variant 0 leaves the buffer empty, so there is no target at all. The other two have a target
    // 50 units away, which would pull the player about 4.76 units if the dead flag or the glide
    // did not prevent it.
    for (int variant = 0; variant < 3; ++variant) {
        engine::World w;
        prepare(w, 10.0F, 1.0F / 60);
        const Entity player = spawn_local(w, {0, 0});
        if (variant == 1) {
            w.get_mut<SnapshotBuffer>(player)->push(5.0F, {50, 0});
            w.resource_mut<LocalPlayerDead>().dead = true;
        } else if (variant == 2) {
            w.get_mut<SnapshotBuffer>(player)->push(5.0F, {50, 0});
            w.insert(player, TeleportLerp{{0, 0}, {9, 9}, 0.0F, 1.0F});
        }
        run<client::plugins::reconcile_local_player>(w);
        EXPECT_EQ(xy(w, player), (Vec2{0, 0})) << "variant " << variant;
    }
}

TEST(ReconciliationTrack, FollowsTheTrackOfATenthOfASecondAgo) {
    // Samples at 1.0 and 1.3; at 1.35 the player is reconciled toward the position of 1.25.
    engine::World w;
    prepare(w, 1.35F, 0.5F);
    // Starting at 40 leaves an error of 10, well under the jump distance, so the result shows
    // which target was used: about 49.5 for the delayed position, but about 59 if the newest
    // sample at 60 were taken.
    const Entity player = spawn_local(w, {40, 0});
    w.get_mut<SnapshotBuffer>(player)->push(1.0F, {0, 0});
    w.get_mut<SnapshotBuffer>(player)->push(1.3F, {60, 0});
    run<client::plugins::reconcile_local_player>(w);
    // target 50, error 10: 40 + 10 × (1 − e^−3)
    EXPECT_NEAR(xy(w, player).x, 40.0F + 10.0F * (1.0F - std::exp(-3.0F)), 1e-3);
}

// ---- interpolation -------------------------------------------------------------------------

TEST(Interpolation, ShowsRemotesAndDummiesATenthOfASecondInThePast) {
    engine::World w;
    prepare(w, 1.25F, 0.1F);
    // The time shown is 1.25 − 0.1 = 1.15, halfway between the samples at 1.0 and 1.3, so the
    // position is halfway between (10, 0) and (20, 6): (15, 3).
    SnapshotBuffer track;
    track.push(1.0F, {10, 0});
    track.push(1.3F, {20, 6});
    const Entity remote =
        w.spawn(RemotePlayer{9}, track, engine::Transform::from_xyz(-100, -100, 0.25F));
    const Entity dummy = w.spawn(Dummy{3, 0}, track, engine::Transform::from_xyz(0, 0, 0));
    // An empty buffer yields no position, and the entity must then keep the one it has rather than
    // drop to the origin.
    const Entity empty =
        w.spawn(Dummy{4, 0}, SnapshotBuffer{}, engine::Transform::from_xyz(7, 8, 0));
    const Entity gliding = w.spawn(Dummy{5, 0}, track, engine::Transform::from_xyz(1, 2, 0),
                                   TeleportLerp{{0, 0}, {1, 1}, 0.0F, 1.0F});
    // Has the same track but is neither a remote player nor a dummy, so interpolation must pass it
    // by; the track pulls the local player only through reconciliation.
    const Entity local = w.spawn(LocalPlayer{}, track, engine::Transform::from_xyz(3, 4, 0));

    run<client::plugins::apply_snapshot_interpolation>(w);

    for (Entity e : {remote, dummy}) {
        EXPECT_NEAR(xy(w, e).x, 15.0F, 1e-4);
        EXPECT_NEAR(xy(w, e).y, 3.0F, 1e-4);
    }
    EXPECT_EQ(w.get<engine::Transform>(remote)->translation.z, 0.25F);
    EXPECT_EQ(xy(w, empty), (Vec2{7, 8}));
    EXPECT_EQ(xy(w, gliding), (Vec2{1, 2}));
    EXPECT_EQ(xy(w, local), (Vec2{3, 4}));
}

// ---- in the world chain ------------------------------------------------------------------

class WorldMotion : public WorldApp {
  protected:
    void hold(KeyCode k) {
        // Only the press is queued, so the key stays down in the frames that follow. It takes
        // effect when the next frame reads the queue.
        world().resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{k});
    }
    void tap(KeyCode k) {
        // Press and release arrive in the same frame, so whatever reacts to the tap must go by the
        // press, not by the key still being down.
        auto& q = world().resource_mut<engine::InputQueue>();
        q.push(engine::raw::KeyDown{k});
        q.push(engine::raw::KeyUp{k});
    }
    // Positions are in server coordinates, where 480 is the shard's middle: 580 appears as 100 in
    // a Transform.
    common::ServerMsg teleported(std::uint64_t id, float x, float y, std::uint32_t ms) {
        return msg::PlayerTeleported{id, x, y, ms};
    }
};

TEST_F(WorldMotion, AGlideStepsEachFrameAndTheEntityIsInterpolatedInTheFrameItEnds) {
    enter_world({player(kLocalId, 480, 480), player(9, 480, 480)});
    const Entity remote = remotes_with(9).front();
    // From (0, 0) to (100, 0) over 0.5 s; the first tick runs in the frame of the message.
    frame({teleported(9, 580, 480, 500)});
    ASSERT_TRUE(world().has<TeleportLerp>(remote));
    // A frame here lasts 0.1 s, a fifth of the travel time, hence 20 of the 100 units.
    EXPECT_NEAR(transform(remote).translation.x, 20.0F, 1e-4);
    EXPECT_EQ(transform(remote).translation.y, 0.0F);

    // The server places it elsewhere meanwhile; the glide alone moves it until it ends.
    auto& samples = world().get_mut<SnapshotBuffer>(remote)->samples;
    // The track is replaced by one sample whose y differs from the glide's. As long as y reads 0,
    // the glide alone is moving the entity; 50 can only come from interpolation.
    samples.clear();
    samples.push_back({0.0F, {100, 50}});
    for (float x : {40.0F, 60.0F, 80.0F}) {
        frame();
        EXPECT_NEAR(transform(remote).translation.x, x, 1e-3);
        EXPECT_EQ(transform(remote).translation.y, 0.0F);
    }
    // The fifth step ends the glide. Its removal has to take effect before interpolation runs in
    // the same frame, or the entity would still be skipped and y would stay 0.
    frame();
    EXPECT_FALSE(world().has<TeleportLerp>(remote));
    EXPECT_EQ(transform(remote).translation.x, 100.0F);
    EXPECT_EQ(transform(remote).translation.y, 50.0F) << "interpolated in the glide's last frame";
}

TEST_F(WorldMotion, TheLocalPlayerIsReconciledInTheFrameItsGlideEnds) {
    enter_world({player(kLocalId, 480, 480)});
    const Entity local = only_local();
    frame({teleported(kLocalId, 480, 680, 300)});
    EXPECT_NEAR(transform(local).translation.y, 200.0F / 3.0F, 1e-3);
    // Movement samples of the local player are kept during its glide.
    frame({deltas({common::EntityDelta{common::delta::PlayerMoved{kLocalId, 480, 730}}})});
    EXPECT_NEAR(transform(local).translation.y, 400.0F / 3.0F, 1e-3);
    frame();
    EXPECT_FALSE(world().has<TeleportLerp>(local));
    // The glide put it at 200; reconciliation then pulled it 1 − e^−0.6 of the way toward its
    // server track near 250 in the same frame.
    EXPECT_GT(transform(local).translation.y, 215.0F);
    // The expected place is about 200 + 50 × 0.451 = 222.6. The bounds rule out both a frame
    // without reconciliation, which would leave 200, and a jump straight to the track at 250.
    EXPECT_LT(transform(local).translation.y, 230.0F);
}

TEST_F(WorldMotion, NoWorldMotionRunsOutsideTheWorld) {
    // A local player and a buffered dummy while the title screen is up.
    const Entity local = world().spawn(LocalPlayer{}, SnapshotBuffer{}, engine::Transform{});
    SnapshotBuffer track;
    track.push(0.0F, {30, 30});
    const Entity dummy = world().spawn(Dummy{1, 0}, track, engine::Transform{});
    // Each system has something to do if it ran: the key would walk the player up, this sample
    // would pull it right and the dummy would go to (30, 30). Staying at the origin therefore
    // means that none ran.
    world().get_mut<SnapshotBuffer>(local)->push(0.0F, {50, 0});
    hold(KeyCode::KeyW);
    frame();
    frame();
    EXPECT_EQ(transform(local).translation, (engine::Vec3{}));
    EXPECT_EQ(transform(dummy).translation, (engine::Vec3{}));
}

class WorldMotionWithCamera : public WorldMotion {
  protected:
    void SetUp() override {
        // Added before the base set-up, so everything that does to the app happens with the camera
        // plugin in place.
        app_.add_plugins(client::plugins::CameraPlugin{});
        WorldMotion::SetUp();
    }
};

TEST_F(WorldMotionWithCamera, HeldKeysWalkTheLocalPlayerWithTheYawTurnedInTheSameFrame) {
    support::set_frame_delta(app_, 0.5);
    enter_world({player(kLocalId, 480, 480)});
    const Entity local = only_local();
    const float z = transform(local).translation.z;
    hold(KeyCode::KeyW);
    tap(KeyCode::KeyQ);
    frame();
    // camera_rotate turned to 15 degrees before this frame's step.
    const float yaw = 15.0F * 3.14159265F / 180.0F;
    // The 64-unit step turned by 15 degrees is about (-16.56, 61.82). Had prediction run before
    // the camera turned, it would be (0, 64).
    EXPECT_NEAR(transform(local).translation.x, -64.0F * std::sin(yaw), 1e-3);
    EXPECT_NEAR(transform(local).translation.y, 64.0F * std::cos(yaw), 1e-3);
    EXPECT_EQ(transform(local).translation.z, z);
}

// Glides between the farthest positions a float holds, over half a second or the longest
// travel_ms: the player and the camera that follows it stay finite in every step, and a glide
// that ends lands on its target.
TEST_F(WorldMotionWithCamera, GlidesBetweenTheFarthestPositionsStayFinite) {
    // The distance between the two extremes is twice this value, which overflows to infinity, so a
    // glide computed as start plus a share of the difference would break on its first step.
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        float from;
        float to;
        std::uint32_t travel_ms;
    };
    const std::vector<Case> cases = {
        {"left to right", -kMax, kMax, 500},
        {"right to left", kMax, -kMax, 500},
        {"over 49 days", -kMax, kMax, std::numeric_limits<std::uint32_t>::max()},
        {"from the far end to the middle", kMax, 480, 500},
    };
    // An eighth of a second is exact in binary, so four frames add up to exactly 0.5 and end the
    // short glides. The two further steps of each case check the frames after the landing.
    support::set_frame_delta(app_, 0.125);
    enter_world({player(kLocalId, 480, 480)});
    const Entity local = only_local();
    const Entity camera = all<GameCamera>().front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no travel time the player is placed at the start at once, so the glide that follows
        // sets out from the case's own position and not from where the last case ended.
        frame({teleported(kLocalId, c.from, c.from, 0)});
        for (int i = 0; i < 6; ++i) {
            // Only the first step carries the message; sending it again would start a new glide in
            // each frame.
            frame(i == 0 ? std::vector<common::ServerMsg>{teleported(kLocalId, c.to, c.to,
                                                                     c.travel_ms)}
                         : std::vector<common::ServerMsg>{});
            for (const Entity e : {local, camera}) {
                const engine::Vec3 at = transform(e).translation;
                ASSERT_TRUE(std::isfinite(at.x) && std::isfinite(at.y))
                    << "step " << i << (e == local ? " player " : " camera ") << at.x << ", "
                    << at.y;
            }
        }
        // Six steps cover 0.75 s, so the half-second glides are over while the one lasting about
        // 49 days has barely begun.
        if (c.travel_ms == 500) {
            EXPECT_FALSE(world().has<TeleportLerp>(local));
            // Exact even at the extremes: 480 is far smaller than the spacing of floats near the
            // maximum, so subtracting it there changes nothing, while a target of 480 gives 0.
            EXPECT_EQ(transform(local).translation.x, c.to - 480.0F);
        }
    }
}

// A glide from a position that is not finite cannot stay finite: it is taken as a snap.
TEST_F(WorldMotionWithCamera, AGlideFromANonFinitePositionIsASnap) {
    enter_world({player(kLocalId, 480, 480)});
    const Entity local = only_local();
    // Written straight into the Transform, since that is where a glide takes its start from.
    // Mixing infinity into the steps would give infinity or NaN.
    world().get_mut<engine::Transform>(local)->translation.x =
        std::numeric_limits<float>::infinity();
    frame({teleported(kLocalId, 580, 680, 500)});
    EXPECT_FALSE(world().has<TeleportLerp>(local));
    // The full distance is covered in the first frame; a half-second glide would have brought y
    // only to 40 by then.
    EXPECT_EQ(transform(local).translation.xy(), (Vec2{100, 200}));
}

}  // namespace
}  // namespace world_test
