// The world's message systems: server messages become client state, in every state where they
// apply, and ids are found within one run of the handler as well.

#include <cmath>
#include <limits>

#include "tests/client/world_support.hpp"
#include "tests/support/log_capture.hpp"

namespace world_test {
namespace {

using client::plugins::AutoRun;
using client::plugins::HitFlash;
using client::plugins::LevelUpEvent;
using client::plugins::LocalAccountId;
using client::plugins::LocalPlayerDead;
using client::plugins::LocalPlayerHp;
using client::plugins::PendingWorldSpawn;
using client::plugins::PlayerDiedEvent;
using client::plugins::TeleportLerp;
using common::delta::DummyMoved;
using common::delta::PlayerJoined;
using common::delta::PlayerLeft;
using common::delta::PlayerMoved;
using engine::Vec2;

// Feeds server messages into the world plugin one frame at a time and checks the resources,
// entities, components and events that result. Server coordinates arrive shifted: subtracting 480
// from each axis gives the world position, so (500, 480) becomes (20, 0). A snapshot only stores
// data and requests a state, and the change shows after one more update, which is why many tests
// call app_.update() before they look. Several tests put many messages into a single frame,
// because later entries must already see what earlier ones spawned or removed. The two constants
// stand for the bad coordinates a message can carry.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Adds nothing to the shared fixture except a suite name of its own for these tests.
class WorldMessages : public WorldApp {};

TEST_F(WorldMessages, LoginOkNamesTheLocalAccountInAnyState) {
    // The account starts as the fixture's own id, so the 5 seen afterwards can only come from the
    // message.
    EXPECT_EQ(world().resource<LocalAccountId>().id, kLocalId);
    frame({msg::LoginOk{"t", 5, "x"}});
    EXPECT_EQ(world().resource<LocalAccountId>().id, 5U);
    EXPECT_EQ(state(), GameState::Title);
}

TEST_F(WorldMessages, InnSnapshotStoresTheLayoutAndTheRawPositionAndEntersTheInn) {
    msg::InnSnapshot inn;
    inn.layout.width = 3;
    inn.layout.seed = 42;
    inn.your_x = 900;
    inn.your_y = 600;
    frame({inn});
    ASSERT_TRUE(world().contains_resource<client::CurrentInnLayout>());
    EXPECT_EQ(world().resource<client::CurrentInnLayout>().layout.seed, 42U);
    // Kept in server coordinates: 900 stays 900 and is not shifted by 480.
    EXPECT_EQ(world().resource<client::LocalCharacter>().x, 900.0F);
    EXPECT_EQ(world().resource<client::LocalCharacter>().y, 600.0F);
    // The message only requests the inn. The state changes in the next update.
    app_.update();
    EXPECT_EQ(state(), GameState::InInn);

    // A position that is not a number is dropped; the layout and the state change still count.
    inn.your_x = kNaN;
    inn.layout.seed = 43;
    frame({inn});
    EXPECT_EQ(world().resource<client::LocalCharacter>().x, 900.0F);
    EXPECT_EQ(world().resource<client::CurrentInnLayout>().layout.seed, 43U);
}

TEST_F(WorldMessages, WorldSnapshotFillsTheListsAndTheShardAndEntersTheWorld) {
    msg::WorldSnapshot s;
    s.state.shard_id = 4;
    s.state.players = {player(kLocalId, 480, 480), player(9, 500, 500)};
    // The second portal has an infinite coordinate and must be left out, so one of the two
    // remains.
    s.state.portals = {common::ZonePortal{1, 2, 3}, common::ZonePortal{kInf, 2, 3}};
    frame({s});
    // Read before the next update, while the players still wait. Entering the world then spawns
    // them and empties the list.
    EXPECT_EQ(world().resource<PendingWorldSpawn>().players.size(), 2U);
    EXPECT_EQ(world().resource<client::CurrentShardId>().id, 4);
    ASSERT_EQ(world().resource<client::CurrentWorldPortals>().portals.size(), 1U);
    EXPECT_EQ(world().resource<client::CurrentWorldPortals>().portals[0].x, 1.0F);
    app_.update();
    EXPECT_EQ(state(), GameState::InWorld);
    EXPECT_TRUE(world().resource<PendingWorldSpawn>().players.empty());
    // The snapshot entry with the local account's id becomes the local player, and the other one a
    // remote player.
    EXPECT_EQ(all<LocalPlayer>().size(), 1U);
    EXPECT_EQ(remotes_with(9).size(), 1U);
}

// A snapshot far over the cap keeps only what can be spawned at the next entry: the first 1024
// players with a finite position, each id once; the rest is counted.
TEST_F(WorldMessages, ASnapshotOverTheCapKeepsOnlyWhatCanBeSpawned) {
    // The second entry repeats the local id at another place and the third has an infinite x.
    // Neither may take up a slot, nor be counted as refused.
    std::vector<common::PlayerSnapshot> crowd{player(kLocalId, 480, 480), player(kLocalId, 0, 0),
                                              player(3, kInf, 0)};
    // Adds 3 * 1024 = 3072 distinct players, far more than fit.
    for (std::uint64_t id = 1000; id < 1000 + 3 * client::plugins::kMaxPlayers; ++id) {
        crowd.push_back(player(id, 0, 0));
    }
    frame({world_snapshot(crowd, 1)});
    const auto& pending = world().resource<PendingWorldSpawn>();
    ASSERT_EQ(pending.players.size(), client::plugins::kMaxPlayers);
    // The first entry for an id wins: x is 480 and not the 0 of the repeated entry.
    EXPECT_EQ(pending.players[0].x, 480.0F);
    EXPECT_EQ(pending.players[1].id, 1000U);
    // The local player takes one of the 1024 slots, leaving 1023 for the ids from 1000 on, so the
    // last one kept is 2022.
    EXPECT_EQ(pending.players.back().id, 1000U + client::plugins::kMaxPlayers - 2);
    // There are 1 + 3072 = 3073 usable entries. Taking away the 1024 kept leaves 2049 over the
    // cap.
    EXPECT_EQ(pending.beyond_cap, 2 * client::plugins::kMaxPlayers + 1);
}

TEST_F(WorldMessages, ASnapshotInsideTheWorldWaitsForTheNextEntry) {
    enter_world({player(kLocalId, 480, 480)});
    frame({world_snapshot({player(kLocalId, 480, 480), player(9, 0, 0)}, 2)});
    app_.update();
    // The shard id changes at once, but the player list is used only on entry. Player 9 therefore
    // stays in the list, and the existing local player is not spawned a second time.
    EXPECT_EQ(world().resource<client::CurrentShardId>().id, 2);
    EXPECT_EQ(world().resource<PendingWorldSpawn>().players.size(), 2U);
    EXPECT_TRUE(remotes_with(9).empty());
    EXPECT_EQ(all<LocalPlayer>().size(), 1U);
}

TEST_F(WorldMessages, AJoinInTheSnapshotsFrameIsNotSpawnedAndItsMovesAreDropped) {
    msg::InnSnapshot inn;
    frame({inn});
    app_.update();
    ASSERT_EQ(state(), GameState::InInn);
    // The handler sees all of this while the state is still the inn. The join is refused there,
    // and the moves find no entities, since the snapshot's players are spawned only on entry.
    frame({world_snapshot({player(kLocalId, 480, 480), player(9, 500, 500)}),
           deltas({PlayerJoined{player(10, 400, 400)}, PlayerMoved{9, 510, 510},
                   PlayerMoved{kLocalId, 490, 490}})});
    app_.update();
    ASSERT_EQ(state(), GameState::InWorld);
    EXPECT_TRUE(remotes_with(10).empty());
    ASSERT_EQ(remotes_with(9).size(), 1U);
    // Empty buffers show that the moves were not held back and applied after the spawn. Player 9
    // starts where the snapshot put it.
    EXPECT_TRUE(buffer(remotes_with(9)[0]).samples.empty());
    EXPECT_TRUE(buffer(only_local()).samples.empty());
}

TEST_F(WorldMessages, AJoinedPlayerIsFoundByTheRestOfTheSameRun) {
    enter_world({player(kLocalId, 480, 480)});
    frame(
        {deltas({PlayerJoined{player(9, 500, 500, 100, 100, "Bo")}, PlayerMoved{9, 520, 480},
                 PlayerJoined{player(9, 0, 0)}, PlayerJoined{player(11, 0, 0)}, PlayerLeft{11}})});
    ASSERT_EQ(remotes_with(9).size(), 1U);
    const Entity bo = remotes_with(9)[0];
    // Spawned at (20, 20); the interpolation of the same frame puts it on its only sample.
    EXPECT_EQ(transform(bo).translation, (engine::Vec3{40, 0, 0}));
    ASSERT_EQ(buffer(bo).samples.size(), 1U);
    EXPECT_EQ(buffer(bo).samples[0].position, (Vec2{40, 0}));
    // Samples carry the client's frame time, the same clock that interpolation reads.
    EXPECT_EQ(buffer(bo).samples[0].time, now());
    EXPECT_TRUE(remotes_with(11).empty());

    // A later join for the same id spawns nothing either.
    frame({deltas({PlayerJoined{player(9, 0, 0)}})});
    EXPECT_EQ(remotes_with(9).size(), 1U);
}

TEST_F(WorldMessages, ALeaveAndARejoinInOneRunGiveTheMovesToTheNewPlayer) {
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0)});
    // Taken before the messages run, because afterwards the same id leads to a different entity.
    const Entity old = remotes_with(9).at(0);
    // The first move belongs to the old player and goes away with it. The second must reach the
    // new one, so its buffer holds just (20, 0) and not (0, 0) as well.
    frame({deltas({PlayerMoved{9, 480, 480}, PlayerLeft{9}, PlayerJoined{player(9, 100, 100)},
                   PlayerMoved{9, 500, 480}})});
    EXPECT_FALSE(world().alive(old));
    ASSERT_EQ(remotes_with(9).size(), 1U);
    const Entity fresh = remotes_with(9)[0];
    ASSERT_EQ(buffer(fresh).samples.size(), 1U);
    EXPECT_EQ(buffer(fresh).samples[0].position, (Vec2{20, 0}));
}

