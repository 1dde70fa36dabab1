// Sheet resources made at start-up, the hero image look-up, tile sprites and the two frame loops.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <tuple>

#include "client/plugins/abilities.hpp"
#include "client/plugins/innsheet.hpp"
#include "client/plugins/spritesheet.hpp"
#include "tests/support/headless_app.hpp"

namespace {

using client::plugins::BatAnimation;
using client::plugins::HeroAnimation;
using client::plugins::HeroSheets;
using common::CharacterClass;
using common::Gender;

// A headless app whose asset folder holds nothing: every image request fails quietly.
engine::App app_without_images() {
    // Start-up code still gets handles from this app, because a request returns its handle at once
    // and a missing file shows up later as a failed load state.
    engine::App app = support::headless_app();
    app.insert_resource(engine::AssetServer(std::filesystem::path("/nonexistent/kestrune-assets")));
    app.init_resource<engine::AtlasLayouts>();
    // Requests are worked off in First, so a test that wants to see the outcome of a load has to
    // run another update after the one that made the request.
    app.add_systems(engine::First, engine::load_pending_assets);
    return app;
}

// Looks the layout up by its handle and compares the whole grid. The function must return void,
// because ASSERT_NE leaves it with a plain return; that return protects the dereferences below but
// does not end the calling test.
void expect_grid(const engine::App& app, engine::AtlasLayoutHandle h, float w, float hgt,
                 std::uint32_t columns, std::uint32_t rows) {
    const engine::TextureAtlasLayout* layout = app.world().resource<engine::AtlasLayouts>().get(h);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->tile_size.x, w);
    EXPECT_EQ(layout->tile_size.y, hgt);
    EXPECT_EQ(layout->columns, columns);
    EXPECT_EQ(layout->rows, rows);
    // The length must be the full grid, so 8 columns by 13 rows gives 104 cells. The cast makes
    // the product a size_t, the type it is compared with.
    EXPECT_EQ(layout->len(), static_cast<std::size_t>(columns) * rows);
}

TEST(Sheets, StartUpInsertsEverySheetWithItsGridAndAsksForTheImagesInOrder) {
    engine::App app = app_without_images();
    app.add_plugins(client::plugins::SpritesheetPlugin{});
    app.update();

    const auto& w = app.world();
    const auto& tiles = w.resource<client::plugins::TileSheet>();
    const auto& portals = w.resource<client::plugins::PortalSheet>();
    const auto& bat = w.resource<client::plugins::BatSheet>();
    const auto& heroes = w.resource<HeroSheets>();
    expect_grid(app, tiles.layout, 16, 16, 8, 13);
    expect_grid(app, portals.layout, 32, 48, 4, 4);
    expect_grid(app, bat.layout, 32, 32, 4, 4);
    // Three columns by four rows gives 12 hero cells, numbered along the rows. The idle loop
    // tested below runs over cells 6 to 8, the third row.
    expect_grid(app, heroes.layout, 24, 32, 3, 4);

    // A fresh asset server numbers its handles in the order they were asked for.
    const std::array<engine::ImageHandle, 11> asked{
        tiles.image,           portals.image,         bat.image,
        heroes.warrior.male,   heroes.warrior.female, heroes.paladin.male,
        heroes.paladin.female, heroes.mage.male,      heroes.mage.female,
        heroes.archer.male,    heroes.archer.female};
    // Ids start at 1, so tiles must have 1, portals 2, bat 3, and the heroes 4 (male warrior) to
    // 11 (female archer). A sheet added or moved in the plugin shifts the ids after it, and the
    // array above has to follow.
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].id, i + 1) << "request " << i;
    }

    // Nothing is there to load: the handles fail, silently, and the resources stay.
    app.update();
    EXPECT_EQ(w.resource<engine::AssetServer>().load_state(tiles.image), engine::LoadState::Failed);
    EXPECT_TRUE(w.contains_resource<HeroSheets>());
}

TEST(Sheets, InnSheetIsCutSixteenBySixteen) {
    engine::App app = app_without_images();
    app.add_plugins(client::plugins::InnSheetPlugin{});
    app.update();
    const auto& inn = app.world().resource<client::plugins::InnSheet>();
    expect_grid(app, inn.layout, 32, 32, 16, 16);
    // The handle is set although the asset folder is missing: it stands for the request, not for
    // loaded pixels.
    EXPECT_FALSE(inn.image.is_none());
    // The inn plugin stands alone and does not bring in the sheets of SpritesheetPlugin.
    EXPECT_FALSE(app.world().contains_resource<client::plugins::TileSheet>());
}

