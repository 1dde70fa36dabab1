// The settings menu in a headless app: its tree, when it is rebuilt, and its controls driven by
// injected clicks and keys, with the settings file checked after each change.

#include "client/plugins/settings_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/plugins/camera.hpp"
#include "engine/presentation.hpp"
#include "tests/client/settings_support.hpp"
#include "tests/support/frame_png.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/ui_probe.hpp"

namespace {

using namespace client::plugins;
using namespace client::plugins::settings_menu;
using engine::App;
using engine::Entity;
using engine::KeyCode;
using engine::World;
using settings_test::default_file;
using settings_test::read_bytes;
using Bytes = std::vector<std::uint8_t>;

// Each test gets its own folder and a headless app, and drives the menu by queueing raw input and
// running frames. A handle to a button is good only until the menu is rebuilt, so the tests look
// buttons up again by their marker components after a change.
class SettingsMenu : public settings_test::InTempDir, public support::UiProbe<SettingsMenu> {
  protected:
    // The folder comes first, so that whatever the app loads or saves lands there. No frame runs
    // yet: a test can still prepare state before the load, and needs an update before it touches
    // KeyBindings or HudLayout.
    void SetUp() override {
        InTempDir::SetUp();
        app_.emplace(support::headless_app());
        app().add_plugins(engine::PresentationPlugin{}, SettingsPlugin{});
        // The HUD tab is taller than a 720-unit window, the more so zoomed: give its lower
        // buttons room.
        world().resource_mut<engine::Window>().height = 1600.0F;
    }
    // Undoes SetUp in reverse, destroying the app while its folder still exists.
    void TearDown() override {
        app_.reset();
        InTempDir::TearDown();
    }

    App& app() { return *app_; }
    // UiProbe takes this class as its template argument and needs this friendship to reach the
    // protected accessors.
    friend class support::UiProbe<SettingsMenu>;
    World& world() { return app_->world(); }

    void open_menu() {
        // Writing the resource is what asks for a build. After the update the tree exists and has
        // been laid out, so its buttons can be clicked at once.
        world().resource_mut<SettingsMenuOpen>().open = true;
        app().update();
    }

    template <class Marker>
    std::vector<Entity> all() {
        std::vector<Entity> out;
        for (const Entity e : world().query<Entity, engine::With<Marker>>()) {
            out.push_back(e);
        }
        return out;
    }
    template <class Marker>
    Entity only() {
        // A non-void function can't use ASSERT, so a wrong count is recorded as a failure and the
        // null entity stands in when nothing was found.
        const auto found = all<Marker>();
        EXPECT_EQ(found.size(), 1U);
        return found.empty() ? Entity::null() : found.front();
    }

    std::vector<std::string> menu_texts() {
        std::vector<std::string> out;
        // Going through all roots means a tree left over from an earlier build would show up as
        // doubled texts; a closed menu gives an empty list.
        for (const Entity root : all<SettingsMenuRoot>()) {
            for (std::string& t : texts_below(root)) {
                out.push_back(std::move(t));
            }
        }
        return out;
    }

    // The entity must be alive and already laid out, since the result of get is dereferenced
    // unchecked.
    engine::Vec2 centre(Entity e) { return world().get<engine::ComputedNode>(e)->centre; }

    // Only queues the movement; the caller runs the frame.
    void point_at(Entity e) {
        world().resource_mut<engine::InputQueue>().push(engine::raw::CursorMoved{centre(e)});
    }
    // A press and release over the button within one frame.
    void click(Entity e) {
        auto& q = world().resource_mut<engine::InputQueue>();
        // The cursor moves first, so that the press that follows lands on this button. The click
        // may rebuild the menu, after which e can be dead.
        q.push(engine::raw::CursorMoved{centre(e)});
        q.push(engine::raw::MouseDown{engine::MouseButton::Left});
        q.push(engine::raw::MouseUp{engine::MouseButton::Left});
        app().update();
    }
    void press_keys(std::initializer_list<KeyCode> keys) {
        auto& q = world().resource_mut<engine::InputQueue>();
        // All keys go down before the first one goes up, so the one update sees them pressed
        // together.
        for (const KeyCode k : keys) q.push(engine::raw::KeyDown{k});
        for (const KeyCode k : keys) q.push(engine::raw::KeyUp{k});
        app().update();
    }

    Entity tab_button(SettingsTab tab) {
        for (const auto [e, b] : world().query<Entity, const TabBtn&>()) {
            if (b.tab == tab) return e;
        }
        return Entity::null();
    }
    // Finds nothing unless the Keybinds tab is the one built, and then gives the null entity.
    Entity rebind_button(Action action) {
        for (const auto [e, b] : world().query<Entity, const RebindBtn&>()) {
            if (b.action == action) return e;
        }
        return Entity::null();
    }
    Entity stepper(StepperKind kind, HudWidget widget, bool plus) {
        for (const auto [e, b] : world().query<Entity, const StepperBtn&>()) {
            // The zoom belongs to no widget, so the widget argument is ignored for it. The sign of
            // delta tells plus from minus, which keeps the step size out of the tests.
            if (b.kind == kind && (kind == StepperKind::UiZoom || b.widget == widget) &&
                (b.delta > 0) == plus) {
                return e;
            }
        }
        return Entity::null();
    }
    Entity hide_toggle(HudWidget widget) {
        for (const auto [e, b] : world().query<Entity, const HideToggleBtn&>()) {
            if (b.widget == widget) return e;
        }
        return Entity::null();
    }

