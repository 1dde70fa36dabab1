// The wilds: the cell of each tile, the player's tile, the disc revealed around it once per tile
// and stay, the animated portal, and everything forgotten on leaving the world.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "tests/client/tiles_support.hpp"

namespace tiles_test {
namespace {

using client::plugins::reveal_disc;
using client::plugins::wilds_tile_at;
using client::plugins::wilds_tile_cell;
using client::plugins::WildsPortalAnim;
using client::plugins::WildsTileCoord;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(WildsCells, NamedTilesShowTheirCells) {
    struct Case {
        std::int32_t column;
        std::int32_t row;
        std::uint32_t cell;
    };
    constexpr std::array<Case, 7> kCases{{
        {0, 0, 7},
        {1, 0, 29},
        {0, 1, 29},
        {1, 1, 30},
        {15, 15, 70},
        {70, 70, 54},
        {139, 139, 70},
    }};
    for (const Case& c : kCases) {
        EXPECT_EQ(wilds_tile_cell(c.column, c.row), c.cell) << c.column << ", " << c.row;
    }
}

TEST(WildsCells, TheWholeMapHasItsShareOfEachCell) {
    std::map<std::uint32_t, int> cells;
    for (std::int32_t row = 0; row < 140; ++row) {
        for (std::int32_t column = 0; column < 140; ++column) {
            ++cells[wilds_tile_cell(column, row)];
        }
    }
    // 2827 decorations and 16773 ground tiles.
    EXPECT_EQ(cells,
              (std::map<std::uint32_t, int>{
                  {7, 936}, {29, 954}, {30, 937}, {52, 4205}, {54, 4175}, {68, 4199}, {70, 4194}}));
}

TEST(WildsTileAt, PositionsFallIntoTilesWithSaturation) {
    struct Case {
        float x;
        float y;
        WildsTileCoord tile;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<Case, 10> cases{{
        {-480.0F, -480.0F, {0, 0}},
        {-480.5F, -480.0F, {-1, 0}},
        {-448.0F, -448.01F, {1, 0}},
        {0.0F, 0.0F, {15, 15}},
        {3999.9F, 4000.0F, {139, 140}},
        {nan, 0.0F, {0, 15}},
        {1e30F, -1e30F, {kMax, kMin}},
        {inf, -inf, {kMax, kMin}},
        // The largest float below 2^31 tiles still converts exactly.
        {2147483520.0F * 32.0F - 480.0F, 0.0F, {2147483520, 15}},
        {-2147483648.0F * 32.0F - 480.0F, 0.0F, {kMin, 15}},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(wilds_tile_at({c.x, c.y}), c.tile) << c.x << ", " << c.y;
    }
}

std::set<std::pair<int, int>> reveal_from_scratch(WildsTileCoord centre) {
    WildsDiscovered wilds;
    std::set<std::pair<int, int>> tiles;
    const std::size_t n = reveal_disc(wilds, centre, [&](WildsTileCoord t) {
        EXPECT_TRUE(tiles.insert({t.column, t.row}).second);
    });
    EXPECT_EQ(n, tiles.size());
    std::size_t flagged = 0;
    for (const bool f : wilds.discovered) {
        flagged += f ? 1 : 0;
    }
    EXPECT_EQ(flagged, tiles.size());
    return tiles;
}

TEST(WildsReveal, TheDiscHoldsTwoHundredFiftyThreeTilesInTheOpen) {
    const auto tiles = reveal_from_scratch({70, 70});
    EXPECT_EQ(tiles.size(), 253U);
    // 9² + 1² = 82 lies outside, 9² + 0² inside.
    EXPECT_TRUE(tiles.contains({79, 70}));
    EXPECT_TRUE(tiles.contains({70, 79}));
    EXPECT_TRUE(tiles.contains({61, 70}));
    EXPECT_FALSE(tiles.contains({79, 71}));
    EXPECT_FALSE(tiles.contains({71, 79}));
    EXPECT_FALSE(tiles.contains({61, 61}));
}

TEST(WildsReveal, OnlyThePartOnTheMapIsRevealed) {
    struct Case {
        WildsTileCoord centre;
        std::size_t tiles;
    };
    const std::array<Case, 9> cases{{
        {{0, 0}, 73},
        {{139, 139}, 73},
        {{139, 0}, 73},
        // Standing in column −1: columns 0 to 8 of the disc remain.
        {{-1, 70}, 117},
        {{-10, 70}, 0},
        {{70, 149}, 0},
        // At the limits of 32 bits nothing overflows and nothing is on the map.
        {{kMax, kMax}, 0},
        {{kMin, kMin}, 0},
        {{kMin, 70}, 0},
    }};
    for (const Case& c : cases) {
        const auto tiles = reveal_from_scratch(c.centre);
        EXPECT_EQ(tiles.size(), c.tiles) << c.centre.column << ", " << c.centre.row;
        for (const auto& [column, row] : tiles) {
            ASSERT_TRUE(column >= 0 && column < 140 && row >= 0 && row < 140);
        }
    }
    EXPECT_EQ(reveal_from_scratch({-1, 70}).begin()->first, 0);
    EXPECT_EQ(reveal_from_scratch({-1, 70}).rbegin()->first, 8);
}

// One tile along a row or column reveals at most 19 new tiles, one tile diagonally at most 25;
// in the open exactly that many.
TEST(WildsReveal, AStepRevealsAtMostNineteenStraightAndTwentyFiveDiagonally) {
    struct Step {
        std::int32_t dx;
        std::int32_t dy;
        std::size_t most;
    };
    constexpr std::array<Step, 8> kSteps{{{1, 0, 19},
                                          {-1, 0, 19},
                                          {0, 1, 19},
                                          {0, -1, 19},
                                          {1, 1, 25},
                                          {-1, 1, 25},
                                          {1, -1, 25},
                                          {-1, -1, 25}}};
    const auto none = [](WildsTileCoord) {};
    for (const Step& s : kSteps) {
        WildsDiscovered open;
        reveal_disc(open, {70, 70}, none);
        EXPECT_EQ(reveal_disc(open, {70 + s.dx, 70 + s.dy}, none), s.most) << s.dx << s.dy;
        // Stepping back onto revealed ground reveals nothing.
        EXPECT_EQ(reveal_disc(open, {70, 70}, none), 0U);

        // A walk of 160 steps from beyond one corner across the map and out at the other side.
        WildsDiscovered walk;
        WildsTileCoord at{s.dx > 0 ? -10 : 149, s.dy > 0 ? -10 : 149};
        if (s.dx == 0) {
            at.column = 40;
        }
        if (s.dy == 0) {
            at.row = 100;
        }
        reveal_disc(walk, at, none);
        for (int i = 0; i < 160; ++i) {
            at = {at.column + s.dx, at.row + s.dy};
            ASSERT_LE(reveal_disc(walk, at, none), s.most) << i;
        }
    }
}

// ---- the wilds in the running world ----------------------------------------------------------

using Wilds = GroundApp;

// Server position of the centre of wilds tile (column, row).
float centre(std::int32_t tile) { return static_cast<float>(tile) * 32.0F + 16.0F; }

TEST_F(Wilds, EnteringRevealsTheDiscAroundThePlayer) {
    load_images();
    enter(6, centre(70), centre(70));
    EXPECT_EQ(count<WildsTile>(), 253U);
    // No ground of an ordinary shard.
    EXPECT_EQ(count<WorldTile>(), 0U);
    EXPECT_EQ(discovered().last_tile, (WildsTileCoord{70, 70}));

    // Each tile shows its cell, untinted, at its place, scale 2 and z −10.
    for (auto [sprite, t] :
         world()
             .query<const engine::Sprite&, const engine::Transform&, engine::With<WildsTile>>()) {
        const int column = static_cast<int>(t.translation.x + 464) / 32;
        const int row = static_cast<int>(t.translation.y + 464) / 32;
        ASSERT_EQ(t.translation, (engine::Vec3{static_cast<float>(column * 32 - 464),
                                               static_cast<float>(row * 32 - 464), -10.0F}));
        ASSERT_LT((column - 70) * (column - 70) + (row - 70) * (row - 70), 82);
        ASSERT_TRUE(discovered().discovered[static_cast<std::size_t>(row * 140 + column)]);
        ASSERT_EQ(t.scale, (engine::Vec3{2, 2, 2}));
        ASSERT_EQ(sprite.image, tile_sheet().image);
        ASSERT_TRUE(sprite.texture_atlas.has_value());
        ASSERT_EQ(sprite.texture_atlas->layout, tile_sheet().layout);
        ASSERT_EQ(sprite.texture_atlas->index, wilds_tile_cell(column, row));
        ASSERT_EQ(sprite.color, engine::colors::kWhite);
    }
}

TEST_F(Wilds, NewTilesComeOnlyWhenThePlayerEntersAnotherTile) {
    load_images();
    enter(6, centre(70), centre(70));
    ASSERT_EQ(count<WildsTile>(), 253U);

    // Within the same tile: nothing.
    teleport(centre(70) + 15.0F, centre(70) - 15.0F);
    frame();
    EXPECT_EQ(count<WildsTile>(), 253U);

    // One tile to the right: 19 new ones.
    teleport(centre(71), centre(70));
    frame();
    EXPECT_EQ(count<WildsTile>(), 253U + 19U);
    EXPECT_EQ(discovered().last_tile, (WildsTileCoord{71, 70}));

    // Far away on fresh ground a whole disc, then one tile diagonally: 25 more.
    teleport(centre(100), centre(30));
    frame();
    EXPECT_EQ(count<WildsTile>(), 2U * 253U + 19U);
    teleport(centre(99), centre(31));
    frame();
    EXPECT_EQ(count<WildsTile>(), 2U * 253U + 19U + 25U);

    // Back onto revealed ground: the tile is noted, nothing is spawned twice.
    teleport(centre(70), centre(70));
    frame();
    EXPECT_EQ(count<WildsTile>(), 2U * 253U + 19U + 25U);
    EXPECT_EQ(discovered().last_tile, (WildsTileCoord{70, 70}));
}

TEST_F(Wilds, APlayerInTheCornerOrOffTheMapRevealsWhatLiesOnIt) {
    load_images();
    // Client (−480, −480) is tile (0, 0).
    enter(6, 0.0F, 0.0F);
    EXPECT_EQ(count<WildsTile>(), 73U);

    // Half a unit further left is column −1: its disc on the map lies within the first one.
    teleport(-0.5F, 0.0F);
    frame();
    EXPECT_EQ(discovered().last_tile, (WildsTileCoord{-1, 0}));
    EXPECT_EQ(count<WildsTile>(), 73U);
    teleport(-0.5F, centre(70));
    frame();
    EXPECT_EQ(count<WildsTile>(), 73U + 117U);
}

TEST_F(Wilds, NothingIsRevealedWhileTheImageLoads) {
    enter(6, centre(70), centre(70));
    frame();
    EXPECT_EQ(count<WildsTile>(), 0U);
    EXPECT_FALSE(discovered().last_tile.has_value());

    load_images();
    frame();
    EXPECT_EQ(count<WildsTile>(), 253U);
}

TEST_F(Wilds, NoSingleLocalPlayerRevealsNothing) {
    load_images();
    // A snapshot without the local player.
    frame({world_snapshot({player(9, 480, 480)}, 6)});
    app_.update();
    ASSERT_EQ(state(), GameState::InWorld);
    frame();
    EXPECT_EQ(count<WildsTile>(), 0U);
    EXPECT_FALSE(discovered().last_tile.has_value());

    // Two of them: still nothing.
    world().spawn(LocalPlayer{}, engine::Transform::from_xyz(0, 0, 0));
    world().spawn(LocalPlayer{}, engine::Transform::from_xyz(100, 0, 0));
    frame();
    EXPECT_EQ(count<WildsTile>(), 0U);

    // Exactly one.
    world().despawn(all<LocalPlayer>().back());
    frame();
    EXPECT_EQ(count<WildsTile>(), 253U);
    EXPECT_EQ(discovered().last_tile, (WildsTileCoord{15, 15}));
}

TEST_F(Wilds, OtherShardsRevealNothingAndLeaveRevealedTilesInPlace) {
    load_images();
    enter(0);
    EXPECT_EQ(count<WildsTile>(), 0U);

    // Into the wilds within the stay: tiles, but no portal (it comes only on entering).
    frame({[] {
        msg::WorldSnapshot s;
        s.state.shard_id = 6;
        s.state.players = {player(kLocalId, 480, 480)};
        s.state.portals = {common::ZonePortal{600, 600, 40}};
        return common::ServerMsg{s};
    }()});
    frame();
    EXPECT_EQ(count<WildsTile>(), 253U);
    EXPECT_EQ(count<WildsPortalAnim>(), 0U);

    // Away again within the stay: what was revealed stays, nothing new comes.
    change_shard(1);
    teleport(centre(40), centre(40));
    frame();
    frame();
    EXPECT_EQ(count<WildsTile>(), 253U);
    EXPECT_EQ(discovered().last_tile, (WildsTileCoord{15, 15}));
}

TEST_F(Wilds, ThePortalStandsAtTheFirstPortalAndLoops) {
    load_images();
    // The entry frame ticks the loop too: let it stand still.
    support::set_frame_delta(app_, 0.0);
    enter(6, centre(70), centre(70), {common::ZonePortal{700, 900, 40}, {100, 100, 40}});
    ASSERT_EQ(count<WildsPortalAnim>(), 1U);
    const Entity portal = all<WildsPortalAnim>().front();
    EXPECT_TRUE(world().has<WildsTile>(portal));
    const auto& sheet = world().resource<client::plugins::PortalSheet>();
    EXPECT_EQ(sprite(portal).image, sheet.image);
    EXPECT_EQ(sprite(portal).texture_atlas->layout, sheet.layout);
    EXPECT_EQ(sprite(portal).color, engine::colors::kWhite);
    EXPECT_EQ(transform(portal).translation, (engine::Vec3{220, 420, 1}));
    EXPECT_EQ(transform(portal).scale, (engine::Vec3{2, 2, 2}));

    // The loop: cell 12 first, one step every 0.18 seconds, at most one step a frame.
    struct Step {
        double delta;
        std::uint32_t cell;
    };
    // Two frames of 0.09 s end the first period exactly.
    const std::array<Step, 7> steps{
        {{0.0, 12}, {0.09, 12}, {0.09, 13}, {0.18, 14}, {0.18, 15}, {0.18, 12}, {0.6, 13}}};
    EXPECT_EQ(sprite(portal).texture_atlas->index, 12U);
    for (const Step& s : steps) {
        support::set_frame_delta(app_, s.delta);
        frame();
        EXPECT_EQ(sprite(portal).texture_atlas->index, s.cell) << s.delta;
    }
}

TEST_F(Wilds, NoPortalWithoutAPortalListOrOutsideTheWilds) {
    load_images();
    enter(6, centre(70), centre(70));
    EXPECT_EQ(count<WildsPortalAnim>(), 0U);
    EXPECT_EQ(count<WildsTile>(), 253U);

    leave_for_inn();
    enter(2, 480, 480, {common::ZonePortal{700, 900, 40}});
    EXPECT_EQ(count<WildsPortalAnim>(), 0U);
}

TEST_F(Wilds, LeavingForgetsTheMapAndReturningStartsAfresh) {
    load_images();
    enter(6, centre(70), centre(70), {common::ZonePortal{700, 900, 40}});
    teleport(centre(71), centre(70));
    frame();
    ASSERT_EQ(count<WildsTile>(), 253U + 19U + 1U);
    const Entity old_portal = all<WildsPortalAnim>().front();

    leave_for_inn();
    EXPECT_EQ(count<WildsTile>(), 0U);
    EXPECT_FALSE(discovered().last_tile.has_value());
    EXPECT_EQ(std::count(discovered().discovered.begin(), discovered().discovered.end(), true), 0);
    EXPECT_EQ(discovered().discovered.size(), 19600U);

    // Back at the same place: the whole disc again and a new portal.
    enter(6, centre(71), centre(70), {common::ZonePortal{700, 900, 40}});
    EXPECT_EQ(count<WildsTile>(), 253U + 1U);
    ASSERT_EQ(count<WildsPortalAnim>(), 1U);
    EXPECT_NE(all<WildsPortalAnim>().front(), old_portal);
}

}  // namespace
}  // namespace tiles_test
