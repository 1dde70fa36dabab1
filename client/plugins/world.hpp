#pragma once
// The world scene: remote players, dummies and the local player drawn from the server's state,
// their motion and the basic attack. The words it shares with other plugins are in
// vocabulary.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/vocabulary.hpp"
#include "client/refusals.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/models.hpp"
#include "common/protocol.hpp"
#include "engine/app/prelude.hpp"
#include "engine/color/color.hpp"
#include "engine/render/sprite.hpp"
#include "engine/transform/vec.hpp"

namespace client::plugins {

// ---- the world's own markers -------------------------------------------------------------

// The node under the local player's world sprite that carries its in-world health bar.
struct HpBarAnchor {};

// The fill sprite of a health bar, with the maximum the bar was built for.
struct HpBarFill {
    std::int32_t max_hp = 0;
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

// The player list of the last world snapshot, waiting for the next entry into the world.
struct PendingWorldSpawn {
    std::vector<common::PlayerSnapshot> players;
    // Players of the snapshot past the cap, counted and not kept.
    std::size_t beyond_cap = 0;

    // Keeps the first kMaxPlayers players of `snapshot` with a finite position, each id once.
    void take(const std::vector<common::PlayerSnapshot>& snapshot);
};

// Seconds until the next basic attack may be sent.
struct AttackGcd {
    float secs = 0.0F;
};

// ---- events --------------------------------------------------------------------------------

// The local player reached a new level.
struct LevelUpEvent {
    std::uint32_t new_level = 0;
};

// ---- helpers shared with the controls and the other scenes ---------------------------------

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

// ---- entity looks ----------------------------------------------------------------------------

// Scale of a hero sheet sprite (a 24 × 32 cell drawn 30 × 40); the plain square is drawn at 1.
inline constexpr float kHeroSpriteScale = 1.25F;
inline constexpr float kPlayerSquareSize = 40.0F;
inline constexpr float kDummySquareSize = 24.0F;
// A bat sheet sprite's scale (its 32 × 32 cell drawn 24 × 24).
inline constexpr float kBatSpriteScale = 0.75F;
// A hero's tint is the player colour moved this share of the way from white.
inline constexpr float kHeroTintShare = 0.35F;
inline constexpr float kLabelFontSize = 12.0F;
// Health bars: the local player's is 60 × 4, its centre 26 above the player's (before the HUD
// layout's offset); a dummy's is 36 × 4, 17 above. The local fill turns red at 0.3 and below.
inline constexpr float kLocalBarWidth = 60.0F;
inline constexpr float kDummyBarWidth = 36.0F;
inline constexpr float kBarHeight = 4.0F;
inline constexpr float kBarLift = 26.0F;
inline constexpr float kDummyBarLift = 17.0F;
inline constexpr float kLowBarShare = 0.3F;
// Labels longer than this many bytes are cut at a character boundary.
inline constexpr std::size_t kMaxLabelBytes = 256;
// Entities beyond these counts are not spawned.
using client::kMaxPlayers;
inline constexpr std::size_t kMaxDummies = 2048;

inline constexpr engine::Color kBarBackgroundColor{0.18F, 0.18F, 0.18F, 1.0F};
inline constexpr engine::Color kLocalBarColor{0.0F, 0.85F, 0.4F, 1.0F};
inline constexpr engine::Color kLocalBarLowColor{0.85F, 0.15F, 0.1F, 1.0F};
inline constexpr engine::Color kDummyBarColor{0.88F, 0.28F, 0.08F, 1.0F};
inline constexpr engine::Color kDummyHitColor{1.0F, 0.88F, 0.1F, 1.0F};
inline constexpr engine::Color kLabelShadowColor{0.0F, 0.0F, 0.0F, 0.75F};

// A dummy's colour by its kind (0, 1 or 2), normal and after DespawnDummy.
[[nodiscard]] engine::Color dummy_normal_color(std::uint8_t kind);
[[nodiscard]] engine::Color dummy_despawned_color(std::uint8_t kind);

// The share of a health bar that is filled: hp / max_hp clamped to [0, 1], and 1 (full) when
// max_hp is 0 or less.
[[nodiscard]] float bar_fill_ratio(std::int32_t hp, std::int32_t max_hp);

// Resizes a dummy's bar fill to `hp` of the fill's own max_hp (36 × f by 4 at x = (1 − f) × −18;
// y, z and colour stay).
void update_dummy_bar(const HpBarFill& fill, engine::Sprite& sprite, engine::Transform& transform,
                      std::int32_t hp);

// A player colour as floats (byte / 255), alpha 1.
[[nodiscard]] engine::Color player_color(common::PlayerColor c);

// A server text shown as a label: at most kMaxLabelBytes bytes, cut at a character boundary.
[[nodiscard]] std::string cut_label(std::string_view text);

// Spawns (deferred) one remote player tree at server position (x, y): the hero sprite (or the
// plain square without sheets), RemotePlayer, an empty SnapshotBuffer, and its name label with
// its shadow. Returns the reserved entity.
engine::Entity spawn_remote(engine::Commands& commands, const HeroSheets* hero_sheets,
                            common::CharacterClass character_class, common::Gender gender,
                            std::uint64_t account_id, float x, float y, engine::Color color,
                            const std::string& name);

// Spawns (deferred) one dummy tree from a SpawnDummy message: its sprite by kind (the bat sheet
// when present), Dummy, an empty SnapshotBuffer and its health bar. Returns the reserved entity.
engine::Entity spawn_dummy(engine::Commands& commands, const common::server_msg::SpawnDummy& msg,
                           const BatSheet* bat_sheet);

// What recv_server_messages reads besides its own resources, in one parameter.
struct WorldExtras {
    engine::Option<engine::Res<BatSheet>> bat_sheet;
    engine::Option<engine::Res<HeroSheets>> hero_sheets;
    engine::EventWriter<LevelUpEvent> level_ups;
    engine::State<GameState> state;
    engine::Res<engine::Time> time;
    engine::Query<engine::Entity, engine::With<LocalPlayer>, engine::With<SnapshotBuffer>>
        local_buffers;
    using Members =
        engine::ParamMembers<decltype(bat_sheet), decltype(hero_sheets), decltype(level_ups),
                             decltype(state), decltype(time), decltype(local_buffers)>;
};

// The id look-ups of recv_server_messages, kept from one run to the next while they hold.
struct MessageIndexCache;

// ---- the plugin ----------------------------------------------------------------------------

// The world scene: the world's resources and events, its entry and exit systems, and one fixed
// per-frame chain in which each member sees the deferred commands of the earlier ones applied
// (the order is WorldPlugin::build's).
struct WorldPlugin {
    void build(engine::App& app) const;
};

// Per-frame message systems (every state).
void cache_shard_id(engine::EventReader<ServerMsgEvent> events,
                    engine::ResMut<CurrentShardId> shard);
void cache_inn_roster(engine::EventReader<ServerMsgEvent> events,
                      engine::ResMut<PendingInnRoster> roster);
void recv_server_messages(
    engine::EventReader<ServerMsgEvent> events, engine::ResMut<LocalAccountId> account,
    engine::ResMut<PendingWorldSpawn> pending_spawn, engine::ResMut<CurrentWorldPortals> portals,
    engine::ResMut<LocalPlayerHp> hp, engine::ResMut<LocalPlayerDead> dead,
    engine::ResMut<LocalCharacter> character, engine::EventWriter<PlayerDiedEvent> deaths,
    engine::NextState<GameState> next_state, WorldExtras extras,
    engine::Query<engine::Entity, const RemotePlayer&, engine::Without<LocalPlayer>> remotes,
    engine::Query<engine::Entity, const Dummy&> dummies,
    engine::Query<engine::Entity, engine::With<Dummy>, engine::With<SnapshotBuffer>,
                  engine::Without<RemotePlayer>, engine::Without<LocalPlayer>>
        movable_dummies,
    engine::Query<engine::Entity, engine::With<LocalPlayer>> local_players,
    engine::Query<SnapshotBuffer&, engine::Option<const TeleportLerp&>> buffers,
    engine::Local<std::shared_ptr<MessageIndexCache>> cache, engine::Commands commands);
void handle_player_teleported(
    engine::EventReader<ServerMsgEvent> events, engine::Res<engine::Time> time,
    engine::Res<LocalAccountId> account,
    engine::Query<engine::Entity, engine::Transform&, SnapshotBuffer&, engine::With<LocalPlayer>>
        local_players,
    engine::Query<engine::Entity, const RemotePlayer&, engine::Transform&, SnapshotBuffer&,
                  engine::Without<LocalPlayer>>
        remotes,
    engine::Commands commands);

// Entry into and exit from the world.
void spawn_world_entities(engine::Commands commands, engine::ResMut<PendingWorldSpawn> pending,
                          engine::Res<LocalAccountId> account, engine::ResMut<LocalPlayerHp> hp,
                          engine::Res<LocalCharacter> character,
                          engine::Option<engine::Res<HeroSheets>> hero_sheets,
                          engine::Option<engine::Res<HudLayout>> layout,
                          engine::Res<engine::Time> time, engine::Local<RefusalLog> refused);
void reset_death_state(engine::ResMut<LocalPlayerDead> dead);
void reset_auto_run(engine::ResMut<AutoRun> auto_run);
void cleanup_world(engine::Query<engine::Entity, engine::With<LocalPlayer>> local_players,
                   engine::Query<engine::Entity, engine::With<RemotePlayer>> remotes,
                   engine::Query<engine::Entity, engine::With<Dummy>> dummies,
                   engine::Query<engine::Entity, engine::With<AttackFx>> effects,
                   engine::Commands commands);

// In the world: repaints the local player's bar whenever LocalPlayerHp was written.
void sync_world_hp_bar(
    engine::Res<LocalPlayerHp> hp,
    engine::Query<const engine::Children&, engine::With<LocalPlayer>> players,
    engine::Query<const engine::Children&, engine::With<HpBarAnchor>> anchors,
    engine::Query<engine::Sprite&, engine::Transform&, engine::With<HpBarFill>> fills);

// ---- motion (world_motion.cpp) ---------------------------------------------------------------

// Remote players and dummies are shown where the server had them this long ago; the local
// player is reconciled against its own delayed track.
inline constexpr float kInterpolationDelay = 0.1F;
inline constexpr float kWalkSpeed = 128.0F;
inline constexpr float kMaxWalkFrame = 0.5F;
inline constexpr float kMinInputLength = 0.001F;
inline constexpr float kWorldMin = -480.0F;
inline constexpr float kWorldMax = 480.0F;
inline constexpr float kWildsMax = 4000.0F;
inline constexpr std::uint8_t kWildsShard = 6;
inline constexpr float kReconcileDeadZone = 0.01F;
inline constexpr float kReconcileSnap = 96.0F;
inline constexpr float kReconcileRate = 6.0F;

// Glides every teleporting entity linearly from `from` to `to`; removes the glide (deferred) in
// the tick in which it reaches its duration.
void tick_teleport_lerp(engine::Res<engine::Time> time,
                        engine::Query<engine::Entity, TeleportLerp&, engine::Transform&> glides,
                        engine::Commands commands);
// Puts every remote player and dummy at its buffered position of now − 0.1 s; an empty buffer
// leaves the entity where it is.
void apply_snapshot_interpolation(
    engine::Res<engine::Time> time,
    engine::Query<const SnapshotBuffer&, engine::Transform&, engine::Without<LocalPlayer>,
                  engine::Without<TeleportLerp>>
        entities);
// Walks the local player from the held keys at 128 units a second, turned by the camera's yaw
// and kept inside the shard's bounds; nothing while dead, gliding, rebinding a key or editing
// the HUD.
void predict_local_movement(
    engine::Res<engine::Time> time, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
    engine::Res<LocalPlayerDead> dead, engine::Res<AutoRun> auto_run,
    engine::Res<CurrentShardId> shard, engine::Option<engine::Res<RebindingAction>> rebinding,
    engine::Option<engine::Res<HudEditMode>> edit,
    engine::Query<engine::Entity, engine::With<LocalPlayer>, engine::With<TeleportLerp>> gliding,
    engine::Query<const GameCamera&> cameras,
    engine::Query<engine::Transform&, engine::With<LocalPlayer>> players);
// Pulls the local player toward its server position of now − 0.1 s: not at all within 0.01,
// with a jump beyond 96, otherwise by 1 − e^(−6·dt) of the way.
void reconcile_local_player(engine::Res<engine::Time> time, engine::Res<LocalPlayerDead> dead,
                            engine::Query<const SnapshotBuffer&, engine::Transform&,
                                          engine::With<LocalPlayer>, engine::Without<TeleportLerp>>
                                players);

// ---- basic attack and hit effects (world_attack.cpp) -------------------------------------------

inline constexpr float kAttackCooldown = 1.0F;
inline constexpr float kAttackAnimSecs = 0.3F;
inline constexpr float kAttackFxSize = 10.0F;
inline constexpr float kAttackFxZ = 2.0F;

// The basic attack's reach for a class: 96 for the melee classes, 160 for the ranged ones.
[[nodiscard]] float attack_range(common::CharacterClass character_class);
// The colour of a class's attack effect.
[[nodiscard]] engine::Color attack_fx_color(common::CharacterClass character_class);

// Spawns (deferred) one attack effect: a burst at `target` for Warrior and Paladin, a bolt
// starting at `player` for Archer and Mage.
engine::Entity spawn_attack_fx(engine::Commands& commands, common::CharacterClass character_class,
                               engine::Vec2 player, engine::Vec2 target);

// Ends every finished hit flash, giving the dummy its normal colour back.
void tick_hit_flash(engine::Res<engine::Time> time,
                    engine::Query<engine::Entity, const Dummy&, engine::Sprite&, HitFlash&> flashes,
                    engine::Commands commands);
// Counts the attack cooldown down to 0; leaves it untouched while it is 0.
void tick_attack_gcd(engine::Res<engine::Time> time, engine::ResMut<AttackGcd> gcd);
// Flies each bolt and grows each burst while they fade; despawns them after their duration.
void tick_attack_fx(
    engine::Res<engine::Time> time,
    engine::Query<engine::Entity, AttackFx&, engine::Transform&, engine::Sprite&> effects,
    engine::Commands commands);

// While the left button is held or auto-attack is on and the cooldown has run out: attacks the
// dummy nearest the cursor when it is within the class's range (sends Attack, restarts the
// cooldown and the attack animation, shows the effect).
void handle_attack(engine::Res<engine::ButtonInput<engine::MouseButton>> mouse,
                   engine::Res<AutoAttackToggle> auto_attack, engine::Res<LocalPlayerDead> dead,
                   engine::Option<engine::Res<RebindingAction>> rebinding,
                   engine::Option<engine::Res<HudEditMode>> edit,
                   engine::Option<engine::Res<engine::Window>> window,
                   engine::Option<engine::Res<engine::PointerOverUi>> over_ui,
                   engine::Res<LocalCharacter> character, engine::ResMut<AttackGcd> gcd,
                   engine::Option<engine::ResMut<AttackAnimTimer>> anim,
                   engine::Option<engine::ResMut<ServerSender>> sender, GameCameraQuery cameras,
                   DummyQuery dummies, LocalPlayerQuery local_player, engine::Commands commands);

}  // namespace client::plugins
