#pragma once

#include <cstddef>
#include <span>

namespace engine {

// The bytes of the built-in default font (DejaVu Sans), compiled into the binary.
[[nodiscard]] std::span<const unsigned char> default_font_bytes();

}  // namespace engine
