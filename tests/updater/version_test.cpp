/*
 * Table-driven checks of version parsing, of the newer-than comparison, and of the platform and
 * version this build reports about itself. Each table row is a separate expectation that prints
 * its input, so one failing row does not hide the others.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace {

using updater::parse_semver;
using updater::Semver;

struct SemverCase {
    const char* text;
    std::optional<Semver> expected;
};

TEST(ParseSemver, FollowsTheVersionRules) {
    // Small v's in front are dropped and a missing third number counts as 0, but a suffix after
    // '-' is accepted only behind a full triple: 1.2.3-beta.1 passes, 1.2-rc1 does not.
    // 18446744073709551615 is 2^64 - 1, the largest value that fits; one more is rejected instead
    // of wrapping.
    const SemverCase cases[] = {
        {"0.3.17", Semver{0, 3, 17}},
        {"v1.2", Semver{1, 2, 0}},
        {"vv2.0.1", Semver{2, 0, 1}},
        {"1.2.3-beta.1", Semver{1, 2, 3}},
        {"01.002.3", Semver{1, 2, 3}},
        {"+1.2.3", Semver{1, 2, 3}},
        {"18446744073709551615.0.0", Semver{18446744073709551615ULL, 0, 0}},
        {"18446744073709551616.0.0", std::nullopt},
        {"1", std::nullopt},
        {"1.2.", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3+build", std::nullopt},
        {"1.2-rc1", std::nullopt},
        {"V1.2.3", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"++1.2.3", std::nullopt},
        {"", std::nullopt},
        {"latest", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_semver(c.text), c.expected) << c.text;
    }
}

struct NewerCase {
    const char* latest;
    const char* current;
    bool newer;
};

TEST(IsNewer, ComparesTriplesAndRefusesWhatDoesNotParse) {
    // Suffixes do not count, so 0.3.17-hotfix equals 0.3.17, and text that fails to parse on
    // either side gives false.
    const NewerCase cases[] = {
        {"0.3.18", "0.3.17", true},  {"v0.3.18", "0.3.17", true},
        {"0.4", "0.3.17", true},     {"1.0.0", "0.99.99", true},
        {"0.3.10", "0.3.9", true},  // numbers, not text
        {"0.3.17", "0.3.17", false}, {"0.3.17-hotfix", "0.3.17", false},
        {"0.3.16", "0.3.17", false}, {"0.2.99", "0.3.17", false},
        {"newest", "0.3.17", false}, {"0.3.18", "garbage", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::is_newer(c.latest, c.current), c.newer)
            << c.latest << " vs " << c.current;
    }
}

TEST(CurrentPlatform, NamesThisBuildsRelease) {
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(updater::current_platform(), "linux-x86_64");
#endif
    EXPECT_EQ(updater::CURRENT_VERSION, "0.3.17");
}

}  // namespace
