// The inn of the real client in a real X11 window: an inn snapshot of a 52 × 36 layout shows the
// portal list with its seven buttons over floor squares of their exact shades, and a tap of Space
// on a world-1 portal tile asks the server for world 1. The picture is kept in the build's
// test-output/screens folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "client/plugins/inn.hpp"
#include "engine/render/renderer.hpp"
#include "tests/support/screen_harness.hpp"

namespace {

using namespace std::chrono_literals;
using support::drawn;
using support::Rgb;
using support::Screenshot;
namespace cm = common::client_msg;
namespace sm = common::server_msg;
namespace inn = client::plugins::inn;
namespace tile = common::tile;

constexpr std::uint64_t kAccount = 4242;
// The player's tile: a world-1 portal on row 5.
constexpr std::uint32_t kColumn = 3;
constexpr std::uint32_t kRow = 5;
const Rgb kClear{engine::kClearColor[0], engine::kClearColor[1], engine::kClearColor[2]};

common::Character arin() {
    common::Character c;
    c.id = 11;
    c.name = "Arin";
    c.discriminator = 7;
    c.character_class = common::CharacterClass::Warrior;
    c.color = common::PlayerColor{255, 255, 255};
    return c;
}

common::InnLayout inn_layout() {
    common::InnLayout l;
    l.width = 52;
    l.height = 36;
    l.tiles.assign(52U * 36U, tile::Floor{});
    const auto put = [&](std::uint32_t c, std::uint32_t r, common::InnTileKind k) {
        l.tiles[r * 52U + c] = k;
    };
    for (std::uint32_t c = 0; c < 52; ++c) {
        put(c, 0, tile::Wall{});
        put(c, 35, tile::Wall{});
    }
    for (std::uint32_t r = 0; r < 36; ++r) {
        put(0, r, tile::Wall{});
        put(51, r, tile::Wall{});
    }
    for (std::uint32_t c = 2; c <= 4; ++c) {
        put(c, kRow, tile::Portal{1});
    }
    for (std::uint32_t c = 10; c <= 13; ++c) {
        put(c, 9, tile::Counter{});
    }
    put(16, 11, tile::Chest{});
    return l;
}

// Where the centre of tile (column, row) lies on the screen once the camera stands on the
// player: the player's tile centre is the window's centre.
struct Spot {
    int x;
    int y;
};
Spot tile_on_screen(std::uint32_t column, std::uint32_t row) {
    const int dx = 32 * (static_cast<int>(column) - static_cast<int>(kColumn));
    const int dy = 32 * (static_cast<int>(row) - static_cast<int>(kRow));
    return {640 + dx, 360 - dy};
}

// Floor tiles in view (well clear of the player, the portals, the HUD bars and the furniture).
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> kFloorTiles{
    {{6, 7}, {7, 7}, {8, 2}, {20, 12}, {21, 12}, {9, 14}}};

bool floor_in_place(const Screenshot& s) {
    return std::all_of(kFloorTiles.begin(), kFloorTiles.end(), [&](const auto& t) {
        const Spot p = tile_on_screen(t.first, t.second);
        return support::near(s.at(p.x, p.y), drawn(inn::floor_color(t.first, t.second)), 1);
    });
}

// The seven portal buttons in their colours along the top bar.
const std::array<engine::Color, 7> kButtonColors{{{0.28F, 0.28F, 0.28F, 1.0F},
                                                  {0.15F, 0.45F, 0.9F, 1.0F},
                                                  {0.8F, 0.18F, 0.18F, 1.0F},
                                                  {0.7F, 0.5F, 0.05F, 1.0F},
                                                  {0.38F, 0.38F, 0.43F, 1.0F},
                                                  {0.3F, 0.3F, 0.36F, 1.0F},
                                                  {0.1F, 0.32F, 0.14F, 1.0F}}};

// Waits until the server has received a message of type M; all of them received by then.
template <class M>
std::vector<common::ClientMsg> wait_for(support::ServerConnection& conn) {
    for (;;) {
        auto msgs = support::game_messages(conn);
        if (std::any_of(msgs.begin(), msgs.end(),
                        [](const common::ClientMsg& m) { return std::holds_alternative<M>(m); })) {
            return msgs;
        }
        if (!conn.wait_for_messages(conn.messages().size() + 1, 5s)) {
            return {};
        }
    }
}

TEST(InnOnScreen, ThePortalListOverTheFloorAndSpaceOnAPortalAsksForItsWorld) {
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", kAccount, "arin"}};
    script.on_message = [](support::ServerConnection& c, const common::ClientMsg& m) {
        if (std::holds_alternative<cm::RequestCharacterList>(m)) {
            c.send(sm::CharacterCreated{arin()});
            c.send(sm::InnSnapshot{inn_layout(), 32.0F * kColumn + 16.0F, 32.0F * kRow + 16.0F});
        }
    };
    support::ScreenHarness screen(script);
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();

    const auto shot = screen.wait_for(floor_in_place, 15s);
    ASSERT_TRUE(shot.has_value()) << screen.client_output();
    (void)screen.screenshot("inn_entry");

    // "PORTALS" in its muted gold at the bar's left, then the seven buttons.
    EXPECT_GT(shot->count_near(180, 8, 290, 32, drawn({0.65F, 0.5F, 0.25F, 1.0F}), 40), 15);
    int last_x = 0;
    for (const engine::Color& c : kButtonColors) {
        const Rgb want = drawn(c);
        EXPECT_GT(shot->count_near(0, 4, 1280, 36, want, 2), 400) << want;
        // The buttons run left to right: the first column of this colour lies past the last one.
        int first = -1;
        for (int x = 0; x < 1280 && first < 0; ++x) {
            if (support::near(shot->at(x, 10), want, 2)) {
                first = x;
            }
        }
        EXPECT_GT(first, last_x) << want;
        last_x = first;
    }
    // Left of the inn's first column lies the clear colour; the wall ring is drawn over.
    const Spot outside = tile_on_screen(0, 12);
    EXPECT_EQ(shot->at(outside.x - 40, outside.y), kClear);
    EXPECT_NE(shot->at(outside.x, outside.y), kClear);
    // The hero stands at the centre, over its portal.
    EXPECT_NE(shot->at(640, 360), drawn(inn::floor_color(kColumn, kRow)));

    auto conn = screen.server().connection(0);
    ASSERT_NE(conn, nullptr);
    const std::size_t before = support::game_messages(*conn).size();
    ASSERT_TRUE(screen.key("space"));
    const auto msgs = wait_for<cm::Connect>(*conn);
    ASSERT_FALSE(msgs.empty()) << screen.client_output();
    std::vector<cm::Connect> connects;
    for (std::size_t i = before; i < msgs.size(); ++i) {
        if (const auto* c = std::get_if<cm::Connect>(&msgs[i])) {
            connects.push_back(*c);
        }
    }
    ASSERT_EQ(connects.size(), 1U);
    EXPECT_EQ(connects[0].world_id, 1);
}

// One burst ends in the inn: a world snapshot, a shard's join, then the inn snapshot. The inn is
// entered and stays, and the shard's player is not drawn in it; Space on the portal still asks
// for its world.
TEST(InnOnScreen, MessagesBeforeTheInnSnapshotStayOutOfTheInn) {
    constexpr std::uint32_t kShardColumn = 6;
    support::Script script;
    script.handshake_reply =
        std::vector<common::ServerMsg>{sm::HandshakeOk{14}, sm::LoginOk{"tok", kAccount, "arin"}};
    script.on_message = [](support::ServerConnection& c, const common::ClientMsg& m) {
        if (!std::holds_alternative<cm::RequestCharacterList>(m)) {
            return;
        }
        common::PlayerSnapshot shard_player;
        shard_player.id = 99;
        shard_player.name = "Shard";
        shard_player.x = 32.0F * kShardColumn + 16.0F;
        shard_player.y = 32.0F * kRow + 16.0F;
        c.send(sm::CharacterCreated{arin()});
        c.send(sm::WorldSnapshot{});
        c.send(sm::DeltaUpdate{{common::delta::PlayerJoined{shard_player}}});
        c.send(sm::InnSnapshot{inn_layout(), 32.0F * kColumn + 16.0F, 32.0F * kRow + 16.0F});
    };
    support::ScreenHarness screen(script);
    if (!screen.skip_reason().empty()) {
        GTEST_SKIP() << screen.skip_reason();
    }
    ASSERT_TRUE(screen.start_client()) << screen.client_output();
    ASSERT_TRUE(screen.wait_for(floor_in_place, 15s)) << screen.client_output();

    // Space on the portal is the inn's: once it is asked for, the inn has long had its first
    // frames, and it is still on screen.
    auto conn = screen.server().connection(0);
    ASSERT_NE(conn, nullptr);
    ASSERT_TRUE(screen.key("space"));
    ASSERT_FALSE(wait_for<cm::Connect>(*conn).empty()) << screen.client_output();
    const auto shot = screen.screenshot("inn_after_burst");
    ASSERT_TRUE(shot);
    EXPECT_TRUE(floor_in_place(*shot));
    const Spot shard = tile_on_screen(kShardColumn, kRow);
    EXPECT_TRUE(
        support::near(shot->at(shard.x, shard.y), drawn(inn::floor_color(kShardColumn, kRow)), 1))
        << "the shard's player is drawn in the inn";
}

}  // namespace

int main(int argc, char** argv) { return support::screen_test_main(argc, argv); }
