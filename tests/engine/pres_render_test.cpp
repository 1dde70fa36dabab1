// Frames drawn offscreen and checked at chosen pixels.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>

#include "engine/font/font.hpp"
#include "tests/engine/pres_support.hpp"
#include "tests/support/frame_png.hpp"

namespace {

using namespace engine;
using pres_test::headless_app;
using pres_test::renderer;
using Rgba = std::array<std::uint8_t, 4>;

// Draws small scenes into an offscreen target and reads single pixels back, with counters and
// captured batches where pixels would not tell enough. The fixture supplies an app with a renderer
// and a camera; a test spawns entities, runs an update and then looks at the frame. World
// coordinates have y up and the origin in the middle, while pixels count from the top left, so
// world (x, y) is pixel (100 + x, 100 − y) in the 200 × 200 window. Tests that need another window
// size or scale factor build their own app.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
// Stands for "nothing was drawn here" in the checks, so test colours must differ from it.
constexpr Rgba kClear = kClearColor;

// Flattens colours into the byte layout add_rgba is given: four bytes per pixel, row by row from
// the top left.
std::vector<std::uint8_t> pixels(std::initializer_list<Rgba> list) {
    std::vector<std::uint8_t> out;
    for (const Rgba& p : list) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class PresFrame : public ::testing::Test {
  protected:
    // A 200 × 200 window; world (0, 0) is the pixel (100, 100), y up.
    App app = headless_app(true, 200, 200);
    // Members are initialised in the order they are declared: the world needs the app, and the
    // camera needs the world.
    World& w = app.world();
    Entity camera = w.spawn(Camera2d{});

    // Every frame checked here is also kept as a picture.
    void TearDown() override { support::save_frame_png(app); }

    // Reads the last drawn frame, so an update has to come first.
    Rgba at(int x, int y) { return renderer(app).pixel(x, y); }
    // Fetched anew on each call, because a test may replace the resource with a server for another
    // folder.
    const AssetServer& assets() { return w.resource<AssetServer>(); }
    // Spawns a plain square without an image. x and y are its centre: rect(50, 0, 0, 20, …) covers
    // the pixel columns 90 + 50 to 109 + 50.
    Entity rect(float x, float y, float z, float size, Color c) {
        Sprite s;
        s.color = c;
        s.custom_size = Vec2{size, size};
        return w.spawn(s, Transform::from_xyz(x, y, z));
    }
};

TEST_F(PresFrame, MagnifiedSpriteKeepsHardNearestNeighbourEdges) {
    // The first two colours are the top row, the others the bottom row.
    const ImageHandle img = assets().add_rgba(2, 2, pixels({kRed, kGreen, kBlue, kWhite}));
    Sprite s;
    s.image = img;
    // Each texel becomes 50 × 50 pixels, and the sprite covers pixels 50 to 149 on both axes.
    s.custom_size = Vec2{100, 100};
    w.spawn(s, Transform::from_xyz(0, 0, 0));
    app.update();
    EXPECT_EQ(at(60, 60), kRed);
    EXPECT_EQ(at(140, 60), kGreen);
    EXPECT_EQ(at(60, 140), kBlue);
    EXPECT_EQ(at(140, 140), kWhite);
    // Neighbouring pixels on both sides of a texel border must have the pure colours; smooth
    // filtering would mix them here.
    EXPECT_EQ(at(99, 60), kRed);
    EXPECT_EQ(at(100, 60), kGreen);
    EXPECT_EQ(at(60, 99), kRed);
    EXPECT_EQ(at(60, 100), kBlue);
    // One pixel outside the left edge, and below it the first pixel inside the corner.
    EXPECT_EQ(at(49, 60), kClear);
    EXPECT_EQ(at(50, 50), kRed);
}

TEST_F(PresFrame, AtlasCellIsRowTimesColumnsPlusColumnAndSizedByCellTimesScale) {
    // 4 columns × 2 rows of 2 × 2 cells; each cell one colour.
    std::vector<std::uint8_t> rgba(8 * 4 * 4);
    // Gives each of the eight cells its own colour, so that a wrong row or column shows. Cell 6 is
    // (120, 80, 255).
    const auto cell_colour = [](int index) {
        return Rgba{static_cast<std::uint8_t>(20 * index),
                    static_cast<std::uint8_t>(200 - 20 * index),
                    static_cast<std::uint8_t>(index % 2 == 0 ? 255 : 0), 255};
    };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Integer division turns a pixel into its cell: x 5, y 2 gives 1 × 4 + 2 = 6.
            const Rgba c = cell_colour((y / 2) * 4 + x / 2);
            std::copy(c.begin(), c.end(), rgba.begin() + (y * 8 + x) * 4);
        }
    }
    const ImageHandle img = assets().add_rgba(8, 4, rgba);
    const AtlasLayoutHandle layout =
        w.resource_mut<AtlasLayouts>().add(TextureAtlasLayout::from_grid({2, 2}, 4, 2));
    Sprite s;
    s.image = img;
    // Index 6 is row 1, column 2. Confusing rows with columns would pick another colour.
    s.texture_atlas = TextureAtlas{layout, 6};
    w.spawn(s, Transform::from_xyz(0, 0, 0).with_scale(10.0F));  // 20 × 20 on screen
    app.update();
    EXPECT_EQ(at(100, 100), cell_colour(6));
    // The corners of the 20 px square, 90 and 109, still show cell 6, and the pixels just outside
    // are clear. A sample that slipped into a neighbouring cell would show at these edges.
    EXPECT_EQ(at(90, 90), cell_colour(6));
    EXPECT_EQ(at(109, 109), cell_colour(6));
    EXPECT_EQ(at(89, 100), kClear);
    EXPECT_EQ(at(110, 100), kClear);
}

