// The controls of the real client in a real X11 window: with the mouse on a dummy, the ability key
// sends exactly one UseAbility1 naming it, and on empty ground nothing; holding W sends Move
// frames with a frame time; a tap of Q sends one left turn.

#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "client/plugins/world.hpp"
#include "tests/support/screen_harness.hpp"

namespace {

using namespace std::chrono_literals;
using support::drawn;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace cp = client::plugins;

constexpr std::uint64_t kAccount = 4243;
constexpr std::uint32_t kDummyId = 0x0A0B0C0D;

common::Character mage() {
    common::Character c;
    c.id = 12;
    c.name = "Ysolde";
    c.discriminator = 3;
    c.character_class = common::CharacterClass::Mage;
    c.color = common::PlayerColor{255, 255, 255};
    c.stats = common::Stats{100, 100, 10, 5, 4.0F};
    return c;
}

common::PlayerSnapshot mage_in_world() {
    common::PlayerSnapshot p;
    p.id = kAccount;
    p.name = "Ysolde";
    p.x = 480;
    p.y = 480;
    p.hp = 100;
    p.max_hp = 100;
    p.color = common::PlayerColor{255, 255, 255};
    p.character_class = common::CharacterClass::Mage;
    return p;
}

// The dummy stands 60 units right of the hero, who is at the window's centre (640, 360).
bool dummy_shown(const Screenshot& s) {
    return s.count_near(690, 350, 710, 370, drawn(cp::dummy_normal_color(0)), 6) >= 200;
}

// The messages sent on the connection after the first `from`.
std::vector<common::ClientMsg> since(support::ServerConnection& c, std::size_t from) {
    std::vector<common::ClientMsg> all = support::game_messages(c);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

template <class M>
std::size_t count_of(const std::vector<common::ClientMsg>& messages) {
    std::size_t n = 0;
    for (const auto& m : messages) {
        n += std::holds_alternative<M>(m) ? 1 : 0;
    }
    return n;
}

// Waits until the messages since `from` hold at least `n` of M; false after `timeout`, which is
// generous: a loaded machine running a sanitized client may take seconds for a frame.
template <class M>
bool wait_for_one(support::ServerConnection& c, std::size_t from, std::size_t n = 1,
                  std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count_of<M>(since(c, from)) < n) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(ControlsOnScreen, AbilityKeyMovementAndTurnReachTheServer) {
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", kAccount, "ys"}};
    script.on_message = [](support::ServerConnection& c, const common::ClientMsg& m) {
        if (std::holds_alternative<cm::RequestCharacterList>(m)) {
            c.send(sm::CharacterCreated{mage()});
            sm::WorldSnapshot snapshot;
            snapshot.state.shard_id = 0;
            snapshot.state.players = {mage_in_world()};
            c.send(snapshot);
            c.send(sm::SpawnDummy{kDummyId, common::MobKind::TargetDummy, 540.0F, 480.0F, 50, 50});
        }
    };
    support::ScreenHarness screen(script);
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    ASSERT_TRUE(screen.wait_for(dummy_shown, 15s).has_value()) << screen.client_output();
    auto conn = screen.server().connection(0);
    ASSERT_NE(conn, nullptr);

    // The mouse on the dummy: one Fireball at it.
    ASSERT_TRUE(screen.move_mouse(700, 360));
    std::this_thread::sleep_for(200ms);
    std::size_t mark = support::game_messages(*conn).size();
    ASSERT_TRUE(screen.key("1"));
    ASSERT_TRUE(wait_for_one<cm::UseAbility1>(*conn, mark)) << screen.client_output();
    // Time for a second copy to show, if one were sent.
    std::this_thread::sleep_for(500ms);
    auto sent = since(*conn, mark);
    ASSERT_EQ(count_of<cm::UseAbility1>(sent), 1U) << screen.client_output();
    for (const auto& m : sent) {
        if (const auto* use = std::get_if<cm::UseAbility1>(&m)) {
            EXPECT_EQ(use->target_id, kDummyId);
        }
    }
    (void)screen.screenshot("controls_fireball_cast");

    // On empty ground the key sends nothing: the ability needs a target.
    ASSERT_TRUE(screen.move_mouse(300, 200));
    std::this_thread::sleep_for(200ms);
    mark = support::game_messages(*conn).size();
    ASSERT_TRUE(screen.key("1"));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count_of<cm::UseAbility1>(since(*conn, mark)), 0U);

    // Holding W: Move frames, each with a frame time. The key is held until three have come,
    // however long the frames take.
    mark = support::game_messages(*conn).size();
    ASSERT_TRUE(screen.run_tool({"xdotool", "keydown", "w"}).has_value());
    const bool moved = wait_for_one<cm::Move>(*conn, mark, 3);
    ASSERT_TRUE(screen.run_tool({"xdotool", "keyup", "w"}).has_value());
    ASSERT_TRUE(moved) << screen.client_output();
    std::this_thread::sleep_for(200ms);
    sent = since(*conn, mark);
    EXPECT_GE(count_of<cm::Move>(sent), 3U);
    for (const auto& m : sent) {
        if (const auto* move = std::get_if<cm::Move>(&m)) {
            EXPECT_GT(move->dt, 0.0F);
            EXPECT_NEAR(move->dir_x, 0.0F, 1e-6);
            EXPECT_NEAR(move->dir_y, 1.0F, 1e-6);
        }
    }

    // A tap of Q: one left turn, byte for byte.
    mark = support::game_messages(*conn).size();
    ASSERT_TRUE(screen.key("q"));
    ASSERT_TRUE(wait_for_one<cm::Rotate>(*conn, mark)) << screen.client_output();
    // Time for a second one to show, if one were sent.
    std::this_thread::sleep_for(500ms);
    sent = since(*conn, mark);
    ASSERT_EQ(count_of<cm::Rotate>(sent), 1U);
    for (const auto& m : sent) {
        if (std::holds_alternative<cm::Rotate>(m)) {
            EXPECT_EQ(common::encode(m),
                      (common::Bytes{0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x41}));
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