    std::optional<Bytes> file() { return read_bytes(kSettingsFileName); }
    bool file_exists() { return std::filesystem::exists(kSettingsFileName); }

    std::optional<App> app_;
};

TEST_F(SettingsMenu, TheHudTabShowsEveryBlockWithItsValues) {
    app().update();  // load_settings inserts the resources
    auto& layout = world().resource_mut<HudLayout>();
    layout.widgets.erase(HudWidget::HpBarWorld);
    // The offset 2.5 is shown as "2" because ties round to the even number.
    layout.widgets[HudWidget::AbilityBar] = WidgetLayout{2.5F, -20.0F, 1.5F, false};
    layout.widgets[HudWidget::HpBarHud].hidden = true;
    layout.ui_scale = 1.25F;
    open_menu();

    const std::vector<std::string> expected = {
        "Settings",
        "HUD",
        "Keybinds",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text over two lines
        "Drag a widget in-game to move it, or scroll on it to resize \u2014 Edit Layout must be "
        "on.",
        "Edit Layout: OFF",
        "Ability Bar",
        "Visible",
        "Offset X",
        "-",
        "2",
        "+",
        "Offset Y",
        "-",
        "-20",
        "+",
        "Scale",
        "-",
        "1.50x",
        "+",
        "HP Bar (top)",
        "Hidden",
        "Offset X",
        "-",
        "0",
        "+",
        "Offset Y",
        "-",
        "0",
        "+",
        "Scale",
        "-",
        "1.00x",
        "+",
        "HP Bar (in-world)",
        "Visible",
        "Offset X",
        "-",
        "0",
        "+",
        "Offset Y",
        "-",
        "0",
        "+",
        "Scale",
        "-",
        "1.00x",
        "+",
        "Screen Zoom",
        "-",
        "125%",
        "+",
        "Close",
    };
    // The erased HpBarWorld still gets its full block, showing the default values.
    EXPECT_EQ(menu_texts(), expected);
    // The missing widget was shown, not inserted.
    EXPECT_FALSE(world().resource<HudLayout>().widgets.contains(HudWidget::HpBarWorld));

    // Every button is a menu button; 2 tabs, the switch, 3 toggles, 20 steppers and Close.
    EXPECT_EQ(all<SettingsBtn>().size(), 27U);
    // Three widgets with three values and two directions each make 18, and the zoom adds two.
    EXPECT_EQ(all<StepperBtn>().size(), 20U);
    const Entity root = only<SettingsMenuRoot>();
    EXPECT_EQ(world().get<engine::GlobalZIndex>(root)->value, 100);
    EXPECT_EQ(world().get<engine::BackgroundColor>(root)->color,
              engine::Color::rgba(0.0F, 0.0F, 0.0F, 0.55F));
    // The overlay takes no pointer: only buttons do.
    EXPECT_FALSE(world().has<engine::Interaction>(root));
}

TEST_F(SettingsMenu, TheKeybindsTabShowsEachActionsKey) {
    app().update();
    auto& kb = world().resource_mut<KeyBindings>();
    // The erased action is still listed with its default key, V.
    kb.bindings.erase(Action::ToggleAutoRun);
    kb.bindings[Action::Ability2] = KeyCode::unidentified({engine::NativeKeyOrigin::Windows, 86});
    // Tab and waiting action are set before opening, so the first build already reflects both.
    world().resource_mut<SettingsTab>() = SettingsTab::Keybinds;
    world().resource_mut<RebindingAction>().action = Action::Interact;
    open_menu();

    const std::vector<std::string> expected = {
        "Settings",
        "HUD",
        "Keybinds",
        "WASD, Q/E, and mouse buttons are fixed. Everything else can be rebound.",
        "Ability 1",
        "1",
        "Ability 2",
        "Unidentified(Windows(86))",
        "Character Pane",
        "B",
        "Auto-Run",
        "V",
        "Auto-Attack",
        "Caps Lock",
        "Interact",
        "Press a key...",
        "Reset to Defaults",
        "Close",
    };
    EXPECT_EQ(menu_texts(), expected);
    EXPECT_EQ(all<RebindBtn>().size(), 6U);
    // Built with the waiting colour, the selected tab's colour and the unselected tab's.
    const engine::Color on = engine::Color::rgba(0.10F, 0.45F, 0.32F, 1.0F);
    // These colours last only for the frame of the build; from the next one on the buttons are
    // coloured by their interaction state.
    EXPECT_EQ(world().get<engine::BackgroundColor>(rebind_button(Action::Interact))->color, on);
    EXPECT_EQ(world().get<engine::BackgroundColor>(tab_button(SettingsTab::Keybinds))->color,
              engine::Color::rgba(0.14F, 0.16F, 0.18F, 1.0F));
    EXPECT_EQ(world().get<engine::BackgroundColor>(tab_button(SettingsTab::Hud))->color,
              engine::Color::rgba(0.08F, 0.09F, 0.10F, 1.0F));
}

TEST(SettingsMenuFormats, ValueTexts) {
    // Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14.
    const std::pair<float, const char*> offsets[] = {
        {0.0F, "0"}, {10.0F, "10"},     {-20.0F, "-20"},   {12.5F, "12"}, {13.5F, "14"},
        {2.5F, "2"}, {1000.0F, "1000"}, {-300.0F, "-300"}, {0.49F, "0"},  {299.6F, "300"}};
    for (const auto& [v, s] : offsets) EXPECT_EQ(format_offset(v), s) << v;
    // 1.125 and 1.375 are exact in binary and so are true ties, ending on the even digits 1.12 and
    // 1.38.
    const std::pair<float, const char*> scales[] = {
        {1.0F, "1.00x"}, {0.5F, "0.50x"}, {2.0F, "2.00x"}, {1.125F, "1.12x"}, {1.375F, "1.38x"}};
    for (const auto& [v, s] : scales) EXPECT_EQ(format_scale(v), s) << v;
    // 0.045F is stored slightly above 0.045, so its exact product with 100 is just over 4.5. Float
    // arithmetic rounds that product to 4.5 itself, and the tie then goes to 4; the same sum in
    // double would give 5.
    const std::pair<float, const char*> zooms[] = {
        {1.0F, "100%"},       {1.25F, "125%"}, {0.6F, "60%"}, {1.8F, "180%"},
        {1.2000001F, "120%"}, {0.004F, "0%"},  {0.045F, "4%"}};
    for (const auto& [v, s] : zooms) EXPECT_EQ(format_zoom(v), s) << v;
    // Rounded from the float's exact binary value: 0.445 is stored a little below it.
    EXPECT_EQ(format_scale(0.445F), "0.44x");
    // An exact tie, unlike the case before it, and it goes to the even digit.
    EXPECT_EQ(format_scale(0.125F), "0.12x");
}

TEST_F(SettingsMenu, AQuietFrameRebuildsNothing) {
    app().update();
    // Dirty while closed only clears the flag.
    world().resource_mut<SettingsUiDirty>().dirty = true;
    app().update();
    EXPECT_FALSE(world().resource<SettingsUiDirty>().dirty);
    EXPECT_TRUE(all<SettingsMenuRoot>().empty());

    open_menu();
    const Entity root = only<SettingsMenuRoot>();
    const auto buttons = all<SettingsBtn>();
    for (int i = 0; i < 3; ++i) app().update();
    // Comparing with a one-element list checks both that there is a single root and that it is
    // still the same entity.
    EXPECT_EQ(all<SettingsMenuRoot>(), std::vector<Entity>{root});
    EXPECT_EQ(all<SettingsBtn>(), buttons);

    // Writing true again rebuilds once.
    world().resource_mut<SettingsMenuOpen>().open = true;
    app().update();
    const Entity rebuilt = only<SettingsMenuRoot>();
    EXPECT_NE(rebuilt, root);
    // The old tree must be gone and not just replaced, or its buttons would go on reacting.
    EXPECT_FALSE(world().alive(root));
    EXPECT_FALSE(world().alive(buttons.front()));
    app().update();
    EXPECT_EQ(only<SettingsMenuRoot>(), rebuilt);

    // Writing false removes the whole tree.
    world().resource_mut<SettingsMenuOpen>().open = false;
    app().update();
    EXPECT_TRUE(all<SettingsMenuRoot>().empty());
    EXPECT_TRUE(all<SettingsBtn>().empty());
}

TEST_F(SettingsMenu, ButtonsTakeTheirInteractionColourAfterTheBuild) {
    app().update();
    open_menu();
    // The selected tab: pressing it changes nothing, so the menu stays as it is.
    const Entity hud = tab_button(SettingsTab::Hud);
    point_at(hud);
    app().update();  // hover from the build's layout; colours follow in the same frame
    const engine::Color idle = engine::Color::rgba(0.16F, 0.18F, 0.20F, 1.0F);
    const engine::Color hovered = engine::Color::rgba(0.24F, 0.27F, 0.30F, 1.0F);
    EXPECT_EQ(world().get<engine::BackgroundColor>(hud)->color, hovered);
    // The Keybinds tab is covered here too: the darker colour it was built with has given way to
    // the idle one.
    for (const Entity b : all<SettingsBtn>()) {
        if (b != hud) {
            EXPECT_EQ(world().get<engine::BackgroundColor>(b)->color, idle);
        }
    }
    // Only the press is sent, so the button is still held down when its colour is checked.
    world().resource_mut<engine::InputQueue>().push(
        engine::raw::MouseDown{engine::MouseButton::Left});
    app().update();
    // A rebuild would leave hud dangling and the colour lookup below meaningless.
    ASSERT_TRUE(world().alive(hud));
    EXPECT_EQ(world().get<engine::BackgroundColor>(hud)->color,
              engine::Color::rgba(0.10F, 0.12F, 0.13F, 1.0F));
    // The cursor leaves before the release, so the button ends up idle and not hovered.
    world().resource_mut<engine::InputQueue>().push(engine::raw::CursorLeft{});
    world().resource_mut<engine::InputQueue>().push(
        engine::raw::MouseUp{engine::MouseButton::Left});
    app().update();
    EXPECT_EQ(world().get<engine::BackgroundColor>(hud)->color, idle);
}

TEST_F(SettingsMenu, RebindingThroughClicksAndKeysSavesEachBinding) {
    app().update();
    open_menu();
    // RebindBtn entities exist only on this tab, so it has to be built before one can be clicked.
    click(tab_button(SettingsTab::Keybinds));
    EXPECT_EQ(world().resource<SettingsTab>(), SettingsTab::Keybinds);
    EXPECT_FALSE(file_exists());  // a tab saves nothing

    click(rebind_button(Action::Interact));
    EXPECT_EQ(world().resource<RebindingAction>().action, Action::Interact);
    EXPECT_EQ(label_of(rebind_button(Action::Interact)), "Press a key...");
    EXPECT_FALSE(file_exists());

    // A fixed key leaves the action waiting.
    press_keys({KeyCode::KeyR});
    EXPECT_EQ(world().resource<RebindingAction>().action, Action::Interact);
    EXPECT_EQ(label_of(rebind_button(Action::Interact)), "Press a key...");
    EXPECT_FALSE(file_exists());

    press_keys({KeyCode::KeyF});
    EXPECT_FALSE(world().resource<RebindingAction>().action.has_value());
    EXPECT_EQ(world().resource<KeyBindings>().get(Action::Interact), KeyCode(KeyCode::KeyF));
    EXPECT_EQ(label_of(rebind_button(Action::Interact)), "F");
    Bytes expected = default_file();
    // Interact is action 5, so its entry starts at 8 + 5 * 8 = 48 and its key index at 52. One
    // byte is enough because the other three stay zero.
    expected[48 + 4] = 0x19;  // KeyF
    EXPECT_EQ(file(), expected);

    // A key already in use is taken as well: Space on Auto-Run too.
    click(rebind_button(Action::ToggleAutoRun));
    press_keys({KeyCode::Space});
    EXPECT_EQ(world().resource<KeyBindings>().get(Action::ToggleAutoRun), KeyCode(KeyCode::Space));
    // ToggleAutoRun is action 3, at 8 + 3 * 8 = 32. The buffer keeps the earlier change, since a
    // save writes all bindings.
    expected[32 + 4] = 0x3f;
    EXPECT_EQ(file(), expected);

    // Arrow keys can be bound; the key that arrives with the button's press is not taken.
    auto& q = world().resource_mut<engine::InputQueue>();
    // Queued without an update, so the arrow key and the click below share a frame. The capture
    // must not take a key from the frame in which waiting begins.
    q.push(engine::raw::KeyDown{KeyCode::ArrowUp});
    q.push(engine::raw::KeyUp{KeyCode::ArrowUp});
    click(rebind_button(Action::Ability2));
    EXPECT_EQ(world().resource<RebindingAction>().action, Action::Ability2);
    EXPECT_EQ(world().resource<KeyBindings>().get(Action::Ability2), KeyCode(KeyCode::Digit2));
    press_keys({KeyCode::ArrowUp});
    EXPECT_EQ(world().resource<KeyBindings>().get(Action::Ability2), KeyCode(KeyCode::ArrowUp));
    // Ability2 is action 1, at 8 + 8 = 16.
    expected[16 + 4] = 0x53;
    EXPECT_EQ(file(), expected);
}

TEST_F(SettingsMenu, AFixedKeyAndAFreeKeyInOneFrameBindTheFreeOneOrNothing) {
    app().update();
    world().resource_mut<SettingsTab>() = SettingsTab::Keybinds;
    open_menu();
    click(rebind_button(Action::Ability1));
    press_keys({KeyCode::KeyW, KeyCode::KeyF});
    const auto waiting = world().resource<RebindingAction>().action;
    const KeyCode bound = world().resource<KeyBindings>().get(Action::Ability1);
    // Either outcome is accepted, because the order in which the two keys are looked at isn't
    // fixed. What must hold is that W is never bound and that a file exists exactly when a binding
    // was made.
    if (waiting.has_value()) {
        EXPECT_EQ(bound, KeyCode(KeyCode::Digit1));
        EXPECT_FALSE(file_exists());
    } else {
        EXPECT_EQ(bound, KeyCode(KeyCode::KeyF));
        EXPECT_TRUE(file_exists());
    }
}

TEST_F(SettingsMenu, EscapeCancelsAWaitingRebindThenClosesWithoutSaving) {
    app().update();
    world().resource_mut<SettingsTab>() = SettingsTab::Keybinds;
    open_menu();
    click(rebind_button(Action::Ability1));
    // Changing tabs must not drop the waiting action, which is why it is checked again after
    // coming back.
    click(tab_button(SettingsTab::Hud));
    // Back on the HUD tab the rebind still waits; switch edit mode on.
    click(only<EditModeToggleBtn>());
    EXPECT_TRUE(world().resource<HudEditMode>().active);
    EXPECT_EQ(label_of(only<EditModeToggleBtn>()), "Edit Layout: ON");
    click(tab_button(SettingsTab::Keybinds));
    EXPECT_EQ(label_of(rebind_button(Action::Ability1)), "Press a key...");

    const Entity root = only<SettingsMenuRoot>();
    // With a rebind waiting, Escape is used up by the cancel; the menu has to stay open until it
    // is pressed again.
    press_keys({KeyCode::Escape});
    EXPECT_FALSE(world().resource<RebindingAction>().action.has_value());
    EXPECT_TRUE(world().resource<SettingsMenuOpen>().open);
    // Rebuilt in that same frame, showing the key again.
    EXPECT_NE(only<SettingsMenuRoot>(), root);
    EXPECT_EQ(label_of(rebind_button(Action::Ability1)), "1");
    EXPECT_EQ(world().resource<KeyBindings>().get(Action::Ability1), KeyCode(KeyCode::Digit1));

    press_keys({KeyCode::Escape});
    EXPECT_FALSE(world().resource<SettingsMenuOpen>().open);
    EXPECT_TRUE(all<SettingsMenuRoot>().empty());
    // Leaving by Escape keeps edit mode on, whereas the Close button turns it off.
    EXPECT_TRUE(world().resource<HudEditMode>().active);
    EXPECT_FALSE(file_exists());

    // With the menu closed Escape does nothing here.
    world().resource_mut<RebindingAction>().action = Action::Interact;
    press_keys({KeyCode::Escape});
    EXPECT_EQ(world().resource<RebindingAction>().action, Action::Interact);
    EXPECT_TRUE(all<SettingsMenuRoot>().empty());
}

TEST_F(SettingsMenu, CloseSavesAndStopsRebindAndEditMode) {
    app().update();
    open_menu();
    click(only<EditModeToggleBtn>());
    world().resource_mut<RebindingAction>().action = Action::Interact;
    // Set by hand in place of a real drag, to show that Close ends a drag along with edit mode.
    world().resource_mut<HudEditMode>().dragging = HudWidget::AbilityBar;
    click(only<CloseSettingsBtn>());
    EXPECT_FALSE(world().resource<SettingsMenuOpen>().open);
    EXPECT_TRUE(all<SettingsMenuRoot>().empty());
    EXPECT_FALSE(world().resource<RebindingAction>().action.has_value());
    EXPECT_FALSE(world().resource<HudEditMode>().active);
    EXPECT_FALSE(world().resource<HudEditMode>().dragging.has_value());
    // No file before: the defaults' 119 bytes now.
    EXPECT_EQ(file(), default_file());
}

TEST_F(SettingsMenu, EightZoomStepsReachExactlyTheUpperBound) {
    app().update();
    open_menu();
    for (int i = 0; i < 8; ++i) {
        // The button is looked up anew on each pass, since every step rebuilds the menu.
        click(stepper(StepperKind::UiZoom, HudWidget::AbilityBar, true));
    }
    // Exact equality depends on the clamp: adding 0.1F to 1.0F eight times in float ends at about
    // 1.8000002, which has to be cut back to 1.8F.
    EXPECT_EQ(world().resource<HudLayout>().ui_scale, 1.8F);
    const auto bytes = file();
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), 119U);
    // The zoom is the last field, at 119 - 4 = 115, and these are the bytes of 1.8F, lowest first.
    EXPECT_EQ(Bytes(bytes->begin() + 115, bytes->end()), (Bytes{0x66, 0x66, 0xe6, 0x3f}));
    const auto texts = menu_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "180%"), texts.end());
    // One more frame gives the new zoom time to reach UiScale; the click's own frame isn't
    // required to carry it.
    app().update();
    EXPECT_EQ(world().resource<engine::UiScale>().value, 1.8F);

    // A ninth press is clamped, and still saves.
    std::filesystem::remove(kSettingsFileName);
    click(stepper(StepperKind::UiZoom, HudWidget::AbilityBar, true));
    EXPECT_EQ(world().resource<HudLayout>().ui_scale, 1.8F);
    EXPECT_TRUE(file_exists());
}

