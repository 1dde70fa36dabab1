// The inn scene built on entry: the ground of every tile kind with its neighbour rules, the portal
// sprites, the local player and the roster, the HUD, and its removal on leaving.

#include <algorithm>
#include <optional>
#include <string>

#include "tests/client/inn_support.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/resident.hpp"

namespace inn_test {
namespace {

using client::plugins::HeroAnimation;
using client::plugins::HeroSheets;
using engine::Color;
using engine::Vec3;

// What one tile shows: an inn sheet cell or a plain square's colour, at a z.
struct Piece {
    // Ground squares and walls lie at 0, furniture and doors at 1.
    float z = 0.0F;
    // Exactly one of `cell` and `color` is set, depending on whether the sprite has an atlas.
    std::optional<std::uint32_t> cell;
    std::optional<Color> color;
    // Member by member, so floats must match exactly; the expected shades are therefore computed
    // with the formula itself and not written as rounded decimals.
    friend bool operator==(const Piece&, const Piece&) = default;
};
// Lets a failed comparison print the pieces in readable form. Alpha is compared but not printed.
std::ostream& operator<<(std::ostream& out, const Piece& p) {
    out << "z " << p.z;
    if (p.cell) {
        out << " cell " << *p.cell;
    }
    if (p.color) {
        out << " colour (" << p.color->r << ", " << p.color->g << ", " << p.color->b << ")";
    }
    return out;
}

// A sheet cell has no colour of its own to expect; on_tile() checks separately that it is drawn in
// plain white.
Piece cell(float z, std::uint32_t n) { return {z, n, std::nullopt}; }
Piece square(Color c) { return {0.0F, std::nullopt, c}; }
// The warm tint keeps red at the shade and lowers the others: 0.3 gives (0.3, 0.216, 0.138).
Piece floor_square(float s) { return square({s, 0.72F * s, 0.46F * s, 1.0F}); }
// Furniture: the tile's floor square with the cell drawn over it.
std::vector<Piece> on_floor(std::uint32_t column, std::uint32_t row, std::uint32_t n) {
    // The shade varies with the place and not at random, so every run gives the same floor. Column
    // 1, row 0 gives 31 mod 5 = 1, a shade of 0.315; the range is 0.3 to 0.36.
    const std::uint32_t step = ((31 * column) ^ (17 * row)) % 5;
    return {floor_square(0.3F + 0.015F * static_cast<float>(step)), cell(1, n)};
}

// Every image has its own number, two for each class, so a sprite's handle tells which class and
// which of its two sheets was picked: 5 is the mage's first and 8 the archer's second.
HeroSheets hero_sheets() {
    HeroSheets h;
    h.warrior = {{1}, {2}};
    h.paladin = {{3}, {4}};
    h.mage = {{5}, {6}};
    h.archer = {{7}, {8}};
    h.layout = engine::AtlasLayoutHandle{9};
    return h;
}

// For values that went through a scale or an offset; those not computed are compared exactly
// elsewhere.
void expect_vec3(const Vec3& got, const Vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4F);
    EXPECT_NEAR(got.y, want.y, 1e-4F);
    EXPECT_NEAR(got.z, want.z, 1e-4F);
}

// Enters inns with different layouts and reads the result back from the entities. on_tile() turns
// the ground sprites into Pieces for comparison with expected lists, and all() counts what carries
// a given mark. Tests that enter more than one inn go through another state in between, since the
// scene is built on entry.
class InnScene : public InnApp {
  protected:
    // The ground pieces centred on tile (column, row), lowest first.
    std::vector<Piece> on_tile(std::uint32_t column, std::uint32_t row) {
        // A tile's centre in scene coordinates: 32 · column + 16 − 832, and for rows 32 · row + 16
        // − 576. These are whole numbers that a float holds exactly, so comparing them with == is
        // sound.
        const float x = 32.0F * static_cast<float>(column) - 816.0F;
        const float y = 32.0F * static_cast<float>(row) - 560.0F;
        std::vector<Piece> out;
        for (auto [e, t, s] : world()
                                  .query<Entity, const engine::Transform&, const engine::Sprite&,
                                         engine::With<inn::InnRoot>>()) {
            // Players carry the same root mark and may stand exactly on a tile's centre, as at
            // (48, 48) on tile (1, 1), so they are left out by component. Portal sprites drop out
            // by position, because they stand on the line between two columns.
            if (t.translation.x != x || t.translation.y != y || world().has<LocalPlayer>(e) ||
                world().has<inn::InnRemotePlayer>(e)) {
                continue;
            }
            EXPECT_EQ(t.scale, (Vec3{1, 1, 1}));
            Piece p{t.translation.z, std::nullopt, std::nullopt};
            if (s.texture_atlas) {
                // 101 and 102 are the tile sheet's image and layout; portal sprites have 103 and
                // 104, so a mix-up of the two sheets shows here.
                EXPECT_EQ(s.image, (engine::ImageHandle{101}));
                EXPECT_EQ(s.texture_atlas->layout, (engine::AtlasLayoutHandle{102}));
                EXPECT_EQ(s.color, engine::colors::kWhite);
                // Cells are drawn at the size they have in the sheet; only plain squares need a
                // size of their own.
                EXPECT_FALSE(s.custom_size.has_value());
                p.cell = s.texture_atlas->index;
            } else {
                EXPECT_EQ(s.custom_size, (engine::Vec2{32, 32}));
                p.color = s.color;
            }
            out.push_back(p);
        }
        // The order in which a query yields entities is not relied on; sorting by z puts the floor
        // before what stands on it, as the expected lists have it.
        std::sort(out.begin(), out.end(), [](const Piece& a, const Piece& b) { return a.z < b.z; });
        return out;
    }
    std::vector<Entity> portals() { return all<inn::AnimatedPortal>(); }
};

struct TileCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    // Tiles that replace the floor, each as (column, row) and its kind; the rest of the layout
    // stays floor.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, common::InnTileKind>> tiles;
    // The tile looked at, which need not be one of those placed.
    std::uint32_t column;
    std::uint32_t row;
    // Lowest first, in the order on_tile() returns.
    std::vector<Piece> expected;
};

