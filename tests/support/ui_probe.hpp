#pragma once

// Reading a UI tree in a test: the nodes below a node and the texts they show.
//
//     support::texts_below(world, root);   // free functions on a world, or mixed into a fixture
//     struct MenuTest : ::testing::Test, support::UiProbe<MenuTest> {
//         engine::World& world();            //   that has world():
//     };                                     //   children(e), text_of(e), ... in its tests

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/node.hpp"

namespace support {

// The node's children in order; none when it has no Children.
[[nodiscard]] std::vector<engine::Entity> children(const engine::World& world, engine::Entity node);
// The node's own text, its sections joined; empty when it has no Text.
[[nodiscard]] std::string text_of(const engine::World& world, engine::Entity node);
// The node's own text when it has a Text, else the first non-empty text below it, depth first:
// the label of a button.
[[nodiscard]] std::string label_of(const engine::World& world, engine::Entity node);
// The buttons and texts below the node (not the node itself), depth first in child order: what a
// player reads and presses on a panel.
[[nodiscard]] std::vector<engine::Entity> controls_below(const engine::World& world,
                                                         engine::Entity node);
// Every text in the subtree, the node's first, then depth first in child order.
[[nodiscard]] std::vector<std::string> texts_below(const engine::World& world, engine::Entity node);

// The node's text as the last layout fitted it to its box (an ellipsised line ends in "…"): its
// runs joined; empty when it was not laid out or has no text.
[[nodiscard]] std::string shown_text(const engine::World& world, engine::Entity node);

// Whether a player can get at `node` in the app's window: the mouse wheel, turned over each
// scrolling box that holds it (at most `max_turns` lines in all), brings it wholly into that box
// and into the window, and the pointer over its centre then hovers it (a node without an
// Interaction only has to be in view). Empty when it can; else what stood in the way. Steps
// frames.
[[nodiscard]] std::string reach(engine::App& app, engine::Entity node, int max_turns = 400);

// Whether the last layout displayed the node and nothing hides it: what a player can see.
[[nodiscard]] bool shown(const engine::World& world, engine::Entity node);

// The shown buttons and texts below `roots` that lie over one another on screen: pairs of which
// neither holds the other and whose boxes, each cut to what its scrolling and clipping ancestors
// leave in view, share more than a pixel each way; each as "\"a\" over \"b\"" by their labels.
// Empty when none does.
[[nodiscard]] std::vector<std::string> overlapping_controls(
    const engine::World& world, const std::vector<engine::Entity>& roots);

// A headless app with the presentation plugins in a window of the client's 1280 × 720: panels
// laid out there stand where the real window shows them.
[[nodiscard]] engine::App measuring_app();

// The first entity with a C that `pred` accepts and that the last layout displayed; a test
// failure and the null entity when there is none.
template <class C, class F>
engine::Entity first_shown(engine::World& w, F&& pred) {
    for (auto [e, c] : w.query<engine::Entity, const C&>()) {
        const auto* box = w.get<engine::ComputedNode>(e);
        if (pred(c) && box != nullptr && box->displayed) {
            return e;
        }
    }
    ADD_FAILURE() << "not laid out: " << typeid(C).name();
    return engine::Entity::null();
}

// The same for a test fixture that has `world()`.
template <class Fixture>
class UiProbe {
  public:
    std::vector<engine::Entity> children(engine::Entity node) {
        return support::children(self().world(), node);
    }
    std::string text_of(engine::Entity node) { return support::text_of(self().world(), node); }
    std::string label_of(engine::Entity node) { return support::label_of(self().world(), node); }
    std::vector<std::string> texts_below(engine::Entity node) {
        return support::texts_below(self().world(), node);
    }

  private:
    Fixture& self() { return static_cast<Fixture&>(*this); }
};

}  // namespace support
