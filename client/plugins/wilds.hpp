#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "client/plugins/spritesheet.hpp"
#include "client/plugins/tiles.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "engine/app/prelude.hpp"
#include "engine/assets/assets.hpp"
#include "engine/render/sprite.hpp"

namespace client::plugins {

// The wilds: 140 by 140 tiles of 32 units from −480 to 4000 on both axes.
inline constexpr std::int32_t kWildsTiles = 140;
inline constexpr std::size_t kWildsTileCount =
    static_cast<std::size_t>(kWildsTiles) * static_cast<std::size_t>(kWildsTiles);
// Tiles within this many steps on each axis, and with dx² + dy² below kRevealDiscLimit, are
// revealed around the player.
inline constexpr std::int32_t kRevealRadius = 9;
inline constexpr std::int32_t kRevealDiscLimit = 82;
// The portal's first cell and z.
inline constexpr std::uint32_t kWildsPortalCell = 12;
inline constexpr float kWildsPortalZ = 1.0F;

// A tile of the wilds: its column and its row.
struct WildsTileCoord {
    std::int32_t column = 0;
    std::int32_t row = 0;
    friend bool operator==(const WildsTileCoord&, const WildsTileCoord&) = default;
};

// What the player has uncovered in this stay: one flag per tile (index row × 140 + column), and
// the player's tile as of the last reveal.
struct WildsDiscovered {
    std::vector<bool> discovered = std::vector<bool>(kWildsTileCount, false);
    std::optional<WildsTileCoord> last_tile;
};

// On every revealed tile and on the wilds portal.
struct WildsTile {};

// The portal's loop through cells 12 to 15 of the portal sheet.
struct WildsPortalAnim {
    engine::Timer timer = engine::Timer::repeating(0.18F);
    std::uint32_t frame = 0;
};

// The cell of wilds tile (column, row), both within the map: ground, or for about one tile in
// seven a decoration, picked by a hash of the two.
[[nodiscard]] std::uint32_t wilds_tile_cell(std::int32_t column, std::int32_t row);

// The tile under client position (x, y); each coordinate saturates into 32 bits (not-a-number
// gives 0).
[[nodiscard]] WildsTileCoord wilds_tile_at(engine::Vec2 position);

// The centre of a wilds tile in client coordinates, at ground depth.
[[nodiscard]] engine::Vec3 wilds_tile_centre(WildsTileCoord tile);

// Marks every undiscovered tile of the disc around `centre` that lies on the map and calls
// `reveal(tile)` for each, rows first; returns how many. Offsets are added in 64 bits, so a centre
// at the limits of 32 bits is safe.
template <class F>
std::size_t reveal_disc(WildsDiscovered& wilds, WildsTileCoord centre, F&& reveal) {
    std::size_t revealed = 0;
    for (std::int64_t dy = -kRevealRadius; dy <= kRevealRadius; ++dy) {
        const std::int64_t row = static_cast<std::int64_t>(centre.row) + dy;
        if (row < 0 || row >= kWildsTiles) {
            continue;
        }
        for (std::int64_t dx = -kRevealRadius; dx <= kRevealRadius; ++dx) {
            if (dx * dx + dy * dy >= kRevealDiscLimit) {
                continue;
            }
            const std::int64_t column = static_cast<std::int64_t>(centre.column) + dx;
            if (column < 0 || column >= kWildsTiles) {
                continue;
            }
            const auto index = static_cast<std::size_t>(row * kWildsTiles + column);
            if (wilds.discovered[index]) {
                continue;
            }
            wilds.discovered[index] = true;
            ++revealed;
            reveal(
                WildsTileCoord{static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)});
        }
    }
    return revealed;
}

// In the world, in the wilds, once the tile image has loaded: whenever the single local player
// stands on another tile than at the last pass, spawns the tiles of the disc around it not yet
// revealed.
void reveal_wilds_tiles(
    engine::Res<CurrentShardId> shard, engine::Option<engine::Res<TileSheet>> sheet,
    engine::Res<engine::AssetServer> assets, engine::ResMut<WildsDiscovered> wilds,
    engine::Query<const engine::Transform&, engine::With<LocalPlayer>> local_player,
    engine::Commands commands);
// In the world: steps the portal's loop, one cell per 0.18 seconds at most once a frame.
void animate_wilds_portal(engine::Res<engine::Time> time,
                          engine::Query<WildsPortalAnim&, engine::Sprite&> portals);
// On entering the world: the portal at the first portal of the wilds' list, if there is one.
void spawn_wilds_portal(engine::Res<CurrentShardId> shard,
                        engine::Option<engine::Res<PortalSheet>> sheet,
                        engine::Res<CurrentWorldPortals> portals, engine::Commands commands);
// On leaving the world: the tiles and the portal go, and the map is forgotten.
void cleanup_wilds(engine::Query<engine::Entity, engine::With<WildsTile>> tiles,
                   engine::ResMut<WildsDiscovered> wilds, engine::Commands commands);

// The wilds, revealed around the player as they walk, with their portal.
struct WildsPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::plugins
