// The interact key: in the inn the first portal tile among the nine around the player sends
// Connect; in a world shard standing inside a portal's radius sends LeaveWorld.

#include <optional>

#include "tests/client/inn_support.hpp"

namespace inn_test {
namespace {

using engine::KeyCode;
namespace cm = common::client_msg;

// Finds out what one press of the interact key sends from a given tile of the inn. press_on places
// the player on the centre of the tile, throws away what the arrival sent, taps the key and
// returns the messages. It then leaves for character select, so that the next call enters again
// with its own layout and one app can serve many cases. Tests that need the key held over frames,
// or a position beyond the tiles, enter the inn themselves. The second fixture does the same job
// for portals in a world shard, where reach is a radius and not a tile.
class InteractInInn : public InnApp {
  protected:
    // What one press of the key sends, standing on tile (column, row).
    std::vector<common::ClientMsg> press_on(const common::InnLayout& l, std::uint32_t column,
                                            std::uint32_t row, KeyCode key = KeyCode::Space) {
        enter_inn(l, centre(column), centre(row));
        (void)sent();
        tap(key);
        std::vector<common::ClientMsg> out = sent();
        engine::request_state(world(), GameState::CharacterSelect);
        app_.update();
        return out;
    }
};

// The search runs from row - 1 to row + 1 and, within a row, from column - 1 to column + 1; the
// first portal it meets is used. For a player on (4, 4) it starts at (3, 3) and ends at (5, 5), so
// being nearer gives a portal no advantage.
TEST_F(InteractInInn, TheFirstPortalOfTheNineFromTheRowBelowDecides) {
    struct Portal {
        std::uint32_t column;
        std::uint32_t row;
        std::uint8_t world_id;
    };
    struct Case {
        const char* name;
        std::vector<Portal> portals;
        std::uint32_t column;
        std::uint32_t row;
        // Empty means that nothing may be sent. An optional is needed because 0 is a valid world
        // and cannot stand for "none".
        std::optional<std::uint8_t> sent;
    };
    // In the second and third cases the expected portal is placed last, so the order of placing
    // cannot be what decides. In the corner cases part of the nine tiles lies outside the 10 by 10
    // layout: from (0, 0) the search would begin at (-1, -1), and those tiles must be skipped
    // without losing the real neighbour.
    const std::vector<Case> cases = {
        {"on a portal", {{4, 4, 2}}, 4, 4, 2},
        {"the row below beats the own tile", {{4, 4, 1}, {3, 3, 5}}, 4, 4, 5},
        {"left before right in a row", {{5, 3, 6}, {3, 3, 4}}, 4, 4, 4},
        {"the own row before the row above", {{5, 4, 3}, {3, 5, 2}}, 4, 4, 3},
        {"a diagonal counts", {{5, 5, 4}}, 4, 4, 4},
        {"two tiles away is too far", {{6, 4, 1}, {4, 2, 1}}, 4, 4, std::nullopt},
        {"bottom-left corner", {{1, 1, 3}}, 0, 0, 3},
        {"top-right corner", {{8, 8, 6}}, 9, 9, 6},
        {"world 0", {{4, 3, 0}}, 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new layout for each case keeps the portals of earlier cases out of the search.
        common::InnLayout l = floor_layout(10, 10);
        for (const Portal& p : c.portals) {
            put(l, p.column, p.row, tile::Portal{p.world_id});
        }
        const std::vector<common::ClientMsg> out = press_on(l, c.column, c.row);
        if (c.sent.has_value()) {
            ASSERT_EQ(out.size(), 1U);
            EXPECT_EQ(out[0], common::ClientMsg{cm::Connect{*c.sent}});
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST_F(InteractInInn, OnlyAFreshPressSendsAndEachPressSendsAgain) {
    common::InnLayout l = floor_layout(10, 10);
    put(l, 4, 4, tile::Portal{1});
    enter_inn(l, centre(4), centre(4));
    // Holding the key for three frames sends one Connect, since the press counts and not the key
    // being down.
    hold(KeyCode::Space);
    app_.update();
    app_.update();
    app_.update();
    EXPECT_EQ(sent().size(), 1U);
    // The release gets a frame of its own, so the following tap is a new press.
    release(KeyCode::Space);
    app_.update();
    tap(KeyCode::Space);
    EXPECT_EQ(sent().size(), 1U);
    // Death does not stop it in the inn.
    world().resource_mut<client::plugins::LocalPlayerDead>().dead = true;
    tap(KeyCode::Space);
    EXPECT_EQ(sent().size(), 1U);
}

TEST_F(InteractInInn, TheReboundKeyAloneInteractsAndNothingWhileRebindingOrEditing) {
    common::InnLayout l = floor_layout(10, 10);
    put(l, 4, 4, tile::Portal{1});
    // Interact moves to F. Space then has to be dead on the very tile where F sends.
    world()
        .resource_mut<client::plugins::KeyBindings>()
        .bindings[client::plugins::Action::Interact] = KeyCode::KeyF;
    EXPECT_TRUE(press_on(l, 4, 4, KeyCode::Space).empty());
    EXPECT_EQ(press_on(l, 4, 4, KeyCode::KeyF).size(), 1U);

    // An empty map is different from a rebound one: with no entry for the action, the default key
    // applies again.
    world().resource_mut<client::plugins::KeyBindings>().bindings.clear();
    // A map without the action falls back to Space.
    EXPECT_EQ(press_on(l, 4, 4, KeyCode::Space).size(), 1U);
    // A different action is being rebound here, which shows that any rebinding in progress blocks
    // the key, not just one of Interact itself. The map is still empty and Space worked a moment
    // ago, so the silence comes from the gate.
    world().resource_mut<client::plugins::RebindingAction>().action =
        client::plugins::Action::Ability2;
    EXPECT_TRUE(press_on(l, 4, 4).empty());
    // Ended before the HUD gate is tried, so that each gate is tested alone.
    world().resource_mut<client::plugins::RebindingAction>().action.reset();
    world().resource_mut<client::plugins::HudEditMode>().active = true;
    EXPECT_TRUE(press_on(l, 4, 4).empty());
}

TEST_F(InteractInInn, FarOutsideTheLayoutNothingIsFoundAndNothingBreaks) {
    common::InnLayout l = floor_layout(10, 10);
    // The one portal sits in the corner opposite the player, far outside the nine tiles searched.
    put(l, 9, 9, tile::Portal{1});
    EXPECT_TRUE(press_on(l, 0, 0).empty());
    enter_inn(l, 0, 0);
    // Snapped by the server far beyond any tile: the index saturates, nothing is read.
    frame({msg::MovementRejected{"", 3.0e38F, -3.0e38F}});
    // Both coordinates are finite floats but far outside the integer range, one at each end.
    // Converting such a value directly is undefined behaviour in C++, so the tile index has to be
    // limited first, and stepping to the neighbours must not overflow it.
    tap(KeyCode::Space);
    EXPECT_TRUE(sent().empty());
}

// ---- in a world shard -----------------------------------------------------------------------

class InteractInWorld : public InnApp {
  protected:
    // Enters a shard with the local player at server (x, y) and these portals.
    void enter_world(float x, float y, std::vector<common::ZonePortal> portals) {
        // The snapshot lists a single player, with the local id, so the client takes that one as
        // its own.
        msg::WorldSnapshot s;
        common::PlayerSnapshot me = inn_player(kLocalId, x, y, "Arin");
        s.state.players = {me};
        s.state.portals = std::move(portals);
        frame({s});
        app_.update();
        // Several tests expect silence, and they would pass for the wrong reason if the world had
        // not been entered, so the state is checked here.
        ASSERT_EQ(state(), GameState::InWorld);
        (void)sent();
    }
    // Presses once and counts only LeaveWorld, so a message of another kind does not disturb the
    // result.
    std::size_t leaves_after_press() {
        tap(KeyCode::Space);
        std::size_t n = 0;
        for (const common::ClientMsg& m : sent()) {
            n += std::holds_alternative<cm::LeaveWorld>(m) ? 1 : 0;
        }
        return n;
    }
};

// The offsets are 503 - 500 = 3 and 484 - 480 = 4, so the distance is exactly 5 and equals the
// radius. The first portal is about 557 away with a radius of 400; missing it must not end the
// search.
TEST_F(InteractInWorld, APortalWhoseRadiusIsExactlyTheDistanceIsReached) {
    // Distance 5 from the second portal, which alone is in reach: its boundary counts.
    enter_world(503, 484, {{100, 100, 400}, {500, 480, 5}});
    EXPECT_EQ(leaves_after_press(), 1U);
}

// The distances to the second and third portals are 5 and 0, so both are in reach. One press still
// means one LeaveWorld.
TEST_F(InteractInWorld, SeveralPortalsInReachSendOneMessage) {
    enter_world(503, 484, {{100, 100, 400}, {500, 480, 5}, {503, 484, 1}});
    EXPECT_EQ(leaves_after_press(), 1U);
}

// The same distance of 5 against a radius of 4.999 just misses, and the other portal is about 698
// away with a radius of 100.
TEST_F(InteractInWorld, OutsideEveryRadiusNothingIsSent) {
    enter_world(503, 484, {{500, 480, 4.999F}, {0, 0, 100}});
    EXPECT_EQ(leaves_after_press(), 0U);
}

// The player stands on the portal's centre throughout, and each gate is closed alone and opened
// again. The last press, with all gates open, sends its message and so shows that the earlier
// silence was not for want of a portal. Unlike in the inn, death does block the key here.
TEST_F(InteractInWorld, DeathRebindingAndHudEditingKeepThePlayerInTheWorld) {
    enter_world(480, 480, {{480, 480, 32}});
    world().resource_mut<client::plugins::LocalPlayerDead>().dead = true;
    EXPECT_EQ(leaves_after_press(), 0U);
    world().resource_mut<client::plugins::LocalPlayerDead>().dead = false;
    world().resource_mut<client::plugins::RebindingAction>().action =
        client::plugins::Action::Interact;
    EXPECT_EQ(leaves_after_press(), 0U);
    world().resource_mut<client::plugins::RebindingAction>().action.reset();
    world().resource_mut<client::plugins::HudEditMode>().active = true;
    EXPECT_EQ(leaves_after_press(), 0U);
    world().resource_mut<client::plugins::HudEditMode>().active = false;
    EXPECT_EQ(leaves_after_press(), 1U);
}

TEST_F(InteractInWorld, TheInnSystemStaysQuietInTheWorld) {
    // A layout with a portal under the world player's inn-converted position.
    common::InnLayout l = floor_layout(60, 60);
    // Every tile becomes a portal, so the test does not depend on which tile the world position
    // converts to.
    for (auto& t : l.tiles) {
        t = tile::Portal{2};
    }
    frame({inn_snapshot(l, 0, 0)});
    app_.update();
    // The world has no portals of its own, so anything sent now would have to come from the inn's
    // search over the layout received before.
    enter_world(480, 480, {});
    tap(KeyCode::Space);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace inn_test