TEST_F(WorldMessages, PlayersWhoLeftInAnEarlierFrameAreNotFoundAgain) {
    // Enough players that the id look-up grows past its first size.
    std::vector<common::PlayerSnapshot> players{player(kLocalId, 480, 480)};
    for (std::uint64_t id = 100; id < 300; ++id) {
        players.push_back(player(id, 0, 0));
    }
    enter_world(players);
    std::vector<common::EntityDelta> leave;
    // Every second id leaves: 100 of the 200 players, spread through the look-up rather than taken
    // from one end.
    for (std::uint64_t id = 100; id < 300; id += 2) {
        leave.emplace_back(PlayerLeft{id});
    }
    frame({deltas(leave)});
    // A later frame: the even ids are gone, one of them joins again, every id moves.
    std::vector<common::EntityDelta> moves{PlayerJoined{player(150, 0, 0)}};
    // Half of these moves name players who are gone. They must be ignored and must not reach an
    // entity through a stale entry.
    for (std::uint64_t id = 100; id < 300; ++id) {
        moves.emplace_back(PlayerMoved{id, 490, 490});
    }
    frame({deltas(moves)});
    for (std::uint64_t id = 100; id < 300; ++id) {
        SCOPED_TRACE(id);
        // The odd ids never left, and 150 is the one even id that joined again.
        const bool kept = id % 2 == 1 || id == 150;
        ASSERT_EQ(remotes_with(id).size(), kept ? 1U : 0U);
        if (kept) {
            // One sample each: the single move reached this player once, also when the player had
            // just joined again.
            ASSERT_EQ(buffer(remotes_with(id)[0]).samples.size(), 1U);
            EXPECT_EQ(buffer(remotes_with(id)[0]).samples[0].position, (Vec2{10, 10}));
        }
    }
}

