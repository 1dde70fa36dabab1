// Frames of the inn drawn offscreen: with the flat-colour probe pack every tile, overlay, portal
// and the hero are checked by pixel, with the portal list above them; the same inn in the real
// art is kept as a picture. The frames are saved under the build's test-output/frames.

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/presentation.hpp"
#include "engine/render/renderer.hpp"
#include "tests/client/inn_support.hpp"
#include "tests/support/frame_png.hpp"
#include "tests/support/sheets.hpp"

namespace inn_test {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

Rgba probe_rgba(probe::Sheet sheet, std::uint32_t cell) {
    const probe::Rgba c = probe::color(sheet, cell);
    return {c.r, c.g, c.b, c.a};
}
// A colour drawn over an opaque background, blended as the renderer does.
Rgba over(engine::Color c, Rgba under) {
    const auto mix = [&](float v, std::uint8_t u) {
        return static_cast<std::uint8_t>(
            std::lround(static_cast<float>(engine::color_byte(v)) * c.a +
                        static_cast<float>(u) * (1.0F - c.a)));
    };
    return {mix(c.r, under[0]), mix(c.g, under[1]), mix(c.b, under[2]), 255};
}
// Translucent colours are blended in 8-bit steps, each rounded down: each channel within two of
// the exact blend.
bool near(Rgba a, Rgba b) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > 2) {
            return false;
        }
    }
    return true;
}
Rgba opaque(engine::Color c) { return over(c.with_alpha(1.0F), {0, 0, 0, 255}); }

// A 20 × 12 inn: a wall ring, a door pair, a counter run, a chest, decoration, a spawn tile, void
// and two portals on row 5.
common::InnLayout sample_inn() {
    common::InnLayout l = floor_layout(20, 12);
    for (std::uint32_t c = 0; c < 20; ++c) {
        put(l, c, 0, tile::Wall{});
        put(l, c, 11, tile::Wall{});
    }
    for (std::uint32_t r = 0; r < 12; ++r) {
        put(l, 0, r, tile::Wall{});
        put(l, 19, r, tile::Wall{});
    }
    put(l, 10, 0, tile::Door{});
    put(l, 10, 1, tile::Door{});
    put(l, 3, 5, tile::Portal{1});
    put(l, 9, 5, tile::Portal{3});
    put(l, 4, 5, tile::Portal{1});
    for (std::uint32_t c = 13; c <= 15; ++c) {
        put(l, c, 8, tile::Counter{});
    }
    put(l, 17, 9, tile::Chest{});
    put(l, 2, 9, tile::Decoration{});
    put(l, 6, 9, tile::Spawn{});
    put(l, 8, 9, tile::Void{});
    return l;
}

class InnFrames : public InnApp {
  protected:
    virtual std::filesystem::path assets() { return support::probe_asset_dir(); }

    // The real sheets, loaded from the asset folder.
    void add_sheets() override {
        support::use_assets(app_, assets());
        app_.add_plugins(engine::PresentationPlugin{});
        app_.world().insert_resource(
            engine::RendererSlot{engine::Renderer::offscreen(kWidth, kHeight)});
        auto& window = app_.world().resource_mut<engine::Window>();
        window.width = static_cast<float>(kWidth);
        window.height = static_cast<float>(kHeight);
        app_.add_plugins(client::plugins::SpritesheetPlugin{}, client::plugins::InnSheetPlugin{});
    }

    void SetUp() override {
        InnApp::SetUp();
        // White leaves the hero's probe colour untinted.
        world().resource_mut<client::LocalCharacter>().color = common::PlayerColor{255, 255, 255};
        // The images decode in the frame after start-up; time stands still from here.
        support::set_frame_delta(app_, 0.0);
        app_.update();
        // The player on tile (10, 6); the camera stands on it.
        enter_inn(sample_inn(), centre(10), centre(6));
        for (auto camera :
             world().query<engine::Transform&, engine::With<client::plugins::GameCamera>>()) {
            camera->translation =
                engine::Vec3{centre(10) - inn::kOffsetX, centre(6) - inn::kOffsetY, 0.0F};
        }
        app_.update();
        app_.update();
    }

