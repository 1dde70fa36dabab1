/*
 * Lays the ground of an ordinary shard as a fixed square of sprites. Once the sheet's image has
 * loaded, one run picks a cell for each tile and spawns it, and a flag keeps later frames from
 * doing it again. The cell depends only on shard, row and column, through hashes instead of random
 * numbers, so a shard looks the same on each visit. Leaving the world removes the tiles, and
 * entering it clears the flag.
 */
#include "client/plugins/tiles.hpp"

#include <array>

namespace client::plugins {

namespace {

constexpr std::array<std::uint32_t, 3> kBorderCells{20, 21, 22};

constexpr std::array<std::uint32_t, 3> kGround0{45, 46, 52};
constexpr std::array<std::uint32_t, 2> kDecoration0{29, 30};
constexpr std::array<std::uint32_t, 5> kGround1{45, 46, 52, 68, 70};
constexpr std::array<std::uint32_t, 3> kDecoration1{7, 55, 63};
constexpr std::array<std::uint32_t, 6> kGround2{45, 46, 52, 68, 70, 44};
constexpr std::array<std::uint32_t, 3> kDecoration2{31, 39, 47};
// Cell 44 fills three of the five places, so remainders 0, 1 and 2 of h % 5 all give it.
constexpr std::array<std::uint32_t, 5> kGround3{44, 44, 44, 61, 45};
constexpr std::array<std::uint32_t, 2> kDecoration3{63, 29};
constexpr std::array<std::uint32_t, 3> kGround4{54, 68, 70};
constexpr std::array<std::uint32_t, 2> kDecoration4{7, 30};
constexpr std::array<std::uint32_t, 4> kGroundDefault{45, 46, 52, 68};
constexpr std::array<std::uint32_t, 2> kDecorationDefault{63, 55};

constexpr std::uint32_t kLastTile = kShardTiles - 1;

}  // namespace

// The spans point into the constant arrays above, which live as long as the program, so a palette
// can be copied and kept freely.
TilePalette shard_palette(std::uint8_t shard) {
    switch (shard) {
        case 0:
            return {kGround0, kDecoration0};
        case 1:
            return {kGround1, kDecoration1};
        case 2:
            return {kGround2, kDecoration2};
        case 3:
            return {kGround3, kDecoration3};
        case 4:
            return {kGround4, kDecoration4};
        default:
            return {kGroundDefault, kDecorationDefault};
    }
}

std::uint32_t shard_tile_cell(const TilePalette& palette, std::uint32_t row, std::uint32_t column) {
    // Widened before multiplying: tile (28, 28) already gives 48 × 28 = 1344 times the factor, far
    // beyond 32 bits.
    const std::uint64_t r = row;
    const std::uint64_t c = column;
    if (row == 0 || row == kLastTile || column == 0 || column == kLastTile) {
        // 7, 13 and the factor each leave 1 when divided by 3, so the index equals (column + row)
        // % 3 and the cells run 20, 21, 22 in turn along an edge: tile (0, 1) gets 21.
        const std::uint64_t b = (7 * c + 13 * r) * kTileHashFactor;
        return kBorderCells[b % kBorderCells.size()];
    }
    const std::uint64_t h = (31 * c + 17 * r) * kTileHashFactor;
    // Shifting gives the ground-or-decoration test and the decoration pick different bits from the
    // ground pick. In shard 0, tile (1, 1) has h >> 4 with remainder 3, so it is ground, and h % 3
    // = 0 picks 45. Tile (5, 5) has remainder 0, and (h >> 8) % 2 = 1 picks decoration 30.
    if ((h >> 4) % 5 != 0) {
        return palette.ground[h % palette.ground.size()];
    }
    return palette.decoration[(h >> 8) % palette.decoration.size()];
}

void reset_tiles_spawned(engine::ResMut<TilesSpawned> spawned) { spawned->spawned = false; }

void despawn_tiles(engine::Query<engine::Entity, engine::With<WorldTile>> tiles,
                   engine::Commands commands) {
    for (const engine::Entity e : tiles) {
        commands.entity(e).despawn_recursive();
    }
}

void spawn_tiles_when_ready(engine::ResMut<TilesSpawned> spawned, engine::Res<CurrentShardId> shard,
                            engine::Res<TileSheet> sheet, engine::Res<engine::AssetServer> assets,
                            engine::Commands commands) {
    // Read without marking: after the ground stands this is all the system does each frame.
    if (spawned.read().spawned || shard->id == kWildsShard) {
        return;
    }
    // The flag is still false here, so the next frame tries again until the image is ready.
    if (!assets->is_loaded(sheet->image)) {
        return;
    }
    spawned->spawned = true;
    const TilePalette palette = shard_palette(shard->id);
    for (std::uint32_t row = 0; row < kShardTiles; ++row) {
        for (std::uint32_t column = 0; column < kShardTiles; ++column) {
            // Column 29 is centred at −464 + 29 × 32 = 464, and half a tile more reaches the edge
            // at 480.
            const engine::Vec3 at{kFirstTileCentre + static_cast<float>(column) * kTileSize,
                                  kFirstTileCentre + static_cast<float>(row) * kTileSize, kGroundZ};
            SheetSpriteBundle tile = tile_sprite(*sheet, shard_tile_cell(palette, row, column), at);
            // despawn_tiles finds tiles by WorldTile alone; one spawned without it would outlast
            // the stay.
            commands.spawn(std::move(tile.sprite), tile.transform, tile.visibility, WorldTile{});
        }
    }
}

void TilePlugin::build(engine::App& app) const {
    app.init_resource<TilesSpawned>();
    app.add_systems<reset_tiles_spawned>(engine::OnEnter(GameState::InWorld));
    app.add_systems<despawn_tiles>(engine::OnExit(GameState::InWorld));
    app.add_systems(engine::Update, engine::system<spawn_tiles_when_ready>().run_if(in_world()));
}

}  // namespace client::plugins
