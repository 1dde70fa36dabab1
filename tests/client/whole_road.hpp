#pragma once

// The whole road of the real client in a real X11 window, from a fresh start with no settings
// file: log in by code, create a character, walk in the inn, use the interact key on a portal,
// attack a dummy in the shard and use an ability, rebind Ability1 to F in the settings menu opened
// from the pause menu, die, return to the inn and quit from the pause menu. Every frame the
// server receives is checked; a picture of every screen passed is kept in the build's
// test-output/screens folder.
//
//     support::ScreenHarness screen(whole_road::script());
//     if (!screen.skip_reason().empty()) GTEST_SKIP() << screen.skip_reason();
//     whole_road::drive(screen);
//
// drive() starts the client itself and reports what goes wrong as test failures. Where to click
// comes from the client's own panels laid out headless at the harness's 1280 × 720, so any
// client program the harness runs at that size will do.

#include "tests/support/screen_harness.hpp"

namespace whole_road {

// The server's side of the road: log-in, an empty character list, the inn after the creation
// and after the respawn, the shard with one dummy.
[[nodiscard]] support::Script script();

// Starts the client in `screen` and plays the road to the end, or to the first fatal failure.
void drive(support::ScreenHarness& screen);

}  // namespace whole_road
