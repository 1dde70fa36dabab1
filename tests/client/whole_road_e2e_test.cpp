/*
 * Runs the scripted road as a single test, skipped with the harness's reason if it gives one,
 * under support's own main.
 */
#include <gtest/gtest.h>

#include "tests/client/whole_road.hpp"
#include "tests/support/screen_harness.hpp"

namespace {

TEST(WholeRoadOnScreen, FromLogInToQuitThroughEveryScreen) {
    support::ScreenHarness screen(whole_road::script());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    whole_road::drive(screen);
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
