#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/protocol.hpp"

namespace support {

// The four places a player can be flooded in.
enum class FloodScreen { Title, CharacterScreen, Inn, World };

[[nodiscard]] const char* screen_name(FloodScreen screen);

// About `bytes` of text that a cut at 256 bytes would split: "a" and then two-byte letters.
[[nodiscard]] std::string huge_text(std::size_t bytes);

// The heaviest messages a server can send on a screen without moving the client off it, each in
// one frame of nearly the limit: the largest decoded delta list, joins and rosters far above the
// caps, the longest character list, the largest inn, the fullest shard snapshot and every text
// the screen shows at 4 MiB.
[[nodiscard]] std::vector<common::ServerMsg> heaviest_messages(FloodScreen screen);

struct FloodFigures {
    std::size_t frames = 0;
    // Frames the server wrote, and the events the client made of them.
    std::size_t server_frames = 0;
    std::size_t events = 0;
    // What the connection layer logged: lines and their bytes as the console shows them (the
    // time, level and target before each text counted as kLogLinePrefix bytes).
    std::size_t log_lines = 0;
    std::size_t log_bytes = 0;
    // This process's resident memory before the flood and at its highest during it (0 where the
    // system does not tell).
    std::size_t resident_before = 0;
    std::size_t resident_peak = 0;
    // Each Escape's latency: from the key's arrival to the end of the frame that answered it
    // (opened or closed the pause menu in the inn and the world, took the key elsewhere).
    std::vector<double> escape_ms;
    // Escapes that went unanswered, and the frame times.
    std::size_t escapes_unanswered = 0;
    std::vector<double> frame_ms;
    // Whether the client stayed on its screen and connected throughout.
    bool stayed = true;
};

inline constexpr std::size_t kLogLinePrefix = 64;

[[nodiscard]] double median(std::vector<double> values);
[[nodiscard]] double highest(const std::vector<double>& values);

struct FloodRun {
    std::chrono::milliseconds duration{30000};
    std::chrono::milliseconds escape_every{250};
    // Each frame drawn offscreen at 1280 × 720 (in software), as a window would show it; without
    // it the frames hold only what the client itself does.
    bool drawn = true;
};

// Assembles the client as main does (frames paced at 60 a second on the real clock) against a
// loopback server that brings it to `screen`, answers its pings, and then floods it with `msgs` in
// turn for the run's duration (with none it only runs that long), while Escape is pressed every
// escape_every at a moment of its own between frames.
[[nodiscard]] FloodFigures run_flood(FloodScreen screen, std::vector<common::ServerMsg> msgs,
                                     const FloodRun& run);

}  // namespace support
