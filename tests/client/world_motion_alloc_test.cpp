// The motion systems and SnapshotBuffer::sample_at allocate nothing once running: every
// allocation of this program is counted while they run over a populated world.

#include <gtest/gtest.h>

// g++ sees the replaced operator new inlined next to free() and warns about a mismatch that is
// not there: both halves below use malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <atomic>
#include <cstdlib>
#include <new>

#include "client/plugins/world.hpp"
#include "tests/support/sanitizer.hpp"

namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};
}  // namespace

// AddressSanitizer brings its own allocator; the count is taken in the plain build.
#ifndef KESTRUNE_UNDER_ASAN
void* operator new(std::size_t n) {
    if (counting.load()) {
        ++allocations;
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using namespace client::plugins;
using engine::Entity;
using engine::KeyCode;
using engine::Vec2;

template <auto F>
struct Runner {
    std::unique_ptr<engine::System> system = engine::make_system<F>();
    void operator()(engine::World& w) {
        system->run(w);
        system->apply_deferred(w);
    }
};

TEST(MotionAllocations, TheFourMotionSystemsAndSampleAtAllocateNothing) {
#ifdef KESTRUNE_UNDER_ASAN
    GTEST_SKIP() << "allocations are counted in the build without AddressSanitizer";
#endif
    engine::World w;
    engine::Time time;
    time.advance_by(5.0);
    w.insert_resource(time);
    w.init_resource<engine::ButtonInput<KeyCode>>();
    w.resource_mut<engine::ButtonInput<KeyCode>>().press(KeyCode::KeyW);
    w.resource_mut<engine::ButtonInput<KeyCode>>().press(KeyCode::KeyD);
    w.init_resource<LocalPlayerDead>();
    w.init_resource<AutoRun>();
    w.init_resource<client::CurrentShardId>();
    w.spawn(GameCamera{45.0F}, engine::Transform{});

    // A full buffer of a moving track, and some entities with their own tracks.
    SnapshotBuffer track;
    for (int i = 0; i < 16; ++i) {
        track.push(4.0F + 0.07F * static_cast<float>(i), {static_cast<float>(i) * 3.0F, 1.0F});
    }
    for (int i = 0; i < 100; ++i) {
        w.spawn(RemotePlayer{static_cast<std::uint64_t>(i)}, track, engine::Transform{});
        w.spawn(Dummy{static_cast<std::uint32_t>(i), 0}, track, engine::Transform{});
    }
    // A long glide that does not end while counting.
    w.spawn(RemotePlayer{500}, track, engine::Transform{},
            TeleportLerp{{0, 0}, {100, 100}, 0.0F, 1000.0F});
    const Entity local = w.spawn(LocalPlayer{}, track, engine::Transform::from_xyz(10, 0, 0));

    Runner<tick_teleport_lerp> glide;
    Runner<apply_snapshot_interpolation> interpolate;
    Runner<predict_local_movement> predict;
    Runner<reconcile_local_player> reconcile;
    auto frame = [&](double dt) {
        w.resource_mut<engine::Time>().advance_by(dt);
        glide(w);
        interpolate(w);
        predict(w);
        reconcile(w);
    };
    // The first run of a system sets up its state.
    frame(1.0 / 60);

    counting = true;
    for (int i = 0; i < 30; ++i) {
        frame(1.0 / 60);
    }
    // A far error takes the jump.
    w.get_mut<engine::Transform>(local)->translation.x = 900.0F;
    frame(1.0 / 60);
    float sum = 0.0F;
    for (int i = 0; i < 200; ++i) {
        if (const auto p = track.sample_at(3.9F + 0.01F * static_cast<float>(i))) {
            sum += p->x;
        }
    }
    counting = false;

    EXPECT_EQ(allocations.load(), 0U);
    EXPECT_GT(sum, 0.0F);
    EXPECT_LT(w.get<engine::Transform>(local)->translation.x, 900.0F);
}

}  // namespace
