// Range-for iteration takes two paths: a fast one when every storage holds the same entities in
// the same slots, and a checked one otherwise. Both must yield what for_each and get yield, in
// spawn order, and mark exactly what is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ecs/query.hpp"

namespace {

using engine::Changed;
using engine::Entity;
using engine::Mut;
using engine::Option;
using engine::Query;
using engine::With;
using engine::Without;
using engine::World;

// x holds the spawn number, so tests can tell from the value which entity a row belongs to.
struct Pos {
    int x = 0;
};
struct Vel {
    int d = 0;
};
struct Tag {};
// Not given to any entity in the layout tests; one revision case inserts it to push a row out.
struct Never {};

// How the storages end up lined up against each other.
enum class Layout { Aligned, SomeWithoutVel, AfterDespawnAndRemove, LateReinsert };

// Twenty entities spawned in order, then disturbed as the layout asks. Each test runs once per
// layout and has to hold for all four.
struct QueryLayoutTest : ::testing::TestWithParam<Layout> {
    World world;
    std::vector<Entity> entities;

    void SetUp() override {
        for (int i = 0; i < 20; ++i) {
            // Leaves out Vel for 0, 3, 6 and so on up to 18: seven entities without it, thirteen
            // with it.
            if (GetParam() == Layout::SomeWithoutVel && i % 3 == 0) {
                entities.push_back(world.spawn(Pos{i}));
            } else {
                entities.push_back(world.spawn(Pos{i}, Vel{i * 10}));
            }
            // Tags 0, 4, 8, 12 and 16. No layout despawns one of these or takes its Tag, so there
            // are five tagged entities throughout.
            if (i % 4 == 0) {
                world.insert(entities.back(), Tag{});
            }
        }
        if (GetParam() == Layout::AfterDespawnAndRemove) {
            // Afterwards 19 entities have Pos and 18 have Vel, with the gaps at different
            // entities.
            world.despawn(entities[5]);
            world.remove<Vel>(entities[7]);
        }
        if (GetParam() == Layout::LateReinsert) {
            // Pos goes away and comes back while Vel stays, so the two storages can fall out of
            // step although they hold the same entities.
            world.remove<Pos>(entities[2]);
            world.insert(entities[2], Pos{2});
        }
        // Moves past the tick of the setup's own writes; otherwise changed_now would report all of
        // them.
        world.increment_change_tick();
    }

