#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

// Red, green, blue and alpha from 0 to 1 in sRGB (not linear), as the game writes them.
struct Color {
    float r = 1.0F;
    float g = 1.0F;
    float b = 1.0F;
    float a = 1.0F;

    [[nodiscard]] static constexpr Color rgb(float r, float g, float b) { return {r, g, b, 1.0F}; }
    [[nodiscard]] static constexpr Color rgba(float r, float g, float b, float a) {
        return {r, g, b, a};
    }
    [[nodiscard]] constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

namespace colors {
inline constexpr Color kWhite{1.0F, 1.0F, 1.0F, 1.0F};
inline constexpr Color kBlack{0.0F, 0.0F, 0.0F, 1.0F};
inline constexpr Color kTransparent{0.0F, 0.0F, 0.0F, 0.0F};
}  // namespace colors

// One channel as a byte, rounded; out-of-range values are clamped and NaN counts as 0 (a fade
// computed from a zero duration, say), so the conversion never sees a value it cannot hold.
[[nodiscard]] inline std::uint8_t color_byte(float v) {
    if (!(v > 0.0F)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::min(v, 1.0F) * 255.0F + 0.5F);
}

}  // namespace engine
