// The drawn sheets and the probe pack, as the client loads them: every image has its sheet's grid,
// the cells the scenes draw hold what they need (opaque ground that reads as one per shard, inn
// furniture on transparency, portal rows in their worlds' colours, visible and distinct frames,
// light and near-grey heroes and bat), and the probe pack names every cell by its colour.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/plugins/innsheet.hpp"
#include "client/plugins/spritesheet.hpp"
#include "client/plugins/tiles.hpp"
#include "engine/render/renderer.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/sheets.hpp"

namespace {

using client::plugins::HeroSheets;
using client::plugins::SheetHandles;
using common::CharacterClass;
using common::Gender;

// Equality covers all four channels, so two fully transparent pixels with different hidden colours
// still count as different.
struct Pixel {
    std::uint8_t r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// One sheet as loaded: its pixels and the layout the client cuts it with.
struct LoadedSheet {
    std::string name;
    // Picks the colour table for probe::color. The art pack carries it too, but the tests read it
    // just for the probe pack.
    probe::Sheet probe_sheet{};
    int width = 0;
    int height = 0;
    // Row by row and without padding, so it holds width * height entries. It stays empty when the
    // image has no surface.
    std::vector<Pixel> pixels;
    // A copy, not a handle, because the app that owns the layouts is gone once load_pack returns.
    engine::TextureAtlasLayout layout;

    // There is no bounds check: x and y must lie inside the image. With a width of 256, (3, 2)
    // reads entry 2 * 256 + 3 = 515.
    [[nodiscard]] Pixel at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
    // The pixels of one cell, row by row.
    [[nodiscard]] std::vector<Pixel> cell(std::uint32_t index) const {
        const auto& r = layout.textures.at(index);
        std::vector<Pixel> out;
        // Both ranges are half open: a cell at x 32 with width 32 covers columns 32 to 63. The
        // result's first entries are therefore the cell's top row, which the furniture test relies
        // on.
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y) {
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
                out.push_back(at(x, y));
            }
        }
        return out;
    }
};

struct Pack {
    std::vector<LoadedSheet> sheets;
    // An unknown name throws, so a misspelt file ends the test instead of letting it pass on an
    // empty sheet. The reference stays valid as long as the pack lives.
    [[nodiscard]] const LoadedSheet& get(const std::string& name) const {
        for (const auto& s : sheets) {
            if (s.name == name) {
                return s;
            }
        }
        throw std::runtime_error("no sheet " + name);
    }
};

