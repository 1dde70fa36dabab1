// The pause menu in the inn and the world: Escape opens and closes it unless the player is dead or
// the settings menu is open, its buttons and what each sends, its colours, and its removal by a
// death or by a return to the account screens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui_kit.hpp"
#include "tests/client/panels_support.hpp"
#include "tests/support/frame_png.hpp"

namespace {

using namespace panels_test;
using namespace client::plugins;

// Every fill and label colour here is compared exactly with the node's own, so a shade changed in
// the menu has to be changed here too.
constexpr engine::Color kIdle = engine::Color::rgb(0.12F, 0.14F, 0.22F);
constexpr engine::Color kHovered = engine::Color::rgb(0.20F, 0.24F, 0.38F);
constexpr engine::Color kQuitIdle = engine::Color::rgb(0.22F, 0.06F, 0.06F);
constexpr engine::Color kQuitHovered = engine::Color::rgb(0.38F, 0.10F, 0.10F);
constexpr engine::Color kPressed = engine::Color::rgb(0.08F, 0.10F, 0.18F);
constexpr engine::Color kLabel = engine::Color::rgb(0.92F, 0.92F, 0.92F);
constexpr engine::Color kDimmedLabel = engine::Color::rgb(0.55F, 0.55F, 0.55F);

// The whole payload is compared with these four bytes, so a message that carried anything after
// its number would not match.
const common::Bytes kLeaveWorld = {0x0D, 0, 0, 0};
const common::Bytes kReturnToCharacterSelect = {0x0E, 0, 0, 0};

// A button is pressed only in passing, and a click on Resume also removes the menu, so the pressed
// colour can't be read once click() has returned. It is collected here during the frame instead.
struct PressedColors {
    std::vector<engine::Color> colors;
};
// Adds one entry per pressed menu button per frame. A list of exactly one colour therefore also
// shows that a single button was pressed, and for a single frame.
void record_pressed_colors(engine::Query<const engine::Interaction&, const engine::BackgroundColor&,
                                         engine::With<EscapeBtn>>
                               buttons,
                           engine::ResMut<PressedColors> out) {
    for (auto [interaction, background] : buttons) {
        if (interaction == engine::Interaction::Pressed) {
            out->colors.push_back(background.color);
        }
    }
}

class EscapeMenuTest : public PanelsTest {
  protected:
    // Reaches the world through the server's snapshot, not through a requested state. The ASSERT
    // leaves only this helper: after a failure the calling test still runs on.
    void to_world() {
        inject({sm::WorldSnapshot{}});
        frame();
        ASSERT_EQ(state(), GameState::InWorld);
    }
    // The flag and the menu's entities are separate things that could disagree, so the tests check
    // both after an open or a close.
    bool flag() { return world().resource<EscapeMenuOpen>().open; }
    std::vector<engine::Entity> menus() { return all_with<EscapeMenuRoot>(); }
    // Looks the button up afresh on each call, because closing the menu removes the entities. When
    // none matches, the failure is recorded but the test goes on with a null entity.
    engine::Entity button(EscapeBtn action) {
        for (auto [e, b] : world().query<engine::Entity, const EscapeBtn&>()) {
            if (b == action) {
                return e;
            }
        }
        ADD_FAILURE() << "no such button";
        return engine::Entity::null();
    }
    // Keeps the query's order and any duplicates. The layout test compares the list as it stands,
    // so a button out of place or built twice fails it.
    std::vector<EscapeBtn> buttons() {
        std::vector<EscapeBtn> out;
        for (const EscapeBtn& b : world().query<const EscapeBtn&>()) {
            out.push_back(b);
        }
        return out;
    }
    bool settings_open() { return world().resource<SettingsMenuOpen>().open; }
};

// The texts hold the title and the closing hint besides the button labels: six texts for four
// buttons in the inn, seven for five in the world.
struct LayoutCase {
    GameState state;
    std::vector<std::string> texts;
    std::vector<EscapeBtn> buttons;
};

TEST_F(EscapeMenuTest, EscapeBuildsFourButtonsInTheInnAndFiveInTheWorld) {
    const LayoutCase cases[] = {
        {GameState::InInn,
         {"*** PAUSED ***", "Resume", "Settings", "Character Select", "Quit Game", "Esc to close"},
         {EscapeBtn::ResumeGame, EscapeBtn::OpenSettings, EscapeBtn::ToCharacterSelect,
          EscapeBtn::QuitGame}},
        {GameState::InWorld,
         {"*** PAUSED ***", "Resume", "Settings", "Return to Inn", "Character Select", "Quit Game",
          "Esc to close"},
         {EscapeBtn::ResumeGame, EscapeBtn::OpenSettings, EscapeBtn::ReturnToInn,
          EscapeBtn::ToCharacterSelect, EscapeBtn::QuitGame}},
    };
    // Both cases run in one app, one after the other. The inn's menu has to be closed at the end
    // of its round, or the Escape in the world would close it instead of opening a new one.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        if (c.state == GameState::InInn) {
            enter(GameState::InInn);
        } else {
            to_world();
        }
        escape();
        ASSERT_TRUE(flag());
        const engine::Entity root = only<EscapeMenuRoot>();
        EXPECT_EQ(must<engine::GlobalZIndex>(root).value, 100);
        EXPECT_EQ(texts_below(root), c.texts);
        EXPECT_EQ(buttons(), c.buttons);
        for (const EscapeBtn b : c.buttons) {
            const engine::Entity e = button(b);
            EXPECT_EQ(box(e).size, (engine::Vec2{220.0F, 42.0F}));
            EXPECT_EQ(background(e), b == EscapeBtn::QuitGame ? kQuitIdle : kIdle);
            const engine::Entity label = children(e)[0];
            // Only the label of Character Select is dimmed. Its fill is the ordinary idle one, and
            // the button works like the others.
            EXPECT_EQ(must<engine::Text>(label).sections[0].color,
                      b == EscapeBtn::ToCharacterSelect ? kDimmedLabel : kLabel);
        }
        // The root's first child is the panel, and its centre is the middle of the 1280 × 720
        // window.
        EXPECT_EQ(box(children(root)[0]).centre, (engine::Vec2{640.0F, 360.0F}));
        if (c.state == GameState::InWorld) {
            const auto png = support::save_frame_png(app, "world");
            ASSERT_FALSE(png.empty());
            // The Quit button's dark red in the picture.
            const engine::Vec2 quit = box(button(EscapeBtn::QuitGame)).top_left();
            // Three pixels in from the corner is inside the 220 × 42 button but off its outermost
            // pixels, where rounding could pick up the panel behind.
            const auto px =
                support::png_pixel(png, static_cast<int>(quit.x) + 3, static_cast<int>(quit.y) + 3);
            // The idle red is 0.22 × 255 = 56.1 and the green 0.06 × 255 = 15.3. The margin of 3
            // allows for rounding in the drawing.
            EXPECT_NEAR(px[0], 56, 3);
            EXPECT_NEAR(px[1], 15, 3);
        }
        escape();
        EXPECT_FALSE(flag());
        EXPECT_TRUE(menus().empty());
    }
}

