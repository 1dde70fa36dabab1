#pragma once

#include <cstddef>
#include <cstdint>

#include "common/models.hpp"

namespace support {

// A width × height inn layout of floor tiles.
inline common::InnLayout floor_layout(std::uint32_t width, std::uint32_t height) {
    common::InnLayout l;
    l.width = width;
    l.height = height;
    l.tiles.assign(static_cast<std::size_t>(width) * height, common::tile::Floor{});
    return l;
}

}  // namespace support