TEST(Sheets, ImageForPicksTheClassAndGender) {
    engine::App app = app_without_images();
    app.add_plugins(client::plugins::SpritesheetPlugin{});
    app.update();
    const auto& heroes = app.world().resource<HeroSheets>();
    const auto& assets = app.world().resource<engine::AssetServer>();
    const std::tuple<CharacterClass, Gender, const char*> cases[] = {
        {CharacterClass::Warrior, Gender::Male, "warrior_m.png"},
        {CharacterClass::Warrior, Gender::Female, "warrior_f.png"},
        {CharacterClass::Paladin, Gender::Male, "paladin_m.png"},
        {CharacterClass::Paladin, Gender::Female, "paladin_f.png"},
        {CharacterClass::Mage, Gender::Male, "mage_m.png"},
        {CharacterClass::Mage, Gender::Female, "mage_f.png"},
        {CharacterClass::Archer, Gender::Male, "archer_m.png"},
        {CharacterClass::Archer, Gender::Female, "archer_f.png"},
    };
    // If image_for picked another hero's sheet, or the plugin had asked for another path, load
    // would return a different handle and the case would fail with the file name printed.
    for (const auto& [cls, gender, file] : cases) {
        // Asking again for a path gives its existing handle.
        EXPECT_EQ(heroes.image_for(cls, gender), assets.load(file)) << file;
    }
}

TEST(Sheets, TileSpriteIsOneUntintedCellAtScaleTwo) {
    // The ids 5 and 3 are arbitrary. No app or loaded image is needed, since the test just checks
    // that both handles are carried into the sprite.
    const client::plugins::TileSheet sheet{{engine::ImageHandle{5}, engine::AtlasLayoutHandle{3}}};
    const auto b = client::plugins::tile_sprite(sheet, 20, engine::Vec3{-464.0F, -464.0F, -10.0F});
    EXPECT_EQ(b.sprite.image, sheet.image);
    ASSERT_TRUE(b.sprite.texture_atlas.has_value());
    EXPECT_EQ(b.sprite.texture_atlas->layout, sheet.layout);
    EXPECT_EQ(b.sprite.texture_atlas->index, 20U);
    EXPECT_EQ(b.sprite.color, engine::colors::kWhite);
    // With no custom size the sprite is drawn at its cell size times the scale: 16 × 2 = 32 units.
    // The position used here, -464, is the centre of the first such tile on ground that starts at
    // -480.
    EXPECT_FALSE(b.sprite.custom_size.has_value());
    EXPECT_EQ(b.transform.translation, (engine::Vec3{-464.0F, -464.0F, -10.0F}));
    EXPECT_EQ(b.transform.rotation, 0.0F);
    EXPECT_EQ(b.transform.scale, (engine::Vec3{2.0F, 2.0F, 2.0F}));
    EXPECT_EQ(b.visibility, engine::Visibility::Inherited);
}

// An app that runs both frame loops every frame, with one hero and one bat at their first cells.
struct LoopFixture {
    // Each test builds its own fixture, so timers and cells start afresh. The sprites are put
    // together by hand, without the sheet plugin, because the loops need just an animation
    // component and an atlas index.
    engine::App app = support::headless_app();
    engine::Entity hero;
    engine::Entity bat;
    engine::Entity bare_hero;

    LoopFixture() {
        app.add_systems(engine::Update, client::plugins::tick_hero_animation,
                        client::plugins::tick_bat_animation);
        auto& w = app.world();
        // A default HeroAnimation has frame 0, which belongs to cell 6. Sprite and component must
        // start in step for the cell checks to hold.
        hero = w.spawn(HeroAnimation{}, sheet_sprite(6));
        bat = w.spawn(BatAnimation{}, sheet_sprite(0));
        // A hero drawn as a plain square has no cell to step.
        bare_hero = w.spawn(HeroAnimation{}, engine::Sprite{});
    }
    static engine::Sprite sheet_sprite(std::uint32_t cell) {
        engine::Sprite s;
        s.texture_atlas = engine::TextureAtlas{engine::AtlasLayoutHandle{1}, cell};
        return s;
    }
    // Use this for the hero and the bat. The bare hero has no texture atlas, so there is no index
    // to read.
    std::uint32_t cell(engine::Entity e) {
        return app.world().get<engine::Sprite>(e)->texture_atlas->index;
    }
    void frame(double delta) {
        // The delta has to be set before the update that is meant to see it.
        support::set_frame_delta(app, delta);
        app.update();
    }
};

