// Sheet sprites in drawn frames: tile sprites cover 32 units around their point, the hero loop
// shows in the picture, a missing image draws nothing, and scenes built from the real art have no
// holes (their frames are saved as PNG beside the test for a look).

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "client/plugins/abilities.hpp"
#include "client/plugins/innsheet.hpp"
#include "client/plugins/spritesheet.hpp"
#include "engine/presentation.hpp"
#include "tests/support/frame_png.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/sheets.hpp"

namespace {

using client::plugins::HeroAnimation;
using client::plugins::HeroSheets;
using client::plugins::tile_sprite;
using Rgba = std::array<std::uint8_t, 4>;

// Brings the probe colour into the array type that Frame::pixel returns, so the two compare
// directly.
Rgba probe_rgba(probe::Sheet sheet, std::uint32_t cell) {
    const probe::Rgba c = probe::color(sheet, cell);
    return {c.r, c.g, c.b, c.a};
}

// A headless app that draws a `width` × `height` frame through one camera at the origin, with
// the sheets loaded from `assets`. World (0, 0) is the frame's centre, y up.
struct Frame {
    engine::App app = support::headless_app();
    int width;
    int height;

    Frame(const std::filesystem::path& assets, int w, int h) : width(w), height(h) {
        // Must come before the sheet plugins run their start-up, which asks for the images.
        support::use_assets(app, assets);
        app.add_plugins(engine::PresentationPlugin{});
        // The window and the offscreen target get the same size, so that one world unit is one
        // pixel in the frame.
        auto& window = app.world().resource_mut<engine::Window>();
        window.width = static_cast<float>(w);
        window.height = static_cast<float>(h);
        app.world().insert_resource(engine::RendererSlot{engine::Renderer::offscreen(w, h)});
        app.add_plugins(client::plugins::SpritesheetPlugin{}, client::plugins::InnSheetPlugin{});
        app.world().spawn(engine::Camera2d{});
        // Start-up inserts the sheets; the next frame's first stage decodes the images.
        app.update();
        app.update();
    }
    template <class T>
    const T& res() {
        return app.world().resource<T>();
    }
    // Nothing shows until the next update draws a frame, so tests call update or step before they
    // read pixels.
    engine::Entity spawn(const client::plugins::SheetSpriteBundle& b) {
        return app.world().spawn(b.sprite, b.transform, b.visibility);
    }
    // The pixel at world (x, y).
    Rgba at(float x, float y) {
        // World y points up and pixel y points down, hence the subtraction. In a 200 × 200 frame
        // (-14.5, 19.5) becomes (85.5, 80.5) and is cut to pixel (85, 80). Half units keep a
        // sample off the border between two pixels.
        return pixel(static_cast<int>(x + width / 2.0F), static_cast<int>(height / 2.0F - y));
    }
    Rgba pixel(int x, int y) {
        return app.world().resource_mut<engine::RendererSlot>().renderer->pixel(x, y);
    }
    void step(double delta) {
        // The delta has to be set before the update, so that this very frame advances the
        // animations by it.
        support::set_frame_delta(app, delta);
        app.update();
    }
    void save(const std::string& label) { support::save_frame_png(app, label); }
};

TEST(SheetFrames, TileSpriteCoversThirtyTwoUnitsCentredOnItsPoint) {
    Frame f(support::probe_asset_dir(), 200, 200);
    const auto& tiles = f.res<client::plugins::TileSheet>();
    // A sheet that failed to load draws nothing, so the test stops here rather than report wrong
    // pixels.
    ASSERT_TRUE(f.res<engine::AssetServer>().is_loaded(tiles.image));
    f.spawn(tile_sprite(tiles, 20, engine::Vec3{0.0F, 0.0F, -10.0F}));
    f.app.update();

    // Each probe cell has one colour of its own, so a match shows that the right cell was cut from
    // the right sheet.
    const Rgba cell = probe_rgba(probe::Sheet::Tiles, 20);
    // Pixels 84 to 115 on both axes are the 32 units around the centre (100, 100).
    for (const auto& [x, y] : {std::pair{84, 84}, {115, 115}, {84, 115}, {115, 84}, {100, 100}}) {
        EXPECT_EQ(f.pixel(x, y), cell) << x << "," << y;
    }
    // One pixel beyond each side: 100 - 16 = 84 is the first covered pixel and 100 + 16 = 116 the
    // first free one.
    for (const auto& [x, y] : {std::pair{83, 100}, {116, 100}, {100, 83}, {100, 116}}) {
        EXPECT_EQ(f.pixel(x, y), engine::kClearColor) << x << "," << y;
    }
}

TEST(SheetFrames, TheHeroLoopShowsInTheFrame) {
    Frame f(support::probe_asset_dir(), 200, 200);
    const auto& heroes = f.res<HeroSheets>();
    engine::Sprite s;
    s.image = heroes.image_for(common::CharacterClass::Mage, common::Gender::Female);
    s.texture_atlas = engine::TextureAtlas{heroes.layout, 6};
    f.app.world().spawn(s, HeroAnimation{}, engine::Transform::from_xyz(0, 0, 0).with_scale(1.25F));

    // A step of no time draws the first frame without moving the loop on, so cell 6 must still
    // show.
    f.step(0.0);
    EXPECT_EQ(f.at(0, 0), probe_rgba(probe::Sheet::MageFemale, 6));
    // 24 × 32 points at scale 1.25: 30 × 40 units.
    EXPECT_EQ(f.at(-14.5F, 19.5F), probe_rgba(probe::Sheet::MageFemale, 6));
    // Half the width is 15 and half the height 20, so -14.5 and 19.5 above lie just inside, and
    // -15.5 and 20.5 just outside.
    EXPECT_EQ(f.at(-15.5F, 0), engine::kClearColor);
    EXPECT_EQ(f.at(0, 20.5F), engine::kClearColor);
    // Each step of 0.28 must move the loop by exactly one frame, and the third brings it from 8
    // back to 6.
    for (std::uint32_t cell : {7U, 8U, 6U}) {
        f.step(0.28);
        EXPECT_EQ(f.at(0, 0), probe_rgba(probe::Sheet::MageFemale, cell));
    }
}

TEST(SheetFrames, AMissingImageDrawsNothing) {
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / "kestrune-no-sheets-here";
    // Makes sure the directory does not exist, even if something left it behind.
    std::filesystem::remove_all(empty);
    Frame f(empty, 100, 100);
    const auto& tiles = f.res<client::plugins::TileSheet>();
    // Failed, not still pending: the two updates in Frame are enough to settle a load that finds
    // no file.
    EXPECT_EQ(f.res<engine::AssetServer>().load_state(tiles.image), engine::LoadState::Failed);
    f.spawn(tile_sprite(tiles, 45, engine::Vec3{0.0F, 0.0F, 0.0F}));
    f.app.update();
    EXPECT_EQ(f.pixel(50, 50), engine::kClearColor);
}

// Shard-like ground, a portal, the eight heroes tinted like players and a bat at their scales.
TEST(SheetFrames, AWorldOfRealArtHasNoHoles) {
    Frame f(support::art_asset_dir(), 480, 272);
    const auto& tiles = f.res<client::plugins::TileSheet>();
    const auto& portals = f.res<client::plugins::PortalSheet>();
    const auto& bat = f.res<client::plugins::BatSheet>();
    const auto& heroes = f.res<HeroSheets>();
    const std::uint32_t ground[] = {45, 46, 52, 45, 29, 46, 30, 52, 68, 70, 45, 7, 46, 63, 55};
    // 15 × 9 tiles are 480 × 288 units, so the ground reaches 8 units past the frame at top and
    // bottom and ends exactly at its sides.
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 15; ++col) {
            // Row 0 is the bottom row because y points up, so the border runs along the bottom and
            // the left side.
            const bool edge = row == 0 || col == 0;
            // The border takes cells 20, 21 and 22 in turn. Elsewhere the index mixes the ground
            // cells without random numbers, so the picture is the same on every run: row 2, column
            // 4 gives (14 + 12) % 15 = 11, which is cell 7.
            const std::uint32_t cell = edge ? 20U + static_cast<std::uint32_t>((row + col) % 3)
                                            : ground[(row * 7 + col * 3) % 15];
            // At z -10 the ground lies behind the portal at 1 and the heroes and bat at 2.
            f.spawn(tile_sprite(tiles, cell,
                                engine::Vec3{static_cast<float>(col * 32 - 224),
                                             static_cast<float>(row * 32 - 128), -10.0F}));
        }
    }
    auto portal = tile_sprite(portals, 4, engine::Vec3{-190.0F, 60.0F, 1.0F});
    f.spawn(portal);

    const std::array<std::array<float, 3>, 4> colours{
        {{0.0F, 0.78F, 0.59F}, {0.9F, 0.2F, 0.2F}, {0.2F, 0.4F, 1.0F}, {1.0F, 0.85F, 0.2F}}};
    const common::CharacterClass classes[] = {
        common::CharacterClass::Warrior, common::CharacterClass::Paladin,
        common::CharacterClass::Mage, common::CharacterClass::Archer};
    std::vector<engine::Vec2> hero_centres;
    for (int i = 0; i < 8; ++i) {
        // Two heroes share each colour and class: i / 2 picks both, and an even i is the male one.
        const auto& c = colours[static_cast<std::size_t>(i / 2)];
        engine::Sprite s;
        s.image = heroes.image_for(classes[i / 2],
                                   i % 2 == 0 ? common::Gender::Male : common::Gender::Female);
        s.texture_atlas = engine::TextureAtlas{heroes.layout, 6};
        // Lifts each channel into 0.65 to 1, so the tint colours the light sprite without making
        // it dark: 0 becomes 0.65, 0.2 becomes 0.72 and 1 stays 1.
        s.color =
            engine::Color{0.65F + 0.35F * c[0], 0.65F + 0.35F * c[1], 0.65F + 0.35F * c[2], 1.0F};
        const engine::Vec2 at{static_cast<float>(-110 + i * 40), 40.0F};
        hero_centres.push_back(at);
        f.app.world().spawn(s, engine::Transform::from_xyz(at.x, at.y, 2.0F).with_scale(1.25F));
    }
    engine::Sprite b;
    b.image = bat.image;
    b.texture_atlas = engine::TextureAtlas{bat.layout, 0};
    f.app.world().spawn(b, engine::Transform::from_xyz(40.0F, -50.0F, 2.0F).with_scale(0.75F));
    f.app.update();
    // Saved before the pixel check, so the picture is there to look at when the check fails.
    f.save("world");

    // The ground reaches from (-240, -144) to (240, 144): not one pixel of clear colour inside.
    for (int y = 0; y < 272; ++y) {
        for (int x = 0; x < 480; ++x) {
            // An assertion, so that the first hole ends the test instead of reporting up to 130560
            // pixels one by one.
            ASSERT_NE(f.pixel(x, y), engine::kClearColor) << x << "," << y;
        }
    }
}