TEST_F(SettingsMenu, SteppersClampAndInsertMissingWidgets) {
    app().update();
    auto& layout = world().resource_mut<HudLayout>();
    layout.widgets.clear();
    // The values sit near, beyond and on their limits: a step of 10 takes 295 to 305, cut to 300,
    // while 0.5 is already the lowest scale.
    layout.widgets[HudWidget::AbilityBar] = WidgetLayout{295.0F, 1000.0F, 0.5F, false};
    layout.ui_scale = 5.0F;
    // Room for the menu at five times its size.
    world().resource_mut<engine::Window>().width = 4000.0F;
    world().resource_mut<engine::Window>().height = 4500.0F;
    open_menu();

    click(stepper(StepperKind::OffsetX, HudWidget::AbilityBar, true));
    EXPECT_EQ(world().resource<HudLayout>().get(HudWidget::AbilityBar).offset_x, 300.0F);
    std::filesystem::remove(kSettingsFileName);
    click(stepper(StepperKind::OffsetX, HudWidget::AbilityBar, true));
    EXPECT_EQ(world().resource<HudLayout>().get(HudWidget::AbilityBar).offset_x, 300.0F);
    EXPECT_TRUE(file_exists());  // clamped, saved all the same

    click(stepper(StepperKind::OffsetY, HudWidget::AbilityBar, false));
    // 1000 was stored from outside the range. One step down gives 990, which is then clamped to
    // 300, so the first press brings such a value back into range.
    EXPECT_EQ(world().resource<HudLayout>().get(HudWidget::AbilityBar).offset_y, 300.0F);
    click(stepper(StepperKind::Scale, HudWidget::AbilityBar, false));
    EXPECT_EQ(world().resource<HudLayout>().get(HudWidget::AbilityBar).scale, 0.5F);
    click(stepper(StepperKind::UiZoom, HudWidget::AbilityBar, false));
    // The zoom likewise drops from 5 straight to its upper limit of 1.8.
    EXPECT_EQ(world().resource<HudLayout>().ui_scale, 1.8F);

    // A step on a widget without an entry starts from the default entry.
    click(stepper(StepperKind::Scale, HudWidget::HpBarWorld, true));
    EXPECT_EQ(world().resource<HudLayout>().widgets.at(HudWidget::HpBarWorld),
              (WidgetLayout{0.0F, 0.0F, 1.1F, false}));
    // The toggle also inserts a missing entry: it starts from the visible default and flips only
    // the hidden flag.
    click(hide_toggle(HudWidget::HpBarHud));
    EXPECT_EQ(world().resource<HudLayout>().widgets.at(HudWidget::HpBarHud),
              (WidgetLayout{0.0F, 0.0F, 1.0F, true}));
    EXPECT_EQ(label_of(hide_toggle(HudWidget::HpBarHud)), "Hidden");
    EXPECT_EQ(label_of(hide_toggle(HudWidget::AbilityBar)), "Visible");
    const auto bytes = file();
    ASSERT_TRUE(bytes.has_value());
    const auto decoded = decode_settings(*bytes);
    ASSERT_TRUE(decoded.has_value());
    // Exact equality shows that the save holds precisely the entries in memory.
    EXPECT_EQ(decoded->layout, world().resource<HudLayout>());
}

