// Floods the client on each screen in turn (title, character screen, inn, world) with the
// heaviest messages a server can send there, as fast as it takes them, and prints per screen the
// log it wrote, its resident memory and the Escape latencies. The first argument, if any, is the
// flood's length in seconds (30 by default); a second names the one screen to flood (title,
// character, inn or world, or all). Resident memory is the whole process's, the server's frames
// included; a run of one screen per process gives each screen's own figure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/flood.hpp"

int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: flood_run [seconds]\n");
        return 2;
    }
    using support::FloodScreen;
    std::vector<FloodScreen> screens{FloodScreen::Title, FloodScreen::CharacterScreen,
                                     FloodScreen::Inn, FloodScreen::World};
    if (argc > 2 && std::string(argv[2]) != "all") {
        const std::string wanted = argv[2];
        std::erase_if(screens, [&](FloodScreen s) {
            return std::string(support::screen_name(s)).rfind(wanted, 0) != 0;
        });
        if (screens.empty()) {
            std::fprintf(stderr, "no screen named %s (title, character, inn, world)\n", argv[2]);
            return 2;
        }
    }
    // "quiet" as a third argument: the same run without the flood, for comparison.
    const bool quiet = argc > 3 && std::string(argv[3]) == "quiet";
    bool all_held = true;
    for (const FloodScreen screen : screens) {
        const support::FloodFigures f = support::run_flood(
            screen, quiet ? std::vector<common::ServerMsg>{} : support::heaviest_messages(screen),
            {.duration = std::chrono::seconds(seconds), .drawn = true});
        const double mib = 1024.0 * 1024.0;
        std::printf(
            "%-16s %ld s: %zu server frames, %zu events, %zu frames (median %.1f ms, worst %.1f "
            "ms); log %zu lines, %zu bytes; resident %.0f MiB before, %.0f MiB at most; Escape "
            "median %.1f ms, worst %.1f ms over %zu presses, %zu unanswered; %s\n",
            support::screen_name(screen), seconds, f.server_frames, f.events, f.frames,
            support::median(f.frame_ms), support::highest(f.frame_ms), f.log_lines, f.log_bytes,
            static_cast<double>(f.resident_before) / mib,
            static_cast<double>(f.resident_peak) / mib, support::median(f.escape_ms),
            support::highest(f.escape_ms), f.escape_ms.size(), f.escapes_unanswered,
            f.stayed ? "stayed on its screen" : "LEFT ITS SCREEN");
        std::fflush(stdout);
        all_held = all_held && f.stayed;
    }
    return all_held ? 0 : 1;
}
