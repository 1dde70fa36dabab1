// Every screen and overlay at the zooms 0.6, 1.0, 1.4 and 1.8 in the client's 1280 × 720 window:
// the client as main assembles it, its zoom read from the settings file as a player left it,
// brought to the screen by the server's messages (handed to its connection plugin); each of the
// screen's buttons and texts can be brought into view with the wheel and pointed at. A picture of
// each is kept in the build's test-output folder.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/plugins/ability_bar.hpp"
#include "client/plugins/character.hpp"
#include "client/plugins/character_pane.hpp"
#include "client/plugins/death_screen.hpp"
#include "client/plugins/escape_menu.hpp"
#include "client/plugins/inn.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/talent_select.hpp"
#include "client/plugins/title.hpp"
#include "client/plugins/ui.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "tests/client/settings_support.hpp"
#include "tests/support/client_app.hpp"
#include "tests/support/frame_png.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/layouts.hpp"
#include "tests/support/ui_probe.hpp"

namespace {

using namespace std::chrono_literals;
using client::GameState;
using engine::Entity;
namespace cp = client::plugins;
namespace sm = common::server_msg;

constexpr std::uint64_t kAccount = 77;
constexpr float kZooms[] = {0.6F, 1.0F, 1.4F, 1.8F};

std::string zoom_name(float zoom) { return std::to_string(static_cast<int>(zoom * 100.0F + 0.5F)); }

common::PlayerSnapshot local_player() {
    common::PlayerSnapshot p;
    p.id = kAccount;
    p.name = "Arin";
    p.x = 480.0F;
    p.y = 480.0F;
    p.hp = 80;
    p.max_hp = 100;
    p.color = common::PlayerColor{51, 102, 255};
    p.character_class = common::CharacterClass::Archer;
    return p;
}

common::ServerMsg shard_snapshot(std::uint8_t shard) {
    sm::WorldSnapshot s;
    s.state.shard_id = shard;
    s.state.players.push_back(local_player());
    return s;
}

// More characters than the list shows at once.
std::vector<common::Character> characters() {
    std::vector<common::Character> list;
    for (std::uint64_t i = 0; i < 14; ++i) {
        common::Character c;
        c.id = 30 + i;
        c.name = "Hero" + std::to_string(i);
        c.discriminator = 7;
        c.character_class = common::CharacterClass::Mage;
        c.color = common::PlayerColor{200, 40, 10};
        c.progress.level = 2;
        list.push_back(c);
    }
    return list;
}

// The client at a zoom, connected to a loopback server, in a working directory of its own (the
// settings file lives there); helpers that bring it to a screen.
class ClientAtZoom : public settings_test::InTempDir {
  public:
    explicit ClientAtZoom(float zoom) : zoom_(zoom) {}

