#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/plugins/camera.hpp"
#include "client/plugins/innsheet.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/world.hpp"
#include "client/refusals.hpp"
#include "client/shared.hpp"
#include "common/models.hpp"
#include "engine/app/prelude.hpp"
#include "engine/color/color.hpp"
#include "engine/render/sprite.hpp"
#include "engine/ui/node.hpp"

namespace client::plugins {

// The inn hub: the tile map of the server's inn layout, the portals, the players in the inn and
// the inn HUD with its portal list. Registers PendingInnRoster and PortalNotice; builds the scene
// on entering InInn and removes it on leaving; runs the inn's six per-frame systems in InInn.
struct InnPlugin {
    void build(engine::App& app) const;
};

namespace inn {

// ---- coordinates -------------------------------------------------------------------------------

// Scene position = server position − (832, 576).
inline constexpr float kOffsetX = 832.0F;
inline constexpr float kOffsetY = 576.0F;
inline constexpr float kTileSize = 32.0F;
// The server positions the local player can be predicted to: x 0..1632, y 0..1120.
inline constexpr float kMaxX = 1632.0F;
inline constexpr float kMaxY = 1120.0F;
// Walking speed in server units per second.
inline constexpr float kWalkSpeed = 128.0F;
// Portal sprites stand only on this row, at these columns.
inline constexpr std::uint64_t kPortalRow = 5;
// How long a notice stays under the portal list.
inline constexpr float kNoticeSecs = 4.0F;

// ---- components --------------------------------------------------------------------------------

// Every ground tile, door overlay, portal sprite and player sprite of the inn.
struct InnRoot {};
// The root node of the inn HUD.
struct InnHud {};
// The sprite of another player in the inn.
struct InnRemotePlayer {
    std::uint64_t id = 0;
};
// A portal sprite stepping through the four cells of its sheet row.
struct AnimatedPortal {
    engine::Timer timer = engine::Timer::repeating(0.18F);
    std::uint64_t frame = 0;
    std::uint32_t row = 0;
};
// A button of the portal list, with the world number it sends.
struct PortalBtn {
    std::uint8_t world_id = 0;
};
// The network line of the inn HUD.
struct StatsText {};
// The notice line under the portal list.
struct PortalNoticeText {};

// ---- resources ---------------------------------------------------------------------------------

// The notice under the portal list: a text and its one-shot timer, or none. It outlives the scene.
struct PortalNotice {
    struct Shown {
        std::string text;
        engine::Timer timer = engine::Timer::once(kNoticeSecs);
    };
    std::optional<Shown> notice;
};

// The ground of the scene: the layout it was built from (a later snapshot does not change what is
// drawn) and the blocks of kGroundBlock × kGroundBlock tiles that stand. Only the blocks around
// the camera are spawned, so the largest inn a frame can hold costs what a small one does.
struct InnGround {
    common::InnLayout layout;
    // Block (column, row) → the entities of its tiles.
    std::unordered_map<std::uint64_t, std::vector<engine::Entity>> blocks;
    // The block range kept in the last update: columns and rows from `first` to `last`.
    struct Range {
        std::uint64_t first_column = 1;
        std::uint64_t last_column = 0;
        std::uint64_t first_row = 1;
        std::uint64_t last_row = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    Range wanted;
};

// Tiles along each side of a ground block.
inline constexpr std::uint32_t kGroundBlock = 8;
// Beyond the half diagonal of the window, blocks are spawned this far ahead of the camera and
// removed once they are twice as far, so a camera walking to and fro does not churn them.
inline constexpr float kGroundMargin = kTileSize * kGroundBlock;

// ---- the layout --------------------------------------------------------------------------------

// The layout is usable only when it holds exactly width × height tiles.
[[nodiscard]] bool layout_complete(const common::InnLayout& layout);
// The tile at (column, row); null outside the layout and for every position of an incomplete one.
// Every read of the layout goes through here: a missing tile blocks and is not a portal.
[[nodiscard]] const common::InnTileKind* tile_at(const common::InnLayout& layout,
                                                 std::uint64_t column, std::uint64_t row);

// The ground shade of a floor square at (column, row): 0.3 + 0.015 × (((31c) ^ (17r)) mod 5).
[[nodiscard]] float floor_shade(std::uint32_t column, std::uint32_t row);
[[nodiscard]] engine::Color floor_color(std::uint32_t column, std::uint32_t row);
// The portal sheet row of a portal leading to `world_id`.
[[nodiscard]] std::uint32_t portal_sheet_row(std::uint8_t world_id);

inline constexpr engine::Color kVoidColor{0.04F, 0.02F, 0.01F, 1.0F};
inline constexpr engine::Color kSpawnColor{0.42F, 0.45F, 0.5F, 1.0F};

// ---- the scene ---------------------------------------------------------------------------------

// Spawns (deferred) another player's sprite at `at` (scene position with z): the hero (or the
// plain square without sheets), InnRemotePlayer and InnRoot, with its label and shadow. `color`
// is the player colour as floats; the label is cut to 256 bytes. Returns the reserved entity.
engine::Entity spawn_player_sprite(engine::Commands& commands, const HeroSheets* hero_sheets,
                                   common::CharacterClass character_class, common::Gender gender,
                                   engine::Color color, engine::Vec3 at, const std::string& label,
                                   std::uint64_t id);

// On entering InInn: the tiles, the portals, the local player, the roster (which it empties) and
// the HUD.
void setup_inn(engine::Commands commands, engine::Res<CurrentInnLayout> layout,
               engine::Res<LocalCharacter> character, engine::Res<InnSheet> inn_sheet,
               engine::Res<PortalSheet> portal_sheet,
               engine::Option<engine::Res<HeroSheets>> hero_sheets,
               engine::ResMut<PendingInnRoster> roster, engine::Res<engine::Time> time,
               engine::Local<RefusalLog> refused, engine::ResMut<InnGround> ground,
               engine::Option<engine::Res<engine::Window>> window,
               engine::Query<const engine::Transform&, engine::With<GameCamera>> cameras);
// Per frame in InInn, after the camera has moved: spawns the ground blocks that came near the
// camera and removes those it left behind.
void stream_inn_ground(engine::Commands commands, engine::ResMut<InnGround> ground,
                       engine::Res<InnSheet> inn_sheet, engine::Res<PortalSheet> portal_sheet,
                       engine::Option<engine::Res<engine::Window>> window,
                       engine::Query<const engine::Transform&, engine::With<GameCamera>> cameras);
// On leaving InInn: every InnRoot tree, then every InnHud tree.
void cleanup_inn(engine::ResMut<InnGround> ground,
                 engine::Query<engine::Entity, engine::With<InnRoot>> scene,
                 engine::Query<engine::Entity, engine::With<InnHud>> huds,
                 engine::Commands commands);

// ---- per frame in InInn ------------------------------------------------------------------------

using LocalSpriteQuery =
    engine::Query<engine::Transform&, engine::With<LocalPlayer>, engine::Without<InnRemotePlayer>>;

// Moves the local sprite with the held keys at 128 units a second against the layout's walls and
// chests (the server hears of the movement from the controls' Move messages).
void predict_local_movement(engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                            engine::Res<engine::Time> time,
                            engine::Query<const GameCamera&> cameras,
                            engine::Option<engine::Res<CurrentInnLayout>> layout,
                            engine::Option<engine::Res<LocalPlayerDead>> dead,
                            engine::Res<AutoRun> auto_run, engine::Res<RebindingAction> rebinding,
                            engine::Res<HudEditMode> edit, LocalSpriteQuery local);
// Corrections of the local position, other players coming, going and moving, the way into the
// world, and error notices.
void handle_server_msgs(
    engine::EventReader<ServerMsgEvent> events, engine::Res<StateEntry> entry,
    engine::Res<LocalAccountId> account, engine::Option<engine::Res<HeroSheets>> hero_sheets,
    engine::NextState<GameState> next_state, engine::ResMut<PortalNotice> notice,
    LocalSpriteQuery local,
    engine::Query<engine::Entity, const InnRemotePlayer&, engine::Transform&> remotes,
    engine::Res<engine::Time> time, engine::Local<RefusalLog> refused, engine::Commands commands);
// A pressed portal button sends Connect with its world number.
void handle_portal_btn(engine::Query<const engine::Interaction&, const PortalBtn&,
                                     engine::Changed<engine::Interaction>>
                           buttons,
                       engine::ResMut<ServerSender> sender);
void animate_portals(engine::Res<engine::Time> time,
                     engine::Query<AnimatedPortal&, engine::Sprite&> portals);
// The network line, whenever NetStats changed.
void update_stats_text(engine::Res<NetStats> stats,
                       engine::Query<engine::Text&, engine::With<StatsText>> lines);
void tick_portal_notice(engine::Res<engine::Time> time, engine::ResMut<PortalNotice> notice,
                        engine::Query<engine::Text&, engine::With<PortalNoticeText>> lines);

}  // namespace inn

}  // namespace client::plugins
