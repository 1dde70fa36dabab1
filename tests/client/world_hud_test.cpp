// The world HUD: its tree on entering the world, the health bar following LocalPlayerHp, the
// network line following NetStats, the "Leave World" button and the removal on leaving.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "client/plugins/ui.hpp"
#include "common/encoding.hpp"
#include "tests/client/world_support.hpp"
#include "tests/support/frame_png.hpp"

namespace world_test {
namespace {

namespace ui = client::plugins::ui;
using client::NetStats;
using client::plugins::LocalPlayerHp;

// Runs the real interface on top of the world scene. Tests write the resources the HUD reads, run
// a frame and compare the resulting components.
class WorldHud : public WorldApp {
  protected:
    void SetUp() override {
        app_.add_plugins(engine::PresentationPlugin{});
        auto [tx, rx] = engine::channel::bounded<common::ClientMsg>(256);
        app_.world().insert_resource(client::plugins::ServerSender{tx});
        rx_ = rx;
        // Inserted by hand since no connection layer runs here; its values change only when a test
        // writes them.
        app_.world().insert_resource(NetStats{});
        app_.add_plugins(client::plugins::UiPlugin{});
        WorldApp::SetUp();
    }

    // Returns the single entity with this marker. GoogleTest's ASSERT macros cannot be used in a
    // function that returns a value, so a wrong count is only recorded and the caller goes on,
    // with an empty Entity if there was none.
    template <class Marker>
    Entity one() {
        std::vector<Entity> l = all<Marker>();
        EXPECT_EQ(l.size(), 1U);
        return l.empty() ? Entity{} : l.front();
    }
    // The entity must carry a Text, because get gives null for a missing component. An index past
    // the last section throws.
    const engine::TextSection& section(Entity e, std::size_t i = 0) {
        return world().get<engine::Text>(e)->sections.at(i);
    }
    const engine::Node& node(Entity e) { return *world().get<engine::Node>(e); }
    engine::Color background(Entity e) { return world().get<engine::BackgroundColor>(e)->color; }
    void set_hp(std::int32_t hp, std::int32_t max_hp) {
        // Assigns the whole resource through resource_mut, which marks it as written even if the
        // numbers stay the same. The bar's refresh depends on that mark, not on a difference in
        // value.
        world().resource_mut<LocalPlayerHp>() = LocalPlayerHp{hp, max_hp};
    }
    // Empties the queue and returns each message in its encoded form, so a test can check the
    // bytes that would go to the server. A second call returns only what was sent since.
    std::vector<common::Bytes> sent() {
        std::vector<common::Bytes> out;
        for (auto r = rx_.try_recv(); r.ok(); r = rx_.try_recv()) {
            out.push_back(common::encode(*r.value));
        }
        return out;
    }
    void push(engine::RawInput e) { world().resource_mut<engine::InputQueue>().push(std::move(e)); }
    void cursor_on(Entity e) {
        // Uses the layout of the last frame, so the entity must have been through one before. The
        // cursor arrives with the next update.
        const engine::Vec2 c = world().get<engine::ComputedNode>(e)->centre;
        push(engine::raw::CursorMoved{c});
    }

