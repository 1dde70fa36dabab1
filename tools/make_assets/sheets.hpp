/*
 * Describes how each sprite sheet is cut into equal cells and declares the functions that paint
 * them. A painter asks its SheetSpec for a cell by index and draws there in local coordinates. The
 * same spec also sizes the image, so grid and picture size cannot disagree.
 */
#pragma once

#include <cstdint>
#include <string>

#include "tools/make_assets/canvas.hpp"

namespace make_assets {

// One sheet image: its file, its cell size and its grid.
struct SheetSpec {
    std::string file;
    int cell_width = 0;
    int cell_height = 0;
    int columns = 0;
    int rows = 0;

    [[nodiscard]] int width() const { return cell_width * columns; }
    [[nodiscard]] int height() const { return cell_height * rows; }
    [[nodiscard]] int cells() const { return columns * rows; }
    // Indices run row by row: cell 45 of kTiles is column 5, row 5, so its corner is (80, 80).
    [[nodiscard]] Cell cell(Image& image, int index) const {
        return Cell(image, (index % columns) * cell_width, (index / columns) * cell_height,
                    cell_width, cell_height);
    }
};

inline const SheetSpec kTiles{"sheet.png", 16, 16, 8, 13};
inline const SheetSpec kPortals{"portals.png", 32, 48, 4, 4};
inline const SheetSpec kBat{"bat.png", 32, 32, 4, 4};
inline const SheetSpec kInn{"inn.png", 32, 32, 16, 16};
inline SheetSpec hero_spec(const std::string& file) { return SheetSpec{file, 24, 32, 3, 4}; }

enum class HeroClass : std::uint8_t { Warrior, Paladin, Mage, Archer };

void draw_tiles(Image& image);
void draw_portals(Image& image);
void draw_bat(Image& image);
void draw_hero(Image& image, HeroClass hero, bool female);
void draw_inn(Image& image);

}  // namespace make_assets
