#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

// SDL_ttf's own name for its font, so that this header need not include SDL_ttf.h.
using TTF_Font = struct _TTF_Font;  // NOLINT(bugprone-reserved-identifier)

namespace engine {

// The bytes of the built-in default font (DejaVu Sans), compiled into the binary.
[[nodiscard]] std::span<const unsigned char> default_font_bytes();

// The built-in font opened at each pixel size in use. Needs no display, only SDL_ttf.
class FontLibrary {
  public:
    FontLibrary();
    FontLibrary(FontLibrary&&) noexcept;
    FontLibrary& operator=(FontLibrary&&) noexcept;
    ~FontLibrary();

    // The font at a pixel size (at least 1); null if the font cannot be opened.
    [[nodiscard]] TTF_Font* at(int pixel_size);
    // Width of a UTF-8 text on one line, in pixels.
    [[nodiscard]] float text_width(int pixel_size, std::string_view utf8);
    [[nodiscard]] float line_height(int pixel_size);
    [[nodiscard]] float ascent(int pixel_size);
    // Whether the font has a glyph for the code point.
    [[nodiscard]] bool has_glyph(char32_t code_point);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Largest pixel size a text is rasterised at: well above any zoomed, high-density size the screens
// use, and small enough that a huge zoom (read from a settings file, say) cannot make the text
// textures exhaust memory.
inline constexpr int kMaxFontPixels = 256;

// Pixel size used for a font size (rounded, from 1 to kMaxFontPixels).
[[nodiscard]] int font_pixel_size(float font_size);

}  // namespace engine