// A counter looks at its left and right neighbours: 163 begins a run, 165 ends it, and 164 is used
// between two or alone. A door with another door in the row above shows 70, else 54, also when the
// row above is outside the layout. The walls follow 33 + ((column XOR 3 · row) AND 3): tile (1, 1)
// gives 1 XOR 3 = 2, so 35. Door shades follow the floor's formula: row 7 gives 119 mod 5 = 4.
TEST_F(InnScene, EachTileKindShowsItsCellOrSquare) {
    const Color void_color{0.04F, 0.02F, 0.01F, 1.0F};
    const Color spawn_color{0.42F, 0.45F, 0.5F, 1.0F};
    const std::vector<TileCase> cases = {
        {"lone counter", 1, 1, {{{0, 0}, tile::Counter{}}}, 0, 0, on_floor(0, 0, 164)},
        {"counter run left",
         3,
         1,
         {{{0, 0}, tile::Counter{}}, {{1, 0}, tile::Counter{}}, {{2, 0}, tile::Counter{}}},
         0,
         0,
         on_floor(0, 0, 163)},
        {"counter run middle",
         3,
         1,
         {{{0, 0}, tile::Counter{}}, {{1, 0}, tile::Counter{}}, {{2, 0}, tile::Counter{}}},
         1,
         0,
         on_floor(1, 0, 164)},
        {"counter run right",
         3,
         1,
         {{{0, 0}, tile::Counter{}}, {{1, 0}, tile::Counter{}}, {{2, 0}, tile::Counter{}}},
         2,
         0,
         on_floor(2, 0, 165)},
        {"counter pair left",
         2,
         1,
         {{{0, 0}, tile::Counter{}}, {{1, 0}, tile::Counter{}}},
         0,
         0,
         on_floor(0, 0, 163)},
        {"counter pair right",
         2,
         1,
         {{{0, 0}, tile::Counter{}}, {{1, 0}, tile::Counter{}}},
         1,
         0,
         on_floor(1, 0, 165)},
        // A counter above or below another is no neighbour.
        {"counters stacked",
         1,
         2,
         {{{0, 0}, tile::Counter{}}, {{0, 1}, tile::Counter{}}},
         0,
         0,
         on_floor(0, 0, 164)},
        {"door under a door",
         1,
         10,
         {{{0, 7}, tile::Door{}}, {{0, 8}, tile::Door{}}},
         0,
         7,
         {floor_square(0.3F + 0.015F * 4), cell(1, 70)}},
        {"door over a door",
         1,
         10,
         {{{0, 7}, tile::Door{}}, {{0, 8}, tile::Door{}}},
         0,
         8,
         {floor_square(0.3F + 0.015F * 1), cell(1, 54)}},
        {"door in the top row",
         1,
         3,
         {{{0, 1}, tile::Door{}}, {{0, 2}, tile::Door{}}},
         0,
         2,
         {floor_square(0.3F + 0.015F * 4), cell(1, 54)}},
        {"wall 0,0", 2, 2, {{{0, 0}, tile::Wall{}}}, 0, 0, {cell(0, 33)}},
        {"wall 1,0", 2, 2, {{{1, 0}, tile::Wall{}}}, 1, 0, {cell(0, 34)}},
        {"wall 0,1", 2, 2, {{{0, 1}, tile::Wall{}}}, 0, 1, {cell(0, 36)}},
        {"wall 1,1", 2, 2, {{{1, 1}, tile::Wall{}}}, 1, 1, {cell(0, 35)}},
        {"decoration 0", 4, 1, {{{0, 0}, tile::Decoration{}}}, 0, 0, on_floor(0, 0, 135)},
        {"decoration 1", 4, 1, {{{1, 0}, tile::Decoration{}}}, 1, 0, on_floor(1, 0, 183)},
        {"decoration 2", 4, 1, {{{2, 0}, tile::Decoration{}}}, 2, 0, on_floor(2, 0, 185)},
        {"decoration 3", 4, 1, {{{3, 0}, tile::Decoration{}}}, 3, 0, on_floor(3, 0, 154)},
        {"chest", 1, 1, {{{0, 0}, tile::Chest{}}}, 0, 0, on_floor(0, 0, 190)},
        {"void", 1, 1, {{{0, 0}, tile::Void{}}}, 0, 0, {square(void_color)}},
        {"spawn", 1, 1, {{{0, 0}, tile::Spawn{}}}, 0, 0, {square(spawn_color)}},
        {"floor 0,0", 2, 1, {}, 0, 0, {floor_square(0.3F)}},
        {"floor 1,0", 2, 1, {}, 1, 0, {floor_square(0.3F + 0.015F * 1)}},
        // (31·2) XOR (17·3) = 62 XOR 51 = 13, and 13 mod 5 = 3.
        {"floor 2,3", 3, 4, {}, 2, 3, {floor_square(0.3F + 0.015F * 3)}},
        {"portal off row 5",
         10,
         10,
         {{{4, 5}, tile::Portal{1}}},
         4,
         5,
         {floor_square(0.3F + 0.015F * ((124U ^ 85U) % 5U))}},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        common::InnLayout l = floor_layout(c.width, c.height);
        for (const auto& [at, kind] : c.tiles) {
            put(l, at.first, at.second, kind);
        }
        // The player stands at (0, 0) in each case; on_tile() leaves it out, so it cannot disturb
        // the comparison.
        enter_inn(l, 0, 0);
        EXPECT_EQ(on_tile(c.column, c.row), c.expected);
        // Back out for the next case.
        engine::request_state(world(), GameState::CharacterSelect);
        app_.update();
        // A piece left over would be found on the same tile in the next case, so the loop stops
        // here instead of reporting misleading failures later.
        ASSERT_TRUE(all<inn::InnRoot>().empty());
    }
}