TEST_F(SettingsMenu, AStepperHeldDownStepsOnce) {
    app().update();
    open_menu();
    const Entity plus = stepper(StepperKind::OffsetX, HudWidget::HpBarHud, true);
    auto& q = world().resource_mut<engine::InputQueue>();
    q.push(engine::raw::CursorMoved{centre(plus)});
    q.push(engine::raw::MouseDown{engine::MouseButton::Left});
    // The button stays down over ten frames, and the first step rebuilds the menu under the
    // cursor.
    for (int i = 0; i < 10; ++i) app().update();
    EXPECT_EQ(world().resource<HudLayout>().get(HudWidget::HpBarHud).offset_x, 10.0F);
    // The rebuilt button under the held button is only hovered.
    const Entity fresh = stepper(StepperKind::OffsetX, HudWidget::HpBarHud, true);
    EXPECT_NE(fresh, plus);
    // If the new button took over the held press, each rebuild would trigger another step and the
    // value would run on.
    EXPECT_EQ(*world().get<engine::Interaction>(fresh), engine::Interaction::Hovered);
    world().resource_mut<engine::InputQueue>().push(
        engine::raw::MouseUp{engine::MouseButton::Left});
    // The release must not count as a click on the new button either.
    app().update();
    EXPECT_EQ(world().resource<HudLayout>().get(HudWidget::HpBarHud).offset_x, 10.0F);
}

