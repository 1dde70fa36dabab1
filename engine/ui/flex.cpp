#include "engine/ui/flex.hpp"

#include <algorithm>
#include <cmath>

namespace engine::flex {

namespace {

// Marks a size as not known. NaN compares unequal to everything, itself included, so the test for
// it is def and not ==.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Slack for line breaking, so that sizes that add up exactly (8 × 46 = 368) are not split by
// rounding.
constexpr float kFitSlack = 0.01F;

bool def(float v) { return !std::isnan(v); }

// Pixels are multiplied by the scale, but percentages are not, because their base is already in
// scaled units: at scale 2, 10 px gives 20, while 50% of a base of 300 gives 150. A percentage of
// an unknown base is unknown, just like Auto.
float resolve(Val v, float base, float scale) {
    switch (v.kind) {
        case Val::Kind::Px:
            return v.value * scale;
        case Val::Kind::Percent:
            return def(base) ? base * v.value / 100.0F : kNaN;
        case Val::Kind::Auto:
            break;
    }
    return kNaN;
}

// Used for margins, paddings, borders, insets of an edge and gaps, where Auto or an unresolvable
// percentage counts as 0.
float resolve_or_zero(Val v, float base, float scale) {
    const float r = resolve(v, base, scale);
    return def(r) ? r : 0.0F;
}

// A minimum beats a maximum, as in CSS.
float clamp_size(float v, float lo, float hi) {
    if (def(hi)) {
        v = std::min(v, hi);
    }
    // Applied last so that the minimum wins: a value of 40 with hi 30 and lo 50 becomes 30 and
    // then 50.
    if (def(lo)) {
        v = std::max(v, lo);
    }
    return v;
}

// A size fixed from outside the flow (a width, or two opposite insets) still obeys its own
// minimum and maximum.
float clamp_known(float v, Val min, Val max, float base, float scale) {
    return def(v) ? clamp_size(v, resolve(min, base, scale), resolve(max, base, scale)) : v;
}

// Unknown sizes must match each other in the cache keys; with == alone, an input holding a NaN
// would not find its own entry again.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct Edges {
    float l = 0.0F;
    float r = 0.0F;
    float t = 0.0F;
    float b = 0.0F;
};

// One base serves all four sides. Callers pass a width, so a percentage on the top or bottom also
// refers to the width, as in CSS.
Edges resolve_edges(const UiRect& rect, float base, float scale) {
    return Edges{resolve_or_zero(rect.left, base, scale), resolve_or_zero(rect.right, base, scale),
                 resolve_or_zero(rect.top, base, scale), resolve_or_zero(rect.bottom, base, scale)};
}

// The child's own setting wins; Auto defers to the parent's align_items.
AlignSelf effective_align(const Node& parent, const Node& child) {
    if (child.align_self != AlignSelf::Auto) {
        return child.align_self;
    }
    switch (parent.align_items) {
        case AlignItems::Stretch:
            return AlignSelf::Stretch;
        case AlignItems::Start:
            return AlignSelf::Start;
        case AlignItems::End:
            return AlignSelf::End;
        case AlignItems::Center:
            return AlignSelf::Center;
    }
    return AlignSelf::Stretch;
}

}  // namespace

namespace detail {

struct Container {
    const Node* style = nullptr;
    Edges pad;
    Edges bor;
    // Padding plus border across and down.
    float pbw = 0.0F;
    float pbh = 0.0F;
    float minw = kNaN;
    float maxw = kNaN;
    float minh = kNaN;
    float maxh = kNaN;
    // The border box as fixed from outside or by the style (NaN: from the content).
    float w = kNaN;
    float h = kNaN;
    bool row = true;
    bool wrap = false;
    // The content box; an indefinite axis is filled in once the content has decided it.
    float inner_w = kNaN;
    float inner_h = kNaN;
    float avail_main = 0.0F;
    float avail_cross = 0.0F;
    float gap_main = 0.0F;
    float gap_cross = 0.0F;

