#include "engine/font/font.hpp"

extern "C" {
extern const unsigned char kestrune_default_font_begin[];
extern const unsigned char kestrune_default_font_end[];
}

namespace engine {

std::span<const unsigned char> default_font_bytes() {
    return {kestrune_default_font_begin,
            static_cast<std::size_t>(kestrune_default_font_end - kestrune_default_font_begin)};
}

}  // namespace engine
