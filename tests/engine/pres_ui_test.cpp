// The UI layer inside an app: text measured with the built-in font, interaction transitions,
// blocking and pass-through, stacking, the UI scale and the node transform scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ecs/query.hpp"
#include "tests/engine/pres_support.hpp"

namespace {

using namespace engine;
using pres_test::headless_app;
using pres_test::move_cursor;
using pres_test::push;

// Spawns a square, absolutely placed button, so its hit area follows directly from the arguments:
// (100, 100, 50) covers 100 to 150 on both axes. With a null parent it is a root node and the
// offsets count from the window's corner; otherwise they count from the parent.
Entity spawn_button(World& w, float left, float top, float size, Entity parent = Entity::null()) {
    Node n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(left);
    n.top = Val::px(top);
    n.width = Val::px(size);
    n.height = Val::px(size);
    const Entity e = w.spawn(n, Button{});
    if (!parent.is_null()) {
        w.add_child(parent, e);
    }
    return e;
}

// Spawns a root node that covers the whole window. Without `with_interaction` the entity is given
// no Interaction here, so such an overlay is not one to pass to `state()`.
Entity spawn_overlay(World& w, int global_z, bool with_interaction = false) {
    Node n;
    n.position_type = PositionType::Absolute;
    n.width = Val::percent(100);
    n.height = Val::percent(100);
    const Entity e =
        w.spawn(n, BackgroundColor{Color::rgba(0, 0, 0, 0.5F)}, GlobalZIndex{global_z});
    if (with_interaction) {
        w.insert(e, Interaction::None);
    }
    return e;
}

// Dereferences the lookup unchecked, so the entity must be alive and carry an Interaction. Buttons
// qualify although `spawn_button` inserts just a Button.
Interaction state(App& app, Entity e) { return *app.world().get<Interaction>(e); }

TEST(PresDefaultFont, CoversTheSymbolsTheScreensUse) {
    FontLibrary fonts;
    for (const char32_t c :
         {U'\u2014', U'\u2190', U'\u2192', U'\u2694', U'\u00e9', U'\u00eb', U'A'}) {
        EXPECT_TRUE(fonts.has_glyph(c)) << static_cast<unsigned>(c);
    }
    // Measuring takes a char string while `has_glyph` takes one code point, so this also covers
    // the reading of a multi-byte symbol.
    EXPECT_GT(fonts.text_width(16, "\xe2\x9a\x94"), 0.0F);
}

TEST(PresUiText, SizedByContentWrappedByWidthAndBrokenByLineFeeds) {
    App app = headless_app();
    World& w = app.world();
    const Entity one = w.spawn(Node{}, Text::from_section("Hello world", 20, colors::kWhite));
    Node box;
    box.position_type = PositionType::Absolute;
    box.top = Val::px(100);
    box.width = Val::px(60);
    // In a column the child's width is the cross axis, so the text is stretched to the box's 60
    // pixels and has to wrap there.
    box.flex_direction = FlexDirection::Column;
    const Entity narrow = w.spawn(box);
    const Entity wrapped = w.spawn(Node{}, Text::from_section("Hello world", 20, colors::kWhite));
    w.add_child(narrow, wrapped);
    const Entity two_lines =
        w.spawn(Node{}, Text::from_section("Hello\nworld", 20, colors::kWhite));
    Text sections;
    sections.sections.push_back(TextSection{"Name: ", 15, colors::kWhite});
    sections.sections.push_back(TextSection{"|", 15, Color::rgb(1, 1, 0)});
    const Entity two_sections = w.spawn(Node{}, sections);
    app.update();

    const Vec2 single = w.get<ComputedNode>(one)->size;
    // Makes sure the text is wider than the 60 pixel box; otherwise the wrapping checks below
    // would prove nothing.
    EXPECT_GT(single.x, 60.0F);
    EXPECT_GT(single.y, 15.0F);
    const Vec2 wrapped_size = w.get<ComputedNode>(wrapped)->size;
    EXPECT_FLOAT_EQ(wrapped_size.x, 60.0F);
    EXPECT_FLOAT_EQ(wrapped_size.y, 2.0F * single.y);
    EXPECT_FLOAT_EQ(w.get<ComputedNode>(two_lines)->size.y, 2.0F * single.y);
    // Two sections share one line.
    const Vec2 joined = w.get<ComputedNode>(two_sections)->size;
    // At size 15 one line is about 0.75 of the size 20 line, and two lines would be about 1.5 of
    // it, so this bound tells one line from two.
    EXPECT_LT(joined.y, single.y * 1.5F);
    // The stack holds the laid-out nodes with their text runs, which is where the split into
    // sections can be seen; ComputedNode gives just the box.
    const auto& stack = w.resource<UiContext>().stack;
    const auto it = std::find_if(stack.begin(), stack.end(),
                                 [&](const auto& s) { return s.entity == two_sections; });
    ASSERT_NE(it, stack.end());
    ASSERT_NE(it->text, nullptr);
    ASSERT_EQ(it->text->runs.size(), 2U);
    // Each run names the section it came from by index, so the second run must point at the second
    // section.
    EXPECT_EQ(it->text->runs[1].section, 1U);
    EXPECT_GT(it->text->runs[1].x, 0.0F);
    EXPECT_FLOAT_EQ(it->text->runs[0].y, it->text->runs[1].y);
}

TEST(PresUiText, ATextWithoutANodeGetsOneAndIsLaidOut) {
    App app = headless_app();
    World& w = app.world();
    const Entity bare = w.spawn(Text::from_section("Alone", 20, colors::kWhite));
    Node wide;
    wide.width = Val::px(300);
    // The explicit Node must survive next to the text: a default one put in its place would lose
    // the width of 300 checked below.
    const Entity styled = w.spawn(Text::from_section("Styled", 20, colors::kWhite), wide);
    app.update();

    ASSERT_TRUE(w.has<ComputedNode>(bare));
    EXPECT_GT(w.get<ComputedNode>(bare)->size.x, 0.0F);
    EXPECT_FLOAT_EQ(w.get<ComputedNode>(styled)->size.x, 300.0F);
    const auto& stack = w.resource<UiContext>().stack;
    const auto it =
        std::find_if(stack.begin(), stack.end(), [&](const auto& s) { return s.entity == bare; });
    ASSERT_NE(it, stack.end());
    ASSERT_NE(it->text, nullptr);
    ASSERT_EQ(it->text->runs.size(), 1U);
    EXPECT_EQ(it->text->runs[0].text, "Alone");
}

TEST(PresUiText, ATextWhoseSizeIsFixedIsStillLaidOutIntoLines) {
    // Sizes that need no measuring (a width and a height, two pairs of insets) must not leave
    // the text without lines to draw.
    App app = headless_app();
    World& w = app.world();
    Node fixed;
    fixed.width = Val::px(100);
    fixed.height = Val::px(30);
    // Opposite insets fix the size without a width or height: in the 1280 by 720 window this node
    // is 1260 wide and 620 high.
    Node pinned;
    pinned.position_type = PositionType::Absolute;
    pinned.left = Val::px(10);
    pinned.right = Val::px(10);
    pinned.top = Val::px(50);
    pinned.bottom = Val::px(50);
    for (const Node& n : {fixed, pinned}) {
        const Entity e = w.spawn(n, Text::from_section("Close", 13, colors::kWhite));
        app.update();
        // Nothing changes between the two updates, so the lines must also be present after a frame
        // that had no edit to react to.
        app.update();
        const auto& stack = w.resource<UiContext>().stack;
        const auto it =
            std::find_if(stack.begin(), stack.end(), [&](const auto& s) { return s.entity == e; });
        ASSERT_NE(it, stack.end());
        ASSERT_NE(it->text, nullptr);
        ASSERT_EQ(it->text->runs.size(), 1U);
        EXPECT_EQ(it->text->runs[0].text, "Close");
        // Removed so that the second case is laid out alone, not beside the first node.
        w.despawn(e);
    }
}

TEST(PresUiText, AWordRunningAcrossSectionsIsNeverBrokenBetweenThem) {
    // A typed value and its cursor are two sections but one word.
    FontLibrary fonts;
    const std::vector<TextSection> sections{TextSection{"Alicia", 15, colors::kWhite},
                                            TextSection{"|", 15, colors::kWhite},
                                            TextSection{" ok", 12, colors::kWhite}};
    // Shaping happens once, with a scale of 1. The same shaped text is then measured and broken at
    // different widths.
    const ShapedText shaped = ShapedText::shape(fonts, sections, 1.0F);
    const float value = fonts.text_width(15, "Alicia");
    const float cursor = fonts.text_width(15, "|");
    // The narrowest the text can be is its longest word: value and cursor together.
    EXPECT_FLOAT_EQ(measure_text(shaped, 0.0F).width, value + cursor);
    // The limit is exactly the width of "Alicia", so the cursor does not fit. It must stay on the
    // line and overflow, as there is no break point between the two sections. The space before
    // "ok" is one, so that run moves to the next line and loses its leading space.
    const TextBlock block = break_text(shaped, value);
    ASSERT_EQ(block.runs.size(), 3U);
    EXPECT_FLOAT_EQ(block.runs[0].y, block.runs[1].y);
    EXPECT_FLOAT_EQ(block.runs[1].x, value);
    EXPECT_GT(block.runs[2].y, block.runs[1].y);
    EXPECT_EQ(block.runs[2].text, "ok");
}

TEST(PresUiScale, MultipliesLengthsAndFontsButNotTheWindowPercentages) {
    App app = headless_app();
    World& w = app.world();
    const Entity b = spawn_button(w, 10, 20, 40);
    Node full;
    full.width = Val::percent(100);
    full.height = Val::percent(100);
    const Entity overlay = w.spawn(full);
    const Entity label = w.spawn(Node{}, Text::from_section("Zoom", 20, colors::kWhite));
    app.update();
    // Copied by value, as the next updates write new sizes into the component.
    const Vec2 label_1x = w.get<ComputedNode>(label)->size;

    // Changing the resource is enough: the next update lays out the existing nodes again, with no
    // edit to any Node.
    w.resource_mut<UiScale>().value = 1.5F;
    app.update();
    const ComputedNode& c = *w.get<ComputedNode>(b);
    // The button's 40 becomes 60, and its offsets 10 and 20 become 15 and 30. Adding half the new
    // size, 30, puts the centre at (45, 60).
    EXPECT_FLOAT_EQ(c.size.x, 60.0F);
    EXPECT_FLOAT_EQ(c.centre.x, 15.0F + 30.0F);
    EXPECT_FLOAT_EQ(c.centre.y, 30.0F + 30.0F);
    EXPECT_FLOAT_EQ(w.get<ComputedNode>(overlay)->size.x, 1280.0F);
    EXPECT_FLOAT_EQ(w.get<ComputedNode>(overlay)->size.y, 720.0F);
    // The font goes from 20 to 30. The tolerance of 2 pixels allows for line heights that do not
    // grow in exact proportion.
    EXPECT_NEAR(w.get<ComputedNode>(label)->size.y, label_1x.y * 1.5F, 2.0F);

    // Hit testing follows the scaled box: (70, 70) is inside only at 1.5.
    move_cursor(app, 70, 70);
    app.update();
    app.update();
    EXPECT_EQ(state(app, b), Interaction::Hovered);
}

TEST(PresNodeTransformScale, ScalesTheSubtreeAboutTheNodeCentreKeepingTheLayoutBox) {
    App app = headless_app();
    World& w = app.world();
    Node root;
    root.position_type = PositionType::Absolute;
    root.left = Val::px(100);
    root.top = Val::px(100);
    root.width = Val::px(200);
    root.height = Val::px(100);
    // The Transform adds just the scale; the node's place still comes from its insets, which put
    // its centre at (200, 150).
    const Entity r = w.spawn(root, Transform{}.with_scale(2.0F));
    Node child;
    child.width = Val::px(20);
    child.height = Val::px(20);
    const Entity c = w.spawn(child);
    w.add_child(r, c);
    app.update();
    const ComputedNode& rc = *w.get<ComputedNode>(r);
    EXPECT_FLOAT_EQ(rc.size.x, 200.0F);
    EXPECT_FLOAT_EQ(rc.centre.x, 200.0F);
    EXPECT_FLOAT_EQ(rc.centre.y, 150.0F);
    // The child's unscaled centre (110, 110) moves away from (200, 150) by the factor 2.
    const GlobalTransform& cg = *w.get<GlobalTransform>(c);
    // Horizontally 200 + 2 * (110 - 200) = 20, and vertically 150 + 2 * (110 - 150) = 70. The
    // scale itself shows in the matrix entry `a`, while the child's ComputedNode keeps its size of
    // 20.
    EXPECT_FLOAT_EQ(cg.t.x, 20.0F);
    EXPECT_FLOAT_EQ(cg.t.y, 70.0F);
    EXPECT_FLOAT_EQ(cg.a, 2.0F);
    EXPECT_FLOAT_EQ(w.get<ComputedNode>(c)->size.x, 20.0F);
}

// Collects entities until a test clears it, so a reader must empty it before the frame it wants to
// look at.
struct MovedLog {
    std::vector<Entity> moved;
};

// Appends the entities whose GlobalTransform changed since this system last ran. A placement
// written after it in a frame is therefore reported in the following frame.
void watch_placement(Query<Entity, Changed<GlobalTransform>> q, ResMut<MovedLog> log) {
    for (const Entity e : q) {
        log->moved.push_back(e);
    }
}

// The layout alone places UI nodes, so Changed<GlobalTransform> on one means it moved. A plain
// entity below a node is placed from the node's placement in the same frame.
TEST(PresNodePlacement, GlobalTransformChangesOnlyWhenTheLayoutMovesTheNode) {
    App app = headless_app();
    app.init_resource<MovedLog>();
    app.add_systems(Update, watch_placement);
    World& w = app.world();
    Node column;
    column.width = Val::px(200);
    column.height = Val::px(300);
    column.flex_direction = FlexDirection::Column;
    const Entity root = w.spawn(column);
    Node sized;
    sized.height = Val::px(20);
    const Entity first = w.spawn(sized);
    const Entity second = w.spawn(sized);
    // Copies the height of 20 but leaves the column's flow, so growth of a sibling must not move
    // it.
    Node pinned = sized;
    pinned.position_type = PositionType::Absolute;
    pinned.top = Val::px(250);
    const Entity fixed = w.spawn(pinned);
    // Has a Transform but no Node, so the layout ignores it and its place comes from its parent
    // plus the offset (5, 0).
    const Entity marker = w.spawn(Transform::from_xyz(5, 0, 1));
    for (const Entity e : {first, second, fixed}) {
        w.add_child(root, e);
    }
    w.add_child(second, marker);
    // Runs one frame and returns what the watcher saw in it. Sorting by spawn order makes the
    // result comparable with a literal list, whatever order the query visits the entities in.
    auto moved_in_next_frame = [&] {
        w.resource_mut<MovedLog>().moved.clear();
        app.update();
        std::vector<Entity> moved = w.resource<MovedLog>().moved;
        std::sort(moved.begin(), moved.end(),
                  [&](Entity a, Entity b) { return w.spawn_seq(a) < w.spawn_seq(b); });
        return moved;
    };
    // Lets the first layout happen and the watcher consume the changes it causes, so that the
    // frames below start from rest.
    app.update();
    app.update();
    app.update();

    EXPECT_EQ(moved_in_next_frame(), std::vector<Entity>{});
    EXPECT_EQ(moved_in_next_frame(), std::vector<Entity>{});
    // `first` fills 0 to 20 and `second` 20 to 40, so the latter's centre is at 30. The column is
    // 200 wide, which puts that centre at x = 100 and the marker at 105.
    EXPECT_FLOAT_EQ(w.get<GlobalTransform>(second)->t.y, 30.0F);
    EXPECT_FLOAT_EQ(w.get<GlobalTransform>(marker)->t.x, 105.0F);
    EXPECT_FLOAT_EQ(w.get<GlobalTransform>(marker)->t.y, 30.0F);

    w.get_mut<Node>(first)->height = Val::px(40);
    app.update();  // the layout moves `first`, `second` and what hangs below it; a watcher sees it
                   // in the next frame
    EXPECT_EQ(moved_in_next_frame(), (std::vector<Entity>{first, second, marker}));
    // With `first` now 40 high, `second` fills 40 to 60 and its centre drops from 30 to 50. The
    // marker follows; the root and the pinned node keep their places and so are missing from the
    // list above.
    EXPECT_FLOAT_EQ(w.get<GlobalTransform>(second)->t.y, 50.0F);
    EXPECT_FLOAT_EQ(w.get<GlobalTransform>(marker)->t.y, 50.0F);
    EXPECT_EQ(moved_in_next_frame(), std::vector<Entity>{});
}

// A frame script: cursor (or none), left-button presses and releases, and the expected state.
struct Step {
    // Empty means the cursor leaves the window in this step, not that it stays where it was.
    std::optional<Vec2> cursor;
    bool press = false;
    bool release = false;
    Interaction expected;
    bool changed = false;  // Changed<Interaction> seen by a system this frame
};

// Holds the new states seen by `watch_changes`. The test empties it before each step, so an entry
// belongs to that step's frame.
struct ChangeLog {
    std::vector<Interaction> seen;
};

// Sees a change in the same frame as the input that caused it, which requires the interaction
// states to be settled before the Update systems run.
void watch_changes(Query<const Interaction&, Changed<Interaction>> q, ResMut<ChangeLog> log) {
    for (const Interaction& i : q) {
        log->seen.push_back(i);
    }
}

TEST(PresInteraction, TransitionsHappenOnceAndPressNeedsToBeginOverTheButton) {
    App app = headless_app();
    app.init_resource<ChangeLog>();
    app.add_systems(Update, watch_changes);
    World& w = app.world();
    const Entity b = spawn_button(w, 100, 100, 50);
    app.update();  // the first layout; interaction reads it from the next frame
    // Drops what was logged when the button first appeared, which is not a transition.
    w.resource_mut<ChangeLog>().seen.clear();

    // The button covers 100 to 150 on both axes. The steps build on each other, since the held
    // button and the last state carry over: a row cannot be moved or removed without checking
    // those after it. A move inside the button is no change, and a click that begins and ends in
    // one frame still shows Pressed for that frame before falling back to Hovered.
    const std::vector<Step> script = {
        {Vec2{10, 10}, false, false, Interaction::None, false},
        {Vec2{120, 120}, false, false, Interaction::Hovered, true},
        {Vec2{121, 120}, false, false, Interaction::Hovered, false},
        {Vec2{121, 120}, true, false, Interaction::Pressed, true},
        {Vec2{121, 120}, false, false, Interaction::Pressed, false},  // held: no second press
        {Vec2{121, 120}, false, true, Interaction::Hovered, true},    // release over it
        {Vec2{121, 120}, true, true, Interaction::Pressed, true},     // click within one frame
        {Vec2{121, 120}, false, false, Interaction::Hovered, true},
        {Vec2{10, 10}, true, false, Interaction::None, true},        // press begins elsewhere
        {Vec2{121, 120}, false, false, Interaction::Hovered, true},  // dragged in: only hovered
        {Vec2{121, 120}, false, true, Interaction::Hovered, false},
        {std::nullopt, false, false, Interaction::None, true},  // cursor left the window
    };
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Step& s = script[i];
        // The queue keeps the order of the pushes: the cursor moves first, so that a press lands
        // at the new position, and a press precedes a release, so that both in one step form a
        // click.
        if (s.cursor) {
            move_cursor(app, s.cursor->x, s.cursor->y);
        } else {
            push(app, raw::CursorLeft{});
        }
        if (s.press) {
            push(app, raw::MouseDown{MouseButton::Left});
        }
        if (s.release) {
            push(app, raw::MouseUp{MouseButton::Left});
        }
        w.resource_mut<ChangeLog>().seen.clear();
        app.update();
        EXPECT_EQ(state(app, b), s.expected) << "step " << i;
        EXPECT_EQ(!w.resource<ChangeLog>().seen.empty(), s.changed) << "step " << i;
    }
}

