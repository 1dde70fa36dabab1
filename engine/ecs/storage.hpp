#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/ecs/entity.hpp"

namespace engine::detail {

// A sparse set of one component type. The dense arrays stay ordered by the entities' spawn
// sequence, so every query iterates in spawn order, also after despawns: removal leaves a hole
// that the next maintain() compacts in place, and an insert for an entity older than the last one
// is appended and merged into place by maintain(). Structural changes only happen while no system
// iterates (commands are deferred), and every query calls maintain() before it starts.
class StorageBase {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;

    StorageBase() = default;
    StorageBase(const StorageBase&) = delete;
    StorageBase& operator=(const StorageBase&) = delete;
    virtual ~StorageBase() = default;

    // Slot of a live entity given only its index (the caller knows the entity is alive).
    [[nodiscard]] std::uint32_t slot_of_index(std::uint32_t index) const {
        return index < sparse_.size() ? sparse_[index] : npos;
    }
    // Slot of an entity handle, checking the generation.
    [[nodiscard]] std::uint32_t find(Entity e) const {
        const std::uint32_t slot = slot_of_index(e.index);
        return slot != npos && entities_[slot] == e ? slot : npos;
    }
    [[nodiscard]] bool contains(Entity e) const { return find(e) != npos; }
    // Number of live components.
    [[nodiscard]] std::size_t size() const { return entities_.size() - holes_; }
    // Length of the dense arrays (equals size() after maintain()).
    [[nodiscard]] std::size_t dense_size() const { return entities_.size(); }
    [[nodiscard]] Entity entity_at(std::uint32_t slot) const { return entities_[slot]; }
    [[nodiscard]] Tick added_tick(std::uint32_t slot) const { return added_[slot]; }
    [[nodiscard]] Tick changed_tick(std::uint32_t slot) const { return changed_[slot]; }
    [[nodiscard]] Tick* changed_tick_ptr(std::uint32_t slot) { return &changed_[slot]; }

    virtual bool remove(Entity e) = 0;

    void maintain() {
        if (holes_ != 0 || unsorted_) {
            rebuild();
        }
    }

protected:
    // Appends the bookkeeping of a new slot and returns it.
    std::uint32_t push_slot(Entity e, std::uint64_t seq, Tick now) {
        if (e.index >= sparse_.size()) {
            sparse_.resize(std::max<std::size_t>(e.index + 1, sparse_.size() * 2), npos);
        }
        if (!seqs_.empty() && seq < seqs_.back()) {
            unsorted_ = true;
        }
        const auto slot = static_cast<std::uint32_t>(entities_.size());
        entities_.push_back(e);
        seqs_.push_back(seq);
        added_.push_back(now);
        changed_.push_back(now);
        sparse_[e.index] = slot;
        return slot;
    }

    // Frees the slot of `e`; true when the slot was the last one and was popped (the derived
    // class then pops its value too), false when it became a hole.
    bool release_slot(std::uint32_t slot) {
        sparse_[entities_[slot].index] = npos;
        if (slot + 1 == entities_.size()) {
            entities_.pop_back();
            seqs_.pop_back();
            added_.pop_back();
            changed_.pop_back();
            return true;
        }
        entities_[slot] = Entity::null();
        ++holes_;
        return false;
    }

    // Called with the new order of the live slots (old slot numbers); the derived class moves its
    // values accordingly.
    virtual void reorder_values(const std::vector<std::uint32_t>& order) = 0;

private:
    void rebuild() {
        std::vector<std::uint32_t> order;
        order.reserve(size());
        for (std::uint32_t i = 0; i < entities_.size(); ++i) {
            if (!entities_[i].is_null()) {
                order.push_back(i);
            }
        }
        if (unsorted_) {
            std::stable_sort(order.begin(), order.end(),
                             [this](std::uint32_t a, std::uint32_t b) { return seqs_[a] < seqs_[b]; });
        }
        reorder_values(order);
        std::vector<Entity> entities(order.size());
        std::vector<std::uint64_t> seqs(order.size());
        std::vector<Tick> added(order.size());
        std::vector<Tick> changed(order.size());
        for (std::uint32_t k = 0; k < order.size(); ++k) {
            const std::uint32_t from = order[k];
            entities[k] = entities_[from];
            seqs[k] = seqs_[from];
            added[k] = added_[from];
            changed[k] = changed_[from];
            sparse_[entities[k].index] = k;
        }
        entities_ = std::move(entities);
        seqs_ = std::move(seqs);
        added_ = std::move(added);
        changed_ = std::move(changed);
        holes_ = 0;
        unsorted_ = false;
    }

    std::vector<Entity> entities_;
    std::vector<std::uint64_t> seqs_;
    std::vector<Tick> added_;
    std::vector<Tick> changed_;
    std::vector<std::uint32_t> sparse_;
    std::size_t holes_ = 0;
    bool unsorted_ = false;
};

template <class T>
class Storage final : public StorageBase {
public:
    // Inserts or replaces; a replacement counts as a write, not as an addition.
    void insert(Entity e, std::uint64_t seq, T&& value, Tick now) {
        const std::uint32_t slot = find(e);
        if (slot != npos) {
            values_[slot] = std::move(value);
            *changed_tick_ptr(slot) = now;
            return;
        }
        push_slot(e, seq, now);
        values_.push_back(std::move(value));
    }

    bool remove(Entity e) override {
        const std::uint32_t slot = find(e);
        if (slot == npos) {
            return false;
        }
        if (release_slot(slot)) {
            values_.pop_back();
        }
        return true;
    }

    [[nodiscard]] T& value(std::uint32_t slot) { return values_[slot]; }
    [[nodiscard]] const T& value(std::uint32_t slot) const { return values_[slot]; }

private:
    void reorder_values(const std::vector<std::uint32_t>& order) override {
        std::vector<T> values;
        values.reserve(order.size());
        for (std::uint32_t from : order) {
            values.push_back(std::move(values_[from]));
        }
        values_ = std::move(values);
    }

    std::vector<T> values_;
};

}  // namespace engine::detail
