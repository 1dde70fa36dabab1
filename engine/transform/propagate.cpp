/*
 * Carries placements and visibility down entity trees, parents before children, writing a stored
 * result only where it differs from the computed one. The transform pass walks from the roots on
 * its first run or after removals; otherwise it gathers the changed entities, keeps the topmost
 * ones and recomputes their subtrees. Both routes end in the mutually recursive place_under and
 * descend, so they must agree on what each kind of entity hands down. The visibility pass keeps no
 * state and walks from the roots on each call.
 */
#include "engine/transform/propagate.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"

namespace engine {

namespace {

// Storages looked up once per run and shared by the whole walk. local and global are used
// unchecked and must not be null; children and placed may be. The walk changes values in place and
// adds no components, so slots and child lists stay put while it iterates.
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
        const std::uint32_t slot = global->find(e);
        return slot == detail::StorageBase::npos ? fallback : global->value(slot);
    }

    void store(Entity e, const GlobalTransform& g) {
        const std::uint32_t slot = global->find(e);
        // An entity without a GlobalTransform is skipped, not given one; its children still
        // receive the computed value.
        if (slot != detail::StorageBase::npos && !(global->value(slot) == g)) {
            global->value(slot) = g;
            global->mark(slot, now);
        }
    }

    // What a root hands down to its children.
    [[nodiscard]] GlobalTransform root_placement(Entity e) const {
        // Without a Transform a root hands down the identity, even if it is laid out. The second
        // loop of propagate_all does the same, and the two must stay in step.
        const std::uint32_t ls = local->find(e);
        if (ls == detail::StorageBase::npos) {
            return GlobalTransform{};
        }
        const GlobalTransform own = GlobalTransform::from(local->value(ls));
        return laid_out(e) ? current(e, own) : own;
    }
    // What the entity hands down, as the walk from its root computes it. An entity that did not
    // move since the last run holds that in its GlobalTransform already.
    [[nodiscard]] GlobalTransform handed_down(Entity e) const {
        // Climbs until it meets a stored GlobalTransform or the root. Stored values can be relied
        // on only while no ancestor is waiting to be recomputed, which propagate_changed checks
        // before it calls update.
        const Parent* p = world.get<Parent>(e);
        if (p == nullptr) {
            return root_placement(e);
        }
        if (laid_out(e)) {
            const std::uint32_t gs = global->find(e);
            return gs != detail::StorageBase::npos ? global->value(gs) : handed_down(p->entity);
        }
        if (const std::uint32_t gs = global->find(e); gs != detail::StorageBase::npos) {
            return global->value(gs);
        }
        const GlobalTransform above = handed_down(p->entity);
        const std::uint32_t ls = local->find(e);
        return ls == detail::StorageBase::npos ? above : above.mul(local->value(ls));
    }
    // Recomputes the entity and everything below it, as the walk from its root would.
    void update(Entity e) {
        const Parent* p = world.get<Parent>(e);
        if (p == nullptr) {
            const std::uint32_t ls = local->find(e);
            if (ls != detail::StorageBase::npos && !laid_out(e)) {
                const GlobalTransform g = GlobalTransform::from(local->value(ls));
                store(e, g);
                descend(e, g);
            } else {
                // Either a laid-out root, whose GlobalTransform must not be overwritten, or a root
                // without a Transform; in both cases only descendants are written.
                descend(e, root_placement(e));
            }
            return;
        }
        place_under(e, handed_down(p->entity));
    }

    // Places one entity under its parent's global transform, then everything below it.
    void place_under(Entity e, const GlobalTransform& parent) {
        if (laid_out(e)) {
            descend(e, current(e, parent));
            return;
        }
        // Example: under an unrotated parent at x = 100 with scale 2, a local x of 10 gives 2 * 10
        // + 100 = 120.
        const std::uint32_t ls = local->find(e);
        const GlobalTransform g =
            ls == detail::StorageBase::npos ? parent : parent.mul(local->value(ls));
        store(e, g);
        descend(e, g);
    }

    void descend(Entity e, const GlobalTransform& parent) {
        if (children == nullptr) {
            return;
        }
        const std::uint32_t slot = children->find(e);
        if (slot == detail::StorageBase::npos) {
            return;
        }
        for (Entity child : children->value(slot).entities) {
            place_under(child, parent);
        }
    }
};

struct VisibilityTables {
    detail::Storage<Visibility>* own;
    detail::Storage<InheritedVisibility>* computed;
    detail::Storage<Children>* children;
    Tick now;