    float& inner_main() { return row ? inner_w : inner_h; }
    float& inner_cross() { return row ? inner_h : inner_w; }
    [[nodiscard]] float inner_main() const { return row ? inner_w : inner_h; }
    [[nodiscard]] float inner_cross() const { return row ? inner_h : inner_w; }
    // The border-box size for a content size, within the node's own minimum and maximum.
    [[nodiscard]] float finish_w(float content) const {
        return std::max(clamp_size(content + pbw, minw, maxw), pbw);
    }
    [[nodiscard]] float finish_h(float content) const {
        return std::max(clamp_size(content + pbh, minh, maxh), pbh);
    }
    // Where the content box starts, from the border box's corner.
    [[nodiscard]] float main_start() const { return row ? pad.l + bor.l : pad.t + bor.t; }
    [[nodiscard]] float cross_start() const { return row ? pad.t + bor.t : pad.l + bor.l; }
};

// Working state of one child during a single layout_uncached call. The main axis is the width in a
// row and the height in a column, and the cross axis is the other one. Sizes include padding and
// border but not margins.
struct FlexItem {
    std::uint32_t node = 0;
    // Margins along the main axis (start, end) and the cross axis.
    float mm_s = 0.0F;
    float mm_e = 0.0F;
    float mc_s = 0.0F;
    float mc_e = 0.0F;
    // The size before growing or shrinking: the basis, clamped to the limits and to padding plus
    // border.
    float hypo = 0.0F;
    // The smallest main size that shrinking may reach.
    float floor = 0.0F;
    // The floor is the content's minimum, worked out only when the line has to shrink.
    bool floor_pending = false;
    // Set once the size is settled, so that later rounds share the space among the others.
    bool frozen = false;
    float max_main = kNaN;
    // The main size after growing or shrinking.
    float target = 0.0F;
    float cross = 0.0F;
    float min_cross = kNaN;
    float max_cross = kNaN;
    float pb_cross = 0.0F;
    // True when the style gives no usable cross size, so it comes from the content and may be
    // stretched.
    bool cross_auto = true;
    AlignSelf align = AlignSelf::Stretch;
    float grow = 0.0F;
    float shrink = 1.0F;
};

// A run of consecutive entries in the flow list, from first up to but not including first + count;
// cross is the thickness of the line, margins included.
struct Line {
    std::size_t first = 0;
    std::size_t count = 0;
    float cross = 0.0F;
};

}  // namespace detail