    // Entities changed in the current tick, in query order.
    template <class C>
    std::vector<std::uint32_t> changed_now() {
        // The previous tick stands in for the last run, so the filter accepts just what was
        // written in the current one.
        Query<Entity, Changed<C>> q(world, world.change_tick() - 1, world.change_tick());
        std::vector<std::uint32_t> out;
        for (Entity e : q) {
            out.push_back(e.index);
        }
        return out;
    }
};

TEST_P(QueryLayoutTest, RangeForAgreesWithForEachAndGet) {
    std::vector<std::uint32_t> by_range;
    for (auto [e, p, v, t] : world.query<Entity, const Pos&, Option<Vel&>, Option<const Tag&>>()) {
        // Compares addresses: the row must refer to the stored component, not to a copy.
        EXPECT_EQ(world.get<Pos>(e), &p);
        // Fatal on mismatch, since the next lines rely on v and the stored component agreeing.
        ASSERT_EQ(static_cast<bool>(v), world.get<Vel>(e) != nullptr);
        if (v) {
            EXPECT_EQ(&v.read(), world.get<Vel>(e));
        }
        EXPECT_EQ(t, world.get<Tag>(e));
        by_range.push_back(e.index);
    }
    std::vector<std::uint32_t> by_for_each;
    world.query<Entity, const Pos&, Option<Vel&>, Option<const Tag&>>().for_each(
        [&](Entity e, const Pos&, Mut<Vel>, const Tag*) { by_for_each.push_back(e.index); });
    EXPECT_EQ(by_range, by_for_each);
    // Optional terms must not drop rows, so the count matches a query without them.
    EXPECT_EQ(by_range.size(), (world.query<Entity, const Pos&>().count()));

    // Spawn order: the entity indices were handed out in spawn order.
    for (std::size_t i = 1; i < by_range.size(); ++i) {
        // Strictly ascending, which also rules out an entity yielded twice. Setup spawns nothing
        // after its despawn, so no index is reused.
        EXPECT_LT(by_range[i - 1], by_range[i]);
    }

    for (Entity e : world.query<Entity, With<Pos>>()) {
        EXPECT_TRUE((world.query<const Pos&, Option<Vel&>>().get(e).has_value()));
    }
}

TEST_P(QueryLayoutTest, FiltersAgreeWithForEach) {
    // Runs one query through both ways of iterating, reduces each row to a number with `key`, and
    // returns the range-for result for further checks.
    const auto rows = [&](auto query, auto key) {
        std::vector<std::int64_t> range;
        for (auto row : query) {
            range.push_back(key(row));
        }
        std::vector<std::int64_t> each;
        query.for_each([&](auto row) { each.push_back(key(row)); });
        EXPECT_EQ(range, each);
        return range;
    };
    const auto tagged =
        rows(world.query<Entity, With<Tag>>(), [](Entity e) { return std::int64_t{e.index}; });
    const auto untagged = rows(world.query<const Pos&, Without<Tag>>(),
                               [](const Pos& p) { return std::int64_t{p.x}; });
    // Tags sit only on entities that have Pos, so the two filters split the Pos rows without
    // overlap: 5 + 15 = 20, or 5 + 14 = 19 after the despawn.
    EXPECT_EQ(tagged.size() + untagged.size(), (world.query<const Pos&>().count()));
    rows(world.query<Entity, const Pos&, const Vel&>(), [](auto row) {
        auto [e, p, v] = row;
        // Folds the whole row into one number. x + v.d is at most 19 + 190 = 209, below the factor
        // of 1000, so rows of different entities cannot collide.
        return std::int64_t{e.index} * 1000 + p.x + v.d;
    });
    // Five entities match, and single() yields a value only for exactly one.
    EXPECT_FALSE((world.query<Entity, With<Tag>>().single().has_value()));
}

TEST_P(QueryLayoutTest, WritesThroughTheQueryMarkExactlyTheWrittenEntities) {
    for (auto [p, v] : world.query<const Pos&, Option<Vel&>>()) {
        if (v && p.x % 2 == 0) {
            // Access through -> is what marks the change; testing v and reading p do not.
            v->d += 1;
        }
    }
    // Worked out separately through const access, which marks nothing itself. With every third Vel
    // missing, the expected spawn numbers are 2, 4, 8, 10, 14 and 16.
    std::vector<std::uint32_t> want;
    for (auto [e, p] : world.query<Entity, const Pos&>()) {
        if (world.get<Vel>(e) != nullptr && p.x % 2 == 0) {
            want.push_back(e.index);
        }
    }
    EXPECT_EQ(changed_now<Vel>(), want);
    EXPECT_TRUE(changed_now<Pos>().empty());
}

TEST_P(QueryLayoutTest, ReadingThroughMutableItemsMarksNothing) {
    // Asks for write access but goes through read(), so holding a mutable item must not count as a
    // change.
    for (auto [p, v] : world.query<Pos&, Option<Vel&>>()) {
        (void)p.read();
        if (v) {
            (void)v.read();
        }
    }
    EXPECT_TRUE(changed_now<Pos>().empty());
    EXPECT_TRUE(changed_now<Vel>().empty());
}

TEST_P(QueryLayoutTest, QueriesOverAbsentComponentsYieldNothing) {
    int rows = 0;
    // The absent component is tried as a yielded term here and as a filter in the next loop.
    for (auto row : world.query<const Never&>()) {
        (void)row;
        ++rows;
    }
    for (auto row : world.query<const Pos&, With<Never>>()) {
        (void)row;
        ++rows;
    }
    EXPECT_EQ(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(CoreQuery, QueryLayoutTest,
                         ::testing::Values(Layout::Aligned, Layout::SomeWithoutVel,
                                           Layout::AfterDespawnAndRemove, Layout::LateReinsert),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Layout::Aligned:
                                     return std::string("Aligned");
                                 case Layout::SomeWithoutVel:
                                     return std::string("SomeWithoutVel");
                                 case Layout::AfterDespawnAndRemove:
                                     return std::string("AfterDespawnAndRemove");
                                 case Layout::LateReinsert:
                                     return std::string("LateReinsert");
                             }
                             return std::string("Unknown");
                         });

// A query's revision tells a system whether what it derived from the rows still holds: it moves
// with every entity entering or leaving the rows and every possible write of a yielded value,
// and stays put for what the rows do not show.
struct RevisionCase {
    // Becomes part of the test's name, so it must be unique and made of characters gtest accepts
    // there.
    const char* name;
    // A plain function pointer, so the table's lambdas cannot capture; they get the world and the
    // entities in spawn order.
    void (*act)(World&, const std::vector<Entity>&);
    bool moves;
};

// es[0] and es[2] carry Tag and form the rows; es[1] does not. Replacing Pos on es[1] is still
// expected to move the revision, so a move does not prove that a row changed, while standing still
// means the rows hold.
const RevisionCase kRevisionCases[] = {
    {"Nothing", [](World&, const std::vector<Entity>&) {}, false},
    {"ReadingTheRows",
     [](World& w, const std::vector<Entity>&) {
         for (auto [e, p] : w.query<Entity, const Pos&, With<Tag>, Without<Never>>()) {
             (void)e;
             (void)p;
         }
     },
     false},
    {"GetMutOfAYieldedValue",
     [](World& w, const std::vector<Entity>& es) { (void)w.get_mut<Pos>(es[0]); }, true},
    {"MutableQueryOverAYieldedValue",
     [](World& w, const std::vector<Entity>&) {
         // Unlike the Changed filter, the revision moves for mutable access alone, even if the
         // value is just read.
         for (Mut<Pos> p : w.query<Pos&>()) {
             (void)p.read();
         }
     },
     true},
    {"ReplacingAYieldedValue",
     [](World& w, const std::vector<Entity>& es) { w.insert(es[1], Pos{7}); }, true},
    {"WritingAFilteredValue",
     [](World& w, const std::vector<Entity>& es) { (void)w.get_mut<Tag>(es[0]); }, false},
    {"AddingTheWithComponent",
     [](World& w, const std::vector<Entity>& es) { w.insert(es[1], Tag{}); }, true},
    {"AddingTheWithoutComponent",
     [](World& w, const std::vector<Entity>& es) { w.insert(es[0], Never{}); }, true},
    {"DespawningAMatch", [](World& w, const std::vector<Entity>& es) { w.despawn(es[0]); }, true},
    {"AnotherComponentWritten",
     [](World& w, const std::vector<Entity>& es) { (void)w.get_mut<Vel>(es[0]); }, false},
    {"AnEntityWithoutTheTerms", [](World& w, const std::vector<Entity>&) { (void)w.spawn(Vel{1}); },
     false},
};

struct QueryRevisionTest : ::testing::TestWithParam<RevisionCase> {};

TEST_P(QueryRevisionTest, MovesExactlyWithWhatTheRowsShow) {
    World world;
    std::vector<Entity> entities;
    for (int i = 0; i < 4; ++i) {
        entities.push_back(world.spawn(Pos{i}, Vel{i}));
        if (i % 2 == 0) {
            world.insert(entities.back(), Tag{});
        }
    }
    const auto reading = [&] {
        // Builds a new query for each reading, so the two numbers are comparable across query
        // objects.
        return world.query<Entity, const Pos&, With<Tag>, Without<Never>>().revision();
    };
    const std::uint64_t before = reading();
    GetParam().act(world, entities);
    // Just whether the number differs matters, not by how much.
    EXPECT_EQ(reading() != before, GetParam().moves);
}

INSTANTIATE_TEST_SUITE_P(CoreQuery, QueryRevisionTest, ::testing::ValuesIn(kRevisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