// Checks the formula on every tile of a small grid, where a swap of column and row would show: (1,
// 0) has step 1, but (0, 1) has 17 mod 5 = 2.
TEST_F(InnScene, FloorShadesOverTheGrid) {
    // Every floor square is one of the five shades times the warm tint.
    enter_inn(floor_layout(8, 6), 0, 0);
    for (std::uint32_t r = 0; r < 6; ++r) {
        for (std::uint32_t c = 0; c < 8; ++c) {
            const std::uint32_t step = ((31 * c) ^ (17 * r)) % 5;
            EXPECT_EQ(on_tile(c, r), (std::vector{floor_square(0.3F + 0.015F * step)}))
                << c << "," << r;
        }
    }
    // 48 squares and the local player. The player's labels and the HUD do not carry this mark.
    EXPECT_EQ(all<inn::InnRoot>().size(), 8U * 6U + 1U);
}

// Ids 1 to 3 have sheet rows of their own, 0 to 2; 4, 5 and 6 share row 3, and 0 and the unknown 7
// and 255 fall back to row 0. The first cell of a row is four times its number, so world 3 starts
// at cell 8.
TEST_F(InnScene, PortalSpritesStandOnRowFiveWithTheirWorldsSheetRow) {
    struct Case {
        std::uint8_t world_id;
        std::uint32_t sheet_row;
    };
    const std::vector<Case> worlds = {{0, 0}, {1, 0}, {2, 1}, {3, 2},  {4, 3},
                                      {5, 3}, {6, 3}, {7, 0}, {255, 0}};
    for (const Case& w : worlds) {
        SCOPED_TRACE(static_cast<int>(w.world_id));
        common::InnLayout l = floor_layout(40, 8);
        put(l, 3, 5, tile::Portal{w.world_id});
        put(l, 4, 5, tile::Portal{w.world_id});
        put(l, 3, 6, tile::Portal{w.world_id});
        put(l, 33, 5, tile::Portal{w.world_id});
        enter_inn(l, 0, 0);
        const std::vector<Entity> sprites = portals();
        // Four portal tiles give two sprites, those of columns 3 and 33 on row 5. The tile beside
        // the first and the one above it add none.
        ASSERT_EQ(sprites.size(), 2U);
        const Entity p = sprites.front();
        // The line between columns 3 and 4 is at 128, and 128 − 832 = −704; the lower edge of row
        // 5 is at 160, and 160 − 576 = −416.
        expect_vec3(transform(p).translation, {-704, -416, 1});
        EXPECT_EQ(transform(p).scale, (Vec3{2, 2, 2}));
        expect_vec3(transform(sprites.back()).translation, {32 * 33 - 800, -416, 1});
        EXPECT_EQ(sprite(p).image, (engine::ImageHandle{103}));
        ASSERT_TRUE(sprite(p).texture_atlas.has_value());
        EXPECT_EQ(sprite(p).texture_atlas->layout, (engine::AtlasLayoutHandle{104}));
        EXPECT_EQ(sprite(p).texture_atlas->index, 4 * w.sheet_row);
        const auto& anim = *world().get<inn::AnimatedPortal>(p);
        EXPECT_EQ(anim.row, w.sheet_row);
        EXPECT_EQ(anim.frame, 0U);
        EXPECT_TRUE(world().has<inn::InnRoot>(p));
        // The portal tile itself is floor whatever its world.
        EXPECT_EQ(on_tile(3, 5).size(), 1U);
        EXPECT_EQ(on_tile(4, 5).size(), 1U);
        EXPECT_EQ(on_tile(3, 6).size(), 1U);
        engine::request_state(world(), GameState::CharacterSelect);
        app_.update();
    }
}