// Copies image and layout out of the app's world, so the result outlives the app. A failed load is
// reported with the file name but does not stop the other sheets from being taken.
LoadedSheet take(const engine::App& app, const std::string& name, probe::Sheet probe_sheet,
                 engine::ImageHandle image, engine::AtlasLayoutHandle layout) {
    const auto& assets = app.world().resource<engine::AssetServer>();
    LoadedSheet s;
    s.name = name;
    s.probe_sheet = probe_sheet;
    s.layout = *app.world().resource<engine::AtlasLayouts>().get(layout);
    EXPECT_EQ(assets.load_state(image), engine::LoadState::Loaded) << name;
    const SDL_Surface* surface = assets.surface(image);
    // Without a surface the sheet keeps size 0 and no pixels. The layout is already set, so
    // reading one of its cells would go past the empty pixel list; callers must not use such a
    // sheet.
    if (surface == nullptr) {
        return s;
    }
    s.width = surface->w;
    s.height = surface->h;
    for (int y = 0; y < surface->h; ++y) {
        // The pitch is the row's length in bytes and can be more than 4 * w, so each row start is
        // computed from it. Stepping by the width would slant the picture on padded surfaces.
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            // Takes four bytes per pixel in the order red, green, blue, alpha, so the surface must
            // have exactly that layout in memory.
            s.pixels.push_back(Pixel{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
        }
    }
    return s;
}

// Loads a pack through the client's own start-up systems.
Pack load_pack(const std::filesystem::path& dir) {
    // The asset directory is set before the plugins are added, so that their start-up systems read
    // from `dir`. The layout store and the image loading are registered by hand because this app
    // has no presentation plugin.
    engine::App app = support::headless_app();
    support::use_assets(app, dir);
    app.init_resource<engine::AtlasLayouts>();
    app.add_systems(engine::First, engine::load_pending_assets);
    app.add_plugins(client::plugins::SpritesheetPlugin{}, client::plugins::InnSheetPlugin{});
    // Two updates are needed: start-up in the first one inserts the sheets and asks for their
    // images, and the First stage of the second decodes them. After just one, the load state check
    // in take would fail.
    app.update();
    app.update();

    const auto& w = app.world();
    const auto& heroes = w.resource<HeroSheets>();
    const auto& tiles = w.resource<client::plugins::TileSheet>();
    const auto& portals = w.resource<client::plugins::PortalSheet>();
    const auto& bat = w.resource<client::plugins::BatSheet>();
    const auto& inn = w.resource<client::plugins::InnSheet>();
    Pack pack;
    // The names given here are the keys for Pack::get and must match those the tests use. The
    // order does not matter for the lookup.
    pack.sheets.push_back(take(app, "sheet.png", probe::Sheet::Tiles, tiles.image, tiles.layout));
    pack.sheets.push_back(
        take(app, "portals.png", probe::Sheet::Portals, portals.image, portals.layout));
    pack.sheets.push_back(take(app, "bat.png", probe::Sheet::Bat, bat.image, bat.layout));
    const struct {
        const char* file;
        CharacterClass cls;
        Gender gender;
        probe::Sheet probe_sheet;
    } hero_files[] = {
        {"warrior_m.png", CharacterClass::Warrior, Gender::Male, probe::Sheet::WarriorMale},
        {"warrior_f.png", CharacterClass::Warrior, Gender::Female, probe::Sheet::WarriorFemale},
        {"paladin_m.png", CharacterClass::Paladin, Gender::Male, probe::Sheet::PaladinMale},
        {"paladin_f.png", CharacterClass::Paladin, Gender::Female, probe::Sheet::PaladinFemale},
        {"mage_m.png", CharacterClass::Mage, Gender::Male, probe::Sheet::MageMale},
        {"mage_f.png", CharacterClass::Mage, Gender::Female, probe::Sheet::MageFemale},
        {"archer_m.png", CharacterClass::Archer, Gender::Male, probe::Sheet::ArcherMale},
        {"archer_f.png", CharacterClass::Archer, Gender::Female, probe::Sheet::ArcherFemale},
    };
    // The eight hero images share one layout, so they must all be drawn on the same grid; only the
    // image handle changes with class and gender.
    for (const auto& h : hero_files) {
        pack.sheets.push_back(
            take(app, h.file, h.probe_sheet, heroes.image_for(h.cls, h.gender), heroes.layout));
    }
    pack.sheets.push_back(take(app, "inn.png", probe::Sheet::Inn, inn.image, inn.layout));
    return pack;
}

// Loads on the first call and then serves every test in the process from the same pack. It is
// const, so no test can change what the next one sees.
const Pack& art() {
    static const Pack pack = load_pack(support::art_asset_dir());
    return pack;
}
const Pack& probes() {
    static const Pack pack = load_pack(support::probe_asset_dir());
    return pack;
}

const std::array<const char*, 8> kHeroFiles{"warrior_m.png", "warrior_f.png", "paladin_m.png",
                                            "paladin_f.png", "mage_m.png",    "mage_f.png",
                                            "archer_m.png",  "archer_f.png"};

// An empty cell counts as opaque, since no pixel contradicts it.
bool all_opaque(const std::vector<Pixel>& cell) {
    return std::all_of(cell.begin(), cell.end(), [](const Pixel& p) { return p.a == 255; });
}
// Counts faint pixels too: an alpha of 1 is enough. The opaque checks use 255 instead.
std::size_t visible(const std::vector<Pixel>& cell) {
    return static_cast<std::size_t>(
        std::count_if(cell.begin(), cell.end(), [](const Pixel& p) { return p.a > 0; }));
}
// Compares position by position over the length of `a`, so `b` must be at least as long. Callers
// pass cells of one grid, which have equal size.
std::size_t differing(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        n += a[i] == b[i] ? 0 : 1;
    }
    return n;
}