    Rgba pixel(int x, int y) {
        return world().resource_mut<engine::RendererSlot>().renderer->pixel(x, y);
    }
    // The pixel over server point (x, y).
    Rgba at_server(float x, float y) {
        return pixel(static_cast<int>(std::floor(x - centre(10) + kWidth / 2.0F)),
                     static_cast<int>(std::floor(kHeight / 2.0F - (y - centre(6)))));
    }
    // The pixel over the centre of tile (column, row), nudged by (dx, dy) server units.
    Rgba on_tile(std::uint32_t column, std::uint32_t row, float dx = 0, float dy = 0) {
        return at_server(centre(column) + dx, centre(row) + dy);
    }
    // The window pixel `inset` right of the left edge of a UI node, at its middle height.
    Rgba left_of(Entity node, float inset) {
        const auto& box = *world().get<engine::ComputedNode>(node);
        return pixel(static_cast<int>(box.top_left().x + inset), static_cast<int>(box.centre.y));
    }

    const Rgba clear_ = engine::kClearColor;
};

Rgba inn_cell(std::uint32_t n) { return probe_rgba(probe::Sheet::Inn, n); }
Rgba floor_at(std::uint32_t c, std::uint32_t r) { return opaque(inn::floor_color(c, r)); }

TEST_F(InnFrames, EveryTileShowsItsCellOrShadeAndThePortalListLiesAbove) {
    (void)support::save_frame_png(app_, "probe");

    // Tiles well below the HUD: floor shades, the wall ring's cells, the furniture.
    EXPECT_EQ(on_tile(5, 3), floor_at(5, 3));
    EXPECT_EQ(on_tile(6, 3), floor_at(6, 3));
    EXPECT_EQ(on_tile(0, 3), inn_cell(33 + ((0 ^ 9) & 3)));
    EXPECT_EQ(on_tile(19, 4), inn_cell(33 + ((19 ^ 12) & 3)));
    EXPECT_EQ(on_tile(13, 8), inn_cell(163));
    EXPECT_EQ(on_tile(14, 8), inn_cell(164));
    EXPECT_EQ(on_tile(15, 8), inn_cell(165));
    EXPECT_EQ(on_tile(17, 9), inn_cell(190));
    EXPECT_EQ(on_tile(2, 9), inn_cell(183));
    EXPECT_EQ(on_tile(6, 9), opaque(inn::kSpawnColor));
    EXPECT_EQ(on_tile(8, 9), opaque(inn::kVoidColor));
    // The door pair: the lower one shows 70 over its floor, the upper one 54.
    EXPECT_EQ(on_tile(10, 0), inn_cell(70));
    EXPECT_EQ(on_tile(10, 1), inn_cell(54));

    // The portal sprites, 64 × 96, on the line between columns c and c + 1, standing on row 5's
    // lower edge; the portal tile beside them is floor.
    EXPECT_EQ(at_server(32 * 4, 32 * 5), probe_rgba(probe::Sheet::Portals, 0));
    EXPECT_EQ(at_server(32 * 4 - 30, 32 * 5 - 46), probe_rgba(probe::Sheet::Portals, 0));
    EXPECT_EQ(at_server(32 * 4 - 34, 32 * 5), floor_at(2, 5));
    EXPECT_EQ(at_server(32 * 10, 32 * 5 + 40), probe_rgba(probe::Sheet::Portals, 8));
    EXPECT_EQ(on_tile(4, 7), floor_at(4, 7));

    // The hero at the centre, above everything.
    EXPECT_EQ(pixel(640, 360), probe_rgba(probe::Sheet::MageMale, 6));
    // Beyond the layout's right edge the clear colour.
    EXPECT_EQ(at_server(20 * 32 + 10, 32 * 6), clear_);

    // The portal list: its bar across the top over the scene, the buttons in their colours.
    const Entity root = all<inn::InnHud>().at(0);
    const Entity bar = children(root).at(0);
    const auto& bar_box = *world().get<engine::ComputedNode>(bar);
    EXPECT_NEAR(bar_box.size.x, 1280.0F, 0.5F);
    EXPECT_NEAR(bar_box.top_left().y, 0.0F, 0.5F);
    EXPECT_TRUE(near(pixel(2, 2), over({0.05F, 0.03F, 0.01F, 0.88F}, clear_)));
    std::vector<Entity> buttons;
    for (Entity e : children(bar)) {
        if (world().has<inn::PortalBtn>(e)) {
            buttons.push_back(e);
        }
    }
    ASSERT_EQ(buttons.size(), 7U);
    EXPECT_EQ(left_of(buttons[0], 3), opaque({0.28F, 0.28F, 0.28F, 1}));
    EXPECT_EQ(left_of(buttons[1], 3), opaque({0.15F, 0.45F, 0.9F, 1}));
    EXPECT_EQ(left_of(buttons[3], 3), opaque({0.7F, 0.5F, 0.05F, 1}));
    EXPECT_EQ(left_of(buttons[6], 3), opaque({0.1F, 0.32F, 0.14F, 1}));
    // The buttons run left to right, centred in the bar, Training's gap wider than the rest.
    const auto box = [&](Entity e) { return *world().get<engine::ComputedNode>(e); };
    for (std::size_t i = 1; i < buttons.size(); ++i) {
        EXPECT_GT(box(buttons[i]).centre.x, box(buttons[i - 1]).centre.x);
    }
    const float first_gap =
        box(buttons[1]).top_left().x - (box(buttons[0]).top_left().x + box(buttons[0]).size.x);
    const float second_gap =
        box(buttons[2]).top_left().x - (box(buttons[1]).top_left().x + box(buttons[1]).size.x);
    EXPECT_NEAR(first_gap, 12.0F, 0.5F);
    EXPECT_NEAR(second_gap, 10.0F, 0.5F);
    // The help bar at the bottom.
    const Entity help = children(root).at(3);
    EXPECT_NEAR(box(help).top_left().y + box(help).size.y, 720.0F, 0.5F);
    EXPECT_TRUE(near(pixel(2, 717), over({0.02F, 0.02F, 0.02F, 0.82F}, clear_)));
}

