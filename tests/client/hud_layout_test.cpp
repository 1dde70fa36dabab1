// The HUD layout on screen: widget offsets, scale and hiding applied to the HUD nodes every
// frame, the in-world bar's anchor placed on a layout change, and the edit mode's picking,
// dragging, wheel resizing and saving.

#include "client/plugins/hud_layout.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "client/plugins/abilities.hpp"
#include "client/plugins/ability_bar.hpp"
#include "client/plugins/camera.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/ui.hpp"
#include "tests/client/settings_support.hpp"
#include "tests/client/world_support.hpp"

namespace world_test {
namespace {

namespace cp = client::plugins;
using cp::HudEditMode;
using cp::HudLayout;
using cp::HudWidget;
using cp::HudWidgetMarker;
using cp::WidgetLayout;
using engine::Val;

constexpr std::uint64_t kId = kLocalId;

// The settings file lives in the working directory: every test has its own.
class HudLayoutApp : public WorldApp {
  protected:
    // Order matters here. The process enters a directory of its own, named after the process and
    // the test, before the plugins are added, because the settings file is found relative to the
    // working directory. The sender and the network figures are inserted before the client's
    // plugins, and the base SetUp comes last, on an app that has them all.
    void SetUp() override {
        std::error_code ec;
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrune-hud-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run with the same name may have left files; with the error code a missing
        // directory does not throw.
        std::filesystem::remove_all(dir_, ec);
        std::filesystem::create_directories(dir_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);

        app_.add_plugins(engine::PresentationPlugin{});
        // The app gets the sending end and the fixture keeps the receiving one, so a test can see
        // what the client would send without a server.
        auto [tx, rx] = engine::channel::bounded<common::ClientMsg>(256);
        app_.world().insert_resource(cp::ServerSender{tx});
        rx_ = rx;
        app_.world().insert_resource(client::NetStats{});
        app_.add_plugins(cp::CameraPlugin{}, cp::UiPlugin{}, cp::SettingsPlugin{});
        app_.add_plugins(cp::AbilitiesPlugin{});
        WorldApp::SetUp();
    }
    void TearDown() override {
        // Leaves the directory before deleting it, as relative paths need a working directory that
        // exists. The error code keeps a failed deletion from throwing.
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The ability bar's root, as the abilities plugin builds it on entering the world.
    Entity ability_bar() {
        // Records a failure unless there is exactly one bar; with none it returns a default entity
        // instead of reading an empty vector.
        const std::vector<Entity> bars = all<cp::AbilityBarRoot>();
        EXPECT_EQ(bars.size(), 1U);
        return bars.empty() ? Entity{} : bars.front();
    }
    Entity hp_widget() {
        for (auto [e, m] : world().query<Entity, const HudWidgetMarker&>()) {
            if (m.widget == HudWidget::HpBarHud) {
                return e;
            }
        }
        ADD_FAILURE() << "no HUD health bar";
        return Entity{};
    }
    // at() throws when there is no anchor, so call this only in the world. A return to the world
    // brings a new anchor, so don't keep the result across a trip to the inn.
    Entity anchor() { return all<cp::HpBarAnchor>().at(0); }

    HudLayout& layout() { return world().resource_mut<HudLayout>(); }
    // Reads the resource without taking it mutably, as layout() does. Use this one for checks, so
    // that a check cannot pass for a change of the layout.
    WidgetLayout widget(HudWidget w) { return world().resource<HudLayout>().get(w); }
    HudEditMode& edit() { return world().resource_mut<HudEditMode>(); }
    const engine::Node& node(Entity e) { return *world().get<engine::Node>(e); }
    const engine::Transform& transform_of(Entity e) { return *world().get<engine::Transform>(e); }
    engine::Vec2 centre(Entity e) { return world().get<engine::ComputedNode>(e)->centre; }

    // Only queues the event; the app sees it in the next update. Several events pushed before one
    // update therefore fall into the same frame.
    void push(engine::RawInput e) { world().resource_mut<engine::InputQueue>().push(std::move(e)); }
    void cursor(engine::Vec2 p) { push(engine::raw::CursorMoved{p}); }
    void press() { push(engine::raw::MouseDown{engine::MouseButton::Left}); }
    void release() { push(engine::raw::MouseUp{engine::MouseButton::Left}); }
    void wheel(float y) { push(engine::raw::Wheel{engine::MouseScrollUnit::Line, 0.0F, y}); }

    [[nodiscard]] bool settings_file_exists() const {
        return std::filesystem::exists(dir_ / cp::kSettingsFileName);
    }
    // Empty both when the file is missing and when its bytes do not decode.
    std::optional<cp::DecodedSettings> settings_file() {
        const auto bytes = settings_test::read_bytes(dir_ / cp::kSettingsFileName);
        return bytes ? cp::decode_settings(*bytes) : std::nullopt;
    }
    bool nothing_sent() { return rx_.try_recv().empty(); }

    std::filesystem::path dir_;
    std::filesystem::path previous_;
    engine::channel::Receiver<common::ClientMsg> rx_;
};

// ---- applying the layout -----------------------------------------------------------------------

struct WidgetCase {
    const char* name;
    std::map<HudWidget, WidgetLayout> widgets;
    // With the default layout the bar has a left margin of -160, half its width of 320, which
    // centres it on its left edge of 50 percent. Offsets are added: 300 gives -160 + 300 = 140,
    // and -300 gives a bottom of 48 - 300 = -252.
    float bar_margin_left;
    float bar_bottom;
    float bar_scale;
    bool bar_shown;
    // The health bar has no base position to add to: its left and bottom are the offsets
    // themselves.
    float hp_left;
    float hp_bottom;
    float hp_scale;
    bool hp_shown;
};

TEST_F(HudLayoutApp, TheWidgetNodesTakeTheirOffsetsScaleAndDisplayEveryFrame) {
    enter_world({player(kId, 480, 480)});
    const Entity bar = ability_bar();
    const Entity hp = hp_widget();
    // The bar (320 × 77) stands 18 px above its spawn place of bottom 48, so that its feedback
    // line (38 px below it) clears the 28-px help bar; more at scale 1.5 (bottom 104.25). An
    // offset that would take it below the window is kept at that place too.
    const std::vector<WidgetCase> cases{
        {"default", HudLayout::defaults(), -160, 66, 1, true, 0, 0, 1, true},
        {"bar at the far corner",
         {{HudWidget::AbilityBar, {300, -300, 1, false}}},
         140,
         66,
         1,
         true,
         0,
         0,
         1,
         true},
        {"bar hidden",
         {{HudWidget::AbilityBar, {0, 0, 1.5F, true}}},
         -160,
         104.25F,
         1.5F,
         false,
         0,
         0,
         1,
         true},
        // Back from hidden, with its scale, in the next frame.
        {"bar shown again",
         {{HudWidget::AbilityBar, {0, 0, 1.5F, false}}},
         -160,
         104.25F,
         1.5F,
         true,
         0,
         0,
         1,
         true},
        {"health bar moved, scaled and hidden",
         {{HudWidget::HpBarHud, {10, -20, 2.0F, true}}},
         -160,
         66,
         1,
         true,
         10,
         -20,
         2.0F,
         false},
        {"empty map", {}, -160, 66, 1, true, 0, 0, 1, true},
    };
    for (const WidgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        layout().widgets = c.widgets;
        app_.update();
        EXPECT_EQ(node(bar).margin.left, Val::px(c.bar_margin_left));
        EXPECT_EQ(node(bar).bottom, Val::px(c.bar_bottom));
        // The rest of the bar's style stays as spawned.
        EXPECT_EQ(node(bar).left, Val::percent(50.0F));
        EXPECT_EQ(node(bar).width, Val::px(320.0F));
        EXPECT_FLOAT_EQ(transform_of(bar).scale.x, c.bar_scale);
        EXPECT_FLOAT_EQ(transform_of(bar).scale.y, c.bar_scale);
        EXPECT_EQ(node(bar).display, c.bar_shown ? engine::Display::Flex : engine::Display::None);
        EXPECT_EQ(node(hp).left, Val::px(c.hp_left));
        EXPECT_EQ(node(hp).bottom, Val::px(c.hp_bottom));
        EXPECT_FLOAT_EQ(transform_of(hp).scale.x, c.hp_scale);
        EXPECT_EQ(node(hp).display, c.hp_shown ? engine::Display::Flex : engine::Display::None);
        // The in-world bar is not affected by the HUD widgets.
        EXPECT_EQ(*world().get<engine::Visibility>(anchor()), engine::Visibility::Inherited);
    }
    // Written every frame: another writer is overruled in the next one.
    world().get_mut<engine::Node>(bar)->margin.left = Val::px(5.0F);
    app_.update();
    EXPECT_EQ(node(bar).margin.left, Val::px(-160.0F));
}

TEST_F(HudLayoutApp, TheScaleDrawsAroundTheCentreAndKeepsTheLayoutBox) {
    enter_world({player(kId, 480, 480)});
    const Entity hp = hp_widget();
    const engine::ComputedNode before = *world().get<engine::ComputedNode>(hp);
    layout().widgets[HudWidget::HpBarHud].scale = 2.0F;
    app_.update();
    app_.update();
    const engine::ComputedNode after = *world().get<engine::ComputedNode>(hp);
    EXPECT_FLOAT_EQ(after.size.x, before.size.x);
    EXPECT_FLOAT_EQ(after.centre.x, before.centre.x);
    EXPECT_FLOAT_EQ(after.centre.y, before.centre.y);
    // The factor 2 shows only in the transform used for drawing, while the computed size and
    // centre above stay the same.
    EXPECT_FLOAT_EQ(world().get<engine::GlobalTransform>(hp)->a, 2.0F);
}

struct AnchorCase {
    const char* name;
    bool sheets;
    WidgetLayout bar;
    engine::Vec3 translation;
    float scale;
};

TEST_F(HudLayoutApp, TheAnchorIsPlacedByTheLayoutDividedByTheHeroScale) {
    enter_world({player(kId, 480, 480)});
    // With the sheets the anchor is divided by the hero's own scale, which amounts to a factor of
    // 0.8; without them the factor is 1. The bar sits 26 above the hero: 26 times 0.8 is 20.8.
    // Moved by 10 and -6 it is at 10 times 0.8 = 8 and (26 - 6) times 0.8 = 16, and a scale of 2
    // becomes 1.6.
    const std::vector<AnchorCase> cases{
        {"sheets", true, {}, {0.0F, 20.8F, 0.0F}, 0.8F},
        {"plain square", false, {}, {0.0F, 26.0F, 0.0F}, 1.0F},
        {"sheets, scale 2", true, {0, 0, 2.0F, false}, {0.0F, 20.8F, 0.0F}, 1.6F},
        {"sheets, moved", true, {10, -6, 1, false}, {8.0F, 16.0F, 0.0F}, 0.8F},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sheets) {
            world().insert_resource(cp::HeroSheets{});
        } else {
            world().remove_resource<cp::HeroSheets>();
        }
        // This write is the layout change on which the anchor is placed; the first two cases store
        // the same value and differ only in the sheets.
        layout().widgets[HudWidget::HpBarWorld] = c.bar;
        app_.update();
        const engine::Transform& t = transform_of(anchor());
        EXPECT_NEAR(t.translation.x, c.translation.x, 1e-5);
        EXPECT_NEAR(t.translation.y, c.translation.y, 1e-5);
        EXPECT_EQ(t.translation.z, 0.0F);
        EXPECT_NEAR(t.scale.x, c.scale, 1e-6);
        EXPECT_NEAR(t.scale.z, c.scale, 1e-6);
    }
    // Without a change of the layout the anchor is left alone.
    world().get_mut<engine::Transform>(anchor())->translation.x = 99.0F;
    // Unlike the HUD nodes, which are written in each frame, the anchor keeps a foreign value
    // until the layout changes.
    app_.update();
    EXPECT_EQ(transform_of(anchor()).translation.x, 99.0F);
}

TEST_F(HudLayoutApp, AHiddenWorldBarIsNotDrawnFromTheAnchorsFirstFrame) {
    enter_world({player(kId, 480, 480)});
    layout().widgets[HudWidget::HpBarWorld].hidden = true;
    app_.update();
    // To the inn and back: the layout does not change, yet the new anchor is hidden at once.
    frame({msg::InnSnapshot{}});
    app_.update();
    ASSERT_EQ(state(), GameState::InInn);
    app_.update();
    frame({world_snapshot({player(kId, 480, 480)})});
    app_.update();
    ASSERT_EQ(state(), GameState::InWorld);
    // Fetched after the return, since the anchor of the first visit went with its world.
    const Entity a = anchor();
    EXPECT_EQ(*world().get<engine::Visibility>(a), engine::Visibility::Hidden);
    const Entity fill = child_with<cp::HpBarFill>(a);
    EXPECT_FALSE(world().get<engine::InheritedVisibility>(fill)->visible);
    // Hiding the HUD bar instead leaves the in-world bar drawn.
    layout().widgets[HudWidget::HpBarWorld].hidden = false;
    layout().widgets[HudWidget::HpBarHud].hidden = true;
    app_.update();
    EXPECT_EQ(*world().get<engine::Visibility>(a), engine::Visibility::Inherited);
    EXPECT_TRUE(world().get<engine::InheritedVisibility>(fill)->visible);
}

// ---- the edit mode ---------------------------------------------------------------------------

TEST_F(HudLayoutApp, DraggingTheBarMovesItWithTheCursorAndSavesOnceOnRelease) {
    enter_world({player(kId, 480, 480)});
    const Entity bar = ability_bar();
    app_.update();
    edit().active = true;
    const engine::Vec2 start = centre(bar);
    cursor(start);
    app_.update();
    // The cursor has rested on the bar for a frame before the press, so the widget is already
    // hovered when the button goes down.
    press();
    app_.update();
    EXPECT_EQ(edit().dragging, HudWidget::AbilityBar);
    // 50 right and 20 up, in two moves.
    cursor(start + engine::Vec2{20.0F, -5.0F});
    app_.update();
    cursor(start + engine::Vec2{50.0F, -20.0F});
    app_.update();
    // Screen y grows downwards and offset y upwards, so a cursor moved by -20 on the screen gives
    // an offset of +20.
    EXPECT_FLOAT_EQ(widget(HudWidget::AbilityBar).offset_x, 50.0F);
    EXPECT_FLOAT_EQ(widget(HudWidget::AbilityBar).offset_y, 20.0F);
    EXPECT_FALSE(settings_file_exists());
    // After one more update the node shows the final offset: -160 + 50 = -110 and 48 + 20 = 68.
    app_.update();
    EXPECT_EQ(node(bar).margin.left, Val::px(-110.0F));
    EXPECT_EQ(node(bar).bottom, Val::px(68.0F));

    release();
    app_.update();
    EXPECT_FALSE(edit().dragging.has_value());
    const auto saved = settings_file();
    ASSERT_TRUE(saved.has_value());
    EXPECT_FLOAT_EQ(saved->layout.get(HudWidget::AbilityBar).offset_x, 50.0F);
    EXPECT_FLOAT_EQ(saved->layout.get(HudWidget::AbilityBar).offset_y, 20.0F);
    // Written once: later frames of the mode write nothing more.
    std::filesystem::remove(dir_ / cp::kSettingsFileName);
    cursor(start);
    app_.update();
    app_.update();
    // With the file removed above, a second write would show as its return.
    EXPECT_FALSE(settings_file_exists());
    EXPECT_TRUE(nothing_sent());
}

TEST_F(HudLayoutApp, TheOffsetsAreRecomputedFromTheDragStartAndClamped) {
    enter_world({player(kId, 480, 480)});
    const Entity bar = ability_bar();
    layout().widgets[HudWidget::AbilityBar].offset_x = 250.0F;
    app_.update();
    app_.update();
    edit().active = true;
    const engine::Vec2 start = centre(bar);
    cursor(start);
    app_.update();
    press();
    app_.update();
    // 250 + 100 = 350 is cut to 300, and 400 up the screen is cut to 300 as well.
    cursor(start + engine::Vec2{100.0F, -400.0F});
    app_.update();
    EXPECT_FLOAT_EQ(widget(HudWidget::AbilityBar).offset_x, 300.0F);
    EXPECT_FLOAT_EQ(widget(HudWidget::AbilityBar).offset_y, 300.0F);
    // Measured from the start of the drag: 250 + 40 = 290. Adding up the moves from the clamped
    // 300 would give 300 - 60 = 240.
    cursor(start + engine::Vec2{40.0F, 0.0F});
    app_.update();
    EXPECT_FLOAT_EQ(widget(HudWidget::AbilityBar).offset_x, 290.0F);
    EXPECT_FLOAT_EQ(widget(HudWidget::AbilityBar).offset_y, 0.0F);
    // The cursor leaving the window keeps the widget where it is; the drag goes on.
    push(engine::raw::CursorLeft{});
    app_.update();
    EXPECT_FLOAT_EQ(widget(HudWidget::AbilityBar).offset_x, 290.0F);
    EXPECT_EQ(edit().dragging, HudWidget::AbilityBar);
    // A release outside the window ends it and saves.
    release();
    app_.update();
    EXPECT_FALSE(edit().dragging.has_value());
    EXPECT_TRUE(settings_file_exists());
}

TEST_F(HudLayoutApp, AOneFrameClickMovesNothingAndSaves) {
    enter_world({player(kId, 480, 480)});
    const Entity bar = ability_bar();
    app_.update();
    edit().active = true;
    cursor(centre(bar));
    app_.update();
    // Press and release reach the same frame: the drag begins and ends in it, and the release
    // saves even though no offset changed.
    press();
    release();
    app_.update();
    EXPECT_FALSE(edit().dragging.has_value());
    EXPECT_EQ(widget(HudWidget::AbilityBar), WidgetLayout{});
    EXPECT_TRUE(settings_file_exists());
}

TEST_F(HudLayoutApp, APressOverNothingOrOutsideTheModeStartsNothing) {
    enter_world({player(kId, 480, 480)});
    const Entity bar = ability_bar();
    app_.update();
    // Off: a press on the bar is no drag.
    cursor(centre(bar));
    app_.update();
    press();
    app_.update();
    release();
    app_.update();
    EXPECT_FALSE(edit().dragging.has_value());
    EXPECT_FALSE(settings_file_exists());
    // On, over empty ground away from the hero's bar.
    edit().active = true;
    cursor({100.0F, 500.0F});
    app_.update();
    press();
    app_.update();
    EXPECT_FALSE(edit().dragging.has_value());
    release();
    app_.update();
    EXPECT_FALSE(settings_file_exists());
}

TEST_F(HudLayoutApp, TheWorldBarIsPickedInsideItsBoxEdgesIncluded) {
    enter_world({player(kId, 480, 480)});
    // The box grows with the scale, to 40 times 1.5 = 60 on either side and 24 up and down, but
    // its centre stays 26 above the hero: 360 - 26 = 334.
    layout().widgets[HudWidget::HpBarWorld].scale = 1.5F;
    app_.update();
    app_.update();
    edit().active = true;
    // The hero stands at the world's origin, under the camera; without the sheets its bar is 26
    // units above.
    const engine::Vec2 bar_centre{640.0F, 334.0F};
    struct Case {
        const char* name;
        engine::Vec2 at;
        bool picked;
    };
    for (const Case& c : {Case{"left edge (40·s)", bar_centre + engine::Vec2{-60.0F, 0.0F}, true},
                          Case{"one further left", bar_centre + engine::Vec2{-61.0F, 0.0F}, false},
                          Case{"corner", bar_centre + engine::Vec2{60.0F, 24.0F}, true},
                          Case{"below", bar_centre + engine::Vec2{0.0F, 25.0F}, false}}) {
        SCOPED_TRACE(c.name);
        cursor(c.at);
        app_.update();
        press();
        app_.update();
        EXPECT_EQ(edit().dragging.has_value(), c.picked);
        if (c.picked) {
            EXPECT_EQ(edit().dragging, HudWidget::HpBarWorld);
        }
        // Ends the drag of a picked case, so the next one starts with none. The cursor has not
        // moved since the press, so the bar is still in its place.
        release();
        app_.update();
        EXPECT_FALSE(edit().dragging.has_value());
    }
}

TEST_F(HudLayoutApp, DraggingTheWorldBarOverAnEnemySendsNoAttack) {
    enter_world({player(kId, 480, 480)});
    // An enemy right under the hero's bar, well within reach.
    frame({spawn_dummy(5, common::MobKind::TargetDummy, 480, 506, 50, 50)});
    app_.update();
    const engine::Vec2 bar_centre{640.0F, 334.0F};
    // Outside the mode the same press attacks it.
    cursor(bar_centre);
    app_.update();
    // This half shows that the press does attack when the mode is off; without it, the silence in
    // the edit mode could have another cause.
    press();
    app_.update();
    release();
    app_.update();
    // Takes the attack out of the channel, so that nothing_sent() at the end judges only what came
    // after it.
    const auto attack = rx_.try_recv();
    ASSERT_TRUE(attack.ok());
    EXPECT_TRUE(std::holds_alternative<common::client_msg::Attack>(*attack.value));
    // Lets two seconds pass in one frame, so that a wait between attacks cannot be what holds a
    // second one back, then returns to short frames.
    support::set_frame_delta(app_, 2.0);
    app_.update();
    support::set_frame_delta(app_, 0.1);

    edit().active = true;
    press();
    app_.update();
    EXPECT_EQ(edit().dragging, HudWidget::HpBarWorld);
    cursor(bar_centre + engine::Vec2{30.0F, -10.0F});
    app_.update();
    release();
    app_.update();
    EXPECT_FLOAT_EQ(widget(HudWidget::HpBarWorld).offset_x, 30.0F);
    EXPECT_FLOAT_EQ(widget(HudWidget::HpBarWorld).offset_y, 10.0F);
    EXPECT_TRUE(settings_file_exists());
    EXPECT_TRUE(nothing_sent());
    // The anchor follows in world units, divided by the plain square's scale of 1.
    EXPECT_NEAR(transform_of(anchor()).translation.x, 30.0F, 1e-4);
    // The bar's 26 above the hero plus the dragged 10 make 36.
    EXPECT_NEAR(transform_of(anchor()).translation.y, 36.0F, 1e-4);
}

TEST_F(HudLayoutApp, AHoveredHudWidgetWinsOverTheWorldBarsBox) {
    enter_world({player(kId, 480, 480)});
    // Move the HUD health bar down over the hero's bar.
    const Entity hp = hp_widget();
    app_.update();
    // Screen y grows downwards and offset y upwards, so the distance down to 334 is negated. A
    // centre at 34 would get -(334 - 34) = -300.
    layout().widgets[HudWidget::HpBarHud].offset_y = -(334.0F - centre(hp).y);
    app_.update();
    app_.update();
    const engine::Vec2 over = centre(hp);
    ASSERT_NEAR(over.y, 334.0F, 0.5F);
    ASSERT_LE(std::abs(over.x - 640.0F), 60.0F);
    edit().active = true;
    cursor(over);
    app_.update();
    press();
    app_.update();
    EXPECT_EQ(edit().dragging, HudWidget::HpBarHud);
}

TEST_F(HudLayoutApp, TheWheelStepsTheScaleOncePerFrameWithinBoundsWithoutSaving) {
    enter_world({player(kId, 480, 480)});
    const Entity hp = hp_widget();
    // With no entry in the map, a wheel turn that counted would be seen as a new one.
    layout().widgets.erase(HudWidget::HpBarHud);
    app_.update();
    // Turns made while the mode is off never count.
    cursor(centre(hp));
    wheel(1.0F);
    app_.update();
    edit().active = true;
    app_.update();
    EXPECT_FALSE(world().resource<HudLayout>().widgets.contains(HudWidget::HpBarHud));

    struct Case {
        const char* name;
        std::vector<float> turns;
        float scale;
    };
    layout().widgets[HudWidget::HpBarHud].scale = 1.95F;
    // Each case goes on from the scale the one before left. A frame moves it by 0.1 in the
    // direction of the summed turns: 1.95 + 0.1 is cut to 2.0, -3 and -2 give one step to 1.9, 0.2
    // - 0.1 is positive and leads back to 2.0, and 1 - 1 changes nothing.
    for (const Case& c :
         {Case{"up to the bound", {1.0F}, 2.0F}, Case{"stays at the bound", {1.0F}, 2.0F},
          Case{"one step however far", {-3.0F, -2.0F}, 1.9F},
          Case{"only the sign of the sum", {0.2F, -0.1F}, 2.0F},
          Case{"a sum of zero", {1.0F, -1.0F}, 2.0F}}) {
        SCOPED_TRACE(c.name);
        for (float t : c.turns) {
            wheel(t);
        }
        app_.update();
        EXPECT_NEAR(widget(HudWidget::HpBarHud).scale, c.scale, 1e-6);
    }
    layout().widgets[HudWidget::HpBarHud].scale = 0.55F;
    // 0.55 - 0.1 = 0.45 is raised to the lower bound of 0.5.
    wheel(-1.0F);
    app_.update();
    EXPECT_FLOAT_EQ(widget(HudWidget::HpBarHud).scale, 0.5F);
    // Over empty space the wheel changes nothing.
    cursor({100.0F, 500.0F});
    app_.update();
    wheel(1.0F);
    app_.update();
    EXPECT_FLOAT_EQ(widget(HudWidget::HpBarHud).scale, 0.5F);
    // The wheel alone leaves the new scale unsaved, unlike the release that ends a drag.
    EXPECT_FALSE(settings_file_exists());
}

// The settings menu open in the edit mode takes the wheel over its panel: no widget beneath it
// changes its scale, whichever it is, while the wheel still scrolls the menu's body.
TEST_F(HudLayoutApp, TheWheelOverTheSettingsMenuResizesNoWidgetBeneathIt) {
    enter_world({player(kId, 480, 480)});
    // The ability bar and the HUD health bar moved under the panel; the world bar is there.
    layout().widgets[HudWidget::AbilityBar].offset_y = 300.0F;
    layout().widgets[HudWidget::HpBarHud].offset_y = -250.0F;
    app_.update();
    app_.update();
    edit().active = true;
    world().resource_mut<cp::SettingsMenuOpen>().open = true;
    app_.update();
    app_.update();
    const engine::ComputedNode& panel = *world().get<engine::ComputedNode>(
        world().get<engine::Parent>(all<cp::settings_menu::SettingsBody>().at(0))->get());
    const auto inside_panel = [&](engine::Vec2 p) {
        return std::abs(p.x - panel.centre.x) < panel.size.x / 2 &&
               std::abs(p.y - panel.centre.y) < panel.size.y / 2;
    };
    struct Case {
        HudWidget widget;
        engine::Vec2 at;
    };
    for (const Case& c : {Case{HudWidget::AbilityBar, centre(ability_bar())},
                          Case{HudWidget::HpBarHud, centre(hp_widget())},
                          Case{HudWidget::HpBarWorld, engine::Vec2{640.0F, 334.0F}}}) {
        SCOPED_TRACE(static_cast<int>(c.widget));
        ASSERT_TRUE(inside_panel(c.at)) << c.at.x << ", " << c.at.y;
        const float before = widget(c.widget).scale;
        cursor(c.at);
        app_.update();
        for (const float turn : {1.0F, -1.0F, -1.0F}) {
            wheel(turn);
            app_.update();
            EXPECT_FLOAT_EQ(widget(c.widget).scale, before);
        }
    }
    EXPECT_TRUE(world().resource<cp::SettingsMenuOpen>().open);
}

struct Drawn {
    float x0, y0, x1, y1;
};

// ---- kept inside the window --------------------------------------------------------------------

class HudInsideWindow : public HudLayoutApp {
  protected:
    // The node's box as drawn: the layout places its centre as drawn, its size scaled by the
    // widget root's transform.
    Drawn drawn(Entity e, Entity root) {
        const auto& c = *world().get<engine::ComputedNode>(e);
        const engine::Vec2 half = c.size * (0.5F * transform_of(root).scale.x);
        return {c.centre.x - half.x, c.centre.y - half.y, c.centre.x + half.x, c.centre.y + half.y};
    }
    Entity only_of_feedback() { return all<cp::FeedbackText>().at(0); }
};

std::string describe(const Drawn& d) {
    return "(" + std::to_string(d.x0) + ", " + std::to_string(d.y0) + ")..(" +
           std::to_string(d.x1) + ", " + std::to_string(d.y1) + ")";
}

// Whatever the stored offsets, scale and zoom, the ability bar with its feedback line stays in the
// window above the 28-px help bar and the HUD health bar inside the window; the stored values are
// left as the player set them.
TEST_F(HudInsideWindow, EveryStoredOffsetScaleAndZoomKeepsTheWidgetsInTheWindow) {
    enter_world({player(kId, 480, 480)});
    const Entity bar = ability_bar();
    const Entity hp = hp_widget();
    world().resource_mut<cp::AbilityFeedback>() = {
        "- Not enough mana for Frost Nova", {1, 1, 1, 1}, 5.0F};
    const float offsets[] = {-300.0F, 0.0F, 300.0F};
    for (const float zoom : {0.6F, 1.0F, 1.4F, 1.8F}) {
        for (const float scale : {0.5F, 1.0F, 2.0F}) {
            for (const float ox : offsets) {
                for (const float oy : offsets) {
                    SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " scale " << scale
                                                      << " offset " << ox << ", " << oy);
                    const WidgetLayout stored{ox, oy, scale, false};
                    layout().widgets = {{HudWidget::AbilityBar, stored},
                                        {HudWidget::HpBarHud, stored}};
                    layout().ui_scale = zoom;
                    for (int i = 0; i < 3; ++i) {
                        app_.update();
                    }
                    const float help_top = 720.0F - cp::kHelpBarHeight * zoom;
                    ASSERT_GT(drawn(only_of_feedback(), bar).y1 - drawn(only_of_feedback(), bar).y0,
                              0.0F);
                    for (const Drawn d : {drawn(bar, bar), drawn(only_of_feedback(), bar)}) {
                        EXPECT_GE(d.x0, -0.5F) << describe(d);
                        EXPECT_GE(d.y0, -0.5F) << describe(d);
                        EXPECT_LE(d.x1, 1280.5F) << describe(d);
                        EXPECT_LE(d.y1, help_top + 0.5F) << describe(d);
                    }
                    const Drawn h = drawn(hp, hp);
                    EXPECT_GE(h.x0, -0.5F) << describe(h);
                    EXPECT_GE(h.y0, -0.5F) << describe(h);
                    EXPECT_LE(h.x1, 1280.5F) << describe(h);
                    EXPECT_LE(h.y1, 720.5F) << describe(h);
                    EXPECT_EQ(widget(HudWidget::AbilityBar), stored);
                    EXPECT_EQ(widget(HudWidget::HpBarHud), stored);
                }
            }
        }
    }
}

// A widget that can go where the player put it is shown there exactly.
TEST_F(HudInsideWindow, AnOffsetThatFitsIsShownAsStored) {
    enter_world({player(kId, 480, 480)});
    const Entity bar = ability_bar();
    const engine::Vec2 before = centre(bar);
    layout().widgets[HudWidget::AbilityBar] = WidgetLayout{-200, 150, 1.0F, false};
    app_.update();
    app_.update();
    EXPECT_FLOAT_EQ(centre(bar).x, before.x - 200.0F);
    EXPECT_FLOAT_EQ(centre(bar).y, before.y - 150.0F);
}

// During a cast the slots keep their width: the suffix that comes and goes moves nothing
// sideways, and the feedback line stays above the help bar.
TEST_F(HudInsideWindow, DuringACastTheSlotsKeepTheirWidth) {
    enter_world({player(kId, 480, 480)});
    app_.update();
    const Entity one = all<cp::Slot1Bg>().at(0);
    const Entity two = all<cp::Slot2Bg>().at(0);
    const auto width = [&](Entity e) { return world().get<engine::ComputedNode>(e)->size.x; };
    const float w1 = width(one);
    const float w2 = width(two);
    EXPECT_FLOAT_EQ(w1, w2);
    auto& cast = world().resource_mut<cp::CastState>();
    cast.active = true;
    cast.casting_key = common::AbilityKey::Ability1;
    cast.cast_ms = 1500.0F;
    cast.progress = 0.1F;
    world().resource_mut<cp::AbilityFeedback>() = {"Casting Fireball...", {1, 1, 1, 1}, 5.0F};
    app_.update();
    app_.update();
    EXPECT_FLOAT_EQ(width(one), w1);
    EXPECT_FLOAT_EQ(width(two), w2);
    const Drawn feedback = drawn(only_of_feedback(), ability_bar());
    EXPECT_LE(feedback.y1, 720.0F - cp::kHelpBarHeight + 0.5F) << describe(feedback);
}

}  // namespace
}  // namespace world_test
