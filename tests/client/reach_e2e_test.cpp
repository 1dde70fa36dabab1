// Screens that fit the real client's 1280 × 720 window in a real X11 window: the settings menu's
// HUD tab scrolled with the wheel to its last row, which is pressed; a character list longer than
// the window scrolled to its last row, whose Enter is pressed, with the heading and Create kept in
// view; the ability bar kept inside the window at the largest zoom with a stored offset that would
// push it out; a long e-mail whose end and cursor stay in view inside its box. Where to click
// comes from the same panels laid out headless at the window's size; the pictures are kept in the
// build's test-output/screens folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "client/plugins/ability_bar.hpp"
#include "client/plugins/character.hpp"
#include "client/plugins/escape_menu.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/talent_rows.hpp"
#include "client/plugins/title.hpp"
#include "client/plugins/world.hpp"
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
using support::Point;
using support::Rgb;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace cp = client::plugins;
namespace menu = cp::settings_menu;

constexpr std::uint64_t kAccount = 4242;
// Wheel turns that scroll any of these bodies to its end.
constexpr int kTurnsToTheEnd = 40;

const engine::ComputedNode& box(engine::World& w, engine::Entity e) {
    return *w.get<engine::ComputedNode>(e);
}
// Inside a button's padding, off its label.
Point corner(engine::World& w, engine::Entity e) {
    return support::pixel_at(box(w, e).top_left() + engine::Vec2{3, 3});
}

// Turns the wheel towards the player over `over`, in the headless app and on screen alike.
void scroll_to_end(engine::App& app, engine::Vec2 over) {
    for (int i = 0; i < kTurnsToTheEnd; ++i) {
        auto& q = app.world().resource_mut<engine::InputQueue>();
        q.events.emplace_back(std::in_place_type<engine::raw::CursorMoved>,
                              engine::raw::CursorMoved{over});
        q.events.emplace_back(std::in_place_type<engine::raw::Wheel>,
                              engine::raw::Wheel{engine::MouseScrollUnit::Line, 0.0F, -1.0F});
        app.update();
    }
    app.update();
}
bool scroll_to_end(support::ScreenHarness& screen, Point over) {
    // A move to where the pointer already is would wait for good: it goes by a corner first.
    // Button 5 is a turn towards the player; the pointer stays where it is.
    return screen.move_mouse(over.x == 1 ? 2 : 1, 1) && screen.move_mouse(over.x, over.y) &&
           screen
               .run_tool({"xdotool", "click", "--repeat", std::to_string(kTurnsToTheEnd), "--delay",
                          "20", "5"})
               .has_value();
}

// Takes screenshots until two in a row are the same inside the rectangle [x0, x1) × [y0, y1): the
// client has drawn the input sent so far there (the game may go on moving elsewhere).
std::optional<Screenshot> settle_in(support::ScreenHarness& screen, Point from, Point to) {
    std::optional<Screenshot> last;
    const auto same = [&](const Screenshot& a, const Screenshot& b) {
        for (int y = from.y; y < to.y; ++y) {
            for (int x = from.x; x < to.x; ++x) {
                if (!(a.at(x, y) == b.at(x, y))) {
                    return false;
                }
            }
        }
        return true;
    };
    return screen.wait_for([&](const Screenshot& s) {
        const bool settled = last && same(*last, s);
        last = s;
        return settled;
    });
}

// A log-in straight into the world as a Paladin.
support::Script world_script() { return world_entry::script(kAccount); }

const Rgb kSlotReady = drawn(cp::kSlotReadyBackground, cp::kBarRootBackground);

bool bar_shown(const Screenshot& s) {
    return s.count_near(0, 360, 1280, 720, kSlotReady, 3) > 1000;
}

// ---- the settings menu ----------------------------------------------------------------------

struct SettingsPlaces {
    Point pause_settings;
    Rgb pause_face;
    Point body;
    Point zoom_plus;  // after scrolling the HUD tab to its end
    Point zoom_plus_corner;
    Point panel;  // the panel's top-left and bottom-right at 100 %
    Point panel_end;
    Point close;  // at the zoom one step up
    Rgb close_face;
};