TEST_F(PresFrame, ZOrderByGlobalZThenSpawnOrder) {
    // Covers the columns 45 to 74 and the blue one 55 to 84, so column 65 lies in both.
    rect(-40, 0, 1.0F, 30, Color::rgb(1, 0, 0));  // above the later, lower one
    rect(-30, 0, 0.0F, 30, Color::rgb(0, 0, 1));
    // These two overlap in the columns 125 to 144; 135 is checked.
    rect(30, 0, 0.5F, 30, Color::rgb(1, 0, 0));  // same z: the later one is on top
    rect(40, 0, 0.5F, 30, Color::rgb(0, 1, 0));
    // A child's z adds to its parent's: global 5 − 4 = 1 lies under the sibling at 2.
    const Entity parent = w.spawn(Transform::from_xyz(0, 50, 5.0F), Visibility::Inherited);
    const Entity child = rect(0, 0, -4.0F, 20, Color::rgb(1, 0, 0));
    w.add_child(parent, child);
    // Covers columns 95 to 114 and the child 90 to 109. Column 102 shows which of them is on top,
    // and column 92 shows that the child is drawn at all.
    rect(5, 50, 2.0F, 20, Color::rgb(0, 0, 1));
    app.update();
    app.update();  // the child's global transform comes from the first propagation
    EXPECT_EQ(at(65, 100), kRed);
    EXPECT_EQ(at(135, 100), kGreen);
    EXPECT_EQ(at(102, 50), kBlue);
    EXPECT_EQ(at(92, 50), kRed);
}

TEST_F(PresFrame, TintAndAlphaBlendOverWhatIsBeneath) {
    const ImageHandle img = assets().add_rgba(1, 1, pixels({kWhite}));
    // The white texel leaves the tint unchanged, so the result is half red over the clear colour.
    Sprite tinted;
    tinted.image = img;
    tinted.color = Color::rgba(1, 0, 0, 0.5F);
    tinted.custom_size = Vec2{20, 20};
    w.spawn(tinted, Transform::from_xyz(-50, 0, 1));
    rect(50, 0, 0, 20, Color::rgb(0, 1, 0));
    // A quarter of blue over full green: 255 × 0.75 is about 191 green, and 255 × 0.25 about 64
    // blue.
    rect(50, 0, 1, 20, Color::rgba(0, 0, 1, 0.25F));
    app.update();
    // Allows a difference of 3 per channel for rounding in the blend, and leaves the alpha out.
    const auto near = [](Rgba got, Rgba want) {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(int(got[i]) - int(want[i])) > 3) {
                return false;
            }
        }
        return true;
    };
    const Rgba half_red{static_cast<std::uint8_t>((255 + kClear[0]) / 2),
                        static_cast<std::uint8_t>(kClear[1] / 2),
                        static_cast<std::uint8_t>(kClear[2] / 2), 255};
    EXPECT_TRUE(near(at(50, 100), half_red)) << int(at(50, 100)[0]) << "," << int(at(50, 100)[1]);
    const Rgba quarter_blue{0, 191, 64, 255};
    EXPECT_TRUE(near(at(150, 100), quarter_blue))
        << int(at(150, 100)[1]) << "," << int(at(150, 100)[2]);
}

TEST_F(PresFrame, RotatedCameraTurnsTheViewAndTheConversionsAgree) {
    // Replaces the camera's transform; the update below carries it into the GlobalTransform that
    // the conversions read.
    w.insert(camera, Transform{}.with_rotation(std::numbers::pi_v<float> / 2));
    rect(50, 0, 0, 20, Color::rgb(1, 0, 0));
    app.update();
    // Turning the camera a quarter counter-clockwise shows world +x below the centre.
    EXPECT_EQ(at(100, 150), kRed);
    EXPECT_EQ(at(150, 100), kClear);

    const Window& win = w.resource<Window>();
    const GlobalTransform& cam = *w.get<GlobalTransform>(camera);
    // Takes the pixel just checked back to the world, so drawing and picking are held to the same
    // rotation.
    const auto world = viewport_to_world(cam, win, Vec2{100, 150});
    ASSERT_TRUE(world);
    EXPECT_NEAR(world->x, 50.0F, 1e-3F);
    EXPECT_NEAR(world->y, 0.0F, 1e-3F);
    const auto back = world_to_viewport(cam, win, Vec3{50, 0, 0});
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, 100.0F, 1e-3F);
    EXPECT_NEAR(back->y, 150.0F, 1e-3F);
    // Points outside the window have no result. Rows run from 0 to 199, so 200 is already outside.
    EXPECT_FALSE(viewport_to_world(cam, win, Vec2{-1, 10}));
    EXPECT_FALSE(viewport_to_world(cam, win, Vec2{10, 200}));
    // 500 units from the centre lies far beyond the view in either direction.
    EXPECT_FALSE(world_to_viewport(cam, win, Vec3{500, 0, 0}));
}