// Without hero sheets a player is still drawn, as a 40 by 40 square in the player's colour, and
// gets no animation.
TEST_F(InnScene, TheLocalPlayerWithoutSheetsIsASquareWithItsNumberedLabel) {
    enter_inn(floor_layout(4, 4), 900, 600);
    const Entity me = local();
    EXPECT_FALSE(world().has<inn::InnRemotePlayer>(me));
    EXPECT_TRUE(world().has<inn::InnRoot>(me));
    // 900 − 832 = 68 and 600 − 576 = 24.
    expect_vec3(transform(me).translation, {68, 24, 2});
    EXPECT_EQ(transform(me).scale, (Vec3{1, 1, 1}));
    EXPECT_EQ(sprite(me).custom_size, (engine::Vec2{40, 40}));
    EXPECT_EQ(sprite(me).color, (Color{0.2F, 0.4F, 1.0F, 1.0F}));
    EXPECT_FALSE(world().has<HeroAnimation>(me));

    // The shadow is the first child and the label the second; other tests rely on this order when
    // they read a name with at(1).
    const std::vector<Entity> labels = children(me);
    ASSERT_EQ(labels.size(), 2U);
    const auto* shadow = world().get<engine::Text2d>(labels[0]);
    const auto* label = world().get<engine::Text2d>(labels[1]);
    ASSERT_TRUE(shadow != nullptr && label != nullptr);
    EXPECT_EQ(label->text, "Arin#0007");
    EXPECT_EQ(shadow->text, "Arin#0007");
    EXPECT_EQ(label->font_size, 12.0F);
    EXPECT_EQ(shadow->color, (Color{0, 0, 0, 0.75F}));
    EXPECT_EQ(label->color, (Color{0.2F, 0.4F, 1.0F, 1.0F}));
    // The shadow lies one unit right of and below the label, and its lower z keeps it behind the
    // text.
    expect_vec3(transform(labels[0]).translation, {1, -29, 0.2F});
    expect_vec3(transform(labels[1]).translation, {0, -28, 0.3F});
}

