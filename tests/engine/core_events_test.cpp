#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"

namespace {

using engine::App;
using engine::EventReader;
using engine::EventWriter;
using engine::in_state;
using engine::Local;
using engine::Res;
using engine::ResMut;
using engine::system;

struct Msg {
    int id = 0;
};
// Ids the test wants sent this frame, by a writer in Update.
struct Outbox {
    std::vector<int> ids;
};
struct Seen {
    std::vector<std::vector<int>> frames;
};

void send_outbox(ResMut<Outbox> out, EventWriter<Msg> w) {
    for (int id : out.read().ids) {
        w.send(Msg{id});
    }
    if (!out.read().ids.empty()) {
        out->ids.clear();
    }
}

void read_all(EventReader<Msg> r, ResMut<Seen> seen) {
    std::vector<int> ids;
    for (const Msg& m : r.read()) {
        ids.push_back(m.id);
    }
    seen->frames.push_back(ids);
}

App make_app() {
    App app;
    app.add_event<Msg>();
    app.init_resource<Outbox>();
    app.init_resource<Seen>();
    return app;
}

void step(App& app, std::vector<int> ids = {}) {
    app.world().resource_mut<Outbox>().ids = std::move(ids);
    app.update();
}

using Frames = std::vector<std::vector<int>>;

// Each reader sees every event once, in order, whether it runs after the writer (same frame) or
// before it (next frame).
TEST(CoreEvents, EveryReaderSeesEachEventOnceInOrder) {
    App app = make_app();
    Frames before;
    app.add_systems(engine::Update, [&](EventReader<Msg> r) {
        std::vector<int> ids;
        for (const Msg& m : r.read()) {
            ids.push_back(m.id);
        }
        before.push_back(ids);
    });
    app.add_systems(engine::Update, send_outbox, system(read_all).after(send_outbox));
    step(app, {1, 2});
    step(app, {3});
    step(app);
    step(app);
    EXPECT_EQ(app.world().resource<Seen>().frames, (Frames{{1, 2}, {3}, {}, {}}));
    EXPECT_EQ(before, (Frames{{}, {1, 2}, {3}, {}}));
}

// Readable through the frame of sending and the whole next frame, gone after that.
TEST(CoreEvents, LifetimeIsTheSendingFrameAndTheNext) {
    enum class S { Off, On };
    for (int off_frames : {1, 2}) {
        App app = make_app();
        app.insert_state(S::Off);
        app.add_systems(engine::Update, send_outbox, system(read_all).run_if(in_state(S::On)));
        auto set = [&](S s) { engine::request_state(app.world(), s); };
        // The event is sent in frame 1; the reader's state begins in frame 1 + off_frames.
        step(app, {7});
        for (int i = 1; i < off_frames; ++i) {
            step(app);
        }
        set(S::On);
        step(app);
        if (off_frames == 1) {
            EXPECT_EQ(app.world().resource<Seen>().frames, (Frames{{7}}))
                << "a reader whose state begins next frame still sees the request frame's events";
        } else {
            EXPECT_EQ(app.world().resource<Seen>().frames, (Frames{{}}))
                << "a reader kept off for the whole window never sees it";
        }
    }
}

// One at a time: the next one stays for the next run; a reader that runs without reading keeps
// its cursor; clear() marks everything read.
TEST(CoreEvents, PartialReadsKeepTheCursor) {
    App app = make_app();
    struct Mode {
        int what = 0;  // 0: read one, 1: read nothing, 2: clear, 3: read all
    };
    app.init_resource<Mode>();
    Frames got;
    app.add_systems(engine::Update, send_outbox,
                    system([&](Res<Mode> mode, EventReader<Msg> r) {
                        std::vector<int> ids;
                        switch (mode->what) {
                            case 0:
                                if (const Msg* m = r.read_one()) {
                                    ids.push_back(m->id);
                                }
                                break;
                            case 1:
                                ids.push_back(-static_cast<int>(r.len()));
                                break;
                            case 2:
                                r.clear();
                                break;
                            default:
                                for (const Msg& m : r.read()) {
                                    ids.push_back(m.id);
                                }
                        }
                        got.push_back(ids);
                    }).after(send_outbox));
    auto mode = [&](int w) { app.world().resource_mut<Mode>().what = w; };
    mode(0);
    step(app, {1, 2, 3});  // reads 1
    mode(1);
    step(app);  // reads nothing, 2 pending
    mode(0);
    step(app, {4});     // 2 and 3 were sent two frames ago: dropped; reads 4
    step(app, {5, 6});  // reads 5
    mode(2);
    step(app);  // clears 6
    mode(3);
    step(app, {8});
    EXPECT_EQ(got, (Frames{{1}, {-2}, {4}, {5}, {}, {8}}));
}

// Events sent by the input update (First) or any earlier stage behave the same way; a reader that
// first runs late sees what is still buffered.
TEST(CoreEvents, FirstRunSeesEverythingStillBuffered) {
    App app = make_app();
    app.world().send_event(Msg{1});
    app.update();
    app.add_systems(engine::Update, read_all);
    app.update();
    EXPECT_EQ(app.world().resource<Seen>().frames, (Frames{{1}}));
}

}  // namespace