TEST_F(WorldMessages, IdsFoundInAnEarlierFrameFollowWhatOtherSystemsChangedSince) {
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0), player(10, 0, 0)});
    frame({spawn_dummy(3, common::MobKind::TargetDummy, 0, 0, 50, 100)});
    // Makes the handler look up all three ids once, so that anything it remembers about them is
    // out of date after the changes below.
    frame({deltas({PlayerMoved{9, 481, 481}, PlayerMoved{10, 481, 481}, DummyMoved{3, 481, 481}})});
    const Entity nine = remotes_with(9)[0];
    const Entity ten = remotes_with(10)[0];
    const Entity dummy = dummies_with(3)[0];
    ASSERT_EQ(buffer(nine).samples.size(), 1U);
    // Behind the handler's back: a player takes another id, one leaves the world, the dummy loses
    // its buffer.
    world().insert(nine, RemotePlayer{19});
    world().despawn(ten);
    world().remove<SnapshotBuffer>(dummy);
    // The move for 9 must no longer reach the renamed entity, while the one for 19 must. A handler
    // that relied on remembered ids alone would append (10, 10) instead of (12, 12).
    frame({deltas({PlayerMoved{9, 490, 490}, PlayerMoved{19, 492, 492}, PlayerMoved{10, 490, 490},
                   DummyMoved{3, 490, 490}})});
    ASSERT_EQ(buffer(nine).samples.size(), 2U);
    EXPECT_EQ(buffer(nine).samples[1].position, (Vec2{12, 12}));
    EXPECT_TRUE(remotes_with(10).empty());
    // A move for a dummy without a buffer is dropped. It does not put the buffer back.
    EXPECT_FALSE(world().has<SnapshotBuffer>(dummy));
}