TEST_F(InnScene, WithHeroSheetsPlayersAreTintedHeroesWithLabelsKeptAtTheirSize) {
    // The sheets must be there before the inn is entered, since the sprites are chosen as the
    // scene is built.
    world().insert_resource(hero_sheets());
    world().resource_mut<client::PendingInnRoster>().players = {inn_player(5, 832, 576, "Bo")};
    enter_inn(floor_layout(4, 4), 832, 600);
    for (const Entity e : {local(), remotes_with(5).at(0)}) {
        const bool mine = world().has<LocalPlayer>(e);
        SCOPED_TRACE(mine ? "local" : "remote");
        ASSERT_TRUE(sprite(e).texture_atlas.has_value());
        EXPECT_EQ(sprite(e).texture_atlas->index, 6U);
        EXPECT_EQ(sprite(e).texture_atlas->layout, (engine::AtlasLayoutHandle{9}));
        // Heroes are drawn 1.25 times as large, and child entities take on their parent's scale.
        EXPECT_EQ(transform(e).scale, (Vec3{1.25F, 1.25F, 1.25F}));
        const auto* anim = world().get<HeroAnimation>(e);
        ASSERT_NE(anim, nullptr);
        EXPECT_EQ(anim->frame, 0U);
        EXPECT_FLOAT_EQ(anim->timer.duration_secs(), 0.28F);
        const std::vector<Entity> labels = children(e);
        ASSERT_EQ(labels.size(), 2U);
        // Offsets and scale are multiplied by 0.8 to cancel the parent's 1.25: −28 · 0.8 = −22.4
        // ends up at −28 again, and text at 0.8 · 1.25 has its normal size. The z values are not
        // adjusted.
        expect_vec3(transform(labels[0]).translation, {0.8F, -23.2F, 0.2F});
        expect_vec3(transform(labels[1]).translation, {0, -22.4F, 0.3F});
        EXPECT_NEAR(transform(labels[1]).scale.x, 0.8F, 1e-6F);
        if (mine) {
            // Mage (the default class), male; (0.2, 0.4, 1) lightened.
            EXPECT_EQ(sprite(e).image, (engine::ImageHandle{5}));
            // Lightening maps a channel v to 0.65 + 0.35 · v, so 0.2 becomes 0.72, 0.4 becomes
            // 0.79 and 1 stays 1. The artwork thus remains visible under dark player colours.
            EXPECT_NEAR(sprite(e).color.r, 0.72F, 1e-5F);
            EXPECT_NEAR(sprite(e).color.g, 0.79F, 1e-5F);
            EXPECT_NEAR(sprite(e).color.b, 1.0F, 1e-5F);
            // The label keeps the untinted player colour.
            EXPECT_EQ(world().get<engine::Text2d>(labels[1])->color, (Color{0.2F, 0.4F, 1, 1}));
        } else {
            EXPECT_EQ(sprite(e).image, (engine::ImageHandle{8}));
            // The remote player's green is 0, which gives the lowest value the tint can have,
            // 0.65.
            EXPECT_NEAR(sprite(e).color.g, 0.65F, 1e-5F);
            expect_vec3(transform(e).translation, {0, 0, 2});
        }
    }
}

TEST_F(InnScene, TheRosterIsDrawnWithBareNamesAndTakenEmpty) {
    // 255 + 2 + 1 = 258 bytes. A cut at exactly 256 would keep the first half of the two-byte
    // character and leave invalid UTF-8, so the name has to end at 255.
    const std::string long_name = std::string(255, 'a') + "\xC3\xA9" + "b";
    msg::InnRoster roster;
    roster.players = {inn_player(5, 832, 576, "Bo"), inn_player(kLocalId, 864, 576, "Me"),
                      inn_player(6, 900, 700, long_name)};
    // The roster comes in as a message before the inn is entered, so it has to wait in
    // PendingInnRoster until the scene is built.
    frame({roster});
    enter_inn(floor_layout(4, 4), 100, 100);
    // Entry moves the entries out; if they stayed, the next inn would show the same players again.
    EXPECT_TRUE(world().resource<client::PendingInnRoster>().players.empty());

    ASSERT_EQ(remotes_with(5).size(), 1U);
    // An entry for the player's own account is drawn like any other.
    ASSERT_EQ(remotes_with(kLocalId).size(), 1U);
    ASSERT_EQ(remotes_with(6).size(), 1U);
    const Entity bo = remotes_with(5).front();
    expect_vec3(transform(bo).translation, {0, 0, 2});
    EXPECT_EQ(sprite(bo).color, (Color{1.0F, 0.0F, 0.4F, 1.0F}));
    EXPECT_EQ(world().get<engine::Text2d>(children(bo).at(1))->text, "Bo");
    // Cut at 256 bytes, before the two-byte character that would straddle the limit.
    EXPECT_EQ(world().get<engine::Text2d>(children(remotes_with(6).front()).at(1))->text,
              std::string(255, 'a'));
    // 900 − 832 = 68 and 700 − 576 = 124.
    expect_vec3(transform(remotes_with(6).front()).translation, {68, 124, 2});

    // Leaving and coming back without a new roster shows nobody else.
    frame({msg::WorldSnapshot{}});
    app_.update();
    ASSERT_EQ(state(), GameState::InWorld);
    enter_inn(floor_layout(4, 4), 100, 100);
    // The sprites went with the first scene and the roster had been emptied, so only the local
    // player is built again.
    EXPECT_TRUE(all<inn::InnRemotePlayer>().empty());
    EXPECT_EQ(all<LocalPlayer>().size(), 1U);
}

