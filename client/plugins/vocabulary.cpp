#include "client/plugins/vocabulary.hpp"

#include <algorithm>

namespace client::plugins {

// ---- snapshot buffers ----------------------------------------------------------------------

void SnapshotBuffer::push(float time, engine::Vec2 position) {
    samples.push_back(SnapshotSample{time, position});
    while (samples.size() > kCapacity) {
        samples.pop_front();
    }
}

engine::Vec2 SnapshotBuffer::position_at(float t) const {
    const std::size_t n = samples.size();
    const SnapshotSample* s = samples.data();
    if (t <= s[0].time) {
        return s[0].position;
    }
    if (t >= s[n - 1].time) {
        return s[n - 1].position;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const SnapshotSample& a = s[i];
        const SnapshotSample& b = s[i + 1];
        if (a.time <= t && t <= b.time) {
            float span = b.time - a.time;
            if (span < kMinSpan) {
                span = kMinSpan;
            }
            // Stepped as a glide is: between the two samples, however far apart they lie.
            const float f = std::clamp((t - a.time) / span, 0.0F, 1.0F);
            return engine::Vec2{finite_lerp(a.position.x, b.position.x, f),
                                finite_lerp(a.position.y, b.position.y, f)};
        }
    }
    // Only reachable with times out of order.
    return s[n - 1].position;
}

// ---- the world's run condition -------------------------------------------------------------

engine::Condition in_world() { return engine::in_state(GameState::InWorld); }

float finite_lerp(float from, float to, float f) {
    // In double the difference of two floats cannot overflow, and the result is kept between
    // the two ends, so it is as finite as they are.
    const double at =
        static_cast<double>(from) +
        (static_cast<double>(to) - static_cast<double>(from)) * static_cast<double>(f);
    return static_cast<float>(std::clamp(at, static_cast<double>(std::min(from, to)),
                                         static_cast<double>(std::max(from, to))));
}

}  // namespace client::plugins
