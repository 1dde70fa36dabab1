/*
 * Bounds what the client shows: the inn roster is capped at kMaxPlayers with the rest only
 * counted, and text is shortened at UTF-8 character boundaries, both text functions sharing one
 * byte test.
 */
#include "client/shared.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace client {

std::string LocalCharacter::display_name() const {
    // Pads the discriminator with zeros to four digits: 7 gives "#0007".
    return fmt::format("{}#{:04}", name, discriminator);
}

void PendingInnRoster::take(const std::vector<common::PlayerSnapshot>& roster) {
    const std::size_t kept = std::min(roster.size(), kMaxPlayers);
    players.assign(roster.begin(), roster.begin() + static_cast<std::ptrdiff_t>(kept));
    beyond_cap = roster.size() - kept;
}

namespace {
// A continuation byte (10xxxxxx) never starts a character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }
}  // namespace

std::string_view cut_for_display(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    std::size_t end = max_bytes;
    // text[end] is the first byte dropped, so a character straddling the limit goes whole: "aé",
    // three bytes, cut to two leaves "a".
    while (end > 0 && is_continuation(text[end])) {
        --end;
    }
    return text.substr(0, end);
}

bool pop_last_character(std::string& text) {
    if (text.empty()) {
        return false;
    }
    std::size_t end = text.size() - 1;
    while (end > 0 && is_continuation(text[end])) {
        --end;
    }
    text.erase(end);
    return true;
}

}  // namespace client
