#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"

namespace engine {

// Deferred world changes of one system, applied in the order they were issued.
class CommandQueue {
  public:
    template <class F>
    void push(F&& f) {
        commands_.push_back(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(f)));
    }

    void apply(World& world) {
        if (commands_.empty()) {
            return;
        }
        // Writes made while applying belong after the issuing system's run.
        world.increment_change_tick();
        // A command may queue further commands (none do today); take the list first.
        auto pending = std::move(commands_);
        commands_.clear();
        for (auto& c : pending) {
            c->apply(world);
        }
    }

    [[nodiscard]] bool empty() const { return commands_.empty(); }

  private:
    struct Command {
        virtual ~Command() = default;
        virtual void apply(World&) = 0;
    };
    template <class F>
    struct Holder final : Command {
        explicit Holder(F&& fn) : f(std::move(fn)) {}
        explicit Holder(const F& fn) : f(fn) {}
        void apply(World& w) override { f(w); }
        F f;
    };

    std::vector<std::unique_ptr<Command>> commands_;
};

class ChildBuilder;

// Deferred changes to one entity. Every command is harmless when the entity is gone by then.
class EntityCommands {
  public:
    EntityCommands(World& world, CommandQueue& queue, Entity e)
        : world_(&world), queue_(&queue), entity_(e) {}

    [[nodiscard]] Entity id() const { return entity_; }

    template <class... Cs>
    EntityCommands& insert(Cs&&... components) {
        queue_->push([e = entity_, ... cs = std::forward<Cs>(components)](World& w) mutable {
            (w.insert(e, std::move(cs)), ...);
        });
        return *this;
    }

    template <class... Cs>
    EntityCommands& remove() {
        queue_->push([e = entity_](World& w) { (w.remove<Cs>(e), ...); });
        return *this;
    }

    EntityCommands& despawn() {
        queue_->push([e = entity_](World& w) { w.despawn(e); });
        return *this;
    }
    EntityCommands& despawn_recursive() {
        queue_->push([e = entity_](World& w) { w.despawn_recursive(e); });
        return *this;
    }
    EntityCommands& despawn_descendants() {
        queue_->push([e = entity_](World& w) { w.despawn_descendants(e); });
        return *this;
    }

    // Appends an existing (or just reserved) entity to this entity's children.
    EntityCommands& add_child(Entity child) {
        queue_->push([e = entity_, child](World& w) { w.add_child(e, child); });
        return *this;
    }
    EntityCommands& set_parent(Entity parent) {
        queue_->push([e = entity_, parent](World& w) { w.add_child(parent, e); });
        return *this;
    }
    EntityCommands& remove_parent() {
        queue_->push([e = entity_](World& w) { w.remove_parent(e); });
        return *this;
    }

    // Spawns children in order: `build(ChildBuilder&)`.
    template <class F>
    EntityCommands& with_children(F&& build);

  private:
    World* world_;
    CommandQueue* queue_;
    Entity entity_;
};

// The deferred command list of a system. Spawn reserves the id at once, so later commands of the
// same system can name the new entity.
class Commands {
  public:
    Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

    template <class... Cs>
    EntityCommands spawn(Cs&&... components) {
        const Entity e = world_->spawn_empty();
        EntityCommands ec(*world_, *queue_, e);
        if constexpr (sizeof...(Cs) > 0) {
            ec.insert(std::forward<Cs>(components)...);
        }
        return ec;
    }

    [[nodiscard]] EntityCommands entity(Entity e) { return EntityCommands(*world_, *queue_, e); }

    template <class T>
    void insert_resource(T value) {
        queue_->push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    template <class T>
    void init_resource() {
        queue_->push([](World& w) { w.init_resource<T>(); });
    }
    template <class T>
    void remove_resource() {
        queue_->push([](World& w) { w.remove_resource<T>(); });
    }

    // Any other deferred change: `f(World&)`.
    template <class F>
    void add(F&& f) {
        queue_->push(std::forward<F>(f));
    }

    [[nodiscard]] World& world() const { return *world_; }
    [[nodiscard]] CommandQueue& queue() const { return *queue_; }

  private:
    World* world_;
    CommandQueue* queue_;
};

// Spawns entities below one parent, in sibling order.
class ChildBuilder {
  public:
    ChildBuilder(World& world, CommandQueue& queue, Entity parent)
        : world_(&world), queue_(&queue), parent_(parent) {}

    template <class... Cs>
    EntityCommands spawn(Cs&&... components) {
        Commands commands(*world_, *queue_);
        EntityCommands child = commands.spawn(std::forward<Cs>(components)...);
        // A child spawned for a parent that is gone by then would be left as a stray root: it
        // goes too (with whatever was built below it, whose own link then finds it gone).
        queue_->push([parent = parent_, c = child.id()](World& w) {
            if (w.alive(parent)) {
                w.add_child(parent, c);
            } else {
                w.despawn_recursive(c);
            }
        });
        return child;
    }

    [[nodiscard]] Entity parent_entity() const { return parent_; }

  private:
    World* world_;
    CommandQueue* queue_;
    Entity parent_;
};

template <class F>
EntityCommands& EntityCommands::with_children(F&& build) {
    ChildBuilder builder(*world_, *queue_, entity_);
    std::forward<F>(build)(builder);
    return *this;
}

}  // namespace engine
