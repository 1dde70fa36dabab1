/*
 * Runs entity lifetime and the parent and child links for World, plus type-name demangling and the
 * fatal stop. An entity is an index plus a generation: spawning takes a freed index or grows the
 * table, and despawning raises the generation so that older handles go stale. A link is stored
 * twice, as Parent on the child and as an entry in the parent's Children, and add_child and
 * remove_parent edit both sides together.
 */
#include "engine/ecs/world.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/ecs/hierarchy.hpp"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace engine {

namespace detail {

std::string demangle(const char* mangled) {
#if defined(__GNUG__)
    int status = 0;
    // Given no output buffer, the ABI call allocates the result with malloc, so it is released
    // with free.
    char* out = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && out != nullptr) {
        std::string result(out);
        std::free(out);
        return result;
    }
    std::free(out);
#endif
    return mangled;
}

}  // namespace detail

void unreachable_stop(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

World::~World() {
    // Resources may hold handles whose destructors look at components; drop them first.
    resources_.clear();
    storages_.clear();
}

void World::missing_resource(const std::string& name) {
    unreachable_stop("missing resource: " + name);
}

Entity World::spawn_empty() {
    std::uint32_t index;
    // A reused slot carries the generation raised in despawn, so handles to its former occupant
    // fail alive().
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(metas_.size());
        metas_.emplace_back();
    }
    EntityMeta& meta = metas_[index];
    meta.alive = true;
    // The sequence number is fresh even for a reused index, so query order follows spawning and
    // not slot numbers.
    meta.seq = next_seq_++;
    ++live_count_;
    return Entity{index, meta.generation};
}

void World::despawn(Entity e) {
    if (!alive(e)) {
        return;
    }
    // Must precede the storage sweep, which would erase the Parent component that names whose list
    // to edit.
    remove_parent(e);
    if (const Children* children = get<Children>(e)) {
        const std::vector<Entity> kids = children->entities;
        for (Entity child : kids) {
            remove<Parent>(child);
        }
    }
    for (detail::StorageBase* s : storage_list_) {
        s->remove(e);
    }
    EntityMeta& meta = metas_[e.index];
    meta.alive = false;
    // Example: after handle {3, 0} is despawned, slot 3 has generation 1 and the next entity there
    // is {3, 1}.
    ++meta.generation;
    free_.push_back(e.index);
    --live_count_;
}

// Depth-first, each parent ahead of its own children; e itself is not added.
void World::collect_descendants(Entity e, std::vector<Entity>& out) const {
    const Children* children = get<Children>(e);
    if (children == nullptr) {
        return;
    }
    for (Entity child : children->entities) {
        out.push_back(child);
        collect_descendants(child, out);
    }
}

void World::despawn_descendants(Entity e) {
    if (!alive(e)) {
        return;
    }
    // The subtree is gathered before any link is cut, because the walk follows the Children lists.
    std::vector<Entity> doomed;
    collect_descendants(e, doomed);
    remove<Children>(e);
    for (Entity d : doomed) {
        // Detach first so no despawn edits a Children list that is itself being dropped.
        remove<Parent>(d);
        remove<Children>(d);
    }
    for (Entity d : doomed) {
        despawn(d);
    }
}

void World::despawn_recursive(Entity e) {
    if (!alive(e)) {
        return;
    }
    // Descendants go first: despawn(e) alone would drop the list that leads to them.
    despawn_descendants(e);
    despawn(e);
}

void World::remove_parent(Entity child) {
    const Parent* parent = get<Parent>(child);
    if (parent == nullptr) {
        return;
    }
    const Entity p = parent->entity;
    if (Children* siblings = get_mut<Children>(p)) {
        auto& v = siblings->entities;
        v.erase(std::remove(v.begin(), v.end(), child), v.end());
        if (v.empty()) {
            // An emptied Children component is removed, so a parent losing its last child stops
            // matching has<Children>.
            remove<Children>(p);
        }
    }
    remove<Parent>(child);
}

void World::add_child(Entity parent, Entity child) {
    if (!alive(parent) || !alive(child) || parent == child) {
        return;
    }
    // Refuse to hang an entity below its own descendant.
    for (Entity up = parent;;) {
        // Example: with A above B above C, add_child(C, A) climbs from C to B, finds A as B's
        // parent and returns with nothing changed.
        const Parent* p = get<Parent>(up);
        if (p == nullptr) {
            break;
        }
        if (p->entity == child) {
            return;
        }
        up = p->entity;
    }
    if (const Parent* current = get<Parent>(child);
        current != nullptr && current->entity == parent) {
        // An existing child keeps its place in the list instead of moving to the end.
        return;
    }
    remove_parent(child);
    insert(child, Parent{parent});
    if (Children* children = get_mut<Children>(parent)) {
        children->entities.push_back(child);
    } else {
        insert(parent, Children{{child}});
    }
}

void World::maintain_storages() {
    for (detail::StorageBase* s : storage_list_) {
        s->maintain();
    }
}

}  // namespace engine
