#pragma once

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

// A tree of styled nodes laid out with the flexbox subset the UI needs. Nodes are added parent
// first; every node not added as a child is a root, laid out against the viewport on its own.
// Results are in the same units as the viewport (px lengths are multiplied by `scale`).
class LayoutTree {
  public:
    static constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

    void clear();
    // `style` must outlive compute(). `measured` marks a leaf sized by the Measurer.
    std::uint32_t add(const Node* style, std::uint32_t parent, bool measured);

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
        CacheEntry cache[3];
        std::uint8_t cache_next = 0;
    };

    Size layout(std::uint32_t n, const Input& in, bool perform);
    Size layout_uncached(std::uint32_t n, const Input& in, bool perform);
    void place(std::uint32_t n, float x, float y);

    std::vector<Item> items_;
    std::vector<Box> boxes_;
    float scale_ = 1.0F;
    Measurer* measurer_ = nullptr;
};

}  // namespace engine::flex