namespace {

using detail::Container;
using detail::FlexItem;
using detail::Line;

// The main-axis room a line's items take at the given size (hypothetical or final), margins and
// gaps included.
float line_main_extent(const Line& line, const std::vector<FlexItem>& flow, float FlexItem::*size,
                       float gap_main) {
    float used = 0.0F;
    for (std::size_t i = line.first; i < line.first + line.count; ++i) {
        used += flow[i].*size + flow[i].mm_s + flow[i].mm_e;
    }
    // The guard matters for an empty line: count is unsigned, so count - 1 would wrap to a huge
    // number. Three items of 50 with a gap of 10 take 150 + 20 = 170.
    if (line.count > 1) {
        used += gap_main * static_cast<float>(line.count - 1);
    }
    return used;
}

// Breaks the flow into lines at the container's main size (one line unless it wraps).
std::vector<Line> build_lines(const std::vector<FlexItem>& flow, const Container& box) {
    const float limit = def(box.inner_main()) ? box.inner_main() : box.avail_main;
    std::vector<Line> lines;
    Line line;
    float used = 0.0F;
    for (std::size_t i = 0; i < flow.size(); ++i) {
        const float outer = flow[i].hypo + flow[i].mm_s + flow[i].mm_e;
        if (box.wrap && line.count > 0 && used + box.gap_main + outer > limit + kFitSlack) {
            lines.push_back(line);
            line = Line{i, 0, 0.0F};
            used = 0.0F;
        }
        used += (line.count > 0 ? box.gap_main : 0.0F) + outer;
        ++line.count;
    }
    if (line.count > 0 || lines.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// A container sized by its content along the main axis takes its longest line.
void size_main_from_content(const std::vector<Line>& lines, const std::vector<FlexItem>& flow,
                            Container& box) {
    if (def(box.inner_main())) {
        return;
    }
    float content = 0.0F;
    for (const Line& line : lines) {
        content = std::max(content, line_main_extent(line, flow, &FlexItem::hypo, box.gap_main));
    }
    const float outer = box.row ? box.finish_w(content) : box.finish_h(content);
    box.inner_main() = outer - (box.row ? box.pbw : box.pbh);
}

// Shares `free` main space among a line's unfrozen items by grow factor (or takes it back by
// shrink factor times size). An item that hits its minimum or maximum is frozen there and the
// next round shares what is left among the others.
void distribute_free_space(const Line& line, std::vector<FlexItem>& flow, float free, bool grow) {
    const std::size_t end = line.first + line.count;
    for (std::size_t round = 0; round <= line.count; ++round) {
        float remaining = free;
        float total = 0.0F;
        for (std::size_t i = line.first; i < end; ++i) {
            const FlexItem& it = flow[i];
            if (it.frozen) {
                remaining -= it.target - it.hypo;
            } else {
                total += grow ? it.grow : it.shrink * it.hypo;
            }
        }
        if (total <= 0.0F) {
            break;
        }
        float violation = 0.0F;
        for (std::size_t i = line.first; i < end; ++i) {
            FlexItem& it = flow[i];
            if (it.frozen) {
                continue;
            }
            const float share = grow ? it.grow / total : it.shrink * it.hypo / total;
            const float wanted = it.hypo + remaining * share;
            it.target = std::max(clamp_size(wanted, kNaN, it.max_main), it.floor);
            violation += it.target - wanted;
        }
        if (violation == 0.0F) {
            break;
        }
        // Freeze the items clamped in the direction of the total violation.
        for (std::size_t i = line.first; i < end; ++i) {
            FlexItem& it = flow[i];
            if (it.frozen) {
                continue;
            }
            const float wanted_share = grow ? it.grow / total : it.shrink * it.hypo / total;
            const float wanted = it.hypo + remaining * wanted_share;
            if ((violation > 0.0F && it.target > wanted) ||
                (violation < 0.0F && it.target < wanted)) {
                it.frozen = true;
            }
        }
    }
}

// The lines' cross sizes once their items' are known: a single line fills a definite container;
// a container sized by its content takes the lines' sum; wrapped lines in a definite container
// share the extra space equally (the default stretch of the lines).
void size_lines_across(std::vector<Line>& lines, Container& box) {
    if (!box.wrap && def(box.inner_cross())) {
        lines[0].cross = box.inner_cross();
    }
    if (!def(box.inner_cross())) {
        float content = 0.0F;
        for (const Line& line : lines) {
            content += line.cross;
        }
        content += box.gap_cross * static_cast<float>(lines.size() - 1);
        const float outer = box.row ? box.finish_h(content) : box.finish_w(content);
        box.inner_cross() = outer - (box.row ? box.pbh : box.pbw);
        if (!box.wrap) {
            lines[0].cross = box.inner_cross();
        }
    } else if (box.wrap) {
        float content = box.gap_cross * static_cast<float>(lines.size() - 1);
        for (const Line& line : lines) {
            content += line.cross;
        }
        const float extra = box.inner_cross() - content;
        if (extra > 0.0F) {
            for (Line& line : lines) {
                line.cross += extra / static_cast<float>(lines.size());
            }
        }
    }
}

// Items of automatic cross size aligned to stretch take their line's cross size.
void stretch_items(const std::vector<Line>& lines, std::vector<FlexItem>& flow) {
    for (const Line& line : lines) {
        for (std::size_t i = line.first; i < line.first + line.count; ++i) {
            FlexItem& it = flow[i];
            if (it.cross_auto && it.align == AlignSelf::Stretch) {
                it.cross =
                    std::max(clamp_size(line.cross - it.mc_s - it.mc_e, it.min_cross, it.max_cross),
                             it.pb_cross);
            }
        }
    }
}

// Where a line's first item starts and the space between items, for `free` main space left.
struct Spread {
    float offset = 0.0F;
    float spacing = 0.0F;
};

Spread justify(JustifyContent justify_content, float free, std::size_t count, float gap) {
    Spread spread{0.0F, gap};
    switch (justify_content) {
        case JustifyContent::Start:
            break;
        case JustifyContent::End:
            spread.offset = free;
            break;
        case JustifyContent::Center:
            spread.offset = free / 2.0F;
            break;
        case JustifyContent::SpaceBetween:
            if (count > 1 && free > 0.0F) {
                spread.spacing += free / static_cast<float>(count - 1);
            }
            break;
    }
    return spread;
}

// Without an inset on an axis an absolute child keeps the place it would have as the only item
// of the flow.
float static_main(const Container& box, float size, float ms, float me) {
    const float start = box.main_start();
    const float free = box.inner_main() - size - ms - me;
    switch (box.style->justify_content) {
        case JustifyContent::End:
            return start + free + ms;
        case JustifyContent::Center:
            return start + free / 2.0F + ms;
        default:
            return start + ms;
    }
}

float static_cross(const Container& box, AlignSelf align, float size, float ms, float me) {
    const float start = box.cross_start();
    const float free = box.inner_cross() - size - ms - me;
    switch (align) {
        case AlignSelf::End:
            return start + free + ms;
        case AlignSelf::Center:
            return start + free / 2.0F + ms;
        default:
            return start + ms;
    }
}

}  // namespace

void LayoutTree::clear() {
    items_.clear();
    boxes_.clear();
}

// The id is the index into the items, and children keep the order in which they are added. The
// parent must have been added already, which the last sweep in compute relies on. Just the pointer
// to the style is stored, so the Node must outlive the layout.
std::uint32_t LayoutTree::add(const Node* style, std::uint32_t parent, bool measured) {
    const auto id = static_cast<std::uint32_t>(items_.size());
    Item item;
    item.style = style;
    item.parent = parent;
    item.measured = measured;
    items_.push_back(item);
    if (parent != kNoParent) {
        // Taken after the push_back, since growing the vector may move the items and leave an
        // earlier reference dangling.
        Item& p = items_[parent];
        if (p.last_child == kNoParent) {
            p.first_child = id;
        } else {
            items_[p.last_child].next_sibling = id;
        }
        p.last_child = id;
    }
    return id;
}

Size LayoutTree::layout(std::uint32_t n, const Input& in, bool perform) {
    if (perform) {
        return layout_node(n, in, true);
    }
    Item& item = items_[n];
    for (const CacheEntry& c : item.cache) {
        if (c.valid && same(c.in.known_w, in.known_w) && same(c.in.known_h, in.known_h) &&
            same(c.in.avail_w, in.avail_w) && same(c.in.avail_h, in.avail_h) &&
            same(c.in.cb_w, in.cb_w) && same(c.in.cb_h, in.cb_h)) {
            return c.out;
        }
    }
    const Size out = layout_node(n, in, false);
    Item& again = items_[n];
    CacheEntry& slot = again.cache[again.cache_next];
    again.cache_next = static_cast<std::uint8_t>((again.cache_next + 1) % 3);
    slot = CacheEntry{in, out, true};
    return out;
}

// Sets the position relative to the parent's box; the size is written by the performing layout. A
// node that is not placed keeps displayed as compute reset it.
void LayoutTree::place(std::uint32_t n, float x, float y) {
    Box& b = boxes_[n];
    b.x = x;
    b.y = y;
    b.displayed = true;
}

Size LayoutTree::layout_node(std::uint32_t n, const Input& in, bool perform) {
    Container box = resolve_container(n, in);
    if (items_[n].measured && measurer_ != nullptr) {
        return measure_leaf(n, in, box, perform);
    }
    std::vector<FlexItem> flow = collect_flow(n, box);
    std::vector<Line> lines = build_lines(flow, box);
    size_main_from_content(lines, flow, box);
    for (const Line& line : lines) {
        resolve_flexible_lengths(line, flow, box);
    }
    resolve_cross_sizes(lines, flow, box);

    const Size size{box.inner_w + box.pbw, box.inner_h + box.pbh};
    if (!perform) {
        return size;
    }
    boxes_[n].width = size.width;
    boxes_[n].height = size.height;
    place_lines(lines, flow, box);
    layout_absolute_children(n, box, size);
    return size;
}

// The node's padding, border, limits and whatever of its size is already known.
Container LayoutTree::resolve_container(std::uint32_t n, const Input& in) const {
    const Node& s = *items_[n].style;
    const float sc = scale_;
    Container box;
    box.style = &s;
    box.pad = resolve_edges(s.padding, in.cb_w, sc);
    box.bor = resolve_edges(s.border, in.cb_w, sc);
    box.pbw = box.pad.l + box.pad.r + box.bor.l + box.bor.r;
    box.pbh = box.pad.t + box.pad.b + box.bor.t + box.bor.b;
    box.minw = resolve(s.min_width, in.cb_w, sc);
    box.maxw = resolve(s.max_width, in.cb_w, sc);
    box.minh = resolve(s.min_height, in.cb_h, sc);
    box.maxh = resolve(s.max_height, in.cb_h, sc);

    float w = in.known_w;
    if (!def(w)) {
        w = resolve(s.width, in.cb_w, sc);
        if (def(w)) {
            w = clamp_size(w, box.minw, box.maxw);
        }
    }
    float h = in.known_h;
    if (!def(h)) {
        h = resolve(s.height, in.cb_h, sc);
        if (def(h)) {
            h = clamp_size(h, box.minh, box.maxh);
        }
    }
    if (def(w)) {
        w = std::max(w, box.pbw);
    }
    if (def(h)) {
        h = std::max(h, box.pbh);
    }
    box.w = w;
    box.h = h;

    box.row = s.flex_direction == FlexDirection::Row;
    box.wrap = s.flex_wrap == FlexWrap::Wrap;
    box.inner_w = def(w) ? w - box.pbw : kNaN;
    box.inner_h = def(h) ? h - box.pbh : kNaN;
    const float avail_w =
        def(w)
            ? box.inner_w
            : std::max(0.0F, std::min(in.avail_w, def(box.maxw) ? box.maxw : kInfinity) - box.pbw);
    const float avail_h =
        def(h)
            ? box.inner_h
            : std::max(0.0F, std::min(in.avail_h, def(box.maxh) ? box.maxh : kInfinity) - box.pbh);
    box.avail_main = box.row ? avail_w : avail_h;
    box.avail_cross = box.row ? avail_h : avail_w;
    box.gap_main = resolve_or_zero(box.row ? s.column_gap : s.row_gap, kNaN, sc);
    box.gap_cross = resolve_or_zero(box.row ? s.row_gap : s.column_gap, kNaN, sc);
    return box;
}

// A text leaf: shrink to fit, that is the longest line when it fits, else the available width
// (but never below the longest word); then the height of the text wrapped at that width.
Size LayoutTree::measure_leaf(std::uint32_t n, const Input& in, const Container& box,
                              bool perform) {
    float w = box.w;
    float h = box.h;
    if (!def(w)) {
        float limit = in.avail_w;
        if (def(box.maxw)) {
            limit = std::min(limit, box.maxw);
        }
        const float room = std::max(0.0F, limit - box.pbw);
        const float widest = measurer_->measure(n, kInfinity).width;
        const float content =
            widest <= room ? widest : std::max(room, measurer_->measure(n, 0.0F).width);
        w = box.finish_w(content);
    }
    if (!def(h)) {
        h = box.finish_h(measurer_->measure(n, std::max(0.0F, w - box.pbw)).height);
    }
    if (perform) {
        boxes_[n].width = w;
        boxes_[n].height = h;
    }
    return {w, h};
}

// The children in the flow (displayed, not absolute), with their hypothetical main sizes.
std::vector<FlexItem> LayoutTree::collect_flow(std::uint32_t n, const Container& box) {
    std::vector<FlexItem> flow;
    for (std::uint32_t c = items_[n].first_child; c != kNoParent; c = items_[c].next_sibling) {
        const Node& cs = *items_[c].style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) {
            continue;
        }
        flow.push_back(make_item(c, box));
    }
    return flow;
}

FlexItem LayoutTree::make_item(std::uint32_t c, const Container& box) {
    const Node& cs = *items_[c].style;
    const float sc = scale_;
    const bool row = box.row;
    const float inner_main = box.inner_main();
    const float inner_cross = box.inner_cross();
    FlexItem it;
    it.node = c;
    const Edges m = resolve_edges(cs.margin, box.inner_w, sc);
    it.mm_s = row ? m.l : m.t;
    it.mm_e = row ? m.r : m.b;
    it.mc_s = row ? m.t : m.l;
    it.mc_e = row ? m.b : m.r;
    it.align = effective_align(*box.style, cs);
    it.grow = cs.flex_grow;
    it.shrink = cs.flex_shrink;
    const Edges cpad = resolve_edges(cs.padding, box.inner_w, sc);
    const Edges cbor = resolve_edges(cs.border, box.inner_w, sc);
    const float c_pbw = cpad.l + cpad.r + cbor.l + cbor.r;
    const float c_pbh = cpad.t + cpad.b + cbor.t + cbor.b;
    const float c_pb_main = row ? c_pbw : c_pbh;
    it.pb_cross = row ? c_pbh : c_pbw;
    const float min_main = resolve(row ? cs.min_width : cs.min_height, inner_main, sc);
    it.max_main = resolve(row ? cs.max_width : cs.max_height, inner_main, sc);
    it.min_cross = resolve(row ? cs.min_height : cs.min_width, inner_cross, sc);
    it.max_cross = resolve(row ? cs.max_height : cs.max_width, inner_cross, sc);
    const float cross_style = resolve(row ? cs.height : cs.width, inner_cross, sc);
    it.cross_auto = !def(cross_style);
    if (!it.cross_auto) {
        it.cross = std::max(clamp_size(cross_style, it.min_cross, it.max_cross), it.pb_cross);
    }

    it.hypo = std::max(clamp_size(flex_basis(c, it, box), min_main, it.max_main), c_pb_main);
    if (def(min_main)) {
        it.floor = min_main;
    } else if (!row) {
        // Columns do not squeeze their items: content taller than a max height extends past.
        it.floor = it.hypo;
    } else if (items_[c].measured && measurer_ != nullptr) {
        // A text in a row shrinks down to its longest word (or its own width, if smaller).
        it.floor = std::min(measurer_->measure(c, 0.0F).width + c_pbw, it.hypo);
    } else if (!def(resolve(cs.flex_basis, inner_main, sc)) &&
               !def(resolve(cs.width, inner_main, sc))) {
        // A box sized by its content shrinks no further than that content's minimum.
        it.floor_pending = true;
    }
    it.floor = std::max(it.floor, c_pb_main);
    return it;
}

// The flex basis, else the main size, else the content's size.
float LayoutTree::flex_basis(std::uint32_t c, const FlexItem& it, const Container& box) {
    const Node& cs = *items_[c].style;
    const bool row = box.row;
    float basis = resolve(cs.flex_basis, box.inner_main(), scale_);
    if (!def(basis)) {
        basis = resolve(row ? cs.width : cs.height, box.inner_main(), scale_);
    }
    if (def(basis)) {
        return basis;
    }
    // A stretched item already knows its cross size, which a text needs to know its height in a
    // column.
    float known_cross = kNaN;
    if (!it.cross_auto) {
        known_cross = it.cross;
    } else if (it.align == AlignSelf::Stretch && def(box.inner_cross()) && !box.wrap) {
        known_cross =
            std::max(clamp_size(box.inner_cross() - it.mc_s - it.mc_e, it.min_cross, it.max_cross),
                     it.pb_cross);
    }
    const float am = box.avail_main - it.mm_s - it.mm_e;
    const float ac = box.avail_cross - it.mc_s - it.mc_e;
    const Input ci{row ? kNaN : known_cross,
                   row ? known_cross : kNaN,
                   row ? am : ac,
                   row ? ac : am,
                   box.inner_w,
                   box.inner_h};
    const Size sz = layout(c, ci, false);
    return row ? sz.width : sz.height;
}

// Grows or shrinks a line's items to fill the container's main size.
void LayoutTree::resolve_flexible_lengths(const Line& line, std::vector<FlexItem>& flow,
                                          const Container& box) {
    const std::size_t end = line.first + line.count;
    float used = line.count > 1 ? box.gap_main * static_cast<float>(line.count - 1) : 0.0F;
    for (std::size_t i = line.first; i < end; ++i) {
        used += flow[i].hypo + flow[i].mm_s + flow[i].mm_e;
        flow[i].target = flow[i].hypo;
    }
    const float free = box.inner_main() - used;
    const bool grow = free > 0.0F;
    if (free == 0.0F || !def(free)) {
        return;
    }
    for (std::size_t i = line.first; i < end; ++i) {
        FlexItem& it = flow[i];
        it.frozen = grow ? it.grow <= 0.0F : it.shrink <= 0.0F;
        if (!grow && !it.frozen && it.floor_pending) {
            const float ac = box.avail_cross - it.mc_s - it.mc_e;
            const Size least =
                layout(it.node, Input{kNaN, kNaN, 0.0F, ac, box.inner_w, box.inner_h}, false);
            it.floor = std::max(it.floor, std::min(least.width, it.hypo));
            it.floor_pending = false;
        }
    }
    distribute_free_space(line, flow, free, grow);
}

// Cross sizes from the content at the final main size, then the lines' and the container's.
void LayoutTree::resolve_cross_sizes(std::vector<Line>& lines, std::vector<FlexItem>& flow,
                                     Container& box) {
    const bool row = box.row;
    for (Line& line : lines) {
        for (std::size_t i = line.first; i < line.first + line.count; ++i) {
            FlexItem& it = flow[i];
            if (it.cross_auto) {
                const float ac = box.avail_cross - it.mc_s - it.mc_e;
                const Input ci{row ? it.target : kNaN,
                               row ? kNaN : it.target,
                               row ? it.target : ac,
                               row ? ac : it.target,
                               box.inner_w,
                               box.inner_h};
                const Size sz = layout(it.node, ci, false);
                it.cross = row ? sz.height : sz.width;
            }
            line.cross = std::max(line.cross, it.cross + it.mc_s + it.mc_e);
        }
    }
    size_lines_across(lines, box);
    stretch_items(lines, flow);
}

// Justifies each line along the main axis, aligns its items across, shifts relative items by
// their insets and lays each item out at its final size.
void LayoutTree::place_lines(const std::vector<Line>& lines, const std::vector<FlexItem>& flow,
                             const Container& box) {
    const bool row = box.row;
    const float sc = scale_;
    float cross_cursor = box.cross_start();
    for (const Line& line : lines) {
        const float free =
            box.inner_main() - line_main_extent(line, flow, &FlexItem::target, box.gap_main);
        const Spread spread = justify(box.style->justify_content, free, line.count, box.gap_main);
        float pos = box.main_start() + spread.offset;
        for (std::size_t i = line.first; i < line.first + line.count; ++i) {
            const FlexItem& it = flow[i];
            const float main_pos = pos + it.mm_s;
            pos += it.target + it.mm_s + it.mm_e + spread.spacing;
            float cross_pos = cross_cursor + it.mc_s;
            const float room = line.cross - it.cross - it.mc_s - it.mc_e;
            if (it.align == AlignSelf::End) {
                cross_pos += room;
            } else if (it.align == AlignSelf::Center) {
                cross_pos += room / 2.0F;
            }
            const Node& cs = *items_[it.node].style;
            const float l = resolve(cs.left, box.inner_w, sc);
            const float r = resolve(cs.right, box.inner_w, sc);
            const float t = resolve(cs.top, box.inner_h, sc);
            const float b = resolve(cs.bottom, box.inner_h, sc);
            const float dx = def(l) ? l : (def(r) ? -r : 0.0F);
            const float dy = def(t) ? t : (def(b) ? -b : 0.0F);
            const float cw = row ? it.target : it.cross;
            const float ch = row ? it.cross : it.target;
            place(it.node, (row ? main_pos : cross_pos) + dx, (row ? cross_pos : main_pos) + dy);
            layout(it.node, Input{cw, ch, cw, ch, box.inner_w, box.inner_h}, true);
        }
        cross_cursor += line.cross + box.gap_cross;
    }
}

// Absolute children, against this node's padding box: insets place them, and an axis without
// one keeps the child where it would sit as the only item.
void LayoutTree::layout_absolute_children(std::uint32_t n, const Container& box, Size size) {
    const float sc = scale_;
    const Edges& bor = box.bor;
    const float cbw = size.width - bor.l - bor.r;
    const float cbh = size.height - bor.t - bor.b;
    for (std::uint32_t c = items_[n].first_child; c != kNoParent; c = items_[c].next_sibling) {
        const Node& cs = *items_[c].style;
        if (cs.display == Display::None || cs.position_type != PositionType::Absolute) {
            continue;
        }
        const Edges m = resolve_edges(cs.margin, cbw, sc);
        const float l = resolve(cs.left, cbw, sc);
        const float r = resolve(cs.right, cbw, sc);
        const float t = resolve(cs.top, cbh, sc);
        const float b = resolve(cs.bottom, cbh, sc);
        float cw = resolve(cs.width, cbw, sc);
        if (!def(cw) && def(l) && def(r)) {
            cw = std::max(0.0F, cbw - l - r - m.l - m.r);
        }
        float ch = resolve(cs.height, cbh, sc);
        if (!def(ch) && def(t) && def(b)) {
            ch = std::max(0.0F, cbh - t - b - m.t - m.b);
        }
        cw = clamp_known(cw, cs.min_width, cs.max_width, cbw, sc);
        ch = clamp_known(ch, cs.min_height, cs.max_height, cbh, sc);
        const float aw = cbw - (def(l) ? l : 0.0F) - (def(r) ? r : 0.0F) - m.l - m.r;
        const float ah = cbh - (def(t) ? t : 0.0F) - (def(b) ? b : 0.0F) - m.t - m.b;
        const Size sz = layout(c, Input{cw, ch, aw, ah, cbw, cbh}, false);

        const AlignSelf align = effective_align(*box.style, cs);
        float x = 0.0F;
        if (def(l)) {
            x = bor.l + l + m.l;
        } else if (def(r)) {
            x = bor.l + cbw - r - m.r - sz.width;
        } else {
            x = box.row ? static_main(box, sz.width, m.l, m.r)
                        : static_cross(box, align, sz.width, m.l, m.r);
        }
        float y = 0.0F;
        if (def(t)) {
            y = bor.t + t + m.t;
        } else if (def(b)) {
            y = bor.t + cbh - b - m.b - sz.height;
        } else {
            y = box.row ? static_cross(box, align, sz.height, m.t, m.b)
                        : static_main(box, sz.height, m.t, m.b);
        }
        place(c, x, y);
        layout(c, Input{sz.width, sz.height, sz.width, sz.height, cbw, cbh}, true);
    }
}

// A root is laid out on its own against the viewport: absolute insets place it, a relative one
// sits at the origin shifted by its insets.
void LayoutTree::layout_root(std::uint32_t n, float viewport_width, float viewport_height) {
    const Node& s = *items_[n].style;
    const float scale = scale_;
    const float vw = viewport_width;
    const float vh = viewport_height;
    const Edges m = resolve_edges(s.margin, vw, scale);
    const float l = resolve(s.left, vw, scale);
    const float r = resolve(s.right, vw, scale);
    const float t = resolve(s.top, vh, scale);
    const float b = resolve(s.bottom, vh, scale);
    const bool absolute = s.position_type == PositionType::Absolute;
    float cw = resolve(s.width, vw, scale);
    float ch = resolve(s.height, vh, scale);
    if (absolute && !def(cw) && def(l) && def(r)) {
        cw = std::max(0.0F, vw - l - r - m.l - m.r);
    }
    if (absolute && !def(ch) && def(t) && def(b)) {
        ch = std::max(0.0F, vh - t - b - m.t - m.b);
    }
    cw = clamp_known(cw, s.min_width, s.max_width, vw, scale);
    ch = clamp_known(ch, s.min_height, s.max_height, vh, scale);
    const float aw =
        vw - (absolute && def(l) ? l : 0.0F) - (absolute && def(r) ? r : 0.0F) - m.l - m.r;
    const float ah =
        vh - (absolute && def(t) ? t : 0.0F) - (absolute && def(b) ? b : 0.0F) - m.t - m.b;
    const Size sz = layout(n, Input{cw, ch, aw, ah, vw, vh}, false);
    float x = m.l;
    float y = m.t;
    if (absolute) {
        if (def(l)) {
            x = l + m.l;
        } else if (def(r)) {
            x = vw - r - m.r - sz.width;
        }
        if (def(t)) {
            y = t + m.t;
        } else if (def(b)) {
            y = vh - b - m.b - sz.height;
        }
    } else {
        x += def(l) ? l : (def(r) ? -r : 0.0F);
        y += def(t) ? t : (def(b) ? -b : 0.0F);
    }
    place(n, x, y);
    layout(n, Input{sz.width, sz.height, sz.width, sz.height, vw, vh}, true);
}

void LayoutTree::compute(float viewport_width, float viewport_height, float scale,
                         Measurer* measurer) {
    scale_ = scale;
    measurer_ = measurer;
    boxes_.assign(items_.size(), Box{});
    for (Item& item : items_) {
        for (CacheEntry& c : item.cache) {
            c.valid = false;
        }
    }
    for (std::uint32_t n = 0; n < items_.size(); ++n) {
        if (items_[n].parent == kNoParent && items_[n].style->display != Display::None) {
            layout_root(n, viewport_width, viewport_height);
        }
    }
    scroll_clipping_nodes();
    // Parents come before their children, so one pass turns offsets into viewport positions.
    for (std::uint32_t n = 0; n < items_.size(); ++n) {
        const std::uint32_t p = items_[n].parent;
        if (p == kNoParent) {
            continue;
        }
        if (!boxes_[p].displayed) {
            boxes_[n] = Box{};
            continue;
        }
        boxes_[n].x += boxes_[p].x + shifts_[p].x;
        boxes_[n].y += boxes_[p].y + shifts_[p].y;
    }
}

void LayoutTree::set_scroll(std::uint32_t node, float x, float y) {
    items_[node].scroll_x = x;
    items_[node].scroll_y = y;
}

// A clipping node's content spans its children's margin boxes. Where that runs past the content
// box on a clipping axis the node scrolls, counting from the content's own start: content that
// also overflows on the start side (a centred child taller than its parent) is moved to begin at
// the content box, so that every part of it can be scrolled into view. Content that fits stays
// where the flow put it.
void LayoutTree::scroll_clipping_nodes() {
    scrolls_.assign(items_.size(), Scroll{});
    shifts_.assign(items_.size(), Shift{});
    struct Extent {
        float x0 = kInfinity;
        float y0 = kInfinity;
        float x1 = -kInfinity;
        float y1 = -kInfinity;
    };
    std::vector<Extent> extents(items_.size());
    for (std::uint32_t n = 0; n < items_.size(); ++n) {
        const std::uint32_t p = items_[n].parent;
        if (p == kNoParent || !boxes_[n].displayed || !items_[p].style->overflow.clips()) {
            continue;
        }
        const Box& b = boxes_[n];
        const Edges m = resolve_edges(items_[n].style->margin, boxes_[p].width, scale_);
        Extent& e = extents[p];
        e.x0 = std::min(e.x0, b.x - m.l);
        e.y0 = std::min(e.y0, b.y - m.t);
        e.x1 = std::max(e.x1, b.x + b.width + m.r);
        e.y1 = std::max(e.y1, b.y + b.height + m.b);
    }
    for (std::uint32_t n = 0; n < items_.size(); ++n) {
        const Item& item = items_[n];
        const Overflow overflow = item.style->overflow;
        const Extent& e = extents[n];
        if (!overflow.clips() || !boxes_[n].displayed || e.x0 > e.x1) {
            continue;
        }
        const Box& b = boxes_[n];
        const std::uint32_t p = item.parent;
        const float base = p == kNoParent ? b.width : boxes_[p].width;
        const Edges pad = resolve_edges(item.style->padding, base, scale_);
        const Edges bor = resolve_edges(item.style->border, base, scale_);
        // One axis: the content from `lo` to `hi` against the content box from `start` to `end`.
        const auto axis = [](float lo, float hi, float start, float end, float wanted,
                             float& applied, float& limit) {
            lo = std::min(lo, start);
            hi = std::max(hi, end);
            limit = std::max(0.0F, (hi - lo) - (end - start));
            applied = def(wanted) ? std::clamp(wanted, 0.0F, limit) : 0.0F;
            return start - lo - applied;
        };
        Scroll& s = scrolls_[n];
        if (overflow.x != OverflowAxis::Visible) {
            shifts_[n].x = axis(e.x0, e.x1, bor.l + pad.l, b.width - bor.r - pad.r, item.scroll_x,
                                s.x, s.max_x);
        }
        if (overflow.y != OverflowAxis::Visible) {
            shifts_[n].y = axis(e.y0, e.y1, bor.t + pad.t, b.height - bor.b - pad.b, item.scroll_y,
                                s.y, s.max_y);
        }
    }
}

}  // namespace engine::flex
