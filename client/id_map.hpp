#pragma once

// IdMap: a map from integer ids (account ids, dummy ids) to small values, for indexes that are
// rebuilt often. Open addressing with linear probing from a Fibonacci hash of the id. clear() is
// constant time: every slot carries the epoch it was written in, and slots of an older epoch
// count as free, so the memory grown once serves every later rebuild. erase() leaves a tombstone
// that only the next growth or clear() frees. Pointers and references into the map stay valid
// until the next insertion or clear().

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace client {

template <class K, class V>
class IdMap {
    static_assert(std::is_integral_v<K>, "IdMap keys are integer ids");

  public:
    // Forgets every entry.
    void clear() {
        if (++epoch_ == 0) {
            // Once in 2^32 clears: old epochs could be mistaken for the new one.
            std::fill(slots_.begin(), slots_.end(), Slot{});
            epoch_ = 1;
        }
        live_ = 0;
        used_ = 0;
    }

    [[nodiscard]] std::size_t size() const { return live_; }
    [[nodiscard]] bool empty() const { return live_ == 0; }

    [[nodiscard]] V* find(K key) {
        Slot* s = find_slot(key);
        return s != nullptr ? &s->value : nullptr;
    }
    [[nodiscard]] const V* find(K key) const { return const_cast<IdMap*>(this)->find(key); }
    [[nodiscard]] bool contains(K key) const { return find(key) != nullptr; }

    // The value under the key; the given one is stored first when there is none (the value
    // already there is kept, like try_emplace).
    V& try_emplace(K key, V value = V{}) {
        if (V* there = find(key)) {
            return *there;
        }
        if ((used_ + 1) * 2 > slots_.size()) {
            grow();
        }
        std::size_t i = home(key);
        while (slots_[i].epoch == epoch_) {
            i = (i + 1) & mask();
        }
        Slot& s = slots_[i];
        s.key = key;
        s.value = std::move(value);
        s.epoch = epoch_;
        s.gone = false;
        ++live_;
        ++used_;
        return s.value;
    }

    // False when the key was not there.
    bool erase(K key) {
        Slot* s = find_slot(key);
        if (s == nullptr) {
            return false;
        }
        s->gone = true;
        --live_;
        return true;
    }

  private:
    struct Slot {
        K key{};
        V value{};
        std::uint32_t epoch = 0;
        bool gone = false;
    };

    [[nodiscard]] Slot* find_slot(K key) {
        if (slots_.empty()) {
            return nullptr;
        }
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.epoch != epoch_) {
                return nullptr;
            }
            if (!s.gone && s.key == key) {
                return &s;
            }
        }
    }

    [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }
    [[nodiscard]] std::size_t home(K key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >>
                                        32) &
               mask();
    }

    // At least four slots per live entry (a power of two), the live entries moved over.
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::uint32_t was = epoch_;
        std::size_t size = 64;
        while (size < (live_ + 1) * 4) {
            size *= 2;
        }
        slots_.assign(size, Slot{});
        epoch_ = 1;
        live_ = 0;
        used_ = 0;
        for (Slot& s : old) {
            if (s.epoch == was && !s.gone) {
                try_emplace(s.key, std::move(s.value));
            }
        }
    }

    std::vector<Slot> slots_;
    std::uint32_t epoch_ = 1;
    // Entries present; slots of this epoch taken, tombstones included.
    std::size_t live_ = 0;
    std::size_t used_ = 0;
};

}  // namespace client