TEST_F(EscapeMenuTest, HoldingEscapeTogglesOnceAndResumeCloses) {
    enter(GameState::InInn);
    push(engine::raw::KeyDown{engine::KeyCode::Escape});
    // The key goes down once and stays down. If the menu toggled on every frame that the key is
    // held, four frames would open and close it twice and leave none.
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    EXPECT_EQ(menus().size(), 1U);
    push(engine::raw::KeyUp{engine::KeyCode::Escape});
    frame();
    click(button(EscapeBtn::ResumeGame));
    EXPECT_TRUE(menus().empty());
    EXPECT_FALSE(flag());
    EXPECT_TRUE(payloads_after_settling().empty());
    // No other state or screen is asked for.
    EXPECT_EQ(state(), GameState::InInn);
    EXPECT_FALSE(settings_open());
}

TEST_F(EscapeMenuTest, SettingsHandsOverWithNothingPressedAndItsEscapeDoesNotReopenTheMenu) {
    enter(GameState::InInn);
    // A copy, not a reference, so that the comparison further down is with the bindings as they
    // were before the click.
    const KeyBindings bindings_before = world().resource<KeyBindings>();
    escape();
    click(button(EscapeBtn::OpenSettings));
    EXPECT_TRUE(menus().empty());
    EXPECT_FALSE(flag());
    EXPECT_TRUE(settings_open());
    // A press left over from the click could reach the settings menu only once its buttons exist
    // and are laid out, so a few frames pass before the check.
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    // The settings menu lies where the click was; none of its buttons took it.
    ASSERT_FALSE(all_with<settings_menu::SettingsMenuRoot>().empty());
    for (auto [e, i] : world().query<engine::Entity, const engine::Interaction&>()) {
        EXPECT_NE(i, engine::Interaction::Pressed);
    }
    // The tab, the pending rebind, the edit mode and the bindings are what a stray press on a
    // settings button would have changed.
    EXPECT_EQ(world().resource<SettingsTab>(), SettingsTab::Hud);
    EXPECT_FALSE(world().resource<RebindingAction>().action.has_value());
    EXPECT_FALSE(world().resource<HudEditMode>().active);
    EXPECT_EQ(world().resource<KeyBindings>(), bindings_before);
    support::save_frame_png(app, "settings");

    // The Escape that closes the settings menu leaves the pause menu closed; the next opens it.
    escape();
    // One more frame, in case the same key press reached the pause menu a frame after it closed
    // the settings.
    frame();
    EXPECT_FALSE(settings_open());
    EXPECT_TRUE(menus().empty());
    EXPECT_FALSE(flag());
    escape();
    EXPECT_EQ(menus().size(), 1U);
}

