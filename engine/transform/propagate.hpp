#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/ecs/system_param.hpp"
#include "engine/ecs/world.hpp"
#include "engine/transform/transform.hpp"
#include "engine/transform/visibility.hpp"

namespace engine {

// What the transform propagation keeps between runs.
struct TransformPropagation {
    // Tick of the previous run (0: none yet, so the next walks everything).
    Tick seen = 0;
    // Removals from live entities of Transform, GlobalTransform, Parent and PlacedByLayout then.
    std::array<std::uint64_t, 4> removals{};
    std::vector<Entity> dirty;
};

// PostUpdate: brings every GlobalTransform up to date, as if recomputed from the roots down, but
// walks only below what moved since its previous run. An entity without a Transform in the middle
// of a tree passes its parent's placement on unchanged; one marked PlacedByLayout keeps the
// GlobalTransform its layout wrote and passes that on. A GlobalTransform is written only when its
// value differs, so Changed<GlobalTransform> means "moved".
void propagate_transforms(World& world, Local<TransformPropagation> state);

// Recomputes the GlobalTransform of the entity's descendants from its own (for a layout that has
// just placed the entity); laid-out descendants are passed through as above.
void propagate_transforms_below(World& world, Entity e);

// PostUpdate: recomputes every InheritedVisibility from the roots down (written only on a change).
void propagate_visibility(World& world);

}  // namespace engine
