// The fixed ground of the ordinary shards: which cell each tile shows, the 900 tiles spawned in
// one frame once the sheet image is there, none in the wilds, and one ground per stay.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "tests/client/tiles_support.hpp"

namespace tiles_test {
namespace {

using client::plugins::shard_palette;
using client::plugins::shard_tile_cell;

std::uint32_t cell(std::uint8_t shard, std::uint32_t row, std::uint32_t column) {
    return shard_tile_cell(shard_palette(shard), row, column);
}

struct TileCase {
    std::uint8_t shard;
    std::uint32_t row;
    std::uint32_t column;
    std::uint32_t cell;
};

TEST(ShardTileCells, NamedTilesShowTheirCells) {
    constexpr std::array<TileCase, 7> kCases{{
        {0, 1, 1, 45},
        {0, 1, 2, 46},
        {0, 2, 1, 52},
        // The first decoration tile in row-then-column order, and the same tile in shard 1.
        {0, 1, 5, 29},
        {1, 1, 5, 63},
        // The same hash picks entry 3 of shard 3's five and entry 0 of shard 4's three.
        {3, 1, 1, 61},
        {4, 1, 1, 54},
    }};
    for (const TileCase& c : kCases) {
        EXPECT_EQ(cell(c.shard, c.row, c.column), c.cell)
            << "shard " << int{c.shard} << " row " << c.row << " column " << c.column;
    }
    // Tiles (1, 1) to (1, 4) are interior ground: no decoration comes before (1, 5).
    for (std::uint32_t column = 1; column < 5; ++column) {
        const std::uint32_t c = cell(0, 1, column);
        EXPECT_TRUE(c == 45 || c == 46 || c == 52) << column;
    }
}

TEST(ShardTileCells, TheCornersAreTheSameBorderCellsInEveryShard) {
    for (int shard = 0; shard < 256; ++shard) {
        if (shard == 6) {
            continue;
        }
        const auto s = static_cast<std::uint8_t>(shard);
        EXPECT_EQ(cell(s, 0, 0), 20U) << shard;
        EXPECT_EQ(cell(s, 0, 1), 21U) << shard;
        EXPECT_EQ(cell(s, 1, 0), 21U) << shard;
        EXPECT_EQ(cell(s, 29, 29), 21U) << shard;
    }
}

// Border cells 20, 21, 22 count 39, 39, 38; 157 decorations and 627 ground tiles in every shard
// (no shard lists a cell as both ground and decoration).
TEST(ShardTileCells, EveryShardHasTheSameShareOfBorderDecorationAndGround) {
    for (const int shard : {0, 1, 2, 3, 4, 5, 7, 200, 255}) {
        const auto s = static_cast<std::uint8_t>(shard);
        const client::plugins::TilePalette palette = shard_palette(s);
        std::map<std::uint32_t, int> border;
        int decoration = 0;
        int ground = 0;
        for (std::uint32_t row = 0; row < 30; ++row) {
            for (std::uint32_t column = 0; column < 30; ++column) {
                const std::uint32_t c = shard_tile_cell(palette, row, column);
                if (row == 0 || row == 29 || column == 0 || column == 29) {
                    ++border[c];
                } else if (std::find(palette.decoration.begin(), palette.decoration.end(), c) !=
                           palette.decoration.end()) {
                    ++decoration;
                } else {
                    ++ground;
                }
            }
        }
        EXPECT_EQ(border, (std::map<std::uint32_t, int>{{20, 39}, {21, 39}, {22, 38}})) << shard;
        EXPECT_EQ(decoration, 157) << shard;
        EXPECT_EQ(ground, 627) << shard;
    }
}

TEST(ShardTileCells, ShardFiveAndEveryNumberAboveSixDrawTheDefaultGround) {
    for (const int shard : {7, 8, 100, 200, 255}) {
        for (std::uint32_t row = 0; row < 30; ++row) {
            for (std::uint32_t column = 0; column < 30; ++column) {
                ASSERT_EQ(cell(static_cast<std::uint8_t>(shard), row, column), cell(5, row, column))
                    << shard << " " << row << " " << column;
            }
        }
    }
    // Shard 5 differs from the named shards.
    EXPECT_NE(cell(5, 1, 5), cell(0, 1, 5));
}

// ---- the ground in the running world ---------------------------------------------------------

using ShardGround = GroundApp;

TEST_F(ShardGround, AllNineHundredTilesAppearInOneFrameAtTheirPlaces) {
    load_images();
    enter(0);
    ASSERT_TRUE(tiles_spawned());
    ASSERT_EQ(count<WorldTile>(), 900U);

    // Shard 0's cells, counted over the spawned tiles.
    EXPECT_EQ(
        cells<WorldTile>(),
        (std::map<std::uint32_t, int>{
            {20, 39}, {21, 39}, {22, 38}, {29, 80}, {30, 77}, {45, 210}, {46, 208}, {52, 209}}));

    // Each tile is the sheet's cell for its row and column, untinted, at scale 2 and z −10.
    std::map<std::pair<int, int>, int> seen;
    for (auto [sprite, t] :
         world()
             .query<const engine::Sprite&, const engine::Transform&, engine::With<WorldTile>>()) {
        const int column = static_cast<int>(t.translation.x + 464) / 32;
        const int row = static_cast<int>(t.translation.y + 464) / 32;
        ASSERT_EQ(t.translation.x, static_cast<float>(column * 32 - 464));
        ASSERT_EQ(t.translation.y, static_cast<float>(row * 32 - 464));
        ASSERT_EQ(t.translation.z, -10.0F);
        ASSERT_EQ(t.scale, (engine::Vec3{2, 2, 2}));
        ASSERT_EQ(t.rotation, 0.0F);
        ASSERT_EQ(sprite.image, tile_sheet().image);
        ASSERT_TRUE(sprite.texture_atlas.has_value());
        ASSERT_EQ(sprite.texture_atlas->layout, tile_sheet().layout);
        ASSERT_EQ(sprite.texture_atlas->index,
                  cell(0, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column)));
        ASSERT_EQ(sprite.color, engine::colors::kWhite);
        ASSERT_FALSE(sprite.custom_size.has_value());
        ++seen[{row, column}];
    }
    // Every (row, column) of 0 to 29 once: the corners lie at ±464.
    EXPECT_EQ(seen.size(), 900U);
    EXPECT_EQ(seen.begin()->first, (std::pair{0, 0}));
    EXPECT_EQ(seen.rbegin()->first, (std::pair{29, 29}));

