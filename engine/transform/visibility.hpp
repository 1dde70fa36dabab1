#pragma once

#include "engine/ecs/world.hpp"

namespace engine {

// Inherited takes the parent's computed visibility (visible for a root); Visible and Hidden
// decide for the entity whatever its ancestors say, and pass that on to Inherited descendants.
enum class Visibility { Inherited, Visible, Hidden };

// The computed visibility, written by the propagation after Update.
struct InheritedVisibility {
    bool visible = true;
    friend bool operator==(const InheritedVisibility&, const InheritedVisibility&) = default;
};

template <>
struct ComponentHooks<Visibility> {
    static void on_insert(World& w, Entity e) {
        if (!w.has<InheritedVisibility>(e)) {
            w.insert(e, InheritedVisibility{});
        }
    }
};

}  // namespace engine
