#pragma once

// The flexbox subset the UI lays out with: rows and columns, wrapping, grow/shrink/basis with
// minimum and maximum sizes, gaps, padding and borders, relative and absolute positioning,
// percentages of the containing block, and text leaves sized by a Measurer. What it does not do:
// - reversed directions (row-reverse, column-reverse) and wrap-reverse; no `order`;
// - align-content: wrapped lines always share the extra cross space equally (stretch);
// - baseline alignment, and justify-content space-around / space-evenly;
// - auto margins: an auto margin is 0 and absorbs no free space;
// - percentage gaps (they count as 0);
// - shrinking a column's items below their content (a row's do shrink, down to their minimum
//   content);
// - aspect ratios, min-content / max-content / fit-content keywords;
// - overflow: nothing scrolls or clips here; content larger than its box extends past it;
// - display modes other than flex and none; fixed or sticky positioning;
// - rounding to whole pixels (results are exact floats, in viewport units).

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/ui/node.hpp"

namespace engine::flex {

struct Size {
    float width = 0.0F;
    float height = 0.0F;
    friend bool operator==(const Size&, const Size&) = default;
};

// Measures the content of a leaf (a text): its size when lines may be at most `max_width` wide
// (infinity: unconstrained).
class Measurer {
  public:
    virtual ~Measurer() = default;
    [[nodiscard]] virtual Size measure(std::uint32_t node, float max_width) = 0;
};

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

namespace detail {
// Defined in flex.cpp: a container's resolved style and sizes, a child in its flow, a line.
struct Container;
struct FlexItem;
struct Line;
}  // namespace detail

// A tree of styled nodes laid out with the flexbox subset the UI needs. Nodes are added parent
// first; every node not added as a child is a root, laid out against the viewport on its own.
// Results are in the same units as the viewport (px lengths are multiplied by `scale`).
class LayoutTree {
  public:
    static constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

    void clear();
    // `style` must outlive compute(). `measured` marks a leaf sized by the Measurer.
    std::uint32_t add(const Node* style, std::uint32_t parent, bool measured);

    // How far a clipping node's content is scrolled (see ScrollPosition); 0 unless set.
    void set_scroll(std::uint32_t node, float x, float y);

    void compute(float viewport_width, float viewport_height, float scale, Measurer* measurer);

    // Border box relative to the viewport, in viewport units. A node that takes no part in the
    // layout (display none, or under such a node) has `displayed` false and an empty box.
    struct Box {
        float x = 0.0F;
        float y = 0.0F;
        float width = 0.0F;
        float height = 0.0F;
        bool displayed = false;
    };
    [[nodiscard]] const Box& box(std::uint32_t node) const { return boxes_[node]; }
    // For a clipping node: the scroll applied, kept within what its content's overflow allows,
    // and that limit (0 where the content fits). The children's boxes are already moved by it.
    struct Scroll {
        float x = 0.0F;
        float y = 0.0F;
        float max_x = 0.0F;
        float max_y = 0.0F;
    };
    [[nodiscard]] const Scroll& scroll(std::uint32_t node) const { return scrolls_[node]; }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] std::uint32_t parent(std::uint32_t node) const { return items_[node].parent; }

  private:
    struct Input {
        float known_w;
        float known_h;
        float avail_w;
        float avail_h;
        float cb_w;  // containing block for percentages (NaN: indefinite)
        float cb_h;
    };
    struct CacheEntry {
        Input in;
        Size out;
        bool valid = false;
    };
    struct Item {
        const Node* style = nullptr;
        std::uint32_t parent = kNoParent;
        std::uint32_t first_child = kNoParent;
        std::uint32_t last_child = kNoParent;
        std::uint32_t next_sibling = kNoParent;
        bool measured = false;
        float scroll_x = 0.0F;
        float scroll_y = 0.0F;
        CacheEntry cache[3];
        std::uint8_t cache_next = 0;
    };

    // The node's size for `in`, from the cache unless `perform` (which also places the children).
    Size layout(std::uint32_t n, const Input& in, bool perform);
    // One node's layout: the steps below, in this order.
    Size layout_node(std::uint32_t n, const Input& in, bool perform);
    [[nodiscard]] detail::Container resolve_container(std::uint32_t n, const Input& in) const;
    Size measure_leaf(std::uint32_t n, const Input& in, const detail::Container& box, bool perform);
    std::vector<detail::FlexItem> collect_flow(std::uint32_t n, const detail::Container& box);
    detail::FlexItem make_item(std::uint32_t c, const detail::Container& box);
    float flex_basis(std::uint32_t c, const detail::FlexItem& it, const detail::Container& box);
    void resolve_flexible_lengths(const detail::Line& line, std::vector<detail::FlexItem>& flow,
                                  const detail::Container& box);
    void resolve_cross_sizes(std::vector<detail::Line>& lines, std::vector<detail::FlexItem>& flow,
                             detail::Container& box);
    void place_lines(const std::vector<detail::Line>& lines,
                     const std::vector<detail::FlexItem>& flow, const detail::Container& box);
    void layout_absolute_children(std::uint32_t n, const detail::Container& box, Size size);
    void layout_root(std::uint32_t n, float viewport_width, float viewport_height);
    void place(std::uint32_t n, float x, float y);
    void scroll_clipping_nodes();

    std::vector<Item> items_;
    std::vector<Box> boxes_;
    std::vector<Scroll> scrolls_;
    struct Shift {
        float x = 0.0F;
        float y = 0.0F;
    };
    std::vector<Shift> shifts_;  // how far a clipping node moves its children
    float scale_ = 1.0F;
    Measurer* measurer_ = nullptr;
};

}  // namespace engine::flex