TEST(PresInteraction, ButtonSpawnedUnderAHeldButtonIsOnlyHovered) {
    App app = headless_app();
    World& w = app.world();
    // The press happens over empty space, before the button exists, and is not released in this
    // test.
    move_cursor(app, 120, 120);
    push(app, raw::MouseDown{MouseButton::Left});
    app.update();
    const Entity b = spawn_button(w, 100, 100, 50);
    // The first update lays the new button out and the second lets the pointer find it. It may be
    // hovered by then, but a press that began earlier does not count for it.
    app.update();
    app.update();
    EXPECT_EQ(state(app, b), Interaction::Hovered);
}

// With a backend that reports each picture shown: a press made before the picture that first
// showed a button (the second click of a double click on the button it replaced) leaves it
// alone; the next press, made on that picture, takes it.
TEST(PresInteraction, APressTakesOnlyButtonsThePictureItWasMadeOnShowed) {
    App app = headless_app();
    World& w = app.world();
    const auto shown = [&] { push(app, raw::FrameShown{}); };
    const Entity first = spawn_button(w, 100, 100, 50);
    app.update();
    shown();
    move_cursor(app, 120, 120);
    app.update();
    shown();
    push(app, raw::MouseDown{MouseButton::Left});
    push(app, raw::MouseUp{MouseButton::Left});
    app.update();
    ASSERT_EQ(state(app, first), Interaction::Pressed);
    // The first click replaces the button; the second comes before the new one is on screen.
    w.despawn(first);
    const Entity second = spawn_button(w, 100, 100, 50);
    app.update();
    push(app, raw::MouseDown{MouseButton::Left});
    shown();
    app.update();
    EXPECT_EQ(state(app, second), Interaction::Hovered);
    EXPECT_EQ(w.resource<PointerOverUi>().value, true);
    push(app, raw::MouseUp{MouseButton::Left});
    app.update();
    shown();
    push(app, raw::MouseDown{MouseButton::Left});
    app.update();
    EXPECT_EQ(state(app, second), Interaction::Pressed);

    // Hidden and shown again: shown anew from the picture that shows it again.
    push(app, raw::MouseUp{MouseButton::Left});
    w.insert(second, Visibility::Hidden);
    app.update();
    shown();
    w.insert(second, Visibility::Inherited);
    app.update();
    push(app, raw::MouseDown{MouseButton::Left});
    shown();
    app.update();
    EXPECT_EQ(state(app, second), Interaction::Hovered);

    // The second press of a double click counts as made with its first: a button shown in
    // between, even on screen by then, is not what the double click began on.
    push(app, raw::MouseUp{MouseButton::Left});
    app.update();
    shown();
    push(app, raw::MouseDown{MouseButton::Left, 1});
    push(app, raw::MouseUp{MouseButton::Left});
    app.update();
    ASSERT_EQ(state(app, second), Interaction::Pressed);
    w.despawn(second);
    const Entity third = spawn_button(w, 100, 100, 50);
    app.update();
    shown();
    app.update();
    shown();
    push(app, raw::MouseDown{MouseButton::Left, 2});
    app.update();
    EXPECT_EQ(state(app, third), Interaction::Hovered);
    push(app, raw::MouseUp{MouseButton::Left});
    push(app, raw::MouseDown{MouseButton::Left, 1});
    app.update();
    EXPECT_EQ(state(app, third), Interaction::Pressed);
}

