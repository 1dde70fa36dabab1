/*
 * Pushes placement and visibility down the entity trees. Each pass looks up the component storages
 * once, starts at the entities without a Parent, and walks depth first through Children, handing
 * the parent's computed value to the child. Results are compared with what is stored and written
 * only on a difference, together with the change tick. No pass adds components: an entity without
 * the computed component is skipped as a target, but its children are still visited.
 */
#include "engine/transform/propagate.hpp"

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"

namespace engine {

namespace {

// Storages and tick gathered once per pass, so that the walk does not look them up for each
// entity. local and global must not be null; children and placed may be, when no such storage
// exists.
struct TransformTables {
    World& world;
    detail::Storage<Transform>* local;
    detail::Storage<GlobalTransform>* global;
    detail::Storage<Children>* children;
    detail::Storage<PlacedByLayout>* placed;
    Tick now;

    [[nodiscard]] bool laid_out(Entity e) const {
        return placed != nullptr && placed->find(e) != detail::StorageBase::npos;
    }
    // What a laid-out entity hands down: its GlobalTransform as the layout last wrote it.
    [[nodiscard]] GlobalTransform current(Entity e, const GlobalTransform& fallback) const {
        // The fallback serves a laid-out entity that has no GlobalTransform of its own.
        const std::uint32_t slot = global->find(e);
        return slot == detail::StorageBase::npos ? fallback : global->value(slot);
    }

    void store(Entity e, const GlobalTransform& g) {
        const std::uint32_t slot = global->find(e);
        // The comparison is exact, so an unmoved entity recomputed from the same inputs keeps its
        // old tick and does not show up as changed.
        if (slot != detail::StorageBase::npos && !(global->value(slot) == g)) {
            global->value(slot) = g;
            global->changed_tick_ptr(slot)->value = now;
        }
    }

    // Recurses once per level, so the depth of the tree is the depth of the call stack, and the
    // hierarchy must be free of cycles for the walk to end.
    void descend(Entity e, const GlobalTransform& parent) {
        if (children == nullptr) {
            return;
        }
        const std::uint32_t slot = children->find(e);
        if (slot == detail::StorageBase::npos) {
            return;
        }
        for (Entity child : children->value(slot).entities) {
            if (laid_out(child)) {
                // The child's own GlobalTransform is left alone, but the walk goes on, because its
                // descendants may still need to follow it.
                descend(child, current(child, parent));
                continue;
            }
            const std::uint32_t ls = local->find(child);
            // The parent stands on the left: a parent moved by x = 10 with scale 2 puts a child at
            // local x = 5 at 2 * 5 + 10 = 20. Swapping the two would scale the parent's offset by
            // the child.
            const GlobalTransform g =
                ls == detail::StorageBase::npos ? parent : parent.mul(local->value(ls));
            store(child, g);
            descend(child, g);
        }
    }
};

// The visibility counterpart of the tables above; computed must not be null, while own and
// children may be.
struct VisibilityTables {
    detail::Storage<Visibility>* own;
    detail::Storage<InheritedVisibility>* computed;
    detail::Storage<Children>* children;
    Tick now;

    // The entity's own setting wins over its parent, so a Visible child of a Hidden parent is
    // visible. Without a Visibility component the parent's result passes straight through.
    bool resolve(Entity e, bool parent_visible) const {
        const std::uint32_t slot = own == nullptr ? detail::StorageBase::npos : own->find(e);
        if (slot == detail::StorageBase::npos) {
            return parent_visible;
        }
        switch (own->value(slot)) {
            case Visibility::Visible:
                return true;
            case Visibility::Hidden:
                return false;
            case Visibility::Inherited:
                break;
        }
        return parent_visible;
    }

    void store(Entity e, bool visible) {
        const std::uint32_t slot = computed->find(e);
        if (slot != detail::StorageBase::npos && computed->value(slot).visible != visible) {
            computed->value(slot).visible = visible;
            computed->changed_tick_ptr(slot)->value = now;
        }
    }

    void descend(Entity e, bool parent_visible) {
        if (children == nullptr) {
            return;
        }
        const std::uint32_t slot = children->find(e);
        if (slot == detail::StorageBase::npos) {
            return;
        }
        for (Entity child : children->value(slot).entities) {
            const bool v = resolve(child, parent_visible);
            store(child, v);
            descend(child, v);
        }
    }
};

}  // namespace

void propagate_transforms(World& world) {
    auto* local = world.find_storage<Transform>();
    auto* global = world.find_storage<GlobalTransform>();
    if (local == nullptr || global == nullptr) {
        return;
    }
    TransformTables tables{world,
                           local,
                           global,
                           world.find_storage<Children>(),
                           world.find_storage<PlacedByLayout>(),
                           world.change_tick()};
    // Roots with a Transform start here whether or not they have children, since their own
    // GlobalTransform needs writing too.
    for (auto [e, t] : world.query<Entity, const Transform&, Without<Parent>>()) {
        if (tables.laid_out(e)) {
            tables.descend(e, tables.current(e, GlobalTransform::from(t)));
            continue;
        }
        const GlobalTransform g = GlobalTransform::from(t);
        tables.store(e, g);
        tables.descend(e, g);
    }
    // Trees whose root has no Transform still place their descendants.
    if (tables.children != nullptr) {
        for (Entity e :
             world.query<Entity, With<Children>, Without<Parent>, Without<Transform>>()) {
            // Such a root hands down the identity, so its children's local placement is taken as
            // their world placement.
            tables.descend(e, GlobalTransform{});
        }
    }
}

void propagate_transforms_below(World& world, Entity e) {
    auto* local = world.find_storage<Transform>();
    auto* global = world.find_storage<GlobalTransform>();
    const GlobalTransform* from = world.get<GlobalTransform>(e);
    if (local == nullptr || global == nullptr || from == nullptr) {
        return;
    }
    TransformTables tables{world,
                           local,
                           global,
                           world.find_storage<Children>(),
                           world.find_storage<PlacedByLayout>(),
                           world.change_tick()};
    // The entity itself is not rewritten. store overwrites existing slots and inserts nothing, so
    // the storage that from refers to does not grow during the walk.
    tables.descend(e, *from);
}

void propagate_visibility(World& world) {
    auto* computed = world.find_storage<InheritedVisibility>();
    if (computed == nullptr) {
        return;
    }
    VisibilityTables tables{world.find_storage<Visibility>(), computed,
                            world.find_storage<Children>(), world.change_tick()};
    if (tables.own != nullptr) {
        for (auto [e, v] : world.query<Entity, const Visibility&, Without<Parent>>()) {
            // A root has no parent to inherit from, so Inherited counts as visible here.
            const bool visible = v != Visibility::Hidden;
            tables.store(e, visible);
            tables.descend(e, visible);
        }
    }
    if (tables.children != nullptr) {
        for (Entity e :
             world.query<Entity, With<Children>, Without<Parent>, Without<Visibility>>()) {
            // Roots without a Visibility count as visible for their children; their own
            // InheritedVisibility, if they have one, is not touched.
            tables.descend(e, true);
        }
    }
}

}  // namespace engine
