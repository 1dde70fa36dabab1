/*
 * Reads a laid-out UI tree for tests and drives it with synthetic mouse input. The tree walkers
 * recurse over child links and read component text, while the geometry checks use the boxes and
 * clips of the last layout, so a frame must have run before them. The reachability check alone
 * changes state: it queues pointer and wheel events, steps the app, and reads the boxes again
 * after each step. Failures come back as text, and an empty result means success.
 */
#include "tests/support/ui_probe.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/ecs/hierarchy.hpp"
#include "engine/input/input_events.hpp"
#include "engine/presentation.hpp"
#include "engine/ui/node.hpp"
#include "tests/support/headless_app.hpp"

namespace support {

std::vector<engine::Entity> children(const engine::World& world, engine::Entity node) {
    const auto* c = world.get<engine::Children>(node);
    return c == nullptr ? std::vector<engine::Entity>{} : c->entities;
}

std::string text_of(const engine::World& world, engine::Entity node) {
    std::string out;
    if (const auto* t = world.get<engine::Text>(node)) {
        for (const auto& s : t->sections) {
            out += s.value;
        }
    }
    return out;
}

// A Text on the node itself ends the search even when it is empty. Below a node without one, a
// child whose label is empty is passed over and the next sibling is tried.
std::string label_of(const engine::World& world, engine::Entity node) {
    if (world.has<engine::Text>(node)) {
        return text_of(world, node);
    }
    for (const engine::Entity c : children(world, node)) {
        if (std::string s = label_of(world, c); !s.empty()) {
            return s;
        }
    }
    return {};
}

std::vector<std::string> texts_below(const engine::World& world, engine::Entity node) {
    std::vector<std::string> out;
    if (world.has<engine::Text>(node)) {
        out.push_back(text_of(world, node));
    }
    for (const engine::Entity c : children(world, node)) {
        // Empty texts are kept here, so the result has one entry for each Text node in the
        // subtree.
        for (std::string& t : texts_below(world, c)) {
            out.push_back(std::move(t));
        }
    }
    return out;
}

std::vector<engine::Entity> controls_below(const engine::World& world, engine::Entity node) {
    std::vector<engine::Entity> out;
    for (const engine::Entity c : children(world, node)) {
        // A button's caption is listed as well as the button, so callers that compare controls
        // have to allow for one lying inside the other.
        if (world.has<engine::Button>(c) || world.has<engine::Text>(c)) {
            out.push_back(c);
        }
        for (const engine::Entity d : controls_below(world, c)) {
            out.push_back(d);
        }
    }
    return out;
}

std::string shown_text(const engine::World& world, engine::Entity node) {
    const auto* ctx = world.get_resource<engine::UiContext>();
    if (ctx == nullptr) {
        return "";
    }
    // The text comes from the layout's own runs, not from the Text component, so it can differ
    // from text_of when a line was shortened to fit. The first stack entry with text for this node
    // decides.
    for (const auto& item : ctx->stack) {
        if (item.entity == node && item.text != nullptr) {
            std::string out;
            for (const auto& run : item.text->runs) {
                out += run.text;
            }
            return out;
        }
    }
    return "";
}

namespace {

struct Box {
    float x0, y0, x1, y1;
};

Box box_of(const engine::World& world, engine::Entity e) {
    const auto* c = world.get<engine::ComputedNode>(e);
    if (c == nullptr) {
        // An inside-out box: its width and height are -1, so it can never count as overlapping
        // another.
        return {0, 0, -1, -1};
    }
    const engine::Vec2 tl = c->top_left();
    return {tl.x, tl.y, tl.x + c->size.x, tl.y + c->size.y};
}

// The boxes that scroll vertically around `node`, nearest first.
std::vector<engine::Entity> scrolling_ancestors(const engine::World& world, engine::Entity node) {
    std::vector<engine::Entity> out;
    for (const auto* p = world.get<engine::Parent>(node); p != nullptr;
         p = world.get<engine::Parent>(p->get())) {
        const auto* n = world.get<engine::Node>(p->get());
        if (n != nullptr && n->overflow.y == engine::OverflowAxis::Scroll) {
            out.push_back(p->get());
        }
    }
    return out;
}

// Pixels an edge may stick out and still count as in view: with a box starting at 100, a node
// starting at 99.6 is inside and one at 99.4 is not.
constexpr float kSlack = 0.5F;

// Built in place: moving a temporary variant trips GCC's maybe-uninitialized check.
template <class T, class... A>
void push(engine::World& world, A&&... args) {
    // The event only waits in the queue here; callers run app.update() before looking for its
    // effect.
    world.resource_mut<engine::InputQueue>().events.emplace_back(std::in_place_type<T>,
                                                                 T{std::forward<A>(args)...});
}

void point_at(engine::World& world, engine::Vec2 at) { push<engine::raw::CursorMoved>(world, at); }

}  // namespace

std::string reach(engine::App& app, engine::Entity node, int max_turns) {
    engine::World& world = app.world();
    // Inner boxes come first: once the node is in view there, turning an outer box moves the inner
    // one along with it.
    for (const engine::Entity scroller : scrolling_ancestors(world, node)) {
        for (;;) {
            const Box b = box_of(world, node);
            const Box s = box_of(world, scroller);
            const bool above = b.y0 < s.y0 - kSlack;
            const bool below = b.y1 > s.y1 + kSlack;
            if (!above && !below) {
                break;
            }
            // Sticking out at both ends, such as 90..310 in a box of 100..300, means that no
            // scrolling can fit it.
            if (above && below) {
                return "taller than the box that scrolls it";
            }
            // The budget is shared by all the scrolling boxes, and a node already in view uses
            // none of it.
            if (max_turns-- <= 0) {
                return fmt::format("still out of its scrolling box ({}..{} in {}..{})", b.y0, b.y1,
                                   s.y0, s.y1);
            }
            const float before = box_of(world, node).y0;
            point_at(world, {(s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2});
            // One line per frame, towards the hidden side: a node at 340..380 in a box of 100..300
            // is below, so the wheel turns by -1.
            push<engine::raw::Wheel>(world, engine::MouseScrollUnit::Line, 0.0F,
                                     above ? 1.0F : -1.0F);
            app.update();
            // An unchanged position means that this box is at its end or ignores the wheel, so
            // further turns would only use up the budget.
            if (box_of(world, node).y0 == before) {
                return fmt::format("the wheel does not move it ({}..{} in {}..{})", b.y0, b.y1,
                                   s.y0, s.y1);
            }
        }
    }
    const auto* window = world.get_resource<engine::Window>();
    const Box b = box_of(world, node);
    if (window == nullptr || b.x0 < -kSlack || b.y0 < -kSlack || b.x1 > window->width + kSlack ||
        b.y1 > window->height + kSlack) {
        return fmt::format("outside the window: ({}, {})..({}, {})", b.x0, b.y0, b.x1, b.y1);
    }
    if (!world.has<engine::Interaction>(node)) {
        return "";
    }
    // The pointer gets two frames before Interaction is read, so a hover that registers only on
    // the second one still counts. Any state but None passes.
    point_at(world, {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
    app.update();
    app.update();
    if (*world.get<engine::Interaction>(node) == engine::Interaction::None) {
        return fmt::format("not hovered with the pointer over it at ({}, {})", (b.x0 + b.x1) / 2,
                           (b.y0 + b.y1) / 2);
    }
    return "";
}

// A node without a ComputedNode counts as not shown, but one without InheritedVisibility counts as
// visible.
bool shown(const engine::World& world, engine::Entity node) {
    const auto* box = world.get<engine::ComputedNode>(node);
    const auto* v = world.get<engine::InheritedVisibility>(node);
    return box != nullptr && box->displayed && (v == nullptr || v->visible);
}

std::vector<std::string> overlapping_controls(const engine::World& world,
                                              const std::vector<engine::Entity>& roots) {
    const auto* ctx = world.get_resource<engine::UiContext>();
    if (ctx == nullptr) {
        // A non-empty answer, so a test expecting no overlaps cannot pass before there is a
        // layout.
        return {"not laid out"};
    }
    struct Shown {
        engine::Entity e;
        Box in_view;
    };
    std::vector<Shown> items;
    for (const engine::Entity root : roots) {
        for (const engine::Entity e : controls_below(world, root)) {
            if (!shown(world, e)) {
                continue;
            }
            Box b = box_of(world, e);
            for (const auto& item : ctx->stack) {
                if (item.entity == e) {
                    // Cuts the box to the visible part: 80..120 under a clip of 100..300 becomes
                    // 100..120. A control scrolled fully out, say 20..60, becomes 100..60, whose
                    // negative height keeps it out of every overlap.
                    b = {std::max(b.x0, item.clip.x0), std::max(b.y0, item.clip.y0),
                         std::min(b.x1, item.clip.x1), std::min(b.y1, item.clip.y1)};
                }
            }
            items.push_back({e, b});
        }
    }
    // Walks up from `inner`, starting at its parent, so an entity does not hold itself. Roots
    // should therefore not repeat or contain one another, or a control listed twice would be
    // paired with itself.
    const auto holds = [&](engine::Entity outer, engine::Entity inner) {
        for (const auto* p = world.get<engine::Parent>(inner); p != nullptr;
             p = world.get<engine::Parent>(p->get())) {
            if (p->get() == outer) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const Box& a = items[i].in_view;
            const Box& b = items[j].in_view;
            const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
            const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            // Both extents must exceed a pixel: neighbours that touch share 0 and pass, while
            // 0..100 and 98..150 share 2. Each pair is tested once and named in tree order, not
            // drawing order.
            if (w > 1.0F && h > 1.0F && !holds(items[i].e, items[j].e) &&
                !holds(items[j].e, items[i].e)) {
                out.push_back(fmt::format(R"("{}" over "{}")", label_of(world, items[i].e),
                                          label_of(world, items[j].e)));
            }
        }
    }
    return out;
}

engine::App measuring_app() {
    engine::App app = headless_app();
    app.add_plugins(engine::PresentationPlugin{});
    auto& window = app.world().resource_mut<engine::Window>();
    // No frame runs between this and the return, so the caller's next update is the first to see
    // this size.
    window.width = 1280.0F;
    window.height = 720.0F;
    return app;
}

}  // namespace support