TEST_F(SettingsMenu, TabsResetAndRebindButtonsChangeOnlyWhatTheyOwn) {
    app().update();
    open_menu();
    // The selected tab again: no rebuild.
    const Entity root = only<SettingsMenuRoot>();
    click(tab_button(SettingsTab::Hud));
    // An unchanged root entity is the evidence that no rebuild took place.
    EXPECT_EQ(only<SettingsMenuRoot>(), root);

    click(tab_button(SettingsTab::Keybinds));
    click(rebind_button(Action::Interact));
    press_keys({KeyCode::KeyG});
    click(rebind_button(Action::Ability1));
    // Another action's button takes over the wait.
    click(rebind_button(Action::Ability2));
    EXPECT_EQ(world().resource<RebindingAction>().action, Action::Ability2);
    EXPECT_EQ(label_of(rebind_button(Action::Ability1)), "1");
    // Both are changed directly in memory: the reset has to restore the missing binding but leave
    // the zoom alone.
    world().resource_mut<KeyBindings>().bindings.erase(Action::ToggleAutoAttack);
    world().resource_mut<HudLayout>().ui_scale = 1.5F;

    click(only<ResetKeybindsBtn>());
    EXPECT_EQ(world().resource<KeyBindings>(), KeyBindings{});
    // Resetting the keys doesn't end the wait, so Ability2 still shows its prompt below.
    EXPECT_EQ(world().resource<RebindingAction>().action, Action::Ability2);
    EXPECT_EQ(world().resource<HudLayout>().ui_scale, 1.5F);
    EXPECT_EQ(label_of(rebind_button(Action::Ability2)), "Press a key...");
    EXPECT_EQ(label_of(rebind_button(Action::Interact)), "Space");
    HudLayout zoomed;
    zoomed.ui_scale = 1.5F;
    // Bindings and layout share one file, so saving the reset also stores the zoom that had been
    // changed only in memory.
    EXPECT_EQ(file(), encode_settings(KeyBindings{}, zoomed));
}

