// Walking and the basic attack in the real client's window: holding D for a second walks the hero
// 128 units right, which the following camera shows as the ground's left edge moving from screen
// x 160 to about 32; the mouse held on a dummy sends Attack frames about a second apart, three
// until it is let go after the third, and the paladin's burst shows on the dummy. The pictures are
// kept in the build's test-output/screens folder.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "client/plugins/world.hpp"
#include "engine/render/renderer.hpp"
#include "tests/support/screen_harness.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::drawn;
using support::Rgb;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace cp = client::plugins;

constexpr std::uint64_t kAccount = 4244;
constexpr std::uint32_t kDummyId = 31;
const Rgb kClear{engine::kClearColor[0], engine::kClearColor[1], engine::kClearColor[2]};

common::Character paladin() {
    common::Character c;
    c.id = 13;
    c.name = "Oda";
    c.discriminator = 9;
    c.character_class = common::CharacterClass::Paladin;
    c.color = common::PlayerColor{255, 255, 255};
    c.stats = common::Stats{100, 100, 10, 5, 4.0F};
    return c;
}

common::PlayerSnapshot paladin_in_world() {
    common::PlayerSnapshot p;
    p.id = kAccount;
    p.name = "Oda";
    p.x = 480;
    p.y = 480;
    p.hp = 100;
    p.max_hp = 100;
    p.color = common::PlayerColor{255, 255, 255};
    p.character_class = common::CharacterClass::Paladin;
    return p;
}

// When each Attack reached the server, and its target.
struct Attacks {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::uint32_t>> seen;

    std::vector<std::pair<Clock::time_point, std::uint32_t>> copy() {
        const std::lock_guard lock(mutex);
        return seen;
    }
};

// Log-in, the character, shard 0 with the paladin in its middle and, with `dummy`, a target
// dummy 60 units to the right.
support::Script world_script(const std::shared_ptr<Attacks>& attacks, bool dummy) {
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", kAccount, "oda"}};
    script.on_message = [attacks, dummy](support::ServerConnection& c, const common::ClientMsg& m) {
        if (std::holds_alternative<cm::RequestCharacterList>(m)) {
            c.send(sm::CharacterCreated{paladin()});
            sm::WorldSnapshot snapshot;
            snapshot.state.shard_id = 0;
            snapshot.state.players = {paladin_in_world()};
            c.send(snapshot);
            if (dummy) {
                c.send(sm::SpawnDummy{kDummyId, common::MobKind::TargetDummy, 540, 480, 10, 10});
            }
        } else if (const auto* a = std::get_if<cm::Attack>(&m)) {
            const std::lock_guard lock(attacks->mutex);
            attacks->seen.emplace_back(Clock::now(), a->target_id);
        }
    };
    return script;
}

// The first column from the left on row y that is not the clear colour; the width if none.
int ground_left_edge(const Screenshot& s, int y) {
    for (int x = 0; x < s.width; ++x) {
        if (!support::near(s.at(x, y), kClear)) {
            return x;
        }
    }
    return s.width;
}

TEST(WorldMotionOnScreen, HoldingDForASecondWalksTheGroundsLeftEdgeFrom160ToAbout32) {
    support::ScreenHarness screen(world_script(std::make_shared<Attacks>(), false));
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    // Row 100 runs across the ground well above the hero and its label.
    const auto entered =
        screen.wait_for([](const Screenshot& s) { return ground_left_edge(s, 100) == 160; }, 15s);
    ASSERT_TRUE(entered.has_value()) << screen.client_output();
    EXPECT_EQ(ground_left_edge(*entered, 600), 160);
    (void)screen.screenshot("walk_before");

    auto conn = screen.server().connection(0);
    ASSERT_NE(conn, nullptr);
    const std::size_t mark = support::game_messages(*conn).size();
    // One xdotool holds the key for the second itself, so no program start lengthens the hold.
    ASSERT_TRUE(screen.run_tool({"xdotool", "keydown", "d", "sleep", "1", "keyup", "d"}));

    // The camera closes in on the hero over a few frames; wait until the edge has stood still for
    // half a second, which spans several frames even on a loaded machine.
    int last = -1;
    Clock::time_point last_since = Clock::now();
    const auto settled = screen.wait_for([&](const Screenshot& s) {
        const int edge = ground_left_edge(s, 100);
        if (edge != last) {
            last = edge;
            last_since = Clock::now();
        }
        return edge < 160 && Clock::now() - last_since >= 500ms;
    });
    ASSERT_TRUE(settled.has_value()) << screen.client_output();
    (void)screen.screenshot("walk_after");
    const int edge = ground_left_edge(*settled, 100);
    // How long the client saw the key held: the frame times of the Move frames it sent. The
    // frame clock takes at most a quarter second a frame, so on a loaded machine it falls behind
    // the wall clock: about a second, never much more, maybe much less.
    float held = 0.0F;
    const auto sent = support::game_messages(*conn);
    for (std::size_t i = mark; i < sent.size(); ++i) {
        if (const auto* move = std::get_if<cm::Move>(&sent[i])) {
            held += move->dt;
        }
    }
    EXPECT_GT(held, 0.5F);
    EXPECT_LT(held, 1.3F);
    // 128 units a second of those frames, and the camera followed all of it.
    EXPECT_NEAR(edge, 160.0F - cp::kWalkSpeed * held, 3.0F)
        << "the hero walked " << 160 - edge << " units in " << held << " s";
    EXPECT_EQ(ground_left_edge(*settled, 600), edge);
    // The hero is still drawn in the middle, where the camera followed it.
    EXPECT_NE(settled->at(640, 360), kClear);
}

