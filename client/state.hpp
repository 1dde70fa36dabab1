#pragma once

#include <cstdint>
#include <string_view>

namespace client {

// The screen and scene every system is gated on. The numbering is the value's index.
enum class GameState : std::uint8_t {
    Title,
    AwaitingOtp,
    CharacterSelect,
    InInn,
    InWorld,
};

[[nodiscard]] constexpr std::string_view to_string(GameState s) {
    switch (s) {
        case GameState::Title:
            return "Title";
        case GameState::AwaitingOtp:
            return "AwaitingOtp";
        case GameState::CharacterSelect:
            return "CharacterSelect";
        case GameState::InInn:
            return "InInn";
        case GameState::InWorld:
            return "InWorld";
    }
    return "?";
}

}  // namespace client