// Systems of other plugins that act on game keys, registered after the settings plugin: one
// ordered before the settings chain, one carrying the controls' input label.
struct SeenWaiting {
    std::vector<bool> before_chain;
    std::vector<bool> handle_input;
};
// Stands for a system placed explicitly ahead of the settings chain.
void ordered_game_keys(engine::Res<RebindingAction> rebinding, engine::ResMut<SeenWaiting> seen) {
    seen->before_chain.push_back(rebinding->action.has_value());
}
// Stands for a system that carries only the shared input label and has no ordering of its own
// towards the chain.
void labelled_game_keys(engine::Res<RebindingAction> rebinding, engine::ResMut<SeenWaiting> seen) {
    seen->handle_input.push_back(rebinding->action.has_value());
}

TEST_F(SettingsMenu, GameKeySystemsStillSeeTheRebindInItsCaptureFrame) {
    app().init_resource<SeenWaiting>();
    app().add_systems(
        engine::Update, engine::system<ordered_game_keys>().before(labels::kSettingsMenu),
        engine::system<labelled_game_keys>().label(client::plugins::kHandleInputLabel));
    app().update();
    world().resource_mut<SettingsTab>() = SettingsTab::Keybinds;
    open_menu();
    click(rebind_button(Action::Interact));
    // Drops the entries of the earlier frames, so that the single update in press_keys leaves
    // exactly one in each list.
    world().resource_mut<SeenWaiting>() = SeenWaiting{};
    press_keys({KeyCode::KeyF});
    EXPECT_EQ(world().resource<KeyBindings>().get(Action::Interact), KeyCode(KeyCode::KeyF));
    // In the frame that took the key both still saw the action waiting, so they ignored it.
    EXPECT_EQ(world().resource<SeenWaiting>().before_chain, std::vector<bool>{true});
    EXPECT_EQ(world().resource<SeenWaiting>().handle_input, std::vector<bool>{true});
}

