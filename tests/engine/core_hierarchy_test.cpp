/*
 * Builds small entity trees through queued commands or direct world calls, steps an App by whole
 * frames, then inspects the world to check what the tree, the composed transforms and the
 * inherited visibility became. Parent and Children are two views of one link, so the tests look at
 * both sides after adding, moving and despawning. Local Transform and Visibility values go in, and
 * GlobalTransform and InheritedVisibility are read back after an update has propagated them. The
 * last test replays a long pseudo-random history and compares the partial propagation of each
 * frame with a full one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/transform/propagate.hpp"
#include "engine/transform/transform.hpp"
#include "engine/transform/visibility.hpp"

namespace {

using engine::App;
using engine::ChildBuilder;
using engine::Children;
using engine::Commands;
using engine::Entity;
using engine::GlobalTransform;
using engine::InheritedVisibility;
using engine::Parent;
using engine::Query;
using engine::Transform;
using engine::Vec3;
using engine::Visibility;
using engine::World;

struct Name {
    std::string text;
};

std::vector<std::string> child_names(World& w, Entity e) {
    std::vector<std::string> out;
    // An entity without Children gives an empty vector, so callers cannot tell a missing component
    // from an empty list; tests that care ask for Children themselves.
    if (const Children* c = w.get<Children>(e)) {
        for (Entity child : *c) {
            // The pointer is dereferenced unchecked, so each listed child must carry a Name.
            out.push_back(w.get<Name>(child)->text);
        }
    }
    return out;
}

// Runs `f(Commands)` once as a startup system and steps one frame.
template <class F>
void with_commands(App& app, F f) {
    // The system stays registered after this call, so a later call on the same app runs it again;
    // `done` lives in the mutable closure and turns those runs into no-ops. Without it a second
    // call would repeat the first call's spawns.
    app.add_systems(engine::Update, [f, done = false](Commands c) mutable {
        if (!done) {
            done = true;
            f(c);
        }
    });
    // The queued commands have been applied and PostUpdate has run when this returns, so callers
    // can read both the tree and the propagated values straight away.
    app.update();
}

TEST(CoreHierarchy, SpawnWithChildrenKeepsSiblingOrder) {
    App app;
    Entity root;
    with_commands(app, [&](Commands c) {
        root = c.spawn(Name{"root"})
                   .with_children([](ChildBuilder& b) {
                       b.spawn(Name{"first"});
                       // The grandchild is built between two siblings on purpose: the nested
                       // builder must neither put it into the root's list nor disturb the place of
                       // "third".
                       b.spawn(Name{"second"}).with_children([](ChildBuilder& g) {
                           g.spawn(Name{"grandchild"});
                       });
                       b.spawn(Name{"third"});
                   })
                   .id();
    });
    World& w = app.world();
    EXPECT_EQ(child_names(w, root), (std::vector<std::string>{"first", "second", "third"}));
    // Index 1 is "second" by the order checked just above.
    const Entity second = (*w.get<Children>(root))[1];
    EXPECT_EQ(w.get<Parent>(second)->get(), root);
    EXPECT_EQ(child_names(w, second), (std::vector<std::string>{"grandchild"}));
    // A root has no Parent component at all, rather than one that holds an empty entity.
    EXPECT_EQ(w.get<Parent>(root), nullptr);
}

TEST(CoreHierarchy, AddChildAppendsAndMovesFromTheOldParent) {
    App app;
    World& w = app.world();
    const Entity a = w.spawn(Name{"a"});
    const Entity b = w.spawn(Name{"b"});
    const Entity x = w.spawn(Name{"x"});
    const Entity y = w.spawn(Name{"y"});
    with_commands(app, [&](Commands c) {
        // After this line a lists x, y. The next command moves x, which must also take it out of
        // a's list, leaving y there and x under b.
        c.entity(a).add_child(x).add_child(y);
        c.entity(b).add_child(x);
    });
    EXPECT_EQ(child_names(w, a), (std::vector<std::string>{"y"}));
    EXPECT_EQ(child_names(w, b), (std::vector<std::string>{"x"}));
    EXPECT_EQ(w.get<Parent>(x)->get(), b);
    // An entity cannot become a child of its own descendant.
    w.add_child(x, b);
    // b is already the parent of x, so accepting the call would close a loop. The refusal shows as
    // b still having no Parent.
    EXPECT_EQ(w.get<Parent>(b), nullptr);
}

TEST(CoreHierarchy, DespawnVariants) {
    struct Case {
        const char* what;
        std::vector<std::string> alive;
    };
    // Names are compared in query order. The grandkid stands before kid2 because kid1's nested
    // builder runs before kid2 is spawned. Plain despawn takes the root alone, so everything below
    // it survives.
    const Case cases[] = {
        {"despawn", {"kid1", "grandkid", "kid2", "other"}},  // spawn order
        {"despawn_recursive", {"other"}},
        {"despawn_descendants", {"root", "other"}},
    };
    for (const Case& k : cases) {
        App app;
        Entity root;
        with_commands(app, [&](Commands c) {
            root = c.spawn(Name{"root"})
                       .with_children([](ChildBuilder& b) {
                           b.spawn(Name{"kid1"}).with_children([](ChildBuilder& g) {
                               g.spawn(Name{"grandkid"});
                           });
                           b.spawn(Name{"kid2"});
                       })
                       .id();
            c.spawn(Name{"other"});
        });
        // The despawn goes into a second frame, when the tree from the first one is already in the
        // world.
        with_commands(app, [&](Commands c) {
            // Copied into a std::string so that the comparisons below look at the text and not at
            // pointers.
            const std::string what = k.what;
            if (what == "despawn") {
                c.entity(root).despawn();
            } else if (what == "despawn_recursive") {
                c.entity(root).despawn_recursive();
            } else {
                c.entity(root).despawn_descendants();
            }
        });
        World& w = app.world();
        std::vector<std::string> alive;
        for (const Name& n : w.query<const Name&>()) {
            alive.push_back(n.text);
        }
        EXPECT_EQ(alive, k.alive) << k.what;
        // No Parent points at a gone entity, no Children lists one.
        for (auto [e, p] : w.query<Entity, const Parent&>()) {
            // Matters most for plain despawn: kid1 and kid2 outlive their parent, so their link to
            // it has to be gone, while grandkid keeps its link to kid1.
            EXPECT_TRUE(w.alive(p.get())) << k.what;
        }
        for (const Children& c : w.query<const Children&>()) {
            for (Entity e : c) {
                EXPECT_TRUE(w.alive(e)) << k.what;
            }
        }
        if (std::string(k.what) == "despawn_descendants") {
            EXPECT_TRUE(w.alive(root));
            // Losing the last child removes the component instead of leaving an empty list.
            EXPECT_EQ(w.get<Children>(root), nullptr);
        }
    }
}

// Children spawned under an existing entity by a later system append after the existing ones.
TEST(CoreHierarchy, ChildrenAddedLaterAppend) {
    App app;
    Entity panel;
    with_commands(app, [&](Commands c) {
        panel = c.spawn(Name{"panel"})
                    .with_children([](ChildBuilder& b) { b.spawn(Name{"title"}); })
                    .id();
    });
    with_commands(app, [&](Commands c) {
        // Here the builder works on an entity that already has Children, so it has to extend the
        // list: title becomes title, row1, row2.
        c.entity(panel).with_children([](ChildBuilder& b) {
            b.spawn(Name{"row1"});
            b.spawn(Name{"row2"});
        });
    });
    EXPECT_EQ(child_names(app.world(), panel), (std::vector<std::string>{"title", "row1", "row2"}));
}

// Children built for a parent that is gone by the time the commands apply (an earlier command of
// the same frame despawned it) go with it instead of turning into stray roots; an existing entity
// merely named as a child is left alone.
TEST(CoreHierarchy, ChildrenBuiltForAGoneParentAreNotLeftBehind) {
    App app;
    Entity panel;
    Entity loose;
    with_commands(app, [&](Commands c) {
        panel = c.spawn(Name{"panel"}).id();
        loose = c.spawn(Name{"loose"}).id();
    });
    with_commands(app, [&](Commands c) {
        // Order matters: the despawn is queued first, so the panel is already gone when the two
        // commands after it are applied.
        c.entity(panel).despawn_recursive();
        c.entity(panel).with_children([](ChildBuilder& b) {
            b.spawn(Name{"row"}).with_children([](ChildBuilder& g) { g.spawn(Name{"cell"}); });
        });
        // loose was spawned a frame earlier and not by the builder, so failing to attach it must
        // neither despawn it nor leave it with a Parent.
        c.entity(panel).add_child(loose);
    });
    std::vector<std::string> alive;
    for (const Name& n : app.world().query<const Name&>()) {
        alive.push_back(n.text);
    }
    EXPECT_EQ(alive, (std::vector<std::string>{"loose"}));
    EXPECT_EQ(app.world().get<Parent>(loose), nullptr);
}

// Compares per component with an absolute tolerance, because the sine and cosine of a float
// quarter turn are not exactly 1 and 0.
void expect_near(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-4F);
    EXPECT_NEAR(got.y, want.y, 1e-4F);
    EXPECT_NEAR(got.z, want.z, 1e-4F);
}

// global = parent ∘ local: child translation and scale are multiplied by the parent's scale and
// turned by its rotation; z adds up.
TEST(CoreHierarchy, GlobalTransformComposesParentAndLocal) {
    App app;
    Entity child;
    Entity grandchild;
    with_commands(app, [&](Commands c) {
        c.spawn(Transform{{100.0F, 50.0F, 1.0F}, std::numbers::pi_v<float> / 2, {2.0F, 2.0F, 1.0F}})
            .with_children([&](ChildBuilder& b) {
                child = b.spawn(Transform::from_xyz(10.0F, 0.0F, 0.5F))
                            .with_children([&](ChildBuilder& g) {
                                grandchild =
                                    g.spawn(Transform::from_xyz(0.0F, 3.0F, 0.25F).with_scale(0.5F))
                                        .id();
                            })
                            .id();
            });
    });
    const GlobalTransform* g = app.world().get<GlobalTransform>(child);
    // Stops the test here if propagation gave the child no GlobalTransform, since the lines below
    // dereference it.
    ASSERT_NE(g, nullptr);
    // (10, 0) scaled by 2 → (20, 0), turned 90° → (0, 20), moved → (100, 70).
    expect_near(g->translation(), {100.0F, 70.0F, 1.5F});
    // The child has no rotation of its own, so the parent's quarter turn comes through unchanged.
    EXPECT_NEAR(g->rotation(), std::numbers::pi_v<float> / 2, 1e-5F);
    const GlobalTransform* gg = app.world().get<GlobalTransform>(grandchild);
    // (0, 3) in the child's frame: scale 2, turned 90° → (-6, 0), plus the child's (100, 70).
    expect_near(gg->translation(), {94.0F, 70.0F, 1.75F});
    // The child's scale is 1, so this is the parent's scale times the grandchild's 0.5: (2, 2, 1)
    // becomes (1, 1, 0.5).
    expect_near(gg->scale(), {1.0F, 1.0F, 0.5F});
    // inverse() undoes the map.
    expect_near(gg->inverse().transform_point(gg->transform_point({3.0F, -4.0F, 2.0F})),
                {3.0F, -4.0F, 2.0F});
}

// Update systems see the last propagation: a freshly spawned entity has the identity until
// PostUpdate, and a move made in Update shows in the next frame's Update.
TEST(CoreHierarchy, UpdateSeesThePreviousPropagation) {
    App app;
    std::vector<float> seen;
    Entity e;
    int frame = 0;
    app.add_systems(engine::Update,
                    engine::chain(
                        [&](Commands c) {
                            // The chain applies these commands before its next member runs, so the
                            // entity is already in the query below during frame 0, though not yet
                            // propagated.
                            if (frame == 0) {
                                e = c.spawn(Transform::from_xyz(5.0F, 0.0F, 0.0F)).id();
                            }
                        },
                        [&](Query<Transform&, const GlobalTransform&> q) {
                            for (auto [t, g] : q) {
                                seen.push_back(g.translation().x);
                                if (frame == 1) {
                                    // Writes the local value during frame 1; the global value
                                    // stays 5 until that frame's PostUpdate.
                                    t->translation.x = 9.0F;
                                }
                            }
                            // Counted in the second member, so both members see the same number
                            // within a frame.
                            ++frame;
                        }));
    app.update();
    app.update();
    app.update();
    // Frame 0 sees the identity (0), frame 1 the spawn position (5), frame 2 the move made in
    // frame 1 (9).
    EXPECT_EQ(seen, (std::vector<float>{0.0F, 5.0F, 9.0F}));
}

// Only moved entities get their GlobalTransform written.
TEST(CoreHierarchy, PropagationMarksOnlyMovedEntities) {
    App app;
    World& w = app.world();
    const Entity still = w.spawn(Transform::from_xyz(1.0F, 0.0F, 0.0F));
    const Entity moving = w.spawn(Transform::from_xyz(2.0F, 0.0F, 0.0F));
    std::vector<std::vector<Entity>> changed;
    // Last runs after the propagation of the same frame, so the filter shows what that propagation
    // wrote. One list is stored per frame, even when nothing changed.
    app.add_systems(engine::Last, [&](Query<Entity, engine::Changed<GlobalTransform>> q) {
        changed.emplace_back(q.begin(), q.end());
    });
    app.update();
    w.get_mut<Transform>(moving)->translation.x = 3.0F;
    app.update();
    app.update();
    // Both are new in the first frame, one is moved before the second, and the third frame has to
    // write nothing.
    EXPECT_EQ(changed, (std::vector<std::vector<Entity>>{{still, moving}, {moving}, {}}));
}

TEST(CoreHierarchy, VisibilityInheritance) {
    // parent setting, child setting → child's computed visibility
    struct Case {
        Visibility parent;
        Visibility child;
        bool child_visible;
        bool grandchild_visible;  // grandchild is Inherited
    };
    // Inherited on a root counts as visible. A child's own Visible or Hidden wins over the parent,
    // so a Visible child shows even under a Hidden one.
    const Case cases[] = {
        {Visibility::Inherited, Visibility::Inherited, true, true},
        {Visibility::Hidden, Visibility::Inherited, false, false},
        {Visibility::Hidden, Visibility::Visible, true, true},
        {Visibility::Visible, Visibility::Hidden, false, false},
        {Visibility::Visible, Visibility::Inherited, true, true},
    };
    for (const Case& k : cases) {
        App app;
        Entity child;
        Entity grandchild;
        with_commands(app, [&](Commands c) {
            c.spawn(k.parent).with_children([&](ChildBuilder& b) {
                child = b.spawn(k.child)
                            .with_children([&](ChildBuilder& g) {
                                // A node without Visibility in between passes the parent's on.
                                g.spawn(Name{"plain"}).with_children([&](ChildBuilder& h) {
                                    grandchild = h.spawn(Visibility::Inherited).id();
                                });
                            })
                            .id();
            });
        });
        EXPECT_EQ(app.world().get<InheritedVisibility>(child)->visible, k.child_visible);
        EXPECT_EQ(app.world().get<InheritedVisibility>(grandchild)->visible, k.grandchild_visible);
    }
}

TEST(CoreHierarchy, VisibilityChangeReachesDescendantsNextPropagation) {
    App app;
    World& w = app.world();
    const Entity root = w.spawn(Visibility::Inherited);
    const Entity kid = w.spawn(Visibility::Inherited);
    w.add_child(root, kid);
    app.update();
    // The first propagation has to settle on visible, so that the check after the second one
    // proves a change.
    EXPECT_TRUE(w.get<InheritedVisibility>(kid)->visible);
    *w.get_mut<Visibility>(root) = Visibility::Hidden;
    app.update();
    // The kid's own Visibility was not touched; the write on the root alone has to reach it.
    EXPECT_FALSE(w.get<InheritedVisibility>(kid)->visible);
}

}  // namespace

// Propagation walks only below what moved; after every frame of a mixed history (moves at every
// depth, reparenting, detaching, despawns of leaves and of whole trees, a Transform removed and
// put back, new trees, a laid-out entity whose placement is written from outside) each
// GlobalTransform must be what a walk over everything gives.
TEST(CoreHierarchy, PropagationBelowWhatMovedMatchesAWalkOverEverything) {
    App app;
    std::vector<Entity> all;
    // A fixed seed makes the history repeatable, so a failure can be reproduced.
    std::uint32_t seed = 7;
    auto next = [&] {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined. The low bits of such a
        // generator repeat after short periods, so the result drops eight of them.
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    };
    // Needs a non-empty list, because the modulus would otherwise be zero; the refill at the end
    // of the Update system keeps it so.
    auto pick = [&] { return all[next() % all.size()]; };
    auto spawn = [&](World& w) {
        const Entity e = w.spawn(Transform::from_xyz(static_cast<float>(next() % 50), 1.0F, 0.0F)
                                     .with_rotation(static_cast<float>(next() % 7) * 0.3F)
                                     .with_scale(1.0F + static_cast<float>(next() % 3)));
        all.push_back(e);
        return e;
    };
    World& world = app.world();
    for (int i = 0; i < 120; ++i) {
        const Entity e = spawn(world);
        // The new entity is last in the list, and size() - 1 leaves it out, so it cannot become
        // its own parent. The check on i also avoids a modulus of zero for the first entity. About
        // three in four get a parent, which gives many trees of mixed depth.
        if (i > 0 && next() % 4 != 0) {
            world.add_child(all[next() % (all.size() - 1)], e);
        }
    }
    const Entity laid = spawn(world);
    world.insert(laid, engine::PlacedByLayout{});
    // Two children below the laid-out entity, so that a placement written on it has something to
    // reach.
    world.add_child(laid, spawn(world));
    world.add_child(laid, spawn(world));
    app.add_systems(engine::Update, [&](World& w) {
        for (int k = 0; k < 3; ++k) {
            if (Transform* t = w.get_mut<Transform>(pick())) {
                t->translation.x += 1.5F;
                t->rotation += 0.25F;
            }
        }
        switch (next() % 10) {
            case 0:
                w.add_child(pick(), pick());
                break;
            case 1:
                w.remove_parent(pick());
                break;
            case 2:
                // Takes the entity without its children, which live on and must be propagated
                // without the lost parent.
                w.despawn(pick());
                break;
            case 3:
                w.despawn_recursive(pick());
                break;
            case 4: {
                const Entity e = pick();
                // Puts a Transform back only where one was removed, so the entity leaves and
                // re-enters propagation within a single frame.
                if (w.remove<Transform>(e)) {
                    w.insert(e, Transform::from_xyz(3.0F, 4.0F, 0.0F));
                }
                break;
            }
            case 5:
                w.add_child(pick(), spawn(w));
                break;
            case 6:
                // Null once an earlier frame has despawned the laid-out entity; the case then does
                // nothing.
                if (GlobalTransform* g = w.get_mut<GlobalTransform>(laid)) {
                    g->t.y += 2.0F;
                }
                break;
            default:
                break;
        }
        // Dead handles are dropped before the next frame picks again.
        std::erase_if(all, [&](Entity e) { return !w.alive(e); });
        // Adds one entity a frame while the list is short. Even when a recursive despawn has
        // emptied the list, it leaves here with one entry.
        if (all.size() < 20) {
            spawn(w);
        }
    });
    auto snapshot = [&] {
        // Holds copies, because the full propagation below writes into the same components.
        std::vector<std::pair<Entity, GlobalTransform>> out;
        for (auto [e, g] : world.query<Entity, const GlobalTransform&>()) {
            out.emplace_back(e, g);
        }
        return out;
    };
    int differing = 0;
    for (int frame = 0; frame < 300; ++frame) {
        app.update();
        const auto incremental = snapshot();
        // A newly made system has no earlier run to compare with, so it treats everything as
        // changed and walks all of it.
        auto full = engine::make_system(engine::propagate_transforms);
        full->run(world);
        // Exact comparison without tolerance: both ways have to do the same arithmetic from the
        // same inputs.
        if (snapshot() != incremental) {
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}
