#pragma once

// Reading a UI tree in a test: the nodes below a node and the texts they show.
//
//     support::texts_below(world, root);   // free functions on a world, or mixed into a fixture
//     struct MenuTest : ::testing::Test, support::UiProbe<MenuTest> {
//         engine::World& world();            //   that has world():
//     };                                     //   children(e), text_of(e), ... in its tests

#include <string>
#include <vector>

#include "engine/ecs/world.hpp"

namespace support {

// The node's children in order; none when it has no Children.
[[nodiscard]] std::vector<engine::Entity> children(const engine::World& world, engine::Entity node);
// The node's own text, its sections joined; empty when it has no Text.
[[nodiscard]] std::string text_of(const engine::World& world, engine::Entity node);
// The node's own text when it has a Text, else the first non-empty text below it, depth first:
// the label of a button.
[[nodiscard]] std::string label_of(const engine::World& world, engine::Entity node);
// Every text in the subtree, the node's first, then depth first in child order.
[[nodiscard]] std::vector<std::string> texts_below(const engine::World& world, engine::Entity node);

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
