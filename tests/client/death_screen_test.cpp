// The death screen in the world: one screen per reported death while none is up, its two
// respawn choices with the bytes they send, its button colours, its removal on leaving the world,
// and the pause menu closed by the same death.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui_kit.hpp"
#include "tests/client/panels_support.hpp"
#include "tests/support/frame_png.hpp"

namespace {

using namespace panels_test;
using namespace client::plugins;

// The tests compare these with the button backgrounds exactly, so a change of the screen's palette
// has to be repeated here.
constexpr engine::Color kIdle = engine::Color::rgb(0.12F, 0.14F, 0.22F);
constexpr engine::Color kHovered = engine::Color::rgb(0.20F, 0.24F, 0.38F);
constexpr engine::Color kPressed = engine::Color::rgb(0.08F, 0.10F, 0.18F);

// Each payload is two little-endian 32-bit values: 15 in both, then the choice, 0 for the inn and
// 1 for the character select.
const common::Bytes kRespawnInn = {0x0F, 0, 0, 0, 0, 0, 0, 0};
const common::Bytes kRespawnCharacterSelect = {0x0F, 0, 0, 0, 1, 0, 0, 0};

// Gets one entry for each pressed button each time the recorder runs, so its length tells how
// often a press was seen as well as in which colour.
struct PressedColors {
    std::vector<engine::Color> colors;
};
void record_pressed_colors(engine::Query<const engine::Interaction&, const engine::BackgroundColor&,
                                         engine::With<DeathBtn>>
                               buttons,
                           engine::ResMut<PressedColors> out) {
    for (auto [interaction, background] : buttons) {
        if (interaction == engine::Interaction::Pressed) {
            out->colors.push_back(background.color);
        }
    }
}

class DeathScreenTest : public PanelsTest {
  protected:
    void SetUp() override {
        PanelsTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function; without this check
        // the code below would run on a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        // The world is entered through a server message instead of enter(), so the state checked
        // below is the client's own reaction to the snapshot.
        inject({sm::WorldSnapshot{}});
        frame();
        ASSERT_EQ(state(), GameState::InWorld);
    }