TEST_F(WorldMessages, JoinsAndLeavesOnlyInTheWorld) {
    // The app is still at the title screen here, so the join has no effect.
    frame({deltas({PlayerJoined{player(9, 0, 0)}})});
    EXPECT_TRUE(remotes_with(9).empty());

    enter_world({player(kLocalId, 480, 480), player(9, 0, 0)});
    // The local account never joins as a remote player.
    frame({deltas({PlayerJoined{player(kLocalId, 0, 0)}})});
    EXPECT_TRUE(remotes_with(kLocalId).empty());
    const Entity nine = remotes_with(9).at(0);
    // Collected while the player still exists, so that the loop below can check that removing a
    // player takes its children along.
    const std::vector<Entity> below = children(nine);
    // Nobody has id 12. A leave for an unknown id does nothing.
    frame({deltas({PlayerLeft{9}, PlayerLeft{12}})});
    EXPECT_FALSE(world().alive(nine));
    for (Entity c : below) {
        EXPECT_FALSE(world().alive(c));
    }
}

TEST_F(WorldMessages, MovesGoToTheRightBuffers) {
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0)});
    frame({spawn_dummy(3, common::MobKind::TargetDummy, 480, 480, 5, 5)});
    // One frame carries moves for all three kinds of target, and two for ids that do not exist,
    // which must be skipped without disturbing the others.
    frame({deltas({PlayerMoved{kLocalId, 490, 480}, PlayerMoved{9, 10, 10}, DummyMoved{3, 480, 500},
                   PlayerMoved{1234, 0, 0}, DummyMoved{99, 0, 0}})});
    const float t = now();
    ASSERT_EQ(buffer(only_local()).samples.size(), 1U);
    EXPECT_EQ(buffer(only_local()).samples[0], (client::plugins::SnapshotSample{t, {10, 0}}));
    // Server (10, 10) minus 480 on each axis is (-470, -470).
    EXPECT_EQ(buffer(remotes_with(9)[0]).samples.at(0).position, (Vec2{-470, -470}));
    EXPECT_EQ(buffer(dummies_with(3)[0]).samples.at(0).position, (Vec2{0, 20}));
}

TEST_F(WorldMessages, TheLocalSampleIsDroppedWithoutExactlyOneBufferedLocalPlayer) {
    enter_world({player(kLocalId, 480, 480)});
    const Entity local = only_local();
    // A second local player makes the target ambiguous. The move is then dropped for both, and not
    // given to the first one found.
    const Entity second = world().spawn(LocalPlayer{}, SnapshotBuffer{});
    frame({deltas({PlayerMoved{kLocalId, 490, 480}})});
    EXPECT_TRUE(buffer(local).samples.empty());
    EXPECT_TRUE(buffer(second).samples.empty());
}

TEST_F(WorldMessages, ADummyIsFoundByTheRestOfTheSameRun) {
    // Spawn, move and damage arrive in one run, so the two later messages must find a dummy
    // created moments before.
    frame({spawn_dummy(3, common::MobKind::TargetDummy, 480, 480, 10, 20),
           deltas({DummyMoved{3, 490, 480}}), msg::Damage{3, 5, 5}});
    ASSERT_EQ(dummies_with(3).size(), 1U);
    const Entity d = dummies_with(3)[0];
    EXPECT_EQ(buffer(d).samples.size(), 1U);
    EXPECT_EQ(sprite(d).color, client::plugins::kDummyHitColor);
    EXPECT_TRUE(world().has<HitFlash>(d));
    const Entity fill = child_with<HpBarFill>(d);
    // A full bar is 36 wide. With 5 of 20 points left, the fill is 36 * 5 / 20 = 9.
    EXPECT_FLOAT_EQ(sprite(fill).custom_size->x, 9.0F);
}

TEST_F(WorldMessages, DummiesSpawnInEveryStateAndARepeatedIdLivesSideBySide) {
    ASSERT_EQ(state(), GameState::Title);
    frame({spawn_dummy(3, common::MobKind::TargetDummy, 480, 480, 10, 20),
           spawn_dummy(3, common::MobKind::TrainingDummy, 500, 480, 10, 20)});
    // Unlike players, dummies are not matched against existing ids, so both are kept, and the
    // damage below has to reach each of them.
    ASSERT_EQ(dummies_with(3).size(), 2U);
    frame({msg::Damage{3, 5, 0}});
    for (Entity d : dummies_with(3)) {
        EXPECT_EQ(sprite(d).color, client::plugins::kDummyHitColor);
        EXPECT_TRUE(world().has<HitFlash>(d));
        const Entity fill = child_with<HpBarFill>(d);
        EXPECT_EQ(sprite(fill).custom_size->x, 0.0F);
        // The fill keeps its left edge at -18, so its centre sits at -18 + width / 2. With a width
        // of 0 that is -18 itself.
        EXPECT_FLOAT_EQ(transform(fill).translation.x, -18.0F);
    }
}