TEST_F(PresFrame, CullingUsesTheRotatedView) {
    w.insert(camera, Transform{}.with_rotation(std::numbers::pi_v<float> / 4));
    // (120, 0) lies outside the unrotated window's half-width 100 but inside the turned view's
    // corner (the view's diagonal reaches 141 along x).
    rect(118, 0, 0, 4, Color::rgb(0, 1, 0));
    rect(400, 0, 0, 4, Color::rgb(0, 1, 0));  // outside either way
    rect(0, 0, 0, 4, Color::rgb(0, 1, 0));
    app.update();
    // Two of the three squares are left. A test against the unrotated window would also drop the
    // one at 118 and give 1.
    EXPECT_EQ(renderer(app).quads_last_frame(), 2U);
    // At an eighth of a turn, 118 units along x become about 83 pixels right and 83 down, near
    // (183, 183). The conversion supplies the pixel.
    const auto p =
        world_to_viewport(*w.get<GlobalTransform>(camera), w.resource<Window>(), Vec3{118, 0, 0});
    ASSERT_TRUE(p);
    EXPECT_EQ(at(static_cast<int>(p->x), static_cast<int>(p->y)), kGreen);
}

TEST_F(PresFrame, HiddenParentHidesItsSubtree) {
    const Entity parent = w.spawn(Transform{}, Visibility::Hidden);
    const Entity child = rect(0, 0, 0, 20, Color::rgb(1, 0, 0));
    // The child sets no visibility of its own here; what hides it must come from the parent.
    w.add_child(parent, child);
    app.update();
    EXPECT_EQ(at(100, 100), kClear);
    // One update has to be enough for the change to reach the child and the frame.
    w.insert(parent, Visibility::Visible);
    app.update();
    EXPECT_EQ(at(100, 100), kRed);
}

TEST_F(PresFrame, PngFromTheAssetFolderLoadsAndAMissingOneIsNotDrawn) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrune_pres_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 255, 255));
    ASSERT_EQ(IMG_SavePNG(s, (dir / "sheet.png").string().c_str()), 0);
    SDL_FreeSurface(s);
    std::filesystem::create_directories(dir / "sub");
    {
        // A file that exists but can't be decoded is a different case from a missing one. It is
        // closed before anything loads it.
        std::FILE* f = std::fopen((dir / "sub" / "broken.png").string().c_str(), "wb");
        std::fputs("not a png", f);
        std::fclose(f);
    }
    // From here on assets() returns the server rooted in the temporary folder.
    w.insert_resource(AssetServer(dir));

    const ImageHandle good = assets().load("sheet.png");
    const ImageHandle missing = assets().load("missing.png");
    const ImageHandle broken = assets().load("sub/broken.png");
    // Asking for the same path again gives the same handle.
    EXPECT_EQ(assets().load("sheet.png"), good);
    // load() only registers the request; the state changes during the update below.
    EXPECT_EQ(assets().load_state(good), LoadState::Loading);
    Sprite a;
    a.image = good;
    a.custom_size = Vec2{20, 20};
    w.spawn(a, Transform::from_xyz(-50, 0, 0));
    // Same size and colour as the good sprite, so the image is the one thing that can keep it from
    // being drawn.
    Sprite b = a;
    b.image = missing;
    w.spawn(b, Transform::from_xyz(50, 0, 0));
    Sprite c = a;
    c.image = broken;
    w.spawn(c, Transform::from_xyz(0, 50, 0));
    app.update();
    EXPECT_EQ(assets().load_state(good), LoadState::Loaded);
    EXPECT_EQ(assets().load_state(missing), LoadState::Failed);
    EXPECT_EQ(assets().load_state(broken), LoadState::Failed);
    EXPECT_EQ(assets().image_size(good).x, 4.0F);
    // The three sprites sit at the pixels (50, 100), (150, 100) and (100, 50); only the loaded one
    // shows.
    EXPECT_EQ(at(50, 100), kBlue);
    EXPECT_EQ(at(150, 100), kClear);
    EXPECT_EQ(at(100, 50), kClear);

    // The frame can be saved and read back.
    const std::filesystem::path png = support::save_frame_png(app, "assets");
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(support::png_pixel(png, 50, 100), kBlue);
    EXPECT_EQ(support::png_pixel(png, 150, 100), kClear);
    std::filesystem::remove_all(dir);
}

// An app without a renderer is drawn once into a passing offscreen one, at the window's physical
// size, and saved under the test's own name; the app keeps no renderer.
TEST(PresFramePng, SavesAnAppWithoutARendererByTestName) {
    App app = headless_app(false, 80, 60);
    World& w = app.world();
    // 80 × 60 logical units at a factor of 2 make a picture of 160 × 120.
    w.resource_mut<Window>().scale_factor = 2.0F;
    w.spawn(Camera2d{});
    Sprite s;
    s.color = Color::rgb(1, 0, 0);
    s.custom_size = Vec2{20, 20};
    w.spawn(s, Transform::from_xyz(-20, 0, 0));
    app.update();

    const std::filesystem::path png = support::save_frame_png(app);
    EXPECT_EQ(
        png, support::frame_output_dir() / "PresFramePng.SavesAnAppWithoutARendererByTestName.png");
    ASSERT_TRUE(std::filesystem::exists(png));
    // World −20 is logical x 20 in an 80-wide window, and physical x 40.
    EXPECT_EQ(support::png_pixel(png, 40, 60), kRed);  // the sprite, twice as large
    EXPECT_EQ(support::png_pixel(png, 120, 60), kClear);
    // The last pixel of the frame. Together with the next check it fixes the picture's size, since
    // a pixel outside reads as four zeros and not as the clear colour.
    EXPECT_EQ(support::png_pixel(png, 159, 119), kClear);
    EXPECT_EQ(support::png_pixel(png, 160, 120), (Rgba{0, 0, 0, 0}));  // outside the frame
    EXPECT_FALSE(w.contains_resource<RendererSlot>());
    // The label follows the test's name after a hyphen, with its space turned into an underscore.
    EXPECT_EQ(support::save_frame_png(app, "second look").filename(),
              "PresFramePng.SavesAnAppWithoutARendererByTestName-second_look.png");
}

