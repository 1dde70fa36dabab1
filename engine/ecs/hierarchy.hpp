#pragma once

#include <cstddef>
#include <vector>

#include "engine/ecs/entity.hpp"

namespace engine {

// The entity's parent. Maintained by the world's hierarchy operations; do not insert by hand.
struct Parent {
    Entity entity;
    [[nodiscard]] Entity get() const { return entity; }
};

// The entity's children in sibling order (the order they were added).
struct Children {
    std::vector<Entity> entities;

    [[nodiscard]] auto begin() const { return entities.begin(); }
    [[nodiscard]] auto end() const { return entities.end(); }
    [[nodiscard]] std::size_t size() const { return entities.size(); }
    [[nodiscard]] bool empty() const { return entities.empty(); }
    [[nodiscard]] Entity operator[](std::size_t i) const { return entities[i]; }
};

}  // namespace engine
