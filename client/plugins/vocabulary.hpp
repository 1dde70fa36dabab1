#pragma once
// The words the client's scenes share: who is who among the sprites (the local player, remote
// players, dummies), the server positions an entity is drawn from, the local player's state that
// the world, the controls and the HUD panels read, the camera's turn and the attack animation.
// Every plugin that speaks of these includes this header; it includes no plugin.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "client/state.hpp"
#include "engine/app/prelude.hpp"
#include "engine/transform/vec.hpp"

namespace client::plugins {

// ---- markers and identity ----------------------------------------------------------------

// The local player's sprite entity (the world's local player, or the inn's local sprite).
struct LocalPlayer {};

// Another player of a world shard.
struct RemotePlayer {
    std::uint64_t account_id = 0;
};

// A server-driven enemy or training dummy.
struct Dummy {
    // The server's id, the target id of attacks.
    std::uint32_t id = 0;
    // MobKind index: 0 TargetDummy, 1 TrainingDummy, 2 Bat.
    std::uint8_t kind = 0;
};

// The single camera's turn in degrees, counter-clockwise positive; the camera entity is rotated
// about z by it. Changes only in 15-degree steps and is never wrapped.
struct GameCamera {
    float yaw_deg = 0.0F;
};

// Degrees as radians, the unit of transforms and of the trigonometry.
[[nodiscard]] constexpr float radians(float degrees) {
    return degrees * (std::numbers::pi_v<float> / 180.0F);
}

// ---- server positions --------------------------------------------------------------------

// One server position of an entity, in client world coordinates (server position − 480), taken
// at the frame clock's elapsed seconds.
struct SnapshotSample {
    float time = 0.0F;
    engine::Vec2 position;

    friend bool operator==(const SnapshotSample&, const SnapshotSample&) = default;
};

// A double-ended queue of at most 16 samples in fixed storage, so that appending never
// allocates. When full, push_back drops the oldest sample first. Each sample is stored once, in a
// window that slides along twice the capacity: the samples are always contiguous from data(),
// oldest first, and when the window reaches the end of the storage, the kept samples move back to
// its start (15 samples once in every 17 appends).
class SampleRing {
  public:
    static constexpr std::size_t kCapacity = 16;

    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const SnapshotSample* data() const { return slots_.data() + head_; }

    [[nodiscard]] SnapshotSample& operator[](std::size_t i) { return slots_[head_ + i]; }
    [[nodiscard]] const SnapshotSample& operator[](std::size_t i) const {
        return slots_[head_ + i];
    }
    [[nodiscard]] SnapshotSample& at(std::size_t i) {
        check(i);
        return (*this)[i];
    }
    [[nodiscard]] const SnapshotSample& at(std::size_t i) const {
        check(i);
        return (*this)[i];
    }
    [[nodiscard]] SnapshotSample& front() { return (*this)[0]; }
    [[nodiscard]] const SnapshotSample& front() const { return (*this)[0]; }
    [[nodiscard]] SnapshotSample& back() { return (*this)[size_ - 1]; }
    [[nodiscard]] const SnapshotSample& back() const { return (*this)[size_ - 1]; }

    void push_back(SnapshotSample sample) {
        if (size_ == kCapacity) {
            pop_front();
        }
        if (head_ + size_ == slots_.size()) {
            // A copy of fixed length (what lies before the kept samples comes along unread).
            constexpr std::size_t kMoved = kCapacity - 1;
            std::copy_n(slots_.end() - kMoved, kMoved, slots_.begin());
            head_ -= static_cast<std::uint32_t>(slots_.size() - kMoved);
        }
        slots_[head_ + size_] = sample;
        ++size_;
    }
    void pop_front() {
        ++head_;
        --size_;
    }
    void clear() {
        head_ = 0;
        size_ = 0;
    }

  private:
    void check(std::size_t i) const {
        if (i >= size_) {
            throw std::out_of_range("SampleRing::at");
        }
    }

    // First, so that an append touches the line it writes and, mostly, no other.
    std::uint32_t head_ = 0;
    std::uint32_t size_ = 0;
    std::array<SnapshotSample, 2 * kCapacity> slots_{};
};

// The newest server positions of an entity, oldest first.
struct SnapshotBuffer {
    static constexpr std::size_t kCapacity = SampleRing::kCapacity;
    static constexpr float kMinSpan = 0.000001F;