TEST(PresAssetRoot, IsTheFolderBesideTheExecutableNotTheWorkingDirectory) {
    char* base = SDL_GetBasePath();
    ASSERT_NE(base, nullptr);
    const std::filesystem::path expected = std::filesystem::path(base) / "assets";
    // SDL allocates this string, so it is released with SDL_free once the path has been copied out
    // of it.
    SDL_free(base);
    const auto old = std::filesystem::current_path();
    // The server is built while the working directory is elsewhere. The old directory is restored
    // before the check, so a failure doesn't affect later tests.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const AssetServer server;
    std::filesystem::current_path(old);
    EXPECT_EQ(server.root(), expected);
}

TEST_F(PresFrame, TextIsRasterisedOnlyWhenItsContentOrSizeChanges) {
    const Entity label =
        w.spawn(Text2d{"Hello", 12, Color::rgb(1, 1, 1)}, Transform::from_xyz(0, 0, 1));
    app.update();
    Renderer& r = renderer(app);
    // Later counts are compared with this one. An idle frame and a change of colour must not add
    // to it, which means the colour has to be applied without drawing the glyphs again.
    const auto first = r.text_rasterisations();
    EXPECT_EQ(first, 1U);
    app.update();
    w.get_mut<Text2d>(label)->color = Color::rgb(1, 0, 0);
    app.update();
    EXPECT_EQ(r.text_rasterisations(), first);
    w.get_mut<Text2d>(label)->text = "Bye";
    app.update();
    EXPECT_EQ(r.text_rasterisations(), first + 1);
    w.get_mut<Text2d>(label)->font_size = 20;
    app.update();
    EXPECT_EQ(r.text_rasterisations(), first + 2);
    // Some pixel of the label is lit, none far from it.
    bool lit = false;
    // Searches an area around the centre, because which pixels a glyph lights depends on the font.
    for (int x = 80; x < 120 && !lit; ++x) {
        for (int y = 90; y < 110 && !lit; ++y) {
            lit = at(x, y) != kClear;
        }
    }
    EXPECT_TRUE(lit);
    EXPECT_EQ(at(100, 20), kClear);
}

TEST_F(PresFrame, UiDrawsOverTheWorldWithBordersAndTransformScale) {
    // Fills the whole window, so blue means that the UI did not cover the world there.
    rect(0, 0, 0, 200, Color::rgb(0, 0, 1));
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(90);
    n.top = Val::px(90);
    n.width = Val::px(20);
    n.height = Val::px(20);
    // The node covers 90 to 109 and its border the outer two pixels, so 91 is border and 100 is
    // background.
    n.border = UiRect::all(Val::px(2));
    const Entity node =
        w.spawn(n, BackgroundColor{Color::rgb(1, 0, 0)}, BorderColor{Color::rgb(0, 1, 0)});
    app.update();
    EXPECT_EQ(at(100, 100), kRed);
    EXPECT_EQ(at(91, 100), kGreen);
    EXPECT_EQ(at(85, 100), kBlue);
    // The scale works from the node's centre: it now covers 80 to 119. Scaling from the corner
    // would leave 81 and 85 blue.
    w.insert(node, Transform{}.with_scale(2.0F));
    app.update();
    EXPECT_EQ(at(81, 100), kGreen);  // the 40 × 40 box around (100, 100) has a 4 px border
    EXPECT_EQ(at(85, 100), kRed);
    EXPECT_EQ(at(75, 100), kBlue);
}

}  // namespace

