#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/event.hpp"
#include "engine/ecs/mut.hpp"
#include "engine/ecs/storage.hpp"
#include "engine/ecs/type_key.hpp"

namespace engine {

class World;
template <class... Terms>
class Query;

// Prints the message and aborts: for states the program cannot be in.
[[noreturn]] void unreachable_stop(const std::string& message);

// Called after a component of type C was inserted on an entity; specialise it to add the
// components that C always needs (Transform brings GlobalTransform, for instance).
template <class C>
struct ComponentHooks {
    static void on_insert(World&, Entity) {}
};

namespace detail {

struct ResourceBase {
    ResourceBase() = default;
    ResourceBase(const ResourceBase&) = delete;
    ResourceBase& operator=(const ResourceBase&) = delete;
    virtual ~ResourceBase() = default;
    Tick added = 0;
    Tick changed = 0;
};

template <class T>
struct ResourceBox final : ResourceBase {
    explicit ResourceBox(T&& v) : value(std::move(v)) {}
    T value;
};

}  // namespace detail

// Owns every entity, component and resource, and the change counter. Systems reach it through
// their parameters; exclusive systems take it whole.
class World {
  public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    // ---- entities ----

    // A new entity without components; its id is valid at once.
    Entity spawn_empty();

    template <class... Cs>
    Entity spawn(Cs&&... components) {
        const Entity e = spawn_empty();
        (insert(e, std::forward<Cs>(components)), ...);
        return e;
    }

    [[nodiscard]] bool alive(Entity e) const {
        return e.index < metas_.size() && metas_[e.index].alive &&
               metas_[e.index].generation == e.generation;
    }
    [[nodiscard]] std::size_t entity_count() const { return live_count_; }
    // Spawn sequence number: strictly increasing in spawn order, the key of query order.
    [[nodiscard]] std::uint64_t spawn_seq(Entity e) const { return metas_[e.index].seq; }

    // Removes the entity and its components; its children lose their parent. Harmless on an entity
    // that is already gone.
    void despawn(Entity e);
    // Removes the entity and its whole subtree.
    void despawn_recursive(Entity e);
    // Removes every descendant of the entity, keeping the entity itself.
    void despawn_descendants(Entity e);

    // ---- hierarchy (Parent / Children, see hierarchy.hpp) ----

    // Appends `child` to the end of `parent`'s children, moving it from any previous parent. Does
    // nothing when either is gone or when it would make a cycle.
    void add_child(Entity parent, Entity child);
    // Detaches `child` from its parent, if any.
    void remove_parent(Entity child);

    // ---- components ----

    template <class C>
    void insert(Entity e, C&& component) {
        using T = std::remove_cvref_t<C>;
        if (!alive(e)) {
            return;
        }
        storage_for<T>().insert(e, metas_[e.index].seq, T(std::forward<C>(component)), tick_);
        ComponentHooks<T>::on_insert(*this, e);
    }

    template <class C>
    bool remove(Entity e) {
        auto* s = find_storage<C>();
        if (s == nullptr || !s->remove(e)) {
            return false;
        }
        s->count_live_removal();
        return true;
    }

    template <class C>
    [[nodiscard]] bool has(Entity e) const {
        const auto* s = find_storage<C>();
        return s != nullptr && s->contains(e);
    }

    template <class C>
    [[nodiscard]] const C* get(Entity e) const {
        const auto* s = find_storage<C>();
        if (s == nullptr) {
            return nullptr;
        }
        const std::uint32_t slot = s->find(e);
        return slot == detail::StorageBase::npos ? nullptr : &s->value(slot);
    }

    // Mutable access; counts as a write.
    template <class C>
    [[nodiscard]] C* get_mut(Entity e) {
        auto* s = find_storage<C>();
        if (s == nullptr) {
            return nullptr;
        }
        const std::uint32_t slot = s->find(e);
        if (slot == detail::StorageBase::npos) {
            return nullptr;
        }
        s->mark(slot, tick_);
        return &s->value(slot);
    }

    // Mutable access that marks only when written through.
    template <class C>
    [[nodiscard]] Mut<C> get_tracked(Entity e) {
        auto* s = find_storage<C>();
        if (s == nullptr) {
            return {};
        }
        const std::uint32_t slot = s->find(e);
        if (slot == detail::StorageBase::npos) {
            return {};
        }
        s->note(e, tick_);
        return Mut<C>(&s->value(slot), s->changed_tick_ptr(slot), tick_);
    }

    // Query for exclusive systems and tests; everything existing counts as changed.
    template <class... Terms>
    [[nodiscard]] Query<Terms...> query() {
        return Query<Terms...>(*this, 0, tick_);
    }

