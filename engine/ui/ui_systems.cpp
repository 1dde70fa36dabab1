/*
 * Lays out the UI nodes and then applies wheel and pointer input to the result. layout_ui rebuilds
 * the flex tree from the entities, writes the computed boxes and transforms back to them, and
 * leaves in UiContext a stack of nodes ordered from lowest to highest. scroll_ui and
 * update_interaction walk that stack backwards to meet the topmost node first, so they work on the
 * latest layout and find nothing before the first one. A scroll offset changed by scroll_ui
 * reaches the boxes at the next layout_ui, which may correct it.
 */
#include "engine/ui/ui_systems.hpp"

#include <algorithm>
#include <limits>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/input/button_input.hpp"
#include "engine/input/keycode.hpp"
#include "engine/transform/propagate.hpp"
#include "engine/transform/transform.hpp"
#include "engine/transform/visibility.hpp"
#include "engine/window/window.hpp"

namespace engine {

namespace {

// Compares the strings and font sizes, section by section, to decide whether the cached pieces can
// be kept.
bool same_shape(const std::vector<TextSection>& a, const std::vector<TextSection>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].value != b[i].value || a[i].font_size != b[i].font_size) {
            return false;
        }
    }
    return true;
}

// Answers the flex tree's questions about text sizes from the cache in UiContext. Node numbers are
// indices into ctx.entities, so that list must match the tree. It holds references only and must
// not outlive the layout call that made it.
class TextMeasurer final : public flex::Measurer {
  public:
    TextMeasurer(World& world, UiContext& ctx, FontLibrary& fonts, float scale)
        : world_(world), ctx_(ctx), fonts_(fonts), scale_(scale) {}

    // Returns the cache entry of a node, shaped for its present text and scale. The indexing
    // creates the entry on first use.
    UiContext::CachedText& cached(std::uint32_t node) {
        const Entity e = ctx_.entities[node];
        UiContext::CachedText& c = ctx_.texts[e];
        const Text* text = world_.get<Text>(e);
        static const std::vector<TextSection> kEmpty;
        const std::vector<TextSection>& sections = text != nullptr ? text->sections : kEmpty;
        const TextWrap wrap = text != nullptr ? text->wrap : TextWrap::Words;
        if (c.scale != scale_ || !same_shape(c.sections, sections)) {
            c.sections = sections;
            c.scale = scale_;
            c.shaped = ShapedText::shape(fonts_, sections, scale_);
            // A negative width marks an empty slot, since both the memo and the finished lines are
            // looked up by comparing widths for equality.
            c.memo_width[0] = c.memo_width[1] = -1.0F;
            c.block_width = -1.0F;
        }
        // The pieces do not depend on the wrap mode, so a change of mode discards only the sizes
        // and lines.
        if (c.wrap != wrap) {
            c.wrap = wrap;
            c.memo_width[0] = c.memo_width[1] = -1.0F;
            c.block_width = -1.0F;
        }
        // Marks the entry as used by the present layout; layout_ui clears the marks beforehand and
        // erases unmarked entries afterwards.
        c.seen = true;
        return c;
    }

    flex::Size measure(std::uint32_t node, float max_width) override {
        UiContext::CachedText& c = cached(node);
        // Two slots are enough when the layout alternates between two widths: asking for 200, 80,
        // 200, 80 measures only twice. A third width replaces the slot written longest ago.
        for (int i = 0; i < 2; ++i) {
            if (c.memo_width[i] == max_width) {
                return {c.memo_size[i].width, c.memo_size[i].height};
            }
        }
        const TextSize s = measure_text(c.shaped, max_width, c.wrap);
        c.memo_width[c.memo_next] = max_width;
        c.memo_size[c.memo_next] = s;
        c.memo_next = static_cast<std::uint8_t>(1 - c.memo_next);
        return {s.width, s.height};
    }

  private:
    World& world_;
    UiContext& ctx_;
    FontLibrary& fonts_;
    float scale_;
};

// Resolves pixel values only; a Val of another kind counts as 0.
float px_or_zero(Val v, float scale) { return v.kind == Val::Kind::Px ? v.value * scale : 0.0F; }

