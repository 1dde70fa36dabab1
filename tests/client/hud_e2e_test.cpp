// The world HUD of the real client in a real X11 window: the health bar at full health measured
// at the interface zooms 1.0 and 1.5, and the ability bar shown at the bottom centre unless the
// settings file hides it. A settings file the client only reads is left byte for byte as it was.
// The pictures are kept in the build's test-output/screens folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/ability_bar.hpp"
#include "client/plugins/character_pane.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/talent_rows.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/plugins/ui.hpp"
#include "engine/presentation.hpp"
#include "tests/client/settings_support.hpp"
#include "tests/client/world_entry_script.hpp"
#include "tests/support/client_app.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/screen_harness.hpp"
#include "tests/support/ui_probe.hpp"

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
// Worked out with the bar's background behind it, since that is what the slot is drawn over.
const Rgb kSlotReady = drawn(cp::kSlotReadyBackground, cp::kBarRootBackground);

support::Script world_script() { return world_entry::script(kAccount); }

// Both corners are inside the box, hence the + 1: from x 100 to 275 is 176 pixels. The default
// corners give a width and height of 0.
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
    // Only the rows of the top bar are searched, so the same green further down the screen can't
    // stretch the box.
    for (int y = 0; y < bar_height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            if (!support::near(s.at(x, y), kHealthy, 3)) {
                continue;
            }
            if (!box) {
                // The first match makes a box of one pixel, which it and later matches then widen.
                // Gaps are not noticed: the box only tells how far apart the outermost matches
                // lie.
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

// The area is wide enough for both zooms: the bar, 320 wide in a window of 1280, covers x 480 to
// 800 at zoom 1 and 400 to 880 at 1.5.
int slot_pixels(const Screenshot& s) { return s.count_near(320, 480, 960, 700, kSlotReady, 3); }

TEST(HudOnScreen, AtZoomOneTheBarFillsItsContainerAndTheAbilityBarShows) {
    support::ScreenHarness screen(world_script());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shot = screen.wait_for(
        [](const Screenshot& s) {
            // The top bar is 36 pixels high at zoom 1. Health bar and ability bar must show in one
            // and the same picture, as they may not appear together while the client starts.
            const auto box = fill_box(s, 36);
            return box && box->width() == 176 && slot_pixels(s) > 1000;
        },
        15s);
    ASSERT_TRUE(shot.has_value()) << screen.client_output();
    (void)screen.screenshot("hud_zoom_1.0");
    // The box is there, since the wait accepted this picture only with one. The height was no part
    // of the wait, so it is first checked here.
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
    // Naming the widget creates its entry with default values, and only the hiding differs from
    // them.
    layout.widgets[cp::HudWidget::AbilityBar].hidden = true;
    const common::Bytes file = cp::encode_settings(cp::KeyBindings{}, layout);
    const std::filesystem::path path = screen.work_dir() / cp::kSettingsFileName;
    // Written before the client starts, so that it finds the file when it loads its settings.
    settings_test::write_bytes(path, file);

    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shot = screen.wait_for(
        [](const Screenshot& s) {
            // All the figures of zoom 1 times 1.5: the top bar 36 to 54, the fill's width 176 to
            // 264 and its height 14 to 21.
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

using support::Point;

// Where the pane's "Change Talents" and the talent panel's nodes lie, from the same screens laid
// out headless at the window's size.
struct TalentPlaces {
    // All places are window pixels for the mouse and for reading pictures. They hold only while
    // the headless layout and the real client agree in window size and character.
    Point change_talents;
    Point blank;          // the talent panel's blank space right over "Change Talents"
    Point option;         // the second option of [1], off its text
    Point option_border;  // on its border
    Point cancel;         // "Cancel"
};

TalentPlaces measure_talent_places() {
    engine::App app = support::measuring_app();
    const support::OfflineNet net = support::install_offline_net(app);
    app.add_plugins(cp::CharacterPanePlugin{}, cp::TalentSelectPlugin{});
    engine::World& w = app.world();
    // The same character that the scripted server sends, so that texts and talent rows take the
    // same room as in the real window.
    auto& local = w.resource_mut<client::LocalCharacter>();
    local.name = world_entry::arin().name;
    local.character_class = world_entry::arin().character_class;
    local.stats = world_entry::arin().stats;
    engine::request_state(w, client::GameState::InWorld);
    app.update();
    w.resource_mut<cp::CharacterPaneVisible>().visible = true;
    // Two updates, so that the pane is both built and laid out before its button is measured.
    app.update();
    app.update();

    // Returns a copy of the node, so a box taken now stays valid through later updates. The
    // button's box is still needed after the talent panel has opened.
    const auto box = [&](engine::Entity e) { return *w.get<engine::ComputedNode>(e); };
    const auto any = [](const auto&) { return true; };
    TalentPlaces p;
    const engine::Entity button = support::first_shown<cp::ChangeTalentsBtn>(w, any);
    const engine::ComputedNode target = box(button);
    p.change_talents = support::pixel_at(target.centre);

    w.resource_mut<cp::TalentSelectVisible>().visible = true;
    app.update();
    app.update();
    app.update();
    // Talent ids count from 0 in a row, so id 1 is the second option.
    const engine::Entity option =
        support::first_shown<cp::TalentSelectOptionBtn>(w, [](const cp::TalentSelectOptionBtn& b) {
            return b.slot == common::AbilitySlot::Active1 && b.talent_id == 1;
        });
    // Four pixels in from the corner is past the border and still short of the text; one pixel in,
    // as below, is on the border itself.
    p.option = support::pixel_at(box(option).top_left() + engine::Vec2{4, 4});
    p.option_border = support::pixel_at(box(option).top_left() + engine::Vec2{1, 1});
    p.cancel =
        support::pixel_at(box(support::first_shown<cp::TalentSelectCancelBtn>(w, any)).centre);
    const engine::Entity root = support::first_shown<cp::TalentSelectRoot>(w, any);
    const engine::ComputedNode panel = box((*w.get<engine::Children>(root))[0]);
    // Keeps two pixels away from the edges, so that rounding a point to a whole pixel can't move
    // it across one. A node that isn't displayed contains nothing.
    const auto inside = [](const engine::ComputedNode& c, engine::Vec2 v) {
        return c.displayed && std::abs(v.x - c.centre.x) < c.size.x * 0.5F - 2.0F &&
               std::abs(v.y - c.centre.y) < c.size.y * 0.5F - 2.0F;
    };
    // Tries points two pixels apart over the button's area, row by row from the top, starting
    // three pixels inside its edge. For a button 40 high the rows run from -17 up to just below
    // 17.
    for (float dy = -target.size.y * 0.5F + 3.0F; dy < target.size.y * 0.5F - 3.0F; dy += 2.0F) {
        for (float dx = -target.size.x * 0.5F + 3.0F; dx < target.size.x * 0.5F - 3.0F;
             dx += 2.0F) {
            const engine::Vec2 v{target.centre.x + dx, target.centre.y + dy};
            bool covered = !inside(panel, v);
            for (auto [e, c, i] : w.query<engine::Entity, const engine::ComputedNode&,
                                          const engine::Interaction&>()) {
                // A point over any other node that reacts to the pointer is no blank space. The
                // button itself is left out of this, as the point is meant to lie over it.
                covered = covered || (e != button && inside(c, v));
            }
            if (!covered) {
                p.blank = support::pixel_at(v);
                return p;
            }
        }
    }
    ADD_FAILURE() << "the talent panel has no blank space over Change Talents";
    return p;
}

// The talent panel takes the pointer over its whole panel: a press on its blank space right over
// the pane's "Change Talents" does not reopen it, and the player's edit stays.
TEST(HudOnScreen, APressOnTheTalentPanelsBlankSpaceKeepsTheEdit) {
    const TalentPlaces at = measure_talent_places();
    // A failure recorded while measuring doesn't stop the test by itself. Without this line it
    // would go on to click at places that were never found.
    ASSERT_FALSE(testing::Test::HasFailure());
    support::ScreenHarness screen(world_script());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto world = screen.wait_for(
        [](const Screenshot& s) {
            const auto box = fill_box(s, 36);
            return box && box->width() == 176;
        },
        15s);
    ASSERT_TRUE(world) << screen.client_output();
    // The colour at the button's place before the pane opens. The pane counts as shown once that
    // pixel differs.
    const Rgb under = world->at(at.change_talents.x, at.change_talents.y);
    ASSERT_TRUE(screen.key("b"));
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return s.at(at.change_talents.x, at.change_talents.y) != under;
    })) << screen.client_output();

    const Rgb idle = drawn(cp::screen_colors::kIdleButton);
    const Rgb accent = drawn(cp::screen_colors::kAccent);
    ASSERT_TRUE(screen.click(at.change_talents.x, at.change_talents.y));
    // Each step waits for its effect on screen before the next input is sent, since the client
    // runs in its own process and takes time to react.
    ASSERT_TRUE(screen.wait_for(support::pixel_is(at.cancel, idle))) << screen.client_output();
    ASSERT_TRUE(screen.click(at.option.x, at.option.y));
    // The accent on the border marks the option as chosen but not yet confirmed: this is the edit
    // that the next press must not undo.
    ASSERT_TRUE(screen.wait_for(support::pixel_is(at.option_border, accent)))
        << screen.client_output();

    ASSERT_TRUE(screen.click(at.blank.x, at.blank.y));
    // Hovering Cancel comes after the press: once it shows, the press has been taken.
    ASSERT_TRUE(screen.move_mouse(at.cancel.x, at.cancel.y));
    const auto after =
        screen.wait_for(support::pixel_is(at.cancel, drawn(cp::screen_colors::kHoveredButton)));
    ASSERT_TRUE(after) << screen.client_output();
    (void)screen.screenshot("talent_panel_blank_press");
    // Read from the picture that already shows Cancel hovered. Had the press reached the button
    // beneath, the panel would have opened afresh and the border lost its accent.
    EXPECT_TRUE(support::near(after->at(at.option_border.x, at.option_border.y), accent))
        << "the edit was thrown away";
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