SettingsPlaces measure_settings() {
    SettingsPlaces p;
    {
        engine::App app = support::measuring_app();
        auto [out_tx, out_rx] = engine::channel::bounded<common::ClientMsg>(64);
        app.insert_resource(cp::ServerSender{std::move(out_tx)});
        app.add_event<cp::ServerMsgEvent>();
        app.add_plugins(cp::WorldPlugin{}, cp::EscapeMenuPlugin{}, cp::SettingsPlugin{});
        engine::World& w = app.world();
        engine::request_state(w, client::GameState::InWorld);
        app.update();
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{engine::KeyCode::Escape});
        w.resource_mut<engine::InputQueue>().push(engine::raw::KeyUp{engine::KeyCode::Escape});
        app.update();
        app.update();
        const engine::Entity settings = support::first_shown<cp::EscapeBtn>(
            w, [](cp::EscapeBtn b) { return b == cp::EscapeBtn::OpenSettings; });
        const auto* border = w.get<engine::Node>(settings);
        const float inset =
            border->border.left.kind == engine::Val::Kind::Px ? border->border.left.value : 0.0F;
        p.pause_settings = support::pixel_at(
            engine::Vec2{box(w, settings).top_left().x + inset + 3.0F, box(w, settings).centre.y});
        p.pause_face = drawn(w.get<engine::BackgroundColor>(settings)->color);
    }
    engine::App app = support::measuring_app();
    app.add_plugins(cp::SettingsPlugin{});
    engine::World& w = app.world();
    app.update();
    w.resource_mut<cp::SettingsMenuOpen>().open = true;
    app.update();
    app.update();
    const auto any = [](const auto&) { return true; };
    const engine::Entity body_node = support::first_shown<menu::SettingsBody>(w, any);
    const engine::Vec2 body = box(w, body_node).centre;
    const auto& panel = box(w, w.get<engine::Parent>(body_node)->get());
    p.panel = support::pixel_at(panel.top_left());
    p.panel_end = support::pixel_at(panel.top_left() + panel.size);
    p.body = support::pixel_at(body);
    scroll_to_end(app, body);
    const auto zoom = [](const menu::StepperBtn& b) {
        return b.kind == menu::StepperKind::UiZoom && b.delta > 0.0F;
    };
    const engine::Entity plus = support::first_shown<menu::StepperBtn>(w, zoom);
    EXPECT_EQ(support::reach(app, plus), "");
    p.zoom_plus = support::pixel_at(box(w, plus).centre);
    p.zoom_plus_corner = corner(w, plus);
    // The press, as the client takes it: the menu is built again at 110 %.
    auto& q = w.resource_mut<engine::InputQueue>();
    q.push(engine::raw::MouseDown{engine::MouseButton::Left});
    q.push(engine::raw::MouseUp{engine::MouseButton::Left});
    app.update();
    app.update();
    EXPECT_FLOAT_EQ(w.resource<cp::HudLayout>().ui_scale, 1.1F);
    const engine::Entity close = support::first_shown<menu::CloseSettingsBtn>(w, any);
    p.close = corner(w, close);
    p.close_face = drawn(engine::Color::rgba(0.16F, 0.18F, 0.20F, 1.0F));
    std::filesystem::remove(cp::kSettingsFileName);
    return p;
}

// At 100 % the HUD tab is taller than the window: its last row, the zoom, is scrolled into view
// with the wheel and pressed, and Close, in view all along, closes the menu at 110 %.
TEST(ReachOnScreen, TheSettingsMenusLastRowIsScrolledToAndPressed) {
    support::ScreenHarness screen(world_script());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    SettingsPlaces at;
    {
        // The headless measuring saves a settings file in the working directory: its own.
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(screen.work_dir());
        at = measure_settings();
        std::filesystem::current_path(previous);
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    ASSERT_TRUE(screen.wait_for(bar_shown, 15s)) << screen.client_output();
    ASSERT_TRUE(screen.move_mouse(4, 4));
    ASSERT_TRUE(screen.key("Escape"));
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return support::near(s.at(at.pause_settings.x, at.pause_settings.y), at.pause_face, 6);
    })) << screen.client_output();
    ASSERT_TRUE(screen.click(at.pause_settings.x, at.pause_settings.y));
    // The menu's idle buttons.
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return s.count_near(0, 0, 1280, 720, at.close_face, 2) > 2000;
    })) << screen.client_output();
    (void)screen.screenshot("reach_settings_top");
    ASSERT_TRUE(scroll_to_end(screen, at.body)) << screen.client_output();
    const auto end = settle_in(screen, at.panel, at.panel_end);
    ASSERT_TRUE(end) << screen.client_output();
    EXPECT_TRUE(
        support::near(end->at(at.zoom_plus_corner.x, at.zoom_plus_corner.y), at.close_face, 6));
    (void)screen.screenshot("reach_settings_end");
    ASSERT_TRUE(screen.click(at.zoom_plus.x, at.zoom_plus.y));
    const auto file = screen.work_dir() / cp::kSettingsFileName;
    ASSERT_TRUE(screen.wait_for([&](const Screenshot&) {
        const auto bytes = settings_test::read_bytes(file);
        return bytes && bytes->size() == 119U &&
               std::vector<std::uint8_t>(bytes->begin() + 115, bytes->end()) ==
                   std::vector<std::uint8_t>{0xcd, 0xcc, 0x8c, 0x3f};
    })) << screen.client_output();
    ASSERT_TRUE(screen.move_mouse(4, 4));
    ASSERT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return support::near(s.at(at.close.x, at.close.y), at.close_face, 6);
    })) << screen.client_output();
    (void)screen.screenshot("reach_settings_zoomed");
    ASSERT_TRUE(screen.click(at.close.x, at.close.y));
    EXPECT_TRUE(screen.wait_for([&](const Screenshot& s) {
        return s.count_near(0, 0, 1280, 720, at.close_face, 2) == 0;
    })) << screen.client_output();
}

