/*
 * Splits text sections into measured pieces, then breaks those pieces into lines for a given
 * width. Shaping is the step that needs the font library. Measuring and breaking both run on its
 * result through one shared line walker, so the size given to the layout and the lines drawn agree
 * for the same width. Pieces and runs refer to sections by index, so the fonts and texts lists
 * must stay parallel to the section list.
 */
#include "engine/ui/text_layout.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

// Cuts each section into runs of blanks, runs of other bytes and single line breaks: "ab  c\n"
// gives Word 0-2, Space 2-4, Word 4-5 and Break 5-6. Pieces never cross a section, so a word
// written over two sections becomes two Word pieces in a row.
ShapedText ShapedText::shape(FontLibrary& fonts, const std::vector<TextSection>& sections,
                             float scale) {
    ShapedText out;
    out.fonts.reserve(sections.size());
    out.texts.reserve(sections.size());
    for (std::uint32_t si = 0; si < sections.size(); ++si) {
        const TextSection& sec = sections[si];
        const int px = font_pixel_size(sec.font_size * scale);
        out.fonts.push_back(SectionFont{px, fonts.line_height(px), fonts.ascent(px), sec.color});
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
            const bool space = ch == ' ' || ch == '\t' || ch == '\r';
            std::uint32_t j = i;
            // The byte at i matches its own class, so this loop advances at least once and the
            // outer loop always moves on.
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

// Visits the lines: for each line, the range of pieces [first, last) without leading and
// trailing spaces, and its width.
template <class F>
void for_each_line(const ShapedText& text, float max_width, F&& on_line) {
    const auto& p = text.pieces;
    std::size_t i = 0;
    const std::size_t n = p.size();
    bool any = false;
    // The flag lets an empty text through once, so it still reports one empty line and takes up
    // height.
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
                // The first word on a line is taken whatever its width, which also keeps the walk
                // advancing. The small tolerance stops rounding from wrapping a line given exactly
                // its own width: with a limit of 100, 60 + 5 + 35 stays and 60 + 5 + 36 wraps.
                if (last > first && width + word > max_width + 0.01F) {
                    break;
                }
                width += word;
                last = k;
                kept = width;
                j = k;
                continue;
            }
            // A space widens the line but moves neither `last` nor `kept`, so it counts only if
            // another word follows on the same line.
            width += pc.width;
            ++j;
        }
        on_line(first, last, kept);
        if (broke) {
            // Steps over the Break itself, which belongs to no line.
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

// Height and ascent are maximised separately, so they may come from different sections of the
// line.
float line_height_of(const ShapedText& text, std::size_t first, std::size_t last, float* ascent) {
    float h = 0.0F;
    float a = 0.0F;
    for (std::size_t k = first; k < last; ++k) {
        const auto& f = text.fonts[text.pieces[k].section];
        h = std::max(h, f.line_height);
        a = std::max(a, f.ascent);
    }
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

// A text without sections is 0 by 0, while a section holding an empty string still has the height
// of one line.
TextSize measure_text(const ShapedText& text, float max_width) {
    TextSize size;
    if (text.fonts.empty()) {
        return size;
    }
    for_each_line(text, max_width, [&](std::size_t first, std::size_t last, float width) {
        size.width = std::max(size.width, width);
        size.height += line_height_of(text, first, last, nullptr);
    });
    return size;
}

TextBlock break_text(const ShapedText& text, float max_width) {
    TextBlock block;
    if (text.fonts.empty()) {
        return block;
    }
    float y = 0.0F;
    for_each_line(text, max_width, [&](std::size_t first, std::size_t last, float width) {
        float ascent = 0.0F;
        const float h = line_height_of(text, first, last, &ascent);
        float x = 0.0F;
        std::size_t k = first;
        while (k < last) {
            const std::uint32_t sec = text.pieces[k].section;
            const std::uint32_t begin = text.pieces[k].begin;
            std::uint32_t end = begin;
            float run_w = 0.0F;
            // Neighbouring pieces of one section join into a single run. Their byte ranges touch,
            // so one substring from the first begin to the last end covers them.
            while (k < last && text.pieces[k].section == sec) {
                end = text.pieces[k].end;
                run_w += text.pieces[k].width;
                ++k;
            }
            const auto& f = text.fonts[sec];
            // Sections of different sizes share a baseline: with a line ascent of 20, a section
            // whose ascent is 12 starts 8 lower.
            block.runs.push_back(TextBlock::Run{sec, text.texts[sec].substr(begin, end - begin), x,
                                                y + ascent - f.ascent, run_w, f.line_height});
            x += run_w;
        }
        block.width = std::max(block.width, width);
        y += h;
    });
    block.height = y;
    return block;
}

}  // namespace engine