TEST(SheetAssets, EveryImageHasItsSheetsGridInBothPacks) {
    for (const Pack* pack : {&art(), &probes()}) {
        // Twelve are tiles, portals and bat, the eight heroes and the inn. The assertion has to
        // change when load_pack takes another sheet.
        ASSERT_EQ(pack->sheets.size(), 12U);
        for (const LoadedSheet& s : pack->sheets) {
            // The size must match exactly. A sheet with a spare strip or a missing row would still
            // load, but its layout would no longer describe the whole picture.
            EXPECT_EQ(s.width,
                      static_cast<int>(s.layout.tile_size.x) * static_cast<int>(s.layout.columns))
                << s.name;
            EXPECT_EQ(s.height,
                      static_cast<int>(s.layout.tile_size.y) * static_cast<int>(s.layout.rows))
                << s.name;
        }
    }
}

TEST(SheetAssets, GroundBorderAndWallCellsAreOpaque) {
    // The numbers are cell indices into each sheet's layout. A see-through pixel in one of these
    // cells would let the clear colour through, because the scenes lay nothing below them.
    const std::pair<const char*, std::vector<std::uint32_t>> required[] = {
        // Ground, border and decoration cells of the shards and the wilds.
        {"sheet.png", {44, 45, 46, 52, 54, 61, 68, 70, 20, 21, 22, 7, 29, 30, 31, 39, 47, 55, 63}},
        // The inn's walls.
        {"inn.png", {33, 34, 35, 36}},
    };
    for (const auto& [file, cells] : required) {
        const LoadedSheet& s = art().get(file);
        for (const std::uint32_t cell : cells) {
            EXPECT_TRUE(all_opaque(s.cell(cell))) << file << " cell " << cell;
        }
    }
}

TEST(SheetAssets, InnFurnitureStandsOnTransparency) {
    // The scene lays its floor under decoration, counter and chest: around the piece that floor
    // must show, not a texture of the cell's own.
    const LoadedSheet& s = art().get("inn.png");
    // The same cells stand in the inn scene of the render test, where a floor square lies under
    // each of them.
    for (const std::uint32_t n : {135U, 154U, 183U, 185U, 163U, 164U, 165U, 190U}) {
        const auto cell = s.cell(n);
        const auto clear = static_cast<std::size_t>(
            std::count_if(cell.begin(), cell.end(), [](const Pixel& p) { return p.a == 0; }));
        // Both bounds are needed: a full texture fails the first, an empty cell the second. For 32
        // × 32 = 1024 pixels, at least 171 must be clear and at least 257 visible.
        EXPECT_GT(clear, cell.size() / 6) << "cell " << n;
        EXPECT_GT(visible(cell), cell.size() / 4) << "cell " << n;
        // The top row lies above every piece.
        for (int x = 0; x < 32; ++x) {
            // The cell is stored row by row, so its first 32 entries are the top row.
            EXPECT_EQ(cell[static_cast<std::size_t>(x)].a, 0) << "cell " << n << " x " << x;
        }
    }
}

// The opaque pixels of a cell for which keep(x, y, cell width) holds.
template <class Keep>
std::vector<Pixel> opaque_pixels(const LoadedSheet& s, std::uint32_t index, Keep keep) {
    const auto& rect = s.layout.textures.at(index);
    std::vector<Pixel> out;
    // x and y count from the cell's own corner, so that `keep` can judge a place in the cell
    // without knowing where the cell lies in the sheet.
    for (int y = 0; y < static_cast<int>(rect.height); ++y) {
        for (int x = 0; x < static_cast<int>(rect.width); ++x) {
            const Pixel p = s.at(static_cast<int>(rect.x) + x, static_cast<int>(rect.y) + y);
            // Half-transparent pixels are left out, because their stored colour is not the colour
            // seen once they are blended.
            if (p.a == 255 && keep(x, y, static_cast<int>(rect.width))) {
                out.push_back(p);
            }
        }
    }
    return out;
}
// Keeps every place, for measures over the full cell.
bool whole(int /*x*/, int /*y*/, int /*width*/) { return true; }
// The two outer rings, where a cell meets its neighbours.
bool rim(int x, int y, int width) { return x < 2 || y < 2 || x >= width - 2 || y >= width - 2; }

