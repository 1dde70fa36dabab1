#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

enum class TimerMode { Once, Repeating };

// A countdown advanced explicitly with the frame delta. A one-shot timer finishes when its elapsed
// time reaches the duration (inclusive) and then stays finished; a repeating timer counts how many
// periods ended during one tick and keeps the remainder, so its cadence does not drift.
class Timer {
  public:
    Timer() = default;
    Timer(float duration_secs, TimerMode mode)
        : duration_(std::max(0.0F, duration_secs)), mode_(mode) {}

    [[nodiscard]] static Timer once(float secs) { return Timer(secs, TimerMode::Once); }
    [[nodiscard]] static Timer repeating(float secs) { return Timer(secs, TimerMode::Repeating); }

    Timer& tick(float delta_secs) {
        times_finished_ = 0;
        if (paused_) {
            // A paused repeating timer ends no period in this tick; a one-shot stays as it was.
            if (mode_ == TimerMode::Repeating) {
                finished_ = false;
            }
            return *this;
        }
        const double delta = std::max(0.0F, delta_secs);
        const double duration = duration_;
        if (mode_ == TimerMode::Once) {
            if (finished_) {
                return *this;
            }
            elapsed_ += delta;
            if (elapsed_ >= duration) {
                elapsed_ = duration;
                finished_ = true;
                times_finished_ = 1;
            }
            return *this;
        }
        elapsed_ += delta;
        finished_ = false;
        if (duration <= 0.0) {
            // A zero period ends once per tick.
            elapsed_ = 0.0;
            finished_ = true;
            times_finished_ = 1;
        } else if (elapsed_ >= duration) {
            const double periods = std::floor(elapsed_ / duration);
            times_finished_ = static_cast<std::uint32_t>(periods);
            elapsed_ -= periods * duration;
            finished_ = true;
        }
        return *this;
    }

    // Finished during the latest tick.
    [[nodiscard]] bool just_finished() const { return times_finished_ > 0; }
    // One-shot: has reached its duration; repeating: ended a period during the latest tick.
    [[nodiscard]] bool finished() const { return finished_; }
    // Periods that ended during the latest tick (one-shot: 0 or 1).
    [[nodiscard]] std::uint32_t times_finished_this_tick() const { return times_finished_; }

    [[nodiscard]] float elapsed_secs() const { return static_cast<float>(elapsed_); }
    [[nodiscard]] float duration_secs() const { return duration_; }
    [[nodiscard]] float remaining_secs() const {
        return static_cast<float>(std::max(0.0, static_cast<double>(duration_) - elapsed_));
    }
    [[nodiscard]] float fraction() const {
        return duration_ <= 0.0F ? 1.0F : static_cast<float>(elapsed_ / duration_);
    }
    [[nodiscard]] TimerMode mode() const { return mode_; }

    void set_duration(float secs) { duration_ = std::max(0.0F, secs); }
    void set_elapsed(float secs) { elapsed_ = std::max(0.0F, secs); }
    void reset() {
        elapsed_ = 0.0;
        finished_ = false;
        times_finished_ = 0;
    }
    void pause() { paused_ = true; }
    void unpause() { paused_ = false; }
    [[nodiscard]] bool paused() const { return paused_; }

  private:
    float duration_ = 0.0F;
    TimerMode mode_ = TimerMode::Once;
    double elapsed_ = 0.0;
    bool finished_ = false;
    bool paused_ = false;
    std::uint32_t times_finished_ = 0;
};

}  // namespace engine