TEST_F(WorldMessages, ADespawnedDummyGreysAndComesBackOnRespawn) {
    frame({spawn_dummy(3, common::MobKind::TrainingDummy, 480, 480, 20, 20),
           spawn_dummy(4, common::MobKind::Bat, 480, 480, 20, 20)});
    frame({msg::DespawnDummy{3}, msg::DespawnDummy{4}});
    const Entity d = dummies_with(3).at(0);
    const Entity bat = dummies_with(4).at(0);
    // The look depends on the kind: the training dummy turns to a dim colour with alpha 0.3, while
    // the bat stays white and only fades to 0.25.
    EXPECT_EQ(sprite(d).color, (engine::Color{0.39F, 0.17F, 0.04F, 0.3F}));
    EXPECT_EQ(sprite(bat).color, (engine::Color{1, 1, 1, 0.25F}));
    // The entity outlives the message. The respawn needs it, because it restores this same entity
    // instead of creating another.
    EXPECT_TRUE(world().alive(d));

    frame({msg::DummyRespawn{3, 10}, msg::DummyRespawn{4, 20}});
    EXPECT_EQ(sprite(d).color, (engine::Color{0.85F, 0.08F, 0.08F, 1}));
    EXPECT_EQ(sprite(bat).color, engine::colors::kWhite);
    const Entity fill = child_with<HpBarFill>(d);
    // It comes back with 10 of 20 points, so the fill is 18 wide and its centre lies at -18 + 9 =
    // -9.
    EXPECT_FLOAT_EQ(sprite(fill).custom_size->x, 18.0F);
    EXPECT_FLOAT_EQ(transform(fill).translation.x, -9.0F);
}

TEST_F(WorldMessages, PlayerDamageAndDeathCountOnlyForTheLocalAccount) {
    // Collecting starts before any message is sent, so an event wrongly raised for the other
    // account would be caught.
    auto& died = support::collect_events<PlayerDiedEvent>(app_);
    frame({msg::PlayerDamaged{9, 5, 1, 100, "Bat"}, msg::PlayerDied{9, "Bat"}});
    // 0 is the value from before any damage message. The other account's 1 of 100 must not show up
    // here.
    EXPECT_EQ(world().resource<LocalPlayerHp>().hp, 0);
    EXPECT_FALSE(world().resource<LocalPlayerDead>().dead);
    EXPECT_TRUE(died.items.empty());

    // In the inn as anywhere else.
    frame({msg::InnSnapshot{}});
    app_.update();
    ASSERT_EQ(state(), GameState::InInn);
    // Two deaths in one frame: the flag is simply set, but each message raises its own event, in
    // order, even when the player is already dead.
    frame({msg::PlayerDamaged{kLocalId, 5, 40, 120, "Bat"}, msg::PlayerDied{kLocalId, "Bat"},
           msg::PlayerDied{kLocalId, "Wolf"}});
    EXPECT_EQ(world().resource<LocalPlayerHp>().hp, 40);
    EXPECT_EQ(world().resource<LocalPlayerHp>().max_hp, 120);
    EXPECT_TRUE(world().resource<LocalPlayerDead>().dead);
    // The events are read after one more update, when the collector has had its turn.
    app_.update();
    ASSERT_EQ(died.items.size(), 2U);
    EXPECT_EQ(died.items[0].killed_by, "Bat");
    EXPECT_EQ(died.items[1].killed_by, "Wolf");
}