struct Rgb {
    double r = 0, g = 0, b = 0;
};
// An empty list gives black rather than a division by zero, because the divisor is at least 1.
Rgb mean_of(const std::vector<Pixel>& px) {
    Rgb m;
    for (const Pixel& p : px) {
        m.r += p.r;
        m.g += p.g;
        m.b += p.b;
    }
    const auto n = static_cast<double>(std::max<std::size_t>(px.size(), 1));
    return {m.r / n, m.g / n, m.b / n};
}
// Each channel's median: the ground's own colour, whatever small things lie on it.
Rgb median_of(std::vector<Pixel> px) {
    // Without this the lambda below would read the middle of an empty vector.
    if (px.empty()) {
        return {};
    }
    const auto channel = [&](std::uint8_t Pixel::*c) {
        std::vector<std::uint8_t> v;
        v.reserve(px.size());
        for (const Pixel& p : px) {
            v.push_back(p.*c);
        }
        // Just the middle element has to be in place, so a full sort is not needed. With an even
        // count this is the upper of the two middle values: 10, 20, 30, 200 gives index 2, so 30,
        // and the outlier 200 has no pull.
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return static_cast<double>(v[v.size() / 2]);
    };
    return {channel(&Pixel::r), channel(&Pixel::g), channel(&Pixel::b)};
}
// The mean spread between a pixel's strongest and weakest channel.
double chroma_of(const std::vector<Pixel>& px) {
    // A pure grey adds 0 and (200, 150, 120) adds 80, so the result tells how strong the colour is
    // but not which colour it is. An empty list gives 0.
    double sum = 0;
    for (const Pixel& p : px) {
        sum += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
    }
    return sum / static_cast<double>(std::max<std::size_t>(px.size(), 1));
}
// The largest difference in a single channel, not a sum: (100, 90, 80) and (110, 70, 85) are 20
// apart.
double farthest(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST(SheetAssets, EachShardsCellsReadAsOneGround) {
    const LoadedSheet& s = art().get("sheet.png");
    for (const std::uint8_t shard : {0, 1, 2, 3, 4, 5}) {
        // The cells come from the client's own palette, so a change there is tested without
        // touching this list.
        const client::plugins::TilePalette palette = client::plugins::shard_palette(shard);
        std::vector<std::uint32_t> cells(palette.ground.begin(), palette.ground.end());
        cells.insert(cells.end(), palette.decoration.begin(), palette.decoration.end());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Starting at i + 1 takes each pair once and never compares a cell with itself. The
            // rim of a 32 × 32 cell is 1024 - 28 * 28 = 240 pixels, and its median ignores a few
            // pixels of something lying on the ground.
            for (std::size_t j = i + 1; j < cells.size(); ++j) {
                // Where two cells meet, the ground runs on without a seam ...
                EXPECT_LE(farthest(median_of(opaque_pixels(s, cells[i], rim)),
                                   median_of(opaque_pixels(s, cells[j], rim))),
                          24.0)
                    << "shard " << int{shard} << " cells " << cells[i] << " and " << cells[j];
            }
        }
        // ... and the ground cells are one material in variations.
        for (std::size_t i = 0; i < palette.ground.size(); ++i) {
            for (std::size_t j = i + 1; j < palette.ground.size(); ++j) {
                // The mean takes in the whole cell, so specks and shading count here. Decoration
                // is left out because the things drawn on it may shift the mean without breaking
                // the ground.
                EXPECT_LE(farthest(mean_of(opaque_pixels(s, palette.ground[i], whole)),
                                   mean_of(opaque_pixels(s, palette.ground[j], whole))),
                          28.0)
                    << "shard " << int{shard} << " cells " << palette.ground[i] << " and "
                    << palette.ground[j];
            }
        }
    }
}

