// Snapshot buffers, the movement keys and the cursor helpers that the other scenes and the
// controls share.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "client/plugins/world.hpp"
#include "engine/presentation.hpp"
#include "tests/support/headless_app.hpp"

namespace {

using client::plugins::SnapshotBuffer;
using client::plugins::SnapshotSample;
using engine::Vec2;

// Checks the client's snapshot buffer, movement keys and cursor helpers against small
// hand-computed cases. The buffer tests push samples themselves and read positions back through
// sample_at, so they need no app. The cursor tests run in a headless app, where a probe system
// calls the helpers once per frame and leaves their answers in a resource. A test therefore places
// its entities and the cursor first, then calls run(), which drives one frame and hands back that
// resource.
SnapshotBuffer buffer_of(std::initializer_list<SnapshotSample> samples) {
    SnapshotBuffer b;
    for (const SnapshotSample& s : samples) {
        b.push(s.time, s.position);
    }
    return b;
}

// One row of a sampling table. An empty expected value means the buffer must give no position at
// all, and the name labels a failing row.
struct SampleCase {
    const char* name;
    SnapshotBuffer buffer;
    float t;
    std::optional<Vec2> expected;
};

TEST(SnapshotBuffer, SampleAtInterpolatesClampsAndBreaksTiesTowardTheOlder) {
    // Halfway in time is halfway in space: t = 1.5 lies at 0.5 of the span from 1.0 to 2.0, so x =
    // 0 + 0.5 * 10 = 5. Times outside the span give the nearer end rather than extrapolating.
    const SnapshotBuffer two = buffer_of({{1.0F, {0, 0}}, {2.0F, {10, 0}}});
    const SnapshotBuffer one = buffer_of({{5.0F, {3, 4}}});
    // Two samples share time 1.0. Asking for exactly 1.0 must give (1, 1), the one pushed first,
    // and the pair without any span must not disturb that.
    const SnapshotBuffer tie = buffer_of({{1.0F, {1, 1}}, {1.0F, {2, 2}}, {2.0F, {3, 3}}});
    // Times out of order: no pair brackets t, so the newest wins.
    const SnapshotBuffer unordered = buffer_of({{1.0F, {0, 0}}, {3.0F, {7, 7}}, {2.0F, {9, 9}}});
    const std::vector<SampleCase> cases{
        {"empty", SnapshotBuffer{}, 1.0F, std::nullopt},
        {"midway", two, 1.5F, Vec2{5, 0}},
        {"before the oldest", two, 0.5F, Vec2{0, 0}},
        {"at the oldest", two, 1.0F, Vec2{0, 0}},
        {"after the newest", two, 3.0F, Vec2{10, 0}},
        {"at the newest", two, 2.0F, Vec2{10, 0}},
        {"single before", one, 0.0F, Vec2{3, 4}},
        {"single after", one, 9.0F, Vec2{3, 4}},
        {"equal times give the first", tie, 1.0F, Vec2{1, 1}},
        {"out of order", unordered, 2.5F, Vec2{9, 9}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Vec2> got = c.buffer.sample_at(c.t);
        // This has to stop the test on a mismatch, because the lines below dereference both
        // optionals. When both are empty the row has passed and there is nothing more to compare.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got.has_value()) {
            EXPECT_FLOAT_EQ(got->x, c.expected->x);
            EXPECT_FLOAT_EQ(got->y, c.expected->y);
        }
    }
}

// Samples at the farthest positions a float holds: every point between them is finite and
// between the two, where the difference of the two would overflow.
TEST(SnapshotBuffer, SamplesAtTheFarthestPositionsInterpolateFinitely) {
    // The largest finite float. From -kMax to kMax the difference is 2 * kMax, which becomes
    // infinity, so a formula of the form a + (b - a) * f fails here while a weighted sum of both
    // ends does not.
    constexpr float kMax = std::numeric_limits<float>::max();
    const SnapshotBuffer across = buffer_of({{1.0F, {-kMax, kMax}}, {2.0F, {kMax, -kMax}}});
    const SnapshotBuffer inward = buffer_of({{1.0F, {kMax, kMax}}, {2.0F, {0, 0}}});
    // A quarter of the way across, x = 0.75 * -kMax + 0.25 * kMax = -kMax / 2, and y is its mirror
    // image. The inward pair has a difference that fits, so it covers large values without that
    // overflow.
    const std::vector<SampleCase> cases{
        {"midway across", across, 1.5F, Vec2{0, 0}},
        {"a quarter across", across, 1.25F, Vec2{-kMax / 2, kMax / 2}},
        {"at the far end", across, 2.0F, Vec2{kMax, -kMax}},
        {"midway inward", inward, 1.5F, Vec2{kMax / 2, kMax / 2}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Vec2> got = c.buffer.sample_at(c.t);
        ASSERT_TRUE(got.has_value());
        // The float comparison below is not enough by itself: it accepts values a few
        // representable steps apart, and infinity sits one step above kMax. Without this check an
        // overflow at the far end would pass.
        ASSERT_TRUE(std::isfinite(got->x) && std::isfinite(got->y)) << got->x << ", " << got->y;
        EXPECT_FLOAT_EQ(got->x, c.expected->x);
        EXPECT_FLOAT_EQ(got->y, c.expected->y);
    }
    // Sampled every hundredth of the way, nothing leaves the span.
    for (int i = 0; i <= 100; ++i) {
        const std::optional<Vec2> got = across.sample_at(1.0F + static_cast<float>(i) / 100.0F);
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(std::isfinite(got->x) && std::isfinite(got->y)) << i;
    }
}

TEST(SnapshotBuffer, ATinySpanDoesNotDivideByZero) {
    // 1.0 and the next float above it differ by less than the smallest span.
    const float a = 1.0F;
    const float b = std::nextafter(a, 2.0F);
    // The third sample makes b an inner time, so the clamp to the newest sample cannot be what
    // answers and the tiny pair has to be dealt with.
    const SnapshotBuffer buf = buffer_of({{a, {0, 0}}, {b, {10, 0}}, {5.0F, {10, 0}}});
    const std::optional<Vec2> got = buf.sample_at(b);
    ASSERT_TRUE(got.has_value());
    // Only finiteness is required. Dividing by a span of zero would show up here as infinity or
    // not-a-number.
    EXPECT_TRUE(std::isfinite(got->x));
}

TEST(SnapshotBuffer, TheSeventeenthSampleDropsTheOldest) {
    SnapshotBuffer b;
    // Times 0 to 16 are seventeen samples for sixteen places, so time 0 goes and the buffer runs
    // from 1 to 16.
    for (int i = 0; i < 17; ++i) {
        b.push(static_cast<float>(i), Vec2{static_cast<float>(i), 0});
    }
    ASSERT_EQ(b.samples.size(), SnapshotBuffer::kCapacity);
    EXPECT_EQ(b.samples.front().time, 1.0F);
    EXPECT_EQ(b.samples.back().time, 16.0F);
}

TEST(SnapshotBuffer, KeepsTheNewestInOrderWhileTheStorageWrapsAround) {
    SnapshotBuffer b;
    // 16 + 21 appends: the oldest kept sample sits in the middle of the fixed storage.
    for (int i = 0; i < 37; ++i) {
        b.push(static_cast<float>(i), Vec2{10.0F * static_cast<float>(i), 0});
    }
    ASSERT_EQ(b.samples.size(), SnapshotBuffer::kCapacity);
    for (std::size_t i = 0; i < b.samples.size(); ++i) {
        // After 37 appends the last 16 remain, so index 0 holds time 37 - 16 = 21 and index 15
        // holds time 36.
        EXPECT_EQ(b.samples[i].time, static_cast<float>(21 + i)) << i;
        // Code that walks the raw pointer must see the same order as code that uses the index,
        // wherever the oldest sample lies in the storage.
        EXPECT_EQ(b.samples.data()[i], b.samples[i]) << i;
    }
    // The capacity is one past the last valid index, so the checked access has to throw even
    // though the buffer is full.
    EXPECT_THROW((void)b.samples.at(SnapshotBuffer::kCapacity), std::out_of_range);
    // Every pair of neighbours interpolates, the pair across the storage's end included.
    for (int i = 21; i < 36; ++i) {
        const std::optional<Vec2> got = b.sample_at(static_cast<float>(i) + 0.5F);
        ASSERT_TRUE(got.has_value());
        EXPECT_FLOAT_EQ(got->x, 10.0F * static_cast<float>(i) + 5.0F) << i;
    }
    // Times outside the kept range clamp to its ends: sample 21 at x = 210 and sample 36 at x =
    // 360. The dropped samples no longer count, though 0.0 was once a stored time.
    EXPECT_EQ(b.sample_at(0.0F), (Vec2{210, 0}));
    EXPECT_EQ(b.sample_at(99.0F), (Vec2{360, 0}));

    // Emptied, as a teleport does, it starts over with one sample.
    b.samples.clear();
    b.push(50.0F, Vec2{1, 2});
    ASSERT_EQ(b.samples.size(), 1U);
    EXPECT_EQ(b.samples.front(), b.samples.back());
    EXPECT_EQ(b.sample_at(0.0F), (Vec2{1, 2}));
}

TEST(SnapshotBuffer, HoldsTheNewestSixteenAfterEveryAppend) {
    // Each append leaves the newest samples in order from data(), also the appends that move the
    // kept samples back to the start of the storage.
    SnapshotBuffer b;
    for (int n = 1; n <= 100; ++n) {
        b.push(static_cast<float>(n), Vec2{static_cast<float>(n), -static_cast<float>(n)});
        const std::size_t held = std::min<std::size_t>(static_cast<std::size_t>(n), 16);
        ASSERT_EQ(b.samples.size(), held) << n;
        for (std::size_t i = 0; i < held; ++i) {
            // Counts back from the newest. With n = 20 and held = 16, index 0 expects 20 - 15 = 5
            // and index 15 expects 20. The negated y makes swapped coordinates visible.
            const auto expected = static_cast<float>(n - static_cast<int>(held - 1 - i));
            ASSERT_EQ(b.samples.data()[i],
                      (client::plugins::SnapshotSample{expected, Vec2{expected, -expected}}))
                << n << " " << i;
        }
    }
}

TEST(MovementInput, KeysAndAutoRun) {
    using engine::KeyCode;
    struct Case {
        std::vector<KeyCode> keys;
        bool auto_run;
        Vec2 expected;
    };
    // Opposite keys cancel, and two keys for the same direction count once, so D, right arrow and
    // A together give 0 and not 1. Diagonals stay (1, 1) without being normalised. Auto-run
    // supplies (0, 1) only when the keys add up to nothing: W with S still runs upwards, while A
    // alone moves purely left.
    const std::vector<Case> cases{
        {{}, false, {0, 0}},
        {{KeyCode::KeyW, KeyCode::KeyS}, false, {0, 0}},
        {{KeyCode::KeyW, KeyCode::KeyD}, false, {1, 1}},
        {{KeyCode::ArrowUp, KeyCode::ArrowLeft}, false, {-1, 1}},
        {{KeyCode::KeyS, KeyCode::ArrowDown}, false, {0, -1}},
        {{KeyCode::KeyD, KeyCode::ArrowRight, KeyCode::KeyA}, false, {0, 0}},
        {{}, true, {0, 1}},
        {{KeyCode::KeyA}, true, {-1, 0}},
        {{KeyCode::KeyW, KeyCode::KeyS}, true, {0, 1}},
        {{KeyCode::KeyS}, true, {0, -1}},
        {{KeyCode::KeyQ}, false, {0, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // A new input for each row, so keys pressed in one row do not stay down in the next.
        engine::ButtonInput<KeyCode> keys;
        for (KeyCode k : cases[i].keys) {
            keys.press(k);
        }
        EXPECT_EQ(client::plugins::movement_input(keys, cases[i].auto_run), cases[i].expected);
    }
}

// ---- cursor helpers ----------------------------------------------------------------------

struct CursorProbe {
    std::optional<Vec2> world;
    std::optional<std::uint32_t> target;
    std::optional<std::uint32_t> closest;
    float range = 192.0F;
};

// Calls the helpers from inside a system, because their queries are supplied as system parameters.
// A missing window resource is passed on as a null pointer.
void probe_cursor(engine::Option<engine::Res<engine::Window>> window,
                  client::plugins::GameCameraQuery cameras, client::plugins::DummyQuery dummies,
                  client::plugins::LocalPlayerQuery players, engine::ResMut<CursorProbe> probe) {
    const engine::Window* w = window ? &(*window).get() : nullptr;
    probe->world = client::plugins::cursor_world_pos(w, cameras);
    probe->target =
        client::plugins::cursor_ability_target(w, cameras, dummies, players, probe.read().range);
    // Cleared first because it is written only when a dummy is found. Otherwise the answer of an
    // earlier frame would survive into a frame without one.
    probe->closest.reset();
    if (probe.read().world.has_value()) {
        if (auto c = client::plugins::closest_dummy_to_cursor(dummies, *probe.read().world)) {
            probe->closest = c->first;
        }
    }
}

// Gives each test its own app with the probe system and one camera. Players and dummies are left
// to the tests, since how many there are is part of what they check.
class CursorHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.init_resource<CursorProbe>();
        app_.add_systems(engine::Update, probe_cursor);
        // A 1280 × 720 window; the camera stands at (100, 50).
        camera_ = app_.world().spawn(client::plugins::GameCamera{},
                                     engine::GlobalTransform::from_xyz(100, 50, 0));
    }

    engine::Entity dummy(std::uint32_t id, float x, float y) {
        return app_.world().spawn(client::plugins::Dummy{id, 0},
                                  engine::GlobalTransform::from_xyz(x, y, 0));
    }
    engine::Entity player(float x, float y) {
        return app_.world().spawn(client::plugins::LocalPlayer{},
                                  engine::GlobalTransform::from_xyz(x, y, 0));
    }
    // Puts the cursor over world point (x, y) of the unturned camera.
    void cursor_at_world(float x, float y) {
        // The inverse of the camera mapping: the window centre (640, 360) shows the camera's
        // point, and window y grows downwards. World (100, 50) gives (640, 360), and world (0, 0)
        // gives (540, 410). It holds only while the camera stays where SetUp put it.
        app_.world().resource_mut<engine::Window>().cursor_position =
            Vec2{x - 100.0F + 640.0F, 360.0F - (y - 50.0F)};
    }
    // The range must be stored before the update, since the probe reads it during that frame. The
    // result is a reference into the app, so read it before the next run overwrites it.
    const CursorProbe& run(float range = 192.0F) {
        app_.world().resource_mut<CursorProbe>().range = range;
        app_.update();
        return app_.world().resource<CursorProbe>();
    }

    engine::App app_ = support::headless_app();
    // Kept so that a test can turn or remove the camera.
    engine::Entity camera_;
};

TEST_F(CursorHelpers, CursorWorldPositionGoesThroughTheCamera) {
    app_.world().resource_mut<engine::Window>().cursor_position = Vec2{640, 360};
    ASSERT_TRUE(run().world.has_value());
    EXPECT_EQ(*run().world, (Vec2{100, 50}));
    // Top-left corner of the window: y flips.
    app_.world().resource_mut<engine::Window>().cursor_position = Vec2{0, 0};
    // The corner is 640 left of the centre and 360 above it, which gives x = 100 - 640 = -540 and
    // y = 50 + 360 = 410.
    EXPECT_EQ(*run().world, (Vec2{100 - 640, 50 + 360}));
}

TEST_F(CursorHelpers, CursorWorldPositionFollowsTheCameraTurn) {
    // Turned by 90 degrees counter-clockwise: a cursor right of the centre lies above the
    // camera in the world.
    engine::Transform turned = engine::Transform::from_xyz(0, 0, 0).with_rotation(1.5707964F);
    // This replaces the whole placement, so the camera now stands at the origin and no longer at
    // (100, 50).
    app_.world().insert(camera_, engine::GlobalTransform::from(turned));
    // 100 pixels right of the centre. The quarter turn carries the offset (100, 0) to (0, 100),
    // compared with a tolerance because the angle is a rounded half pi.
    app_.world().resource_mut<engine::Window>().cursor_position = Vec2{740, 360};
    const Vec2 w = *run().world;
    EXPECT_NEAR(w.x, 0.0F, 1e-3F);
    EXPECT_NEAR(w.y, 100.0F, 1e-3F);
}

TEST_F(CursorHelpers, NoPositionWithoutOneCameraOrACursorInside) {
    app_.world().resource_mut<engine::Window>().cursor_position.reset();
    EXPECT_FALSE(run().world.has_value());

    // With the cursor back inside and one camera, the position returns. The two failures that
    // follow therefore come from the number of cameras alone, first two and then none.
    cursor_at_world(100, 50);
    ASSERT_TRUE(run().world.has_value());
    const engine::Entity second = app_.world().spawn(client::plugins::GameCamera{},
                                                     engine::GlobalTransform::from_xyz(0, 0, 0));
    EXPECT_FALSE(run().world.has_value());
    app_.world().despawn(second);
    app_.world().despawn(camera_);
    EXPECT_FALSE(run().world.has_value());
}

TEST_F(CursorHelpers, ThePickRadiusIsStrictAndTheNearestWinsWithTiesToTheEarlier) {
    player(0, 0);
    cursor_at_world(0, 0);
    // Exactly 32 away is too far, while 31.9 is picked, so the radius of 32 is exclusive. Dummy 3
    // then wins with a distance of 20.
    dummy(1, 32, 0);
    EXPECT_FALSE(run().closest.has_value());
    dummy(2, 0, 31.9F);
    EXPECT_EQ(run().closest, 2U);
    dummy(3, -20, 0);
    EXPECT_EQ(run().closest, 3U);
    dummy(4, 0, -20);  // as near as 3, spawned later
    EXPECT_EQ(run().closest, 3U);
}

TEST_F(CursorHelpers, AbilityTargetNeedsTheNearestDummyInRange) {
    player(0, 0);
    // The dummies are 50 apart, more than the pick radius, so a cursor placed on one cannot pick
    // the other.
    dummy(7, 150, 0);
    dummy(8, 200, 0);
    cursor_at_world(150, 0);
    EXPECT_EQ(run(192.0F).target, 7U);
    cursor_at_world(200, 0);
    EXPECT_FALSE(run(192.0F).target.has_value());
    // The ability range includes its edge, unlike the pick radius: a dummy at distance 200 is hit
    // with range 200.
    EXPECT_EQ(run(200.0F).target, 8U);
}

TEST_F(CursorHelpers, AbilityTargetTriesOnlyTheNearestDummy) {
    player(0, 0);
    dummy(1, 210, 0);  // nearest the cursor, out of range
    dummy(2, 185, 0);  // in range, farther from the cursor
    // Dummy 1 is 5 from the cursor and dummy 2 is 20, so both lie inside the pick radius. Dummy 1
    // is the nearest but 210 from the player, and the helper gives no target instead of falling
    // back to dummy 2.
    cursor_at_world(205, 0);
    EXPECT_EQ(run(192.0F).closest, 1U);
    EXPECT_FALSE(run(192.0F).target.has_value());
}

TEST_F(CursorHelpers, AbilityTargetNeedsExactlyOneLocalPlayer) {
    // The dummy is under the cursor and within reach throughout, so only the number of local
    // players, none, one and then two, decides the result.
    dummy(1, 10, 0);
    cursor_at_world(10, 0);
    EXPECT_FALSE(run().target.has_value());
    player(0, 0);
    EXPECT_EQ(run().target, 1U);
    player(5, 0);
    EXPECT_FALSE(run().target.has_value());
}

}  // namespace