    // Later frames build nothing more.
    frame();
    frame();
    EXPECT_EQ(count<WorldTile>(), 900U);
}

TEST_F(ShardGround, ShardThreeDrawsCellFortyFourOnThreeFifthsOfItsGround) {
    load_images();
    enter(3);
    const std::map<std::uint32_t, int> c = cells<WorldTile>();
    EXPECT_EQ(c.at(44), 371);
    EXPECT_EQ(c.at(61) + c.at(45), 627 - 371);
}

TEST_F(ShardGround, TheGroundWaitsForTheSheetImage) {
    enter(0);
    frame();
    EXPECT_EQ(count<WorldTile>(), 0U);
    EXPECT_FALSE(tiles_spawned());

    load_images();
    frame();
    EXPECT_EQ(count<WorldTile>(), 900U);
    EXPECT_TRUE(tiles_spawned());
}

TEST_F(ShardGround, AnImageThatFailsLeavesTheShardBare) {
    // The probe sheet's handle is replaced by one of a file that is not there.
    world().resource_mut<TileSheet>().image =
        world().resource<engine::AssetServer>().load("no-such-sheet.png");
    load_images();
    ASSERT_EQ(world().resource<engine::AssetServer>().load_state(tile_sheet().image),
              engine::LoadState::Failed);
    enter(0);
    frame();
    EXPECT_EQ(count<WorldTile>(), 0U);
    EXPECT_FALSE(tiles_spawned());
}

TEST_F(ShardGround, TheWildsHaveNoGroundUntilTheShardChangesWithinTheStay) {
    load_images();
    enter(6);
    frame();
    EXPECT_EQ(count<WorldTile>(), 0U);
    EXPECT_FALSE(tiles_spawned());

    // Still in the world, now on shard 2: its ground comes in the next frame, whole.
    change_shard(2);
    frame();
    EXPECT_EQ(count<WorldTile>(), 900U);
    EXPECT_EQ(cells<WorldTile>()[31] + cells<WorldTile>()[39] + cells<WorldTile>()[47], 157);
}

TEST_F(ShardGround, AShardChangeWithinTheStayKeepsTheFirstGround) {
    load_images();
    enter(0);
    const std::map<std::uint32_t, int> before = cells<WorldTile>();
    change_shard(4);
    frame();
    EXPECT_EQ(world().resource<client::CurrentShardId>().id, 4);
    EXPECT_EQ(count<WorldTile>(), 900U);
    EXPECT_EQ(cells<WorldTile>(), before);
}

TEST_F(ShardGround, EachStayBuildsItsOwnGroundFromScratch) {
    load_images();
    enter(0);
    std::vector<Entity> first = all<WorldTile>();

    leave_for_inn();
    EXPECT_EQ(count<WorldTile>(), 0U);
    for (const Entity e : first) {
        EXPECT_FALSE(world().alive(e));
    }

    // Back into a different shard: its ground alone, not piled on the old one.
    enter(3);
    EXPECT_EQ(count<WorldTile>(), 900U);
    EXPECT_EQ(cells<WorldTile>().at(44), 371);

    // And into the same shard once more.
    leave_for_inn();
    enter(3);
    EXPECT_EQ(count<WorldTile>(), 900U);
}

}  // namespace
}  // namespace tiles_test
