#pragma once

#include <cstdint>
#include <span>

#include "client/plugins/spritesheet.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "engine/app/prelude.hpp"
#include "engine/assets/assets.hpp"

namespace client::plugins {

// The ground of an ordinary shard: 30 by 30 tiles of 32 units over −480 to 480 on both axes.
inline constexpr std::uint32_t kShardTiles = 30;
inline constexpr float kTileSize = 32.0F;
// Column 0 and row 0 are centred here; ground lies at z −10, under everything else.
inline constexpr float kFirstTileCentre = -464.0F;
inline constexpr float kGroundZ = -10.0F;
// The multiplier of the cell hashes.
inline constexpr std::uint64_t kTileHashFactor = 2654435761ULL;

// The ground of the current stay in the world has been spawned.
struct TilesSpawned {
    bool spawned = false;
};

// Every ground tile of a shard, and nothing else.
struct WorldTile {};

// The sheet cells a shard draws its interior from; an entry listed twice is drawn twice as often.
struct TilePalette {
    std::span<const std::uint32_t> ground;
    std::span<const std::uint32_t> decoration;
};

// The palette of a shard: shards 0 to 4 their own, every other number the default one (the wilds,
// kWildsShard, build no ground and never ask).
[[nodiscard]] TilePalette shard_palette(std::uint8_t shard);

// The cell of tile (row, column) of a shard: a border cell on the outer ring, else a ground cell
// or, for about one tile in five, a decoration cell, all picked by hashes of row and column.
[[nodiscard]] std::uint32_t shard_tile_cell(const TilePalette& palette, std::uint32_t row,
                                            std::uint32_t column);

// On entering the world: the ground of the new stay is still to be built.
void reset_tiles_spawned(engine::ResMut<TilesSpawned> spawned);
// On leaving the world: every ground tile goes, with its descendants.
void despawn_tiles(engine::Query<engine::Entity, engine::With<WorldTile>> tiles,
                   engine::Commands commands);
// In the world: once the tile image has loaded, spawns all 900 tiles of the shard in one frame
// (none in the wilds), then does nothing more for the rest of the stay.
void spawn_tiles_when_ready(engine::ResMut<TilesSpawned> spawned, engine::Res<CurrentShardId> shard,
                            engine::Res<TileSheet> sheet, engine::Res<engine::AssetServer> assets,
                            engine::Commands commands);

// The fixed ground of the ordinary shards.
struct TilePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
