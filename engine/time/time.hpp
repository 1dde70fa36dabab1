#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include "engine/ecs/system_param.hpp"

namespace engine {

// The monotonic wall clock.
using Instant = std::chrono::steady_clock::time_point;
[[nodiscard]] inline Instant wall_now() { return std::chrono::steady_clock::now(); }
[[nodiscard]] inline double seconds_between(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// The monotonic wall clock as a resource: real by default; a test can pin it and move it by hand
// (to play a long stall, say), and the real frame clock then follows it.
class WallClock {
  public:
    [[nodiscard]] Instant now() const { return pinned_.has_value() ? *pinned_ : wall_now(); }
    [[nodiscard]] bool is_manual() const { return pinned_.has_value(); }

    // Stops the clock at `at` (default: the real time now).
    void pin(Instant at = wall_now()) { pinned_ = at; }
    // Moves a pinned clock forward (pins it first if it runs).
    void advance(std::chrono::nanoseconds by) {
        if (!pinned_.has_value()) {
            pin();
        }
        *pinned_ += by;
    }
    void use_real() { pinned_.reset(); }

  private:
    std::optional<Instant> pinned_;
};

// The frame clock: advanced once per frame in the First stage.
class Time {
  public:
    [[nodiscard]] float delta_secs() const { return static_cast<float>(delta_); }
    [[nodiscard]] double delta_secs_f64() const { return delta_; }
    [[nodiscard]] float elapsed_secs() const { return static_cast<float>(elapsed_); }
    [[nodiscard]] double elapsed_secs_f64() const { return elapsed_; }
    // Frames advanced so far.
    [[nodiscard]] std::uint64_t frame_count() const { return frames_; }

    void advance_by(double delta) {
        delta_ = std::max(0.0, delta);
        elapsed_ += delta_;
        ++frames_;
    }

  private:
    double delta_ = 0.0;
    double elapsed_ = 0.0;
    std::uint64_t frames_ = 0;
};

// How the frame clock advances. With the real clock one frame's delta is the wall time since the
// previous frame, at most max_delta, so after a long stall the frame clock lags the wall clock; the
// first frame has delta 0. A manual clock advances every frame by manual_delta, uncapped, which
// lets tests feed any delta.
struct TimeUpdate {
    enum class Mode { RealClock, Manual };
    Mode mode = Mode::RealClock;
    double manual_delta = 0.0;
    double max_delta = 0.25;

    [[nodiscard]] static TimeUpdate manual(double seconds_per_frame) {
        return TimeUpdate{Mode::Manual, seconds_per_frame, 0.25};
    }
};

// The delta of the frame starting at `now` whose predecessor started at `last` (none for the
// first frame).
[[nodiscard]] double frame_delta(const TimeUpdate& mode, std::optional<Instant> last, Instant now);

// The time update of the First stage.
void update_time(ResMut<Time> time, Res<TimeUpdate> mode, Res<WallClock> clock,
                 Local<std::optional<Instant>> last_wall);

}  // namespace engine
