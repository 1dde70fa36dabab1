#pragma once

#include <chrono>
#include <cstdint>

#include "engine/time/time.hpp"

namespace engine {

// Keeps a frame runner from running faster than the display. Where presenting waits for the
// display's refresh, that wait paces the loop and nothing is added, unless frames keep coming
// back much faster than the display refreshes (a driver that ignores the request); then, as
// without vsync at all, the runner sleeps out the rest of a frame of about 1/60 s.
class FramePacer {
  public:
    static constexpr std::chrono::nanoseconds kFrame{16'666'667};
    // Consecutive frames shorter than half a refresh after which presenting is taken not to wait.
    static constexpr int kFastFramesToDistrust = 10;

    // `display_period`: one refresh of the display; zero or less when unknown (taken as 1/60 s).
    FramePacer(bool presenting_waits, std::chrono::nanoseconds display_period)
        : trust_present_(presenting_waits),
          display_period_(display_period.count() > 0 ? display_period : kFrame) {}

    // Called after each frame has been presented, with the time then; returns how long to sleep
    // before the next frame starts.
    [[nodiscard]] std::chrono::nanoseconds after_frame(Instant now) {
        if (trust_present_) {
            if (frames_ > 0 && now - last_ < display_period_ / 2) {
                ++fast_frames_;
            } else {
                fast_frames_ = 0;
            }
            last_ = now;
            ++frames_;
            if (fast_frames_ < kFastFramesToDistrust) {
                return std::chrono::nanoseconds::zero();
            }
            trust_present_ = false;
        }
        // Frames start on a fixed schedule, so oversleeping one frame shortens the next wait; a
        // frame more than one period late starts the schedule again rather than racing to catch
        // up.
        if (!scheduled_) {
            next_start_ = now;
            scheduled_ = true;
        }
        next_start_ += kFrame;
        if (next_start_ <= now) {
            if (now - next_start_ > kFrame) {
                next_start_ = now;
            }
            return std::chrono::nanoseconds::zero();
        }
        return next_start_ - now;
    }

    // Whether the pacer sleeps (presenting does not wait for the display).
    [[nodiscard]] bool sleeps() const { return !trust_present_; }

  private:
    bool trust_present_;
    std::chrono::nanoseconds display_period_;
    Instant last_{};
    std::uint64_t frames_ = 0;
    int fast_frames_ = 0;
    bool scheduled_ = false;
    Instant next_start_{};
};

}  // namespace engine
