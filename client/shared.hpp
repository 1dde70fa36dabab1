#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/models.hpp"
#include "engine/color/color.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/time/time.hpp"
#include "engine/time/timer.hpp"
#include "engine/ui/node.hpp"

namespace client {

// The character in play: what the client keeps of the server's character record plus its
// progress.
struct LocalCharacter {
    std::uint64_t id = 0;
    std::string name;
    std::uint16_t discriminator = 0;
    common::CharacterClass character_class = common::CharacterClass::Mage;
    common::Gender gender = common::Gender::Male;
    common::PlayerColor color{0, 200, 150};
    common::AbilityTalents ability_talents;
    common::Stats stats{100, 100, 10, 5, 4.0F};
    std::uint64_t xp = 0;
    std::uint32_t level = 1;
    // The player's position of the last inn snapshot, as the server sent it.
    float x = 0.0F;
    float y = 0.0F;

    // "Arin#0007": the discriminator zero-padded to four digits, longer ones in full.
    [[nodiscard]] std::string display_name() const;
};

// The shard of the last world snapshot (6 is the wilds).
struct CurrentShardId {
    std::uint8_t id = 0;
};

// The portals of the last world snapshot.
struct CurrentWorldPortals {
    std::vector<common::ZonePortal> portals;
};

// Players shown at most in one scene, the local player included; entries beyond are refused.
inline constexpr std::size_t kMaxPlayers = 1024;

// The last inn roster, kept until the inn scene is built. Only the first kMaxPlayers entries are
// kept; the rest are counted for the inn's warning.
struct PendingInnRoster {
    std::vector<common::PlayerSnapshot> players;
    std::size_t beyond_cap = 0;

    // Replaces the kept roster with the start of `roster`.
    void take(const std::vector<common::PlayerSnapshot>& roster);
};

// The layout of the last inn snapshot. No default on purpose: it exists from the first inn
// snapshot on.
struct CurrentInnLayout {
    common::InnLayout layout;
};

// Connection statistics shown by the HUDs.
struct NetStats {
    engine::Timer display_timer = engine::Timer::repeating(1.0F);
    engine::Timer ping_timer = engine::Timer::repeating(1.0F);
    // Send instant of the latest ping not yet answered.
    std::optional<engine::Instant> ping_sent;
    float fps_avg = 0.0F;
    std::uint32_t fps = 0;
    std::uint32_t rtt_ms = 0;
    // The handshake is done and the connection is believed alive.
    bool connected = false;
};

// The log-in token of the session, in memory only. The title screen fills it; it is put in place
// while the application is assembled.
struct StoredToken {
    std::string token;
};

// UTF-8 text cut to size: the longest start of `text` of at most `max_bytes` bytes that ends at
// a character boundary (a server text as screens show it, a label, a log line).
[[nodiscard]] std::string_view cut_for_display(std::string_view text, std::size_t max_bytes = 256);

// Drops the last character (not byte) of `text`; false when there was none.
bool pop_last_character(std::string& text);

// A button's interaction, read in a frame in which it changed: a new press.
[[nodiscard]] constexpr bool pressed_now(engine::Interaction interaction) {
    return interaction == engine::Interaction::Pressed;
}

}  // namespace client
