#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

struct SDL_Surface;

namespace make_assets {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Scales red, green and blue by `f` (kept in 0..255); alpha stays.
[[nodiscard]] Rgba shade(Rgba c, float f);
// Linear mix of two colours, t = 0 gives `a`.
[[nodiscard]] Rgba mix(Rgba a, Rgba b, float t);

// A stable hash of a position and a seed: the only source of "randomness", so every run draws the
// same pictures.
[[nodiscard]] std::uint32_t hash3(std::int32_t x, std::int32_t y, std::uint32_t seed);
// The hash as a number in [0, 1).
[[nodiscard]] float noise(std::int32_t x, std::int32_t y, std::uint32_t seed);

// An RGBA image in memory, drawn pixel by pixel and saved as PNG.
class Image {
  public:
    Image(int width, int height);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] Rgba get(int x, int y) const;
    void set(int x, int y, Rgba c);
    // The stored pixels, row by row.
    [[nodiscard]] const std::vector<Rgba>& pixels() const { return pixels_; }
    // False (with a message on stderr) when the file cannot be written.
    bool save_png(const std::filesystem::path& path) const;

  private:
    int width_;
    int height_;
    std::vector<Rgba> pixels_;
};

// Drawing inside one cell of a sheet: coordinates are relative to the cell's top-left corner and
// everything outside the cell is clipped, so a picture never bleeds into its neighbour.
class Cell {
  public:
    Cell(Image& image, int x0, int y0, int width, int height)
        : image_(&image), x0_(x0), y0_(y0), width_(width), height_(height) {}

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] bool inside(int x, int y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    [[nodiscard]] Rgba get(int x, int y) const;
    // Replaces the pixel.
    void set(int x, int y, Rgba c);
    // Draws over the pixel with c's alpha.
    void blend(int x, int y, Rgba c);

    void fill(Rgba c) { rect(0, 0, width_, height_, c); }
    // Makes every pixel fully transparent.
    void clear();
    void rect(int x, int y, int w, int h, Rgba c);
    // A filled ellipse centred on (cx, cy), in pixel centres.
    void ellipse(float cx, float cy, float rx, float ry, Rgba c);
    // A line of square dots of side `thick`.
    void line(float x0, float y0, float x1, float y1, Rgba c, int thick = 1);
    // A filled triangle.
    void triangle(float ax, float ay, float bx, float by, float cx, float cy, Rgba c);
    // Paints `c` on every transparent pixel that touches an opaque one (4-neighbourhood), `times`
    // rings deep.
    void outline(Rgba c, int times = 1);
    // Copies another cell of the same size.
    void copy_from(const Cell& other);

  private:
    Image* image_;
    int x0_;
    int y0_;
    int width_;
    int height_;
};

}  // namespace make_assets