TEST_F(InnScene, TheHudListsTheSevenPortalsWithTheNetworkAndNoticeLines) {
    // The second entry, with NetStats untouched since the network line last looked at it, shows
    // the line as it is built.
    enter_inn(floor_layout(2, 2), 0, 0);
    engine::request_state(world(), GameState::CharacterSelect);
    app_.update();
    enter_inn(floor_layout(2, 2), 0, 0);
    ASSERT_EQ(all<inn::InnHud>().size(), 1U);
    const Entity root = all<inn::InnHud>().front();
    const auto& node = *world().get<engine::Node>(root);
    EXPECT_EQ(node.flex_direction, engine::FlexDirection::Column);
    // The free height goes between the children, which keeps the first at the top of the window
    // and the last at the bottom.
    EXPECT_EQ(node.justify_content, engine::JustifyContent::SpaceBetween);
    ASSERT_EQ(children(root).size(), 4U);

    const Entity bar = children(root)[0];
    const std::vector<Entity> items = children(bar);
    // The heading, one more item, the seven buttons from index 2 to 8, and the network line at 9.
    ASSERT_EQ(items.size(), 10U);
    EXPECT_EQ(text_of(items[0]), "PORTALS");
    const std::vector<std::pair<std::uint8_t, std::string>> buttons = {
        {0, "Training"},       {1, "World 1 - Blue"}, {2, "World 2 - Red"}, {3, "World 3 - Gold"},
        {4, "World 4 - Gray"}, {5, "World 5 - Gray"}, {6, "Wilds - Lv.5"}};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const Entity b = items[2 + i];
        ASSERT_NE(world().get<inn::PortalBtn>(b), nullptr);
        // The id is what a press sends to the server, so it must belong to the caption beside it;
        // the two are checked together for each button.
        EXPECT_EQ(world().get<inn::PortalBtn>(b)->world_id, buttons[i].first);
        EXPECT_TRUE(world().has<engine::Button>(b));
        EXPECT_EQ(text_of(children(b).at(0)), buttons[i].second);
    }
    EXPECT_EQ(world().get<engine::BackgroundColor>(items[3])->color,
              (Color{0.15F, 0.45F, 0.9F, 1.0F}));
    EXPECT_TRUE(world().has<inn::StatsText>(items[9]));
    // The text the line is built with. It differs from the "Disconnected" shown once NetStats has
    // changed and reports no connection.
    EXPECT_EQ(text_of(items[9]), "-- fps  --ms  Connecting...");
    // Taken out of the bar's flow, so the changing length of the network line does not shift the
    // buttons.
    EXPECT_EQ(world().get<engine::Node>(items[9])->position_type, engine::PositionType::Absolute);

    const std::vector<Entity> notice = all<inn::PortalNoticeText>();
    ASSERT_EQ(notice.size(), 1U);
    EXPECT_EQ(text_of(notice.front()), "");
    // The empty line already has its section and font size; a later notice only has to replace the
    // text.
    EXPECT_EQ(world().get<engine::Text>(notice.front())->sections.front().font_size, 14.0F);

    const std::vector<Entity> help = children(children(root)[3]);
    ASSERT_EQ(help.size(), 4U);
    EXPECT_EQ(text_of(help[2]), "Press [space] while on or near a portal to enter that world.");
}

TEST_F(InnScene, LeavingRemovesEverySpriteLabelAndHudNodeButNotTheCamera) {
    world().resource_mut<client::PendingInnRoster>().players = {inn_player(5, 832, 576, "Bo")};
    common::InnLayout l = floor_layout(8, 8);
    put(l, 3, 5, tile::Portal{1});
    enter_inn(l, 100, 100);
    const std::size_t before = world().entity_count();
    // 64 floor squares and two players with two labels each are the least there must be, so the
    // checks for emptiness below cannot pass on a scene that was never built.
    ASSERT_GT(before, 64U + 3U * 2U);
    const std::vector<Entity> cameras = all<client::plugins::GameCamera>();
    ASSERT_EQ(cameras.size(), 1U);

    frame({msg::WorldSnapshot{}});
    app_.update();
    ASSERT_EQ(state(), GameState::InWorld);
    // Labels and HUD nodes lack the root mark, so the texts and nodes are counted separately to
    // show that they went with their parents.
    EXPECT_TRUE(all<inn::InnRoot>().empty());
    EXPECT_TRUE(all<inn::InnHud>().empty());
    EXPECT_TRUE(all<engine::Text2d>().empty());
    EXPECT_TRUE(all<engine::Text>().empty());
    EXPECT_TRUE(all<engine::Node>().empty());
    // The same entity as before, not merely one camera again.
    EXPECT_EQ(all<client::plugins::GameCamera>(), cameras);
}