namespace {

TEST_F(PresFrame, UiTextStartsOnWholePixels) {
    // Centring puts the text between pixels; drawn there, nearest sampling would hit texel
    // borders. Cases: plain, under a UI scale, and under a node transform scale.
    struct Case {
        float left;
        float ui_scale;
        float node_scale;
    };
    for (const Case c :
         {Case{10.5F, 1.0F, 1.0F}, Case{10.25F, 1.3F, 1.0F}, Case{10.0F, 1.0F, 1.5F}}) {
        Node n;
        n.position_type = PositionType::Absolute;
        n.left = Val::px(c.left);
        n.top = Val::px(c.left * 2.0F);
        // Odd sizes make it likely that centring ends between two pixels.
        n.width = Val::px(41);
        n.height = Val::px(23);
        n.justify_content = JustifyContent::Center;
        n.align_items = AlignItems::Center;
        const Entity box = w.spawn(n, Transform{}.with_scale(c.node_scale));
        const Entity label = w.spawn(Node{}, Text::from_section("Go", 13, colors::kWhite));
        w.add_child(box, label);
        w.resource_mut<UiScale>().value = c.ui_scale;
        // The vertices are needed here, since a shifted or blurred glyph is hard to recognise from
        // single pixels.
        renderer(app).set_capture(true);
        app.update();
        std::size_t glyph_quads = 0;
        for (const Renderer::Batch& b : renderer(app).captured()) {
            // Skips batches without a texture; the text's batch is the one that has one.
            if (b.texture == nullptr) {
                continue;
            }
            ASSERT_FALSE(b.vertices.empty());
            ++glyph_quads;
            // Whole coordinates for the quad's first corner mean that texels and pixels line up.
            EXPECT_EQ(b.vertices[0].x, std::round(b.vertices[0].x)) << c.left;
            EXPECT_EQ(b.vertices[0].y, std::round(b.vertices[0].y)) << c.left;
        }
        // Without this, a frame with no text at all would pass the loop above.
        EXPECT_EQ(glyph_quads, 1U);
        // Removes the label along with its box, so the next case finds just its own text.
        w.despawn_recursive(box);
    }
}

TEST_F(PresFrame, TextWiderThanTheLargestTextureIsCutNotACrash) {
    // Neither string has a space, so wrapping can't make it narrower.
    w.spawn(Text2d{std::string(4000, 'W'), 12, Color::rgb(1, 1, 1)}, Transform::from_xyz(0, 0, 0));
    Node n;
    n.width = Val::px(100);
    w.spawn(n, Text::from_section(std::string(3000, 'M'), 14, colors::kWhite));
    app.update();
    app.update();
    // One rasterisation for each text over two updates: the cut result is kept and not attempted
    // again each frame.
    EXPECT_EQ(renderer(app).text_rasterisations(), 2U);
}

}  // namespace

namespace {

TEST(PresHighDensity, LogicalUnitsScaleToTheOutputPixels) {
    App app = headless_app(false, 200, 200);
    World& w = app.world();
    w.resource_mut<Window>().scale_factor = 2.0F;
    // headless_app(false, …) leaves the renderer to the test, whose size must be the window's
    // times the factor: 200 × 2 = 400.
    w.insert_resource(RendererSlot{Renderer::offscreen(400, 400)});
    w.spawn(Camera2d{});
    Sprite s;
    s.color = Color::rgb(1, 0, 0);
    s.custom_size = Vec2{20, 20};
    w.spawn(s, Transform::from_xyz(0, 0, 0));
    Node n;
    n.position_type = PositionType::Absolute;
    n.width = Val::px(10);
    n.height = Val::px(10);
    w.spawn(n, BackgroundColor{Color::rgb(0, 1, 0)});
    app.update();
    Renderer& r = renderer(app);
    // The 20-unit sprite covers 40 pixels around 200, from 180 to 219.
    EXPECT_EQ(r.pixel(181, 200), kRed);
    EXPECT_EQ(r.pixel(178, 200), kClear);
    // The 10-unit node ends at pixel 19, so the UI is scaled like the world.
    EXPECT_EQ(r.pixel(19, 19), kGreen);
    EXPECT_EQ(r.pixel(21, 5), kClear);
}

}  // namespace

namespace {

// Offsets and zoom come from a settings file that may hold anything.
TEST_F(PresFrame, NonFiniteAndHugeValuesAreDroppedNotDrawn) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(inf);
    n.bottom = Val::px(nan);
    // Finite, but far beyond the range of an int, where a conversion would be undefined in C++.
    n.width = Val::px(1e30F);
    n.height = Val::px(20);
    const Entity node = w.spawn(n, BackgroundColor{Color::rgb(1, 0, 0)});
    const Entity label = w.spawn(Node{}, Text::from_section("zoomed", 1e9F, colors::kWhite));
    w.get_mut<Node>(label)->left = Val::px(nan);
    Sprite s;
    s.custom_size = Vec2{nan, 1e30F};
    w.spawn(s, Transform::from_xyz(0, 0, 0));
    w.spawn(Text2d{"far", inf, colors::kWhite}, Transform::from_xyz(0, 0, 0));
    // The first update runs with a scale that is not a number, the second with a huge one and an
    // infinite node transform. Both have to finish.
    w.resource_mut<UiScale>().value = nan;
    app.update();
    w.resource_mut<UiScale>().value = 1e20F;
    w.insert(node, Transform{}.with_scale(inf));
    app.update();
    // If the bad insets counted as 0, the 20 px high node would sit in the lower left corner and
    // colour this pixel red.
    EXPECT_EQ(at(5, 195), kClear);
}

TEST_F(PresFrame, NonFiniteColourChannelsCountAsZero) {
    // A fade computed from a zero duration gives NaN; it draws as nothing, never as garbage.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The alpha counts as zero, so the square is invisible although its green channel is full.
    rect(0, 0, 0, 40, Color::rgba(nan, 1, nan, nan));
    // Here the alpha is valid and only red is affected, which leaves pure green.
    rect(50, 0, 0, 40, Color::rgba(nan, 1, 0, 1));
    app.update();
    EXPECT_EQ(at(100, 100), kClear);
    EXPECT_EQ(at(150, 100), kGreen);
    // NaN fails every ordered comparison, so an ordinary clamp can let it through; it needs its
    // own answer, 0. Values out of range go to the nearest end.
    EXPECT_EQ(color_byte(nan), 0);
    EXPECT_EQ(color_byte(2.0F), 255);
    EXPECT_EQ(color_byte(-1.0F), 0);
}

}  // namespace

