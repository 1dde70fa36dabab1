#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/color/color.hpp"
#include "engine/font/font.hpp"
#include "engine/ui/node.hpp"

namespace engine {

// A text split into words, spaces and line breaks, each measured once; lines can then be broken
// at any width without touching the font again.
struct ShapedText {
    enum class Kind : std::uint8_t { Word, Space, Break };
    struct Piece {
        Kind kind = Kind::Word;
        std::uint32_t section = 0;
        std::uint32_t begin = 0;  // byte range in the section's text
        std::uint32_t end = 0;
        float width = 0.0F;
    };
    struct SectionFont {
        int pixel_size = 1;
        float line_height = 0.0F;
        float ascent = 0.0F;
        float ellipsis_width = 0.0F;
        Color color;
    };
    std::vector<Piece> pieces;
    std::vector<SectionFont> fonts;
    std::vector<std::string> texts;  // one per section

    [[nodiscard]] static ShapedText shape(FontLibrary& fonts,
                                          const std::vector<TextSection>& sections, float scale);
};

// Lines of a text at a given width: runs of one section each, positioned from the text's
// top-left in pixels.
struct TextBlock {
    struct Run {
        std::uint32_t section = 0;
        std::string text;
        float x = 0.0F;
        float y = 0.0F;
        float width = 0.0F;
        float height = 0.0F;
    };
    std::vector<Run> runs;
    float width = 0.0F;
    float height = 0.0F;
};

struct TextSize {
    float width = 0.0F;
    float height = 0.0F;
};

// The ellipsis that ends a cut line.
inline constexpr std::string_view kEllipsis = "\u2026";

// Size of the text broken at word boundaries to lines of at most `max_width` (a word wider than
// that stays whole on its own line); explicit line breaks always break. With TextWrap::Ellipsis
// only explicit line breaks break, and a line wider than `max_width` counts as cut to it (never
// narrower than the ellipsis itself, which is all that is left at width 0).
[[nodiscard]] TextSize measure_text(const ShapedText& text, float max_width,
                                    TextWrap wrap = TextWrap::Words);
[[nodiscard]] TextBlock break_text(const ShapedText& text, float max_width);
// The lines of a TextWrap::Ellipsis text at `max_width`: a line that does not fit keeps what fits
// before an ellipsis, cut at a character boundary, in the font of the section it cuts.
[[nodiscard]] TextBlock ellipsize_text(FontLibrary& fonts, const ShapedText& text, float max_width);

}  // namespace engine
