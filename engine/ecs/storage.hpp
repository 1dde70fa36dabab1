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
    [[nodiscard]] Tick changed_tick(std::uint32_t slot) const { return changed_[slot].value; }
    [[nodiscard]] ChangeTick* changed_tick_ptr(std::uint32_t slot) { return &changed_[slot]; }

    virtual bool remove(Entity e) = 0;

    void maintain() {
        if (holes_ != 0 || unsorted_) {
            rebuild();
            ++version_;
        }
    }

    // True when both storages hold the same entities in the same slots (both maintained), so a
    // query over them can skip the per-entity lookup. Cached per storage pair until either changes
    // its layout.
    [[nodiscard]] bool aligned_with(const StorageBase& o) const {
        if (&o == this) {
            return true;
        }
        if (o.entities_.size() != entities_.size() || holes_ != 0 || o.holes_ != 0) {
            return false;
        }
        for (const AlignMemo& m : align_memo_) {
            if (m.other == &o && m.mine == version_ && m.theirs == o.version_) {
                return m.aligned;
            }
        }
        const bool aligned = std::equal(entities_.begin(), entities_.end(), o.entities_.begin());
        align_memo_[align_next_] = AlignMemo{&o, version_, o.version_, aligned};
        align_next_ = (align_next_ + 1) % kAlignMemos;
        return aligned;
    }
    [[nodiscard]] const Entity* entity_data() const { return entities_.data(); }
    [[nodiscard]] ChangeTick* changed_data() { return changed_.data(); }
    [[nodiscard]] const Tick* added_data() const { return added_.data(); }

  protected:
    // Appends the bookkeeping of a new slot and returns it.
    std::uint32_t push_slot(Entity e, std::uint64_t seq, Tick now) {
        ++version_;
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
        changed_.push_back(ChangeTick{now});
        sparse_[e.index] = slot;
        return slot;
    }

    // Frees a slot; true when it was the last one and was popped (the derived class then pops its
    // value too), false when it became a hole.
    bool release_slot(std::uint32_t slot) {
        ++version_;
        sparse_[entities_[slot].index] = npos;
        if (slot + 1 == entities_.size()) {
            entities_.pop_back();
            seqs_.pop_back();
            added_.pop_back();
            changed_.pop_back();
            return true;
        }
        entities_[slot] = Entity::null();
        first_hole_ = holes_ == 0 ? slot : std::min(first_hole_, slot);
        ++holes_;
        return false;
    }

    // Moves the bookkeeping of slot `from` to slot `to` (to < from) during compaction.
    void move_slot(std::uint32_t from, std::uint32_t to) {
        entities_[to] = entities_[from];
        seqs_[to] = seqs_[from];
        added_[to] = added_[from];
        changed_[to] = changed_[from];
        sparse_[entities_[to].index] = to;
    }
    void truncate(std::size_t n) {
        entities_.resize(n);
        seqs_.resize(n);
        added_.resize(n);
        changed_.resize(n);
        holes_ = 0;
    }

    // Drops the holes and restores spawn order; the derived class moves its values alongside.
    virtual void rebuild() = 0;

    std::vector<Entity> entities_;
    std::vector<std::uint64_t> seqs_;
    std::vector<Tick> added_;
    std::vector<ChangeTick> changed_;
    std::vector<std::uint32_t> sparse_;
    std::size_t holes_ = 0;
    std::uint32_t first_hole_ = 0;
    bool unsorted_ = false;

  private:
    struct AlignMemo {
        const StorageBase* other = nullptr;
        std::uint64_t mine = 0;
        std::uint64_t theirs = 0;
        bool aligned = false;
    };
    static constexpr std::size_t kAlignMemos = 4;
    // Bumped by every change of which entity sits in which slot.
    std::uint64_t version_ = 0;
    mutable AlignMemo align_memo_[kAlignMemos];
    mutable std::size_t align_next_ = 0;
};

template <class T>
class Storage final : public StorageBase {
  public:
    // Inserts or replaces; a replacement counts as a write, not as an addition.
    void insert(Entity e, std::uint64_t seq, T&& value, Tick now) {
        const std::uint32_t slot = find(e);
        if (slot != npos) {
            values_[slot] = std::move(value);
            changed_tick_ptr(slot)->value = now;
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
    [[nodiscard]] T* value_data() { return values_.data(); }
    [[nodiscard]] const T& value(std::uint32_t slot) const { return values_[slot]; }

  private:
    void rebuild() override {
        if (unsorted_) {
            sort_and_compact();
            return;
        }
        // In place from the first hole: removals near the end (the common case: recent entities)
        // cost little.
        std::uint32_t to = first_hole_;
        for (std::uint32_t from = first_hole_; from < entities_.size(); ++from) {
            if (entities_[from].is_null()) {
                continue;
            }
            move_slot(from, to);
            values_[to] = std::move(values_[from]);
            ++to;
        }
        truncate(to);
        values_.erase(values_.begin() + to, values_.end());
    }

    void sort_and_compact() {
        std::vector<std::uint32_t> order;
        order.reserve(size());
        for (std::uint32_t i = 0; i < entities_.size(); ++i) {
            if (!entities_[i].is_null()) {
                order.push_back(i);
            }
        }
        std::stable_sort(order.begin(), order.end(),
                         [this](std::uint32_t a, std::uint32_t b) { return seqs_[a] < seqs_[b]; });
        std::vector<Entity> entities(order.size());
        std::vector<std::uint64_t> seqs(order.size());
        std::vector<Tick> added(order.size());
        std::vector<ChangeTick> changed(order.size());
        std::vector<T> values;
        values.reserve(order.size());
        for (std::uint32_t k = 0; k < order.size(); ++k) {
            const std::uint32_t from = order[k];
            entities[k] = entities_[from];
            seqs[k] = seqs_[from];
            added[k] = added_[from];
            changed[k] = changed_[from];
            values.push_back(std::move(values_[from]));
            sparse_[entities[k].index] = k;
        }
        entities_ = std::move(entities);
        seqs_ = std::move(seqs);
        added_ = std::move(added);
        changed_ = std::move(changed);
        values_ = std::move(values);
        holes_ = 0;
        unsorted_ = false;
    }

    std::vector<T> values_;
};

}  // namespace engine::detail
