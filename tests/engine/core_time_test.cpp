/*
 * Checks timers, the frame clock and the frame pacer with chosen durations, so no test has to wait
 * for real time to pass. Timers are ticked by hand or by a system that reads Time. Tests that run
 * an App either pin the wall clock and advance it, or set a manual delta, which makes each frame's
 * length known. The pacer is run in a simulated loop whose clock moves by work, display wait and
 * sleep.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/time/frame_pacer.hpp"
#include "engine/time/time.hpp"
#include "engine/time/timer.hpp"

namespace {

using engine::App;
using engine::Res;
using engine::ResMut;
using engine::Time;
using engine::Timer;
using engine::TimerMode;
using engine::TimeUpdate;

// One step for run_ticks: the seconds to add, then what the timer must report straight after.
struct Tick {
    float delta;
    bool just_finished;
    std::uint32_t times;
};

// Takes the timer by value and feeds it the ticks in order, so elapsed time builds up from one
// entry to the next. The index in the message tells which tick failed.
void run_ticks(Timer timer, const std::vector<Tick>& ticks, const char* what) {
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        timer.tick(ticks[i].delta);
        EXPECT_EQ(timer.just_finished(), ticks[i].just_finished) << what << " tick " << i;
        EXPECT_EQ(timer.times_finished_this_tick(), ticks[i].times) << what << " tick " << i;
    }
}

TEST(CoreTime, RepeatingTimerKeepsTheRemainder) {
    // 0.28 s period at 0.1 s frames: periods end at 0.3 (remainder 0.02), 0.6 (0.04), 0.9 (0.06):
    // the cadence stays 0.28/0.56/0.84, not "every third frame" forever.
    std::vector<Tick> ticks;
    ticks.reserve(14);
    for (int i = 0; i < 14; ++i) {
        ticks.push_back({0.1F, false, 0});
    }
    // Tick i ends at (i + 1) * 0.1 s. The fourth period ends at 1.12 s and is noticed at tick 11
    // (1.2 s), leaving 0.08 s.
    for (int at : {2, 5, 8, 11}) {
        ticks[at] = {0.1F, true, 1};
    }
    // At 1.4 s (tick 13) five periods (1.40) have ended: the fifth lands on tick 13, not 14.
    ticks[13] = {0.1F, true, 1};
    // Tick 13 is the one that matters: 0.08 + 0.1 + 0.1 just reaches 0.28, so rounding must not
    // delay it. A timer that restarted from zero at each finish would agree up to tick 11 and then
    // finish at tick 14.
    run_ticks(Timer::repeating(0.28F), ticks, "0.28 at 0.1");
}

TEST(CoreTime, RepeatingTimerCountsSeveralPeriodsInOneTick) {
    Timer t = Timer::repeating(1.0F);
    // 3.5 s holds three whole periods, reported together by one tick, and the remaining 0.5 s
    // counts towards the next.
    t.tick(3.5F);
    EXPECT_TRUE(t.just_finished());
    EXPECT_EQ(t.times_finished_this_tick(), 3U);
    EXPECT_NEAR(t.elapsed_secs(), 0.5F, 1e-6F);
    t.tick(0.4F);
    EXPECT_FALSE(t.just_finished());
    t.tick(0.1F);
    EXPECT_TRUE(t.just_finished()) << "0.5 + 0.4 + 0.1 completes the period";
    EXPECT_EQ(t.times_finished_this_tick(), 1U);
}

TEST(CoreTime, OneShotFinishIsInclusiveAndHappensOnce) {
    run_ticks(Timer::once(0.12F), {{0.12F, true, 1}, {0.12F, false, 0}, {1.0F, false, 0}},
              "a frame as long as the timer ends it");
    run_ticks(Timer::once(0.3F), {{0.1F, false, 0}, {0.1F, false, 0}, {0.2F, true, 1}},
              "overshoot");
    Timer t = Timer::once(8.0F);
    t.tick(10.0F);
    EXPECT_TRUE(t.finished());
    // The timer overshot by 2 s, but the remaining time stops at zero and does not go negative.
    EXPECT_EQ(t.remaining_secs(), 0.0F);
    t.tick(1.0F);
    EXPECT_TRUE(t.finished()) << "stays finished";
    EXPECT_FALSE(t.just_finished());
    t.reset();
    EXPECT_FALSE(t.finished());
    // 7.9 s is short of 8 only if reset() also cleared the elapsed time.
    t.tick(7.9F);
    EXPECT_FALSE(t.finished());
}

TEST(CoreTime, ZeroDeltaTicksChangeNothing) {
    Timer t = Timer::repeating(0.5F);
    t.tick(0.0F);
    EXPECT_FALSE(t.just_finished());
    EXPECT_EQ(t.elapsed_secs(), 0.0F);
}

// Pausing holds the elapsed time; a paused tick ends no period, and a finished one-shot stays
// finished.
TEST(CoreTime, PausedTimersHoldTheirTime) {
    Timer r = Timer::repeating(1.0F);
    // A tick of exactly one period finishes it and leaves no remainder, hence the elapsed time of
    // 0 checked below.
    r.tick(1.0F);
    ASSERT_TRUE(r.finished());
    r.pause();
    r.tick(5.0F);
    EXPECT_FALSE(r.finished()) << "the paused tick ended no period";
    EXPECT_FALSE(r.just_finished());
    EXPECT_EQ(r.elapsed_secs(), 0.0F);
    r.unpause();
    r.tick(0.5F);
    EXPECT_FALSE(r.finished());
    r.tick(0.5F);
    EXPECT_TRUE(r.just_finished());

    // Unlike the repeating timer, a one-shot keeps finished() true through the paused tick; only
    // just_finished() drops back.
    Timer once = Timer::once(0.5F);
    once.tick(0.5F);
    once.pause();
    once.tick(1.0F);
    EXPECT_TRUE(once.finished());
    EXPECT_FALSE(once.just_finished());
}

TEST(CoreTime, RealFrameClockCapsTheDelta) {
    using namespace std::chrono_literals;
    const TimeUpdate real;
    // Read once and used for both ends of each interval, so the results don't depend on how fast
    // the test runs.
    const engine::Instant now = engine::wall_now();
    EXPECT_EQ(engine::frame_delta(real, std::nullopt, now), 0.0) << "first frame";
    EXPECT_NEAR(engine::frame_delta(real, now - 100ms, now), 0.1, 1e-9);
    EXPECT_EQ(engine::frame_delta(real, now - 6s, now), 0.25) << "a stall lags the wall clock";
    // A manual clock feeds what it is told, uncapped.
    EXPECT_EQ(engine::frame_delta(TimeUpdate::manual(2.0), now - 1ms, now), 2.0);
}

// A long stall: the wall clock jumps 6 s, the real frame clock moves 0.25 s and lags behind.
TEST(CoreTime, StallLetsTheFrameClockLagTheWallClock) {
    using namespace std::chrono_literals;
    App app;
    auto& clock = app.world().resource_mut<engine::WallClock>();
    // Once pinned, the clock moves only through advance(), so the frame lengths are exactly those
    // given below.
    clock.pin();
    const engine::Instant start = clock.now();
    std::vector<double> deltas;
    app.add_systems(engine::Update, [&](Res<Time> t) { deltas.push_back(t->delta_secs_f64()); });
    app.update();
    app.world().resource_mut<engine::WallClock>().advance(100ms);
    app.update();
    app.world().resource_mut<engine::WallClock>().advance(6s);
    app.update();
    ASSERT_EQ(deltas.size(), 3U);
    EXPECT_EQ(deltas[0], 0.0);
    EXPECT_NEAR(deltas[1], 0.1, 1e-9);
    EXPECT_EQ(deltas[2], 0.25);
    const double wall =
        engine::seconds_between(start, app.world().resource<engine::WallClock>().now());
    // The wall clock moved 0.1 + 6 = 6.1 s. The frame clock moved 0 + 0.1 + 0.25 = 0.35 s, so it
    // lags by 5.75 s.
    EXPECT_NEAR(wall - app.world().resource<Time>().elapsed_secs_f64(), 6.1 - 0.35, 1e-9);
}

TEST(CoreTime, TimeAdvancesOncePerFrameBeforeUpdate) {
    App app;
    // A manual delta counts from the very first frame, where the real clock would give 0.
    app.insert_resource(TimeUpdate::manual(0.5));
    std::vector<std::pair<float, double>> seen;
    app.add_systems(engine::Update, [&](Res<Time> t) {
        seen.emplace_back(t->delta_secs(), t->elapsed_secs_f64());
    });
    app.update();
    app.world().resource_mut<TimeUpdate>().manual_delta = 2.0;
    app.update();
    // Exact comparison works because 0.5, 2.0 and 2.5 have exact binary values.
    EXPECT_EQ(seen, (std::vector<std::pair<float, double>>{{0.5F, 0.5}, {2.0F, 2.5}}));
}

// A timer kept in a resource and advanced by a system with the frame delta.
TEST(CoreTime, TimerInAResource) {
    struct Blink {
        Timer timer = Timer::repeating(1.0F);
        int flips = 0;
    };
    App app;
    app.insert_resource(TimeUpdate::manual(0.4));
    app.init_resource<Blink>();
    app.add_systems(engine::Update, [](Res<Time> t, ResMut<Blink> b) {
        if (b->timer.tick(t->delta_secs()).just_finished()) {
            ++b->flips;
        }
    });
    // Five frames of 0.4 s make 2.0 s. The first flip comes in frame 3 (1.2 s, 0.2 left over), the
    // second in frame 5 (0.2 + 0.4 + 0.4).
    for (int i = 0; i < 5; ++i) {
        app.update();
    }
    EXPECT_EQ(app.world().resource<Blink>().flips, 2);
}

}  // namespace

namespace pacing {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A frame loop on a simulated clock: each frame works, presents (blocking up to the next refresh
// when the display's wait is real), then sleeps what the pacer says, plus the sleep's overshoot.
struct Loop {
    const char* what;
    // What the pacer is told; present_waits is what the simulated display really does. The "vsync
    // ignored" cases set them apart.
    bool vsync_claimed;
    bool present_waits;
    // Refresh period, also given to the pacer. Zero means unknown and must not be combined with
    // present_waits, which divides by it.
    nanoseconds display;
    nanoseconds work;
    // Added only after frames in which the pacer asked for a sleep.
    nanoseconds oversleep;
    std::size_t stall_frame;  // this frame works 100 ms (0: none)
    nanoseconds expected_period;
    // Whether the pacer does the pacing at the end of the run. It is true even for the 30 ms
    // frames, which are already longer than the target.
    bool expected_sleeps;
};

TEST(CoreFramePacer, HoldsTheDisplayRateOrAboutSixtyFramesWithoutWaitingForIt) {
    const nanoseconds frame = engine::FramePacer::kFrame;
    const nanoseconds hz144{6'944'444};
    const Loop loops[] = {
        {"no vsync", false, false, frame, milliseconds(5), nanoseconds(0), 0, frame, true},
        {"no vsync, sleeps overshoot", false, false, frame, milliseconds(5), milliseconds(1), 0,
         frame, true},
        {"no vsync, slow frames", false, false, frame, milliseconds(30), nanoseconds(0), 0,
         milliseconds(30), true},
        {"no vsync, one stall", false, false, frame, milliseconds(5), nanoseconds(0), 60, frame,
         true},
        {"vsync", true, true, frame, milliseconds(5), nanoseconds(0), 0, frame, false},
        {"vsync at 144 Hz", true, true, hz144, milliseconds(2), nanoseconds(0), 0, hz144, false},
        {"vsync ignored", true, false, frame, milliseconds(1), nanoseconds(0), 0, frame, true},
        {"vsync ignored, unknown refresh", true, false, nanoseconds(0), microseconds(300),
         nanoseconds(0), 0, frame, true},
    };
    for (const Loop& k : loops) {
        engine::FramePacer pacer(k.vsync_claimed, k.display);
        const engine::Instant origin{};
        engine::Instant now = origin;
        std::vector<engine::Instant> starts;
        for (std::size_t f = 0; f < 200; ++f) {
            starts.push_back(now);
            // The f != 0 test is needed because a stall_frame of 0 means no stall; without it the
            // first frame would stall in those cases.
            now += f == k.stall_frame && f != 0 ? milliseconds(100) : k.work;
            if (k.present_waits) {
                const auto since = (now - origin).count();
                const auto period = k.display.count();
                // Rounds up to the next refresh, and a time already on a refresh stays put. At 144
                // Hz, 2,000,000 ns becomes 6,944,444, and the next frame's 8,944,444 becomes
                // 13,888,888.
                now = origin + nanoseconds((since + period - 1) / period * period);
            }
            const nanoseconds wait = pacer.after_frame(now);
            ASSERT_GE(wait.count(), 0) << k.what;
            if (wait.count() > 0) {
                now += wait + k.oversleep;
            }
        }
        EXPECT_EQ(pacer.sleeps(), k.expected_sleeps) << k.what;
        // Past the first frames (where an ignored vsync is still trusted), no frame is shorter
        // than the expected period, and on average they are that long.
        nanoseconds shortest = nanoseconds::max();
        const std::size_t from = 20;
        for (std::size_t f = from + 1; f < starts.size(); ++f) {
            // starts[f] - starts[f - 1] is the length of frame f - 1, so this leaves out the
            // stalled frame itself. The frames after it are still checked: the pacer must not
            // shorten them to catch up.
            if (f != k.stall_frame + 1) {
                shortest = std::min(shortest, starts[f] - starts[f - 1]);
            }
        }
        const auto tolerance = microseconds(10);
        EXPECT_GE(shortest, k.expected_period - tolerance) << k.what;
        // A single 100 ms frame would lift the average far beyond the tolerance, so the stall case
        // checks only the shortest frame.
        if (k.stall_frame == 0) {
            // The differences between starts add up to last minus first, here over 200 - 1 - 20 =
            // 179 frames. In the overshoot case, 1 ms extra per sleep would fail this check unless
            // the pacer makes up for it.
            const nanoseconds average = (starts.back() - starts[from]) / (starts.size() - 1 - from);
            EXPECT_LE(average, k.expected_period + tolerance) << k.what;
        }
    }
}

}  // namespace pacing