TEST_F(WorldMessages, ExperienceOverwritesTheStatsAndALevelUpHealsFully) {
    auto& levels = support::collect_events<LevelUpEvent>(app_);
    world().resource_mut<LocalPlayerHp>() = LocalPlayerHp{30, 100};
    world().resource_mut<client::LocalCharacter>().stats.hp = 30;
    frame({msg::XpGained{10, 250, 3, false, 12, 7, 130}});
    // A reference, so the checks after the second message read the updated values through it.
    const auto& c = world().resource<client::LocalCharacter>();
    EXPECT_EQ(c.xp, 250U);
    EXPECT_EQ(c.level, 3U);
    EXPECT_EQ(c.stats.atk, 12);
    EXPECT_EQ(c.stats.def, 7);
    EXPECT_EQ(c.stats.max_hp, 130);
    // Without a level-up the current points stay at 30 although the maximum rises to 130. The two
    // places that hold them, the character's stats and the separate resource, have to agree.
    EXPECT_EQ(c.stats.hp, 30);
    EXPECT_EQ(world().resource<LocalPlayerHp>().hp, 30);
    EXPECT_TRUE(levels.items.empty());

    frame({msg::XpGained{10, 300, 4, true, 13, 8, 140}});
    // The level-up raises both copies to the new maximum of 140, not just one of them.
    EXPECT_EQ(c.stats.hp, 140);
    EXPECT_EQ(world().resource<LocalPlayerHp>().hp, 140);
    EXPECT_EQ(world().resource<LocalPlayerHp>().max_hp, 140);
    app_.update();
    ASSERT_EQ(levels.items.size(), 1U);
    EXPECT_EQ(levels.items[0].new_level, 4U);
}

TEST_F(WorldMessages, ATeleportWithoutTravelMovesAtOnceAndKeepsOneSample) {
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0)});
    const Entity nine = remotes_with(9)[0];
    // Fills the buffer with two samples first, so the single one found after the teleport proves
    // that the old ones were dropped. Left in place, they would pull the player back towards the
    // old position.
    frame({deltas({PlayerMoved{9, 5, 5}, PlayerMoved{9, 6, 6}})});
    // The last value is the travel time in milliseconds. With 0 the move is immediate and no glide
    // component is added.
    frame({msg::PlayerTeleported{9, 580, 380, 0}});
    EXPECT_EQ(transform(nine).translation, (engine::Vec3{100, -100, 0}));
    ASSERT_EQ(buffer(nine).samples.size(), 1U);
    EXPECT_EQ(buffer(nine).samples[0], (client::plugins::SnapshotSample{now(), {100, -100}}));
    EXPECT_FALSE(world().has<TeleportLerp>(nine));
}

TEST_F(WorldMessages, ATeleportWithTravelGlidesAndDropsRemoteSamplesMeanwhile) {
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0)});
    const Entity nine = remotes_with(9)[0];
    const Entity local = only_local();
    // Travel times of 500 and 250 milliseconds become glides of 0.5 and 0.25 seconds. The third
    // message names an unknown player and is ignored.
    frame({msg::PlayerTeleported{9, 580, 480, 500}, msg::PlayerTeleported{kLocalId, 480, 580, 250},
           msg::PlayerTeleported{1234, 0, 0, 0}});
    const auto* glide = world().get<TeleportLerp>(nine);
    ASSERT_NE(glide, nullptr);
    EXPECT_EQ(glide->from, (Vec2{-480, -480}));
    EXPECT_EQ(glide->to, (Vec2{100, 0}));
    EXPECT_FLOAT_EQ(glide->duration, 0.5F);
    // The glide's first tick of 0.1 s runs in the frame of the message: a fifth of the way.
    EXPECT_FLOAT_EQ(glide->elapsed, 0.1F);
    // From x = -480 to 100 is 580, and a fifth of that is 116, giving -364. For y, -480 + 480 / 5
    // = -384.
    EXPECT_FLOAT_EQ(transform(nine).translation.x, -364.0F);
    EXPECT_FLOAT_EQ(transform(nine).translation.y, -384.0F);
    ASSERT_NE(world().get<TeleportLerp>(local), nullptr);
    EXPECT_FLOAT_EQ(world().get<TeleportLerp>(local)->duration, 0.25F);

    // Both players are still gliding in this frame. The remote player keeps only the sample from
    // its teleport, while the local player takes the move as a second one.
    frame({deltas({PlayerMoved{9, 10, 10}, PlayerMoved{kLocalId, 500, 500}})});
    EXPECT_EQ(buffer(nine).samples.size(), 1U);
    EXPECT_EQ(buffer(local).samples.size(), 2U);
}

