#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace engine {

// An entity is an index into the world's entity table plus the generation of that slot, so a
// handle kept past a despawn never aliases the entity that later reuses the index.
struct Entity {
    static constexpr std::uint32_t kNullIndex = std::numeric_limits<std::uint32_t>::max();

    std::uint32_t index = kNullIndex;
    std::uint32_t generation = 0;

    [[nodiscard]] static constexpr Entity null() { return Entity{}; }
    [[nodiscard]] constexpr bool is_null() const { return index == kNullIndex; }

    friend constexpr bool operator==(Entity, Entity) = default;
    // clang-tidy 14 takes the 0 a defaulted <=> compares with for a null pointer.
    friend constexpr auto operator<=>(Entity, Entity) = default;  // NOLINT(modernize-use-nullptr)
};

// The tick of the world's change counter at which something was written.
using Tick = std::uint64_t;

// A component's last-write tick as stored beside it.
struct ChangeTick {
    Tick value = 0;
};

}  // namespace engine

template <>
struct std::hash<engine::Entity> {
    std::size_t operator()(engine::Entity e) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{e.generation} << 32) | e.index);
    }
};
