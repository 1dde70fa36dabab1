/*
 * Turns shapes into pixels in a memory buffer and writes that buffer out as PNG. Cell's shape
 * methods work out which pixels they cover and hand each to blend, which mixes it with what get
 * returns and stores the result through set. Cell checks bounds before it reaches Image, whose own
 * get and set do not. clear, outline and copy_from go straight to set, so they replace pixels
 * instead of mixing. The hash functions keep no state, so a picture depends on its arguments
 * alone.
 */
#include "tools/make_assets/canvas.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace make_assets {

namespace {

std::uint8_t clamp_byte(float v) {
    // Clamping comes before the cast because a narrowing cast would wrap: 300 becomes 255 here,
    // not 44.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

Rgba shade(Rgba c, float f) {
    return Rgba{clamp_byte(c.r * f), clamp_byte(c.g * f), clamp_byte(c.b * f), c.a};
}

Rgba mix(Rgba a, Rgba b, float t) {
    const auto m = [t](std::uint8_t x, std::uint8_t y) {
        // With t = 0.25, 100 and 200 give 125. A t outside 0..1 extrapolates until clamp_byte
        // stops it.
        return clamp_byte(static_cast<float>(x) + (static_cast<float>(y) - x) * t);
    };
    return Rgba{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

std::uint32_t hash3(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B9U;
    // Unsigned arithmetic wraps by definition, so negative coordinates are fine. Changing a
    // constant or a shift here redraws everything that uses noise.
    h ^= static_cast<std::uint32_t>(x) * 0x85EBCA6BU;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE35U;
    h ^= h >> 16;
    h *= 0x7FEB352DU;
    h ^= h >> 15;
    h *= 0x846CA68BU;
    h ^= h >> 16;
    return h;
}

float noise(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Dropping 8 bits leaves 24, which a float holds exactly. The largest result is 16777215 /
    // 16777216, so it never rounds up to 1.
    return static_cast<float>(hash3(x, y, seed) >> 8) / 16777216.0F;
}

Image::Image(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * height, Rgba{0, 0, 0, 0}) {}

Image::~Image() = default;

// There is no bounds check: x equal to the width would read the first pixel of the next row.
Rgba Image::get(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

void Image::set(int x, int y, Rgba c) { pixels_[static_cast<std::size_t>(y) * width_ + x] = c; }

bool Image::save_png(const std::filesystem::path& path) const {
    // RGBA32 means the bytes r, g, b, a in memory on either endianness, which matches the field
    // order of Rgba and allows a plain copy.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGBA32);
    if (s == nullptr) {
        std::fprintf(stderr, "make_assets: no surface for %s: %s\n", path.string().c_str(),
                     SDL_GetError());
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        // Rows are copied one at a time because the surface's pitch may be larger than width * 4.
        std::memcpy(
            static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch,
            pixels_.data() + static_cast<std::size_t>(y) * width_,
            static_cast<std::size_t>(width_) * 4);
    }
    const bool ok = IMG_SavePNG(s, path.string().c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "make_assets: cannot write %s: %s\n", path.string().c_str(),
                     IMG_GetError());
    }
    SDL_FreeSurface(s);
    return ok;
}

Rgba Cell::get(int x, int y) const {
    // Reading outside gives transparent, which lets outline look at neighbours beyond the cell's
    // edge.
    return inside(x, y) ? image_->get(x0_ + x, y0_ + y) : Rgba{0, 0, 0, 0};
}

void Cell::set(int x, int y, Rgba c) {
    if (inside(x, y)) {
        image_->set(x0_ + x, y0_ + y, c);
    }
}

void Cell::blend(int x, int y, Rgba c) {
    if (!inside(x, y) || c.a == 0) {
        return;
    }
    const Rgba under = get(x, y);
    const float a = c.a / 255.0F;
    // Source-over with straight alpha. Black at alpha 80 over an opaque 200 gives a = 0.314, out_a
    // = 1 and a channel of 137. Over an empty pixel the colour passes through unchanged.
    const float out_a = a + (under.a / 255.0F) * (1.0F - a);
    if (out_a <= 0.0F) {
        return;
    }
    const auto ch = [&](std::uint8_t top, std::uint8_t bottom) {
        return clamp_byte((top * a + bottom * (under.a / 255.0F) * (1.0F - a)) / out_a);
    };
    set(x, y,
        Rgba{ch(c.r, under.r), ch(c.g, under.g), ch(c.b, under.b), clamp_byte(out_a * 255.0F)});
}

void Cell::clear() {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            set(x, y, Rgba{0, 0, 0, 0});
        }
    }
}

void Cell::rect(int x, int y, int w, int h, Rgba c) {
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx) {
            blend(xx, yy, c);
        }
    }
}

void Cell::ellipse(float cx, float cy, float rx, float ry, Rgba c) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float dx = (static_cast<float>(x) - cx) / rx;
            const float dy = (static_cast<float>(y) - cy) / ry;
            if (dx * dx + dy * dy <= 1.0F) {
                blend(x, y, c);
            }
        }
    }
}

void Cell::line(float x0, float y0, float x1, float y1, Rgba c, int thick) {
    const float len = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    // At least one step keeps a zero-length line from dividing by zero.
    const int steps = std::max(1, static_cast<int>(std::ceil(len)));
    std::vector<std::pair<int, int>> done;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
        const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
        for (int dy = 0; dy < thick; ++dy) {
            for (int dx = 0; dx < thick; ++dx) {
                const std::pair<int, int> p{x + dx, y + dy};
                // Thick dots overlap from step to step. Each pixel is blended once, or a
                // translucent line would come out darker where they meet.
                if (std::find(done.begin(), done.end(), p) == done.end()) {
                    done.push_back(p);
                    blend(p.first, p.second, c);
                }
            }
        }
    }
}

void Cell::triangle(float ax, float ay, float bx, float by, float cx, float cy, Rgba c) {
    const auto edge = [](float px, float py, float qx, float qy, float x, float y) {
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    // Signed area: dividing the edge values by it makes the weights positive inside for either
    // winding order. Corners on one line give zero and draw nothing.
    const float area = edge(ax, ay, bx, by, cx, cy);
    if (area == 0.0F) {
        return;
    }
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const float px = static_cast<float>(x);
            const float py = static_cast<float>(y);
            const float w0 = edge(bx, by, cx, cy, px, py) / area;
            const float w1 = edge(cx, cy, ax, ay, px, py) / area;
            const float w2 = edge(ax, ay, bx, by, px, py) / area;
            if (w0 >= 0.0F && w1 >= 0.0F && w2 >= 0.0F) {
                blend(x, y, c);
            }
        }
    }
}

void Cell::outline(Rgba c, int times) {
    for (int round = 0; round < times; ++round) {
        // The ring is collected first and painted afterwards, so pixels added in this round cannot
        // spread further until the next.
        std::vector<std::pair<int, int>> ring;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (get(x, y).a != 0) {
                    continue;
                }
                // The threshold keeps faint pixels, such as a shadow of alpha 70, from getting an
                // outline.
                const bool touches = get(x - 1, y).a > 96 || get(x + 1, y).a > 96 ||
                                     get(x, y - 1).a > 96 || get(x, y + 1).a > 96;
                if (touches) {
                    ring.emplace_back(x, y);
                }
            }
        }
        for (const auto& [x, y] : ring) {
            set(x, y, c);
        }
    }
}

// The loop follows this cell's size: a smaller source leaves transparent pixels, a larger one is
// cropped.
void Cell::copy_from(const Cell& other) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            set(x, y, other.get(x, y));
        }
    }
}

}  // namespace make_assets
