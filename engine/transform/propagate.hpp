#pragma once

#include "engine/ecs/world.hpp"
#include "engine/transform/transform.hpp"
#include "engine/transform/visibility.hpp"

namespace engine {

// PostUpdate: recomputes every GlobalTransform from the roots down. An entity without a Transform
// in the middle of a tree passes its parent's placement on unchanged. A GlobalTransform is written
// only when its value differs, so Changed<GlobalTransform> means "moved".
void propagate_transforms(World& world);

// PostUpdate: recomputes every InheritedVisibility from the roots down (written only on a change).
void propagate_visibility(World& world);

}  // namespace engine