TEST_F(WorldMessages, PositionsThatAreNotFiniteAreDropped) {
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0)});
    frame({spawn_dummy(3, common::MobKind::TargetDummy, 480, 480, 5, 5)});
    // Each message has one bad coordinate, sometimes x and sometimes y, so checking a single axis
    // or testing only for not-a-number would let some of them through.
    frame({deltas({PlayerMoved{kLocalId, kNaN, 0}, PlayerMoved{9, 0, kInf}, DummyMoved{3, -kInf, 0},
                   PlayerJoined{player(10, kNaN, 0)}}),
           spawn_dummy(4, common::MobKind::TargetDummy, kNaN, 480, 5, 5),
           msg::PlayerTeleported{9, kNaN, 0, 0}, msg::PlayerTeleported{kLocalId, 0, kInf, 100}});
    EXPECT_TRUE(buffer(only_local()).samples.empty());
    EXPECT_FALSE(world().has<TeleportLerp>(only_local()));
    EXPECT_TRUE(buffer(remotes_with(9)[0]).samples.empty());
    // The refused teleport leaves the player where it was spawned: (0, 0) on the server is (-480,
    // -480) here.
    EXPECT_EQ(transform(remotes_with(9)[0]).translation, (engine::Vec3{-480, -480, 0}));
    EXPECT_TRUE(buffer(dummies_with(3)[0]).samples.empty());
    EXPECT_TRUE(remotes_with(10).empty());
    EXPECT_TRUE(dummies_with(4).empty());

    // A snapshot entry without a finite position is not spawned.
    frame({msg::InnSnapshot{}});
    app_.update();
    enter_world({player(kLocalId, kNaN, 480), player(9, 0, 0)});
    // The bad entry is the local player's own. It is skipped like any other, and the rest of the
    // list still spawns.
    EXPECT_TRUE(all<LocalPlayer>().empty());
    EXPECT_EQ(remotes_with(9).size(), 1U);
}

TEST_F(WorldMessages, SpawnsStopAtTheCaps) {
    std::vector<common::PlayerSnapshot> crowd{player(kLocalId, 480, 480)};
    // Stops at exactly 1024 entries with the local player among them, so id 5, added next, is the
    // first one too many.
    for (std::uint64_t id = 1000; crowd.size() < client::plugins::kMaxPlayers; ++id) {
        crowd.push_back(player(id, 0, 0));
    }
    crowd.push_back(player(5, 0, 0));
    enter_world(crowd);
    EXPECT_EQ(all<LocalPlayer>().size() + all<RemotePlayer>().size(), client::plugins::kMaxPlayers);
    EXPECT_TRUE(remotes_with(5).empty());
    // The cap holds for joins as well as for the snapshot.
    frame({deltas({PlayerJoined{player(6, 0, 0)}})});
    EXPECT_TRUE(remotes_with(6).empty());

    std::vector<common::ServerMsg> spawns;
    // The loop includes its upper bound, which makes one spawn more than allowed. Ids start at 0,
    // so the refused one has the id kMaxDummies.
    for (std::uint32_t i = 0; i <= client::plugins::kMaxDummies; ++i) {
        spawns.push_back(spawn_dummy(i, common::MobKind::TargetDummy, 0, 0, 1, 1));
    }
    frame(spawns);
    EXPECT_EQ(all<Dummy>().size(), client::plugins::kMaxDummies);
    EXPECT_TRUE(dummies_with(client::plugins::kMaxDummies).empty());
}

