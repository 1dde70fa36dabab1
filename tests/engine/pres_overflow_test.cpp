// Content larger than its box: clipping and scrolling nodes (the layout's scroll limits, the
// wheel, hover and drawing cut to the box) and texts cut with an ellipsis.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/ecs/query.hpp"
#include "engine/ui/flex.hpp"
#include "tests/engine/pres_support.hpp"

namespace {

using namespace engine;
using flex::LayoutTree;
using pres_test::headless_app;
using pres_test::move_cursor;
using pres_test::push;
using pres_test::renderer;

constexpr Val px(float v) { return Val::px(v); }

// Sets width and height and leaves the other fields at their defaults; callers adjust the returned
// copy before they add or spawn it.
Node sized(float w, float h) {
    Node n;
    n.width = px(w);
    n.height = px(h);
    return n;
}

// --- the layout's scroll -------------------------------------------------------------------

struct Expect {
    std::string node;
    float x = 0.0F;
    float y = 0.0F;
};

// One row of the scroll table. Nodes are numbered in the order build adds them, so the first child
// of the container is 1. The expected positions are absolute, not relative to the parent, and the
// expected scroll lists x, y, then the largest x and y allowed.
struct ScrollCase {
    std::string name;
    std::function<void(std::deque<Node>&, LayoutTree&)> build;  // node 0 is the container
    Vec2 wanted;                                                // scroll asked of node 0
    LayoutTree::Scroll scroll;                                  // what node 0 reports
    std::vector<std::pair<std::uint32_t, Vec2>> positions;      // top-left of other nodes
};

// GoogleTest finds this overload by the argument's namespace and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const ScrollCase& c, std::ostream* out) { *out << c.name; }

// The tree is handed a pointer to the stored style, so the style must stay where it is while the
// tree is in use. A deque keeps its elements in place on push_back; a vector could reallocate and
// leave the earlier pointers dangling. Returns the index of the new node, for use as a parent.
std::uint32_t add(std::deque<Node>& styles, LayoutTree& t, Node n, std::uint32_t parent) {
    styles.push_back(n);
    return t.add(&styles.back(), parent, false);
}

// A column 100 high at (0, 0), clipping or scrolling vertically, with padding 10 on top.
Node column(OverflowAxis y) {
    Node c = sized(200, 100);
    c.flex_direction = FlexDirection::Column;
    c.padding.top = px(10);
    c.overflow = {OverflowAxis::Visible, y};
    return c;
}

// Three children 60 high under a column 100 high with 10 padding: 90 of room for 180.
void three_rows(std::deque<Node>& s, LayoutTree& t, OverflowAxis y) {
    // The container becomes node 0 and the rows nodes 1 to 3. Unscrolled, their tops are at 10, 70
    // and 130, the figures from which the expected positions below are worked out.
    const auto c = add(s, t, column(y), LayoutTree::kNoParent);
    for (int i = 0; i < 3; ++i) {
        add(s, t, sized(50, 60), c);
    }
}

std::vector<ScrollCase> scroll_cases() {
    std::vector<ScrollCase> out;
    // The limit is 180 - 90 = 90, so 30 is granted in full and the tops move from 10, 70, 130 to
    // -20, 40, 100.
    out.push_back({"rows_scroll_by_the_asked_amount",
                   [](auto& s, auto& t) { three_rows(s, t, OverflowAxis::Scroll); },
                   {0, 30},
                   {0, 30, 0, 90},
                   {{1, {0, -20}}, {2, {0, 40}}, {3, {0, 100}}}});
    // The request is cut to 90. The last row then starts at 130 - 90 = 40 and ends at 100, exactly
    // the bottom of the box.
    out.push_back({"past_the_end_stops_at_the_last_row",
                   [](auto& s, auto& t) { three_rows(s, t, OverflowAxis::Scroll); },
                   {0, ScrollPosition::kEnd},
                   {0, 90, 0, 90},
                   {{3, {0, 40}}}});
    // A clipping axis reports the same limit of 90 as a scrolling one and obeys a scroll set from
    // code; the negative request is raised to 0.
    out.push_back({"before_the_start_stops_at_the_first_row",
                   [](auto& s, auto& t) { three_rows(s, t, OverflowAxis::Clip); },
                   {0, -25},
                   {0, 0, 0, 90},
                   {{1, {0, 10}}}});
    out.push_back({"content_that_fits_stays_put_whatever_is_asked",
                   [](auto& s, auto& t) {
                       // One row of 60 in 90 of room leaves nothing to scroll, so the limit is 0
                       // and the request for 50 is dropped.
                       const auto c =
                           add(s, t, column(OverflowAxis::Scroll), LayoutTree::kNoParent);
                       add(s, t, sized(50, 60), c);
                   },
                   {0, 50},
                   {0, 0, 0, 0},
                   {{1, {0, 10}}}});
    // The rows overflow by 90 just as before, but a visible axis reports a limit of 0 and the rows
    // stay at 10 and 130.
    out.push_back({"a_visible_axis_never_scrolls",
                   [](auto& s, auto& t) { three_rows(s, t, OverflowAxis::Visible); },
                   {0, 30},
                   {0, 0, 0, 0},
                   {{1, {0, 10}}, {3, {0, 130}}}});
    out.push_back({"the_last_margin_counts_as_content",
                   [](auto& s, auto& t) {
                       const auto c =
                           add(s, t, column(OverflowAxis::Scroll), LayoutTree::kNoParent);
                       Node last = sized(50, 100);
                       // The content is 100 + 15 = 115 against 90 of room, so the limit is 25 and
                       // the row's top ends at 10 - 25 = -15. Without the margin the limit would
                       // be 10.
                       last.margin.bottom = px(15);
                       add(s, t, last, c);
                   },
                   {0, ScrollPosition::kEnd},
                   {0, 25, 0, 25},
                   {{1, {0, -15}}}});
    // A centred panel taller than its parent would lose its top half for good; it starts at
    // the top instead and scrolls down to its end.
    out.push_back({"centred_content_taller_than_the_box_starts_at_its_top",
                   [](auto& s, auto& t) {
                       // Plain centring would put the child's top at (100 - 160) / 2 = -30, above
                       // anything a scroll of 0 or more can show. It is placed at 0 with 160 - 100
                       // = 60 to scroll, while across the box it is still centred at (300 - 100) /
                       // 2 = 100.
                       Node root = sized(300, 100);
                       root.justify_content = JustifyContent::Center;
                       root.align_items = AlignItems::Center;
                       root.overflow = Overflow::scroll_y();
                       const auto r = add(s, t, root, LayoutTree::kNoParent);
                       add(s, t, sized(100, 160), r);
                   },
                   {0, 0},
                   {0, 0, 0, 60},
                   {{1, {100, 0}}}});
    out.push_back({"centred_content_scrolled_to_its_end_shows_its_bottom",
                   [](auto& s, auto& t) {
                       // The same layout at the other end: the top goes to 0 - 60 = -60, which
                       // brings the bottom of the 160-high child to 100, level with the bottom of
                       // the box.
                       Node root = sized(300, 100);
                       root.justify_content = JustifyContent::Center;
                       root.align_items = AlignItems::Center;
                       root.overflow = Overflow::scroll_y();
                       const auto r = add(s, t, root, LayoutTree::kNoParent);
                       add(s, t, sized(100, 160), r);
                   },
                   {0, ScrollPosition::kEnd},
                   {0, 60, 0, 60},
                   {{1, {100, -60}}}});
    // A text box clipping a line wider than itself and asked for its end shows the end.
    out.push_back({"a_row_clipped_across_shows_its_end",
                   [](auto& s, auto& t) {
                       // Padding leaves 80 of the width for a line of 200, so the limit is 120.
                       // The line starts at 10 - 120 = -110 and ends at 90, the inner right edge.
                       // The end is asked for on y as well, but that axis is not clipped and stays
                       // at 0.
                       Node box = sized(100, 30);
                       box.padding = UiRect::horizontal(px(10));
                       box.overflow = Overflow::clip_x();
                       const auto b = add(s, t, box, LayoutTree::kNoParent);
                       Node line = sized(200, 20);
                       // The line must keep its 200; if it could shrink to the box there would be
                       // nothing left to scroll.
                       line.flex_shrink = 0;
                       add(s, t, line, b);
                   },
                   {ScrollPosition::kEnd, ScrollPosition::kEnd},
                   {120, 0, 120, 0},
                   {{1, {-110, 0}}}});
    // Grandchildren move with their parent.
    out.push_back({"the_whole_subtree_moves",
                   [](auto& s, auto& t) {
                       const auto c =
                           add(s, t, column(OverflowAxis::Scroll), LayoutTree::kNoParent);
                       // The block has no height of its own and takes 200 + 5 + 5 = 210 from its
                       // child and padding, so the limit is 210 - 90 = 120. A scroll of 40 puts
                       // the block at 10 - 40 = -30 and the grandchild 5 further in, at (5, -25).
                       Node block;
                       block.flex_direction = FlexDirection::Column;
                       block.padding = UiRect::all(px(5));
                       const auto b = add(s, t, block, c);
                       add(s, t, sized(50, 200), b);
                   },
                   {0, 40},
                   {0, 40, 0, 120},
                   {{1, {0, -30}}, {2, {5, -25}}}});
    return out;
}

// The fixture holds no state; it exists to tie the table's cases to the parameterised test below.
class PresScrollTable : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(PresScrollTable, ChildrenMoveByTheScrollKeptWithinTheContent) {
    const ScrollCase& c = GetParam();
    std::deque<Node> styles;
    LayoutTree tree;
    c.build(styles, tree);
    // The wanted scroll goes in before compute(), which brings it within the content. What
    // scroll() returns afterwards is the amount applied, not the amount asked for.
    tree.set_scroll(0, c.wanted.x, c.wanted.y);
    tree.compute(1280, 720, 1.0F, nullptr);
    const LayoutTree::Scroll& s = tree.scroll(0);
    EXPECT_FLOAT_EQ(s.x, c.scroll.x);
    EXPECT_FLOAT_EQ(s.y, c.scroll.y);
    EXPECT_FLOAT_EQ(s.max_x, c.scroll.max_x);
    EXPECT_FLOAT_EQ(s.max_y, c.scroll.max_y);
    for (const auto& [node, at] : c.positions) {
        EXPECT_FLOAT_EQ(tree.box(node).x, at.x) << "node " << node;
        EXPECT_FLOAT_EQ(tree.box(node).y, at.y) << "node " << node;
    }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PresScroll, PresScrollTable, ::testing::ValuesIn(scroll_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(PresScrollLayout, ABodyThatMayShrinkKeepsHeaderAndFooterInAColumnWithAMaximum) {
    // The panel of a menu: a title and a button around a body that scrolls.
    std::deque<Node> styles;
    LayoutTree t;
    Node panel;
    panel.flex_direction = FlexDirection::Column;
    panel.width = px(200);
    panel.max_height = px(200);
    const auto p = add(styles, t, panel, LayoutTree::kNoParent);
    const auto header = add(styles, t, sized(200, 50), p);
    Node body;
    body.flex_direction = FlexDirection::Column;
    // The content asks for 50 + 300 + 50 = 400 in a panel of at most 200. A minimum of 0 leaves
    // the body free to shrink below its 300 of content and take up the shortage, so that header
    // and footer keep their 50.
    body.min_height = px(0);
    body.overflow = Overflow::scroll_y();
    const auto b = add(styles, t, body, p);
    add(styles, t, sized(200, 300), b);
    const auto footer = add(styles, t, sized(80, 50), p);
    t.compute(1280, 720, 1.0F, nullptr);
    EXPECT_FLOAT_EQ(t.box(p).height, 200.0F);
    EXPECT_FLOAT_EQ(t.box(header).height, 50.0F);
    // The body gets 200 - 50 - 50 = 100, which puts the footer at 50 + 100 = 150 and leaves 300 -
    // 100 = 200 to scroll.
    EXPECT_FLOAT_EQ(t.box(b).height, 100.0F);
    EXPECT_FLOAT_EQ(t.box(footer).y, 150.0F);
    EXPECT_FLOAT_EQ(t.box(footer).height, 50.0F);
    EXPECT_FLOAT_EQ(t.scroll(b).max_y, 200.0F);
}

// --- in the app: the wheel, the pointer and the picture ----------------------------------------

// A scrolling column of `rows` buttons 50 high in a 200 × 100 box at (100, 100).
struct ScrollBox {
    Entity box;
    std::vector<Entity> rows;
};

// The box is absolutely positioned, so tests can stack several on one spot. A parent lets a test
// place it under a root with its own z-index; the default null entity leaves the box a root
// itself. With 0 rows it is an empty container to fill by hand.
ScrollBox spawn_scroll_box(World& w, int rows, float left = 100.0F, Entity parent = {}) {
    Node n = sized(200, 100);
    n.position_type = PositionType::Absolute;
    n.left = px(left);
    n.top = px(100);
    n.flex_direction = FlexDirection::Column;
    n.overflow = Overflow::scroll_y();
    ScrollBox out{w.spawn(n, BackgroundColor{Color::rgb(0, 0, 1)}), {}};
    if (!parent.is_null()) {
        w.add_child(parent, out.box);
    }
    for (int i = 0; i < rows; ++i) {
        // The rows carry Button so that tests can read how each one reacts to the pointer through
        // its Interaction.
        const Entity row = w.spawn(sized(200, 50), Button{}, BackgroundColor{Color::rgb(1, 0, 0)});
        w.add_child(out.box, row);
        out.rows.push_back(row);
    }
    return out;
}

// Sends one wheel event and runs one update, so the new offset can be read on return. Negative
// values scroll down, towards the end of the content.
void wheel(App& app, float lines) {
    push(app, raw::Wheel{MouseScrollUnit::Line, 0.0F, lines});
    app.update();
}

float scrolled(World& w, Entity e) {
    const ScrollPosition* s = w.get<ScrollPosition>(e);
    // An entity without a ScrollPosition counts as not scrolled, so callers need not check for the
    // component first.
    return s != nullptr ? s->offset.y : 0.0F;
}

TEST(PresWheel, ScrollsTheBoxUnderTheCursorWithinItsContent) {
    App app = headless_app();
    World& w = app.world();
    const ScrollBox box = spawn_scroll_box(w, 5);  // 250 of content in 100: 150 to go
    move_cursor(app, 150, 150);
    // This update runs before the first wheel event, so that the layout and the cursor position
    // are in place when the wheel looks for a box.
    app.update();

    wheel(app, -1.0F);  // towards the player: further down
    EXPECT_FLOAT_EQ(scrolled(w, box.box), kWheelLinePx);
    // The offset is checked right after the wheel's update, the position of the row after one
    // more. Row 0 is centred at 100 + 25 = 125 when unscrolled.
    app.update();
    EXPECT_FLOAT_EQ(w.get<ComputedNode>(box.rows[0])->centre.y, 125.0F - kWheelLinePx);
    // Ten more lines would go past the end; the offset stops at 250 - 100 = 150. The step back up
    // below starts from that 150, so the excess is not remembered.
    wheel(app, -10.0F);
    EXPECT_FLOAT_EQ(scrolled(w, box.box), 150.0F);
    wheel(app, 2.0F);
    EXPECT_FLOAT_EQ(scrolled(w, box.box), 150.0F - 2.0F * kWheelLinePx);
    wheel(app, 10.0F);
    EXPECT_FLOAT_EQ(scrolled(w, box.box), 0.0F);

    // Outside the box the wheel does nothing to it.
    move_cursor(app, 50, 150);
    app.update();
    wheel(app, -1.0F);
    EXPECT_FLOAT_EQ(scrolled(w, box.box), 0.0F);
}

TEST(PresWheel, StepsFollowTheUiScaleAndPixelWheelsMoveByTheirPixels) {
    App app = headless_app();
    World& w = app.world();
    // Set before the box is spawned and laid out. At 1.5 the box covers x 75 to 375 and y 150 to
    // 300, which is why the cursor goes to (150, 200) here.
    w.resource_mut<UiScale>().value = 1.5F;
    const ScrollBox box = spawn_scroll_box(w, 8, 50.0F);
    move_cursor(app, 150, 200);
    app.update();
    wheel(app, -1.0F);
    EXPECT_FLOAT_EQ(scrolled(w, box.box), kWheelLinePx * 1.5F);
    // A pixel event is taken as it is: 7 moves the content back by 7, with neither the line step
    // nor the UI scale applied.
    push(app, raw::Wheel{MouseScrollUnit::Pixel, 0.0F, 7.0F});
    app.update();
    EXPECT_FLOAT_EQ(scrolled(w, box.box), kWheelLinePx * 1.5F - 7.0F);
}

TEST(PresWheel, TheTopmostBoxThatCanScrollTakesIt) {
    App app = headless_app();
    World& w = app.world();
    const ScrollBox under = spawn_scroll_box(w, 5);
    // Above it: a box whose content fits, then one that overflows, both on the same spot.
    Node overlay = sized(400, 400);
    overlay.position_type = PositionType::Absolute;
    const Entity fits_root = w.spawn(overlay, GlobalZIndex{10});
    // One row of 50 fits in the box of 100, so this box has nothing to scroll although it lies on
    // top.
    const ScrollBox fits = spawn_scroll_box(w, 1, 100.0F, fits_root);
    move_cursor(app, 150, 150);
    app.update();
    wheel(app, -1.0F);
    // The one above cannot scroll, so the wheel reaches the one beneath.
    EXPECT_FLOAT_EQ(scrolled(w, fits.box), 0.0F);
    EXPECT_FLOAT_EQ(scrolled(w, under.box), kWheelLinePx);

    const Entity over_root = w.spawn(overlay, GlobalZIndex{20});
    // Three rows make 150 in a box of 100, so this one can scroll and is the topmost that can.
    const ScrollBox over = spawn_scroll_box(w, 3, 100.0F, over_root);
    app.update();
    wheel(app, -1.0F);
    EXPECT_FLOAT_EQ(scrolled(w, over.box), kWheelLinePx);
    // The lower box still stands at the one step it got earlier. Had the event passed through the
    // box above, it would stand at two.
    EXPECT_FLOAT_EQ(scrolled(w, under.box), kWheelLinePx);
}

TEST(PresClip, ARowScrolledOutOfTheBoxTakesNoPointerWhereItIsCut) {
    App app = headless_app();
    World& w = app.world();
    const ScrollBox box = spawn_scroll_box(w, 4);
    // Four rows of 50 in a box of 100 allow up to 100 of scroll, so the 30 is applied unchanged.
    w.insert(box.box, ScrollPosition{{0.0F, 30.0F}});
    app.update();
    // Row 0 now spans y 70..120, of which 100..120 shows; row 2 spans 170..220, cut at 200.
    move_cursor(app, 150, 90);
    app.update();
    app.update();
    // The cursor at y 90 is inside the row's full extent but above the top of the box at 100, so
    // hover has to be tested against the visible part and not the row's own rectangle.
    EXPECT_EQ(*w.get<Interaction>(box.rows[0]), Interaction::None);
    move_cursor(app, 150, 110);
    app.update();
    app.update();
    EXPECT_EQ(*w.get<Interaction>(box.rows[0]), Interaction::Hovered);
    move_cursor(app, 150, 205);
    app.update();
    app.update();
    EXPECT_EQ(*w.get<Interaction>(box.rows[2]), Interaction::None);
    // The button goes down and up with the cursor still at y 205, on the part of row 2 below the
    // box, so no row may end up pressed.
    push(app, raw::MouseDown{MouseButton::Left});
    app.update();
    push(app, raw::MouseUp{MouseButton::Left});
    app.update();
    for (const Entity row : box.rows) {
        EXPECT_NE(*w.get<Interaction>(row), Interaction::Pressed);
    }
}

TEST(PresClip, TheStoredScrollIsTheOneShownAfterTheContentShrinks) {
    App app = headless_app();
    World& w = app.world();
    const ScrollBox box = spawn_scroll_box(w, 5);
    w.insert(box.box, ScrollPosition{{0.0F, ScrollPosition::kEnd}});
    app.update();
    // The component no longer holds the request for the end but the real offset, 250 - 100 = 150,
    // written back by the update.
    EXPECT_FLOAT_EQ(scrolled(w, box.box), 150.0F);
    w.despawn_recursive(box.rows[4]);
    w.despawn_recursive(box.rows[3]);
    app.update();
    // Three rows are left, 150 of content in 100, so the stored offset must come down to 50. A
    // leftover 150 would make the next wheel step up start from a place that is not on screen.
    EXPECT_FLOAT_EQ(scrolled(w, box.box), 50.0F);
}

TEST(PresClip, NothingOfAClippedSubtreeOrAnOverlongTextIsDrawnOutsideItsBox) {
    App app = headless_app(true, 400, 400);
    World& w = app.world();
    // A 200 × 100 box at (100, 100) holding a 300-px red child that runs out on the right and,
    // through a transform-scaled parent, the same under a magnification of 1.5.
    const ScrollBox box = spawn_scroll_box(w, 0);
    // The helper's box scrolls vertically; here it is switched to clip on both axes, so the child
    // is cut on the right as well.
    w.get_mut<Node>(box.box)->overflow = Overflow::clip();
    // The box ends at x 300, and with this padding its inner edge is at 280. The pixels checked
    // below lie on both sides of each: 279 and 281, then 320 beyond the box.
    w.get_mut<Node>(box.box)->padding.right = px(20);
    const Entity wide = w.spawn(sized(300, 40), BackgroundColor{Color::rgb(1, 0, 0)});
    w.add_child(box.box, wide);
    // A text of one long word in a 60-px box at (100, 300).
    Node text_node = sized(60, 30);
    text_node.position_type = PositionType::Absolute;
    text_node.left = px(100);
    text_node.top = px(300);
    w.spawn(text_node, Text::from_section("Mmmmmmmmmmmmmmmmmmmmm", 20, colors::kWhite));
    app.update();

    Renderer& r = renderer(app);
    const auto red = std::array<std::uint8_t, 4>{255, 0, 0, 255};
    const auto blue = std::array<std::uint8_t, 4>{0, 0, 255, 255};
    EXPECT_EQ(r.pixel(101, 120), red);
    EXPECT_EQ(r.pixel(279, 120), red);
    // The padding and everything past the box keep the box's colour and the clear colour.
    EXPECT_EQ(r.pixel(281, 120), blue);
    EXPECT_EQ(r.pixel(320, 120), kClearColor);
    // Counting the lit pixels inside guards against an empty pass: a text that was not drawn at
    // all would also leave the outside clear.
    int lit_inside = 0;
    for (int y = 300; y < 330; ++y) {
        for (int x = 100; x < 160; ++x) {
            lit_inside += r.pixel(x, y) != kClearColor ? 1 : 0;
        }
        // One pixel of slack for the rounding of the text's start.
        for (int x = 161; x < 400; ++x) {
            // ASSERT stops at the first stray pixel instead of reporting thousands of them.
            ASSERT_EQ(r.pixel(x, y), kClearColor) << x << "," << y;
        }
    }
    EXPECT_GT(lit_inside, 50);
}

TEST(PresClip, AClipFollowsATransformScale) {
    App app = headless_app(true, 400, 400);
    World& w = app.world();
    const ScrollBox box = spawn_scroll_box(w, 0);
    w.get_mut<Node>(box.box)->overflow = Overflow::clip();
    // The box is scaled about its centre (200, 150), so it is drawn over y 75 to 225, and the
    // 40-high child over y 75 to 135. The samples at y 80 therefore lie on the child. Uncut, the
    // child would reach x 500.
    w.get_mut<Transform>(box.box)->scale = Vec3{1.5F, 1.5F, 1.0F};
    const Entity wide = w.spawn(sized(300, 40), BackgroundColor{Color::rgb(1, 0, 0)});
    w.add_child(box.box, wide);
    app.update();
    // The box, 200 wide about its centre x 200, is drawn from 50 to 350: the child is cut there.
    Renderer& r = renderer(app);
    const auto red = std::array<std::uint8_t, 4>{255, 0, 0, 255};
    EXPECT_EQ(r.pixel(52, 80), red);
    EXPECT_EQ(r.pixel(348, 80), red);
    EXPECT_EQ(r.pixel(352, 80), kClearColor);
}

// --- texts cut with an ellipsis ------------------------------------------------------------

std::string line_of(const TextBlock& block) {
    std::string out;
    // A text made of several sections may be split into several runs; joining them lets the tests
    // compare the visible line as one string.
    for (const auto& run : block.runs) {
        out += run.text;
    }
    return out;
}

TEST(PresEllipsis, ALineThatDoesNotFitKeepsWhatFitsBeforeTheEllipsis) {
    FontLibrary fonts;
    // The widths below are measured with the same font library that does the cutting, so the cases
    // do not depend on fixed glyph sizes.
    const float ell = fonts.text_width(20, kEllipsis);
    struct Case {
        std::vector<TextSection> sections;
        float width;
        std::string shown;
    };
    const auto sec = [](std::string v) { return TextSection{std::move(v), 20, colors::kWhite}; };
    const float abc = fonts.text_width(20, "abc");
    const float abc_de = fonts.text_width(20, "abc de");
    // In the cut cases the width is that of the kept text plus the ellipsis and a small slack, too
    // little for the next letter. The accented letters take two bytes each in UTF-8, so a cut made
    // by bytes could leave half a character.
    const std::vector<Case> cases{
        {{sec("abc de")}, abc_de, "abc de"},                        // fits exactly
        {{sec("abcdefgh")}, abc + ell + 0.5F, "abc\u2026"},         // cut inside a word
        {{sec("abc defgh")}, abc + ell + 2.0F, "abc\u2026"},        // the space before the cut goes
        {{sec("abc"), sec("def")}, abc + ell + 0.5F, "abc\u2026"},  // at a section's end
        {{sec("\u00e9\u00e9\u00e9\u00e9")},
         fonts.text_width(20, "\u00e9") + ell + 0.5F,
         "\u00e9\u2026"},                  // never inside a character
        {{sec("abcdef")}, 0.0F, "\u2026"}  // nothing fits but the ellipsis
    };
    for (const Case& c : cases) {
        const ShapedText shaped = ShapedText::shape(fonts, c.sections, 1.0F);
        const TextBlock block = ellipsize_text(fonts, shaped, c.width);
        EXPECT_EQ(line_of(block), c.shown) << c.width;
        // The block must stay within the width given, except where the ellipsis alone is wider: at
        // width 0 the bound becomes the ellipsis itself. The 0.01 absorbs rounding.
        EXPECT_LE(block.width, std::max(c.width, ell) + 0.01F) << c.shown;
        // One line, however narrow.
        EXPECT_FLOAT_EQ(measure_text(shaped, c.width, TextWrap::Ellipsis).height,
                        fonts.line_height(20));
    }
    // At width 0 the text needs only the ellipsis, so a row can squeeze it that far.
    const ShapedText long_one = ShapedText::shape(fonts, {sec("Longname")}, 1.0F);
    EXPECT_FLOAT_EQ(measure_text(long_one, 0.0F, TextWrap::Ellipsis).width, ell);
    // With ample room the measured width is that of the full text, with no ellipsis added to it.
    EXPECT_FLOAT_EQ(measure_text(long_one, 1e9F, TextWrap::Ellipsis).width,
                    fonts.text_width(20, "Longname"));
}

TEST(PresEllipsis, InARowTheTextShrinksAndItsNeighboursKeepTheirPlaceAndSize) {
    App app = headless_app();
    World& w = app.world();
    Node row;
    row.width = px(300);
    row.column_gap = px(10);
    row.justify_content = JustifyContent::SpaceBetween;
    row.align_items = AlignItems::Center;
    const Entity r = w.spawn(row);
    Text name = Text::from_section("WWWWWWWWWWWWWWWWWWWW#65535", 22, colors::kWhite);
    // The wrap mode lets this text be squeezed and cut on one line instead of being broken over
    // several.
    name.wrap = TextWrap::Ellipsis;
    const Entity name_e = w.spawn(Node{}, name);
    Node fixed;
    // The hint and the square both refuse to shrink, so the whole shortage falls on the name.
    fixed.flex_shrink = 0;
    const Entity hint = w.spawn(fixed, Text::from_section("[ B ] close", 12, colors::kWhite));
    Node square = sized(24, 24);
    square.flex_shrink = 0;
    const Entity sq = w.spawn(square);
    w.add_child(r, name_e);
    w.add_child(r, hint);
    w.add_child(r, sq);
    app.update();

    const ComputedNode& n = *w.get<ComputedNode>(name_e);
    const ComputedNode& h = *w.get<ComputedNode>(hint);
    const ComputedNode& s = *w.get<ComputedNode>(sq);
    EXPECT_FLOAT_EQ(s.size.x, 24.0F);
    EXPECT_FLOAT_EQ(s.size.y, 24.0F);
    // Half of 24 is 12, so this is the square's right edge; it sits exactly at the row's end,
    // which means nothing was pushed out.
    EXPECT_FLOAT_EQ(s.centre.x + 12.0F, 300.0F);
    // SpaceBetween would spread any free room between the items. Distances of exactly one gap of
    // 10 on both sides of the hint show that the name took all the room left over.
    EXPECT_FLOAT_EQ(n.top_left().x + n.size.x + 10.0F, h.top_left().x);
    EXPECT_FLOAT_EQ(h.top_left().x + h.size.x + 10.0F, s.top_left().x);
    // The hint keeps its one line; the name its one line ending in the ellipsis.
    FontLibrary& fonts = w.resource_mut<FontLibrary>();
    EXPECT_FLOAT_EQ(h.size.y, fonts.line_height(12));
    EXPECT_FLOAT_EQ(n.size.y, fonts.line_height(22));
    // The text as it will be drawn, with the cut applied, is found in the UI stack; the Text
    // component was given the full string. The entry is looked up by entity, so its place in the
    // stack does not matter.
    const auto& stack = w.resource<UiContext>().stack;
    const auto it =
        std::find_if(stack.begin(), stack.end(), [&](const auto& i) { return i.entity == name_e; });
    ASSERT_NE(it, stack.end());
    ASSERT_NE(it->text, nullptr);
    const std::string shown = line_of(*it->text);
    // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    // Sizes are in bytes and the ellipsis adds three, so a shorter string means that more than
    // three letters were dropped.
    EXPECT_LT(shown.size(), std::string("WWWWWWWWWWWWWWWWWWWW#65535").size());
    EXPECT_LE(it->text->width, n.size.x + 0.01F);
}

}  // namespace