    // ---- resources ----

    template <class T>
    void insert_resource(T value) {
        auto it = resources_.find(detail::type_key<T>());
        if (it != resources_.end()) {
            static_cast<detail::ResourceBox<T>&>(*it->second).value = std::move(value);
            it->second->changed = tick_;
            return;
        }
        auto box = std::make_unique<detail::ResourceBox<T>>(std::move(value));
        box->added = tick_;
        box->changed = tick_;
        resources_.emplace(detail::type_key<T>(), std::move(box));
    }

    // Inserts a default-constructed T only if none is present.
    template <class T>
    void init_resource() {
        if (!contains_resource<T>()) {
            insert_resource(T{});
        }
    }

    template <class T>
    bool remove_resource() {
        return resources_.erase(detail::type_key<T>()) != 0;
    }

    template <class T>
    [[nodiscard]] bool contains_resource() const {
        return resources_.contains(detail::type_key<T>());
    }

    template <class T>
    [[nodiscard]] const T* get_resource() const {
        const auto* box = resource_box<T>();
        return box != nullptr ? &box->value : nullptr;
    }

    // Mutable access; counts as a write.
    template <class T>
    [[nodiscard]] T* get_resource_mut() {
        auto* box = resource_box<T>();
        if (box == nullptr) {
            return nullptr;
        }
        box->changed = tick_;
        return &box->value;
    }

    template <class T>
    [[nodiscard]] const T& resource() const {
        const T* r = get_resource<T>();
        if (r == nullptr) {
            missing_resource(detail::type_name<T>());
        }
        return *r;
    }

    template <class T>
    [[nodiscard]] T& resource_mut() {
        T* r = get_resource_mut<T>();
        if (r == nullptr) {
            missing_resource(detail::type_name<T>());
        }
        return *r;
    }

    template <class T>
    [[nodiscard]] detail::ResourceBox<T>* resource_box() {
        auto it = resources_.find(detail::type_key<T>());
        return it == resources_.end() ? nullptr
                                      : static_cast<detail::ResourceBox<T>*>(it->second.get());
    }
    template <class T>
    [[nodiscard]] const detail::ResourceBox<T>* resource_box() const {
        auto it = resources_.find(detail::type_key<T>());
        return it == resources_.end()
                   ? nullptr
                   : static_cast<const detail::ResourceBox<T>*>(it->second.get());
    }

    // ---- events ----

    template <class E>
    void send_event(E event) {
        auto* events = get_resource_mut<Events<E>>();
        if (events == nullptr) {
            missing_resource("Events<" + detail::type_name<E>() + "> (add_event was not called)");
        }
        events->send(std::move(event));
    }

    // ---- change ticks ----

    [[nodiscard]] Tick change_tick() const { return tick_; }
    Tick increment_change_tick() { return ++tick_; }

    // ---- storages ----

    template <class C>
    [[nodiscard]] detail::Storage<C>* find_storage() {
        auto it = storages_.find(detail::type_key<C>());
        return it == storages_.end() ? nullptr : static_cast<detail::Storage<C>*>(it->second.get());
    }
    template <class C>
    [[nodiscard]] const detail::Storage<C>* find_storage() const {
        auto it = storages_.find(detail::type_key<C>());
        return it == storages_.end() ? nullptr
                                     : static_cast<const detail::Storage<C>*>(it->second.get());
    }
    template <class C>
    detail::Storage<C>& storage_for() {
        auto& slot = storages_[detail::type_key<C>()];
        if (!slot) {
            slot = std::make_unique<detail::Storage<C>>();
            storage_list_.push_back(slot.get());
        }
        return static_cast<detail::Storage<C>&>(*slot);
    }

    // Compacts and re-sorts every storage touched by removals or out-of-order inserts.
    void maintain_storages();

  private:
    struct EntityMeta {
        std::uint32_t generation = 0;
        bool alive = false;
        std::uint64_t seq = 0;
    };

    [[noreturn]] static void missing_resource(const std::string& name);
    void collect_descendants(Entity e, std::vector<Entity>& out) const;

    std::vector<EntityMeta> metas_;
    std::vector<std::uint32_t> free_;
    std::size_t live_count_ = 0;
    std::uint64_t next_seq_ = 1;
    // Starts at 1 so that a system's first run (last run 0) sees everything as changed.
    Tick tick_ = 1;
    std::unordered_map<detail::TypeKey, std::unique_ptr<detail::StorageBase>> storages_;
    std::vector<detail::StorageBase*> storage_list_;
    std::unordered_map<detail::TypeKey, std::unique_ptr<detail::ResourceBase>> resources_;
};

}  // namespace engine