    engine::App& app() { return *app_; }
    engine::World& world() { return app_->world(); }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            app_->update();
        }
    }
    GameState state() { return engine::current_state<GameState>(world()); }

    template <class M>
    Entity only() {
        std::vector<Entity> found;
        for (Entity e : world().query<Entity, engine::With<M>>()) {
            found.push_back(e);
        }
        EXPECT_EQ(found.size(), 1U) << typeid(M).name();
        return found.empty() ? Entity::null() : found.front();
    }

    // Hands the message to the client as the server's and steps frames until `done` holds, then
    // two more for the layout.
    void send_until(const common::ServerMsg& msg, const std::function<bool()>& done) {
        ASSERT_EQ(net_.from_server.try_send(msg), engine::channel::SendStatus::Ok);
        ASSERT_TRUE(support::step_until(*app_, done));
        frame(2);
    }
    void reach_state(const common::ServerMsg& msg, GameState want) {
        send_until(msg, [&] { return state() == want; });
    }
    void key(engine::KeyCode k) {
        world().resource_mut<engine::InputQueue>().push(engine::raw::KeyDown{k});
        world().resource_mut<engine::InputQueue>().push(engine::raw::KeyUp{k});
        frame(2);
    }
    // Points at the node's centre, then presses and releases the left button, a frame each.
    void press(Entity e) {
        const auto* box = world().get<engine::ComputedNode>(e);
        ASSERT_NE(box, nullptr);
        world().resource_mut<engine::InputQueue>().push(engine::raw::CursorMoved{box->centre});
        frame();
        world().resource_mut<engine::InputQueue>().push(
            engine::raw::MouseDown{engine::MouseButton::Left});
        frame();
        world().resource_mut<engine::InputQueue>().push(
            engine::raw::MouseUp{engine::MouseButton::Left});
        frame(2);
    }

    void logged_in() {
        reach_state(sm::LoginOk{"token", kAccount, "arin"}, GameState::CharacterSelect);
        auto& local = world().resource_mut<client::LocalCharacter>();
        local.name = "Arin";
        local.discriminator = 7;
        local.character_class = common::CharacterClass::Archer;
    }
    void in_character_screen(std::uint8_t step) {
        logged_in();
        send_until(sm::CharacterList{characters()},
                   [&] { return world().resource<cp::CharListData>().characters.size() == 14; });
        auto& create = world().resource_mut<cp::CharCreateState>();
        create.step = step;
        if (step >= 2) {
            create.character_class = 2;
        }
        frame(2);
    }
    void in_world(std::uint8_t shard) {
        logged_in();
        reach_state(shard_snapshot(shard), GameState::InWorld);
    }

  protected:
    void SetUp() override {
        InTempDir::SetUp();
        cp::HudLayout layout;
        layout.ui_scale = zoom_;
        settings_test::write_bytes(cp::kSettingsFileName,
                                   cp::encode_settings(cp::KeyBindings{}, layout));
        app_ = std::make_unique<engine::App>(support::headless_app());
        net_ = support::add_offline_client_plugins(*app_);
        frame();
        send_until(sm::HandshakeOk{14},
                   [&] { return world().resource<cp::FormState>().connected; });
        ASSERT_FLOAT_EQ(world().resource<engine::UiScale>().value, zoom_);
    }
    void TearDown() override {
        app_.reset();
        InTempDir::TearDown();
    }

  private:
    float zoom_;
    std::unique_ptr<engine::App> app_;
    support::OfflineNet net_;
};

// A screen or overlay: how the client gets there from the connected title screen, and the roots
// of what it shows.
struct Screen {
    const char* name;
    std::function<std::vector<Entity>(ClientAtZoom&)> open;
};
void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

// The character screen's panel of the step: the one of its panels shown.
std::vector<Entity> shown_panels(ClientAtZoom& c) {
    std::vector<Entity> out;
    for (const Entity panel : support::children(c.world(), c.only<cp::CharSelectRoot>())) {
        if (c.world().get<engine::ComputedNode>(panel)->displayed) {
            out.push_back(panel);
        }
    }
    return out;
}

std::vector<Entity> world_hud(ClientAtZoom& c) {
    return {c.only<cp::ui::HudRoot>(), c.only<cp::AbilityBarRoot>()};
}

std::vector<Entity> settings_tab(ClientAtZoom& c, cp::SettingsTab tab) {
    c.world().resource_mut<cp::SettingsTab>() = tab;
    c.world().resource_mut<cp::SettingsMenuOpen>().open = true;
    c.frame(3);
    return {c.only<cp::settings_menu::SettingsMenuRoot>()};
}

