#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/color/color.hpp"
#include "engine/ecs/world.hpp"
#include "engine/transform/transform.hpp"
#include "engine/transform/vec.hpp"
#include "engine/transform/visibility.hpp"

namespace engine {

// A UI length: automatic, logical pixels (multiplied by the UI scale) or a percentage of the
// containing block.
struct Val {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0.0F;

    [[nodiscard]] static constexpr Val px(float v) { return {Kind::Px, v}; }
    [[nodiscard]] static constexpr Val percent(float v) { return {Kind::Percent, v}; }
    [[nodiscard]] static constexpr Val automatic() { return {}; }
    [[nodiscard]] constexpr bool is_auto() const { return kind == Kind::Auto; }

    friend constexpr bool operator==(const Val&, const Val&) = default;
};

// Four edges; an unset edge is Auto (for margins, padding and borders that means 0).
struct UiRect {
    Val left;
    Val right;
    Val top;
    Val bottom;

    [[nodiscard]] static constexpr UiRect all(Val v) { return {v, v, v, v}; }
    [[nodiscard]] static constexpr UiRect axes(Val horizontal, Val vertical) {
        return {horizontal, horizontal, vertical, vertical};
    }
    [[nodiscard]] static constexpr UiRect horizontal(Val v) { return {v, v, {}, {}}; }
    [[nodiscard]] static constexpr UiRect vertical(Val v) { return {{}, {}, v, v}; }

    friend constexpr bool operator==(const UiRect&, const UiRect&) = default;
};

enum class Display : std::uint8_t { Flex, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class JustifyContent : std::uint8_t { Start, End, Center, SpaceBetween };
enum class AlignItems : std::uint8_t { Stretch, Start, End, Center };
enum class AlignSelf : std::uint8_t { Auto, Stretch, Start, End, Center };

// What a node does with content that is larger than its content box, per axis: let it show
// (Visible), cut it at the content box (Clip), or cut it and let the mouse wheel scroll it
// (Scroll). A clipping node also cuts hover and presses to its box.
enum class OverflowAxis : std::uint8_t { Visible, Clip, Scroll };
struct Overflow {
    OverflowAxis x = OverflowAxis::Visible;
    OverflowAxis y = OverflowAxis::Visible;

    [[nodiscard]] static constexpr Overflow clip() {
        return {OverflowAxis::Clip, OverflowAxis::Clip};
    }
    [[nodiscard]] static constexpr Overflow clip_x() {
        return {OverflowAxis::Clip, OverflowAxis::Visible};
    }
    [[nodiscard]] static constexpr Overflow scroll_y() {
        return {OverflowAxis::Clip, OverflowAxis::Scroll};
    }
    [[nodiscard]] constexpr bool clips() const {
        return x != OverflowAxis::Visible || y != OverflowAxis::Visible;
    }

    friend constexpr bool operator==(const Overflow&, const Overflow&) = default;
};

// A UI node and its layout style. Sizes are border-box (padding and border inside the width).
// The defaults: in the parent's flow, a row, children stretched across, sized by content, no
// margin, padding or border.
struct Node {
    Display display = Display::Flex;
    PositionType position_type = PositionType::Relative;
    // Insets: offsets for an absolute node, shifts from the flow position for a relative one.
    Val left;
    Val right;
    Val top;
    Val bottom;

    Val width;
    Val height;
    Val min_width;
    Val min_height;
    Val max_width;
    Val max_height;

    UiRect margin;
    UiRect padding;
    UiRect border;

    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    JustifyContent justify_content = JustifyContent::Start;
    AlignItems align_items = AlignItems::Stretch;
    AlignSelf align_self = AlignSelf::Auto;
    float flex_grow = 0.0F;
    float flex_shrink = 1.0F;
    Val flex_basis;
    Val row_gap;
    Val column_gap;
    Overflow overflow;

    friend bool operator==(const Node&, const Node&) = default;
};

// Written by the layout: the node's border-box size in logical window pixels (after the UI
// scale, before any transform scale) and its centre in the same units. The centre is also the
// translation of the node's GlobalTransform.
struct ComputedNode {
    Vec2 size;
    Vec2 centre;
    // False when the node or an ancestor has display none: it takes no room and is not drawn.
    bool displayed = true;