TEST_F(SettingsMenu, TheZoomIsCarriedOverOnlyWhenTheLayoutChanged) {
    app().update();
    EXPECT_EQ(world().resource<engine::UiScale>().value, 1.0F);
    // Left alone while HudLayout is not written.
    world().resource_mut<engine::UiScale>().value = 2.0F;
    app().update();
    EXPECT_EQ(world().resource<engine::UiScale>().value, 2.0F);
    // Any write of the layout carries its zoom over, also one that changes only a widget.
    world().resource_mut<HudLayout>().widgets[HudWidget::AbilityBar].offset_x = 10.0F;
    app().update();
    // The layout's zoom was 1 throughout, so the 2 is replaced although only an offset was
    // written.
    EXPECT_EQ(world().resource<engine::UiScale>().value, 1.0F);
    world().resource_mut<HudLayout>().ui_scale = 0.6F;
    app().update();
    EXPECT_EQ(world().resource<engine::UiScale>().value, 0.6F);
}

TEST_F(SettingsMenu, AStoredZoomScalesTheInterfaceFromTheFirstFrame) {
    // The same text laid out without and with a stored zoom of 1.5.
    auto title_size = [&](App& a) {
        // The text is spawned before the app's first update and measured right after it, so the
        // result shows the scale in force in that very frame.
        const Entity e = a.world().spawn(
            engine::Node{}, engine::Text::from_section("kestrune", 32.0F, engine::colors::kWhite));
        a.update();
        return a.world().get<engine::ComputedNode>(e)->size;
    };
    // Measured before the save below, while the folder holds no settings file and the zoom is
    // therefore 1.
    const engine::Vec2 plain = title_size(app());

    HudLayout zoomed;
    zoomed.ui_scale = 1.5F;
    save_settings_now(KeyBindings{}, zoomed);
    // A second app is needed because the stored file is read at start-up and the first app has
    // already been through that.
    App second = support::headless_app();
    second.add_plugins(engine::PresentationPlugin{}, SettingsPlugin{});
    const engine::Vec2 scaled = title_size(second);
    EXPECT_EQ(second.world().resource<engine::UiScale>().value, 1.5F);
    // Two units of tolerance, since text laid out at a larger size needn't be an exact multiple.
    EXPECT_NEAR(scaled.x, plain.x * 1.5F, 2.0F);
    EXPECT_NEAR(scaled.y, plain.y * 1.5F, 2.0F);
}

}  // namespace