    // Example: under a Hidden root a Visible child resolves to true, and an Inherited grandchild
    // then receives true from that child, not false from the root.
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
            computed->mark(slot, now);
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
        // The walk goes on below a hidden entity, because a Visible descendant turns visibility
        // back on for its own subtree.
        for (Entity child : children->value(slot).entities) {
            const bool v = resolve(child, parent_visible);
            store(child, v);
            descend(child, v);
        }
    }
};

// Every tree from its root down.
void propagate_all(World& world, TransformTables& tables) {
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
            tables.descend(e, GlobalTransform{});
        }
    }
}

// Only below what moved since the previous run at `seen`: a changed Transform or Parent, or a
// GlobalTransform written by someone else (a layout). The trees of the rest are as they were, so
// the result is the same as walking everything; removals, which no tick shows, take the full walk.
void propagate_changed(World& world, TransformTables& tables, Tick seen,
                       std::vector<Entity>& dirty) {
    dirty.clear();
    const Tick now = tables.now;
    for (Entity e : Query<Entity, Changed<Transform>>(world, seen, now)) {
        dirty.push_back(e);
    }
    for (Entity e : Query<Entity, Changed<Parent>>(world, seen, now)) {
        dirty.push_back(e);
    }
    // An entity with a Transform but no PlacedByLayout has its GlobalTransform recomputed, so a
    // value other code wrote there directly is replaced.
    for (Entity e : Query<Entity, Changed<GlobalTransform>>(world, seen, now)) {
        dirty.push_back(e);
    }
    if (dirty.empty()) {
        return;
    }
    // Sorting serves both unique, which drops only neighbouring duplicates, and the binary
    // searches below. An entity with a changed Transform and a changed Parent is pushed twice and
    // kept once.
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    const auto is_dirty = [&](Entity e) {
        return std::binary_search(dirty.begin(), dirty.end(), e);
    };
    for (const Entity e : dirty) {
        // Below a dirty ancestor, that ancestor's walk covers it.
        bool covered = false;
        // Climbs to the root or the first dirty ancestor. Example: in a chain A > B > C with A and
        // C dirty, C passes the unchanged B, finds A and is skipped; A's walk reaches it.
        for (const Parent* p = world.get<Parent>(e); p != nullptr && !covered;
             p = world.get<Parent>(p->entity)) {
            covered = is_dirty(p->entity);
        }
        if (!covered) {
            // The entities left are tops of separate subtrees, so the order of these updates does
            // not matter.
            tables.update(e);
        }
    }
}

}  // namespace

void propagate_transforms(World& world, Local<TransformPropagation> state) {
    auto* local = world.find_storage<Transform>();
    auto* global = world.find_storage<GlobalTransform>();
    if (local == nullptr || global == nullptr) {
        // Zero forces a full walk once both storages exist, since changes made until then are not
        // looked at here.
        state->seen = 0;
        return;
    }
    TransformTables tables{world,
                           local,
                           global,
                           world.find_storage<Children>(),
                           world.find_storage<PlacedByLayout>(),
                           world.change_tick()};
    const auto removals_of = [](const detail::StorageBase* s) {
        return s == nullptr ? std::uint64_t{0} : s->live_removals();
    };
    const std::array<std::uint64_t, 4> removals{removals_of(local), removals_of(global),
                                                removals_of(world.find_storage<Parent>()),
                                                removals_of(tables.placed)};
    // If a Parent is taken off one entity, the third counter goes from, say, 4 to 5, the arrays
    // differ and everything is walked. The comparison is by position, so the order of the counters
    // must stay fixed.
    if (state->seen == 0 || removals != state->removals) {
        propagate_all(world, tables);
    } else {
        propagate_changed(world, tables, state->seen, state->dirty);
    }
    // The tick captured before the walk, which store also stamps on its writes, becomes the
    // starting point for the next run's change queries.
    state->seen = tables.now;
    state->removals = removals;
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
    // The reference points into the storage being written. It stays valid because values are
    // replaced in place, and the entity's own value is not among them.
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
            // Gives the same answer as resolve with a visible parent; the loop below likewise
            // treats a root without a Visibility as visible.
            const bool visible = v != Visibility::Hidden;
            tables.store(e, visible);
            tables.descend(e, visible);
        }
    }
    if (tables.children != nullptr) {
        for (Entity e :
             world.query<Entity, With<Children>, Without<Parent>, Without<Visibility>>()) {
            tables.descend(e, true);
        }
    }
}

}  // namespace engine