TEST(SheetAssets, EachPortalRowHasItsWorldsColour) {
    // Blue, red and gold, then grey for the worlds whose buttons are grey.
    const LoadedSheet& s = art().get("portals.png");
    // Four rows of four frames: cells 0 to 11 are the coloured rows, 12 to 15 the grey one.
    for (std::uint32_t cell = 0; cell < 16; ++cell) {
        const std::vector<Pixel> px = opaque_pixels(s, cell, whole);
        if (cell < 12) {
            // A cell with no opaque pixels has chroma 0 and fails here, so the coloured rows are
            // also shown to be drawn.
            EXPECT_GT(chroma_of(px), 60.0) << "cell " << cell;
            continue;
        }
        EXPECT_LT(chroma_of(px), 24.0) << "cell " << cell;
        // A cool grey, as the buttons are.
        const Rgb m = mean_of(px);
        EXPECT_GE(m.b, m.r) << "cell " << cell;
        EXPECT_LT(std::abs(m.r - m.g), 4.0) << "cell " << cell;
    }
}

TEST(SheetAssets, AnimatedCellsAreDrawnAndEachFrameDiffers) {
    const auto expect_frames = [](const LoadedSheet& s, std::vector<std::uint32_t> frames,
                                  std::size_t min_diff) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto cell = s.cell(frames[i]);
            EXPECT_GT(visible(cell), cell.size() / 8) << s.name << " cell " << frames[i];
            // The index wraps, so the last frame is compared with the first, as they meet when the
            // loop restarts: 6 with 7, 7 with 8, 8 with 6.
            const auto next = s.cell(frames[(i + 1) % frames.size()]);
            EXPECT_GE(differing(cell, next), min_diff)
                << s.name << " cells " << frames[i] << " and " << frames[(i + 1) % frames.size()];
        }
    };
    for (std::uint32_t row = 0; row < 4; ++row) {
        // Row 2, for example, is made of cells 8, 9, 10 and 11.
        expect_frames(art().get("portals.png"), {4 * row, 4 * row + 1, 4 * row + 2, 4 * row + 3},
                      20);
    }
    expect_frames(art().get("bat.png"), {0, 1, 2, 3}, 20);
    for (const char* file : kHeroFiles) {
        // The loop HeroAnimation plays in the render test. A hero cell is 24 × 32 = 768 pixels, so
        // at least 97 must be visible in each frame.
        expect_frames(art().get(file), {6, 7, 8}, 12);
        expect_frames(art().get(file), {3, 4, 5}, 12);
    }
}

TEST(SheetAssets, HeroesAndBatAreLightAndNearGrey) {
    std::vector<const char*> files(kHeroFiles.begin(), kHeroFiles.end());
    files.push_back("bat.png");
    for (const char* file : files) {
        const LoadedSheet& s = art().get(file);
        // The sums run over all nine cells of a file, so the limits hold for the sheet as a whole
        // and one darker frame can be balanced by the others.
        double light = 0.0;
        double chroma = 0.0;
        std::size_t n = 0;
        for (const std::uint32_t cell : {0U, 1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U}) {
            for (const Pixel& p : s.cell(cell)) {
                // Clear and soft-edged pixels would distort the averages with colour that is
                // barely seen or not seen at all.
                if (p.a < 255) {
                    continue;
                }
                light += (p.r + p.g + p.b) / 3.0;
                chroma += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
                ++n;
            }
        }
        // Guards the two divisions below, and as an assertion it ends the test for the remaining
        // files too.
        ASSERT_GT(n, 0U) << file;
        // Tints multiply: a dark or strongly coloured sprite would hide the player's colour.
        EXPECT_GT(light / static_cast<double>(n), 140.0) << file;
        EXPECT_LT(chroma / static_cast<double>(n), 40.0) << file;
    }
}