namespace {

TEST_F(SettingsMenu, AHugeStoredZoomIsDrawnWithoutRunningAway) {
    HudLayout huge;
    // Loading keeps any finite positive zoom, so a value this far beyond the menu's limit of 1.8
    // does reach layout and drawing.
    huge.ui_scale = 1000.0F;
    save_settings_now(KeyBindings{}, huge);
    App zoomed = support::headless_app();
    zoomed.add_plugins(engine::PresentationPlugin{}, SettingsPlugin{});
    zoomed.world().insert_resource(engine::RendererSlot{engine::Renderer::offscreen(320, 200)});
    // Opened before the first update, so the menu is built and scaled in the same frame as the
    // load.
    zoomed.world().resource_mut<SettingsMenuOpen>().open = true;
    zoomed.update();
    zoomed.update();
    EXPECT_EQ(zoomed.world().resource<engine::UiScale>().value, 1000.0F);
    // At least one text must have been rasterised, which rules out passing by drawing no text at
    // all.
    EXPECT_GT(zoomed.world().resource<engine::RendererSlot>().renderer->text_rasterisations(), 0U);
}

}  // namespace

namespace {

// Draws the menu offscreen at the client's window size; each tab's frame is saved as a PNG to look
// at.
TEST_F(SettingsMenu, DrawsItsColoursOverTheGame) {
    // Replaces the fixture's 1600, so that window and image have the same size and node positions
    // can be used as pixel coordinates.
    world().resource_mut<engine::Window>().height = 720.0F;
    world().insert_resource(engine::RendererSlot{engine::Renderer::offscreen(1280, 720)});
    // Fractions are cut off, so the sample points below keep a few units away from edges.
    auto pixel = [&](engine::Vec2 p) {
        return world().resource<engine::RendererSlot>().renderer->pixel(static_cast<int>(p.x),
                                                                        static_cast<int>(p.y));
    };
    auto save = [&](const char* label) { support::save_frame_png(app(), label); };
    // Compares red, green and blue with a tolerance of 2 for blending and rounding; alpha is left
    // out.
    auto near = [](std::array<std::uint8_t, 4> got, std::array<int, 3> want) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(got[c] - want[c]) > 2) return false;
        }
        return true;
    };
    app().update();
    // Sampled before the menu opens, at the same point that is read again through the veil.
    const auto clear = pixel({100, 100});
    open_menu();
    // The build frame still shows the build's colours; the idle colour checked below appears one
    // frame later.
    app().update();
    save("hud");

    // The veil darkens what lies beneath to 45 %.
    const std::array<int, 3> veiled = {clear[0] * 45 / 100, clear[1] * 45 / 100,
                                       clear[2] * 45 / 100};
    EXPECT_TRUE(near(pixel({100, 100}), veiled));
    // The panel's padding, a widget block over it, and an idle button's edge.
    const Entity title = [&] {
        // The title is found by its text; front() requires that a text has at least one section.
        for (const auto [e, t] : world().query<Entity, const engine::Text&>()) {
            if (t.sections.front().value == "Settings") return e;
        }
        return Entity::null();
    }();
    const auto title_box = *world().get<engine::ComputedNode>(title);
    EXPECT_TRUE(near(pixel(title_box.top_left() - engine::Vec2{10, 10}), {20, 23, 26}));
    const Entity minus = stepper(StepperKind::OffsetX, HudWidget::AbilityBar, false);
    const auto minus_box = *world().get<engine::ComputedNode>(minus);
    // The idle colour 0.16, 0.18, 0.20 times 255 rounds to 41, 46, 51.
    EXPECT_TRUE(near(pixel(minus_box.top_left() + engine::Vec2{2, 2}), {41, 46, 51}));
    // Four units outside the button's corner lies the widget block behind it.
    EXPECT_TRUE(near(pixel(minus_box.top_left() - engine::Vec2{4, 4}), {27, 30, 33}));
    // The title is drawn in the accent colour.
    bool accent = false;
    // Searches the whole title box, because where a glyph is fully covered depends on the font; a
    // single pixel in the pure accent colour is enough.
    for (float x = title_box.top_left().x; x < title_box.top_left().x + title_box.size.x; ++x) {
        for (float y = title_box.top_left().y; y < title_box.top_left().y + title_box.size.y; ++y) {
            accent = accent || near(pixel({x, y}), {0, 255, 152});
        }
    }
    EXPECT_TRUE(accent);

    click(tab_button(SettingsTab::Keybinds));
    click(rebind_button(Action::Interact));
    save("keybinds");
    // Built this frame: the waiting action's button shows the "on" colour.
    const auto waiting = *world().get<engine::ComputedNode>(rebind_button(Action::Interact));
    // 0.10, 0.45 and 0.32 times 255 round to 26, 115 and 82. The sample lies just inside the
    // corner, clear of the label.
    EXPECT_TRUE(near(pixel(waiting.top_left() + engine::Vec2{2, 2}), {26, 115, 82}));
}

}  // namespace
