// Motion in a world shard: teleport glides, remote entities shown slightly in the past, the
// local player predicted from the held keys and pulled toward its server positions. Only x and y
// of a translation are ever written, and nothing here allocates.

#include <algorithm>
#include <cmath>

#include "client/plugins/world.hpp"

namespace client::plugins {

// While a glide lasts it alone moves the entity: apply_snapshot_interpolation and
// reconcile_local_player leave out entities with TeleportLerp, and predict_local_movement returns
// early. Normal motion resumes once the deferred removal is applied.
void tick_teleport_lerp(engine::Res<engine::Time> time,
                        engine::Query<engine::Entity, TeleportLerp&, engine::Transform&> glides,
                        engine::Commands commands) {
    const float dt = time->delta_secs();
    for (auto [e, lerp, transform] : glides) {
        lerp->elapsed += dt;
        const TeleportLerp& l = lerp.read();
        // Clamping makes the last tick land on `to` however long the frame was; a duration of 0
        // goes there at once.
        const float f = l.duration > 0.0F ? std::clamp(l.elapsed / l.duration, 0.0F, 1.0F) : 1.0F;
        transform->translation.x = finite_lerp(l.from.x, l.to.x, f);
        transform->translation.y = finite_lerp(l.from.y, l.to.y, f);
        if (l.elapsed >= l.duration) {
            commands.entity(e).remove<TeleportLerp>();
        }
    }
}

void apply_snapshot_interpolation(
    engine::Res<engine::Time> time,
    engine::Query<const SnapshotBuffer&, engine::Transform&, engine::Without<LocalPlayer>,
                  engine::Without<TeleportLerp>>
        entities) {
    // All entities are sampled at one shared moment: at 12.5 s of elapsed time they are shown as
    // of 12.4 s.
    const float t = time->elapsed_secs() - kInterpolationDelay;
    for (auto [buffer, transform] : entities) {
        if (const std::optional<engine::Vec2> p = buffer.sample_at(t)) {
            transform->translation.x = p->x;
            transform->translation.y = p->y;
        }
    }
}

void predict_local_movement(
    engine::Res<engine::Time> time, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
    engine::Res<LocalPlayerDead> dead, engine::Res<AutoRun> auto_run,
    engine::Res<CurrentShardId> shard, engine::Option<engine::Res<RebindingAction>> rebinding,
    engine::Option<engine::Res<HudEditMode>> edit,
    engine::Query<engine::Entity, engine::With<LocalPlayer>, engine::With<TeleportLerp>> gliding,
    engine::Query<const GameCamera&> cameras,
    engine::Query<engine::Transform&, engine::With<LocalPlayer>> players) {
    if (dead->dead) {
        return;
    }
    // No Move goes out while a key is being rebound or the HUD is edited, so a step taken then
    // would only be pulled back.
    if ((rebinding && (*rebinding)->action.has_value()) || (edit && (*edit)->active)) {
        return;
    }
    if (!gliding.is_empty()) {
        return;
    }
    engine::Mut<engine::Transform> player = players.single();
    if (!player) {
        return;
    }
    const engine::Vec2 d = movement_input(*keys, auto_run->on);
    const float length = d.length();
    // Opposite held keys cancel to length 0; returning here also keeps the division by length
    // below from yielding NaN.
    if (length < kMinInputLength) {
        return;
    }
    float yaw = 0.0F;
    if (const GameCamera* camera = cameras.single()) {
        yaw = radians(camera->yaw_deg);
    }
    // Normalising keeps diagonals from being faster: (1, 1) has length 1.414 and becomes about
    // (0.707, 0.707).
    const engine::Vec2 n = d / length;
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    // Turns the direction counterclockwise by the yaw: at 90 degrees, forward (0, 1) becomes (−1,
    // 0).
    const engine::Vec2 r{n.x * c - n.y * s, n.x * s + n.y * c};
    // The frame time is capped at 0.5 s, so one step is at most 64 units: a 2 s stall moves the
    // player 64, not 256.
    const float step = std::min(time->delta_secs(), kMaxWalkFrame) * kWalkSpeed;
    // Only the upper bound depends on the shard; −480 is the lower one everywhere.
    const float upper = shard->id == kWildsShard ? kWildsMax : kWorldMax;
    const engine::Vec3 from = player.read().translation;
    player->translation.x = std::clamp(from.x + r.x * step, kWorldMin, upper);
    player->translation.y = std::clamp(from.y + r.y * step, kWorldMin, upper);
}

void reconcile_local_player(engine::Res<engine::Time> time, engine::Res<LocalPlayerDead> dead,
                            engine::Query<const SnapshotBuffer&, engine::Transform&,
                                          engine::With<LocalPlayer>, engine::Without<TeleportLerp>>
                                players) {
    if (dead->dead) {
        return;
    }
    auto row = players.single();
    if (!row.has_value()) {
        return;
    }
    auto& [buffer, transform] = *row;
    const std::optional<engine::Vec2> target =
        buffer.sample_at(time->elapsed_secs() - kInterpolationDelay);
    if (!target.has_value()) {
        return;
    }
    const engine::Vec2 at = transform.read().translation.xy();
    const engine::Vec2 error = *target - at;
    const float e = error.length();
    if (e <= kReconcileDeadZone) {
        return;
    }
    // The server position stands as the result when the error is above 96; an error of exactly 96
    // is still eased.
    engine::Vec2 next = *target;
    if (e <= kReconcileSnap) {
        // The exponential makes the pull independent of frame rate, since two short frames leave
        // the same share of a fixed error as one of their combined length. At 1/60 s the share is
        // 1 − e^(−0.1), about 0.095, so an error of 10 shrinks by about 0.95.
        next = at + error * (1.0F - std::exp(-kReconcileRate * time->delta_secs()));
    }
    transform->translation.x = next.x;
    transform->translation.y = next.y;
}

}  // namespace client::plugins
