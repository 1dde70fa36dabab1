/*
 * Turns text sections into measured pieces, then groups those pieces into lines. ShapedText::shape
 * has to run first; measure_text, break_text and ellipsize_text then read its result without
 * changing it. All three find their lines through for_each_line, so measuring and drawing agree on
 * where a line ends. The two that build a TextBlock collect the segments of a line, hand them to
 * add_line and move down by the height that line_height_of returns.
 */
#include "engine/ui/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

ShapedText ShapedText::shape(FontLibrary& fonts, const std::vector<TextSection>& sections,
                             float scale) {
    ShapedText out;
    out.fonts.reserve(sections.size());
    out.texts.reserve(sections.size());
    for (std::uint32_t si = 0; si < sections.size(); ++si) {
        const TextSection& sec = sections[si];
        // The scale goes in before the pixel size is chosen, so the widths and heights stored here
        // are in scaled pixels, and a max_width given later must be too.
        const int px = font_pixel_size(sec.font_size * scale);
        // A section gets a font and a text even when its string is empty. That keeps both vectors
        // indexed by Piece::section and gives an empty text a line height.
        out.fonts.push_back(SectionFont{px, fonts.line_height(px), fonts.ascent(px),
                                        fonts.text_width(px, kEllipsis), sec.color});
        out.texts.push_back(sec.value);
        const std::string& t = sec.value;
        std::uint32_t i = 0;
        const auto n = static_cast<std::uint32_t>(t.size());
        while (i < n) {
            const char ch = t[i];
            if (ch == '\n') {
                out.pieces.push_back(Piece{Kind::Break, si, i, i + 1, 0.0F});
                ++i;
                continue;
            }
            // A carriage return counts as space, so the one in a CRLF pair becomes trailing space
            // and is left off the line.
            const bool space = ch == ' ' || ch == '\t' || ch == '\r';
            std::uint32_t j = i;
            // The byte at i matches its own class, so j ends past i and the outer loop moves on.
            // "ab  c" gives Word 0-2, Space 2-4 and Word 4-5. Bytes of multi-byte UTF-8 characters
            // are none of the separators and stay inside words.
            while (j < n && t[j] != '\n' &&
                   ((t[j] == ' ' || t[j] == '\t' || t[j] == '\r') == space)) {
                ++j;
            }
            const std::string_view piece(t.data() + i, j - i);
            out.pieces.push_back(
                Piece{space ? Kind::Space : Kind::Word, si, i, j, fonts.text_width(px, piece)});
            i = j;
        }
    }
    return out;
}

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Tolerance in pixels, so that a line does not wrap through float rounding in a box as wide as its
// own measured width.
constexpr float kFitSlack = 0.01F;

// Visits the lines: for each line, the range of pieces [first, last) without leading and
// trailing spaces, and its width.
template <class F>
void for_each_line(const ShapedText& text, float max_width, F&& on_line) {
    const auto& p = text.pieces;
    std::size_t i = 0;
    const std::size_t n = p.size();
    bool any = false;
    // The second condition lets a text without pieces through once, so it still reports one empty
    // line.
    while (i < n || !any) {
        any = true;
        // Leading spaces of a wrapped line are dropped.
        std::size_t first = i;
        float width = 0.0F;
        std::size_t last = i;  // end of the content kept so far
        float kept = 0.0F;
        std::size_t j = i;
        bool broke = false;
        while (j < n) {
            const ShapedText::Piece& pc = p[j];
            if (pc.kind == ShapedText::Kind::Break) {
                broke = true;
                break;
            }
            if (pc.kind == ShapedText::Kind::Word) {
                // A word that runs on into the next section (a value and its cursor) is one
                // word: the line never breaks between its pieces.
                std::size_t k = j;
                float word = 0.0F;
                while (k < n && p[k].kind == ShapedText::Kind::Word) {
                    word += p[k].width;
                    ++k;
                }
                // The first word of a line is taken whatever its width, so every line makes
                // progress. With a limit of 100 and pieces of 60, 10 (space) and 40, the sum of
                // 110 is too wide: the line ends after the first word with kept = 60, and the last
                // word starts the next one.
                if (last > first && width + word > max_width + kFitSlack) {
                    break;
                }
                width += word;
                last = k;
                kept = width;
                j = k;
                continue;
            }
            // A space moves width but not last or kept, so it counts only once a word follows it
            // on the same line.
            width += pc.width;
            ++j;
        }
        on_line(first, last, kept);
        if (broke) {
            // Steps over the Break piece itself. "a\n" has two pieces, so i becomes 2 and the
            // empty last line is reported here, as the outer loop would stop before it.
            i = j + 1;
            if (i == n) {
                // A text ending in a line break has an empty last line.
                on_line(n, n, 0.0F);
            }
        } else {
            // Skip the spaces where the line wrapped.
            while (j < n && p[j].kind == ShapedText::Kind::Space) {
                ++j;
            }
            i = j;
        }
        if (i >= n) {
            break;
        }
    }
}