TEST(SheetAnimation, HeroStepsThroughItsIdleRowEveryPeriod) {
    LoopFixture f;
    // A frame of no length runs both systems once and shows that running alone does not step a
    // cell.
    f.frame(0.0);
    EXPECT_EQ(f.cell(f.hero), 6U);
    // One frame of 0.28 s is exactly one period. The cells wrap from 8 back to 6, while the
    // component's frame goes 1, 2, 0, 1.
    for (std::uint32_t expected : {7U, 8U, 6U, 7U}) {
        f.frame(0.28);
        EXPECT_EQ(f.cell(f.hero), expected);
        EXPECT_EQ(f.app.world().get<HeroAnimation>(f.hero)->frame, expected - 6);
    }
    EXPECT_FALSE(f.app.world().get<engine::Sprite>(f.bare_hero)->texture_atlas.has_value());
}

TEST(SheetAnimation, ALongFrameStepsOnceAndKeepsTheRemainder) {
    LoopFixture f;
    f.frame(0.6);  // two periods and 0.04 s
    EXPECT_EQ(f.cell(f.hero), 7U);
    // The second whole period is dropped and 0.04 s is carried over. The tolerance allows for
    // float rounding.
    EXPECT_NEAR(f.app.world().get<HeroAnimation>(f.hero)->timer.elapsed_secs(), 0.04F, 1e-5F);
    f.frame(0.23);  // 0.27 s into the period
    EXPECT_EQ(f.cell(f.hero), 7U);
    // 0.04 + 0.23 + 0.02 = 0.29 s, just past the period. Had the remainder been lost, the timer
    // would stand at 0.25 s and the hero would not step.
    f.frame(0.02);
    EXPECT_EQ(f.cell(f.hero), 8U);
}

TEST(SheetAnimation, HeroStepsOnTheFrameThatEndsAPeriodOfShortFrames) {
    LoopFixture f;
    int frames = 0;
    // The limit of 100 frames makes a hero that never steps fail the count check instead of
    // hanging the test.
    while (f.cell(f.hero) == 6U && frames < 100) {
        f.frame(0.05);
        ++frames;
    }
    EXPECT_EQ(frames, 6);  // 0.30 s: the first frame past 0.28 s
    EXPECT_EQ(f.cell(f.hero), 7U);
}

TEST(SheetAnimation, BatLoopsThroughItsFirstRow) {
    LoopFixture f;
    f.frame(0.0);
    EXPECT_EQ(f.cell(f.bat), 0U);
    // The bat has a period of 0.12 s and four cells, so cell 3 is followed by cell 0.
    for (std::uint32_t expected : {1U, 2U, 3U, 0U, 1U}) {
        f.frame(0.12);
        EXPECT_EQ(f.cell(f.bat), expected);
    }
    // Eight whole periods fit into 1.0 s. Stepping for each of them would bring the bat from cell
    // 1 back to cell 1, so cell 2 proves the single step.
    f.frame(1.0);  // many periods, one step
    EXPECT_EQ(f.cell(f.bat), 2U);
}

struct SpriteChanges {
    int heroes = 0;
};
// The HeroAnimation filter matters: the bat steps twice within the 0.25 s measured below and would
// otherwise be counted. The count adds up over frames until the test resets it.
void count_sprite_changes(
    engine::Query<engine::Entity, engine::Changed<engine::Sprite>, engine::With<HeroAnimation>>
        changed,
    engine::ResMut<SpriteChanges> out) {
    changed.for_each([&](engine::Entity) { ++out->heroes; });
}

TEST(SheetAnimation, TheSpriteIsWrittenOnlyWhenItSteps) {
    LoopFixture f;
    f.app.init_resource<SpriteChanges>();
    // PostUpdate comes after Update, so a step is counted in the frame that makes it.
    f.app.add_systems(engine::PostUpdate, count_sprite_changes);
    f.frame(0.0);  // first run: both heroes count as changed
    auto& changes = f.app.world().resource_mut<SpriteChanges>();
    changes.heroes = 0;
    // Five frames make 0.25 s, short of the 0.28 s period. The timers advance, yet the sprites
    // must not be marked as changed.
    for (int i = 0; i < 5; ++i) {
        f.frame(0.05);
    }
    EXPECT_EQ(changes.heroes, 0);
    f.frame(0.05);
    // The sixth frame reaches 0.30 s. The count is one and not two because the bare hero's sprite
    // is left untouched.
    EXPECT_EQ(changes.heroes, 1);
}

}  // namespace
