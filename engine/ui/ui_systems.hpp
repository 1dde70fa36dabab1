#pragma once

#include <unordered_map>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/flex.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text_layout.hpp"

namespace engine {

// The UI layer's own state (a resource): the layout tree of the last frame, the shaped texts and
// the stacking order that drawing and hit testing follow.
struct UiContext {
    struct StackItem {
        Entity entity;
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
        TextBlock block;
        bool seen = false;
    };

    flex::LayoutTree tree;
    std::vector<Entity> entities;  // tree index → entity
    std::unordered_map<Entity, CachedText> texts;
    // Bottom to top: the order nodes are drawn in (hit testing walks it backwards).
    std::vector<StackItem> stack;
};

// PostUpdate, after transform and visibility propagation: lays out every node tree against the
// window and the UI scale, writes ComputedNode and the nodes' GlobalTransform (centre, and the
// accumulated transform scale) where they changed, and rebuilds the stacking order.
void layout_ui(World& world);

// PreUpdate: hover and press from the previous frame's layout, the cursor and the left button.
// A node becomes Pressed only in the frame the press begins over it, stays Pressed while the
// button is held, and is written only on a real transition.
void update_interaction(World& world);

}  // namespace engine
