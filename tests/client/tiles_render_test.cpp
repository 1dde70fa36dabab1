// Frames of the shard ground and of the wilds drawn offscreen with the flat-colour probe pack:
// every visible tile shows its own cell, the wilds show the revealed disc around the player with
// the clear colour beyond it, and the portal loops over the tiles. The same frames in the real
// art are kept as pictures under the build's test-output/frames.

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "client/plugins/camera.hpp"
#include "tests/client/tiles_support.hpp"
#include "tests/support/frame_png.hpp"

namespace tiles_test {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

Rgba probe_rgba(probe::Sheet sheet, std::uint32_t cell) {
    const probe::Rgba c = probe::color(sheet, cell);
    return {c.r, c.g, c.b, c.a};
}

class GroundFrames : public GroundApp {
  protected:
    void SetUp() override {
        app_.add_plugins(engine::PresentationPlugin{});
        app_.world().insert_resource(
            engine::RendererSlot{engine::Renderer::offscreen(kWidth, kHeight)});
        app_.add_plugins(client::plugins::CameraPlugin{});
        // The presentation plugin loads the images on its own.
        GroundApp::SetUp();
        // Time stands still, so the hero and the portal stay on their first cells.
        support::set_frame_delta(app_, 0.0);
    }

    Rgba pixel(int x, int y) {
        return world().resource_mut<engine::RendererSlot>().renderer->pixel(x, y);
    }
    // The world point under pixel (x, y) of an unturned camera at the origin.
    static engine::Vec2 world_at(int x, int y) {
        return {static_cast<float>(x) + 0.5F - kWidth / 2.0F,
                kHeight / 2.0F - static_cast<float>(y) - 0.5F};
    }
    // Pixels over the hero, its bar and its label at the origin are not ground.
    static bool near_origin(engine::Vec2 p) { return std::abs(p.x) < 70 && std::abs(p.y) < 60; }
    void save(const std::string& label) { support::save_frame_png(app_, label); }

    const Rgba clear_ = engine::kClearColor;
};

TEST_F(GroundFrames, EveryVisibleTileOfTheShardShowsItsCell) {
    enter(0);
    frame();
    ASSERT_EQ(count<WorldTile>(), 900U);
    save("shard0");

    int checked = 0;
    for (int y = 4; y < kHeight; y += 8) {
        for (int x = 4; x < kWidth; x += 8) {
            const engine::Vec2 p = world_at(x, y);
            if (near_origin(p)) {
                continue;
            }
            const int column = static_cast<int>(std::floor((p.x + 480) / 32));
            const int row = static_cast<int>(std::floor((p.y + 480) / 32));
            if (column < 0 || column > 29 || row < 0 || row > 29) {
                ASSERT_EQ(pixel(x, y), clear_) << x << ", " << y;
                continue;
            }
            const std::uint32_t cell = client::plugins::shard_tile_cell(
                client::plugins::shard_palette(0), static_cast<std::uint32_t>(row),
                static_cast<std::uint32_t>(column));
            ASSERT_EQ(pixel(x, y), probe_rgba(probe::Sheet::Tiles, cell)) << x << ", " << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 8000);
    // The ground's left and right edges: 480 units either side of the centre.
    EXPECT_EQ(pixel(159, 200), clear_);
    EXPECT_NE(pixel(160, 200), clear_);
    EXPECT_NE(pixel(1119, 200), clear_);
    EXPECT_EQ(pixel(1120, 200), clear_);
}

TEST_F(GroundFrames, TheWildsShowTheRevealedDiscAndThePortal) {
    // The player at client (0, 0), tile (15, 15); the portal 200 right of it and 100 up.
    enter(6, 480, 480, {common::ZonePortal{680, 580, 40}});
    frame();
    ASSERT_EQ(count<WildsTile>(), 254U);
    save("wilds");

    const auto portal = [](engine::Vec2 p) {
        return std::abs(p.x - 200) < 33 && std::abs(p.y - 100) < 49;
    };
    int ground = 0;
    for (int y = 4; y < kHeight; y += 8) {
        for (int x = 4; x < kWidth; x += 8) {
            const engine::Vec2 p = world_at(x, y);
            if (near_origin(p) || portal(p)) {
                continue;
            }
            const int column = static_cast<int>(std::floor((p.x + 480) / 32));
            const int row = static_cast<int>(std::floor((p.y + 480) / 32));
            const int dx = column - 15;
            const int dy = row - 15;
            if (dx * dx + dy * dy >= 82) {
                ASSERT_EQ(pixel(x, y), clear_) << x << ", " << y;
                continue;
            }
            ASSERT_EQ(pixel(x, y), probe_rgba(probe::Sheet::Tiles,
                                              client::plugins::wilds_tile_cell(column, row)))
                << x << ", " << y;
            ++ground;
        }
    }
    EXPECT_GT(ground, 3000);
    // The corners of the screen lie beyond the disc.
    for (const auto& [x, y] :
         {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}}) {
        EXPECT_EQ(pixel(x, y), clear_);
    }

    // The portal (a 32 × 48 cell drawn 64 × 96) lies over the tiles, on its first cell, and shows
    // the next one 0.18 seconds later.
    EXPECT_EQ(pixel(640 + 200, 360 - 100), probe_rgba(probe::Sheet::Portals, 12));
    EXPECT_EQ(pixel(640 + 200 - 31, 360 - 100 + 47), probe_rgba(probe::Sheet::Portals, 12));
    support::set_frame_delta(app_, 0.18);
    frame();
    EXPECT_EQ(pixel(640 + 200, 360 - 100), probe_rgba(probe::Sheet::Portals, 13));
}

// The same frames in the real art, kept as pictures.
class GroundArtFrames : public GroundFrames {
  protected:
    std::filesystem::path asset_dir() override { return support::art_asset_dir(); }
};

TEST_F(GroundArtFrames, AShardAndTheWildsInTheRealArt) {
    enter(3);
    frame();
    save("shard3");
    EXPECT_NE(pixel(300, 200), clear_);
    EXPECT_EQ(pixel(100, 200), clear_);

    leave_for_inn();
    enter(6, 480, 480, {common::ZonePortal{680, 580, 40}});
    // A few tiles' walk: the union of the discs, with the camera caught up.
    for (int step = 1; step <= 4; ++step) {
        teleport(480.0F + 32.0F * static_cast<float>(step),
                 480.0F + 16.0F * static_cast<float>(step));
        frame();
    }
    for (int i = 0; i < 60; ++i) {
        frame();
    }
    save("wilds");
    EXPECT_NE(pixel(640 - 200, 360), clear_);
    EXPECT_EQ(pixel(10, 10), clear_);
    EXPECT_EQ(pixel(1270, 710), clear_);
}

}  // namespace
}  // namespace tiles_test
