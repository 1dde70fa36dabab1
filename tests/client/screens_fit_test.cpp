// Every screen and overlay at the zooms 0.6, 1.0, 1.4 and 1.8 in the client's 1280 × 720 window:
// each of its buttons and texts can be brought into view with the wheel and pointed at (the
// settings menu has its own such test). A picture of each is kept in the build's test-output
// folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/character_screen_support.hpp"
#include "tests/client/panels_support.hpp"
#include "tests/support/frame_png.hpp"

namespace {

namespace cp = client::plugins;

constexpr float kZooms[] = {0.6F, 1.0F, 1.4F, 1.8F};

std::string zoom_name(float zoom) { return std::to_string(static_cast<int>(zoom * 100.0F + 0.5F)); }

// Every control below `root` can be reached in `app`.
void expect_all_reachable(engine::App& app, engine::Entity root) {
    const auto controls = support::controls_below(app.world(), root);
    EXPECT_FALSE(controls.empty());
    for (const engine::Entity e : controls) {
        EXPECT_EQ(support::reach(app, e), "") << support::label_of(app.world(), e);
    }
}

// ---- the in-game overlays ---------------------------------------------------------------------

class InWorldOverlays : public panels_test::PanelsTest,
                        public ::testing::WithParamInterface<float> {};

TEST_P(InWorldOverlays, EveryControlIsReachable) {
    const float zoom = GetParam();
    const std::string z = zoom_name(zoom);
    inject({panels_test::sm::WorldSnapshot{}});
    frame();
    ASSERT_EQ(state(), client::GameState::InWorld);
    world().resource_mut<cp::HudLayout>().ui_scale = zoom;
    frame();

    world().resource_mut<cp::CharacterPaneVisible>().visible = true;
    frame();
    frame();
    {
        SCOPED_TRACE("character pane");
        expect_all_reachable(app, only<cp::CharPaneRoot>());
        support::save_frame_png(app, "pane_" + z);
    }
    world().resource_mut<cp::TalentSelectVisible>().visible = true;
    frame();
    frame();
    {
        SCOPED_TRACE("talent panel");
        expect_all_reachable(app, only<cp::TalentSelectRoot>());
        support::save_frame_png(app, "talents_" + z);
    }
    world().resource_mut<cp::TalentSelectVisible>().visible = false;
    world().resource_mut<cp::CharacterPaneVisible>().visible = false;
    frame();

    escape();
    frame();
    {
        SCOPED_TRACE("pause menu");
        expect_all_reachable(app, only<cp::EscapeMenuRoot>());
        support::save_frame_png(app, "pause_" + z);
    }
    escape();
    frame();

    die("Bat");
    frame();
    {
        SCOPED_TRACE("death screen");
        expect_all_reachable(app, only<cp::DeathScreenRoot>());
        support::save_frame_png(app, "death_" + z);
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, InWorldOverlays, ::testing::ValuesIn(kZooms),
                         [](const auto& info) { return "zoom_" + zoom_name(info.param); });

// ---- the character screen -------------------------------------------------------------------

class CharacterScreenFits : public char_test::ScreenTest,
                            public ::testing::WithParamInterface<float> {};

TEST_P(CharacterScreenFits, EveryStepIsReachable) {
    const float zoom = GetParam();
    const std::string z = zoom_name(zoom);
    enter(client::GameState::CharacterSelect);
    std::vector<common::Character> list;
    for (std::uint64_t i = 0; i < 14; ++i) {
        list.push_back(char_test::character(30 + i, "Hero" + std::to_string(i), 7,
                                            common::CharacterClass::Mage, 2));
    }
    deliver(char_test::sm::CharacterList{list});
    world().resource_mut<engine::UiScale>().value = zoom;
    frame();
    frame();
    const engine::Entity root = only<cp::CharSelectRoot>();
    const auto step = [&](std::uint8_t n, const char* name) {
        SCOPED_TRACE(name);
        world().resource_mut<cp::CharCreateState>().step = n;
        frame();
        frame();
        for (const engine::Entity panel : support::children(world(), root)) {
            if (box(panel).displayed) {
                expect_all_reachable(app, panel);
            }
        }
        support::save_frame_png(app, std::string(name) + "_" + z);
    };
    step(0, "character_list");
    step(1, "character_colour");
    world().resource_mut<cp::CharCreateState>().character_class = 2;
    step(2, "character_name");
    step(3, "character_talents");
}

INSTANTIATE_TEST_SUITE_P(Zooms, CharacterScreenFits, ::testing::ValuesIn(kZooms),
                         [](const auto& info) { return "zoom_" + zoom_name(info.param); });

}  // namespace
