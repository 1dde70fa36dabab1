// Layout of node trees against expected rectangles, with the flexbox subset the screens use.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/flex.hpp"

namespace {

using engine::AlignItems;
using engine::AlignSelf;
using engine::Display;
using engine::FlexDirection;
using engine::FlexWrap;
using engine::JustifyContent;
using engine::Node;
using engine::PositionType;
using engine::UiRect;
using engine::Val;
using engine::flex::LayoutTree;
using engine::flex::Size;

// Runs small node trees through the layout and compares the resulting boxes with rectangles worked
// out by hand. Each case holds a function that fills a fresh Builder, which keeps the styles,
// names and texts in step with the tree's node ids. The parameterised test builds the tree,
// computes it for a 1280 × 720 window with a fake text measurer, and then looks up the expected
// nodes by name. The fake measurer makes text sizes plain arithmetic, so no font influences the
// numbers. These two helpers keep the lengths in the cases short.
constexpr Val px(float v) { return Val::px(v); }
constexpr Val pct(float v) { return Val::percent(v); }

// Text stand-in: every character 10 px wide, lines 20 px high, broken at spaces.
class FakeText final : public engine::flex::Measurer {
  public:
    // Builder::add appends one entry per node, text or not, so that a node's id is also its index
    // here.
    std::vector<std::string> texts;  // by node index, empty for non-text
    // Greedy line breaking: a word joins the current line if it still fits together with one
    // space, otherwise it starts a new line. The result is the widest line and the total height.
    // For "aaaa bbbb" at a maximum of 80, 40 + 10 + 40 = 90 does not fit, so the answer is 40 wide
    // and 40 high; at 90 it would be 90 wide and 20 high.
    Size measure(std::uint32_t node, float max_width) override {
        const std::string& t = texts[node];
        float width = 0.0F;
        float line = 0.0F;
        // Starts at one because the count goes up only at a break; the last line is never closed
        // by one.
        int lines = 1;
        std::size_t i = 0;
        while (i < t.size()) {
            std::size_t j = t.find(' ', i);
            if (j == std::string::npos) {
                j = t.size();
            }
            const float word = 10.0F * static_cast<float>(j - i);
            // The first test keeps a word on an empty line even if it is wider than the maximum.
            // Words are therefore never split, and the reported width can exceed max_width.
            if (line > 0.0F && line + 10.0F + word > max_width) {
                width = std::max(width, line);
                line = word;
                ++lines;
            } else {
                line += (line > 0.0F ? 10.0F : 0.0F) + word;
            }
            // Steps over the space. After the last word j is the text's length, so i passes the
            // end and the loop stops.
            i = j + 1;
        }
        // The line still open at the end has not been compared yet; for a text without breaks it
        // is the only one.
        width = std::max(width, line);
        return {width, 20.0F * static_cast<float>(lines)};
    }
};

// Builds a tree by name; styles live in a deque so their addresses stay put.
struct Builder {
    LayoutTree tree;
    FakeText text;
    std::deque<Node> styles;
    // Indexed by node id, like the measurer's texts.
    std::vector<std::string> names;

    // Stores the style first, because the tree is given its address and not a copy made here. The
    // style, name and text are all appended in the same call, so the returned id also indexes
    // names and texts as long as nodes enter the tree through here. Without a parent the node is a
    // root, and a non-empty content marks it as measured text.
    std::uint32_t add(const std::string& name, Node style,
                      std::uint32_t parent = LayoutTree::kNoParent, std::string content = {}) {
        styles.push_back(style);
        // Has to be read before the content is moved away below.
        const bool measured = !content.empty();
        const std::uint32_t id = tree.add(&styles.back(), parent, measured);
        names.push_back(name);
        text.texts.push_back(std::move(content));
        return id;
    }
    // Returns the first match, so names must be unique within a case for the expectations to mean
    // the intended node. An unknown name gives kNoParent, which the test checks before it asks for
    // a box.
    std::uint32_t find(const std::string& name) const {
        for (std::uint32_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                return i;
            }
        }
        return LayoutTree::kNoParent;
    }
};

// Positions count from the window's corner and not from the parent: a label inside a banner at x
// 500 is listed at 580.
struct Rect {
    std::string node;
    float x;
    float y;
    float w;
    float h;
};

