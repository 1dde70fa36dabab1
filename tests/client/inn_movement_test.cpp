// The inn's per-frame systems: the local player's predicted walk against the tile map, the
// server's inn messages, the portal buttons, the portal animation and the two HUD lines.

#include <string>

#include "common/encoding.hpp"
#include "tests/client/inn_support.hpp"

namespace inn_test {
namespace {

using engine::KeyCode;
using engine::Vec2;

// Walks the local player with held keys and checks where it ends up in server units, in which a
// tile is 32 wide. Each test enters an inn at a chosen point, calls walk() with a frame length
// that gives a known distance at 128 units a second, and compares with expect_at().
class InnMovement : public InnApp {
  protected:
    // Holds the keys for one frame of `dt` seconds, then lets go.
    void walk(const std::vector<KeyCode>& keys, double dt) {
        // The frame length is set before the keys go down, so the one update that sees them held
        // covers exactly `dt` seconds: 0.25 gives 32 units, one tile.
        support::set_frame_delta(app_, dt);
        for (KeyCode k : keys) {
            hold(k);
        }
        app_.update();
        for (KeyCode k : keys) {
            release(k);
        }
        // A frame of no length lets the releases be seen without moving anyone, so one walk's keys
        // do not carry into the next and an auto-run left on adds no distance.
        support::set_frame_delta(app_, 0.0);
        app_.update();
    }
    // Compares server coordinates, not the sprite's scene ones. The tolerance absorbs the rounding
    // of diagonal legs.
    void expect_at(Vec2 want) {
        const Vec2 got = local_server_pos();
        EXPECT_NEAR(got.x, want.x, 1e-3F);
        EXPECT_NEAR(got.y, want.y, 1e-3F);
    }
};

// A 10 × 10 floor with a wall down column 5.
common::InnLayout walled_column() {
    common::InnLayout l = floor_layout(10, 10);
    // The wall fills every row, so no slide along y can find a gap; the walker is confined to the
    // columns left of it.
    for (std::uint32_t r = 0; r < 10; ++r) {
        put(l, 5, r, tile::Wall{});
    }
    return l;
}

// From 144 on both axes the first candidate is about 166.6, which is column 5, row 5: a wall.
// Keeping x leaves column 4, row 5, which is floor, so the y part alone is taken, and it is not
// stretched to the full 32 units.
TEST_F(InnMovement, WalkingDiagonallyIntoAWallSlidesAlongIt) {
    enter_inn(walled_column(), centre(4), centre(4));
    // 0.25 s at 128 a second is 32 units; half of it, times √2, on each axis.
    walk({KeyCode::KeyD, KeyCode::KeyW}, 0.25);
    const float leg = 32.0F * 0.70710678F;
    expect_at({centre(4), centre(4) + leg});
    // Straight into the wall: nothing changes.
    walk({KeyCode::KeyD}, 0.25);
    expect_at({centre(4), centre(4) + leg});
    // Away from it: free.
    walk({KeyCode::KeyA}, 0.25);
    expect_at({centre(4) - 32.0F, centre(4) + leg});
}

TEST_F(InnMovement, WalkingDiagonallyIntoAWallRowSlidesAlongItSideways) {
    common::InnLayout l = floor_layout(10, 10);
    for (std::uint32_t c = 0; c < 10; ++c) {
        // A row of chests blocks the y part as the wall column blocked the x part, so here the
        // slide keeps y and takes x into column 5, row 4.
        put(l, c, 5, tile::Chest{});
    }
    enter_inn(l, centre(4), centre(4));
    walk({KeyCode::KeyD, KeyCode::KeyW}, 0.25);
    expect_at({centre(4) + 32.0F * 0.70710678F, centre(4)});
}

// Column 5 stops the x part and row 5 the y part, so the diagonal candidate and both slides land
// on walls and the player does not move at all.
TEST_F(InnMovement, DiagonallyIntoACornerStaysPut) {
    common::InnLayout l = walled_column();
    for (std::uint32_t c = 0; c < 10; ++c) {
        put(l, c, 5, tile::Wall{});
    }
    enter_inn(l, centre(4), centre(4));
    walk({KeyCode::KeyD, KeyCode::KeyW}, 0.25);
    expect_at({centre(4), centre(4)});
}

TEST_F(InnMovement, OnlyWallsChestsAndPositionsOutsideTheLayoutBlock) {
    struct Case {
        const char* name;
        common::InnTileKind kind;
        bool blocks;
    };
    const std::vector<Case> cases = {
        {"floor", tile::Floor{}, false},
        {"void", tile::Void{}, false},
        {"door", tile::Door{}, false},
        {"portal", tile::Portal{1}, false},
        {"decoration", tile::Decoration{}, false},
        {"spawn", tile::Spawn{}, false},
        {"counter", tile::Counter{}, false},
        {"wall", tile::Wall{}, true},
        {"chest", tile::Chest{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::InnLayout l = floor_layout(10, 10);
        // The kind under test lies directly right of the start and the walk is exactly one tile
        // long, so a free kind leaves the player on its centre, 176, and a blocking one at 144.
        put(l, 5, 4, c.kind);
        enter_inn(l, centre(4), centre(4));
        walk({KeyCode::KeyD}, 0.25);
        expect_at({c.blocks ? centre(4) : centre(5), centre(4)});
        // Leaving comes before the next entry because a snapshot received inside the inn replaces
        // the layout without moving the player or rebuilding the scene.
        engine::request_state(world(), GameState::CharacterSelect);
        app_.update();
    }
    // Column 5 of a five-column layout lies outside it.
    enter_inn(floor_layout(5, 10), centre(4), centre(4));
    // The candidate is again x 176, column 5, while the layout's columns run from 0 to 4.
    walk({KeyCode::KeyD}, 0.25);
    expect_at({centre(4), centre(4)});
}

TEST_F(InnMovement, FromBelowOrLeftOfTheAreaASlideKeepsToTheAxisItCanTake) {
    // Half a second up and right is 45.25 units on each axis. The candidate lands on a wall; an
    // axis slide that would keep the old, negative coordinate is not taken.
    const float leg = 64.0F * 0.70710678F;
    struct Case {
        const char* name;
        Vec2 from;
        // Wall tiles as column, then row.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> walls;
        Vec2 to;
    };
    const std::vector<Case> cases = {
        // Below the area: not sideways at y −10, but up along the y axis.
        {"below", {centre(4), -10.0F}, {{5, 1}}, {centre(4), leg - 10.0F}},
        // Left of it, with the sideways slide walled too: not up at x −10, so it stays.
        {"left", {-10.0F, centre(4)}, {{1, 5}, {1, 4}}, {-10.0F, centre(4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        common::InnLayout l = floor_layout(10, 10);
        for (const auto& [column, row] : c.walls) {
            put(l, column, row, tile::Wall{});
        }
        enter_inn(l, c.from.x, c.from.y);
        // Below: the candidate (189.25, 35.25) is the wall at column 5, row 1; going up alone
        // reaches (144, 35.25) in column 4, which is free. Left: the candidate (35.25, 189.25) is
        // the wall at column 1, row 5, and going right alone meets the one at row 4.
        walk({KeyCode::KeyD, KeyCode::KeyW}, 0.5);
        expect_at(c.to);
        engine::request_state(world(), GameState::CharacterSelect);
        app_.update();
    }
}

// The layout is 1920 by 1280 units, so its edge is not what stops the walk. One diagonal second
// adds about 90.5 on each axis, which would give 1710.5 and 1190.5 without the limits.
TEST_F(InnMovement, TheWalkStopsAt1632And1120EvenInAWiderLayout) {
    enter_inn(floor_layout(60, 40), 1620, 1100);
    walk({KeyCode::KeyD, KeyCode::KeyW}, 1.0);
    expect_at({1632, 1120});
    // Each axis is pushed once more on its own from the limit, to show that a straight walk is
    // held there as well.
    walk({KeyCode::KeyD}, 1.0);
    walk({KeyCode::KeyW}, 1.0);
    expect_at({1632, 1120});
    // And never below 0.
    walk({KeyCode::KeyA, KeyCode::KeyS}, 20.0);
    // Twenty seconds are about 1810 units on each axis, more than either coordinate held, so the
    // lower limit alone ends the walk.
    expect_at({0, 0});
}

TEST_F(InnMovement, ATwoSecondFrameMoves256UnitsAndOnlyItsEndIsTested) {
    common::InnLayout l = floor_layout(20, 4);
    for (std::uint32_t r = 0; r < 4; ++r) {
        // The wall covers x 128 to 160 in all four rows, so there is no way round it between the
        // start at 48 and the end at 304. The end is in column 9, which is floor; a walk tested in
        // smaller steps would stop before column 4.
        put(l, 4, r, tile::Wall{});
    }
    enter_inn(l, centre(1), centre(1));
    walk({KeyCode::KeyD}, 2.0);
    expect_at({centre(1) + 256.0F, centre(1)});
}

TEST_F(InnMovement, TheDirectionTurnsWithTheCameraAndAutoRunWalksForward) {
    enter_inn(floor_layout(10, 10), centre(4), centre(4));
    for (auto camera : world().query<client::plugins::GameCamera&>()) {
        // The yaw is set on the camera itself, since the walk's direction is derived from it: at
        // 90 degrees the key for up moves the player towards smaller x.
        camera->yaw_deg = 90.0F;
    }
    // Up on the screen of a camera turned a quarter is the scene's left.
    walk({KeyCode::KeyW}, 0.25);
    expect_at({centre(4) - 32.0F, centre(4)});

    for (auto camera : world().query<client::plugins::GameCamera&>()) {
        camera->yaw_deg = 0.0F;
    }
    // No key is held in the next walk, so all of its 32 units come from auto-run. The yaw is back
    // at 0 by then, so forward is towards larger y again.
    world().resource_mut<client::plugins::AutoRun>().on = true;
    walk({}, 0.25);
    expect_at({centre(4) - 32.0F, centre(4) + 32.0F});
}

// Three separate states each have to stop the walk. One position check after the three walks is
// enough, because a state that let its walk through would leave the player at least 32 units to
// the right.
TEST_F(InnMovement, DeathRebindingAndHudEditingHoldThePlayer) {
    enter_inn(floor_layout(10, 10), centre(4), centre(4));
    world().resource_mut<client::plugins::LocalPlayerDead>().dead = true;
    walk({KeyCode::KeyD}, 0.25);
    world().resource_mut<client::plugins::LocalPlayerDead>().dead = false;
    // While an action waits for its new key, a key press belongs to the rebinding and not to the
    // walk; an empty optional means that nothing is being rebound.
    world().resource_mut<client::plugins::RebindingAction>().action =
        client::plugins::Action::Ability1;
    walk({KeyCode::KeyD}, 0.25);
    world().resource_mut<client::plugins::RebindingAction>().action.reset();
    world().resource_mut<client::plugins::HudEditMode>().active = true;
    walk({KeyCode::KeyD}, 0.25);
    expect_at({centre(4), centre(4)});
    world().resource_mut<client::plugins::HudEditMode>().active = false;
    // The same walk with all three states cleared moves one tile, so it was they that held the
    // player and not the map or the keys.
    walk({KeyCode::KeyD}, 0.25);
    expect_at({centre(5), centre(4)});
}

// ---- messages ------------------------------------------------------------------------------

class InnMessages : public InnApp {
  protected:
    // The roster is filled in before entering because it is drawn and emptied on entry; later it
    // would wait for the next one. Two players share id 5 so that tests can tell "every sprite of
    // that id" from "the first". Time then stands still, and tests that need it set their own
    // frame length.
    void SetUp() override {
        InnApp::SetUp();
        world().resource_mut<client::PendingInnRoster>().players = {
            inn_player(5, 900, 600, "Bo"), inn_player(5, 910, 610, "Bo again"),
            inn_player(6, 1000, 600, "Cy")};
        enter_inn(floor_layout(10, 10), centre(4), centre(4));
        support::set_frame_delta(app_, 0.0);
    }
    // A sprite's place in the scene: server coordinates less (832, 576), with players at z 2.
    engine::Vec3 at(Entity e) { return transform(e).translation; }
    // Fails by exception when the notice text does not exist, so a missing HUD cannot pass for an
    // empty line.
    std::string notice_line() {
        return world().get<engine::Text>(all<inn::PortalNoticeText>().at(0))->sections[0].value;
    }
};

TEST_F(InnMessages, MovementRejectedSnapsTheLocalSprite) {
    frame({msg::MovementRejected{"blocked", 1000, 700}});
    // 1000 − 832 = 168 and 700 − 576 = 124. With frames of no length the sprite has to arrive at
    // once and not by walking there.
    EXPECT_EQ(transform(local()).translation, (engine::Vec3{168, 124, 2}));
    // Unusable positions change nothing.
    frame({msg::MovementRejected{"x", std::numeric_limits<float>::quiet_NaN(), 1}});
    // One coordinate that is not a number is enough to drop the whole message; the valid y of 1 is
    // not applied either.
    EXPECT_EQ(transform(local()).translation, (engine::Vec3{168, 124, 2}));
}

TEST_F(InnMessages, PlayerMovedJumpsEverySpriteOfThatIdButNeverTheLocalOne) {
    // Taken before the message, which also holds a move for the local id. That one is ignored,
    // since the local sprite is placed by its own walk and by rejected movements.
    const engine::Vec3 mine = at(local());
    frame({deltas({common::delta::PlayerMoved{5, 1200, 900},
                   common::delta::PlayerMoved{kLocalId, 100, 100},
                   common::delta::PlayerMoved{99, 100, 100}})});
    for (const Entity e : remotes_with(5)) {
        EXPECT_EQ(at(e), (engine::Vec3{368, 324, 2}));
    }
    EXPECT_EQ(remotes_with(5).size(), 2U);
    EXPECT_EQ(at(remotes_with(6).at(0)), (engine::Vec3{168, 24, 2}));
    EXPECT_EQ(at(local()), mine);
    // The move for the unknown id 99 creates nothing: the three remote sprites from the roster are
    // still all there are.
    EXPECT_EQ(all<inn::InnRemotePlayer>().size(), 3U);
}

TEST_F(InnMessages, JoinsSpawnOncePerIdAndNeverForTheLocalAccount) {
    common::PlayerSnapshot dee = inn_player(7, 832, 576, "Dee");
    common::PlayerSnapshot dee_again = inn_player(7, 0, 0, "Dee twice");
    // The deltas are applied in list order. The first join for id 7 wins, the second changes
    // neither its name nor its place, and the local id and the id 5 already shown add no sprite.
    frame({deltas({common::delta::PlayerJoined{dee}, common::delta::PlayerJoined{dee_again},
                   common::delta::PlayerJoined{inn_player(kLocalId, 0, 0, "Me")},
                   common::delta::PlayerJoined{inn_player(5, 0, 0, "Bo")},
                   // A move in the same message reaches the sprite that is still being spawned.
                   common::delta::PlayerMoved{7, 864, 608}})});
    ASSERT_EQ(remotes_with(7).size(), 1U);
    const Entity d = remotes_with(7).front();
    // Joined at (832, 576), which is the scene's origin, then moved to (864, 608), so 32 on each
    // axis shows that the move was applied after the join.
    EXPECT_EQ(at(d), (engine::Vec3{32, 32, 2}));
    EXPECT_EQ(transform(d).scale, (engine::Vec3{1, 1, 1}));
    EXPECT_EQ(world().get<engine::Text2d>(children(d).at(1))->text, "Dee");
    EXPECT_EQ(sprite(d).custom_size, (engine::Vec2{40, 40}));
    // The root mark is what gets a late joiner removed with the rest of the scene on leaving.
    EXPECT_TRUE(world().has<inn::InnRoot>(d));
    EXPECT_TRUE(remotes_with(kLocalId).empty());
    EXPECT_EQ(remotes_with(5).size(), 2U);
}

TEST_F(InnMessages, PlayerLeftRemovesTheFirstSpriteOfThatIdWithItsLabels) {
    const Entity first = remotes_with(5).at(0);
    const Entity second = remotes_with(5).at(1);
    // Looked up while the parent still lives, because its children cannot be listed once it is
    // gone.
    const Entity first_label = children(first).at(0);
    frame({deltas({common::delta::PlayerLeft{5}, common::delta::PlayerLeft{99},
                   common::delta::PlayerJoined{inn_player(8, 0, 0, "Eve")},
                   common::delta::PlayerLeft{8}})});
    EXPECT_FALSE(world().alive(first));
    EXPECT_FALSE(world().alive(first_label));
    EXPECT_EQ(remotes_with(5), (std::vector<Entity>{second}));
    // Player 8 joined and left within one message, so the departure has to find a sprite that the
    // same list has only just created.
    EXPECT_TRUE(remotes_with(8).empty());
    EXPECT_EQ(remotes_with(6).size(), 1U);
    EXPECT_EQ(all<LocalPlayer>().size(), 1U);
}

TEST_F(InnMessages, AWorldSnapshotLeavesForTheWorld) {
    frame({msg::WorldSnapshot{}});
    app_.update();
    EXPECT_EQ(state(), GameState::InWorld);
}

// The inn's messages begin with the snapshot that brought it: what came before, in the same
// burst, was meant for the state the client left.
TEST_F(InnMessages, MessagesFromBeforeTheInnSnapshotAreNotTheInns) {
    frame({msg::WorldSnapshot{}});
    app_.update();
    ASSERT_EQ(state(), GameState::InWorld);

    // A world snapshot, then the inn's: the inn wins and stays.
    frame({msg::WorldSnapshot{}, inn_snapshot(floor_layout(10, 10), centre(4), centre(4))});
    app_.update();
    ASSERT_EQ(state(), GameState::InInn);
    // Two more frames would show a world snapshot from the burst being handled late, which would
    // take the client out of the inn again.
    app_.update();
    app_.update();
    EXPECT_EQ(state(), GameState::InInn);
    EXPECT_EQ(all<LocalPlayer>().size(), 1U);

    // Back to the world; a shard's join just before the inn snapshot is not drawn in the inn,
    // a join just after it is.
    frame({msg::WorldSnapshot{}});
    app_.update();
    ASSERT_EQ(state(), GameState::InWorld);
    // The position in the burst decides: id 9 joins before the inn snapshot and id 10 after it.
    frame({deltas({common::delta::PlayerJoined{inn_player(9, 640, 480, "Shard")}}),
           inn_snapshot(floor_layout(10, 10), centre(4), centre(4)),
           deltas({common::delta::PlayerJoined{inn_player(10, 832, 576, "Late")}})});
    app_.update();
    app_.update();
    ASSERT_EQ(state(), GameState::InInn);
    EXPECT_TRUE(remotes_with(9).empty());
    EXPECT_EQ(remotes_with(10).size(), 1U);
}

TEST_F(InnMessages, AnErrorShowsForFourSecondsAndASecondOneRestartsThem) {
    frame({msg::Error{3, "World is full"}});
    EXPECT_EQ(notice_line(), "World is full");
    support::set_frame_delta(app_, 3.0);
    app_.update();
    EXPECT_EQ(notice_line(), "World is full");
    // Time stops for the frame that brings the second error, so its four seconds are counted from
    // zero.
    support::set_frame_delta(app_, 0.0);
    frame({msg::Error{4, "Try again"}});
    EXPECT_EQ(notice_line(), "Try again");
    // 3.5 seconds are within the second error's four, but 6.5 after the first, so a timer that had
    // not restarted would already have cleared the line. The further 0.5 reaches exactly 4.0,
    // which counts as expired.
    support::set_frame_delta(app_, 3.5);
    app_.update();
    EXPECT_EQ(notice_line(), "Try again");
    support::set_frame_delta(app_, 0.5);
    app_.update();
    EXPECT_EQ(notice_line(), "");
    EXPECT_FALSE(world().resource<inn::PortalNotice>().notice.has_value());
}

TEST_F(InnMessages, AnEmptyErrorEmptiesTheLineAtOnceWhileItsTimerRuns) {
    frame({msg::Error{1, "First"}});
    frame({msg::Error{2, ""}});
    EXPECT_EQ(notice_line(), "");
    // The empty text is a notice of its own with a running timer; it replaces the first one and is
    // dropped after four seconds like any other.
    ASSERT_TRUE(world().resource<inn::PortalNotice>().notice.has_value());
    support::set_frame_delta(app_, 4.0);
    app_.update();
    EXPECT_FALSE(world().resource<inn::PortalNotice>().notice.has_value());
}

TEST_F(InnMessages, ANoticeStillRunningShowsAgainOnTheNextEntry) {
    frame({msg::Error{1, "Closed"}});
    frame({msg::WorldSnapshot{}});
    app_.update();
    // One second passes outside the inn, less than the notice's four, so it is still pending when
    // the HUD is built anew.
    support::set_frame_delta(app_, 1.0);
    app_.update();
    support::set_frame_delta(app_, 0.0);
    enter_inn(floor_layout(4, 4), 0, 0);
    EXPECT_EQ(notice_line(), "Closed");
}

TEST_F(InnMessages, APortalButtonSendsConnectOnceOnThePress) {
    // Stays unset if no button has world 3; the check that it is alive then ends the test.
    Entity three;
    for (auto [e, b] : world().query<Entity, const inn::PortalBtn&>()) {
        if (b.world_id == 3) {
            three = e;
        }
    }
    ASSERT_TRUE(world().alive(three));
    // The press is set directly on the button, so the test needs no mouse position or UI layout.
    world().insert(three, engine::Interaction::Pressed);
    app_.update();
    const std::vector<common::ClientMsg> out = sent();
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0], common::ClientMsg{common::client_msg::Connect{3}});
    // On the wire: the Connect tag as four bytes, then the world.
    EXPECT_EQ(common::encode(out[0]), (common::Bytes{0x08, 0x00, 0x00, 0x00, 0x03}));
    // Held down, nothing more.
    app_.update();
    EXPECT_TRUE(sent().empty());
}

TEST_F(InnMessages, PortalsStepThroughTheirRowOneCellPerFrameAtMost) {
    // The inn entered in SetUp has no portal, so it is left and another one entered.
    engine::request_state(world(), GameState::CharacterSelect);
    app_.update();
    common::InnLayout l = floor_layout(10, 10);
    put(l, 3, 5, tile::Portal{3});
    enter_inn(l, 0, 0);
    const Entity portal = all<inn::AnimatedPortal>().at(0);
    const auto cell = [&] { return sprite(portal).texture_atlas->index; };
    // World 3 uses row 2 of the portal sheet, and rows hold four cells, so its animation runs from
    // 8 to 11 and then back to 8.
    EXPECT_EQ(cell(), 8U);
    // One frame of 0.1 seconds is shorter than the animation's period; the second brings the sum
    // to 0.2 and past it.
    support::set_frame_delta(app_, 0.1);
    app_.update();
    EXPECT_EQ(cell(), 8U);
    app_.update();
    EXPECT_EQ(cell(), 9U);
    // Several periods in one frame: still one step.
    support::set_frame_delta(app_, 1.0);
    app_.update();
    EXPECT_EQ(cell(), 10U);
    app_.update();
    EXPECT_EQ(cell(), 11U);
    app_.update();
    EXPECT_EQ(cell(), 8U);
}

TEST_F(InnMessages, TheNetworkLineFollowsNetStats) {
    const Entity line = all<inn::StatsText>().at(0);
    const auto section = [&] { return world().get<engine::Text>(line)->sections.at(0); };
    auto& stats = world().resource_mut<client::NetStats>();
    stats.connected = true;
    stats.fps = 60;
    stats.rtt_ms = 42;
    app_.update();
    EXPECT_EQ(section().value, "60 fps  42ms  Connected");
    EXPECT_EQ(section().color, (engine::Color{0.4F, 0.7F, 0.45F, 1.0F}));

    world().resource_mut<client::NetStats>().connected = false;
    app_.update();
    // The rates are still 60 and 42 in NetStats; while disconnected they are replaced by dashes.
    EXPECT_EQ(section().value, "-- fps  --ms  Disconnected");
    EXPECT_EQ(section().color, (engine::Color{0.85F, 0.35F, 0.15F, 1.0F}));

    // Frames without a change of NetStats leave the line alone, even when it was edited.
    world().get_mut<engine::Text>(line)->sections[0].value = "edited";
    app_.update();
    // The edit survives because the line is rewritten on a change of NetStats and not on every
    // frame.
    EXPECT_EQ(section().value, "edited");
}

}  // namespace
}  // namespace inn_test