// A flood above the caps: the refusals of every run are counted and reported in one warning per
// second of frame time, so the log stays a few hundred bytes however many entries the server sends.
TEST_F(WorldMessages, RefusedSpawnsAreReportedInOneCountedLineASecond) {
    std::vector<common::PlayerSnapshot> crowd{player(kLocalId, 480, 480)};
    for (std::uint64_t id = 1000; crowd.size() < client::plugins::kMaxPlayers; ++id) {
        crowd.push_back(player(id, 0, 0));
    }
    // Both caps are filled before the log is captured, so every spawn after this point is a
    // refusal and the counts below can be exact.
    enter_world(crowd);
    std::vector<common::ServerMsg> spawns;
    for (std::uint32_t i = 0; i < client::plugins::kMaxDummies; ++i) {
        spawns.push_back(spawn_dummy(i, common::MobKind::TargetDummy, 0, 0, 1, 1));
    }
    frame(spawns);
    ASSERT_EQ(all<Dummy>().size(), client::plugins::kMaxDummies);

    support::LogCapture log;
    // A frame of 1/8 s is exact in binary: a line is due every eighth frame.
    support::set_frame_delta(app_, 0.125);
    constexpr std::size_t kFrames = 24;
    constexpr std::size_t kJoinsPerFrame = 3000;
    constexpr std::size_t kDummiesPerFrame = 50;
    // Fresh ids above those of the crowd, so each join is refused because of the cap and not as a
    // repeat.
    std::uint64_t next_id = 100000;
    for (std::size_t f = 0; f < kFrames; ++f) {
        std::vector<common::EntityDelta> joins;
        for (std::size_t j = 0; j < kJoinsPerFrame; ++j) {
            joins.emplace_back(PlayerJoined{player(next_id++, 0, 0)});
        }
        std::vector<common::ServerMsg> messages{deltas(std::move(joins))};
        for (std::uint32_t d = 0; d < kDummiesPerFrame; ++d) {
            messages.push_back(spawn_dummy(90000 + d, common::MobKind::Bat, 0, 0, 1, 1));
        }
        frame(std::move(messages));
    }
    // A frame without news still reports what waited for its second.
    frame();

    // The local player fills one of the player slots, hence the 1 added to the remote ones.
    EXPECT_EQ(all<RemotePlayer>().size() + 1, client::plugins::kMaxPlayers);
    EXPECT_EQ(all<Dummy>().size(), client::plugins::kMaxDummies);
    ASSERT_EQ(log.counts_after("world: ").size(), 8U) << "four lines for players, four for dummies";
    // Frames covered by each line. The first refusal is reported at once, the next lines follow in
    // frames 9 and 17 with 8 frames each, and the empty frame 25 reports the remaining 7. Together
    // they cover all 24.
    const std::vector<std::size_t> per_line{1, 8, 8, 7};
    std::vector<std::size_t> player_counts;
    std::vector<std::size_t> dummy_counts;
    for (const support::LogLine& line : log.starting_with("world: ")) {
        EXPECT_EQ(line.level, spdlog::level::warn);
        // Skips the 7 characters of the prefix. The conversion then reads the number and stops at
        // the space behind it.
        const std::size_t n = std::stoul(line.text.substr(7));
        if (line.text.find(" players not shown, 1024 at most") != std::string::npos) {
            player_counts.push_back(n);
        } else if (line.text.find(" dummies not shown, 2048 at most") != std::string::npos) {
            dummy_counts.push_back(n);
        } else {
            // Any other line with this prefix is a failure, so an extra kind of message cannot
            // slip into the log unnoticed.
            ADD_FAILURE() << line.text;
        }
    }
    std::vector<std::size_t> want_players;
    std::vector<std::size_t> want_dummies;
    for (const std::size_t frames : per_line) {
        // This gives 3000, 24000, 24000 and 21000 for players, and 50, 400, 400 and 350 for
        // dummies. A refusal lost or counted twice between two lines changes one of these sums.
        want_players.push_back(frames * kJoinsPerFrame);
        want_dummies.push_back(frames * kDummiesPerFrame);
    }
    EXPECT_EQ(player_counts, want_players);
    EXPECT_EQ(dummy_counts, want_dummies);
    EXPECT_LT(log.bytes(), 400U);

    // Entering with a crowd over the cap is one counted line too.
    crowd.push_back(player(5, 0, 0));
    crowd.push_back(player(6, 0, 0));
    frame({msg::InnSnapshot{}});
    app_.update();
    enter_world(crowd);
    EXPECT_EQ(log.count("world: 2 players not shown, 1024 at most"), 1U);
}

TEST_F(WorldMessages, EnteringTheWorldClearsDeathAndAutoRun) {
    // Both flags are set by hand first. They start out false, so without this the test would pass
    // even if entering reset nothing.
    world().resource_mut<LocalPlayerDead>().dead = true;
    world().resource_mut<AutoRun>().on = true;
    enter_world({player(kLocalId, 480, 480)});
    EXPECT_FALSE(world().resource<LocalPlayerDead>().dead);
    EXPECT_FALSE(world().resource<AutoRun>().on);
}

TEST_F(WorldMessages, LeavingTheWorldRemovesItsEntities) {
    enter_world({player(kLocalId, 480, 480), player(9, 0, 0)});
    frame({spawn_dummy(3, common::MobKind::TargetDummy, 480, 480, 5, 5)});
    // Attack effects belong to the world and go with it, even without a player or dummy component.
    const Entity fx = world().spawn(client::plugins::AttackFx{}, engine::Transform{});
    // A plain entity without any world component. It has to survive, which shows that leaving
    // removes selected entities and does not empty the whole app.
    const Entity ground = world().spawn(engine::Transform{});
    const std::size_t before = world().entity_count();
    frame({msg::InnSnapshot{}});
    app_.update();
    ASSERT_EQ(state(), GameState::InInn);
    EXPECT_TRUE(all<LocalPlayer>().empty());
    EXPECT_TRUE(all<RemotePlayer>().empty());
    EXPECT_TRUE(all<Dummy>().empty());
    EXPECT_FALSE(world().alive(fx));
    EXPECT_TRUE(world().alive(ground));
    EXPECT_LT(world().entity_count(), before);
    // Local player 1 + 2 bars + anchor + 2 texts, remote 1 + 2 texts, dummy 1 + 2 bars, effect,
    // camera-less app: only the ground is left.
    EXPECT_EQ(world().entity_count(), 1U);
}

}  // namespace
}  // namespace world_test
