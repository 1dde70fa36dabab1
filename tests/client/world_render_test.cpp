// Frames of the world scene drawn offscreen with the flat-colour probe pack: what lies above what
// (ground, players, bars, labels), and the camera's turn carrying the view with it. Each frame is
// also kept as a picture under the build's test-output/frames.

#include <array>
#include <filesystem>
#include <string>

#include "client/plugins/camera.hpp"
#include "tests/client/world_support.hpp"
#include "tests/support/frame_png.hpp"
#include "tests/support/sheets.hpp"

namespace world_test {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
using client::plugins::GameCamera;

Rgba probe_rgba(probe::Sheet sheet, std::uint32_t cell) {
    const probe::Rgba c = probe::color(sheet, cell);
    return {c.r, c.g, c.b, c.a};
}
Rgba rgb(float r, float g, float b) {
    return {engine::color_byte(r), engine::color_byte(g), engine::color_byte(b), 255};
}

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint32_t kGroundCell = 45;

common::PlayerSnapshot white_paladin(std::uint64_t id, float x, float y, std::int32_t hp) {
    common::PlayerSnapshot p = player(id, x, y, hp, 100, "Bo");
    // White leaves the probe colours untinted.
    p.color = common::PlayerColor{255, 255, 255};
    return p;
}

class WorldFrames : public WorldApp {
  protected:
    virtual std::filesystem::path assets() { return support::probe_asset_dir(); }

    void SetUp() override {
        support::use_assets(app_, assets());
        app_.add_plugins(engine::PresentationPlugin{});
        app_.world().insert_resource(
            engine::RendererSlot{engine::Renderer::offscreen(kWidth, kHeight)});
        app_.add_plugins(client::plugins::SpritesheetPlugin{}, client::plugins::CameraPlugin{});
        WorldApp::SetUp();
        // Time stands still, so the hero loop stays on its first cell.
        support::set_frame_delta(app_, 0.0);
        // The images decode in the frame after start-up.
        app_.update();
        lay_ground();
    }

    // A 30 × 30 ground over −480 to 480 on both axes, as a shard's tiles lie.
    void lay_ground() {
        const auto& tiles = world().resource<client::plugins::TileSheet>();
        ASSERT_TRUE(world().resource<engine::AssetServer>().is_loaded(tiles.image));
        for (int row = 0; row < 30; ++row) {
            for (int col = 0; col < 30; ++col) {
                const auto b = client::plugins::tile_sprite(
                    tiles, kGroundCell,
                    engine::Vec3{static_cast<float>(col * 32 - 464),
                                 static_cast<float>(row * 32 - 464), -10.0F});
                world().spawn(b.sprite, b.transform, b.visibility);
            }
        }
    }

    Entity camera() { return *world().query<Entity, engine::With<GameCamera>>().begin(); }
    Rgba pixel(int x, int y) {
        return world().resource_mut<engine::RendererSlot>().renderer->pixel(x, y);
    }
    // The pixel over world point (x, y) of an unturned camera standing at the origin.
    Rgba at(float x, float y) {
        return pixel(static_cast<int>(x + kWidth / 2.0F), static_cast<int>(kHeight / 2.0F - y));
    }
    void save(const std::string& label) { support::save_frame_png(app_, label); }
    void tap(engine::KeyCode k) {
        auto& q = world().resource_mut<engine::InputQueue>();
        q.push(engine::raw::KeyDown{k});
        q.push(engine::raw::KeyUp{k});
    }

    void enter_scene() {
        enter_world({white_paladin(kLocalId, 480, 480, 30), white_paladin(9, 640, 480, 100)});
        frame({spawn_dummy(3, common::MobKind::TrainingDummy, 480, 380, 10, 20),
               spawn_dummy(4, common::MobKind::Bat, 380, 380, 20, 20)});
        app_.update();
    }