TEST(SheetFrames, AnInnOfRealArtHasNoHoles) {
    Frame f(support::art_asset_dir(), 320, 192);
    const auto& inn = f.res<client::plugins::InnSheet>();
    // Rows from the top: a wall with a door, then furniture, then the counter and a chest.
    const int layout[6][10] = {
        {33, 34, 35, 36, 54, 33, 35, 34, 36, 33},      {33, -1, -1, -1, 70, -1, -1, -1, -1, 34},
        {34, -1, 135, -1, -1, -1, 183, -1, 185, 35},   {35, -1, -1, -1, 154, -1, -1, -1, -1, 36},
        {36, -1, 163, 164, 164, 165, -1, -1, 190, 33}, {33, 34, 35, 36, 33, 34, 35, 36, 33, 34},
    };
    for (int r = 0; r < 6; ++r) {
        // The centres run from -144 to 144 across and from 80 down to -80, so 10 × 6 squares of 32
        // units fill the 320 × 192 frame exactly, with no margin to hide a gap.
        for (int c = 0; c < 10; ++c) {
            const engine::Vec3 at{static_cast<float>(c * 32 - 144), static_cast<float>(80 - r * 32),
                                  0.0F};
            const int cell = layout[r][c];
            // Walls are opaque and need no floor. The test also holds for -1, the empty square,
            // and for the door cells 54 and 70, which therefore get one.
            if (cell < 33 || cell > 36) {
                // The floor square of the scene under everything but the walls.
                engine::Sprite floor;
                floor.color = engine::Color{0.33F, 0.33F * 0.72F, 0.33F * 0.46F, 1.0F};
                // This sprite has no image to take a size from, so it is given the size of a tile.
                floor.custom_size = engine::Vec2{32.0F, 32.0F};
                f.app.world().spawn(floor, engine::Transform::from_translation(at));
            }
            if (cell >= 0) {
                // Drawn at z 1, above the floor at 0, which shows through wherever the piece is
                // transparent.
                auto b = tile_sprite(inn, static_cast<std::uint32_t>(cell),
                                     engine::Vec3{at.x, at.y, 1.0F});
                b.transform.scale = engine::Vec3{1.0F, 1.0F, 1.0F};
                f.spawn(b);
            }
        }
    }
    f.app.update();
    f.save("inn");
    for (int y = 0; y < 192; ++y) {
        for (int x = 0; x < 320; ++x) {
            ASSERT_NE(f.pixel(x, y), engine::kClearColor) << x << "," << y;
        }
    }
}

}  // namespace