    [[nodiscard]] Vec2 top_left() const { return centre - size * 0.5F; }
    friend bool operator==(const ComputedNode&, const ComputedNode&) = default;
};

// How far the content of a clipping node is scrolled from its start, in the units of
// ComputedNode. The layout keeps it between 0 and what the content's overflow allows (kEnd asks
// for the end), so it always holds the scroll that is shown. Content that overflows its box on
// the start side too (a centred panel taller than its parent) counts from its own start, so all
// of it can be scrolled into view.
struct ScrollPosition {
    static constexpr float kEnd = std::numeric_limits<float>::max();
    Vec2 offset;
};

struct BackgroundColor {
    Color color = colors::kTransparent;
};
struct BorderColor {
    Color color = colors::kTransparent;
};

// Order among siblings (higher draws later and is hit first).
struct ZIndex {
    int value = 0;
};
// Lifts the node and its subtree out of its parent's order into the window-wide one: nodes with
// a higher index are above every node with a lower one (nodes without it count as 0).
struct GlobalZIndex {
    int value = 0;
};

// Whether the pointer stops at this node or reaches the nodes beneath it.
enum class FocusPolicy : std::uint8_t { Pass, Block };

enum class Interaction : std::uint8_t { None, Hovered, Pressed };

// A node that takes presses: it carries an Interaction and blocks the pointer unless its
// FocusPolicy says otherwise.
struct Button {};

// Interface zoom: multiplies every UI length and font size, not the world.
struct UiScale {
    float value = 1.0F;
};

// Whether the cursor lies over a node that takes the pointer (a button, or a panel that blocks
// it), as of this frame's interaction update: what lies beneath the interface, the world
// included, should not react to the pointer then.
struct PointerOverUi {
    bool value = false;
};

// One run of text with its own size (logical px before the UI scale) and colour.
struct TextSection {
    std::string value;
    float font_size = 16.0F;
    Color color = colors::kWhite;
};

// How a text wider than its node is fitted: broken into lines at word boundaries (a word wider
// than the node is cut at the node's edge), or kept on one line and cut with an ellipsis, which
// lets the text shrink in a row instead of pushing its neighbours away.
enum class TextWrap : std::uint8_t { Words, Ellipsis };

// The text of a UI node, left-aligned and fitted to the node's width as `wrap` says; "\n" breaks
// a line. Nothing of it is drawn outside the node's box.
struct Text {
    std::vector<TextSection> sections;
    TextWrap wrap = TextWrap::Words;

    [[nodiscard]] static Text from_section(std::string value, float font_size, Color color) {
        Text t;
        t.sections.push_back(TextSection{std::move(value), font_size, color});
        return t;
    }
};

// A UI node always has its computed box, colours, order, visibility and a transform (whose scale
// draws the subtree scaled about the node's centre without changing the layout); its
// GlobalTransform is the layout's to write, not the transform propagation's.
template <>
struct ComponentHooks<Node> {
    static void on_insert(World& w, Entity e) {
        if (!w.has<ComputedNode>(e)) {
            w.insert(e, ComputedNode{});
        }
        if (!w.has<Transform>(e)) {
            w.insert(e, Transform{});
        }
        if (!w.has<Visibility>(e)) {
            w.insert(e, Visibility::Inherited);
        }
        if (!w.has<PlacedByLayout>(e)) {
            w.insert(e, PlacedByLayout{});
        }
    }
};

// A Text is drawn only as a UI node: one spawned without a Node gets a default one (a Node inserted
// after it replaces that).
template <>
struct ComponentHooks<Text> {
    static void on_insert(World& w, Entity e) {
        if (!w.has<Node>(e)) {
            w.insert(e, Node{});
        }
    }
};

template <>
struct ComponentHooks<Button> {
    static void on_insert(World& w, Entity e) {
        if (!w.has<Interaction>(e)) {
            w.insert(e, Interaction::None);
        }
        if (!w.has<FocusPolicy>(e)) {
            w.insert(e, FocusPolicy::Block);
        }
    }
};

}  // namespace engine