// ---- the character list ---------------------------------------------------------------------

constexpr int kCharacters = 20;
constexpr std::uint64_t kLastId = 500 + kCharacters - 1;

std::vector<common::Character> many_characters() {
    std::vector<common::Character> list;
    for (int i = 0; i < kCharacters; ++i) {
        common::Character c;
        c.id = 500 + static_cast<std::uint64_t>(i);
        c.name = "Hero" + std::to_string(i);
        c.discriminator = static_cast<std::uint16_t>(i);
        c.character_class = common::CharacterClass::Archer;
        c.color = common::PlayerColor{200, 40, 10};
        c.progress.level = 1;
        list.push_back(c);
    }
    return list;
}

struct ListPlaces {
    Point create;
    Point heading;  // a box around the heading's text: its top-left and bottom-right
    Point heading_end;
    Point rows;
    Point last_enter;  // after scrolling to the end
};

ListPlaces measure_list() {
    engine::App app = support::measuring_app();
    support::OfflineNet net = support::install_offline_net(app);
    app.add_plugins(cp::CharacterPlugin{});
    app.init_resource<client::PendingInnRoster>();
    engine::request_state(app.world(), client::GameState::CharacterSelect);
    app.update();
    (void)net.from_server.try_send(sm::CharacterList{many_characters()});
    app.update();
    app.update();
    engine::World& w = app.world();
    const auto any = [](const auto&) { return true; };
    ListPlaces p;
    p.create = corner(w, support::first_shown<cp::CreateNewBtn>(w, any));
    const engine::Entity panel = support::first_shown<cp::ListPanel>(w, any);
    const auto& heading = box(w, support::children(w, panel).front());
    p.heading = support::pixel_at(heading.top_left());
    p.heading_end = support::pixel_at(heading.top_left() + heading.size);
    const engine::Entity content = support::first_shown<cp::CharListContent>(w, any);
    p.rows = support::pixel_at(box(w, content).centre);
    scroll_to_end(app, box(w, content).centre);
    const engine::Entity last = support::first_shown<cp::SelectCharBtn>(
        w, [](const cp::SelectCharBtn& b) { return b.character_id == kLastId; });
    EXPECT_EQ(support::reach(app, last), "");
    p.last_enter = corner(w, last);
    return p;
}

