#pragma once

#include "engine/ecs/world.hpp"
#include "engine/transform/transform.hpp"
#include "engine/transform/visibility.hpp"

namespace engine {

// PostUpdate: recomputes every GlobalTransform from the roots down. An entity without a Transform
// in the middle of a tree passes its parent's placement on unchanged; one marked PlacedByLayout
// keeps the GlobalTransform its layout wrote and passes that on. A GlobalTransform is written only
// when its value differs, so Changed<GlobalTransform> means "moved".
void propagate_transforms(World& world);

// Recomputes the GlobalTransform of the entity's descendants from its own (for a layout that has
// just placed the entity); laid-out descendants are passed through as above.
void propagate_transforms_below(World& world, Entity e);

// PostUpdate: recomputes every InheritedVisibility from the roots down (written only on a change).
void propagate_visibility(World& world);

}  // namespace engine