TEST_F(EscapeMenuTest, EscapeWhileTheSettingsMenuStaysOpenNeitherOpensNorClosesTheMenu) {
    enter(GameState::InInn);
    // A pending rebind: Escape only cancels it, and the settings menu stays.
    world().resource_mut<SettingsMenuOpen>().open = true;
    world().resource_mut<RebindingAction>().action = Action::Ability1;
    frame();
    escape();
    frame();
    // Without this the two checks below would prove little: they are about an Escape that leaves
    // the settings menu open.
    ASSERT_TRUE(settings_open());
    EXPECT_TRUE(menus().empty());
    EXPECT_FALSE(flag());
}

TEST_F(EscapeMenuTest, ReturnToInnSendsLeaveWorldAndTheStateWaitsForTheInnSnapshot) {
    to_world();
    escape();
    click(button(EscapeBtn::ReturnToInn));
    EXPECT_TRUE(menus().empty());
    EXPECT_FALSE(flag());
    EXPECT_EQ(wait_payloads(1), std::vector<common::Bytes>{kLeaveWorld});
    // The wait above shows that the message arrives; this second look, after things have settled,
    // shows that no other follows it.
    EXPECT_EQ(payloads_after_settling(), std::vector<common::Bytes>{kLeaveWorld});
    EXPECT_EQ(state(), GameState::InWorld);
    // Stands for the server's answer. The click alone leaves the client in the world, as the line
    // above checks.
    inject({sm::InnSnapshot{}});
    frame();
    EXPECT_EQ(state(), GameState::InInn);
}

TEST_F(EscapeMenuTest, CharacterSelectSendsItsMessageAndReachesTitle) {
    enter(GameState::InInn);
    escape();
    click(button(EscapeBtn::ToCharacterSelect));
    EXPECT_TRUE(menus().empty());
    EXPECT_EQ(state(), GameState::InInn);
    // The click only asks for the new state, which takes effect in the next frame. Unlike the
    // return to the inn, it needs no answer from the server.
    frame();
    EXPECT_EQ(state(), GameState::Title);
    EXPECT_EQ(wait_payloads(1), std::vector<common::Bytes>{kReturnToCharacterSelect});
    EXPECT_EQ(payloads_after_settling(), std::vector<common::Bytes>{kReturnToCharacterSelect});
}

TEST_F(EscapeMenuTest, AMenuOpenedInTheWorldKeepsItsButtonsIntoTheInn) {
    to_world();
    escape();
    const engine::Entity root = only<EscapeMenuRoot>();
    inject({sm::InnSnapshot{}});
    frame();
    ASSERT_EQ(state(), GameState::InInn);
    // The same entity as before, so the menu was carried over and not closed and built again.
    EXPECT_EQ(menus(), std::vector<engine::Entity>{root});
    // A menu opened in the inn has four buttons; the fifth, Return to Inn, is left from the world.
    EXPECT_EQ(buttons().size(), 5U);
    EXPECT_TRUE(flag());
    escape();
    EXPECT_TRUE(menus().empty());
}

