/*
 * Steps the frame clock: update_time reads the wall clock, frame_delta turns the gap since the
 * previous frame into a bounded delta, and Time adds it up.
 */
#include "engine/time/time.hpp"

namespace engine {

double frame_delta(const TimeUpdate& mode, std::optional<Instant> last, Instant now) {
    if (mode.mode == TimeUpdate::Mode::Manual) {
        return mode.manual_delta;
    }
    if (!last.has_value()) {
        return 0.0;
    }
    // With max_delta 0.25, a stall of 3 s counts as 0.25 s.
    return std::clamp(seconds_between(*last, now), 0.0, mode.max_delta);
}

void update_time(ResMut<Time> time, Res<TimeUpdate> mode, Res<WallClock> clock,
                 Local<std::optional<Instant>> last_wall) {
    const Instant now = clock->now();
    // The wall time is remembered in manual mode too, so a switch back to the real clock measures
    // one frame and not the whole manual stretch.
    const double delta = frame_delta(*mode, *last_wall, now);
    *last_wall = now;
    time->advance_by(delta);
}

}  // namespace engine