TEST(SheetAssets, EveryClassAndGenderLooksDifferent) {
    for (std::size_t i = 0; i < kHeroFiles.size(); ++i) {
        for (std::size_t j = i + 1; j < kHeroFiles.size(); ++j) {
            // Cell 6 stands for the whole sheet: it is the first frame of the hero loop. Of its
            // 768 pixels at least 40 must differ in each of the 28 pairs.
            EXPECT_GE(differing(art().get(kHeroFiles[i]).cell(6), art().get(kHeroFiles[j]).cell(6)),
                      40U)
                << kHeroFiles[i] << " and " << kHeroFiles[j];
        }
    }
}

TEST(SheetAssets, NoPictureUsesTheClearColour) {
    // The render tests find holes by looking for this colour. A sheet that used it would look like
    // a hole where it is drawn correctly.
    const Pixel clear{engine::kClearColor[0], engine::kClearColor[1], engine::kClearColor[2],
                      engine::kClearColor[3]};
    for (const Pack* pack : {&art(), &probes()}) {
        for (const LoadedSheet& s : pack->sheets) {
            EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), clear), 0) << s.name;
        }
    }
}

TEST(SheetAssets, ProbeCellsAreOneColourNamingSheetAndCell) {
    for (const LoadedSheet& s : probes().sheets) {
        for (std::uint32_t i = 0; i < s.layout.len(); ++i) {
            const probe::Rgba c = probe::color(s.probe_sheet, i);
            const Pixel want{c.r, c.g, c.b, c.a};
            const auto cell = s.cell(i);
            // Every pixel must match, alpha included, so that a rendered probe pixel names its
            // cell wherever it is sampled.
            EXPECT_EQ(std::count(cell.begin(), cell.end(), want),
                      static_cast<std::ptrdiff_t>(cell.size()))
                << s.name << " cell " << i;
        }
    }
    // No two cells of the pack share a colour.
    std::vector<std::uint32_t> seen;
    for (const LoadedSheet& s : probes().sheets) {
        for (std::uint32_t i = 0; i < s.layout.len(); ++i) {
            const probe::Rgba c = probe::color(s.probe_sheet, i);
            // Packs the colour into 24 bits: (18, 52, 86) becomes 0x123456. Alpha is left out, so
            // cells must differ in colour and not just in opacity.
            seen.push_back(static_cast<std::uint32_t>(c.r) << 16 |
                           static_cast<std::uint32_t>(c.g) << 8 | c.b);
        }
    }
    // adjacent_find sees only neighbours, so equal values have to be sorted next to each other
    // first.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string, not an error.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SheetAssets, TheGeneratorDrawsTheSameFilesEveryRun) {
    // The clock value gives each run its own directory, so that files of an earlier run cannot
    // stand in for fresh ones.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() /
        ("kestrune-sheets-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::remove_all(out);
    const std::filesystem::path tool = std::filesystem::absolute(KESTRUNE_MAKE_ASSETS);
    // The quotes keep paths with spaces together as single arguments.
    std::string cmd = "\"" + tool.string() + "\" \"" + (out / "art").string() + "\" \"" +
                      (out / "probe").string() + "\"";
#ifdef _WIN32
    // cmd.exe drops the first and the last quote of a line that starts with one.
    cmd = "\"" + cmd + "\"";
#endif
    // If the tool fails there is nothing to compare, so the test ends here and shows the command.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const std::string_view file : probe::kFiles) {
        const std::string f(file);
        const std::string fresh = read_file(out / "art" / f);
        // read_file gives an empty string for a missing file, and two of those would compare as
        // equal.
        EXPECT_FALSE(fresh.empty()) << f;
        EXPECT_EQ(fresh, read_file(support::art_asset_dir() / f)) << f;
        EXPECT_EQ(read_file(out / "probe" / f), read_file(support::probe_asset_dir() / f)) << f;
    }
    // A failed EXPECT above does not leave the test, so the directory is removed after mismatches
    // too.
    std::filesystem::remove_all(out);
}

}  // namespace