    const Rgba ground_ = probe_rgba(probe::Sheet::Tiles, kGroundCell);
    const Rgba clear_ = engine::kClearColor;
};

TEST_F(WorldFrames, PlayersBarsAndLabelsLieOverTheGround) {
    enter_scene();
    save("layers");

    // The ground between the entities, and the clear colour left and right of it.
    EXPECT_EQ(at(-300, 200), ground_);
    EXPECT_EQ(at(-500, 0), clear_);
    EXPECT_EQ(at(500, 0), clear_);
    EXPECT_EQ(at(-478, 0), ground_);

    // The local hero (a 30 × 40 cell at the centre) and the remote one 160 to the right.
    const Rgba hero = probe_rgba(probe::Sheet::PaladinFemale, 6);
    EXPECT_EQ(at(0, 0), hero);
    EXPECT_EQ(at(-14, 18), hero);
    EXPECT_EQ(at(-16, 0), ground_);
    EXPECT_EQ(at(160, 0), hero);

    // The bar 26 above: a red fill 18 wide from the bar's left edge, over its dark background.
    const Rgba red = rgb(0.85F, 0.15F, 0.1F);
    const Rgba dark = rgb(0.18F, 0.18F, 0.18F);
    EXPECT_EQ(at(-29, 26), red);
    EXPECT_EQ(at(-13, 26), red);
    EXPECT_EQ(at(-11, 26), dark);
    EXPECT_EQ(at(29, 26), dark);
    EXPECT_EQ(at(0, 29), ground_);
    // The remote player has no bar.
    EXPECT_EQ(at(160, 26), ground_);

    // The dummy square 100 below, its bar 17 above it, full of its own colour on the left half.
    EXPECT_EQ(at(0, -100), rgb(0.85F, 0.08F, 0.08F));
    EXPECT_EQ(at(-17, -83), rgb(0.88F, 0.28F, 0.08F));
    EXPECT_EQ(at(17, -83), dark);

    // The name label: light text with a dark shadow, 28 below the hero, over the ground.
    int light = 0;
    int shadow = 0;
    for (int y = 380; y <= 396; ++y) {
        for (int x = 600; x <= 680; ++x) {
            const Rgba p = pixel(x, y);
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                ++light;
            } else if (p[2] < 128 && p != clear_) {
                // The ground's blue channel darkened by the shadow.
                ++shadow;
            }
        }
    }
    EXPECT_GT(light, 20);
    EXPECT_GT(shadow, 10);
}

TEST_F(WorldFrames, TurningTheCameraCarriesTheClearRegionFromTheLeftToTheTop) {
    // The player and the camera 300 left of the ground's centre.
    enter_world({white_paladin(kLocalId, 180, 480, 100)});
    world().get_mut<engine::Transform>(camera())->translation = engine::Vec3{-300, 0, 0};
    app_.update();
    save("yaw0");
    // Left of the centre lies beyond the ground's left edge; the top is ground.
    EXPECT_EQ(pixel(300, 360), clear_);
    EXPECT_EQ(pixel(640, 60), ground_);
    EXPECT_EQ(pixel(640, 360), probe_rgba(probe::Sheet::PaladinFemale, 6));

    for (int i = 0; i < 6; ++i) {
        tap(engine::KeyCode::KeyQ);
        app_.update();
    }
    app_.update();
    ASSERT_EQ(world().get<GameCamera>(camera())->yaw_deg, 90.0F);
    save("yaw90");
    // Turned a quarter counter-clockwise, the ground's left edge runs across the top.
    EXPECT_EQ(pixel(300, 360), ground_);
    EXPECT_EQ(pixel(640, 60), clear_);
    EXPECT_EQ(pixel(640, 360), probe_rgba(probe::Sheet::PaladinFemale, 6));
}

// The same scene in the real art, kept as a picture; the bars are plain colours in any art.
class WorldArtFrames : public WorldFrames {
  protected:
    std::filesystem::path assets() override { return support::art_asset_dir(); }
};

TEST_F(WorldArtFrames, TheSceneInTheRealArtKeepsItsBarsAndHeroes) {
    enter_scene();
    save("art");
    EXPECT_EQ(at(-29, 26), rgb(0.85F, 0.15F, 0.1F));
    EXPECT_EQ(at(29, 26), rgb(0.18F, 0.18F, 0.18F));
    EXPECT_EQ(at(-500, 0), clear_);
    // The hero covers the ground at its centre.
    EXPECT_NE(at(0, 0), at(-300, 200));
}

}  // namespace
}  // namespace world_test