TEST_F(InnScene, AnInnSnapshotWhileInTheInnRebuildsNothingButReplacesTheLayout) {
    enter_inn(floor_layout(4, 4), 100, 100);
    // The entities themselves are kept and compared, because a scene rebuilt with as many pieces
    // would pass a comparison of counts.
    const std::vector<Entity> scene = all<inn::InnRoot>();
    const std::vector<Entity> huds = all<inn::InnHud>();
    frame(
        {inn_snapshot(floor_layout(2, 2), 300, 300), msg::InnRoster{{inn_player(5, 0, 0, "Bo")}}});
    app_.update();
    EXPECT_EQ(state(), GameState::InInn);
    EXPECT_EQ(all<inn::InnRoot>(), scene);
    EXPECT_EQ(all<inn::InnHud>(), huds);
    // The second snapshot's position of 300 is not applied; the player stays where the first entry
    // put it.
    EXPECT_EQ(local_server_pos().x, 100.0F);
    // The walk and the portals work from this layout, so it follows the server even though the
    // sprites do not.
    EXPECT_EQ(world().resource<client::CurrentInnLayout>().layout.width, 2U);
    // The roster waits for the next entry.
    EXPECT_EQ(world().resource<client::PendingInnRoster>().players.size(), 1U);
}

TEST_F(InnScene, AMalformedLayoutDrawsNoGroundAndLogsButTheInnStillWorks) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        // The number of tiles actually sent, which does not equal width times height in any of the
        // cases.
        std::size_t tiles;
    };
    // 65536 × 65536 overflows 32 bits to 0: only a 64-bit product tells it from an empty layout.
    const std::vector<Case> cases = {{"short", 4, 4, 15},
                                     {"long", 4, 4, 17},
                                     {"product overflowing 32 bits", 65536, 65536, 0},
                                     {"tall and empty", 0, 4000000000U, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so the count below covers a single entry.
        support::LogCapture log;
        common::InnLayout l;
        l.width = c.width;
        l.height = c.height;
        // Every tile is a portal, so if the list were used in spite of its length, the press of
        // Space below would have something to connect to.
        l.tiles.assign(c.tiles, tile::Portal{1});
        enter_inn(l, 48, 48);
        // Only the local player carries the root mark; there is no ground at all, not even a part
        // of it.
        EXPECT_EQ(all<inn::InnRoot>().size(), 1U);
        EXPECT_EQ(all<inn::AnimatedPortal>().size(), 0U);
        EXPECT_EQ(all<inn::InnHud>().size(), 1U);
        EXPECT_EQ(log.starting_with("inn: a ").size(), 1U);
        // Nothing is free and nothing is a portal.
        hold(engine::KeyCode::KeyD);
        // The player stands at (48, 48), tile (1, 1), which a 4 by 4 layout would contain; no step
        // is allowed because a rejected layout has no free tile.
        app_.update();
        release(engine::KeyCode::KeyD);
        tap(engine::KeyCode::Space);
        EXPECT_EQ(local_server_pos().x, 48.0F);
        EXPECT_TRUE(sent().empty());
        engine::request_state(world(), GameState::CharacterSelect);
        app_.update();
    }
}

// The inn holds the world's cap: the roster and later joins together show at most 1024 players,
// the local one included; what is refused is reported in one counted line a second.
TEST_F(InnScene, RosterAndJoinsStopAtThePlayerCapWithOneCountedLineASecond) {
    constexpr std::size_t kCap = client::kMaxPlayers;
    support::LogCapture log;
    std::vector<common::PlayerSnapshot> roster;
    for (std::uint64_t id = 1000; id < 1000 + 1100; ++id) {
        roster.push_back(inn_player(id, 100, 100, "P"));
    }
    frame({msg::InnRoster{roster}});
    // The list is cut as the message arrives, so an oversized roster is not kept in memory; the 76
    // entries dropped are remembered only as a number.
    EXPECT_EQ(world().resource<client::PendingInnRoster>().players.size(), kCap);
    EXPECT_EQ(world().resource<client::PendingInnRoster>().beyond_cap, 1100 - kCap);
    enter_inn(floor_layout(4, 4), 48, 48);
    // The local player takes one of the 1024 places. That refuses one more roster entry on entry
    // and makes the reported 77 out of the 76 already counted.
    EXPECT_EQ(all<inn::InnRemotePlayer>().size(), kCap - 1);
    EXPECT_EQ(log.count("inn: 77 players not shown, 1024 at most"), 1U);

    // A departure frees one place for the next join; the rest of a flood of joins is counted.
    support::set_frame_delta(app_, 0.125);
    constexpr std::size_t kJoins = 2000;
    std::uint64_t next_id = 100000;
    for (std::size_t f = 0; f < 16; ++f) {
        std::vector<common::EntityDelta> list;
        if (f == 0) {
            // The departure stands before the join in the same list, so player 500 gets the freed
            // place and the 2000 joins after it find the inn full.
            list.emplace_back(common::delta::PlayerLeft{1000});
            list.emplace_back(common::delta::PlayerJoined{inn_player(500, 100, 100, "New")});
        }
        for (std::size_t j = 0; j < kJoins; ++j) {
            list.emplace_back(common::delta::PlayerJoined{inn_player(next_id++, 100, 100, "J")});
        }
        frame({deltas(std::move(list))});
    }
    // A frame without joins completes the last second; without it the final seven frames of
    // refusals would not have been reported yet.
    frame();
    EXPECT_EQ(all<inn::InnRemotePlayer>().size(), kCap - 1);
    EXPECT_EQ(remotes_with(500).size(), 1U);
    EXPECT_TRUE(remotes_with(1000).empty());
    // The first flooded frame is reported at once, frames 2 to 9 a second later and the remaining
    // seven after another second: 1 + 8 + 7 = 16 frames of 2000.
    EXPECT_EQ(log.counts_after("inn: "),
              (std::vector<std::size_t>{77, kJoins, 8 * kJoins, 7 * kJoins}));
    for (const support::LogLine& line : log.starting_with("inn: ")) {
        EXPECT_EQ(line.level, spdlog::level::warn);
    }
    // 32,000 refused joins must not make the log grow with their number.
    EXPECT_LT(log.bytes(), 300U);
}