namespace {

TEST_F(PresFrame, TexturesLostByTheDeviceAreMadeAgain) {
    const ImageHandle img = assets().add_rgba(1, 1, pixels({kGreen}));
    Sprite s;
    s.image = img;
    s.custom_size = Vec2{20, 20};
    w.spawn(s, Transform::from_xyz(0, 0, 0));
    w.spawn(Text2d{"label", 12, colors::kWhite}, Transform::from_xyz(0, 50, 0));
    app.update();
    // Drops the textures while the entities stay, so the next update has to make them again from
    // what the app still holds.
    renderer(app).forget_textures();
    app.update();
    EXPECT_EQ(at(100, 100), kGreen);
    // One for the first frame and one after the loss; the text has to be rasterised again although
    // neither its content nor its size changed.
    EXPECT_EQ(renderer(app).text_rasterisations(), 2U);
}

}  // namespace

namespace {

// A floor of adjacent squares seen through a camera that follows a walker, easing towards it by a
// share of the distance each frame and so standing between pixels: the squares share their edges,
// so no pixel of the clear colour shows between them in any frame, through a zoomed camera and on
// a high-density output too, and through a turned camera. (Edges that straddle a power of two in
// output pixels, such as 1024, are the ones that used to open.)
TEST(PresSeams, AdjacentSquaresLeaveNoGapUnderAFollowingCamera) {
    struct Case {
        float zoom;          // the camera's scale (world units per logical unit)
        float scale_factor;  // output pixels per logical unit
        float turn = 0.0F;   // the camera's rotation
    };
    for (const Case c :
         {Case{1.0F, 1.0F}, Case{0.8F, 1.0F}, Case{1.0F, 1.5F}, Case{1.0F, 1.0F, 0.3F}}) {
        // A new app for each case, so that no squares or camera remain from the one before.
        App app = headless_app(false, 1280, 720);
        World& w = app.world();
        w.resource_mut<Window>().scale_factor = c.scale_factor;
        // The factor 1.5 gives 1920 × 1080.
        const int out_w = static_cast<int>(1280 * c.scale_factor);
        const int out_h = static_cast<int>(720 * c.scale_factor);
        w.insert_resource(RendererSlot{Renderer::offscreen(out_w, out_h)});
        const Entity camera = w.spawn(Camera2d{}, Transform{});
        // Squares of 32 on a grid of 32 (centres 32·i − 816, 32·j − 560) filling the view all the
        // way.
        for (int j = -7; j <= 29; ++j) {
            for (int i = -20; i <= 46; ++i) {
                Sprite s;
                // A checkerboard of two similar colours, neither of them the clear colour. For
                // negative sums the remainder is 0 or −1, so the comparison with 0 still
                // alternates.
                s.color = (i + j) % 2 == 0 ? Color::rgb(0.3F, 0.216F, 0.138F)
                                           : Color::rgb(0.33F, 0.2376F, 0.1518F);
                s.custom_size = Vec2{32, 32};
                w.spawn(s, Transform::from_xyz(32.0F * static_cast<float>(i) - 816.0F,
                                               32.0F * static_cast<float>(j) - 560.0F, 0));
            }
        }
        const Vec2 target{-720.0F, -400.0F};
        Vec2 at{0.0F, 0.0F};
        int frames_with_gaps = 0;
        for (int frame = 0; frame < 30; ++frame) {
            // The first step goes to −86.4 and the second to about −162.43, so the camera stands
            // at changing fractions of a pixel. After 30 frames some 2 % of the way is left.
            at.x += (target.x - at.x) * 0.12F;
            at.y += (target.y - at.y) * 0.12F;
            // Sets the whole transform again each frame. At a zoom of 0.8 a square of 32 units is
            // 40 logical units wide on screen.
            w.insert(camera, Transform::from_xyz(at.x, at.y, 0)
                                 .with_rotation(c.turn)
                                 .with_scale(Vec3{c.zoom, c.zoom, 1}));
            app.update();
            // A seam runs through the whole view: one row and one column cross every one.
            int gaps = 0;
            for (int x = 0; x < out_w; ++x) {
                // The row crosses the seams between columns and, below, the column crosses those
                // between rows.
                gaps += renderer(app).pixel(x, out_h / 2 + 7) == kClear ? 1 : 0;
            }
            for (int y = 0; y < out_h; ++y) {
                gaps += renderer(app).pixel(out_w / 2 + 5, y) == kClear ? 1 : 0;
            }
            // The counter rises for each frame with a gap, but a picture is saved just for the
            // first one in a case.
            if (gaps != 0 && frames_with_gaps++ == 0) {
                (void)support::save_frame_png(app, "zoom " + std::to_string(c.zoom) + " scale " +
                                                       std::to_string(c.scale_factor));
            }
        }
        // Checked once per case after all the frames, so a failure reports how many of the 30 had
        // gaps.
        EXPECT_EQ(frames_with_gaps, 0)
            << "zoom " << c.zoom << " scale " << c.scale_factor << " turn " << c.turn;
    }
}

}  // namespace

