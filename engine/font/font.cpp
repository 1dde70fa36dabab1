/*
 * Opens the embedded font at each requested pixel size and measures text with it. The measuring
 * methods and the glyph test get their font from at(), which fills a cache held in Impl. If
 * SDL_ttf or the font fails to open, the cached entry is null and each caller returns a fallback
 * instead of an error.
 */
#include "engine/font/font.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

extern "C" {
extern const unsigned char kestrune_default_font_begin[];
extern const unsigned char kestrune_default_font_end[];
}

namespace engine {

std::span<const unsigned char> default_font_bytes() {
    return {kestrune_default_font_begin,
            static_cast<std::size_t>(kestrune_default_font_end - kestrune_default_font_begin)};
}

struct FontLibrary::Impl {
    bool ttf_ok = false;
    std::unordered_map<int, TTF_Font*> fonts;
    std::unordered_map<int, float> space_width;

    Impl() { ttf_ok = TTF_Init() == 0; }
    ~Impl() {
        for (auto& [size, font] : fonts) {
            if (font != nullptr) {
                TTF_CloseFont(font);
            }
        }
        // Fonts are closed above, before the library shuts down, and TTF_Quit balances only a
        // successful TTF_Init.
        if (ttf_ok) {
            TTF_Quit();
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

FontLibrary::FontLibrary() : impl_(std::make_unique<Impl>()) {}
FontLibrary::FontLibrary(FontLibrary&&) noexcept = default;
FontLibrary& FontLibrary::operator=(FontLibrary&&) noexcept = default;
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
FontLibrary::~FontLibrary() = default;

TTF_Font* FontLibrary::at(int pixel_size) {
    // Clamped before the lookup, so sizes 0 and -5 share the entry for 1.
    pixel_size = std::max(pixel_size, 1);
    auto it = impl_->fonts.find(pixel_size);
    if (it != impl_->fonts.end()) {
        return it->second;
    }
    TTF_Font* font = nullptr;
    if (impl_->ttf_ok) {
        const auto bytes = default_font_bytes();
        // SDL reads this memory in place without copying, so the bytes must outlive the font; they
        // are part of the binary.
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        // The argument 1 hands rw to SDL_ttf, which closes it even when opening fails.
        font = rw == nullptr ? nullptr : TTF_OpenFontRW(rw, 1, pixel_size);
    }
    // A null is cached too, so a failed size is not tried again.
    impl_->fonts.emplace(pixel_size, font);
    return font;
}

float FontLibrary::text_width(int pixel_size, std::string_view utf8) {
    TTF_Font* font = at(pixel_size);
    if (font == nullptr || utf8.empty()) {
        return 0.0F;
    }
    // A string_view need not end in a zero byte, which the C call requires.
    const std::string s(utf8);
    int w = 0;
    int h = 0;
    if (TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) {
        return 0.0F;
    }
    return static_cast<float>(w);
}

float FontLibrary::line_height(int pixel_size) {
    TTF_Font* font = at(pixel_size);
    return font == nullptr ? static_cast<float>(pixel_size)
                           : static_cast<float>(TTF_FontLineSkip(font));
}

float FontLibrary::ascent(int pixel_size) {
    TTF_Font* font = at(pixel_size);
    return font == nullptr ? static_cast<float>(pixel_size)
                           : static_cast<float>(TTF_FontAscent(font));
}

bool FontLibrary::has_glyph(char32_t code_point) {
    // Glyph coverage does not depend on size, so one fixed size answers for them all.
    TTF_Font* font = at(16);
    return font != nullptr && TTF_GlyphIsProvided32(font, static_cast<Uint32>(code_point)) != 0;
}

int font_pixel_size(float font_size) {
    // Sizes outside any sensible range (a zoom read from a damaged file, say) are clamped
    // rather than handed to the font rasteriser.
    if (!(font_size >= 1.0F)) {
        // The negated comparison also sends NaN here.
        return 1;
    }
    // Clamping before rounding keeps huge values in int range: 13.5 gives 14, and 1000 gives 256.
    return static_cast<int>(std::lround(std::min(font_size, static_cast<float>(kMaxFontPixels))));
}

}  // namespace engine