// A scale and a shift per axis, without rotation; the default leaves points where they are.
struct Affine {
    float sx = 1.0F;
    float sy = 1.0F;
    float tx = 0.0F;
    float ty = 0.0F;
    [[nodiscard]] Vec2 apply(Vec2 p) const { return {sx * p.x + tx, sy * p.y + ty}; }
};

// Adds a node before its children, so a parent's index is always lower than theirs. Tree and
// ctx.entities grow together, which lets one index serve both.
void add_subtree(World& world, UiContext& ctx, Entity e, std::uint32_t parent) {
    const Node* node = world.get<Node>(e);
    const std::uint32_t idx = ctx.tree.add(node, parent, world.has<Text>(e));
    ctx.entities.push_back(e);
    if (const ScrollPosition* scroll = world.get<ScrollPosition>(e)) {
        ctx.tree.set_scroll(idx, scroll->offset.x, scroll->offset.y);
    }
    if (const Children* children = world.get<Children>(e)) {
        for (const Entity c : *children) {
            // A child without a Node ends the branch. Nodes further down have a parent that is no
            // Node, so layout_ui picks them up as roots.
            if (world.has<Node>(c)) {
                add_subtree(world, ctx, c, idx);
            }
        }
    }
}

// Depth-first within one stacking context; children by local index (stable), skipping those that
// open a context of their own.
void collect_context(World& world, Entity e, std::vector<Entity>& out) {
    // The node goes in before its children and therefore lies below them, even those with a
    // negative ZIndex.
    out.push_back(e);
    const Children* children = world.get<Children>(e);
    if (children == nullptr) {
        return;
    }
    std::vector<std::pair<int, Entity>> kids;
    for (const Entity c : *children) {
        // A child with a GlobalZIndex gets its own context in layout_ui and would be listed twice
        // if it were followed here.
        if (!world.has<Node>(c) || world.has<GlobalZIndex>(c)) {
            continue;
        }
        const ZIndex* z = world.get<ZIndex>(c);
        // A missing ZIndex counts as 0, so siblings with 1, none and -1 come out as third, second,
        // first.
        kids.emplace_back(z != nullptr ? z->value : 0, c);
    }
    std::stable_sort(kids.begin(), kids.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [z, c] : kids) {
        collect_context(world, c, out);
    }
}

}  // namespace