TEST(PresInteraction, ButtonsBlockOverlaysPassAndStackingDecidesWhoIsOnTop) {
    App app = headless_app();
    World& w = app.world();
    const Entity hud = spawn_button(w, 100, 100, 50);
    const Entity hud_widget = spawn_overlay(w, 0, true);  // pass-through node with a state
    // Replaces the index of 0 given at spawn, putting the widget below the HUD button.
    w.insert(hud_widget, GlobalZIndex{-1});
    const Entity pane = spawn_overlay(w, 50);
    // The panes' buttons stack with their overlays, not with the HUD. This one covers 110 to 130
    // on both axes and the pause button covers 130 to 160, both lying partly over the HUD button's
    // 100 to 150.
    const Entity pane_btn = spawn_button(w, 110, 110, 20, pane);
    const Entity pause = spawn_overlay(w, 100);
    const Entity pause_btn = spawn_button(w, 130, 130, 30, pause);
    app.update();

    move_cursor(app, 140, 140);  // over hud, pane_btn and pause_btn
    app.update();
    EXPECT_EQ(state(app, pause_btn), Interaction::Hovered);
    EXPECT_EQ(state(app, pane_btn), Interaction::None);
    EXPECT_EQ(state(app, hud), Interaction::None);
    // The widget spans the whole window, but a button above it takes the pointer and so keeps the
    // hover from reaching it.
    EXPECT_EQ(state(app, hud_widget), Interaction::None);

    move_cursor(app, 115, 115);  // pause overlay passes; the pane's button takes it
    app.update();
    EXPECT_EQ(state(app, pause_btn), Interaction::None);
    EXPECT_EQ(state(app, pane_btn), Interaction::Hovered);
    EXPECT_EQ(state(app, hud), Interaction::None);

    move_cursor(app, 105, 105);  // only overlays above the HUD button: it is hovered, and the
    app.update();                // pass-through widget beneath it blocks nothing either
    EXPECT_EQ(state(app, hud), Interaction::Hovered);
    EXPECT_EQ(state(app, hud_widget), Interaction::None);

    move_cursor(app, 600, 600);  // nothing blocks: the pass-through widget gets the hover
    app.update();
    EXPECT_EQ(state(app, hud_widget), Interaction::Hovered);

    // A pass-through node with a state still lets the button under it react.
    w.insert(hud_widget, GlobalZIndex{200});
    move_cursor(app, 105, 105);
    app.update();
    // The new index reaches the stacking order in the first update, and the pointer is tested
    // against that order in the second.
    app.update();
    EXPECT_EQ(state(app, hud_widget), Interaction::Hovered);
    EXPECT_EQ(state(app, hud), Interaction::Hovered);
}