namespace {

// Pictures and texts share atlas pages: a crowd of sprites from two images, each with its own
// label, goes out in one batch for the sprites and one for the labels, however many there are;
// and a picture's edge never shows its neighbour in the page, upright or turned.
TEST_F(PresFrame, SpritesOfSeveralImagesAndTheirLabelsShareTwoBatches) {
    const ImageHandle red = assets().add_rgba(1, 1, pixels({kRed}));
    const ImageHandle green = assets().add_rgba(1, 1, pixels({kGreen}));
    struct Case {
        float turn;
    };
    for (const Case c : {Case{0.0F}, Case{0.4F}}) {
        std::vector<Entity> spawned;
        for (int i = 0; i < 40; ++i) {
            Sprite s;
            s.image = i % 2 == 0 ? red : green;
            s.custom_size = Vec2{9.5F, 9.5F};
            const int column = i % 8;
            const int row = i / 8;
            const float x = static_cast<float>(column) * 22.0F - 77.25F;
            const float y = static_cast<float>(row) * 30.0F - 60.5F;
            const Entity e = w.spawn(s, Transform::from_xyz(x, y, 0).with_rotation(c.turn));
            const Entity label = w.spawn(Text2d{"n" + std::to_string(i), 8, colors::kWhite},
                                         Transform::from_xyz(0, 11, 1));
            w.add_child(e, label);
            spawned.push_back(e);
        }
        renderer(app).set_capture(true);
        app.update();
        const auto& batches = renderer(app).captured();
        std::size_t quads = 0;
        for (const Renderer::Batch& b : batches) {
            quads += b.vertices.size() / 4;
        }
        EXPECT_EQ(batches.size(), 2U) << c.turn;
        EXPECT_EQ(quads, 80U) << c.turn;
        // Around each sprite only its own colour, the clear colour and label pixels show.
        for (int i = 0; i < 40; ++i) {
            const Rgba other = i % 2 == 0 ? kGreen : kRed;
            const int column = i % 8;
            const int row = i / 8;
            const int cx = 100 + static_cast<int>(std::lround(column * 22.0F - 77.25F));
            const int cy = 100 - static_cast<int>(std::lround(row * 30.0F - 60.5F));
            for (int y = cy - 7; y <= cy + 7; ++y) {
                for (int x = cx - 7; x <= cx + 7; ++x) {
                    ASSERT_NE(at(x, y), other) << i << " at " << x << "," << y << " " << c.turn;
                }
            }
            EXPECT_EQ(at(cx, cy), i % 2 == 0 ? kRed : kGreen) << i;
        }
        renderer(app).set_capture(false);
        for (const Entity e : spawned) {
            w.despawn_recursive(e);
        }
    }
}

// Texts come and go (a counter, names passing by): their page space is given back, and a text
// that stayed keeps its pixels and is not rasterised again.
TEST_F(PresFrame, FreedTextsGiveTheirPageSpaceBackAndAStayingTextKeepsItsPixels) {
    w.spawn(Text2d{"Stays", 16, colors::kWhite}, Transform::from_xyz(0, 0, 0));
    app.update();
    std::vector<Rgba> before;
    for (int y = 85; y < 115; ++y) {
        for (int x = 70; x < 130; ++x) {
            before.push_back(at(x, y));
        }
    }
    std::vector<Entity> passing;
    for (int frame = 0; frame < 120; ++frame) {
        for (const Entity e : passing) {
            w.despawn(e);
        }
        passing.clear();
        for (int k = 0; k < 6; ++k) {
            passing.push_back(
                w.spawn(Text2d{"Passing " + std::to_string(frame * 6 + k), 90, colors::kWhite},
                        Transform::from_xyz(0, 500, 0)));
        }
        app.update();
    }
    EXPECT_LE(renderer(app).text_pages(), 2U);
    EXPECT_EQ(renderer(app).text_rasterisations(), 1U + 120U * 6U);
    std::size_t i = 0;
    for (int y = 85; y < 115; ++y) {
        for (int x = 70; x < 130; ++x) {
            ASSERT_EQ(at(x, y), before[i++]) << x << "," << y;
        }
    }
}

// A text drawn one texel to a pixel covers only its lit texels: the frame is the same, pixel for
// pixel, as with the whole picture's quad, in the world and in the UI, and a text with nothing to
// show (only spaces) is no quad at all.
TEST_F(PresFrame, TextQuadsCoverOnlyTheirInkAndDrawWhatTheWholePictureDraws) {
    rect(0, 0, -1, 200, Color::rgb(0.1F, 0.3F, 0.8F));
    w.spawn(Text2d{"Player 7", 12, Color::rgb(1, 0.8F, 0.2F)}, Transform::from_xyz(0.25F, 30, 0));
    w.spawn(Text2d{"   ", 12, colors::kWhite}, Transform::from_xyz(0, -30, 0));
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(20.5F);
    n.top = Val::px(120);
    w.spawn(n, Text::from_section("Quay", 14, Color::rgb(0.9F, 0.9F, 1)));
    Renderer& r = renderer(app);
    r.set_capture(true);
    app.update();
    const std::vector<Renderer::Batch> trimmed = r.captured();
    r.set_capture(false);

    FontLibrary& fonts = w.resource_mut<FontLibrary>();
    const Renderer::TextureRegion texts[] = {*r.text_region(fonts, "Player 7", 12),
                                             *r.text_region(fonts, "Quay", 14)};
    // The same frame with each text's quad grown back to its whole picture.
    std::vector<Renderer::Batch> whole = trimmed;
    std::size_t quads = 0;
    std::size_t grown = 0;
    for (Renderer::Batch& b : whole) {
        for (std::size_t q = 0; q + 4 <= b.vertices.size(); q += 4) {
            ++quads;
            QuadVertex* v = &b.vertices[q];
            for (const Renderer::TextureRegion& t : texts) {
                if (b.texture != t.texture || v[0].u != t.u(static_cast<float>(t.ink_x)) ||
                    v[0].v != t.v(static_cast<float>(t.ink_y))) {
                    continue;
                }
                EXPECT_LT(t.ink_width * t.ink_height, t.width * t.height);
                ++grown;
                const float x0 = v[0].x - static_cast<float>(t.ink_x);
                const float y0 = v[0].y - static_cast<float>(t.ink_y);
                const float x1 = x0 + static_cast<float>(t.width);
                const float y1 = y0 + static_cast<float>(t.height);
                const float u0 = t.u(0.0F);
                const float v0 = t.v(0.0F);
                const float u1 = t.u(static_cast<float>(t.width));
                const float v1 = t.v(static_cast<float>(t.height));
                const auto rgba = v[0].rgba;
                v[0] = {x0, y0, rgba, u0, v0};
                v[1] = {x1, y0, rgba, u1, v0};
                v[2] = {x1, y1, rgba, u1, v1};
                v[3] = {x0, y1, rgba, u0, v1};
            }
        }
    }
    EXPECT_EQ(quads, 3U);
    ASSERT_EQ(grown, 2U);
    const auto frame = [&](const std::vector<Renderer::Batch>& batches) {
        r.submit(batches);
        std::vector<Rgba> out;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                out.push_back(at(x, y));
            }
        }
        return out;
    };
    const std::vector<Rgba> from_ink = frame(trimmed);
    const std::vector<Rgba> from_whole = frame(whole);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < from_ink.size(); ++i) {
        ASSERT_EQ(from_ink[i], from_whole[i]) << i % 200 << "," << i / 200;
        lit += from_ink[i] != from_ink[0] ? 1 : 0;
    }
    EXPECT_GT(lit, 40U);
}