    // The flag is separate from the screen and the two can differ: leaving the world without a
    // choice removes the screen but keeps the flag set.
    bool dead() { return world().resource<LocalPlayerDead>().dead; }
    std::vector<engine::Entity> screens() { return all_with<DeathScreenRoot>(); }
    std::string killer_line() { return text_of(only<KillerLabel>()); }
    // Looks the button up by what it sends, so the order of the buttons doesn't matter. Without a
    // match the test is marked failed, but goes on with a null entity.
    engine::Entity button(common::RespawnDestination d) {
        for (auto [e, b] : world().query<engine::Entity, const DeathBtn&>()) {
            if (b.destination == d) {
                return e;
            }
        }
        ADD_FAILURE() << "no such button";
        return engine::Entity::null();
    }
};

TEST_F(DeathScreenTest, ADeathBuildsTheScreenAtIndex90NamingTheKiller) {
    EXPECT_TRUE(screens().empty());
    die("Bat");
    ASSERT_TRUE(dead());
    const engine::Entity root = only<DeathScreenRoot>();
    EXPECT_EQ(must<engine::GlobalZIndex>(root).value, 90);
    EXPECT_EQ(texts_below(root), (std::vector<std::string>{"YOU HAVE DIED", "Slain by Bat",
                                                           "Return to Inn", "Character Select"}));
    for (auto d : {common::RespawnDestination::Inn, common::RespawnDestination::CharacterSelect}) {
        const engine::Entity b = button(d);
        EXPECT_EQ(box(b).size, (engine::Vec2{220.0F, 42.0F}));
        EXPECT_EQ(background(b), kIdle);
        EXPECT_EQ(interaction(b), engine::Interaction::None);
    }
    // Relies on the tree's shape: the root's first child is the panel and the panel's first child
    // is the title. The expected centre is the middle of a 1280 by 720 window.
    const engine::Entity panel = children(root)[0];
    EXPECT_EQ(box(panel).centre, (engine::Vec2{640.0F, 360.0F}));
    const auto png = support::save_frame_png(app);
    ASSERT_FALSE(png.empty());
    // The title's red shows in the picture above the killer line.
    const engine::Entity title = children(panel)[0];
    bool red = false;
    const engine::Vec2 tl = box(title).top_left();
    // Walks along the middle row of the title's box and stops at the first pixel with red above
    // 150 and green below 80. One hit is enough, because the letters cover only part of the row.
    for (int x = 0; x < static_cast<int>(box(title).size.x) && !red; ++x) {
        const auto px = support::png_pixel(png, static_cast<int>(tl.x) + x,
                                           static_cast<int>(box(title).centre.y));
        red = px[0] > 150 && px[1] < 80;
    }
    EXPECT_TRUE(red);
}

TEST_F(DeathScreenTest, KillerNamesAreShownAsSentButCutTo256Bytes) {
    struct Case {
        std::string killed_by;
        std::string line;
    };
    // 255 bytes of k, the two bytes of é and four more make 261. A cut at 256 would fall between
    // the two bytes of é, so the whole letter has to go and 255 bytes remain.
    const std::string long_name = std::string(255, 'k') + "\xc3\xa9" + "tail";
    const Case cases[] = {
        {"", "Slain by "},
        {"Ørn the Grey", "Slain by Ørn the Grey"},
        {long_name, "Slain by " + std::string(255, 'k')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        die(c.killed_by);
        EXPECT_EQ(killer_line(), c.line);
        // The choice takes the screen down, which the next case needs: a death reported while a
        // screen is up would leave the old name in place.
        click(button(common::RespawnDestination::Inn));
        ASSERT_TRUE(screens().empty());
    }
}

TEST_F(DeathScreenTest, TwoDeathsInOneFrameGiveOneScreenWithTheFirstKiller) {
    // Both deaths are for the local account and are handed over in one batch, so the second
    // arrives before a screen from an earlier frame could block it.
    inject({sm::PlayerDied{kLocalAccount, "First"}, sm::PlayerDied{kLocalAccount, "Second"}});
    frame();
    ASSERT_EQ(screens().size(), 1U);
    EXPECT_EQ(killer_line(), "Slain by First");
    // A death while the screen is up changes nothing and is not shown after it closes.
    die("Third");
    frame();
    ASSERT_EQ(screens().size(), 1U);
    EXPECT_EQ(killer_line(), "Slain by First");
    click(button(common::RespawnDestination::Inn));
    // Two more frames give a death that had been stored, here "Third", the chance to bring up a
    // late screen.
    frame();
    frame();
    EXPECT_TRUE(screens().empty());
    // The next death of the same visit builds a new screen with the new killer.
    die("Fourth");
    EXPECT_EQ(killer_line(), "Slain by Fourth");
}

TEST_F(DeathScreenTest, ReturnToInnSendsItsChoiceClearsTheFlagAndStaysInTheWorld) {
    die("Bat");
    click(button(common::RespawnDestination::Inn));
    EXPECT_TRUE(screens().empty());
    EXPECT_FALSE(dead());
    // The first check waits for the message to arrive; the second looks again after things have
    // settled, so a choice sent twice would fail there.
    EXPECT_EQ(wait_payloads(1), std::vector<common::Bytes>{kRespawnInn});
    EXPECT_EQ(payloads_after_settling(), std::vector<common::Bytes>{kRespawnInn});
    // The choice alone must not change the state; only the server's inn snapshot below does.
    EXPECT_EQ(state(), GameState::InWorld);
    // The inn snapshot moves the client on.
    inject({sm::InnSnapshot{}});
    frame();
    EXPECT_EQ(state(), GameState::InInn);
}

TEST_F(DeathScreenTest, CharacterSelectSendsItsChoiceAndReachesTitleWithTheScreenGone) {
    die("Bat");
    click(button(common::RespawnDestination::CharacterSelect));
    EXPECT_TRUE(screens().empty());
    EXPECT_FALSE(dead());
    EXPECT_EQ(state(), GameState::InWorld) << "the request takes effect in the next frame";
    frame();
    EXPECT_EQ(state(), GameState::Title);
    EXPECT_EQ(wait_payloads(1), std::vector<common::Bytes>{kRespawnCharacterSelect});
    EXPECT_EQ(payloads_after_settling(), std::vector<common::Bytes>{kRespawnCharacterSelect});
}

TEST_F(DeathScreenTest, LeavingTheWorldWithoutAChoiceRemovesTheScreenAndSendsNothing) {
    die("Bat");
    ASSERT_EQ(screens().size(), 1U);
    enter(GameState::Title);
    frame();
    EXPECT_TRUE(screens().empty());
    EXPECT_TRUE(all_with<DeathBtn>().empty());
    // Only a choice clears the flag in these tests; leaving by a state change keeps it set.
    EXPECT_TRUE(dead());
    EXPECT_TRUE(payloads_after_settling().empty());
}

TEST_F(DeathScreenTest, ButtonsFollowHoverAndPress) {
    die("Bat");
    frame();
    const engine::Entity b = button(common::RespawnDestination::Inn);
    const engine::Entity other = button(common::RespawnDestination::CharacterSelect);
    hover(box(b).centre);
    EXPECT_EQ(background(b), kHovered);
    EXPECT_EQ(background(other), kIdle);
    // A corner point outside both buttons, so the first one has to fall back to its idle colour.
    hover({5.0F, 5.0F});
    EXPECT_EQ(background(b), kIdle);
    // The press acts at once and the screen is gone by the frame's end: its colour is looked at
    // within the frame, right after the colours are set.
    app.init_resource<PressedColors>();
    // The recorder must run after the tinting, or it could read the colour the button had before
    // the press.
    app.add_systems(engine::Update,
                    engine::system<record_pressed_colors>().after(client::kit::tint_buttons));
    hover(box(b).centre);
    // No release is pushed: the press by itself has to trigger the choice. The single recorded
    // colour below also shows that the button was seen pressed in one run only.
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    frame();
    EXPECT_EQ(world().resource<PressedColors>().colors, std::vector<engine::Color>{kPressed});
    EXPECT_TRUE(screens().empty());
}

TEST_F(DeathScreenTest, AClickBesideTheButtonsReachesNothingOfTheScreen) {
    die("Bat");
    frame();
    const engine::Entity panel = children(only<DeathScreenRoot>())[0];
    // Four pixels in from the panel's corner is on the panel but off the buttons; the second click
    // is outside the panel. Neither may count as a choice or close the screen.
    click_at(box(panel).top_left() + engine::Vec2{4.0F, 4.0F});
    click_at({5.0F, 5.0F});
    EXPECT_EQ(screens().size(), 1U);
    EXPECT_TRUE(dead());
    EXPECT_TRUE(payloads_after_settling().empty());
}

TEST_F(DeathScreenTest, ADeathClosesThePauseMenuAndEscapeStaysIgnoredUntilAChoice) {
    escape();
    ASSERT_EQ(all_with<EscapeMenuRoot>().size(), 1U);
    die("Bat");
    EXPECT_TRUE(all_with<EscapeMenuRoot>().empty());
    EXPECT_FALSE(world().resource<EscapeMenuOpen>().open);
    EXPECT_EQ(screens().size(), 1U);
    // Checked after every press, because a menu that toggled would be open after the first and
    // third but closed after the second.
    for (int i = 0; i < 3; ++i) {
        escape();
        EXPECT_TRUE(all_with<EscapeMenuRoot>().empty());
    }
    click(button(common::RespawnDestination::Inn));
    // The choice has ended the death, so the same key opens the menu again.
    escape();
    EXPECT_EQ(all_with<EscapeMenuRoot>().size(), 1U);
}

}  // namespace