    engine::channel::Receiver<common::ClientMsg> rx_;
};

// Compares channel by channel with a small float tolerance, so a failure shows which channel is
// off.
void expect_color(engine::Color got, engine::Color want) {
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
    EXPECT_FLOAT_EQ(got.a, want.a);
}

struct HpCase {
    std::int32_t hp;
    std::int32_t max_hp;
    float width_percent;
    bool low;
    // Shows the raw numbers, even where the width is clamped.
    const char* label;
};

// The width is hp / max_hp in percent, kept between 0 and 100: -5 of 100 gives 0 and 150 of 100
// gives 100. The low colour applies up to and including 30 percent, so 30 is low and 31 is not. A
// maximum of 0 or less has no meaningful ratio and gives a full, healthy bar.
const std::vector<HpCase> kHpCases{
    {75, 100, 75.0F, false, "75/100"},    {30, 100, 30.0F, true, "30/100"},
    {31, 100, 31.0F, false, "31/100"},    {-5, 100, 0.0F, true, "-5/100"},
    {150, 100, 100.0F, false, "150/100"}, {0, 0, 100.0F, false, "0/0"},
    {7, -3, 100.0F, false, "7/-3"},
};

TEST_F(WorldHud, TheBarFollowsEveryWriteOfTheHitPoints) {
    enter_world({player(kLocalId, 0, 0)});
    // Looked up once for all the cases: the HUD has to update these entities in place and not
    // build new ones.
    const Entity fill = one<ui::HpBarHudFill>();
    const Entity label = one<ui::HpBarHudLabel>();
    for (const HpCase& c : kHpCases) {
        SCOPED_TRACE(c.label);
        set_hp(c.hp, c.max_hp);
        app_.update();
        EXPECT_EQ(node(fill).width.kind, engine::Val::Kind::Percent);
        EXPECT_NEAR(node(fill).width.value, c.width_percent, 1e-4);
        expect_color(background(fill), c.low ? ui::kHpLow : ui::kHpHealthy);
        EXPECT_EQ(section(label).value, c.label);
    }
}

// Covers the other way to a correct bar: the hit points come with the world snapshot, and no test
// writes LocalPlayerHp. Two rounds also show that a second entry builds a fresh tree.
TEST_F(WorldHud, EnteringBuildsTheBarForTheHitPointsOfTheSnapshot) {
    struct Entry {
        std::int32_t hp;
        float width;
        engine::Color color;
        const char* label;
    };
    for (const Entry& e :
         {Entry{150, 100.0F, ui::kHpHealthy, "150/100"}, Entry{-5, 0.0F, ui::kHpLow, "-5/100"}}) {
        SCOPED_TRACE(e.label);
        enter_world({player(kLocalId, 0, 0, e.hp, 100)});
        EXPECT_NEAR(node(one<ui::HpBarHudFill>()).width.value, e.width, 1e-4);
        expect_color(background(one<ui::HpBarHudFill>()), e.color);
        EXPECT_EQ(section(one<ui::HpBarHudLabel>()).value, e.label);
        // Out to the inn and back for the next entry.
        frame({msg::InnSnapshot{}});
        // The snapshot's frame only asks for the change of state; this further one lets it take
        // effect and the HUD disappear.
        app_.update();
        ASSERT_EQ(state(), GameState::InInn);
        EXPECT_TRUE(all<ui::HudRoot>().empty());
        // The fill and the button are checked as well as the root, so parts left behind without
        // their parent would be noticed.
        EXPECT_TRUE(all<ui::HpBarHudFill>().empty());
        EXPECT_TRUE(all<ui::LeaveWorldBtn>().empty());
    }
}

TEST_F(WorldHud, AFrameWithoutAWriteLeavesTheBarAlone) {
    enter_world({player(kLocalId, 0, 0, 75, 100)});
    const Entity fill = one<ui::HpBarHudFill>();
    const Entity label = one<ui::HpBarHudLabel>();
    // The edits serve as a trace: 12 percent and "edited" cannot come from 75 of 100, so they
    // survive only if the HUD skips frames without a write.
    world().get_mut<engine::Node>(fill)->width = engine::Val::percent(12.0F);
    world().get_mut<engine::Text>(label)->sections[0].value = "edited";
    app_.update();
    EXPECT_EQ(node(fill).width, engine::Val::percent(12.0F));
    EXPECT_EQ(section(label).value, "edited");
    // The same value written again counts.
    set_hp(75, 100);
    app_.update();
    EXPECT_EQ(node(fill).width, engine::Val::percent(75.0F));
    EXPECT_EQ(section(label).value, "75/100");
}

TEST_F(WorldHud, TheTreeHasItsFixedTextsAndItsWidgetMarker) {
    enter_world({player(kLocalId, 0, 0)});
    const Entity root = one<ui::HudRoot>();
    EXPECT_EQ(world().get<engine::Parent>(root), nullptr);
    // The health bar container is the movable widget; it lets presses through.
    std::vector<Entity> widgets;
    for (auto [e, m] : world().query<Entity, const client::plugins::HudWidgetMarker&>()) {
        EXPECT_EQ(m.widget, client::plugins::HudWidget::HpBarHud);
        // With Pass the widget does not swallow the mouse, so a press over the bar still reaches
        // what lies under it.
        EXPECT_EQ(*world().get<engine::FocusPolicy>(e), engine::FocusPolicy::Pass);
        widgets.push_back(e);
    }
    ASSERT_EQ(widgets.size(), 1U);
    // The fill measures 176 in the zoom test below, which leaves a rim of 2 on each side.
    EXPECT_EQ(node(widgets[0]).width, engine::Val::px(180.0F));

    // Listed in the order of the children, since the loop below compares by position.
    const std::vector<std::string> help{"WASD  Move",   "Q / E  Rotate", "1 / 2  Ability",
                                        "B  Character", "Click  Attack", "Space  Interact"};
    const std::vector<Entity> bars = children(root);
    ASSERT_EQ(bars.size(), 2U);
    const std::vector<Entity> texts = children(bars[1]);
    ASSERT_EQ(texts.size(), help.size());
    for (std::size_t i = 0; i < help.size(); ++i) {
        EXPECT_EQ(section(texts[i]).value, help[i]);
        EXPECT_EQ(section(texts[i]).font_size, 12.0F);
        expect_color(section(texts[i]).color, ui::kHelpGrey);
    }
}

TEST_F(WorldHud, TheHelpLineNamesTheBoundKeysAndFollowsARebind) {
    using client::plugins::Action;
    world().insert_resource(client::plugins::KeyBindings{});
    enter_world({player(kLocalId, 0, 0)});
    // The help line is found by its position as the root's second child, so adding a child ahead
    // of it would break this test and the one above.
    const Entity bottom = children(one<ui::HudRoot>()).at(1);
    // Asks for the children anew on each call, so it works whether a rebind edits the texts or
    // replaces them; just the line itself has to stay.
    const auto help = [&] {
        std::vector<std::string> out;
        for (const Entity e : children(bottom)) {
            out.push_back(section(e).value);
        }
        return out;
    };
    EXPECT_EQ(help(),
              (std::vector<std::string>{"WASD  Move", "Q / E  Rotate", "1 / 2  Ability",
                                        "B  Character", "Click  Attack", "Space  Interact"}));
    auto& bindings = world().resource_mut<client::plugins::KeyBindings>().bindings;
    bindings[Action::ToggleCharacterPane] = engine::KeyCode::KeyC;
    bindings[Action::Ability2] = engine::KeyCode::KeyF;
    // E already turns the camera and now interacts too. The line simply shows it in both places,
    // as it reports the bindings and does not resolve clashes.
    bindings[Action::Interact] = engine::KeyCode::KeyE;
    app_.update();
    EXPECT_EQ(help(), (std::vector<std::string>{"WASD  Move", "Q / E  Rotate", "1 / F  Ability",
                                                "C  Character", "Click  Attack", "E  Interact"}));
}

TEST_F(WorldHud, TheNetworkLineShowsTheStatisticsInTheirColours) {
    enter_world({player(kLocalId, 0, 0)});
    const Entity stats = one<ui::StatsText>();
    struct Case {
        bool connected;
        std::uint32_t fps;
        std::uint32_t rtt;
        const char* line;
        engine::Color color;
    };
    // Without a connection the figures are hidden behind dashes, even when NetStats holds 60 and
    // 32. With one, a round trip of 0 is a real value and is shown as 0ms.
    for (const Case& c : {Case{false, 60, 32, "-- fps  --ms  Disconnected", ui::kDisconnected},
                          Case{true, 60, 32, "14 60fps  32ms  Connected", ui::kConnected},
                          Case{true, 144, 0, "14 144fps  0ms  Connected", ui::kConnected},
                          Case{false, 0, 0, "-- fps  --ms  Disconnected", ui::kDisconnected}}) {
        SCOPED_TRACE(c.line);
        auto& net = world().resource_mut<NetStats>();
        net.connected = c.connected;
        net.fps = c.fps;
        net.rtt_ms = c.rtt;
        app_.update();
        EXPECT_EQ(section(stats).value, c.line);
        expect_color(section(stats).color, c.color);
        EXPECT_EQ(section(stats).font_size, 13.0F);
    }
}

TEST_F(WorldHud, TheNetworkLineStartsConnectingUntilTheStatisticsAreWritten) {
    // No connection layer: NetStats is written only by the test.
    enter_world({player(kLocalId, 0, 0)});
    const Entity stats = one<ui::StatsText>();
    // The first run counts the existing NetStats as written.
    EXPECT_EQ(section(stats).value, "-- fps  --ms  Disconnected");
    frame({msg::InnSnapshot{}});
    app_.update();
    // The second entry differs from the first because the system that writes the line has run
    // before and no longer takes the old NetStats for new.
    enter_world({player(kLocalId, 0, 0)});
    // Nothing wrote NetStats since: the new tree keeps its initial line.
    EXPECT_EQ(section(one<ui::StatsText>()).value, "-- fps  --ms  Connecting...");
    expect_color(section(one<ui::StatsText>()).color, ui::kConnected);
}

// The message belongs to the moment the button goes down: not to hovering, not to holding and not
// to letting go.
TEST_F(WorldHud, HoldingLeaveWorldSendsOneMessageAndEachNewPressAnother) {
    enter_world({player(kLocalId, 0, 0)});
    const Entity button = one<ui::LeaveWorldBtn>();
    expect_color(background(button), ui::kLeaveIdle);
    cursor_on(button);
    app_.update();
    expect_color(background(button), ui::kLeaveHovered);
    EXPECT_TRUE(sent().empty());

    push(engine::raw::MouseDown{engine::MouseButton::Left});
    // Ten frames with the button held keep the pressed colour, but may add only one message in
    // total.
    for (int i = 0; i < 10; ++i) {
        app_.update();
        expect_color(background(button), ui::kLeavePressed);
    }
    const std::vector<common::Bytes> once = sent();
    ASSERT_EQ(once.size(), 1U);
    // Compared as bytes, so a change to the message's encoding fails here as well.
    EXPECT_EQ(once[0], (common::Bytes{0x0D, 0x00, 0x00, 0x00}));
    // Still in the world until the server's inn snapshot.
    EXPECT_EQ(state(), GameState::InWorld);

    push(engine::raw::MouseUp{engine::MouseButton::Left});
    app_.update();
    expect_color(background(button), ui::kLeaveHovered);
    EXPECT_TRUE(sent().empty());
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    // A fresh press sends again even though the first one has had no answer: the button does not
    // remember that leaving was already requested.
    app_.update();
    EXPECT_EQ(sent().size(), 1U);

    push(engine::raw::MouseUp{engine::MouseButton::Left});
    // The cursor leaves the window from on top of the button, with no move to another place first;
    // the hover still has to end.
    push(engine::raw::CursorLeft{});
    app_.update();
    expect_color(background(button), ui::kLeaveIdle);
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

// The HUD drawn at the interface zooms 1.0 and 1.5, kept as pictures. At full health the fill
// spans the container's inner 176 × 14, multiplied by the zoom, in the healthy colour.
TEST_F(WorldHud, TheHudIsDrawnAtEveryZoom) {
    // Full health makes the fill cover the whole inner box, so its corners can be checked for
    // colour.
    enter_world({player(kLocalId, 480, 480, 100, 100)});
    // The picture stores whole bytes, so the colour is converted in the same way before comparing.
    // The alpha is expected to be opaque.
    const std::array<std::uint8_t, 4> healthy{engine::color_byte(ui::kHpHealthy.r),
                                              engine::color_byte(ui::kHpHealthy.g),
                                              engine::color_byte(ui::kHpHealthy.b), 255};
    for (const float zoom : {1.0F, 1.5F}) {
        SCOPED_TRACE(zoom);
        // Set before the update, so the layout read below is already the zoomed one: at 1.5 the
        // fill is 264 × 21.
        world().resource_mut<engine::UiScale>().value = zoom;
        app_.update();
        const Entity fill = one<ui::HpBarHudFill>();
        const engine::ComputedNode& box = *world().get<engine::ComputedNode>(fill);
        EXPECT_NEAR(box.size.x, 176.0F * zoom, 0.01);
        EXPECT_NEAR(box.size.y, 14.0F * zoom, 0.01);
        const std::filesystem::path png =
            support::save_frame_png(app_, zoom == 1.0F ? "zoom-1.0" : "zoom-1.5");
        ASSERT_FALSE(png.empty());
        const engine::Vec2 c = box.centre;
        // Takes offsets from the fill's centre, which lets the same checks work at each zoom.
        // Fractions are cut off to give a whole pixel.
        const auto px = [&](float dx, float dy) {
            return support::png_pixel(png, static_cast<int>(c.x + dx), static_cast<int>(c.y + dy));
        };
        // Inside the fill's corners, and the container's dark rim just outside it.
        EXPECT_EQ(px(-box.size.x / 2 + 1, -box.size.y / 2 + 1), healthy);
        // One pixel inside two opposite corners proves the full extent: at zoom 1.0 the offsets
        // are 87 and 6 from the centre, at 1.5 they are 131 and 9.5.
        EXPECT_EQ(px(box.size.x / 2 - 1, box.size.y / 2 - 1), healthy);
        // One pixel past the right edge falls on the rim, so a fill drawn too wide is caught.
        EXPECT_NE(px(box.size.x / 2 + 1, 0), healthy);
    }
}

}  // namespace
}  // namespace world_test
