#pragma once

// The flat colours of the probe pack: every cell of every probe sheet is one opaque colour that
// names its sheet (red) and its cell index (green), so a pixel test can tell from one pixel which
// cell of which image was drawn there. Shared by the generator and the tests.

#include <array>
#include <cstdint>
#include <string_view>

namespace probe {

enum class Sheet : std::uint8_t {
    Tiles,
    Portals,
    Bat,
    WarriorMale,
    WarriorFemale,
    PaladinMale,
    PaladinFemale,
    MageMale,
    MageFemale,
    ArcherMale,
    ArcherFemale,
    Inn,
};

inline constexpr std::array<std::string_view, 12> kFiles{
    "sheet.png",     "portals.png", "bat.png",    "warrior_m.png", "warrior_f.png", "paladin_m.png",
    "paladin_f.png", "mage_m.png",  "mage_f.png", "archer_m.png",  "archer_f.png",  "inn.png",
};

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Red 0x30 + 0x10 per sheet (0x30 to 0xE0), green the cell index (every sheet has at most 256
// cells), blue 0xFF; never the clear colour.
[[nodiscard]] constexpr Rgba color(Sheet sheet, std::uint32_t cell) {
    return Rgba{static_cast<std::uint8_t>(0x30 + 0x10 * static_cast<unsigned>(sheet)),
                static_cast<std::uint8_t>(cell), 0xFF, 0xFF};
}

}  // namespace probe
