/*
 * Checks entity storage, queries, resources and deferred commands at two levels. Some tests drive
 * a World directly, where a spawn, insert, remove or despawn shows in the next query; others
 * register systems in an App, call update() and then compare what the systems recorded or what the
 * world holds. Changes made through Commands wait until the stage applies them, so those tests
 * look after update() returns or in a later frame. Each test builds its own World or App and
 * shares just the small types below, some of which serve both as components and as resources.
 * Systems capture test locals by reference, so those locals must outlive the updates.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using engine::Added;
using engine::App;
using engine::Changed;
using engine::Commands;
using engine::Entity;
using engine::Mut;
using engine::Option;
using engine::Query;
using engine::Res;
using engine::ResMut;
using engine::With;
using engine::Without;
using engine::World;

struct Pos {
    int x = 0;
};
struct Vel {
    int dx = 0;
};
struct Tag {};
struct Other {};

// Returns the x values in the order the query yields them, so one comparison with a vector checks
// both which entities match and their order.
std::vector<int> xs(World& w) {
    std::vector<int> out;
    for (const Pos& p : w.query<const Pos&>()) {
        out.push_back(p.x);
    }
    return out;
}

TEST(CoreWorld, QueryYieldsItemsOfMatchingEntitiesOnly) {
    App app;
    std::vector<int> seen;
    // One update() is enough for this test: the spawns queued in Startup are applied before the
    // Update system runs in the same call.
    app.add_systems(engine::Startup, [](Commands c) {
        c.spawn(Pos{1}, Vel{10});
        c.spawn(Pos{2});
        c.spawn(Pos{3}, Vel{30});
        c.spawn(Vel{40});
    });
    app.add_systems(engine::Update, [&seen](Query<Pos&, const Vel&> q) {
        // The writable item p is a wrapper, written through -> and read back with read(), while v
        // is a plain const reference. The rows give 1 + 10 = 11 and 3 + 30 = 33; the entities
        // holding just one of the two components are skipped.
        for (auto [p, v] : q) {
            p->x += v.dx;
            seen.push_back(p.read().x);
        }
    });
    app.update();
    EXPECT_EQ(seen, (std::vector<int>{11, 33}));
}

TEST(CoreWorld, EntityHandlesCarryGenerations) {
    World w;
    const Entity a = w.spawn(Pos{1});
    w.despawn(a);
    // This spawn takes the slot that a left free. Index and generation together identify an
    // entity, so b compares unequal to a although the indices match.
    const Entity b = w.spawn(Pos{2});
    EXPECT_EQ(a.index, b.index) << "the slot is reused";
    EXPECT_NE(a, b);
    EXPECT_FALSE(w.alive(a));
    EXPECT_TRUE(w.alive(b));
    EXPECT_EQ(w.get<Pos>(a), nullptr) << "a stale handle reaches nothing";
    ASSERT_NE(w.get<Pos>(b), nullptr);
    EXPECT_EQ(w.get<Pos>(b)->x, 2);
    // The stale handle names the same index as b, so a despawn that looked at the index alone
    // would kill b here.
    w.despawn(a);  // harmless
    EXPECT_TRUE(w.alive(b));
}

// Query order is spawn order, whatever the insertion order of the component and whatever was
// removed in between (no swap-and-pop reordering).
TEST(CoreWorld, QueryOrderIsSpawnOrderAfterRemovalsAndLateInserts) {
    World w;
    std::vector<Entity> e;
    e.reserve(8);
    for (int i = 0; i < 8; ++i) {
        e.push_back(w.spawn_empty());
    }
    // Insert Pos in reverse spawn order.
    for (int i = 7; i >= 0; --i) {
        // Insertion runs from 7 down to 0, so a query that followed the insertion order of the
        // component would yield the values backwards.
        w.insert(e[i], Pos{i});
    }
    EXPECT_EQ(xs(w), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    w.despawn(e[1]);
    // Removing the component leaves e[4] alive, which is what lets it take Pos again further down.
    // The two despawned entities are gone for good.
    w.remove<Pos>(e[4]);
    w.despawn(e[0]);
    EXPECT_EQ(xs(w), (std::vector<int>{2, 3, 5, 6, 7}));
    // A re-insert on an old entity lands at its spawn position, not at the end.
    w.insert(e[4], Pos{4});
    EXPECT_EQ(xs(w), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    // A new entity reusing a freed index still comes last.
    const Entity late = w.spawn(Pos{100});
    // Either freed index is accepted, so the test does not fix which slot is reused first. Both
    // are lower than the indices of the living entities, so a query sorted by index would put 100
    // first.
    EXPECT_TRUE(late.index == e[0].index || late.index == e[1].index);
    EXPECT_EQ(xs(w), (std::vector<int>{2, 3, 4, 5, 6, 7, 100}));
}

// A query driven by its smallest storage still yields spawn order.
TEST(CoreWorld, TwoComponentQueryKeepsSpawnOrderWhenDrivenBySmallerSet) {
    World w;
    std::vector<Entity> e;
    e.reserve(6);
    for (int i = 0; i < 6; ++i) {
        e.push_back(w.spawn(Pos{i}));
    }
    // Vel goes onto three of the six entities in the order 5, 2, 3. Walking that smaller set as
    // inserted would give 5, 2, 3 instead of the expected 2, 3, 5.
    w.insert(e[5], Vel{});
    w.insert(e[2], Vel{});
    w.insert(e[3], Vel{});
    std::vector<int> order;
    for (auto [p, v] : w.query<const Pos&, const Vel&>()) {
        order.push_back(p.x);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 5}));
}

TEST(CoreWorld, FiltersAndOptionalItems) {
    World w;
    const Entity a = w.spawn(Pos{1}, Tag{});
    const Entity b = w.spawn(Pos{2});
    const Entity c = w.spawn(Pos{3}, Tag{}, Other{});
    std::vector<Entity> with_tag;
    // With a single item the loop variable is the item itself, not a tuple. A filter narrows the
    // match but adds no item, which is also why the next query binds two names and not three.
    for (Entity e : w.query<Entity, With<Tag>>()) {
        with_tag.push_back(e);
    }
    EXPECT_EQ(with_tag, (std::vector<Entity>{a, c}));

    std::vector<Entity> without_other;
    for (auto [e, p] : w.query<Entity, const Pos&, Without<Other>>()) {
        without_other.push_back(e);
    }
    EXPECT_EQ(without_other, (std::vector<Entity>{a, b}));

    std::vector<bool> has_tag;
    // An Option item does not narrow the match: b has no Tag, yet it still gives a row, with t
    // null.
    for (auto [p, t] : w.query<const Pos&, Option<const Tag&>>()) {
        has_tag.push_back(t != nullptr);
    }
    EXPECT_EQ(has_tag, (std::vector<bool>{true, false, true}));

    // Without over a type that no entity ever had filters nothing.
    struct Never {};
    EXPECT_EQ((w.query<const Pos&, Without<Never>>().count()), 3U);
    // A required type that no entity ever had gives an empty query.
    EXPECT_TRUE((w.query<const Pos&, With<Never>>().is_empty()));
}

// for_each visits exactly what iteration yields, in the same order, aligned storages or not.
TEST(CoreWorld, ForEachMatchesIteration) {
    World w;
    std::vector<Entity> e;
    e.reserve(6);
    for (int i = 0; i < 6; ++i) {
        e.push_back(w.spawn(Pos{i}, Vel{i * 10}));
    }
    // Pos now covers six entities and Vel five, so the two storages no longer line up. The entity
    // with 2 + 20 = 22 drops out of the sums.
    w.remove<Vel>(e[2]);
    w.insert(e[4], Tag{});
    // Both collectors build a new query on each call, so they can be called again after the world
    // has changed.
    auto collect_iter = [&] {
        std::vector<int> out;
        for (auto [p, v] : w.query<const Pos&, const Vel&>()) {
            out.push_back(p.x + v.dx);
        }
        return out;
    };
    auto collect_each = [&] {
        std::vector<int> out;
        w.query<const Pos&, const Vel&>().for_each(
            [&](const Pos& p, const Vel& v) { out.push_back(p.x + v.dx); });
        return out;
    };
    EXPECT_EQ(collect_each(), collect_iter()) << "not aligned: Vel lacks one entity";
    EXPECT_EQ(collect_each(), (std::vector<int>{0, 11, 33, 44, 55}));
    // Taking Pos from the entity that already lost Vel leaves both storages with the same five
    // entities, so the comparison now covers the aligned case as well.
    w.remove<Pos>(e[2]);
    EXPECT_EQ(collect_each(), collect_iter()) << "aligned again";
    std::vector<Entity> tagged;
    w.query<Entity, With<Tag>>().for_each([&](Entity x) { tagged.push_back(x); });
    EXPECT_EQ(tagged, (std::vector<Entity>{e[4]}));
    // Mutable items mark, a whole row can be taken as one tuple.
    w.query<Entity, Pos&>().for_each(
        [](std::tuple<Entity, Mut<Pos>> row) { std::get<1>(row)->x += 100; });
    // There are five values because e[2] lost its Pos above; the others each went up by 100.
    EXPECT_EQ(xs(w), (std::vector<int>{100, 101, 103, 104, 105}));
}

TEST(CoreWorld, SingleIsExactlyOneElseNone) {
    World w;
    EXPECT_EQ(w.query<const Pos&>().single(), nullptr) << "none";
    const Entity a = w.spawn(Pos{7});
    // For one const reference item, single() gives a pointer, null when there is no match or more
    // than one. The second Pos below therefore turns the result back to null instead of giving the
    // first match.
    const Pos* one = w.query<const Pos&>().single();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->x, 7);
    w.spawn(Pos{8});
    EXPECT_EQ(w.query<const Pos&>().single(), nullptr) << "two is not one";
    w.despawn(a);
    // With several items the result is an optional tuple, so it is tested with has_value() and
    // unpacked by item position.
    auto row = w.query<Entity, const Pos&>().single();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(std::get<1>(*row).x, 8);
    // A lone mutable item comes back as a Mut that may be empty.
    Mut<Pos> m = w.query<Pos&>().single();
    ASSERT_TRUE(m);
    m->x = 9;
    EXPECT_EQ(xs(w), (std::vector<int>{9}));
}

TEST(CoreWorld, GetByEntityChecksMatchAndLiveness) {
    World w;
    const Entity a = w.spawn(Pos{1}, Vel{2});
    const Entity b = w.spawn(Pos{3});
    auto q = w.query<const Pos&, const Vel&>();
    ASSERT_TRUE(q.get(a).has_value());
    // The tuple position follows the order of the query's items: here 1 is Vel, while in the query
    // below that starts with Entity, 1 is Pos.
    EXPECT_EQ(std::get<1>(*q.get(a)).dx, 2);
    EXPECT_FALSE(q.get(b).has_value()) << "lacks Vel";
    w.despawn(a);
    EXPECT_FALSE((w.query<const Pos&, const Vel&>().get(a).has_value())) << "gone";
    EXPECT_FALSE(w.query<const Pos&>().contains(a));
    EXPECT_TRUE(w.query<const Pos&>().contains(b));
    // A new entity in the old one's place is not reached through the old handle.
    const Entity c = w.spawn(Pos{5}, Vel{6});
    // The stale-handle checks below mean something only if c really took the slot of a, so the
    // test stops here when it did not.
    ASSERT_EQ(c.index, a.index);
    auto again = w.query<Entity, const Pos&, const Vel&>();
    EXPECT_FALSE(again.get(a).has_value()) << "stale";
    EXPECT_FALSE(again.contains(a)) << "stale";
    ASSERT_TRUE(again.get(c).has_value());
    EXPECT_EQ(std::get<1>(*again.get(c)).x, 5);
    // This query reads no component for its item, yet the old handle must still be rejected
    // although c, in the same slot, has a Pos.
    EXPECT_FALSE((w.query<Entity, With<Pos>>().contains(a))) << "stale, filter only";
}

TEST(CoreWorld, ResourcesInitKeepsInsertReplaces) {
    App app;
    app.insert_resource(Pos{5});
    // A default Pos has x 0, so reading 5 afterwards shows that the present value was left alone.
    app.init_resource<Pos>();
    EXPECT_EQ(app.world().resource<Pos>().x, 5) << "init_resource keeps a present value";
    app.insert_resource(Pos{6});
    EXPECT_EQ(app.world().resource<Pos>().x, 6) << "insert_resource replaces";
    app.init_resource<Vel>();
    EXPECT_EQ(app.world().resource<Vel>().dx, 0);
}

TEST(CoreWorld, OptionalResourceParameters) {
    App app;
    std::vector<int> seen;
    // Option lets the system run while the resources are missing. The first update records -1 and
    // leaves v alone; the second records 4 and raises dx from 0 to 1.
    app.add_systems(engine::Update, [&seen](Option<Res<Pos>> p, Option<ResMut<Vel>> v) {
        seen.push_back(p ? p->x : -1);
        if (v) {
            v->dx += 1;
        }
    });
    app.update();
    app.insert_resource(Pos{4});
    app.insert_resource(Vel{0});
    app.update();
    EXPECT_EQ(seen, (std::vector<int>{-1, 4}));
    EXPECT_EQ(app.world().resource<Vel>().dx, 1);
}

TEST(CoreWorld, CommandsOnGoneEntitiesAreHarmless) {
    App app;
    Entity victim;
    int frame = 0;
    // The frame counter picks the commands. In frame 2 the first despawn is applied ahead of the
    // rest, so the others meet an entity that died in the same batch; in frame 3 it has been gone
    // since the previous update.
    app.add_systems(engine::Update, [&](Commands c) {
        ++frame;
        if (frame == 1) {
            victim = c.spawn(Pos{1}).id();
        } else if (frame == 2) {
            c.entity(victim).despawn();
            c.entity(victim).despawn_recursive();
            c.entity(victim).insert(Vel{1});
            c.entity(victim).remove<Pos>();
            // The inner spawn does not depend on the victim, so the Tag entity is created even
            // though attaching it has no effect. That is why one Tag is counted and none with a
            // Parent.
            c.entity(victim).add_child(c.spawn(Tag{}).id());
        } else if (frame == 3) {
            c.entity(victim).despawn();
            c.entity(victim).insert(Pos{99});
        }
    });
    for (int i = 0; i < 3; ++i) {
        app.update();
    }
    World& w = app.world();
    EXPECT_FALSE(w.alive(victim));
    EXPECT_EQ(w.query<const Pos&>().count(), 0U);
    EXPECT_EQ(w.query<const Vel&>().count(), 0U);
    EXPECT_EQ(w.query<const Tag&>().count(), 1U) << "the new child still exists, unattached";
    EXPECT_TRUE((w.query<const Tag&, engine::With<engine::Parent>>().is_empty()));
}

// Spawn returns the id at once: later commands of the same system can target it.
TEST(CoreWorld, SpawnReservesIdForLaterCommandsOfTheSameSystem) {
    App app;
    app.add_systems(engine::Startup, [](Commands c) {
        // The commands take effect in the order they were issued: spawn with Pos, add Vel, drop
        // Pos. The entity ends with Vel alone, which the first count below looks for.
        const Entity e = c.spawn(Pos{1}).id();
        c.entity(e).insert(Vel{2});
        c.entity(e).remove<Pos>();
        c.spawn(Pos{10}).insert(Tag{});
    });
    app.update();
    World& w = app.world();
    EXPECT_EQ((w.query<const Vel&, Without<Pos>>().count()), 1U);
    EXPECT_EQ((w.query<const Pos&, With<Tag>>().count()), 1U);
}

TEST(CoreWorld, InsertReplacesAndRemoveDrops) {
    App app;
    Entity e;
    int frame = 0;
    app.add_systems(engine::Update, [&](Commands c) {
        ++frame;
        if (frame == 1) {
            e = c.spawn(Pos{1}).id();
        } else if (frame == 2) {
            c.entity(e).insert(Pos{2});
        } else if (frame == 3) {
            c.entity(e).remove<Pos>();
        }
    });
    app.update();
    EXPECT_EQ(app.world().get<Pos>(e)->x, 1);
    app.update();
    EXPECT_EQ(app.world().get<Pos>(e)->x, 2);
    app.update();
    EXPECT_EQ(app.world().get<Pos>(e), nullptr);
    // Pos was the entity's last component; losing it does not despawn the entity.
    EXPECT_TRUE(app.world().alive(e));
}

TEST(CoreWorld, ResourceCommandsInsertAndRemove) {
    App app;
    int frame = 0;
    std::vector<bool> present;
    app.add_systems(engine::Update, [&](Commands c, Option<Res<Pos>> p) {
        ++frame;
        // Presence is recorded before this frame's command is issued, so each entry shows the
        // effect of the frame before: nothing yet, inserted, removed, then initialised again.
        present.push_back(static_cast<bool>(p));
        if (frame == 1) {
            c.insert_resource(Pos{3});
        } else if (frame == 2) {
            c.remove_resource<Pos>();
        } else if (frame == 3) {
            c.init_resource<Pos>();
        }
    });
    for (int i = 0; i < 4; ++i) {
        app.update();
    }
    EXPECT_EQ(present, (std::vector<bool>{false, true, false, true}));
}

// A resource inserted through commands is not visible to the other systems of the same stage;
// it appears when the stage's deferred commands are applied.
TEST(CoreWorld, DeferredResourceInsertVisibleOnlyAfterTheStage) {
    App app;
    std::vector<bool> later_sees;
    // In the first update the insert is still pending when the second system runs, so that one
    // records false. In the second update both see the resource and nothing more is inserted.
    app.add_systems(engine::Update, [](Commands c, Option<Res<Pos>> p) {
        if (!p) {
            c.insert_resource(Pos{1});
        }
    });
    app.add_systems(engine::Update,
                    [&](Option<Res<Pos>> p) { later_sees.push_back(static_cast<bool>(p)); });
    app.update();
    app.update();
    EXPECT_EQ(later_sees, (std::vector<bool>{false, true}));
}

// Components and resources that can only be moved go through commands too.
TEST(CoreWorld, MoveOnlyValuesThroughCommands) {
    // The unique_ptr makes Handle impossible to copy, so a copy anywhere on the way through the
    // commands would not compile.
    struct Handle {
        std::unique_ptr<int> value;
    };
    App app;
    app.add_systems(engine::Startup, [](Commands c) {
        c.spawn(Handle{std::make_unique<int>(4)});
        c.insert_resource(Handle{std::make_unique<int>(5)});
    });
    app.update();
    const Handle* h = app.world().query<const Handle&>().single();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(*h->value, 4);
    // The same type is stored once as a component and once as a resource; the values 4 and 5 show
    // that the two are kept apart.
    EXPECT_EQ(*app.world().resource<Handle>().value, 5);
}

TEST(CoreWorld, LocalIsPerRegistration) {
    App app;
    std::vector<int> seen;
    auto counter = [&seen](engine::Local<int> n) {
        ++*n;
        seen.push_back(*n);
    };
    app.add_systems(engine::Update, counter);
    // The same lambda is registered twice and each registration gets its own counter, giving 1, 1
    // and then 2, 2. One shared counter would give 1, 2, 3, 4.
    app.add_systems(engine::Update, counter);
    app.update();
    app.update();
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2}));
}

}  // namespace