TEST_F(InnFrames, PortalsAnimateThroughTheirSheetRow) {
    support::set_frame_delta(app_, 0.18);
    app_.update();
    EXPECT_EQ(at_server(32 * 4, 32 * 5), probe_rgba(probe::Sheet::Portals, 1));
    EXPECT_EQ(at_server(32 * 10, 32 * 5 + 40), probe_rgba(probe::Sheet::Portals, 9));
}

// The same inn in the real art, kept as a picture.
class InnArtFrames : public InnFrames {
  protected:
    std::filesystem::path assets() override { return support::art_asset_dir(); }
};

TEST_F(InnArtFrames, TheInnInTheRealArtHasNoHoles) {
    (void)support::save_frame_png(app_, "art");
    // Every tile of the layout is drawn over.
    for (std::uint32_t r = 0; r < 12; ++r) {
        for (std::uint32_t c = 0; c < 20; ++c) {
            EXPECT_NE(on_tile(c, r, 10, 10), clear_) << c << "," << r;
        }
    }
    EXPECT_EQ(on_tile(5, 3), floor_at(5, 3));
}

TEST_F(InnArtFrames, FurnitureStandsOnTheFloorAroundIt) {
    // Counter, chest and decoration: their tile's floor shade shows above the piece, the piece
    // itself in the middle of the counter and the chest.
    const std::pair<std::uint32_t, std::uint32_t> furniture[] = {
        {13, 8}, {14, 8}, {15, 8}, {17, 9}, {2, 9}};
    for (const auto& [c, r] : furniture) {
        EXPECT_EQ(on_tile(c, r, -14, 14), floor_at(c, r)) << c << "," << r;
        EXPECT_EQ(on_tile(c, r, 14, 14), floor_at(c, r)) << c << "," << r;
    }
    for (const auto& [c, r] : {std::pair{14U, 8U}, std::pair{17U, 9U}}) {
        EXPECT_NE(on_tile(c, r, 0, -4), floor_at(c, r)) << c << "," << r;
    }
}

}  // namespace
}  // namespace inn_test