    SampleRing samples;

    // Appends at the back; when kCapacity are held, the oldest is dropped first.
    void push(float time, engine::Vec2 position) {
        samples.push_back(SnapshotSample{time, position});
    }
    // The position at time t, interpolated between the neighbouring samples; none when empty.
    [[nodiscard]] std::optional<engine::Vec2> sample_at(float t) const {
        if (samples.empty()) {
            return std::nullopt;
        }
        return position_at(t);
    }
    // sample_at for a buffer that is not empty; apart so the optional is built in the caller.
    // Inline (below): it runs for every moving entity every frame, and a call costs as much as
    // the search.
    [[nodiscard]] engine::Vec2 position_at(float t) const;
};

// ---- the local player ----------------------------------------------------------------------

// The account id of the logged-in user (0 until the first LoginOk).
struct LocalAccountId {
    std::uint64_t id = 0;
};

// The local player's hit points. Every write marks it changed; the bars redraw on a change.
struct LocalPlayerHp {
    std::int32_t hp = 0;
    std::int32_t max_hp = 0;
};

// The local player is dead (set on a PlayerDied for the local account, cleared on entering the
// world and by a death-screen choice).
struct LocalPlayerDead {
    bool dead = false;
};

// The auto-attack switch of the controls.
struct AutoAttackToggle {
    bool on = false;
};

// The auto-run switch of the controls; cleared on entering the inn or the world.
struct AutoRun {
    bool on = false;
};

// The local player's attack animation: started by the basic attack (0.3 s) and by an ability
// cast result (0.4 s), played out by the abilities' tick_attack_anim.
struct AttackAnimTimer {
    bool active = false;
    float remaining = 0.0F;
};

// ---- events --------------------------------------------------------------------------------

// The local player died; the killer's name exactly as the server sent it.
struct PlayerDiedEvent {
    std::string killed_by;
};

// ---- coordinates and the world's run condition ------------------------------------------------

// Server coordinates to client world coordinates: the server position minus 480 on both axes.
inline constexpr float kServerToWorldOffset = 480.0F;
[[nodiscard]] constexpr engine::Vec2 server_to_world(float x, float y) {
    return {x - kServerToWorldOffset, y - kServerToWorldOffset};
}

// The run condition of the world's per-frame systems.
[[nodiscard]] engine::Condition in_world();

// from + (to − from) × f for f in [0, 1], without overflow: finite whenever both ends are.
[[nodiscard]] inline float finite_lerp(float from, float to, float f) {
    // In double the difference of two floats cannot overflow, and the result is kept between
    // the two ends, so it is as finite as they are. (Rounding to float keeps the order, so
    // clamping after it gives what clamping in double would.)
    const double at =
        static_cast<double>(from) +
        (static_cast<double>(to) - static_cast<double>(from)) * static_cast<double>(f);
    return std::clamp(static_cast<float>(at), std::min(from, to), std::max(from, to));
}

inline engine::Vec2 SnapshotBuffer::position_at(float t) const {
    const std::size_t n = samples.size();
    const SnapshotSample* s = samples.data();
    if (t <= s[0].time) {
        return s[0].position;
    }
    if (t >= s[n - 1].time) {
        return s[n - 1].position;
    }
    // The first pair a, b with a.time <= t <= b.time: the first b at or after t, as every earlier
    // sample lies before t (one comparison a sample, in any order of times).
    std::size_t k = 1;
    while (k < n && !(t <= s[k].time)) {
        ++k;
    }
    if (k == n) {
        // Only reachable with a time that is not a number.
        return s[n - 1].position;
    }
    const SnapshotSample& a = s[k - 1];
    const SnapshotSample& b = s[k];
    float span = b.time - a.time;
    if (span < kMinSpan) {
        span = kMinSpan;
    }
    // Stepped as a glide is: between the two samples, however far apart they lie.
    const float f = std::clamp((t - a.time) / span, 0.0F, 1.0F);
    return engine::Vec2{finite_lerp(a.position.x, b.position.x, f),
                        finite_lerp(a.position.y, b.position.y, f)};
}

}  // namespace client::plugins
