// The world scene of the real client in a real X11 window: a world snapshot puts the local hero
// in the middle of the screen with its low health bar above and its name below, and six presses
// of Q turn the camera a quarter, which carries the bar from above the hero to its right. The
// pictures are kept in the build's test-output/screens folder.

#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "client/plugins/world.hpp"
#include "engine/render/renderer.hpp"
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
const Rgb kClear{engine::kClearColor[0], engine::kClearColor[1], engine::kClearColor[2]};
const Rgb kLow = drawn(cp::kLocalBarLowColor);
const Rgb kBarBack = drawn(cp::kBarBackgroundColor);
// A plain white name label.
const Rgb kLabel{255, 255, 255};

common::Character arin() {
    common::Character c;
    c.id = 11;
    c.name = "Arin";
    c.discriminator = 7;
    c.character_class = common::CharacterClass::Warrior;
    c.color = common::PlayerColor{255, 255, 255};
    c.stats = common::Stats{30, 100, 10, 5, 4.0F};
    return c;
}

common::PlayerSnapshot arin_in_world() {
    common::PlayerSnapshot p;
    p.id = kAccount;
    p.name = "Arin";
    p.x = 480;
    p.y = 480;
    p.hp = 30;
    p.max_hp = 100;
    p.color = common::PlayerColor{255, 255, 255};
    p.character_class = common::CharacterClass::Warrior;
    return p;
}

// The hero stands at the window's centre (640, 360); its bar's centre lies 26 units "up" from it,
// which is up on the screen at yaw 0 and right of it at yaw 90.
bool bar_above(const Screenshot& s) {
    // The red fill: 18 × 4 from the bar's left end; the dark rest: 42 × 4.
    return s.count_near(600, 320, 680, 345, kLow, 6) >= 60 &&
           s.count_near(600, 320, 680, 345, kBarBack, 6) >= 140;
}
bool bar_right(const Screenshot& s) {
    return s.count_near(655, 320, 680, 400, kLow, 6) >= 60 &&
           s.count_near(655, 320, 680, 400, kBarBack, 6) >= 140 &&
           s.count_near(600, 320, 650, 345, kLow, 6) == 0;
}

// Waits until the server has received `n` turns; false if it has not after a generous while.
bool turns_reach(const support::ServerConnection& conn, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        std::size_t turns = 0;
        for (const auto& m : support::game_messages(conn)) {
            turns += std::holds_alternative<cm::Rotate>(m) ? 1 : 0;
        }
        if (turns >= n || std::chrono::steady_clock::now() >= deadline) {
            return turns == n;
        }
        std::this_thread::sleep_for(20ms);
    }
}

TEST(WorldOnScreen, TheHeroItsBarAndItsNameAndAQuarterTurn) {
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", kAccount, "arin"}};
    // The character screen asks for the list on entry: answer with the character and the world.
    script.on_message = [](support::ServerConnection& c, const common::ClientMsg& m) {
        if (std::holds_alternative<cm::RequestCharacterList>(m)) {
            c.send(sm::CharacterCreated{arin()});
            sm::WorldSnapshot snapshot;
            snapshot.state.shard_id = 0;
            snapshot.state.players = {arin_in_world()};
            c.send(snapshot);
        }
    };
    support::ScreenHarness screen(script);
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();

    const auto shot = screen.wait_for(bar_above, 15s);
    ASSERT_TRUE(shot.has_value()) << screen.client_output();
    (void)screen.screenshot("world_entry");
    // Nothing else is drawn left and right of the scene's middle.
    EXPECT_EQ(shot->at(20, 360), kClear);
    EXPECT_EQ(shot->at(1260, 360), kClear);
    // The hero covers the centre.
    EXPECT_NE(shot->at(640, 360), kClear);
    // The name "Arin#0007", 28 below the hero, about 60 pixels wide.
    EXPECT_GT(shot->count_near(600, 378, 680, 400, kLabel, 40), 30);
    EXPECT_EQ(shot->count_near(560, 378, 590, 400, kLabel, 40), 0);

    // Two presses that reach the client within one frame count as one: each press waits until
    // the client has sent its turn to the server (which it does in the frame that turns the
    // camera) before the next.
    auto conn = screen.server().connection(0);
    ASSERT_NE(conn, nullptr);
    for (std::size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(screen.key("q"));
        ASSERT_TRUE(turns_reach(*conn, i + 1)) << "press " << i << "\n" << screen.client_output();
    }
    const auto turned = screen.wait_for(bar_right, 10s);
    ASSERT_TRUE(turned.has_value()) << screen.client_output();
    (void)screen.screenshot("world_turned");
    EXPECT_NE(turned->at(640, 360), kClear);
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