// Twenty characters are more than the window holds: the heading and Create stay in view, and the
// last row, scrolled to with the wheel, takes its press.
TEST(ReachOnScreen, ALongCharacterListScrollsToItsLastRow) {
    const ListPlaces at = measure_list();
    ASSERT_FALSE(HasFailure());
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", kAccount, "arin"}};
    script.on_message = [](support::ServerConnection& c, const common::ClientMsg& m) {
        if (std::holds_alternative<cm::RequestCharacterList>(m)) {
            c.send(sm::CharacterList{many_characters()});
        }
    };
    support::ScreenHarness screen(script);
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const Rgb idle = drawn(cp::screen_colors::kIdleButton);
    const Rgb accent = drawn(cp::screen_colors::kAccent);
    const auto shot = screen.wait_for([&](const Screenshot& s) {
        return support::near(s.at(at.create.x, at.create.y), idle, 6);
    });
    ASSERT_TRUE(shot) << screen.client_output();
    (void)screen.screenshot("reach_list_top");
    EXPECT_GT(shot->count_near(at.heading.x, at.heading.y, at.heading_end.x, at.heading_end.y,
                               accent, 40),
              20);
    ASSERT_TRUE(scroll_to_end(screen, at.rows)) << screen.client_output();
    const auto end = settle_in(screen, at.heading, Point{at.heading_end.x, 720});
    ASSERT_TRUE(end) << screen.client_output();
    EXPECT_TRUE(support::near(end->at(at.last_enter.x, at.last_enter.y), idle, 6));
    (void)screen.screenshot("reach_list_end");
    EXPECT_TRUE(support::near(end->at(at.create.x, at.create.y), idle, 6));
    ASSERT_TRUE(screen.click(at.last_enter.x, at.last_enter.y));
    auto conn = screen.server().connection(0, 1s);
    ASSERT_TRUE(conn);
    const auto select = support::wait_for_message<cm::SelectCharacter>(*conn);
    ASSERT_TRUE(select) << screen.client_output();
    EXPECT_EQ(select->character_id, kLastId);
}

// ---- the ability bar ------------------------------------------------------------------------

// At 180 % an ability bar stored 300 to the right would end past the window's edge: it is kept
// inside, its right padding in view, and the settings file is left as it was.
TEST(ReachOnScreen, AnAbilityBarStoredFarRightStaysInsideTheWindowAtTheLargestZoom) {
    support::ScreenHarness screen(world_script());
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    cp::HudLayout layout;
    layout.ui_scale = 1.8F;
    layout.widgets[cp::HudWidget::AbilityBar].offset_x = 300.0F;
    const common::Bytes file = cp::encode_settings(cp::KeyBindings{}, layout);
    const std::filesystem::path path = screen.work_dir() / cp::kSettingsFileName;
    settings_test::write_bytes(path, file);
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shot = screen.wait_for(bar_shown, 15s);
    ASSERT_TRUE(shot) << screen.client_output();
    (void)screen.screenshot("reach_bar_far_right");
    // The rightmost pixel of slot 2's face, and the bar's own background beyond it.
    int right = -1;
    for (int y = 360; y < 720; ++y) {
        for (int x = 0; x < shot->width; ++x) {
            if (support::near(shot->at(x, y), kSlotReady, 3)) {
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0);
    const int padding = static_cast<int>(10.0F * 1.8F);
    EXPECT_LE(right + padding, shot->width) << right;
    const auto after = settings_test::read_bytes(path);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, file);
}

// ---- a long e-mail ------------------------------------------------------------------------

// An e-mail wider than its box: the end with the cursor is drawn at the box's right, and nothing
// of it beyond the box.
TEST(ReachOnScreen, ALongEmailKeepsItsEndAndCursorInsideItsBox) {
    support::ScreenHarness screen;
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    namespace colors = cp::title_colors;
    const Rgb box_colour = drawn(colors::kBox);
    const Rgb panel = drawn(colors::kPanelBackground, colors::kRootBackground);
    const Rgb accent = drawn(colors::kAccent);
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    // The log-in form's one box, in the window's middle column.
    std::pair<int, int> rows{-1, -1};
    const auto shot = screen.wait_for([&](const Screenshot& s) {
        int y = 0;
        while (y < s.height && !support::near(s.at(640, y), box_colour)) {
            ++y;
        }
        int y1 = y;
        while (y1 < s.height && support::near(s.at(640, y1), box_colour)) {
            ++y1;
        }
        rows = {y, y1};
        return y1 - y >= 20;
    });
    ASSERT_TRUE(shot) << screen.client_output();
    const int y = (rows.first + rows.second) / 2;
    int x1 = 640;
    while (x1 < shot->width && support::near(shot->at(x1, rows.first + 1), box_colour)) {
        ++x1;
    }
    ASSERT_TRUE(screen.click(640, y));
    ASSERT_TRUE(screen.type(std::string(45, 'x') + "@example.org"));
    const auto typed = screen.wait_for([&](const Screenshot& s) {
        return s.count_near(x1 - 30, rows.first, x1, rows.second, accent, 40) > 0;
    });
    (void)screen.screenshot("reach_long_email");
    ASSERT_TRUE(typed) << screen.client_output();
    // Beyond the box, the panel only.
    EXPECT_EQ(typed->count_near(x1, rows.first, x1 + 20, rows.second, panel, 3),
              20 * (rows.second - rows.first));
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