TEST_F(EscapeMenuTest, LeavingForTheAccountScreensClosesTheMenu) {
    for (const GameState next :
         {GameState::Title, GameState::AwaitingOtp, GameState::CharacterSelect}) {
        SCOPED_TRACE(static_cast<int>(next));
        enter(GameState::InInn);
        escape();
        ASSERT_EQ(menus().size(), 1U);
        enter(next);
        frame();
        EXPECT_TRUE(menus().empty());
        EXPECT_FALSE(flag());
    }
    // Back in the inn the first Escape opens it again.
    enter(GameState::InInn);
    // Had the flag stayed set when the menu was removed, this Escape would count as a close and no
    // menu would appear.
    escape();
    EXPECT_EQ(menus().size(), 1U);
}

TEST_F(EscapeMenuTest, EscapeAndADeathInOneFrameCloseTheMenuOnce) {
    to_world();
    escape();
    ASSERT_EQ(menus().size(), 1U);
    // Key down, key up and the death are all queued before one frame runs. The escape() helper
    // would not do: its effect already shows on return, so the death would fall in a later frame.
    push(engine::raw::KeyDown{engine::KeyCode::Escape});
    push(engine::raw::KeyUp{engine::KeyCode::Escape});
    inject({sm::PlayerDied{kLocalAccount, "Bat"}});
    frame();
    // A second frame gives a wrong second toggle time to show: if the key and the death each
    // flipped the menu, it would be open again.
    frame();
    EXPECT_TRUE(menus().empty());
    EXPECT_FALSE(flag());
    EXPECT_EQ(all_with<DeathScreenRoot>().size(), 1U);
}

TEST_F(EscapeMenuTest, ButtonColoursFollowHoverAndPressAndClicksBesideThemDoNothing) {
    to_world();
    escape();
    frame();
    const engine::Entity settings = button(EscapeBtn::OpenSettings);
    const engine::Entity quit = button(EscapeBtn::QuitGame);
    hover(box(settings).centre);
    EXPECT_EQ(background(settings), kHovered);
    hover(box(quit).centre);
    EXPECT_EQ(background(quit), kQuitHovered);
    // Moving straight from one button to the other must also give the first its idle colour back.
    EXPECT_EQ(background(settings), kIdle);
    hover({5.0F, 5.0F});
    EXPECT_EQ(background(quit), kQuitIdle);

    // On the panel beside the buttons and on the veil: the menu stays.
    const engine::Entity panel = children(only<EscapeMenuRoot>())[0];
    // Four pixels in from the panel's corner is on the panel but short of any button.
    click_at(box(panel).top_left() + engine::Vec2{4.0F, 4.0F});
    click_at({5.0F, 5.0F});
    EXPECT_EQ(menus().size(), 1U);
    EXPECT_TRUE(payloads_after_settling().empty());

    // The resource has to exist before the recording system first runs, since the system takes it
    // as a parameter.
    app.init_resource<PressedColors>();
    // Ordered after the tinting, so that it reads the colour given for this frame's press and not
    // the one left from the frame before.
    app.add_systems(engine::Update,
                    engine::system<record_pressed_colors>().after(client::kit::tint_buttons));
    click(button(EscapeBtn::ResumeGame));
    EXPECT_EQ(world().resource<PressedColors>().colors, std::vector<engine::Color>{kPressed});
    EXPECT_TRUE(menus().empty());
}

// With the real controls: the menu pauses nothing.
class EscapeMenuControlsTest : public EscapeMenuTest {
  protected:
    // Set in the constructor because gtest runs it before SetUp, so the choice is already made
    // when the app is set up.
    EscapeMenuControlsTest() { with_controls = true; }
};

TEST_F(EscapeMenuControlsTest, MovementKeysStillActWhileTheMenuIsOpen) {
    to_world();
    escape();
    ASSERT_TRUE(flag());
    push(engine::raw::KeyDown{engine::KeyCode::KeyW});
    frame();
    frame();
    push(engine::raw::KeyUp{engine::KeyCode::KeyW});
    frame();
    const auto sent = wait_payloads(1);
    ASSERT_FALSE(sent.empty());
    // Only the first message is checked. How many moves two frames of a held key send is left
    // open.
    EXPECT_EQ(tag_of(sent.front()), 9U) << "a Move";
    EXPECT_EQ(menus().size(), 1U);
}

}  // namespace
