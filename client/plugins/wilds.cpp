/*
 * Draws the ground of the wilds shard tile by tile as the local player walks, and animates a
 * portal there. A player position becomes a tile coordinate, and a hash of that coordinate picks
 * the sheet cell, so the look of a tile need not be stored. WildsDiscovered carries the
 * exploration state between frames. Ground and portal share the WildsTile marker, by which
 * everything is removed on leaving the world.
 */
#include "client/plugins/wilds.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace client::plugins {

namespace {

constexpr std::array<std::uint32_t, 4> kWildsGround{54, 68, 70, 52};
constexpr std::array<std::uint32_t, 3> kWildsDecoration{7, 29, 30};
// The animation uses this many consecutive cells, starting at kWildsPortalCell.
constexpr std::uint32_t kPortalFrames = 4;

// floor(v) as a signed 32-bit integer, saturating at the limits; not-a-number gives 0.
std::int32_t saturating_floor(float v) {
    // Not-a-number fails both range comparisons below and would reach the cast, which is undefined
    // for it.
    if (std::isnan(v)) {
        return 0;
    }
    const float f = std::floor(v);
    // 2^31 is exact in a float; everything from it up is beyond the range.
    constexpr float kTop = 2147483648.0F;
    if (f >= kTop) {
        return std::numeric_limits<std::int32_t>::max();
    }
    // Strictly less: -2^31 itself fits the type and may be cast.
    if (f < -kTop) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(f);
}

}  // namespace

// Depends on nothing but the coordinate, so a tile looks the same on every visit. Negative
// coordinates wrap to large unsigned values, where the arithmetic is well defined. Changing a
// factor or a table redraws the whole ground.
std::uint32_t wilds_tile_cell(std::int32_t column, std::int32_t row) {
    const auto c = static_cast<std::uint64_t>(column);
    const auto r = static_cast<std::uint64_t>(row);
    const std::uint64_t h = ((31 * c) ^ (17 * r)) * kTileHashFactor;
    // About one tile in seven is decoration. The test and the choice use differently shifted parts
    // of the hash. Tile (0, 0) hashes to 0, passes the test and gets kWildsDecoration[0], cell 7.
    if ((h >> 4) % 7 == 0) {
        return kWildsDecoration[(h >> 8) % kWildsDecoration.size()];
    }
    return kWildsGround[h % kWildsGround.size()];
}

// Floors instead of truncating: a quotient of -0.25 belongs to tile -1, whereas truncation would
// merge it into tile 0.
WildsTileCoord wilds_tile_at(engine::Vec2 position) {
    return WildsTileCoord{saturating_floor((position.x + kServerToWorldOffset) / kTileSize),
                          saturating_floor((position.y + kServerToWorldOffset) / kTileSize)};
}

engine::Vec3 wilds_tile_centre(WildsTileCoord tile) {
    return {kFirstTileCentre + static_cast<float>(tile.column) * kTileSize,
            kFirstTileCentre + static_cast<float>(tile.row) * kTileSize, kGroundZ};
}

// The early returns come before last_tile is written, so a frame without a loaded sheet or a
// player loses nothing: the tile is revealed once both are there.
void reveal_wilds_tiles(
    engine::Res<CurrentShardId> shard, engine::Option<engine::Res<TileSheet>> sheet,
    engine::Res<engine::AssetServer> assets, engine::ResMut<WildsDiscovered> wilds,
    engine::Query<const engine::Transform&, engine::With<LocalPlayer>> local_player,
    engine::Commands commands) {
    if (shard->id != kWildsShard || !sheet) {
        return;
    }
    const TileSheet& tiles = (*sheet).get();
    if (!assets->is_loaded(tiles.image)) {
        return;
    }
    const engine::Transform* player = local_player.single();
    if (player == nullptr) {
        return;
    }
    const WildsTileCoord here = wilds_tile_at(player->translation.xy());
    // Standing on the same tile as last time is the common frame: it must not mark the map.
    if (wilds.read().last_tile == here) {
        return;
    }
    wilds->last_tile = here;
    reveal_disc(*wilds, here, [&](WildsTileCoord tile) {
        SheetSpriteBundle b =
            tile_sprite(tiles, wilds_tile_cell(tile.column, tile.row), wilds_tile_centre(tile));
        commands.spawn(std::move(b.sprite), b.transform, b.visibility, WildsTile{});
    });
}

void animate_wilds_portal(engine::Res<engine::Time> time,
                          engine::Query<WildsPortalAnim&, engine::Sprite&> portals) {
    const float delta = time->delta_secs();
    for (auto [anim, sprite] : portals) {
        // Checked through read() and before the tick, so a sprite without an atlas does not
        // advance its timer either.
        if (!sprite.read().texture_atlas) {
            continue;
        }
        if (!anim->timer.tick(delta).just_finished()) {
            continue;
        }
        // Wraps from frame 3 to 0. One call advances by a single frame at most, however long the
        // delta.
        anim->frame = (anim->frame + 1) % kPortalFrames;
        sprite->texture_atlas->index = kWildsPortalCell + anim->frame;
    }
}

// Runs once per entry, so shard id, sheet and portal list must be set before the state changes.
// Only the first listed portal is drawn.
void spawn_wilds_portal(engine::Res<CurrentShardId> shard,
                        engine::Option<engine::Res<PortalSheet>> sheet,
                        engine::Res<CurrentWorldPortals> portals, engine::Commands commands) {
    if (shard->id != kWildsShard || !sheet || portals->portals.empty()) {
        return;
    }
    const common::ZonePortal& first = portals->portals.front();
    const engine::Vec2 at = server_to_world(first.x, first.y);
    SheetSpriteBundle b =
        tile_sprite((*sheet).get(), kWildsPortalCell, engine::Vec3{at.x, at.y, kWildsPortalZ});
    // The WildsTile marker lets cleanup_wilds remove the portal together with the ground.
    commands.spawn(std::move(b.sprite), b.transform, b.visibility, WildsPortalAnim{}, WildsTile{});
}

// Tiles and discovery state must go together: with last_tile kept, returning to the same spot
// would reveal nothing.
void cleanup_wilds(engine::Query<engine::Entity, engine::With<WildsTile>> tiles,
                   engine::ResMut<WildsDiscovered> wilds, engine::Commands commands) {
    for (const engine::Entity e : tiles) {
        commands.entity(e).despawn();
    }
    *wilds = WildsDiscovered{};
}

void WildsPlugin::build(engine::App& app) const {
    app.init_resource<WildsDiscovered>();
    app.add_systems<spawn_wilds_portal>(engine::OnEnter(GameState::InWorld));
    app.add_systems<cleanup_wilds>(engine::OnExit(GameState::InWorld));
    app.add_systems(engine::Update, engine::group(engine::system<reveal_wilds_tiles>(),
                                                  engine::system<animate_wilds_portal>())
                                        .run_if(in_world()));
}

}  // namespace client::plugins
