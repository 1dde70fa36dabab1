#pragma once

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/world.hpp"
#include "engine/input/input_events.hpp"
#include "engine/ui/flex.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text_layout.hpp"

namespace engine {

// The UI layer's own state (a resource): the layout tree of the last frame, the shaped texts and
// the stacking order that drawing and hit testing follow.
struct UiContext {
    // A rectangle in logical window px, as drawn (after transform scales); the default holds
    // everything.
    struct Clip {
        float x0 = -std::numeric_limits<float>::infinity();
        float y0 = -std::numeric_limits<float>::infinity();
        float x1 = std::numeric_limits<float>::infinity();
        float y1 = std::numeric_limits<float>::infinity();

        [[nodiscard]] bool contains(Vec2 p) const {
            return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
        }
        [[nodiscard]] Clip intersect(const Clip& o) const {
            return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        }
    };

    struct StackItem {
        Entity entity;
        // What the clipping ancestors leave of the window for this node: nothing of it is drawn,
        // hovered or pressed outside.
        Clip clip;
        // How far a clipping node can scroll its content (0: it fits).
        Vec2 scroll_max;
        // Border widths (left, right, top, bottom) and the offset of the content box from the
        // border box's top-left, in logical window px before any transform scale.
        float border[4] = {0.0F, 0.0F, 0.0F, 0.0F};
        Vec2 content_offset;
        // The node's text broken into lines, or null.
        const TextBlock* text = nullptr;
    };

    struct CachedText {
        std::vector<TextSection> sections;  // value and size as shaped (colours are read live)
        float scale = 0.0F;
        ShapedText shaped;
        float memo_width[2] = {-1.0F, -1.0F};
        TextSize memo_size[2];
        std::uint8_t memo_next = 0;
        float block_width = -1.0F;
        TextWrap wrap = TextWrap::Words;
        TextBlock block;
        bool seen = false;
    };

    flex::LayoutTree tree;
    std::vector<Entity> entities;  // tree index → entity
    std::unordered_map<Entity, CachedText> texts;
    // Bottom to top: the order nodes are drawn in (hit testing walks it backwards).
    std::vector<StackItem> stack;
    EventCursor<MouseWheel> wheel;
    // For each node with an Interaction that can take the pointer: the first picture
    // (ShownFrames numbering) that showed it since it last could not.
    std::unordered_map<Entity, std::uint64_t> shown_since;
};

// PostUpdate, after transform and visibility propagation: lays out every node tree against the
// window and the UI scale, writes ComputedNode and the nodes' GlobalTransform (centre, and the
// accumulated transform scale) where they changed, and rebuilds the stacking order.
void layout_ui(World& world);

// PreUpdate: the mouse wheel scrolls the topmost node under the cursor that scrolls on that axis
// and has content beyond its box (from the previous frame's layout); one line is
// kWheelLinePx logical px, multiplied by the UI scale.
inline constexpr float kWheelLinePx = 40.0F;
void scroll_ui(World& world);

// PreUpdate: hover and press from the previous frame's layout, the cursor and the left button.
// A node becomes Pressed only in the frame the press begins over it, and only when the picture
// the press was made on already showed it (a double click, whose further presses count as made
// with the first, never reaches the button that the first click put in its place); it stays Pressed
// while the button is held, and is written only on a real transition.
void update_interaction(World& world);

}  // namespace engine