void layout_ui(World& world) {
    UiContext* ctx_ptr = world.get_resource_mut<UiContext>();
    FontLibrary* fonts = world.get_resource_mut<FontLibrary>();
    const Window* window = world.get_resource<Window>();
    // Without one of these resources the previous layout stays in place untouched.
    if (ctx_ptr == nullptr || fonts == nullptr || window == nullptr) {
        return;
    }
    UiContext& ctx = *ctx_ptr;
    const UiScale* ui_scale = world.get_resource<UiScale>();
    const float scale = ui_scale != nullptr && ui_scale->value > 0.0F ? ui_scale->value : 1.0F;

    // Tree and entity list are rebuilt on every call; only the text cache and the shown_since
    // record carry over from the last one.
    ctx.tree.clear();
    ctx.entities.clear();
    std::vector<Entity> roots;
    for (auto [e, node] : world.query<Entity, const Node&>()) {
        (void)node;
        const Parent* p = world.get<Parent>(e);
        if (p == nullptr || !world.has<Node>(p->entity)) {
            roots.push_back(e);
        }
    }
    for (const Entity r : roots) {
        add_subtree(world, ctx, r, flex::LayoutTree::kNoParent);
    }
    // Has to happen before compute, which sets the marks again through the measurer.
    for (auto& [e, c] : ctx.texts) {
        c.seen = false;
    }
    TextMeasurer measurer(world, ctx, *fonts, scale);
    ctx.tree.compute(window->width, window->height, scale, &measurer);
    // A text whose box the layout could size without asking (a width and a height, or insets on
    // both sides) was never measured; it is shaped here so that it still has lines to draw.
    for (std::uint32_t i = 0; i < ctx.entities.size(); ++i) {
        // For a text that was measured this finds the pieces ready. A hidden text that was not
        // measured stays unmarked and loses its cache entry below.
        if (ctx.tree.box(i).displayed && world.has<Text>(ctx.entities[i])) {
            (void)measurer.cached(i);
        }
    }

    // Results, and the accumulated transform scale about each node's centre; what the clipping
    // ancestors leave for each node, and for its children.
    std::vector<Affine> maps(ctx.entities.size());
    std::vector<UiContext::Clip> clips(ctx.entities.size());
    std::vector<UiContext::Clip> child_clips(ctx.entities.size());
    // Parents come before children in this order, so maps[p] and child_clips[p] are already filled
    // when a child reads them.
    for (std::uint32_t i = 0; i < ctx.entities.size(); ++i) {
        const Entity e = ctx.entities[i];
        const flex::LayoutTree::Box& b = ctx.tree.box(i);
        const std::uint32_t p = ctx.tree.parent(i);
        const Affine parent_map = p == flex::LayoutTree::kNoParent ? Affine{} : maps[p];
        const Vec2 centre{b.x + b.width * 0.5F, b.y + b.height * 0.5F};
        const Transform* local = world.get<Transform>(e);
        const float lsx = local != nullptr ? local->scale.x : 1.0F;
        const float lsy = local != nullptr ? local->scale.y : 1.0F;
        const Vec2 global_centre = parent_map.apply(centre);
        // The shift is chosen so that the node's own scale leaves its centre in place. With no
        // parent scale, a centre at 100 and a scale of 2, tx is 100 - 200 = -100: the centre maps
        // to 100 and a child point at 110 to 120.
        maps[i] = Affine{parent_map.sx * lsx, parent_map.sy * lsy,
                         global_centre.x - parent_map.sx * lsx * centre.x,
                         global_centre.y - parent_map.sy * lsy * centre.y};

        // A node is cut only by its ancestors; its own overflow setting affects just the clip
        // passed to its children.
        clips[i] = p == flex::LayoutTree::kNoParent ? UiContext::Clip{} : child_clips[p];
        child_clips[i] = clips[i];
        if (const Node& n = *world.get<Node>(e); n.overflow.clips()) {
            // The content box as drawn.
            const Vec2 a = maps[i].apply(
                {b.x + px_or_zero(n.border.left, scale) + px_or_zero(n.padding.left, scale),
                 b.y + px_or_zero(n.border.top, scale) + px_or_zero(n.padding.top, scale)});
            const Vec2 z = maps[i].apply({b.x + b.width - px_or_zero(n.border.right, scale) -
                                              px_or_zero(n.padding.right, scale),
                                          b.y + b.height - px_or_zero(n.border.bottom, scale) -
                                              px_or_zero(n.padding.bottom, scale)});
            // An axis that stays Visible keeps the default bounds of Clip, the value that roots
            // start with.
            UiContext::Clip own;
            if (n.overflow.x != OverflowAxis::Visible) {
                own.x0 = a.x;
                own.x1 = z.x;
            }
            if (n.overflow.y != OverflowAxis::Visible) {
                own.y0 = a.y;
                own.y1 = z.y;
            }
            child_clips[i] = clips[i].intersect(own);
        }
        // Stores the offset that the layout really applied, which may differ from the requested
        // one. Comparing first leaves an unchanged component unwritten, as with the two components
        // below.
        if (const ScrollPosition* old = world.get<ScrollPosition>(e)) {
            const flex::LayoutTree::Scroll& applied = ctx.tree.scroll(i);
            const Vec2 offset{applied.x, applied.y};
            if (!(old->offset == offset)) {
                world.get_mut<ScrollPosition>(e)->offset = offset;
            }
        }

        // The size is the layout size without transform scale, while the centre is the mapped one.
        // The scale goes into the GlobalTransform instead.
        const ComputedNode computed{{b.width, b.height}, global_centre, b.displayed};
        if (const ComputedNode* old = world.get<ComputedNode>(e); old == nullptr) {
            world.insert(e, computed);
        } else if (!(*old == computed)) {
            *world.get_mut<ComputedNode>(e) = computed;
        }
        GlobalTransform g;
        g.a = maps[i].sx;
        g.d = maps[i].sy;
        g.t = Vec3{global_centre.x, global_centre.y, 0.0F};
        if (const GlobalTransform* old = world.get<GlobalTransform>(e);
            old == nullptr || !(*old == g)) {
            if (GlobalTransform* m = world.get_mut<GlobalTransform>(e)) {
                *m = g;
            } else {
                world.insert(e, g);
            }
        }
    }

    // Entities below a node that the layout does not place follow the node's new placement.
    for (const Entity e : ctx.entities) {
        // This needs the final GlobalTransform of the nodes, so it runs after the loop that writes
        // them.
        const Children* children = world.get<Children>(e);
        if (children != nullptr && std::any_of(children->begin(), children->end(), [&](Entity c) {
                return !world.has<PlacedByLayout>(c);
            })) {
            propagate_transforms_below(world, e);
        }
    }

    // Text lines at the final content width.
    std::unordered_map<Entity, std::uint32_t> index_of;
    index_of.reserve(ctx.entities.size());
    for (std::uint32_t i = 0; i < ctx.entities.size(); ++i) {
        index_of.emplace(ctx.entities[i], i);
    }
    // Erasing comes before the stack is built, so no stack item can point to the lines of an
    // erased entry.
    std::erase_if(ctx.texts, [](const auto& kv) { return !kv.second.seen; });

    // This layout becomes the next picture.
    const ShownFrames* shown = world.get_resource<ShownFrames>();
    // With a count of 7, a node that first appears now is recorded under 8. A press made on
    // picture 7 then does not count for it in update_interaction.
    const std::uint64_t picture = shown != nullptr ? shown->count + 1 : 0;
    std::unordered_map<Entity, std::uint64_t> shown_since;
    for (std::uint32_t i = 0; i < ctx.entities.size(); ++i) {
        const Entity e = ctx.entities[i];
        const InheritedVisibility* v = world.get<InheritedVisibility>(e);
        // Only nodes that can be seen and have an Interaction are recorded. One that is hidden
        // during a layout drops out of the new map and gets a later number when it returns.
        if (!world.has<Interaction>(e) || !ctx.tree.box(i).displayed ||
            (v != nullptr && !v->visible)) {
            continue;
        }
        const auto it = ctx.shown_since.find(e);
        shown_since.emplace(e, it != ctx.shown_since.end() ? it->second : picture);
    }
    ctx.shown_since = std::move(shown_since);

    // Stacking contexts: every root at index 0 unless it has a global index, every node with a
    // global index on its own; stable by index, then tree order.
    std::vector<std::pair<int, Entity>> contexts;
    for (const Entity e : ctx.entities) {
        const GlobalZIndex* gz = world.get<GlobalZIndex>(e);
        const Parent* p = world.get<Parent>(e);
        const bool root = p == nullptr || !world.has<Node>(p->entity);
        // A nested node with a global index leaves its parent's place in the order but still keeps
        // the clip of its layout ancestors, because clips go by tree index.
        if (gz != nullptr || root) {
            contexts.emplace_back(gz != nullptr ? gz->value : 0, e);
        }
    }
    std::stable_sort(contexts.begin(), contexts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Entity> order;
    order.reserve(ctx.entities.size());
    for (const auto& [z, e] : contexts) {
        collect_context(world, e, order);
    }

    ctx.stack.clear();
    ctx.stack.reserve(order.size());
    for (const Entity e : order) {
        const Node& n = *world.get<Node>(e);
        UiContext::StackItem item;
        item.entity = e;
        const std::uint32_t idx = index_of[e];
        item.clip = clips[idx];
        item.scroll_max = {ctx.tree.scroll(idx).max_x, ctx.tree.scroll(idx).max_y};
        // The order is left, right, top, bottom; the content offset below uses entries 0 and 2.
        item.border[0] = px_or_zero(n.border.left, scale);
        item.border[1] = px_or_zero(n.border.right, scale);
        item.border[2] = px_or_zero(n.border.top, scale);
        item.border[3] = px_or_zero(n.border.bottom, scale);
        item.content_offset = {item.border[0] + px_or_zero(n.padding.left, scale),
                               item.border[2] + px_or_zero(n.padding.top, scale)};
        if (auto it = ctx.texts.find(e); it != ctx.texts.end()) {
            UiContext::CachedText& c = it->second;
            const flex::LayoutTree::Box& b = ctx.tree.box(idx);
            // A box of 200 with borders of 2 and paddings of 8 on both sides leaves 200 - 10 - 2 -
            // 8 = 180 for the text.
            const float content_w = b.width - item.content_offset.x - item.border[1] -
                                    px_or_zero(n.padding.right, scale);
            // Lines are rebuilt only for a new width, or after cached() has reset block_width
            // because the text, scale or wrap mode changed.
            if (c.block_width != content_w) {
                c.block = c.wrap == TextWrap::Ellipsis ? ellipsize_text(*fonts, c.shaped, content_w)
                                                       : break_text(c.shaped, content_w);
                c.block_width = content_w;
            }
            // Points into the cache in ctx.texts, so the item is good only until a later layout
            // changes or erases that entry.
            item.text = &c.block;
        }
        ctx.stack.push_back(item);
    }
}

void scroll_ui(World& world) {
    UiContext* ctx = world.get_resource_mut<UiContext>();
    const Events<MouseWheel>* events = world.get_resource<Events<MouseWheel>>();
    const Window* window = world.get_resource<Window>();
    if (ctx == nullptr || events == nullptr) {
        return;
    }
    Vec2 lines;
    Vec2 pixels;
    for (const MouseWheel& e : ctx->wheel.read(*events)) {
        // The units are summed apart because lines still have to be multiplied by kWheelLinePx and
        // the UI scale, while pixels are used as they are. At a scale of 1.5, two lines up lower
        // the offset by 3 * kWheelLinePx.
        Vec2& sum = e.unit == MouseScrollUnit::Line ? lines : pixels;
        sum = sum + Vec2{e.x, e.y};
    }
    if ((lines == Vec2{} && pixels == Vec2{}) || window == nullptr || !window->cursor_position) {
        return;
    }
    const UiScale* ui_scale = world.get_resource<UiScale>();
    const float scale = ui_scale != nullptr && ui_scale->value > 0.0F ? ui_scale->value : 1.0F;
    // Turning the wheel away from the player (positive y) shows what lies above; positive x
    // what lies to the right.
    const Vec2 by{(lines.x * kWheelLinePx * scale) + pixels.x,
                  -((lines.y * kWheelLinePx * scale) + pixels.y)};
    const Vec2 p = *window->cursor_position;
    // The room is the whole scroll range, not what is left of it. A node already at its end still
    // takes the wheel, and the nodes beneath it do not move.
    const auto scrolls = [](OverflowAxis a, float room, float step) {
        return a == OverflowAxis::Scroll && room > 0.0F && step != 0.0F;
    };
    for (auto it = ctx->stack.rbegin(); it != ctx->stack.rend(); ++it) {
        const Entity e = it->entity;
        const Node* node = world.get<Node>(e);
        const ComputedNode* c = world.get<ComputedNode>(e);
        // The stack dates from the last layout, so the components are looked up again and may be
        // gone by now.
        if (node == nullptr || c == nullptr || !c->displayed || !it->clip.contains(p)) {
            continue;
        }
        const bool x = scrolls(node->overflow.x, it->scroll_max.x, by.x);
        const bool y = scrolls(node->overflow.y, it->scroll_max.y, by.y);
        const Vec2 half = c->size * 0.5F;
        // Left and top edges belong to the box, right and bottom edges do not, so a point on the
        // border between two neighbours hits just one. A node that cannot scroll in the wanted
        // direction is passed over and the next one below is tried.
        if ((!x && !y) || p.x < c->centre.x - half.x || p.x >= c->centre.x + half.x ||
            p.y < c->centre.y - half.y || p.y >= c->centre.y + half.y) {
            continue;
        }
        ScrollPosition* scroll = world.get_mut<ScrollPosition>(e);
        if (scroll == nullptr) {
            world.insert(e, ScrollPosition{});
            scroll = world.get_mut<ScrollPosition>(e);
        }
        if (x) {
            // The range is above 0 here, as scrolls() checked, so the bounds given to clamp are in
            // order.
            scroll->offset.x = std::clamp(scroll->offset.x + by.x, 0.0F, it->scroll_max.x);
        }
        if (y) {
            scroll->offset.y = std::clamp(scroll->offset.y + by.y, 0.0F, it->scroll_max.y);
        }
        // At most one node scrolls per call; movement on an axis it does not scroll is not passed
        // on.
        return;
    }
}

void update_interaction(World& world) {
    const UiContext* ctx = world.get_resource<UiContext>();
    const Window* window = world.get_resource<Window>();
    const auto* mouse = world.get_resource<ButtonInput<MouseButton>>();
    if (ctx == nullptr || window == nullptr || mouse == nullptr) {
        return;
    }
    const bool just_pressed = mouse->just_pressed(MouseButton::Left);
    const bool held = mouse->pressed(MouseButton::Left);
    const ShownFrames* shown = world.get_resource<ShownFrames>();
    // The picture the press was made on (the latest when nobody counts them); the node must have
    // been on it.
    const std::uint64_t press_on = shown != nullptr && shown->left_press_on
                                       ? *shown->left_press_on
                                       : std::numeric_limits<std::uint64_t>::max();
    // The largest number stands for a press whose picture is unknown, and then every node counts
    // as seen. Otherwise a node without a record was not on display and cannot take the press.
    const auto seen_when_pressed = [&](Entity e) {
        if (press_on == std::numeric_limits<std::uint64_t>::max()) {
            return true;
        }
        const auto it = ctx->shown_since.find(e);
        return it != ctx->shown_since.end() && it->second <= press_on;
    };

    // A node without InheritedVisibility counts as visible, but one without a ComputedNode has not
    // been laid out and is refused.
    const auto eligible = [&](Entity e) {
        const ComputedNode* c = world.get<ComputedNode>(e);
        const InheritedVisibility* v = world.get<InheritedVisibility>(e);
        return c != nullptr && c->displayed && (v == nullptr || v->visible);
    };

    std::vector<Entity> hovered;
    bool blocked = false;
    if (window->cursor_position) {
        const Vec2 p = *window->cursor_position;
        const auto& stack = ctx->stack;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            const Entity e = it->entity;
            // Entities may have been despawned since the stack was built, so this is checked
            // before their components are read.
            if (!world.alive(e) || !eligible(e)) {
                continue;
            }
            // The layout box around the node's global centre: a transform scale moves the centre
            // of scaled descendants but does not grow the box that takes the pointer.
            const ComputedNode& c = *world.get<ComputedNode>(e);
            const Vec2 half = c.size * 0.5F;
            if (p.x < c.centre.x - half.x || p.x >= c.centre.x + half.x ||
                p.y < c.centre.y - half.y || p.y >= c.centre.y + half.y || !it->clip.contains(p)) {
                continue;
            }
            // Recorded before the focus policy is looked at, so a blocking node is itself hovered
            // while those beneath it are not.
            if (world.has<Interaction>(e)) {
                hovered.push_back(e);
            }
            // A node without a FocusPolicy lets the pointer through to the nodes below.
            const FocusPolicy* f = world.get<FocusPolicy>(e);
            if (f != nullptr && *f == FocusPolicy::Block) {
                blocked = true;
                break;
            }
        }
    }
    // True only when a blocking node lies under the cursor; hovering nodes that let the pointer
    // through does not set it, and without a cursor it becomes false.
    if (const PointerOverUi* over = world.get_resource<PointerOverUi>();
        over != nullptr && over->value != blocked) {
        world.get_resource_mut<PointerOverUi>()->value = blocked;
    }

    // Goes over all entities with an Interaction, not just the stack, so those no longer under the
    // pointer are reset as well.
    for (auto [e, interaction] : world.query<Entity, Interaction&>()) {
        const Interaction current = interaction.read();
        const bool hit = std::find(hovered.begin(), hovered.end(), e) != hovered.end();
        Interaction next = Interaction::None;
        // The order of the cases matters. A hidden node loses its press even while the button is
        // held. Otherwise a pressed node stays Pressed until release, even if the pointer leaves
        // it; released outside, it goes to None, and released inside, to Hovered. A new press on a
        // node that was not yet on the picture gives only Hovered.
        if (!eligible(e)) {
            next = Interaction::None;
        } else if (hit && just_pressed && seen_when_pressed(e)) {
            next = Interaction::Pressed;
        } else if (current == Interaction::Pressed && held) {
            next = Interaction::Pressed;
        } else if (hit) {
            next = Interaction::Hovered;
        }
        if (next != current) {
            *interaction = next;
        }
    }
}

}  // namespace engine
