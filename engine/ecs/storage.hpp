#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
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

    // Removals from entities that stay alive (not despawns), for systems that must notice a
    // component going away, which no change tick shows.
    [[nodiscard]] std::uint64_t live_removals() const { return live_removals_; }
    void count_live_removal() { ++live_removals_; }

    // ---- the change log ----
    // Which entities were written at which tick, so that Changed<T> visits what the writes touched
    // instead of every slot. The per-slot ticks stay the truth; the log only says where to look.
    // A write through a query's Mut is not logged one by one (that would cost the write loop):
    // the query records that it handed out mutable access at its tick, and the first reader
    // after that tick finds the written slots by their ticks, once for every later reader.

    // A write (or possible write) of the entity's component at tick `now`: an insert, a
    // World::get_mut, a Mut made outside a query.
    void note(Entity e, Tick now) {
        ++writes_;
        if (log_.empty() || log_.back().tick != now) {
            if (log_.capacity() == 0) {
                log_.reserve(kReservedSegments);
            }
            log_.push_back(LogSegment{now, static_cast<std::uint32_t>(logged_.size()),
                                      static_cast<std::uint32_t>(logged_.size()), false});
        }
        LogSegment& seg = log_.back();
        if (seg.dense) {
            return;
        }
        ++log_version_;
        logged_.push_back(e);
        ++seg.end;
        // A tick that wrote most of the storage is cheaper to find by scanning.
        if (seg.end - seg.begin > entities_.size() / 2 + kMinLogged) {
            seg.dense = true;
            logged_.resize(seg.begin);
            seg.end = seg.begin;
        }
        if (log_.size() > kMaxSegments || logged_.size() > log_capacity()) {
            trim_log();
        }
    }
    // Writes the slot's tick and notes it.
    void mark(std::uint32_t slot, Tick now) {
        changed_[slot].value = now;
        note(entities_[slot], now);
    }
    // A query at tick `now` is handing out mutable access to this storage's values.
    void expose(Tick now) {
        ++writes_;
        if (exposed_.empty() || exposed_.back() != now) [[unlikely]] {
            expose_anew(now);
        }
    }

    // Appends to `out`, in slot order, the slots written after `last_run` (a maintained storage),
    // for a reader running at `this_run`. False when the log cannot tell (or scanning every slot
    // is as cheap): the caller then checks every slot's tick. Mutable access handed out at
    // `this_run` itself may still be writing, so it makes the caller scan.
    bool written_since(Tick last_run, Tick this_run, std::vector<std::uint32_t>& out) {
        if (last_run < complete_after_) {
            return false;
        }
        for (Tick t : exposed_) {
            if (t > last_run && t >= this_run) {
                return false;
            }
        }
        resolve_exposed(last_run);
        std::size_t count = 0;
        for (const LogSegment& seg : log_) {
            if (seg.tick > last_run) {
                if (seg.dense) {
                    return false;
                }
                count += seg.end - seg.begin;
            }
        }
        if (count * 2 > entities_.size()) {
            return false;
        }
        if (!memo_fits(last_run)) {
            collect_written(last_run, count);
        }
        out.insert(out.end(), memo_.slots.begin(), memo_.slots.end());
        return true;
    }

    // Grows with every change of which entity sits in which slot.
    [[nodiscard]] std::uint64_t layout_version() const { return version_; }
    // Grows with every change of the layout and every write or possible write of a value (an
    // insert, a World::get_mut, mutable access handed out by a query): two equal readings mean
    // the same entities with the same values, short of Mut::bypass_change_detection.
    [[nodiscard]] std::uint64_t revision() const { return version_ + writes_; }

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
        note(e, now);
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
    std::uint64_t live_removals_ = 0;
    bool unsorted_ = false;

  private:
    // The entities logged_[begin, end) were written at `tick`; a dense segment keeps no entries
    // (most of the storage was written then, so a reader scans instead).
    struct LogSegment {
        Tick tick;
        std::uint32_t begin;
        std::uint32_t end;
        bool dense;
    };
    static constexpr std::size_t kMinLogged = 64;
    static constexpr std::size_t kMaxSegments = 256;
    static constexpr std::size_t kMaxExposed = 64;
    static constexpr std::size_t kReservedSegments = 32;
    [[nodiscard]] std::size_t log_capacity() const { return 2 * entities_.size() + 4 * kMinLogged; }

    // The written slots after memo_.last_run, kept for the next reader: readers that run one
    // after another mostly ask about the same writes.
    struct WrittenMemo {
        std::uint64_t layout = 0;
        std::uint64_t log = 0;
        Tick last_run = 0;
        bool valid = false;
        std::vector<std::uint32_t> slots;
    };
    // True when the memo answers for `last_run` too: nothing was logged or moved since, and no
    // segment lies between the two readers' last runs.
    [[nodiscard]] bool memo_fits(Tick last_run) const {
        if (!memo_.valid || memo_.layout != version_ || memo_.log != log_version_) {
            return false;
        }
        const Tick lo = std::min(last_run, memo_.last_run);
        const Tick hi = std::max(last_run, memo_.last_run);
        return std::none_of(log_.begin(), log_.end(),
                            [&](const LogSegment& seg) { return seg.tick > lo && seg.tick <= hi; });
    }
    void collect_written(Tick last_run, std::size_t count) {
        std::vector<std::uint32_t>& out = memo_.slots;
        out.clear();
        out.reserve(count);
        for (const LogSegment& seg : log_) {
            if (seg.tick <= last_run) {
                continue;
            }
            const std::size_t run = out.size();
            for (std::uint32_t i = seg.begin; i < seg.end; ++i) {
                const std::uint32_t slot = find(logged_[i]);
                // Only the entry of the slot's latest write counts, so each slot comes once.
                if (slot != npos && changed_[slot].value == seg.tick) {
                    out.push_back(slot);
                }
            }
            const auto first = out.begin() + static_cast<std::ptrdiff_t>(run);
            if (!std::is_sorted(first, out.end())) {
                std::sort(first, out.end());
            }
            if (run > 0 && out.size() > run && out[run - 1] > out[run]) {
                std::inplace_merge(out.begin(), first, out.end());
            }
        }
        out.erase(std::unique(out.begin(), out.end()), out.end());
        memo_.layout = version_;
        memo_.log = log_version_;
        memo_.last_run = last_run;
        memo_.valid = true;
    }

    // Turns the exposures after `last_run` into segments of the slots whose tick is theirs. Only
    // exposures of earlier ticks reach here, so their writes are complete.
    void resolve_exposed(Tick last_run) {
        std::size_t kept = 0;
        for (Tick t : exposed_) {
            if (t <= last_run) {
                exposed_[kept++] = t;
                continue;
            }
            LogSegment seg{t, static_cast<std::uint32_t>(logged_.size()), 0, false};
            for (std::uint32_t slot = 0; slot < changed_.size(); ++slot) {
                if (changed_[slot].value == t && !entities_[slot].is_null()) {
                    logged_.push_back(entities_[slot]);
                }
            }
            seg.end = static_cast<std::uint32_t>(logged_.size());
            if (seg.end - seg.begin > entities_.size() / 2 + kMinLogged) {
                seg.dense = true;
                logged_.resize(seg.begin);
                seg.end = seg.begin;
            }
            log_.push_back(seg);
            ++log_version_;
        }
        exposed_.resize(kept);
        if (log_.size() > kMaxSegments || logged_.size() > log_capacity()) {
            trim_log();
        }
    }

    // The first exposure at this tick; apart, so that the check for a repeat stays inline.
    [[gnu::noinline]] void expose_anew(Tick now) {
        if (exposed_.capacity() == 0) {
            exposed_.reserve(kMaxExposed + 1);
        }
        exposed_.push_back(now);
        if (exposed_.size() > kMaxExposed) {
            trim_log();
        }
    }

    // Forgets the older half of the log; readers that ran before what is kept scan instead.
    // Works in place, so a running program's log stops allocating once it has grown.
    void trim_log() {
        Tick cutoff = 0;
        if (exposed_.size() > kMaxExposed / 2) {
            std::sort(exposed_.begin(), exposed_.end());
            cutoff = exposed_[exposed_.size() - kMaxExposed / 2 - 1];
        }
        if (log_.size() > kMaxSegments / 2 || logged_.size() > log_capacity() / 2) {
            std::sort(log_.begin(), log_.end(),
                      [](const LogSegment& a, const LogSegment& b) { return a.tick > b.tick; });
            std::size_t entries = 0;
            std::size_t keep = 0;
            while (keep < log_.size() && keep < kMaxSegments / 2 &&
                   entries + (log_[keep].end - log_[keep].begin) <= log_capacity() / 2) {
                entries += log_[keep].end - log_[keep].begin;
                ++keep;
            }
            if (keep < log_.size()) {
                cutoff = std::max(cutoff, log_[keep].tick);
            }
        }
        if (cutoff == 0) {
            return;
        }
        ++log_version_;
        complete_after_ = std::max(complete_after_, cutoff);
        std::erase_if(log_, [cutoff](const LogSegment& seg) { return seg.tick <= cutoff; });
        // Entries move down in the order they sit, so no range overwrites one still to move.
        std::sort(log_.begin(), log_.end(),
                  [](const LogSegment& a, const LogSegment& b) { return a.begin < b.begin; });
        std::uint32_t to = 0;
        for (LogSegment& seg : log_) {
            const std::uint32_t n = seg.end - seg.begin;
            if (to != seg.begin) {
                std::copy(logged_.begin() + seg.begin, logged_.begin() + seg.end,
                          logged_.begin() + to);
            }
            seg.begin = to;
            seg.end = to + n;
            to += n;
        }
        logged_.resize(to);
        std::erase_if(exposed_, [cutoff](Tick t) { return t <= cutoff; });
    }

    std::vector<LogSegment> log_;
    std::vector<Entity> logged_;
    // Ticks at which queries handed out mutable access, not yet turned into segments.
    std::vector<Tick> exposed_;
    // The log holds every write after this tick.
    Tick complete_after_ = 0;
    // Bumped by every change of the log.
    std::uint64_t log_version_ = 0;
    WrittenMemo memo_;

    struct AlignMemo {
        const StorageBase* other = nullptr;
        std::uint64_t mine = 0;
        std::uint64_t theirs = 0;
        bool aligned = false;
    };
    static constexpr std::size_t kAlignMemos = 4;
    // Bumped by every change of which entity sits in which slot.
    std::uint64_t version_ = 0;
    // Bumped by every note() and expose().
    std::uint64_t writes_ = 0;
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
            mark(slot, now);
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