// The paladin's burst (its yellow drawn at alpha 1 down to about a quarter) over the dummy at
// (700, 360): bright red, some green, little blue. Neither the orange dummy nor the grass is.
int burst_pixels(const Screenshot& s) {
    int n = 0;
    for (int y = 350; y < 370; ++y) {
        for (int x = 690; x < 710; ++x) {
            const Rgb c = s.at(x, y);
            n += (c.r > 200 && c.g > 110 && c.b < 120) ? 1 : 0;
        }
    }
    return n;
}

bool dummy_shown(const Screenshot& s) {
    return s.count_near(690, 350, 710, 370, drawn(cp::dummy_normal_color(0)), 6) >= 200;
}

TEST(WorldMotionOnScreen, TheMouseHeldOnADummyForTwoAndAHalfSecondsSendsThreeAttacks) {
    auto attacks = std::make_shared<Attacks>();
    support::ScreenHarness screen(world_script(attacks, true));
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    const auto shown = screen.wait_for(dummy_shown, 15s);
    ASSERT_TRUE(shown.has_value()) << screen.client_output();
    EXPECT_EQ(burst_pixels(*shown), 0);
    ASSERT_TRUE(screen.move_mouse(700, 360));
    // The cursor's position reaches the client before the button goes down.
    std::this_thread::sleep_for(200ms);

    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(screen.mouse_down(1));
    // Held until the third attack, then let go: on a loaded machine the client's frame clock,
    // which takes at most a quarter second a frame, falls behind the wall clock, so two and a half
    // wall seconds may hold only two of its seconds.
    const Clock::time_point deadline = start + 60s;
    while (attacks->copy().size() < 3 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(screen.mouse_up(1));
    // Long enough for a fourth attack to arrive, were one sent.
    std::this_thread::sleep_for(1500ms);

    const auto seen = attacks->copy();
    ASSERT_EQ(seen.size(), 3U) << screen.client_output();
    for (const auto& [at, target] : seen) {
        EXPECT_EQ(target, kDummyId);
    }
    // The first attack goes with the press, not a second after it.
    EXPECT_LT(seen[0].first - start, 900ms);
    for (std::size_t i = 1; i < seen.size(); ++i) {
        const auto gap = seen[i].first - seen[i - 1].first;
        // One second of the client's frame clock, which never runs ahead of the wall clock; on a
        // loaded machine it lags by up to half, so only the lower bound holds in wall time (the
        // cadence itself is checked on a stepped clock in the headless attack tests).
        EXPECT_GT(gap, 900ms) << "attack " << i;
    }

    // A burst lasts a fifth of a second: held on, the attacks go on until a look catches one.
    // Each look is kept under the same name, so the picture left is the one with the burst.
    ASSERT_TRUE(screen.mouse_down(1));
    // Each look catches one in about five on an idle machine and fewer when screenshots are slow,
    // so the looks go on for a generous while.
    std::optional<Screenshot> burst;
    const Clock::time_point looks_end = Clock::now() + 60s;
    while (!burst.has_value() && Clock::now() < looks_end) {
        auto shot = screen.screenshot("attack_burst");
        if (shot.has_value() && burst_pixels(*shot) >= 25) {
            burst = std::move(shot);
        }
    }
    ASSERT_TRUE(screen.mouse_up(1));
    EXPECT_TRUE(burst.has_value()) << "no burst seen on the dummy";
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
