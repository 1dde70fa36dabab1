// The ground sheet: grass, moss, sand, dirt and forest floor; stone border blocks; and
// decorations (rocks, bushes, flowers, mushrooms, stumps, ponds, saplings) painted on grass so that
// each tile is opaque on its own.

#include <cmath>

#include "tools/make_assets/sheets.hpp"

namespace make_assets {

namespace {

// One kind of ground in three tones: base fills the cell, dark serves for mottling and blade
// roots, light for bright specks and blade tips.
struct Ground {
    Rgba base;
    Rgba dark;
    Rgba light;
};

// The initialisers leave out alpha, which defaults to 255, so the grounds are opaque.
constexpr Ground kGrass{{92, 148, 66}, {72, 122, 54}, {126, 176, 86}};
constexpr Ground kGrassCool{{86, 144, 72}, {66, 118, 58}, {116, 170, 92}};
constexpr Ground kGrassWarm{{100, 150, 64}, {78, 124, 50}, {134, 180, 84}};
constexpr Ground kMoss{{84, 138, 62}, {68, 116, 54}, {108, 160, 78}};
constexpr Ground kSand{{206, 180, 120}, {184, 156, 100}, {224, 202, 146}};
constexpr Ground kDirt{{160, 128, 86}, {134, 104, 70}, {184, 152, 106}};
constexpr Ground kForest{{76, 128, 60}, {62, 106, 52}, {100, 150, 74}};

// A mottled ground with short blades: light tip over a dark root.
void paint_ground(Cell& c, const Ground& g, std::uint32_t seed, float blades) {
    for (int y = 0; y < c.height(); ++y) {
        for (int x = 0; x < c.width(); ++x) {
            const float n = noise(x, y, seed);
            Rgba px = g.base;
            // About 18 percent of the pixels turn darker and 14 percent lighter; the rest keep the
            // base.
            if (n < 0.18F) {
                px = mix(g.base, g.dark, 0.6F);
            } else if (n > 0.86F) {
                px = mix(g.base, g.light, 0.5F);
            }
            c.set(x, y, px);
        }
    }
    // The density counts in tenths and the cast truncates: 1.2 gives 12 blades, 0.6 gives 6.
    const int count = static_cast<int>(blades * 10.0F);
    for (int i = 0; i < count; ++i) {
        // The second argument acts as a channel number, so x and y are independent. The other
        // painters use different numbers, which keeps their positions from repeating these when
        // the seed is the same.
        const int x = static_cast<int>(hash3(i, 1, seed) % 16);
        // The range stops at 14 so that the root one row below still fits in a 16-pixel cell.
        const int y = static_cast<int>(hash3(i, 2, seed) % 15);
        c.set(x, y, g.light);
        c.set(x, y + 1, g.dark);
    }
}

// Dry blades among the green: a straw tip over an olive root, and a few sun-bleached clumps; the
// grass itself stays, so the cell joins its green neighbours without a seam.
void paint_straw(Cell& c, std::uint32_t seed, int count) {
    const Rgba straw{176, 170, 96};
    const Rgba root{128, 136, 64};
    for (int y = 2; y < 14; ++y) {
        for (int x = 2; x < 14; ++x) {
            // The first test picks 3 by 3 blocks, about a third of them, and the second picks half
            // of the pixels inside. That gives loose clumps instead of even speckle.
            if (noise(x / 3, y / 3, seed + 4) < 0.3F && noise(x, y, seed + 5) < 0.5F) {
                // Mixes with the pixel already there, so the ground must be painted first.
                c.set(x, y, mix(c.get(x, y), straw, 0.4F));
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        // Tips fall on x 1 to 14 and y 1 to 13 and roots end at row 14, so the outermost ring of
        // the cell is untouched.
        const int x = static_cast<int>(hash3(i, 9, seed) % 14) + 1;
        const int y = static_cast<int>(hash3(i, 10, seed) % 13) + 1;
        c.set(x, y, straw);
        c.set(x, y + 1, root);
    }
}

// A patch worn down to earth inside the cell, its rim broken up so it fades into the grass; the
// outer ring stays grass.
void paint_worn_patch(Cell& c, std::uint32_t seed) {
    const Rgba earth{150, 126, 84};
    // The noise moves the centre by up to one pixel from the middle of the cell.
    const float cx = 7.5F + (noise(0, 0, seed) - 0.5F) * 2.0F;
    const float cy = 7.5F + (noise(1, 0, seed) - 0.5F) * 2.0F;
    for (int y = 2; y < 14; ++y) {
        for (int x = 2; x < 14; ++x) {
            const float dx = (static_cast<float>(x) - cx) / 5.5F;
            const float dy = (static_cast<float>(y) - cy) / 4.5F;
            // Noise shifts the distance by up to 0.25 either way, which frays the rim. A pixel at
            // 0.8 becomes solid earth with noise 0.1 (0.6) and stays grass with noise 0.95
            // (1.025).
            const float d = std::sqrt(dx * dx + dy * dy) + (noise(x, y, seed + 2) - 0.5F) * 0.5F;
            if (d < 0.7F) {
                c.set(x, y, shade(earth, 0.94F + 0.1F * noise(x, y, seed + 3)));
            } else if (d < 1.0F) {
                // The band from 0.7 to 1 is half earth, half grass, so it also relies on the
                // ground being there already.
                c.set(x, y, mix(c.get(x, y), earth, 0.5F));
            }
        }
    }
}

void paint_pebbles(Cell& c, std::uint32_t seed, int count, Rgba stone) {
    for (int i = 0; i < count; ++i) {
        // Positions run from 1 to 14, so the shaded pixels to the right and below reach 15 at
        // most.
        const int x = static_cast<int>(hash3(i, 7, seed) % 14) + 1;
        const int y = static_cast<int>(hash3(i, 8, seed) % 14) + 1;
        c.set(x, y, stone);
        // The darker right and lower pixels make the light seem to come from the upper left.
        c.set(x + 1, y, shade(stone, 0.8F));
        c.set(x, y + 1, shade(stone, 0.7F));
    }
}

void paint_flowers(Cell& c, std::uint32_t seed, int count, const Rgba* colors, int ncolors) {
    for (int i = 0; i < count; ++i) {
        // A centre between 1 and 13 keeps all four petals inside the cell.
        const int x = static_cast<int>(hash3(i, 3, seed) % 13) + 1;
        const int y = static_cast<int>(hash3(i, 4, seed) % 13) + 1;
        // ncolors must be at least 1, since a remainder by zero is undefined, and no larger than
        // the array behind colors.
        const Rgba petal = colors[hash3(i, 5, seed) % static_cast<std::uint32_t>(ncolors)];
        c.set(x, y - 1, petal);
        c.set(x - 1, y, petal);
        c.set(x + 1, y, petal);
        c.set(x, y + 1, petal);
        c.set(x, y, Rgba{246, 222, 96});
    }
}

// Stone blocks in offset courses, for the ring around a shard.
void paint_border(Cell& c, std::uint32_t seed, int variant) {
    const Rgba stone{108, 106, 118};
    const Rgba mortar{66, 64, 76};
    for (int y = 0; y < 16; ++y) {
        const int course = y / 4;
        // Blocks are 8 wide and 4 high; odd courses shift by 4 to stagger the joints.
        const int offset = (course % 2) * 4;
        for (int x = 0; x < 16; ++x) {
            const int bx = (x + offset) % 8;
            const int by = y % 4;
            Rgba px = stone;
            // A course spans up to three blocks, so adding course * 3 gives each block its own
            // number from 0 to 11 and with it its own tone.
            const int block = (x + offset) / 8 + course * 3;
            px = shade(px, 0.9F + 0.2F * noise(block, course, seed));
            // The lit top row is tested before the mortar, so vertical joints show in rows 1 to 3
            // of a course.
            if (by == 0) {
                px = mix(px, Rgba{150, 148, 160}, 0.5F);
            } else if (by == 3 || bx == 7) {
                px = mortar;
            } else if (bx == 0) {
                px = mix(px, Rgba{140, 138, 150}, 0.35F);
            }
            // Mortar is left out, which keeps the joints one even colour.
            if (noise(x, y, seed + 9) < 0.08F && px != mortar) {
                px = shade(px, 0.85F);
            }
            c.set(x, y, px);
        }
    }
    // Variant 0 stays plain; the others paint over the finished stone.
    if (variant == 1) {
        // Moss creeping over the lower courses.
        for (int y = 8; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // The chance of moss grows downwards, from 0.1 in row 8 to 0.38 in row 15.
                if (noise(x, y, seed + 3) < 0.1F + 0.04F * static_cast<float>(y - 8)) {
                    c.set(x, y, Rgba{84, 126, 66});
                }
            }
        }
    } else if (variant == 2) {
        // A crack running down a block.
        c.line(5, 1, 7, 6, mortar);
        // Starts where the line before it ended, so the two read as one bent crack.
        c.line(7, 6, 6, 10, mortar);
        c.line(11, 9, 13, 14, mortar);
    }
}

// Shifts the ellipse right and down, in line with the light from the upper left. On opaque ground
// alpha 60 takes away about a quarter: a green of 148 drops to 113. Call it before the object,
// which then covers most of it.
void drop_shadow(Cell& c, float cx, float cy, float rx, float ry) {
    c.ellipse(cx + 1.0F, cy + 1.5F, rx, ry, Rgba{0, 0, 0, 60});
}

void deco_boulder(Cell& c) {
    drop_shadow(c, 8.0F, 8.5F, 6.0F, 4.5F);
    // The largest, darkest ellipse goes first and shows as a rim around the lighter ones; the
    // shade and highlight follow inside.
    c.ellipse(8.0F, 8.0F, 6.2F, 5.0F, Rgba{70, 70, 80});
    c.ellipse(8.0F, 7.8F, 5.2F, 4.1F, Rgba{132, 132, 142});
    c.ellipse(9.0F, 9.0F, 3.8F, 2.6F, Rgba{112, 112, 124});
    c.ellipse(6.5F, 6.2F, 2.0F, 1.4F, Rgba{176, 176, 186});
    c.set(11, 6, Rgba{96, 96, 108});
    c.set(10, 7, Rgba{96, 96, 108});
}

void deco_bush(Cell& c) {
    drop_shadow(c, 8.0F, 9.0F, 6.5F, 5.0F);
    c.ellipse(8.0F, 8.0F, 6.8F, 5.8F, Rgba{34, 80, 40});
    c.ellipse(8.0F, 7.6F, 5.8F, 4.9F, Rgba{56, 116, 54});
    c.ellipse(6.5F, 6.0F, 3.0F, 2.2F, Rgba{82, 144, 68});
    const Rgba pink{226, 84, 120};
    const int spots[][2] = {{4, 6}, {9, 4}, {11, 8}, {6, 10}, {10, 11}, {3, 9}};
    // Each blossom is two pixels, a strong pink and a paler one to its right.
    for (const auto& s : spots) {
        c.set(s[0], s[1], pink);
        c.set(s[0] + 1, s[1], Rgba{250, 150, 170});
    }
}

void deco_tuft(Cell& c) {
    const Rgba dark{52, 104, 46};
    const Rgba light{138, 190, 92};
    const float tips[][2] = {{2, 3}, {5, 1}, {8, 0}, {11, 2}, {14, 4}, {4, 6}, {12, 6}};
    for (const auto& t : tips) {
        // All blades start at (8, 14) and fan out to their tips, which sit two rows below the
        // listed y.
        c.line(8.0F, 14.0F, t[0], t[1] + 2.0F, dark);
        // Both ends are the same point, so this paints a single light pixel over the blade's end.
        c.line(t[0], t[1] + 2.0F, t[0], t[1] + 2.0F, light);
    }
    c.line(7, 14, 9, 14, Rgba{42, 84, 38});
}

void deco_mushrooms(Cell& c) {
    const auto mushroom = [&c](float x, float y, float r) {
        drop_shadow(c, x, y + 1.0F, r, r * 0.5F);
        c.rect(static_cast<int>(x) - 1, static_cast<int>(y), 2, 3, Rgba{232, 222, 200});
        // The stem covers the columns x - 1 and x, so the cap is centred half a pixel left of x.
        // It is drawn after the stem and hides its top.
        c.ellipse(x - 0.5F, y, r, r * 0.7F, Rgba{196, 56, 48});
        c.set(static_cast<int>(x) - 1, static_cast<int>(y) - 1, Rgba{250, 244, 236});
        c.set(static_cast<int>(x) + 1, static_cast<int>(y), Rgba{250, 244, 236});
    };
    // The mushrooms go from back to front: those lower in the cell are drawn later and overlap
    // those above.
    mushroom(5.0F, 6.0F, 3.2F);
    mushroom(11.0F, 9.0F, 2.6F);
    mushroom(7.0F, 12.0F, 2.0F);
}

void deco_stump(Cell& c) {
    drop_shadow(c, 8.0F, 9.0F, 5.5F, 4.5F);
    // The bark sits 1.5 pixels lower than the cut face painted next, so it shows below the face as
    // the stump's side.
    c.ellipse(8.0F, 9.5F, 5.5F, 4.5F, Rgba{92, 62, 40});
    c.ellipse(8.0F, 8.0F, 5.0F, 3.8F, Rgba{186, 146, 98});
    c.ellipse(8.0F, 8.0F, 3.2F, 2.3F, Rgba{160, 120, 78});
    c.ellipse(8.0F, 8.0F, 1.6F, 1.1F, Rgba{196, 158, 108});
    c.line(2, 12, 0, 14, Rgba{92, 62, 40}, 2);
    // The last two-pixel dot reaches x 16, outside the cell, where blend drops it.
    c.line(13, 12, 15, 14, Rgba{92, 62, 40}, 2);
}

void deco_pond(Cell& c) {
    // The bank is one pixel wider than the water on each side. A pond lies in the ground, so it
    // gets no drop shadow.
    c.ellipse(8.0F, 8.0F, 7.0F, 5.5F, Rgba{96, 84, 60});
    c.ellipse(8.0F, 8.0F, 6.0F, 4.6F, Rgba{62, 112, 168});
    c.ellipse(8.5F, 8.8F, 4.5F, 3.0F, Rgba{50, 94, 150});
    c.line(5, 6, 7, 6, Rgba{170, 206, 236});
    c.line(9, 10, 10, 10, Rgba{150, 190, 226});
}

void deco_sapling(Cell& c) {
    drop_shadow(c, 8.0F, 12.0F, 5.0F, 2.5F);
    c.rect(7, 11, 2, 4, Rgba{104, 70, 44});
    // The lower tier comes after the upper one and also covers the top of the trunk; the light
    // triangle then brightens the crown's left side.
    c.triangle(8, 1, 2, 9, 14, 9, Rgba{36, 92, 54});
    c.triangle(8, 4, 3, 12, 13, 12, Rgba{44, 106, 60});
    c.triangle(8, 1, 5, 6, 8, 6, Rgba{72, 138, 80});
}

void deco_flower_patch(Cell& c, std::uint32_t seed) {
    const Rgba colours[] = {{244, 244, 236}, {250, 210, 80}, {170, 130, 220}};
    // The 3 must match the number of entries in colours.
    paint_flowers(c, seed, 9, colours, 3);
}

// A decoration tile: grass under the picture.
template <class F>
void decoration(const SheetSpec& spec, Image& image, int index, F&& draw) {
    Cell c = spec.cell(image, index);
    // Repaints the whole cell with opaque grass before drawing. The translucent shadows then blend
    // into a solid colour, and nothing of the earlier ground remains.
    paint_ground(c, kGrass, 1000U + static_cast<std::uint32_t>(index), 1.0F);
    draw(c);
}

}  // namespace

void draw_tiles(Image& image) {
    const SheetSpec& s = kTiles;
    // Cells no scene names still get a plausible ground, so the sheet has no holes.
    const Ground* spare[] = {&kGrass, &kMoss, &kSand, &kDirt, &kForest};
    // This pass must come first: it fills every cell, and the steps below paint over the ones they
    // name.
    for (int i = 0; i < s.cells(); ++i) {
        Cell c = s.cell(image, i);
        paint_ground(c, *spare[i % 5], 50U + static_cast<std::uint32_t>(i), 1.0F);
    }

    // The returned Cell is a small copy that points at the same image, so the caller can go on
    // painting the tile. The index goes into the seed, so two tiles of the same ground still
    // differ.
    const auto ground = [&](int index, const Ground& g, float blades) {
        Cell c = s.cell(image, index);
        paint_ground(c, g, 500U + static_cast<std::uint32_t>(index), blades);
        return c;
    };
    ground(45, kGrass, 1.2F);
    ground(46, kGrassCool, 1.0F);
    {
        Cell c = ground(52, kGrassWarm, 0.8F);
        // A few clover leaves.
        const Rgba clover{66, 132, 56};
        c.rect(3, 10, 2, 2, clover);
        c.rect(11, 4, 2, 2, clover);
    }
    {
        Cell c = ground(68, kMoss, 0.8F);
        // Two pebbles, seeded with the cell's own index like the other extras here.
        paint_pebbles(c, 68, 2, Rgba{150, 150, 140});
    }
    {
        Cell c = ground(70, kGrass, 1.0F);
        const Rgba colours[] = {{250, 226, 96}, {246, 246, 238}};
        paint_flowers(c, 70, 2, colours, 2);
    }
    // Shard 3's meadow: the grass of cell 45 gone dry in places, and worn to earth in others.
    {
        // Uses the same tones as cell 45. paint_straw leaves the outer ring alone, so the two
        // tiles match along their edges.
        Cell c = ground(44, kGrass, 0.8F);
        paint_straw(c, 44, 8);
    }
    {
        Cell c = ground(61, kGrass, 0.6F);
        // The patch comes before the pebbles, because it would otherwise cover them.
        paint_worn_patch(c, 61);
        paint_pebbles(c, 61, 3, Rgba{180, 166, 138});
    }
    {
        Cell c = ground(54, kForest, 1.0F);
        for (int i = 0; i < 5; ++i) {
            // x stops at 14 so that the two-pixel piece of litter ends at column 15.
            const int x = static_cast<int>(hash3(i, 11, 54) % 14) + 1;
            const int y = static_cast<int>(hash3(i, 12, 54) % 14) + 1;
            c.rect(x, y, 2, 1, Rgba{118, 90, 54});
        }
    }

    for (int v = 0; v < 3; ++v) {
        // Cells 20 to 22 take variants 0 to 2: plain, mossy and cracked. paint_border sets every
        // pixel, so no ground is needed under it.
        Cell c = s.cell(image, 20 + v);
        paint_border(c, 20U + static_cast<std::uint32_t>(v), v);
    }

    decoration(s, image, 7, deco_boulder);
    decoration(s, image, 29, deco_bush);
    decoration(s, image, 30, deco_tuft);
    decoration(s, image, 31, deco_mushrooms);
    decoration(s, image, 39, deco_stump);
    decoration(s, image, 47, deco_pond);
    decoration(s, image, 55, deco_sapling);
    // The lambda supplies the seed, because decoration passes nothing but the cell.
    decoration(s, image, 63, [](Cell& c) { deco_flower_patch(c, 63); });
}

}  // namespace make_assets