// The largest inn a frame holds, 1023 × 1024 tiles in 4.19 MB: only the ground around the camera
// stands, it follows the camera across the inn, and the scene's memory stays within a few times
// the frame's size.
TEST_F(InnScene, ALargeInnKeepsOnlyTheGroundAroundTheCamera) {
    // Empty where the system gives no figure; the memory check is then skipped and the rest of the
    // test still holds.
    const std::optional<std::size_t> before = support::resident_bytes();
    enter_inn(floor_layout(1023, 1024), 48, 48);
    // A few thousand tiles: those within the window's half diagonal and two blocks more.
    constexpr std::size_t kMostPieces = 12000;
    EXPECT_LT(all<inn::InnRoot>().size(), kMostPieces);
    EXPECT_EQ(on_tile(1, 1).size(), 1U);
    // Column 100 is about 3,200 units from the player, far beyond what the camera shows.
    EXPECT_TRUE(on_tile(100, 1).empty());

    // The server puts the player deep inside; the camera follows and the ground with it.
    frame({msg::MovementRejected{"", 20000, 20000}});
    // The bound is checked in every frame and not just at the end, so ground that piled up on the
    // way and was removed later would be noticed.
    for (int i = 0; i < 100; ++i) {
        frame();
        ASSERT_LT(all<inn::InnRoot>().size(), kMostPieces) << "frame " << i;
    }
    EXPECT_EQ(on_tile(625, 625).size(), 1U);
    EXPECT_EQ(on_tile(640, 610).size(), 1U);
    // The ground round the starting point has been removed and not just left behind out of view.
    EXPECT_TRUE(on_tile(1, 1).empty());
    EXPECT_TRUE(on_tile(625, 700).empty());
    const std::optional<std::size_t> after = support::resident_bytes();
    // The sizes are unsigned, so the difference is only taken when memory has grown; a smaller
    // figure would wrap round to a huge one.
    if (before.has_value() && after.has_value() && *after > *before) {
        // The layout is kept three times over (the message, the current layout, the ground's).
        EXPECT_LT(*after - *before, 64U << 20U);
    }

    engine::request_state(world(), GameState::CharacterSelect);
    app_.update();
    EXPECT_TRUE(all<inn::InnRoot>().empty());
    // The record of standing blocks must be emptied with the sprites, or the next inn would take
    // ground for built that no longer exists.
    EXPECT_TRUE(world().resource<inn::InnGround>().blocks.empty());
}

TEST_F(InnScene, EnteringClearsAutoRunAndAnEarlierDeath) {
    // Both flags are set before the entry, as if left over from the state before the inn.
    world().resource_mut<client::plugins::AutoRun>().on = true;
    world().resource_mut<client::plugins::LocalPlayerDead>().dead = true;
    enter_inn(floor_layout(4, 4), 48, 48);
    EXPECT_FALSE(world().resource<client::plugins::AutoRun>().on);
    EXPECT_FALSE(world().resource<client::plugins::LocalPlayerDead>().dead);
    // So the player can walk at once.
    hold(engine::KeyCode::KeyW);
    app_.update();
    // Only the direction is checked, because the distance depends on the fixture's frame length.
    EXPECT_GT(local_server_pos().y, 48.0F);
}

}  // namespace
}  // namespace inn_test
