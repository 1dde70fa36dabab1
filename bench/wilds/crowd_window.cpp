// The crowd of BM_Crowd in a real window as the client opens it (vsync as shipped), the server's
// 20 Hz updates arriving on time; prints the frames a second it held and how many frames came
// late. Needs a display (Xvfb will do); not a benchmark case, since a window and its refresh are
// no part of a repeatable run.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "bench/wilds/scenes.hpp"
#include "engine/app/exit.hpp"
#include "engine/presentation.hpp"
#include "engine/time/time.hpp"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;

// Frames left out at the start (the window settling), then frames measured.
constexpr int kWarmUp = 120;
constexpr int kMeasured = 1200;

struct CrowdRun {
    int frames = 0;
    int beat = 0;
    double next_update = 0.0;
    Clock::time_point last;
    // Seconds between the starts of consecutive measured frames.
    std::vector<double> intervals;
    std::string renderer;
    bool vsync = false;
};

void stream_crowd(engine::Res<engine::Time> time, engine::ResMut<CrowdRun> run,
                  engine::EventWriter<cp::ServerMsgEvent> messages,
                  engine::EventWriter<engine::AppExit> exit,
                  engine::Option<engine::Res<engine::RendererSlot>> slot) {
    const double now = time->elapsed_secs_f64();
    if (now >= run->next_update) {
        messages.send(cp::ServerMsgEvent{crowd_step(run->beat++)});
        run->next_update = now + 1.0 / 20.0;
    }
    ++run->frames;
    const Clock::time_point frame_start = Clock::now();
    if (run->frames > kWarmUp) {
        run->intervals.push_back(std::chrono::duration<double>(frame_start - run->last).count());
    }
    run->last = frame_start;
    if (run->frames == kWarmUp) {
        run->intervals.reserve(kMeasured);
        SDL_RendererInfo info{};
        if (slot && (*slot)->renderer != nullptr &&
            SDL_GetRendererInfo((*slot)->renderer->sdl(), &info) == 0) {
            run->renderer = info.name;
            run->vsync = (*slot)->renderer->vsync();
        }
    } else if (run->frames == kWarmUp + kMeasured) {
        exit.send(engine::AppExit{0});
    }
}

}  // namespace

int main() {
    engine::App app;
    app.add_plugins(engine::DefaultPlugins{});
    add_world_plugins(app);
    build_crowd(app);
    app.insert_resource(CrowdRun{});
    app.add_systems<stream_crowd>(engine::Update);
    const int code = app.run();
    const CrowdRun* run = app.world().get_resource<CrowdRun>();
    if (code != 0 || run == nullptr ||
        run->intervals.size() != static_cast<std::size_t>(kMeasured)) {
        std::fprintf(stderr, "the crowd did not run to the end (exit code %d)\n", code);
        return 1;
    }
    // A frame is late when it took longer than one and a half refreshes at 60 Hz: a refresh
    // missed.
    std::vector<double> intervals = run->intervals;
    const double seconds = std::accumulate(intervals.begin(), intervals.end(), 0.0);
    std::sort(intervals.begin(), intervals.end());
    const auto late = static_cast<long>(
        intervals.end() - std::upper_bound(intervals.begin(), intervals.end(), 1.5 / 60.0));
    const double p99 = intervals[intervals.size() * 99 / 100];
    std::printf(
        "%s renderer, vsync %s: %d frames in %.2f s, %.1f frames a second; %ld late "
        "(over 25 ms), 99th percentile %.1f ms, slowest %.1f ms\n",
        run->renderer.c_str(), run->vsync ? "on" : "off", kMeasured, seconds, kMeasured / seconds,
        late, p99 * 1000.0, intervals.back() * 1000.0);
    return 0;
}
