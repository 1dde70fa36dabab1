// A hostile server floods each screen with the heaviest messages it can send there, for a few
// seconds at the full rate of bench/flood's 30-second run: the client stays on its screen, answers
// every Escape in the frame that first sees it and soon, and keeps its log and its memory within
// the bounds of the 30-second run, the log's scaled to the shorter one. The memory bound is the
// process's: each case wants a process of its own, as CTest runs them.

#include "tests/support/flood.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/sanitizer.hpp"

namespace {

using namespace std::chrono_literals;
using support::FloodScreen;

constexpr auto kFlood = 3s;
constexpr auto kLongFlood = 30s;
constexpr std::size_t kMiB = std::size_t{1} << 20U;
// Under 1 MiB of log in the 30 seconds, so a tenth of it in three.
constexpr std::size_t kLogLimit = kMiB * kFlood / kLongFlood;
#ifdef KESTRUNE_UNDER_ASAN
// The sanitizer's quarantine holds up to 256 MiB of freed blocks and its shadow adds more; its
// checks make each frame several times slower.
constexpr std::size_t kResidentLimit = 768 * kMiB;
constexpr double kEscapeLimitMs = 600.0;
// A worker under the sanitizers on a loaded machine decodes one or two of the largest a second.
constexpr std::size_t kLeastArrived = 1;
#else
constexpr std::size_t kLeastArrived = 3;
constexpr std::size_t kResidentLimit = 256 * kMiB;
constexpr double kEscapeLimitMs = 100.0;
#endif

class Flood : public ::testing::TestWithParam<FloodScreen> {};

TEST_P(Flood, TheScreenAnswersEscapeWithItsLogAndMemoryBounded) {
#ifdef _WIN32
    GTEST_SKIP() << "resident memory is read from /proc, and wine's frame times are not Windows's";
#endif
    const FloodScreen screen = GetParam();
    // Drawn as a window shows it: the memory and the log of the whole client.
    const support::FloodFigures f = support::run_flood(screen, support::heaviest_messages(screen),
                                                       {.duration = kFlood, .drawn = true});
    EXPECT_TRUE(f.stayed) << "left its screen or its connection";
    // The flood arrived.
    EXPECT_GE(f.server_frames, 3U);
    EXPECT_GE(f.events, kLeastArrived);
    EXPECT_EQ(f.escapes_unanswered, 0U) << "an Escape was not answered in its frame";
    EXPECT_GE(f.escape_ms.size(), 8U);
    EXPECT_LT(f.log_bytes, kLogLimit) << f.log_lines << " lines";
    EXPECT_LT(f.resident_peak, kResidentLimit)
        << f.resident_peak / kMiB << " MiB, " << f.resident_before / kMiB << " MiB before";
    RecordProperty("log_bytes", std::to_string(f.log_bytes));
    RecordProperty("resident_peak_mib", std::to_string(f.resident_peak / kMiB));
    RecordProperty("drawn_escape_median_ms", std::to_string(support::median(f.escape_ms)));

    // Not drawn, so that what drawing a full crowd in software costs a loaded machine is left
    // out: the time the flood itself takes from the frames.
    const support::FloodFigures g = support::run_flood(screen, support::heaviest_messages(screen),
                                                       {.duration = kFlood, .drawn = false});
    EXPECT_TRUE(g.stayed);
    EXPECT_EQ(g.escapes_unanswered, 0U);
    ASSERT_GE(g.escape_ms.size(), 8U);
    // The median: one frame that a loaded machine stalls says nothing of the client.
    EXPECT_LT(support::median(g.escape_ms), kEscapeLimitMs)
        << "worst " << support::highest(g.escape_ms) << " ms";
    RecordProperty("escape_median_ms", std::to_string(support::median(g.escape_ms)));
    RecordProperty("escape_worst_ms", std::to_string(support::highest(g.escape_ms)));
}

INSTANTIATE_TEST_SUITE_P(Screens, Flood,
                         ::testing::Values(FloodScreen::Title, FloodScreen::CharacterScreen,
                                           FloodScreen::Inn, FloodScreen::World),
                         [](const auto& info) {
                             std::string name = support::screen_name(info.param);
                             std::erase(name, ' ');
                             return name;
                         });

}  // namespace
