// The world HUD of the real client in a real X11 window: the health bar at full health measured
// at the interface zooms 1.0 and 1.5, and the ability bar shown at the bottom centre unless the
// settings file hides it. A settings file the client only reads is left byte for byte as it was.
// The pictures are kept in the build's test-output/screens folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/ability_bar.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/ui.hpp"
#include "tests/client/settings_support.hpp"
#include "tests/client/world_entry_script.hpp"
#include "tests/support/screen_harness.hpp"

namespace {

using namespace std::chrono_literals;
using support::drawn;
using support::Rgb;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace cp = client::plugins;

constexpr std::uint64_t kAccount = 4242;
const Rgb kHealthy = drawn(cp::ui::kHpHealthy);
const Rgb kSlotReady = drawn(cp::kSlotReadyBackground, cp::kBarRootBackground);

support::Script world_script() { return world_entry::script(kAccount); }

struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = -1;
    int y1 = -1;
    [[nodiscard]] int width() const { return x1 - x0 + 1; }
    [[nodiscard]] int height() const { return y1 - y0 + 1; }
};

// The bounding box of the healthy fill's pixels in the top bar.
std::optional<Box> fill_box(const Screenshot& s, int bar_height) {
    std::optional<Box> box;
    for (int y = 0; y < bar_height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            if (!support::near(s.at(x, y), kHealthy, 3)) {
                continue;
            }
            if (!box) {
                box = Box{x, y, x, y};
            }
            box->x0 = std::min(box->x0, x);
            box->x1 = std::max(box->x1, x);
            box->y0 = std::min(box->y0, y);
            box->y1 = std::max(box->y1, y);
        }
    }
    return box;
}

int slot_pixels(const Screenshot& s) { return s.count_near(320, 480, 960, 700, kSlotReady, 3); }

TEST(HudOnScreen, AtZoomOneTheBarFillsItsContainerAndTheAbilityBarShows) {
    support::ScreenHarness screen(world_script());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shot = screen.wait_for(
        [](const Screenshot& s) {
            const auto box = fill_box(s, 36);
            return box && box->width() == 176 && slot_pixels(s) > 1000;
        },
        15s);
    ASSERT_TRUE(shot.has_value()) << screen.client_output();
    (void)screen.screenshot("hud_zoom_1.0");
    const Box box = *fill_box(*shot, 36);
    EXPECT_EQ(box.width(), 176);
    EXPECT_EQ(box.height(), 14);
}

TEST(HudOnScreen, AtZoomOneAndAHalfTheBarGrowsAndAHiddenAbilityBarStaysAway) {
    support::ScreenHarness screen(world_script());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    cp::HudLayout layout;
    layout.ui_scale = 1.5F;
    layout.widgets[cp::HudWidget::AbilityBar].hidden = true;
    const common::Bytes file = cp::encode_settings(cp::KeyBindings{}, layout);
    const std::filesystem::path path = screen.work_dir() / cp::kSettingsFileName;
    settings_test::write_bytes(path, file);

    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shot = screen.wait_for(
        [](const Screenshot& s) {
            const auto box = fill_box(s, 54);
            return box && box->width() == 264;
        },
        15s);
    ASSERT_TRUE(shot.has_value()) << screen.client_output();
    (void)screen.screenshot("hud_zoom_1.5");
    const Box box = *fill_box(*shot, 54);
    EXPECT_EQ(box.width(), 264);
    EXPECT_EQ(box.height(), 21);
    EXPECT_EQ(slot_pixels(*shot), 0);
    // Read, never written.
    const auto after = settings_test::read_bytes(path);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, file);
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
