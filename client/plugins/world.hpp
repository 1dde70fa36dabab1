#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/net.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/models.hpp"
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

// The node under the local player's world sprite that carries its in-world health bar.
struct HpBarAnchor {};

// The fill sprite of a health bar, with the maximum the bar was built for.
struct HpBarFill {
    std::int32_t max_hp = 0;
};

// One server position of an entity, in client world coordinates (server position − 480), taken
// at the frame clock's elapsed seconds.
struct SnapshotSample {
    float time = 0.0F;
    engine::Vec2 position;

    friend bool operator==(const SnapshotSample&, const SnapshotSample&) = default;
};

// The newest server positions of an entity, oldest first.
struct SnapshotBuffer {
    static constexpr std::size_t kCapacity = 16;
    static constexpr float kMinSpan = 0.000001F;

    std::deque<SnapshotSample> samples;

    // Appends at the back, then drops the oldest until at most kCapacity remain.
    void push(float time, engine::Vec2 position);
    // The position at time t, interpolated between the neighbouring samples; none when empty.
    [[nodiscard]] std::optional<engine::Vec2> sample_at(float t) const;
};

// A teleport glide: linear from `from` to `to` over `duration` seconds (always above 0).
struct TeleportLerp {
    engine::Vec2 from;
    engine::Vec2 to;
    float elapsed = 0.0F;
    float duration = 0.0F;
};

// An attack effect: a bolt flying from `from` to `to` (moving), or a burst at `to`.
struct AttackFx {
    float elapsed = 0.0F;
    float duration = 0.2F;
    engine::Vec2 from;
    engine::Vec2 to;
    bool moving = false;
};

// A dummy's hit flash; it ends when the timer finishes.
struct HitFlash {
    engine::Timer timer = engine::Timer::once(0.12F);
};

// ---- resources -----------------------------------------------------------------------------

// The account id of the logged-in user (0 until the first LoginOk).
struct LocalAccountId {
    std::uint64_t id = 0;
};

// The player list of the last world snapshot, waiting for the next entry into the world.
struct PendingWorldSpawn {
    std::vector<common::PlayerSnapshot> players;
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

// Seconds until the next basic attack may be sent.
struct AttackGcd {
    float secs = 0.0F;
};

// ---- events --------------------------------------------------------------------------------

// The local player died; the killer's name exactly as the server sent it.
struct PlayerDiedEvent {
    std::string killed_by;
};

// The local player reached a new level.
struct LevelUpEvent {
    std::uint32_t new_level = 0;
};

// ---- helpers shared with the controls and the other scenes ---------------------------------

// Server coordinates to client world coordinates: the server position minus 480 on both axes.
inline constexpr float kServerToWorldOffset = 480.0F;
[[nodiscard]] constexpr engine::Vec2 server_to_world(float x, float y) {
    return {x - kServerToWorldOffset, y - kServerToWorldOffset};
}

// The run condition of the world's per-frame systems.
[[nodiscard]] engine::Condition in_world();

// The movement direction from the held keys: y is +1 for KeyW/ArrowUp and −1 for
// KeyS/ArrowDown, x is +1 for KeyD/ArrowRight and −1 for KeyA/ArrowLeft; with auto_run and no
// direction, (0, 1). Not normalised.
[[nodiscard]] engine::Vec2 movement_input(const engine::ButtonInput<engine::KeyCode>& keys,
                                          bool auto_run);

// The queries the cursor helpers read; a system declares them as parameters and passes them on.
using GameCameraQuery = engine::Query<const engine::GlobalTransform&, engine::With<GameCamera>>;
using DummyQuery = engine::Query<const Dummy&, const engine::GlobalTransform&>;
using LocalPlayerQuery = engine::Query<const engine::GlobalTransform&, engine::With<LocalPlayer>>;

// Within this distance of the cursor (strictly) a dummy can be picked.
inline constexpr float kCursorPickRadius = 32.0F;

// The cursor's world position through the single game camera; none without a window (null),
// with zero or several game cameras, or while the cursor is outside the window.
[[nodiscard]] std::optional<engine::Vec2> cursor_world_pos(const engine::Window* window,
                                                           GameCameraQuery& cameras);

// The dummy nearest `point` among those strictly closer than kCursorPickRadius (on a tie the
// earlier spawned), with its id and position; greyed dummies count.
[[nodiscard]] std::optional<std::pair<std::uint32_t, engine::Vec2>> closest_dummy_to_cursor(
    DummyQuery& dummies, engine::Vec2 point);

// The id of the dummy nearest the cursor, when it lies within `range` of the single local player;
// the next-nearest dummy is never tried.
[[nodiscard]] std::optional<std::uint32_t> cursor_ability_target(const engine::Window* window,
                                                                 GameCameraQuery& cameras,
                                                                 DummyQuery& dummies,
                                                                 LocalPlayerQuery& local_player,
                                                                 float range);

// ---- the plugin ----------------------------------------------------------------------------

// The world scene. It registers, in this order: the nine resources LocalAccountId,
// PendingWorldSpawn, LocalPlayerHp, LocalPlayerDead, CurrentWorldPortals, CurrentShardId,
// AutoAttackToggle, AutoRun, AttackGcd (defaults, only if absent); the events PlayerDiedEvent and
// LevelUpEvent; the world's entry and exit systems; and one fixed per-frame chain, each member
// seeing the deferred commands of the earlier ones applied:
//    1 cache_shard_id               always
//    2 cache_inn_roster             always
//    3 recv_server_messages         always
//    4 sync_world_hp_bar            in InWorld
//    5 handle_player_teleported     always
//    6 tick_teleport_lerp           in InWorld
//    7 apply_snapshot_interpolation in InWorld
//    8 predict_local_movement       in InWorld, also after camera_rotate
//    9 reconcile_local_player       in InWorld
//   10 tick_hit_flash               in InWorld
//   11 tick_bat_animation           in InWorld
//   12 tick_hero_animation          always
//   13 tick_attack_gcd              in InWorld
//   14 tick_attack_fx               in InWorld
//   15 handle_attack                in InWorld
// Members that are not built yet keep their slot in WorldPlugin::build as a comment.
struct WorldPlugin {
    void build(engine::App& app) const;
};

// Per-frame message systems (every state).
void cache_shard_id(engine::EventReader<ServerMsgEvent> events,
                    engine::ResMut<CurrentShardId> shard);
void cache_inn_roster(engine::EventReader<ServerMsgEvent> events,
                      engine::ResMut<PendingInnRoster> roster);

}  // namespace client::plugins