// One row of the table. The build function gets an empty Builder each time, so cases share no
// nodes. Nodes that appear in neither list are not checked, which lets a case name just the boxes
// it is about.
struct LayoutCase {
    std::string name;
    std::function<void(Builder&)> build;
    std::vector<Rect> expected;
    // The UI scale handed to the layout. The expected rectangles are in scaled units, while the
    // window stays 1280 × 720.
    float scale = 1.0F;
    // The default lets most cases leave this out of their initialiser.
    std::vector<std::string> not_displayed = {};
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

Node sized(float w, float h) {
    Node n;
    n.width = px(w);
    n.height = px(h);
    return n;
}

// On a root, percentages are taken of the window, so this one covers 1280 × 720.
Node full_root() {
    Node n;
    n.width = pct(100);
    n.height = pct(100);
    return n;
}

// Builds the whole table. Where the numbers are not obvious, the comments in each case show how
// they come about, so that a changed style can be worked out again by hand.
std::vector<LayoutCase> cases() {
    std::vector<LayoutCase> out;

    // 8 × (40 + 3 + 3) = 368: border-box swatches with margin 3 fill a 368 row exactly.
    out.push_back({"swatch_grid_border_box",
                   [](Builder& b) {
                       // No height is set: it comes from the two wrapped rows, 2 × 46 = 92.
                       Node grid;
                       grid.width = px(368);
                       grid.flex_wrap = FlexWrap::Wrap;
                       const auto g = b.add("grid", grid);
                       for (int i = 0; i < 16; ++i) {
                           Node s = sized(40, 40);
                           // The border lies inside the 40 px. Were it added outside, a swatch
                           // would take 52 px with its margins and only seven would fit in a row.
                           // As it is, s7 starts at 7 × 46 + 3 = 325 and s8 opens the second row
                           // at y 46 + 3 = 49.
                           s.border = UiRect::all(px(3));
                           s.margin = UiRect::all(px(3));
                           b.add("s" + std::to_string(i), s, g);
                       }
                   },
                   {{"grid", 0, 0, 368, 92},
                    {"s0", 3, 3, 40, 40},
                    {"s7", 325, 3, 40, 40},
                    {"s8", 3, 49, 40, 40},
                    {"s15", 325, 49, 40, 40}}});

    // Banner: left 50 % of the window, margin-left −140, width 280, top 16.
    out.push_back({"banner_centred_by_negative_margin",
                   [](Builder& b) {
                       // x is 640 − 140 = 500. The height is not given, so it is the text's 20
                       // plus two paddings of 10.
                       Node n;
                       n.position_type = PositionType::Absolute;
                       n.left = pct(50);
                       n.top = px(16);
                       n.margin.left = px(-140);
                       n.width = px(280);
                       n.padding = UiRect::all(px(10));
                       n.justify_content = JustifyContent::Center;
                       const auto r = b.add("banner", n);
                       // The text is 12 characters, 120 px. The content box is 260 wide and starts
                       // at 510, so centring gives 510 + (260 − 120) / 2 = 580.
                       b.add("label", Node{}, r, "Transferring");
                   },
                   {{"banner", 500, 16, 280, 40}, {"label", 580, 26, 120, 20}}});

    // The same banner under a UI scale of 1.5: every length grows, 50 % stays the window's half.
    out.push_back({"banner_under_ui_scale",
                   [](Builder& b) {
                       // 640 − 140 × 1.5 = 430, and the top is 16 × 1.5 = 24. Scaling the
                       // percentage as well would put the banner at 960 − 210 = 750.
                       Node n;
                       n.position_type = PositionType::Absolute;
                       n.left = pct(50);
                       n.top = px(16);
                       n.margin.left = px(-140);
                       n.width = px(280);
                       n.height = px(40);
                       b.add("banner", n);
                       // A second root, made of percentages alone, has to stay at the window's
                       // size under the same scale.
                       b.add("overlay", full_root());
                   },
                   {{"banner", 430, 24, 420, 60}, {"overlay", 0, 0, 1280, 720}},
                   1.5F});

    // Ability bar: left 50 %, bottom 48, margin-left −160; two slots share the width; a fill
    // hangs below by a negative bottom inset; a cast fill spans top to bottom.
    out.push_back({"ability_bar_grow_and_negative_insets",
                   [](Builder& b) {
                       // The bar's left is 640 − 160 = 480 and its top 720 − 48 − 48 = 624.
                       Node bar;
                       bar.position_type = PositionType::Absolute;
                       bar.left = pct(50);
                       bar.bottom = px(48);
                       bar.margin.left = px(-160);
                       bar.width = px(320);
                       bar.height = px(48);
                       bar.padding = UiRect::all(px(6));
                       bar.column_gap = px(8);
                       const auto r = b.add("bar", bar);
                       Node slot;
                       // Neither slot has a width, so both start from nothing and share what is
                       // left: 320 − 2 × 6 padding − 8 gap = 300, or 150 each. The second begins
                       // at 486 + 150 + 8 = 644. Their height of 36 comes from stretching to the
                       // bar's content box.
                       slot.flex_grow = 1;
                       b.add("slot1", slot, r);
                       b.add("slot2", slot, r);
                       Node below;
                       // Absolute children take no part in the row, so they use up neither a gap
                       // nor a share of the width. Their insets and percentages refer to the bar's
                       // box with its padding: 100 % is 320 here and not 308.
                       below.position_type = PositionType::Absolute;
                       below.left = px(0);
                       // The bar ends at 672. An inset of −20 puts the lower edge at 692, so a
                       // height of 14 starts at 678.
                       below.bottom = px(-20);
                       below.width = pct(100);
                       below.height = px(14);
                       b.add("feedback", below, r);
                       Node fill;
                       fill.position_type = PositionType::Absolute;
                       fill.left = px(0);
                       // Top and bottom together give the height, 48, without one being set; the
                       // width is a quarter of 320.
                       fill.top = px(0);
                       fill.bottom = px(0);
                       fill.width = pct(25);
                       b.add("fill", fill, r);
                   },
                   {{"bar", 480, 624, 320, 48},
                    {"slot1", 486, 630, 150, 36},
                    {"slot2", 644, 630, 150, 36},
                    {"feedback", 480, 678, 320, 14},
                    {"fill", 480, 624, 80, 48}}});

    // Title: a centred 400-wide column with gaps; a display-none row takes no room.
    out.push_back({"centred_column_panel_with_display_none",
                   [](Builder& b) {
                       // Centres the panel on both axes: (1280 − 400) / 2 = 440 and (720 − 188) /
                       // 2 = 266.
                       Node root = full_root();
                       root.justify_content = JustifyContent::Center;
                       root.align_items = AlignItems::Center;
                       const auto r = b.add("root", root);
                       Node panel;
                       panel.flex_direction = FlexDirection::Column;
                       panel.width = px(400);
                       panel.padding = UiRect::all(px(18));
                       // Three visible rows have two gaps between them, so the panel is 2 × 18 + 3
                       // × 40 + 2 × 16 = 188 high. If the hidden row still counted for a gap, it
                       // would be 204.
                       panel.row_gap = px(16);
                       const auto p = b.add("panel", panel, r);
                       Node row;
                       row.height = px(40);
                       b.add("a", row, p);
                       Node gone = row;
                       gone.display = Display::None;
                       const auto g = b.add("gone", gone, p);
                       // Its own style is displayed; it must vanish because its parent does.
                       b.add("gone_child", row, g);
                       b.add("b", row, p);
                       b.add("c", row, p);
                   },
                   {{"panel", 440, 266, 400, 188},
                    {"a", 458, 284, 364, 40},
                    {"b", 458, 340, 364, 40},
                    {"c", 458, 396, 364, 40}},
                   1.0F,
                   {"gone", "gone_child"}});

    // Spread header, grow spacer pushing a button to the end, row wrap with both gaps.
    out.push_back({"space_between_and_spacer",
                   [](Builder& b) {
                       // 500 − 3 × 100 leaves 200, split into two gaps of 100, so the items start
                       // at 0, 200 and 400. The header is as high as its tallest item, 30, and the
                       // 20 px items keep their own height at the top.
                       Node header;
                       header.width = px(500);
                       header.justify_content = JustifyContent::SpaceBetween;
                       const auto h = b.add("header", header);
                       b.add("h1", sized(100, 20), h);
                       b.add("h2", sized(100, 30), h);
                       b.add("h3", sized(100, 20), h);
                       Node row;
                       // A second root, placed by its own top inset so that the header has no
                       // influence on it.
                       row.position_type = PositionType::Absolute;
                       row.top = px(100);
                       row.width = px(600);
                       const auto r = b.add("row", row);
                       b.add("left", sized(100, 20), r);
                       Node spacer;
                       // The only item that grows takes all the free space, 600 − 100 − 120 = 380,
                       // which pushes the last one to 480. With no height of its own it stretches
                       // to the row's 20.
                       spacer.flex_grow = 1;
                       b.add("spacer", spacer, r);
                       b.add("right", sized(120, 20), r);
                   },
                   {{"header", 0, 0, 500, 30},
                    {"h1", 0, 0, 100, 20},
                    {"h2", 200, 0, 100, 30},
                    {"h3", 400, 0, 100, 20},
                    {"left", 0, 100, 100, 20},
                    {"spacer", 100, 100, 380, 20},
                    {"right", 480, 100, 120, 20}}});

    out.push_back({"wrap_with_row_and_column_gaps",
                   [](Builder& b) {
                       // Two items and a gap need 40 + 10 + 40 = 90 of the 100; a third would need
                       // 140 and wraps. The second line starts at 20 + 4 = 24, and the box ends at
                       // 44.
                       Node box;
                       box.width = px(100);
                       box.flex_wrap = FlexWrap::Wrap;
                       box.row_gap = px(4);
                       box.column_gap = px(10);
                       const auto r = b.add("box", box);
                       for (int i = 0; i < 4; ++i) {
                           b.add("i" + std::to_string(i), sized(40, 20), r);
                       }
                   },
                   {{"box", 0, 0, 100, 44}, {"i1", 50, 0, 40, 20}, {"i2", 0, 24, 40, 20}}});

    // Inn HUD: a column spread top to bottom with an absolute line pinned right 12 (static top)
    // and an absolute row at top 44 (static left, centred by the parent's alignment).
    out.push_back({"single_inset_keeps_static_position",
                   [](Builder& b) {
                       // Padding matters differently on each axis of these two nodes. An inset
                       // counts from the root's edge, so right 12 gives 1280 − 12 − 200 = 1068. An
                       // axis without insets falls back to where the node would sit in the flow,
                       // inside the padding.
                       Node root = full_root();
                       root.flex_direction = FlexDirection::Column;
                       root.justify_content = JustifyContent::SpaceBetween;
                       root.align_items = AlignItems::Center;
                       root.padding = UiRect::all(px(10));
                       const auto r = b.add("root", root);
                       Node stats = sized(200, 20);
                       // With no top or bottom, its y is the start of the column's content, 10.
                       stats.position_type = PositionType::Absolute;
                       stats.right = px(12);
                       b.add("stats", stats, r);
                       Node notice = sized(300, 24);
                       notice.position_type = PositionType::Absolute;
                       // x is left to the parent's centring: the content box is centred on 640, so
                       // a 300 px line starts at 490.
                       notice.top = px(44);
                       b.add("notice", notice, r);
                   },
                   {{"stats", 1068, 10, 200, 20}, {"notice", 490, 44, 300, 24}}});

    // Relative insets move an in-flow node from where the flow puts it.
    out.push_back({"relative_insets_shift",
                   [](Builder& b) {
                       Node root = full_root();
                       root.flex_direction = FlexDirection::Column;
                       // The flow alone would put the node at y 720 − 28 = 692.
                       root.justify_content = JustifyContent::End;
                       const auto r = b.add("root", root);
                       Node hp = sized(220, 28);
                       hp.left = px(30);
                       // A bottom inset pushes away from the bottom edge, so 10 moves the node up
                       // to 682; the left inset moves it right to 30.
                       hp.bottom = px(10);
                       b.add("hp", hp, r);
                   },
                   {{"hp", 30, 682, 220, 28}}});

    // Align-self end / start in a column, percentages against the content box, max-height that
    // does not clip.
    out.push_back({"align_self_percent_and_max_height",
                   [](Builder& b) {
                       // The outer node gives the 85 % its base: 720 × 0.85 = 612.
                       Node overlay = full_root();
                       overlay.position_type = PositionType::Absolute;
                       overlay.justify_content = JustifyContent::Center;
                       overlay.align_items = AlignItems::Center;
                       const auto o = b.add("overlay", overlay);
                       Node panel;
                       panel.flex_direction = FlexDirection::Column;
                       panel.width = px(400);
                       // The children and padding add up to 20 + 20 + 700 + 20 = 760, so the
                       // maximum applies. Centring uses the limited height: (720 − 612) / 2 = 54.
                       panel.max_height = pct(85);
                       panel.padding = UiRect::all(px(10));
                       const auto p = b.add("panel", panel, o);
                       Node start = sized(100, 20);
                       start.align_self = AlignSelf::Start;
                       b.add("start", start, p);
                       Node end = sized(100, 20);
                       // The right edge of the content box is 440 + 400 − 10 = 830, so a 100 px
                       // node starts at 730.
                       end.align_self = AlignSelf::End;
                       b.add("end", end, p);
                       Node bar;
                       // Half of the 380 px content width, not of the panel's 400.
                       bar.width = pct(50);
                       // Keeps its full height although the panel ends at 666; limiting the panel
                       // neither shrinks nor cuts the child.
                       bar.height = px(700);
                       b.add("tall", bar, p);
                   },
                   {{"panel", 440, 54, 400, 612},
                    {"start", 450, 64, 100, 20},
                    {"end", 730, 84, 100, 20},
                    {"tall", 450, 104, 190, 700}}});

    // Tooltip: min/max width around a text that wraps inside the max.
    out.push_back({"min_max_width_with_wrapping_text",
                   [](Builder& b) {
                       Node tip;
                       tip.position_type = PositionType::Absolute;
                       tip.left = px(100);
                       tip.top = px(50);
                       // Both limits include the padding. On one line the long text would be 590
                       // px, 610 with padding, so the maximum of 340 applies and leaves 320 for
                       // the text.
                       tip.min_width = px(220);
                       tip.max_width = px(340);
                       tip.padding = UiRect::all(px(10));
                       tip.flex_direction = FlexDirection::Column;
                       const auto t = b.add("tip", tip);
                       b.add("long", Node{}, t,
                             "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll");
                       Node small = tip;
                       small.top = px(300);
                       const auto s = b.add("small", small);
                       // Four characters need just 40 px, 60 with padding, so here the minimum of
                       // 220 applies. The text node stretches to the remaining 200 although its
                       // text is narrower.
                       b.add("short", Node{}, s, "Heal");
                   },
                   // 32 characters fit on a 320 line: six words (290 px) per line, two lines.
                   {{"tip", 100, 50, 340, 60},
                    {"long", 110, 60, 320, 40},
                    {"small", 100, 300, 220, 40},
                    {"short", 110, 310, 200, 20}}});

    // Rows that overflow shrink their items, a text no further than its longest word.
    out.push_back({"overflowing_row_shrinks",
                   [](Builder& b) {
                       // The items are 100 px too wide together. They have equal widths, so each
                       // gives up half of that and ends at 100.
                       Node row;
                       row.width = px(200);
                       const auto r = b.add("row", row);
                       b.add("a", sized(150, 10), r);
                       b.add("b", sized(150, 10), r);
                   },
                   {{"a", 0, 0, 100, 10}, {"b", 100, 0, 100, 10}}});

    // A width or two opposite insets fix an absolute node's size, yet its own minimum and
    // maximum still hold.
    out.push_back({"absolute_sizes_obey_min_and_max",
                   [](Builder& b) {
                       // The preferred width is 500, and the maximum cuts it to 300.
                       Node wide = sized(500, 20);
                       wide.position_type = PositionType::Absolute;
                       wide.max_width = px(300);
                       b.add("wide", wide);
                       Node spread;
                       spread.position_type = PositionType::Absolute;
                       // The insets alone would give 1280 − 20 = 1260. With the maximum of 200 the
                       // left inset keeps its place and the right one gives way.
                       spread.left = px(10);
                       spread.right = px(10);
                       spread.top = px(100);
                       spread.height = px(20);
                       spread.max_width = px(200);
                       b.add("spread", spread);
                       Node tall;
                       tall.position_type = PositionType::Absolute;
                       tall.top = px(0);
                       tall.bottom = px(0);
                       tall.left = px(600);
                       tall.width = px(10);
                       // Top and bottom would make it 720 high; the minimum wins and the node runs
                       // past the window's lower edge.
                       tall.min_height = px(800);
                       b.add("tall", tall);
                       Node parent = sized(400, 100);
                       parent.position_type = PositionType::Absolute;
                       parent.top = px(300);
                       const auto p = b.add("parent", parent);
                       Node child;
                       child.position_type = PositionType::Absolute;
                       child.left = px(0);
                       child.right = px(0);
                       child.height = pct(100);
                       // A quarter of the parent's 400 px, so the 400 given by the two insets
                       // become 100. In the same way 100 % of the parent's height is cut to 30.
                       child.max_width = pct(25);
                       child.max_height = px(30);
                       b.add("child", child, p);
                   },
                   {{"wide", 0, 0, 300, 20},
                    {"spread", 10, 100, 200, 20},
                    {"tall", 600, 0, 10, 800},
                    {"child", 0, 300, 100, 30}}});

    // A shrinking row stops each item at its minimum and takes the rest from the others: a word
    // keeps its width, a box sized by its content keeps that content's minimum, a text with a
    // width of its own narrower than its word may still shrink to that width.
    out.push_back({"shrinking_row_respects_each_minimum",
                   [](Builder& b) {
                       // In the first row, 40 px too many would take 20 from each item, but the
                       // word can't go below 120. The box then gives up all 40 and ends at 80.
                       Node row;
                       row.width = px(200);
                       const auto r = b.add("word_row", row);
                       b.add("word", Node{}, r, "aaaaaaaaaaaa");
                       b.add("box", sized(120, 10), r);
                       Node row2 = row;
                       row2.position_type = PositionType::Absolute;
                       row2.top = px(100);
                       const auto r2 = b.add("content_row", row2);
                       // The holder has no width, so its smallest size is that of the 150 px word
                       // inside it. The neighbour must give up the whole excess of 100 px and ends
                       // at 50.
                       const auto holder = b.add("holder", Node{}, r2);
                       b.add("held", Node{}, holder, "bbbbbbbbbbbbbbb");
                       b.add("other", sized(150, 10), r2);
                       Node row3 = row;
                       row3.position_type = PositionType::Absolute;
                       row3.top = px(200);
                       const auto r3 = b.add("narrow_row", row3);
                       Node label;
                       // The smallest size is the lower of the given width and the word's, here 50
                       // and not 80. The excess of 50 px therefore comes from the neighbour, 200
                       // to 150. The word stays on one line, so the label is 20 high.
                       label.width = px(50);
                       b.add("label", label, r3, "cccccccc");
                       b.add("rest", sized(200, 10), r3);
                   },
                   {{"word", 0, 0, 120, 20},
                    {"box", 120, 0, 80, 10},
                    {"holder", 0, 100, 150, 20},
                    {"other", 150, 100, 50, 10},
                    {"label", 0, 200, 50, 20},
                    {"rest", 50, 200, 150, 10}}});

    // Growing items that reach their maximum leave the remaining space to the others.
    out.push_back({"growing_row_gives_what_a_maximum_refuses_to_the_others",
                   [](Builder& b) {
                       // An even split would be 100 each. The first item stops at 50, and the
                       // remaining 250 is divided again into 125 and 125. The nodes are empty and
                       // the row has no height, so the heights are 0.
                       Node row;
                       row.width = px(300);
                       const auto r = b.add("row", row);
                       Node capped;
                       capped.flex_grow = 1;
                       capped.max_width = px(50);
                       b.add("capped", capped, r);
                       Node free;
                       free.flex_grow = 1;
                       b.add("free1", free, r);
                       b.add("free2", free, r);
                   },
                   {{"capped", 0, 0, 50, 0}, {"free1", 50, 0, 125, 0}, {"free2", 175, 0, 125, 0}}});

    return out;
}

// Carries the table row to the test body and holds no state of its own.
class PresLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

// Builds, computes once, then compares. Nodes are found by name, so inserting another node into a
// case does not disturb its expectations.
TEST_P(PresLayoutTable, BoxesMatch) {
    const LayoutCase& c = GetParam();
    Builder b;
    c.build(b);
    b.tree.compute(1280, 720, c.scale, &b.text);
    for (const Rect& r : c.expected) {
        const auto id = b.find(r.node);
        // Stops before box() is asked for an id that doesn't exist, as a misspelt name in the
        // table would otherwise cause.
        ASSERT_NE(id, LayoutTree::kNoParent) << r.node;
        const auto& box = b.tree.box(id);
        // Names the node in each message, since a single wrong size usually moves several boxes at
        // once.
        EXPECT_TRUE(box.displayed) << r.node;
        EXPECT_FLOAT_EQ(box.x, r.x) << r.node;
        EXPECT_FLOAT_EQ(box.y, r.y) << r.node;
        EXPECT_FLOAT_EQ(box.width, r.w) << r.node;
        EXPECT_FLOAT_EQ(box.height, r.h) << r.node;
    }
    for (const std::string& n : c.not_displayed) {
        // The name goes straight from find() to box(), so it must be one the case has added.
        EXPECT_FALSE(b.tree.box(b.find(n)).displayed) << n;
    }
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(PresScreens, PresLayoutTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