const Screen kScreens[] = {
    {"title_login", [](ClientAtZoom& c) { return std::vector{c.only<cp::TitleRoot>()}; }},
    {"title_register",
     [](ClientAtZoom& c) {
         for (auto [e, tab] : c.world().query<Entity, const cp::TabBtn&>()) {
             if (tab.tab == 1) {
                 c.press(e);
             }
         }
         EXPECT_TRUE(c.world().resource<cp::FormState>().register_mode);
         return std::vector{c.only<cp::TitleRoot>()};
     }},
    {"title_code",
     [](ClientAtZoom& c) {
         c.reach_state(sm::OtpSent{"arin@example.org"}, GameState::AwaitingOtp);
         return std::vector{c.only<cp::TitleRoot>()};
     }},
    {"character_list",
     [](ClientAtZoom& c) {
         c.in_character_screen(0);
         return shown_panels(c);
     }},
    {"character_colour",
     [](ClientAtZoom& c) {
         c.in_character_screen(1);
         return shown_panels(c);
     }},
    {"character_name",
     [](ClientAtZoom& c) {
         c.in_character_screen(2);
         return shown_panels(c);
     }},
    {"character_talents",
     [](ClientAtZoom& c) {
         c.in_character_screen(3);
         return shown_panels(c);
     }},
    {"inn",
     [](ClientAtZoom& c) {
         c.logged_in();
         c.reach_state(sm::InnSnapshot{support::floor_layout(52, 36), 900.0F, 600.0F},
                       GameState::InInn);
         // A notice under the portal list, as a refused portal leaves it.
         c.world().resource_mut<cp::inn::PortalNotice>().notice =
             cp::inn::PortalNotice::Shown{"World 3 is full, try another one"};
         c.frame(3);
         return std::vector{c.only<cp::inn::InnHud>()};
     }},
    {"inn_pause",
     [](ClientAtZoom& c) {
         c.logged_in();
         c.reach_state(sm::InnSnapshot{support::floor_layout(52, 36), 900.0F, 600.0F},
                       GameState::InInn);
         c.key(engine::KeyCode::Escape);
         return std::vector{c.only<cp::EscapeMenuRoot>()};
     }},
    {"shard",
     [](ClientAtZoom& c) {
         c.in_world(1);
         return world_hud(c);
     }},
    {"wilds",
     [](ClientAtZoom& c) {
         c.in_world(cp::kWildsShard);
         return world_hud(c);
     }},
    {"character_pane",
     [](ClientAtZoom& c) {
         c.in_world(1);
         c.world().resource_mut<cp::CharacterPaneVisible>().visible = true;
         c.frame(3);
         return std::vector{c.only<cp::CharPaneRoot>()};
     }},
    {"talent_panel",
     [](ClientAtZoom& c) {
         c.in_world(1);
         c.world().resource_mut<cp::CharacterPaneVisible>().visible = true;
         c.world().resource_mut<cp::TalentSelectVisible>().visible = true;
         c.frame(3);
         return std::vector{c.only<cp::TalentSelectRoot>()};
     }},
    {"pause",
     [](ClientAtZoom& c) {
         c.in_world(1);
         c.key(engine::KeyCode::Escape);
         return std::vector{c.only<cp::EscapeMenuRoot>()};
     }},
    {"settings_hud",
     [](ClientAtZoom& c) {
         c.in_world(1);
         return settings_tab(c, cp::SettingsTab::Hud);
     }},
    {"settings_keybinds",
     [](ClientAtZoom& c) {
         c.in_world(1);
         return settings_tab(c, cp::SettingsTab::Keybinds);
     }},
    {"death",
     [](ClientAtZoom& c) {
         c.in_world(1);
         c.send_until(sm::PlayerDied{kAccount, "Bat"}, [&] {
             return c.world().query<Entity, engine::With<cp::DeathScreenRoot>>().count() == 1;
         });
         return std::vector{c.only<cp::DeathScreenRoot>()};
     }},
};

class ScreensFit : public ClientAtZoom,
                   public ::testing::WithParamInterface<std::tuple<Screen, float>> {
  public:
    ScreensFit() : ClientAtZoom(std::get<1>(GetParam())) {}
};

// Whether a box of the UI is scrolled away from its start.
bool scrolled(engine::World& w) {
    for (const engine::ScrollPosition& scroll : w.query<const engine::ScrollPosition&>()) {
        if (scroll.offset.y != 0.0F) {
            return true;
        }
    }
    return false;
}

// Every button and text shown below the screen's roots can be reached in the window, and none
// lies over another, before and after the wheel brought each into view. A picture of the screen
// as it opens, and one scrolled to its end where it scrolls.
TEST_P(ScreensFit, EveryControlIsInsideTheWindowAndNoneOverAnother) {
    const Screen& screen = std::get<0>(GetParam());
    const std::vector<Entity> roots = screen.open(*this);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(roots.empty());
    support::save_frame_png(app());
    EXPECT_EQ(support::overlapping_controls(world(), roots), std::vector<std::string>{});
    for (const Entity root : roots) {
        const auto controls = support::controls_below(world(), root);
        EXPECT_FALSE(controls.empty());
        for (const Entity e : controls) {
            if (support::shown(world(), e)) {
                EXPECT_EQ(support::reach(app(), e), "") << support::label_of(world(), e);
            }
        }
    }
    if (scrolled(world())) {
        support::save_frame_png(app(), "end");
        EXPECT_EQ(support::overlapping_controls(world(), roots), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, ScreensFit,
                         ::testing::Combine(::testing::ValuesIn(kScreens),
                                            ::testing::ValuesIn(kZooms)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_zoom_" +
                                    zoom_name(std::get<1>(info.param));
                         });

}  // namespace