// A sprite whose texels (and those around them, which a turned quad's rounding may reach) are
// all opaque, in an opaque colour, is drawn without blending; any other is blended; either way
// the frame is what blending everything draws.
TEST_F(PresFrame, OpaqueSpritesAreDrawnWithoutBlendingAndLookTheSame) {
    constexpr Rgba kSeeThrough{0, 0, 255, 0};
    // Two opaque 2 × 2 cells side by side, and a third beside them with one clear texel.
    const ImageHandle sheet =
        assets().add_rgba(6, 2,
                          pixels({kRed, kRed, kGreen, kGreen, kSeeThrough, kWhite, kRed, kRed,
                                  kGreen, kGreen, kWhite, kWhite}));
    const ImageHandle solid = assets().add_rgba(1, 1, pixels({kBlue}));
    const AtlasLayoutHandle cells =
        w.resource_mut<AtlasLayouts>().add(TextureAtlasLayout::from_grid(Vec2{2, 2}, 3, 1));
    struct Case {
        ImageHandle image;
        std::optional<std::uint32_t> cell;
        float alpha;
        float turn;
        bool opaque;
    };
    const Case cases[] = {
        {solid, std::nullopt, 1.0F, 0.0F, true},
        {solid, std::nullopt, 1.0F, 0.5F, true},
        {solid, std::nullopt, 0.5F, 0.0F, false},  // a see-through colour
        {sheet, 0U, 1.0F, 0.3F, true},
        {sheet, 1U, 1.0F, 0.0F, false},  // its neighbour has a clear texel
        {sheet, 2U, 1.0F, 0.0F, false},
    };
    rect(0, 0, -1, 200, Color::rgb(0.5F, 0.5F, 0.5F));
    for (const Case& c : cases) {
        Sprite s;
        s.image = c.image;
        s.color = Color{1, 1, 1, c.alpha};
        s.custom_size = Vec2{30, 30};
        if (c.cell) {
            s.texture_atlas = TextureAtlas{cells, *c.cell};
        }
        const Entity e = w.spawn(s, Transform::from_xyz(10, 20, 0).with_rotation(c.turn));
        Renderer& r = renderer(app);
        r.set_capture(true);
        app.update();
        std::vector<Renderer::Batch> batches = r.captured();
        r.set_capture(false);
        ASSERT_EQ(batches.size(), 2U);
        EXPECT_FALSE(batches[0].opaque);
        EXPECT_EQ(batches[1].opaque, c.opaque) << c.turn << " " << c.alpha;
        const auto frame = [&](const std::vector<Renderer::Batch>& bs) {
            r.submit(bs);
            std::vector<Rgba> out;
            for (int y = 50; y < 110; ++y) {
                for (int x = 80; x < 140; ++x) {
                    out.push_back(at(x, y));
                }
            }
            return out;
        };
        const std::vector<Rgba> drawn = frame(batches);
        batches[1].opaque = false;
        EXPECT_EQ(drawn, frame(batches)) << c.turn << " " << c.alpha;
        w.despawn(e);
    }
}

// A picture larger than a page gets a texture of its own and is drawn all the same.
TEST_F(PresFrame, AnImageLargerThanAPageIsDrawnFromItsOwnTexture) {
    constexpr int kSide = 4100;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * 2 * 4, 0);
    for (int x = 0; x < kSide; ++x) {
        for (int y = 0; y < 2; ++y) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kSide + x) * 4];
            p[x < kSide / 2 ? 0 : 2] = 255;
            p[3] = 255;
        }
    }
    Sprite s;
    s.image = assets().add_rgba(kSide, 2, rgba);
    s.custom_size = Vec2{100, 20};
    w.spawn(s, Transform::from_xyz(0, 0, 0));
    app.update();
    EXPECT_EQ(at(60, 100), kRed);
    EXPECT_EQ(at(140, 100), kBlue);
}

}  // namespace