float line_height_of(const ShapedText& text, std::size_t first, std::size_t last, float* ascent) {
    // Height and ascent are separate maxima and may come from different sections.
    float h = 0.0F;
    float a = 0.0F;
    for (std::size_t k = first; k < last; ++k) {
        const auto& f = text.fonts[text.pieces[k].section];
        h = std::max(h, f.line_height);
        a = std::max(a, f.ascent);
    }
    // Here first may equal the piece count, after a final line break, so it is checked before it
    // is used as an index.
    if (first == last) {
        // An empty line takes the height of the nearest section's font.
        const std::size_t s = first < text.pieces.size() ? text.pieces[first].section
                              : text.pieces.empty()      ? 0
                                                         : text.pieces.back().section;
        if (s < text.fonts.size()) {
            h = text.fonts[s].line_height;
            a = text.fonts[s].ascent;
        }
    }
    if (ascent != nullptr) {
        *ascent = a;
    }
    return h;
}

}  // namespace

TextSize measure_text(const ShapedText& text, float max_width, TextWrap wrap) {
    TextSize size;
    if (text.fonts.empty()) {
        return size;
    }
    const bool cut = wrap == TextWrap::Ellipsis;
    // clang-tidy 14 takes an infinite float for one a float cannot hold.
    // NOLINTBEGIN(bugprone-narrowing-conversions)
    for_each_line(
        text, cut ? kInfinity : max_width, [&](std::size_t first, std::size_t last, float width) {
            if (cut && width > max_width) {
                const std::uint32_t s = first < last ? text.pieces[first].section : 0;
                // With a limit of 50 and an ellipsis of 8, a line of 120 counts as 50; with a
                // limit of 0 it counts as 8. The inner min keeps a line of 5 from growing to 8.
                width = std::max(max_width, std::min(width, text.fonts[s].ellipsis_width));
            }
            size.width = std::max(size.width, width);
            size.height += line_height_of(text, first, last, nullptr);
        });
    // NOLINTEND(bugprone-narrowing-conversions)
    return size;
}

namespace {

// One piece of a line as it is drawn: a byte range of a section's text, or the ellipsis.
struct Segment {
    std::uint32_t section = 0;
    // A view into ShapedText::texts or kEllipsis, valid only while the shaped text lives; add_line
    // copies the bytes into the run.
    std::string_view text;
    float width = 0.0F;
};

// Appends one line of segments as runs (one per stretch of a section) at height `y`.
void add_line(const ShapedText& text, const std::vector<Segment>& segments, float y, float ascent,
              TextBlock& block) {
    float x = 0.0F;
    std::size_t k = 0;
    while (k < segments.size()) {
        const std::uint32_t sec = segments[k].section;
        const auto& f = text.fonts[sec];
        // Puts all sections on one baseline: with y = 100, a line ascent of 20 and a section
        // ascent of 12, the run starts at 108.
        TextBlock::Run run{sec, "", x, y + ascent - f.ascent, 0.0F, f.line_height};
        while (k < segments.size() && segments[k].section == sec) {
            run.text += segments[k].text;
            run.width += segments[k].width;
            ++k;
        }
        x += run.width;
        block.runs.push_back(std::move(run));
    }
    block.width = std::max(block.width, x);
}

Segment segment_of(const ShapedText& text, const ShapedText::Piece& p) {
    return {p.section, std::string_view(text.texts[p.section]).substr(p.begin, p.end - p.begin),
            p.width};
}

// Steps over one lead byte and its UTF-8 continuation bytes (10xxxxxx). Called at the end of the
// string it returns size + 1, which is what ends the loop in ellipsize_text.
std::size_t next_code_point(std::string_view s, std::size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0U) == 0x80U) {
        ++i;
    }
    return i;
}

}  // namespace

