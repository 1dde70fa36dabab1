// The inn: stone walls, a two-tile door, and on transparency (the scene lays its floor under
// them) a barrel, a potted plant, crates, a table, the bar counter's three pieces and a chest.
// Cells nothing draws get plank floor.

#include <cmath>

#include "tools/make_assets/sheets.hpp"

namespace make_assets {

namespace {

// Warm dark planks, close to the inn's own floor squares.
void paint_planks(Cell& c, std::uint32_t seed) {
    const Rgba base{84, 60, 39};
    const Rgba seam{70, 50, 32};
    for (int y = 0; y < 32; ++y) {
        const int plank = y / 8;
        // Each plank has one joint at its own column, from 6 to 25.
        const int split = 6 + static_cast<int>(hash3(plank, 0, seed) % 20);
        for (int x = 0; x < 32; ++x) {
            const int piece = x < split ? 0 : 1;
            // The noise takes the plank and piece numbers, not the pixel, so a whole board shares
            // one tone between 0.96 and 1.04 of the base.
            Rgba px = shade(base, 0.96F + 0.08F * noise(plank, piece, seed));
            // Dividing x by 3 makes neighbouring pixels share a value, which turns the specks into
            // short streaks along the grain.
            if (noise(x / 3, y, seed + 1) < 0.15F) {
                px = shade(px, 0.95F);
            }
            // Seams are tested last and overwrite grain and tone.
            if (y % 8 == 7 || x == split) {
                px = seam;
            } else if (y % 8 == 0) {
                px = shade(px, 1.04F);
            }
            c.set(x, y, px);
        }
    }
}

void paint_wall(Cell& c, int variant) {
    const Rgba stone{124, 112, 102};
    const Rgba mortar{68, 58, 52};
    const auto seed = static_cast<std::uint32_t>(330 + variant);
    for (int y = 0; y < 32; ++y) {
        const int course = y / 8;
        // Odd courses shift by half of a 16-pixel block, so the vertical joints alternate.
        const int offset = (course % 2) * 8;
        for (int x = 0; x < 32; ++x) {
            const int bx = (x + offset) % 16;
            const int by = y % 8;
            // In a shifted course the cell holds a half block, a whole one and another half,
            // numbered 0, 1 and 2; x = 31 gives 39 / 16 = 2.
            const int block = (x + offset) / 16;
            Rgba px = shade(stone, 0.86F + 0.22F * noise(block, course, seed));
            // The order decides the corners: mortar beats the lit top row, which beats the shaded
            // bottom and right edges.
            if (by == 7 || bx == 15) {
                px = mortar;
            } else if (by == 0) {
                px = mix(px, Rgba{168, 156, 144}, 0.45F);
            } else if (by == 6 || bx == 14) {
                px = shade(px, 0.85F);
            } else if (noise(x, y, seed + 5) < 0.07F) {
                px = shade(px, 0.9F);
            }
            c.set(x, y, px);
        }
    }
    // Variants 0 and 1 get no patch and differ by seed alone. The patch for variant 2 covers x 1
    // to 14 and y 17 to 22, inside the first block of course 2, and leaves the mortar at x 15 and
    // y 23 alone.
    if (variant == 2) {
        // One paler, newer stone.
        c.rect(1, 17, 14, 6, Rgba{150, 138, 126});
        c.rect(1, 17, 14, 1, Rgba{178, 166, 152});
    } else if (variant == 3) {
        // One darker, older stone.
        c.rect(17, 9, 14, 6, Rgba{96, 86, 80});
        c.rect(17, 9, 14, 1, Rgba{128, 118, 108});
    }
}

// Paints the wall over the whole cell, then a dark slab over x 5 to 26. door_planks covers x 6 to
// 25, so one column of the slab stays visible on each side as the frame.
void door_frame(Cell& c) {
    paint_wall(c, 0);
    c.rect(5, 0, 22, 32, Rgba{58, 40, 26});
}

void door_planks(Cell& c, int from_y) {
    const Rgba wood{150, 102, 62};
    for (int y = from_y; y < 32; ++y) {
        for (int x = 6; x < 26; ++x) {
            // The tone depends on the plank number alone, with a fixed seed, so the planks of the
            // upper and lower halves match when the cells are stacked.
            Rgba px = shade(wood, 0.94F + 0.12F * noise((x - 6) / 5, 0, 54));
            if ((x - 6) % 5 == 4) {
                px = Rgba{96, 64, 40};
            }
            c.set(x, y, px);
        }
    }
}

// The upper half of the door, or a door on its own: an arched top.
void paint_door_top(Cell& c) {
    // The order matters: the arch below cuts through frame and planks, and the band and handle go
    // on top.
    door_frame(c);
    door_planks(c, 4);
    for (int y = 0; y < 12; ++y) {
        for (int x = 5; x < 27; ++x) {
            // The arch is an ellipse centred on (15.5, 12). In row 4 x 11 to 20 stays wood, and
            // rows 0 to 3 turn fully to stone. Columns 5 and 26 lie just outside it, so the frame
            // starts at row 12.
            const float dx = (static_cast<float>(x) - 15.5F) / 10.5F;
            const float dy = (static_cast<float>(y) - 12.0F) / 9.0F;
            if (dx * dx + dy * dy > 1.0F) {
                c.set(x, y, Rgba{124, 112, 102});
            }
        }
    }
    c.rect(6, 14, 20, 2, Rgba{70, 66, 72});
    c.rect(20, 22, 3, 3, Rgba{214, 180, 90});
}

// The lower half: planks, an iron band and the threshold.
void paint_door_bottom(Cell& c) {
    door_frame(c);
    // Planks start at row 0 here, so they run on from the upper half without a gap.
    door_planks(c, 0);
    c.rect(6, 14, 20, 2, Rgba{70, 66, 72});
    c.rect(20, 6, 3, 3, Rgba{214, 180, 90});
    // The threshold covers the last four rows and sticks out one pixel past the frame on each
    // side.
    c.rect(4, 28, 24, 4, Rgba{150, 138, 126});
    c.rect(4, 28, 24, 1, Rgba{178, 166, 152});
}

// Call it before the object is drawn, since it blends over whatever is there. In a cleared cell it
// stays translucent black, and the floor laid under it shows through.
void shadow(Cell& c, float cx, float cy, float rx, float ry) {
    c.ellipse(cx, cy, rx, ry, Rgba{0, 0, 0, 80});
}

void paint_barrel(Cell& c) {
    shadow(c, 17.0F, 27.0F, 10.0F, 3.0F);
    c.ellipse(16.0F, 17.0F, 9.0F, 11.0F, Rgba{54, 34, 22});
    // One pixel smaller than the ellipse below it, which leaves a dark rim.
    c.ellipse(16.0F, 17.0F, 8.0F, 10.0F, Rgba{150, 102, 60});
    c.rect(8, 10, 16, 2, Rgba{76, 72, 80});
    c.rect(8, 22, 16, 2, Rgba{76, 72, 80});
    c.ellipse(16.0F, 8.0F, 7.0F, 3.0F, Rgba{182, 134, 84});
    c.ellipse(16.0F, 8.0F, 5.0F, 2.0F, Rgba{160, 114, 70});
    c.rect(11, 13, 2, 8, Rgba{176, 126, 78});
}

void paint_plant(Cell& c) {
    shadow(c, 16.0F, 28.0F, 8.0F, 2.5F);
    // Two triangles form a pot that narrows from 14 pixels to 8. Both cover their shared diagonal,
    // which does not show because the colour is opaque.
    c.triangle(9, 19, 23, 19, 20, 29, Rgba{176, 100, 70});
    c.triangle(9, 19, 20, 29, 12, 29, Rgba{176, 100, 70});
    c.rect(9, 19, 14, 2, Rgba{204, 128, 92});
    const Rgba leaf{62, 130, 70};
    const Rgba leaf_light{104, 170, 96};
    c.ellipse(11.0F, 12.0F, 4.0F, 6.0F, leaf);
    c.ellipse(21.0F, 12.0F, 4.0F, 6.0F, leaf);
    c.ellipse(16.0F, 8.0F, 4.0F, 7.0F, leaf);
    c.ellipse(15.0F, 6.0F, 1.5F, 3.0F, leaf_light);
    c.ellipse(10.0F, 11.0F, 1.5F, 2.5F, leaf_light);
    c.ellipse(21.0F, 11.0F, 1.5F, 2.5F, leaf_light);
}

void paint_crates(Cell& c) {
    const auto crate = [&c](int x, int y, int s) {
        const int middle = x + s / 2 + 1;  // on a whole pixel
        // The shadow belongs to each crate's own drawing, so a later crate also shades the one
        // before it.
        shadow(c, static_cast<float>(middle), static_cast<float>(y + s), s / 2.0F + 1.0F, 2.0F);
        c.rect(x, y, s, s, Rgba{96, 66, 38});
        c.rect(x + 1, y + 1, s - 2, s - 2, Rgba{176, 134, 82});
        c.rect(x + 1, y + 1, s - 2, 2, Rgba{96, 66, 38});
        c.rect(x + 1, y + s - 3, s - 2, 2, Rgba{96, 66, 38});
        // The line is two pixels thick and grows right and down, so its end stops one pixel early
        // to stay off the crate's dark edge.
        c.line(static_cast<float>(x + 2), static_cast<float>(y + 3), static_cast<float>(x + s - 3),
               static_cast<float>(y + s - 4), Rgba{120, 86, 50}, 2);
    };
    crate(3, 12, 16);
    // Overlaps the first crate's upper right corner, x 16 to 18 and y 12 to 16, so it must come
    // second.
    crate(16, 4, 13);
}

void paint_table(Cell& c) {
    shadow(c, 17.0F, 24.0F, 12.0F, 5.0F);
    // The leg is drawn before the top, which hides it down to row 23; rows 24 to 27 stay visible.
    c.rect(15, 18, 3, 10, Rgba{80, 54, 32});
    c.ellipse(16.0F, 14.0F, 13.0F, 9.0F, Rgba{70, 46, 28});
    c.ellipse(16.0F, 13.0F, 12.0F, 8.0F, Rgba{150, 104, 62});
    c.ellipse(13.0F, 11.0F, 6.0F, 3.0F, Rgba{170, 122, 76});
    // A mug and a candle.
    c.rect(19, 10, 5, 6, Rgba{206, 204, 210});
    c.rect(19, 10, 5, 2, Rgba{246, 240, 214});
    c.rect(24, 12, 1, 3, Rgba{206, 204, 210});
    c.rect(10, 11, 3, 5, Rgba{236, 230, 210});
    c.ellipse(11.5F, 9.0F, 1.5F, 2.2F, Rgba{255, 214, 110});
    // The candle's glow: alpha 50 tints the flame, candle and table top already painted, so it has
    // to come last.
    c.ellipse(11.5F, 9.5F, 4.0F, 4.0F, Rgba{255, 200, 110, 50});
}

// A piece of the bar counter; `cap_left` / `cap_right` close an end.
void paint_counter(Cell& c, bool cap_left, bool cap_right, bool mug) {
    const Rgba top{162, 112, 66};
    const Rgba top_light{192, 140, 88};
    const Rgba front{108, 72, 42};
    const Rgba edge{54, 36, 22};
    // x1 is exclusive. An open end runs to the cell's border so that neighbouring pieces join,
    // while a cap pulls the end in by 3 pixels.
    const int x0 = cap_left ? 3 : 0;
    const int x1 = cap_right ? 29 : 32;
    // The front later covers row 27, so two rows of this shadow remain below the counter.
    c.rect(x0, 27, x1 - x0, 3, Rgba{0, 0, 0, 90});
    c.rect(x0, 4, x1 - x0, 18, top);
    c.rect(x0, 7, x1 - x0, 2, top_light);
    c.rect(x0, 4, x1 - x0, 1, edge);
    c.rect(x0, 21, x1 - x0, 1, edge);
    c.rect(x0, 22, x1 - x0, 6, front);
    // Grooves sit 8 pixels apart. Without a left cap they fall at 2, 10, 18 and 26, so the spacing
    // carries on into the next piece, which starts again at 2.
    for (int x = x0 + 2; x < x1; x += 8) {
        c.rect(x, 23, 1, 4, edge);
    }
    c.rect(x0, 27, x1 - x0, 1, edge);
    if (cap_left) {
        c.rect(x0, 4, 1, 24, edge);
        c.rect(x0 + 1, 22, 2, 5, shade(front, 0.8F));
    }
    if (cap_right) {
        c.rect(x1 - 1, 4, 1, 24, edge);
        c.rect(x1 - 3, 22, 2, 5, shade(front, 0.8F));
    }
    if (mug) {
        c.rect(13, 9, 6, 8, Rgba{210, 208, 214});
        c.rect(13, 9, 6, 2, Rgba{248, 242, 216});
        c.rect(19, 11, 2, 4, Rgba{210, 208, 214});
        c.rect(14, 16, 4, 1, Rgba{150, 148, 156});
    }
}

void paint_chest(Cell& c) {
    const Rgba wood{152, 96, 52};
    const Rgba trim{214, 176, 84};
    shadow(c, 16.0F, 27.0F, 12.0F, 2.5F);
    // One pixel larger than the wood on every side, which leaves a dark outline.
    c.rect(5, 9, 22, 18, Rgba{60, 38, 22});
    c.rect(6, 10, 20, 16, wood);
    c.rect(6, 10, 20, 6, shade(wood, 1.15F));
    c.rect(6, 16, 20, 1, Rgba{60, 38, 22});
    c.rect(6, 10, 2, 16, trim);
    c.rect(24, 10, 2, 16, trim);
    // The lock straddles the lid's seam at row 16, so it is drawn after the seam.
    c.rect(14, 14, 4, 5, trim);
    c.rect(15, 16, 2, 2, Rgba{60, 38, 22});
}

}  // namespace

void draw_inn(Image& image) {
    const SheetSpec& s = kInn;
    // Every cell gets planks first, and the later steps repaint the cells they need. The seed
    // includes the index, so the floors differ from cell to cell.
    for (int i = 0; i < s.cells(); ++i) {
        Cell c = s.cell(image, i);
        paint_planks(c, 900U + static_cast<std::uint32_t>(i));
    }
    for (int v = 0; v < 4; ++v) {
        Cell c = s.cell(image, 33 + v);
        paint_wall(c, v);
    }
    {
        // The door painters need no clear, because the wall under them sets every pixel of the
        // cell.
        Cell c = s.cell(image, 54);
        paint_door_top(c);
    }
    {
        Cell c = s.cell(image, 70);
        paint_door_bottom(c);
    }
    // The objects blend onto what is there, so the planks from the first pass must be cleared or
    // they would show around and through them. The Cell is a local, but it points at the image, so
    // the drawing stays.
    const auto on_floor = [&](int index, auto&& draw) {
        Cell c = s.cell(image, index);
        c.clear();
        draw(c);
    };
    on_floor(135, paint_barrel);
    on_floor(183, paint_plant);
    on_floor(185, paint_crates);
    on_floor(154, paint_table);
    // The lambdas fix the flags: a left end, a middle piece with the mug, and a right end.
    on_floor(163, [](Cell& c) { paint_counter(c, true, false, false); });
    on_floor(164, [](Cell& c) { paint_counter(c, false, false, true); });
    on_floor(165, [](Cell& c) { paint_counter(c, false, true, false); });
    on_floor(190, paint_chest);
}

}  // namespace make_assets