TEST(PresInteraction, HiddenAndUndisplayedNodesTakeNoPointer) {
    App app = headless_app();
    World& w = app.world();
    // Spawned first and thus lowest: the buttons below share its square and would cover it if they
    // took the pointer.
    const Entity under = spawn_button(w, 100, 100, 50);
    const Entity hidden = spawn_button(w, 100, 100, 50);
    // A hidden button is still part of the layout, so it is the visibility that must keep the
    // pointer away, not a missing box.
    w.insert(hidden, Visibility::Hidden);
    Node gone_parent;
    // Set on the parent alone; the child's own Node stays displayed, and its ComputedNode must
    // still report that it is not.
    gone_parent.display = Display::None;
    const Entity parent = w.spawn(gone_parent);
    const Entity gone = spawn_button(w, 100, 100, 50, parent);
    // A button that inherits its panel's hidden visibility.
    const Entity hidden_panel = w.spawn(Node{}, Visibility::Hidden);
    const Entity inherits = spawn_button(w, 100, 100, 50, hidden_panel);
    app.update();
    move_cursor(app, 120, 120);
    push(app, raw::MouseDown{MouseButton::Left});
    app.update();
    EXPECT_EQ(state(app, hidden), Interaction::None);
    EXPECT_EQ(state(app, gone), Interaction::None);
    EXPECT_EQ(state(app, inherits), Interaction::None);
    EXPECT_FALSE(w.get<ComputedNode>(gone)->displayed);
    // Reaching Pressed proves that the press went through the three buttons stacked above.
    EXPECT_EQ(state(app, under), Interaction::Pressed);
    // A pressed button taken out of the layout drops to None, although the button is still held.
    w.get_mut<Node>(under)->display = Display::None;
    // The first update takes the node out of the layout, and the second settles its state against
    // that layout.
    app.update();
    app.update();
    EXPECT_EQ(state(app, under), Interaction::None);
}

TEST(PresInteraction, LocalOrderFollowsTreeOrderAndZIndex) {
    App app = headless_app();
    World& w = app.world();
    Node root;
    root.width = Val::px(400);
    root.height = Val::px(400);
    const Entity r = w.spawn(root);
    const Entity first = spawn_button(w, 0, 0, 100, r);
    const Entity second = spawn_button(w, 0, 0, 100, r);
    app.update();
    move_cursor(app, 50, 50);
    app.update();
    EXPECT_EQ(state(app, second), Interaction::Hovered);  // later sibling is on top
    EXPECT_EQ(state(app, first), Interaction::None);
    // Raises the earlier sibling above the later one, so the index outweighs the tree order.
    w.insert(first, ZIndex{1});
    app.update();
    // No cursor event is sent here: the last position is kept and tested again, so the hover moves
    // to the other button when the order changes under a resting pointer.
    app.update();
    EXPECT_EQ(state(app, first), Interaction::Hovered);
    EXPECT_EQ(state(app, second), Interaction::None);
}

}  // namespace