TextBlock break_text(const ShapedText& text, float max_width) {
    TextBlock block;
    if (text.fonts.empty()) {
        return block;
    }
    float y = 0.0F;
    std::vector<Segment> segments;
    // The line's width is not needed here because add_line sums the segment widths itself.
    for_each_line(text, max_width, [&](std::size_t first, std::size_t last, float) {
        float ascent = 0.0F;
        const float h = line_height_of(text, first, last, &ascent);
        segments.clear();
        for (std::size_t k = first; k < last; ++k) {
            segments.push_back(segment_of(text, text.pieces[k]));
        }
        add_line(text, segments, y, ascent, block);
        y += h;
    });
    block.height = y;
    return block;
}

TextBlock ellipsize_text(FontLibrary& fonts, const ShapedText& text, float max_width) {
    TextBlock block;
    if (text.fonts.empty()) {
        return block;
    }
    float y = 0.0F;
    std::vector<Segment> segments;
    for_each_line(text, kInfinity, [&](std::size_t first, std::size_t last, float width) {
        float ascent = 0.0F;
        const float h = line_height_of(text, first, last, &ascent);
        segments.clear();
        float x = 0.0F;
        for (std::size_t k = first; k < last; ++k) {
            const ShapedText::Piece& p = text.pieces[k];
            const ShapedText::SectionFont& f = text.fonts[p.section];
            // A line that fits keeps all its pieces. Otherwise a piece stays only if the ellipsis
            // still fits after it: with a limit of 60, an ellipsis of 8 and pieces of 30, 5 and
            // 30, the third would need 73 and is cut to the remaining 17.
            if (width <= max_width + kFitSlack || x + p.width + f.ellipsis_width <= max_width) {
                segments.push_back(segment_of(text, p));
                x += p.width;
                continue;
            }
            // The longest start of this piece that leaves room for the ellipsis.
            const Segment whole = segment_of(text, p);
            Segment kept{p.section, {}, 0.0F};
            if (p.kind == ShapedText::Kind::Word) {
                // Measures each longer prefix as a whole string and keeps the last one that fits;
                // if not even one character fits, kept stays empty.
                for (std::size_t i = next_code_point(whole.text, 0); i <= whole.text.size();
                     i = next_code_point(whole.text, i)) {
                    const float w = fonts.text_width(f.pixel_size, whole.text.substr(0, i));
                    if (x + w + f.ellipsis_width > max_width) {
                        break;
                    }
                    kept = Segment{p.section, whole.text.substr(0, i), w};
                }
            }
            if (!kept.text.empty()) {
                segments.push_back(kept);
            }
            // Removes spaces left at the end so that the ellipsis follows the last word directly.
            // If nothing was kept, the ellipsis stands alone, even when it is wider than
            // max_width.
            while (!segments.empty() &&
                   segments.back().text.find_first_not_of(" \t\r") == std::string_view::npos) {
                segments.pop_back();
            }
            segments.push_back(Segment{p.section, kEllipsis, f.ellipsis_width});
            break;
        }
        add_line(text, segments, y, ascent, block);
        y += h;
    });
    block.height = y;
    return block;
}

}  // namespace engine
