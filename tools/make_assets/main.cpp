// Draws the client's sprite sheets into one folder and the flat-colour probe pack (same files,
// same grids, one colour per cell) into another. Everything is computed from fixed seeds, so
// every run writes the same pictures.
//
// Usage: make_assets <asset folder> <probe folder>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "tools/make_assets/probe_palette.hpp"
#include "tools/make_assets/sheets.hpp"

namespace {

using namespace make_assets;

// Ties one output file to both of its pictures: spec gives the size and grid for each, draw paints
// the art, and probe_sheet selects the flat colours.
struct Entry {
    SheetSpec spec;
    probe::Sheet probe_sheet;
    std::function<void(Image&)> draw;
};

std::vector<Entry> entries() {
    std::vector<Entry> list;
    list.push_back({kTiles, probe::Sheet::Tiles, draw_tiles});
    list.push_back({kPortals, probe::Sheet::Portals, draw_portals});
    list.push_back({kBat, probe::Sheet::Bat, draw_bat});
    const struct {
        const char* prefix;
        HeroClass hero;
        probe::Sheet male;
    } heroes[] = {
        {"warrior", HeroClass::Warrior, probe::Sheet::WarriorMale},
        {"paladin", HeroClass::Paladin, probe::Sheet::PaladinMale},
        {"mage", HeroClass::Mage, probe::Sheet::MageMale},
        {"archer", HeroClass::Archer, probe::Sheet::ArcherMale},
    };
    for (const auto& h : heroes) {
        for (const bool female : {false, true}) {
            const std::string file = std::string(h.prefix) + (female ? "_f.png" : "_m.png");
            // Adding 1 to the male value gives the female sheet, for example WarriorMale 3 to
            // WarriorFemale 4. This depends on each pair staying adjacent, male first, in
            // probe::Sheet.
            const auto sheet =
                static_cast<probe::Sheet>(static_cast<unsigned>(h.male) + (female ? 1U : 0U));
            // The hero and sex are captured by value because the loop variables are gone by the
            // time main calls the function.
            list.push_back({hero_spec(file), sheet,
                            [hero = h.hero, female](Image& img) { draw_hero(img, hero, female); }});
        }
    }
    list.push_back({kInn, probe::Sheet::Inn, draw_inn});
    return list;
}

// The frame's clear colour must stay distinguishable from every sprite.
void avoid_clear_colour(Image& image) {
    const Rgba clear{18, 16, 24, 255};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The comparison is exact and includes alpha; a match has its red raised from 18 to
            // 20, a change too small to notice.
            if (image.get(x, y) == clear) {
                image.set(x, y, Rgba{20, 16, 24, 255});
            }
        }
    }
}

void draw_probe(const Entry& e, Image& image) {
    for (int i = 0; i < e.spec.cells(); ++i) {
        // Cell 54 of the inn, sheet 11, becomes red 0xE0 and green 54. The result is copied field
        // by field because probe has its own Rgba type.
        const probe::Rgba p = probe::color(e.probe_sheet, static_cast<std::uint32_t>(i));
        e.spec.cell(image, i).fill(Rgba{p.r, p.g, p.b, p.a});
    }
}

bool make_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // An existing folder is not an error, so the error code is tested rather than the return
    // value, which is false in that case.
    if (ec) {
        std::fprintf(stderr, "make_assets: cannot create %s: %s\n", dir.string().c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

// Returns 2 for wrong usage, 1 if a folder or any picture could not be written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_assets <asset folder> <probe folder>\n");
        return 2;
    }
    const std::filesystem::path assets = argv[1];
    const std::filesystem::path probes = argv[2];
    if (!make_folder(assets) || !make_folder(probes)) {
        return 1;
    }
    bool ok = true;
    for (const Entry& e : entries()) {
        Image art(e.spec.width(), e.spec.height());
        e.draw(art);
        avoid_clear_colour(art);
        // The save stands left of && so that it still runs after an earlier failure; one bad file
        // does not stop the rest.
        ok = art.save_png(assets / e.spec.file) && ok;

        Image flat(e.spec.width(), e.spec.height());
        draw_probe(e, flat);
        ok = flat.save_png(probes / e.spec.file) && ok;
    }
    return ok ? 0 : 1;
}
