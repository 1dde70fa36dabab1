// The ground of the real client in a real X11 window: an ordinary shard lies on its 960-unit
// square of tiles with the clear colour beyond its edges, and in the wilds only the disc around
// the player is revealed, the corners of the screen left in the clear colour. The pictures are
// kept in the build's test-output/screens folder.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <variant>

#include "client/plugins/world.hpp"
#include "engine/render/renderer.hpp"
#include "tests/support/screen_harness.hpp"

namespace {

using namespace std::chrono_literals;
using support::Rgb;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;

constexpr std::uint64_t kAccount = 4243;
const Rgb kClear{engine::kClearColor[0], engine::kClearColor[1], engine::kClearColor[2]};

common::Character arin() {
    common::Character c;
    c.id = 12;
    c.name = "Arin";
    c.discriminator = 7;
    c.character_class = common::CharacterClass::Mage;
    c.color = common::PlayerColor{255, 255, 255};
    return c;
}

// A script that answers the character list with the character and a world snapshot of `shard`
// with the player at server position (x, y).
support::Script script_for(std::uint8_t shard, float x, float y,
                           const std::vector<common::ZonePortal>& portals = {}) {
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", kAccount, "arin"}};
    script.on_message = [=](support::ServerConnection& c, const common::ClientMsg& m) {
        if (std::holds_alternative<cm::RequestCharacterList>(m)) {
            c.send(sm::CharacterCreated{arin()});
            common::PlayerSnapshot p;
            p.id = kAccount;
            p.name = "Arin";
            p.x = x;
            p.y = y;
            p.hp = 100;
            p.max_hp = 100;
            p.color = common::PlayerColor{255, 255, 255};
            p.character_class = common::CharacterClass::Mage;
            sm::WorldSnapshot snapshot;
            snapshot.state.shard_id = shard;
            snapshot.state.players = {p};
            snapshot.state.portals = portals;
            c.send(snapshot);
        }
    };
    return script;
}

bool drawn_at(const Screenshot& s, int x, int y) { return !support::near(s.at(x, y), kClear); }

// The ground under the hero at the centre reaches 480 screen pixels either way.
bool shard_ground(const Screenshot& s) {
    return drawn_at(s, 170, 200) && drawn_at(s, 1110, 200) && !drawn_at(s, 150, 200) &&
           !drawn_at(s, 1130, 200) && drawn_at(s, 640, 60) && drawn_at(s, 640, 660);
}

// Points on circles around the screen's centre, in eight directions.
template <class F>
bool on_circle(double radius, F&& f) {
    for (int i = 0; i < 8; ++i) {
        // Slightly off the axes, so no point falls between two tiles.
        const double a = (static_cast<double>(i) * 45.0 + 10.0) * 3.14159265358979 / 180.0;
        const int x = 640 + static_cast<int>(std::lround(radius * std::cos(a)));
        const int y = 360 - static_cast<int>(std::lround(radius * std::sin(a)));
        if (!f(x, y)) {
            return false;
        }
    }
    return true;
}

// The disc of tiles around the player (at the centre once the camera has caught up) and the clear
// colour beyond it and in the corners.
bool wilds_disc(const Screenshot& s) {
    const bool inside = on_circle(150, [&](int x, int y) { return drawn_at(s, x, y); }) &&
                        on_circle(260, [&](int x, int y) { return drawn_at(s, x, y); });
    // The world HUD's bars cover the top 36 and the bottom 28 rows of the window.
    const auto in_hud = [](int y) { return y < 36 || y >= 720 - 28; };
    const bool outside =
        on_circle(340, [&](int x, int y) { return in_hud(y) || !drawn_at(s, x, y); });
    const bool corners = !drawn_at(s, 5, 40) && !drawn_at(s, 1274, 40) && !drawn_at(s, 5, 680) &&
                         !drawn_at(s, 1274, 680);
    // Nine tiles and a half of ground either side of the player along the rows, then nothing;
    // this holds only once the camera has caught up with the player.
    const bool edges = drawn_at(s, 640 - 290, 360 + 5) && drawn_at(s, 640 + 290, 360 + 5) &&
                       !drawn_at(s, 640 - 320, 360 + 5) && !drawn_at(s, 640 + 320, 360 + 5);
    return inside && outside && corners && edges;
}

TEST(GroundOnScreen, AShardLiesOnItsSquareOfTiles) {
    support::ScreenHarness screen(script_for(2, 480, 480));
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shot = screen.wait_for(shard_ground, 15s);
    ASSERT_TRUE(shot.has_value()) << screen.client_output();
    (void)screen.screenshot("shard_ground");
    EXPECT_EQ(shot->at(20, 360), kClear);
    EXPECT_EQ(shot->at(1260, 360), kClear);
}

TEST(GroundOnScreen, TheWildsShowTheRevealedDiscAroundThePlayer) {
    // Far from the map's origin, so the camera has to follow the player there; the portal beside
    // the player.
    support::ScreenHarness screen(
        script_for(6, 2000, 1500, {common::ZonePortal{2000 + 120, 1500 - 60, 40}}));
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shot = screen.wait_for(wilds_disc, 15s);
    ASSERT_TRUE(shot.has_value()) << screen.client_output();
    (void)screen.screenshot("wilds_disc");
    EXPECT_TRUE(drawn_at(*shot, 640 - 290, 360 + 5));
    EXPECT_TRUE(drawn_at(*shot, 640 + 290, 360 + 5));
    EXPECT_FALSE(drawn_at(*shot, 640 - 320, 360 + 5));
    EXPECT_FALSE(drawn_at(*shot, 640 + 320, 360 + 5));
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
