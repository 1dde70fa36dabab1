/*
 * Feeds parse_filter a table of filter strings and compares the levels it gives the targets
 * launcher, updater and other. An unset variable and an empty one are separate rows, though both
 * expect the same levels.
 */
#include <gtest/gtest.h>

#include "updater/log.hpp"

namespace {

using updater::log::Level;
using updater::log::parse_filter;

struct FilterCase {
    std::optional<std::string_view> variable;
    Level launcher;
    Level updater;
    Level other;
};

// A bare level is the default for targets without a directive of their own, so
// "info,launcher=error" leaves other at info. With named directives alone, as in "launcher=info",
// other is off. The later of two equal targets wins: "trace,warn" gives warn.
TEST(ParseFilter, AppliesTheDirectivesAndAlwaysShowsUpdaterInfo) {
    const FilterCase cases[] = {
        {std::nullopt, Level::error, Level::info, Level::error},
        {"", Level::error, Level::info, Level::error},
        {"nonsense", Level::error, Level::info, Level::error},
        {"launcher=loud,=info,a b=info", Level::error, Level::info, Level::error},
        {"debug", Level::debug, Level::info, Level::debug},
        {"WARN", Level::warn, Level::info, Level::warn},
        {"launcher=info", Level::info, Level::info, Level::off},
        {" launcher = trace , bogus ", Level::trace, Level::info, Level::off},
        {"updater=off", Level::off, Level::info, Level::off},
        {"updater=trace,error", Level::error, Level::info, Level::error},
        {"off", Level::off, Level::info, Level::off},
        {"info,launcher=error", Level::error, Level::info, Level::info},
        {"launcher=debug,launcher=warn", Level::warn, Level::info, Level::off},
        {"trace,warn", Level::warn, Level::info, Level::warn},
    };
    for (const auto& c : cases) {
        const auto filter = parse_filter(c.variable);
        const std::string shown = c.variable ? std::string(*c.variable) : "(unset)";
        EXPECT_EQ(filter.level_for("launcher"), c.launcher) << shown;
        EXPECT_EQ(filter.level_for("updater"), c.updater) << shown;
        EXPECT_EQ(filter.level_for("other"), c.other) << shown;
    }
}

}  // namespace
