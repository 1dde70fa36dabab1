#include "engine/time/time.hpp"

namespace engine {

void update_time(ResMut<Time> time, Res<TimeUpdate> mode, Local<std::optional<Instant>> last_wall) {
    const Instant now = wall_now();
    double delta = 0.0;
    if (mode->mode == TimeUpdate::Mode::Manual) {
        delta = mode->manual_delta;
    } else if (last_wall->has_value()) {
        delta = std::min(seconds_between(**last_wall, now), mode->max_delta);
    }
    *last_wall = now;
    time->advance_by(delta);
}

}  // namespace engine
