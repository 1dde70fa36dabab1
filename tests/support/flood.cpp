/*
 * Drives a complete client in this process against a loopback server that repeats near-limit
 * messages, and measures how the client copes. Builder functions fill each message type to the
 * frame limit, and heaviest_messages picks the set that suits a screen. run_flood then works in a
 * fixed order: connect, walk the client to the screen one message at a time, let it settle, start
 * the flood, and run paced frames with scheduled Escape presses. The main thread steps the app
 * while the server writes on its own thread, so the two meet only through the socket and the
 * connection's counters.
 */
#include "tests/support/flood.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "client/plugins/escape_menu.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "client/state.hpp"
#include "common/codec.hpp"
#include "engine/presentation.hpp"
#include "tests/support/client_app.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"
#include "tests/support/layouts.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/resident.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace support {

namespace {

using Clock = std::chrono::steady_clock;
using client::GameState;
using common::ServerMsg;
namespace cp = client::plugins;
namespace sm = common::server_msg;

// The id LoginOk gives the client, and the one the world snapshots and PlayerDamaged use for its
// own player. It lies below kFirstJoined, so no player the flood adds or removes can share it.
constexpr std::uint64_t kLocalId = 77;
// The first id of the players the flood brings in.
constexpr std::uint64_t kFirstJoined = 1000;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);

// Built on the first call and shared afterwards, since the text is nearly a whole frame long. The
// 256 bytes held back leave room for the other fields of the message that carries it.
const std::string& huge() {
    static const std::string text = huge_text(common::MAX_FRAME_LEN - 256);
    return text;
}

// As many items as the message holds in one frame: `with(n)` builds it with n items.
template <class Build>
ServerMsg fullest(Build with) {
    // Encoding one item and then two separates the fixed cost from the cost per item. With a limit
    // of 1000 bytes, one = 50 and two items at 90, per is 40, so 1 + 950 / 40 gives 24 items in
    // 970 bytes. This needs every further item to encode to the same size as the second, and a
    // builder whose result grows with n, or the division would be by zero.
    const std::size_t one = common::encode(with(1)).size();
    const std::size_t per = common::encode(with(2)).size() - one;
    return with(1 + (common::MAX_FRAME_LEN - one) / per);
}

common::PlayerSnapshot player(std::uint64_t id, float x, float y) {
    common::PlayerSnapshot p;
    p.id = id;
    p.name = "J";
    p.x = x;
    p.y = y;
    p.hp = 50;
    p.max_hp = 100;
    return p;
}

common::Character character(std::uint64_t id) {
    common::Character c;
    c.id = id;
    c.name = "C";
    c.discriminator = 7;
    c.progress.level = 3;
    return c;
}

ServerMsg joins() {
    return fullest([](std::size_t n) {
        sm::DeltaUpdate u;
        for (std::size_t i = 0; i < n; ++i) {
            u.deltas.emplace_back(
                common::delta::PlayerJoined{player(kFirstJoined + i, 500.0F, 500.0F)});
        }
        return ServerMsg{u};
    });
}

// The joined ids leave, and then ids nobody holds: the largest list a frame decodes to.
ServerMsg leaves() {
    return fullest([](std::size_t n) {
        sm::DeltaUpdate u;
        for (std::size_t i = 0; i < n; ++i) {
            u.deltas.emplace_back(common::delta::PlayerLeft{kFirstJoined + i});
        }
        return ServerMsg{u};
    });
}

// Each step adds a pair of deltas, so the per-item size that fullest measures covers both. Player
// ids wrap at kMaxPlayers and dummy ids at 64, which keeps the moves on low joined ids and on the
// dummies that way_to placed, however many pairs fit.
ServerMsg moves() {
    return fullest([](std::size_t n) {
        sm::DeltaUpdate u;
        for (std::size_t i = 0; i < n; ++i) {
            // Varies x from 500 to 506, so that neighbouring moves in the list differ in position.
            const auto step = static_cast<float>(i % 7);
            u.deltas.emplace_back(common::delta::PlayerMoved{kFirstJoined + i % client::kMaxPlayers,
                                                             500.0F + step, 500.0F});
            u.deltas.emplace_back(
                common::delta::DummyMoved{static_cast<std::uint32_t>(i % 64), 480.0F, 480.0F});
        }
        return ServerMsg{u};
    });
}

ServerMsg roster() {
    return fullest([](std::size_t n) {
        sm::InnRoster r;
        for (std::size_t i = 0; i < n; ++i) {
            r.players.push_back(player(kFirstJoined + i, 900.0F, 600.0F));
        }
        return ServerMsg{r};
    });
}

ServerMsg characters() {
    return fullest([](std::size_t n) {
        sm::CharacterList l;
        for (std::size_t i = 0; i < n; ++i) {
            l.characters.push_back(character(i + 1));
        }
        return ServerMsg{l};
    });
}

ServerMsg shard() {
    return fullest([](std::size_t n) {
        common::WorldState s;
        // The client's own player takes the first of the n places, so the loop starts at 1 and the
        // total stays n. With n = 1 the snapshot holds this player alone.
        s.players.push_back(player(kLocalId, 480.0F, 480.0F));
        for (std::size_t i = 1; i < n; ++i) {
            s.players.push_back(player(kFirstJoined + i, 480.0F, 480.0F));
        }
        return ServerMsg{sm::WorldSnapshot{s}};
    });
}

ServerMsg largest_inn() { return sm::InnSnapshot{floor_layout(1023, 1024), 900.0F, 600.0F}; }

common::Character huge_character() {
    common::Character c = character(5);
    c.name = huge();
    return c;
}

// The messages that bring the client from the title screen to `screen`, in the order sent, each
// once the one before has taken effect.
std::vector<std::pair<ServerMsg, GameState>> way_to(FloodScreen screen) {
    std::vector<std::pair<ServerMsg, GameState>> way;
    if (screen == FloodScreen::Title) {
        return way;
    }
    // Every screen past the title begins with this login; for the character screen it is the only
    // step.
    way.emplace_back(sm::LoginOk{"token", kLocalId, "Flood"}, GameState::CharacterSelect);
    if (screen == FloodScreen::Inn) {
        way.emplace_back(sm::InnSnapshot{floor_layout(52, 36), 900.0F, 600.0F}, GameState::InInn);
    } else if (screen == FloodScreen::World) {
        common::WorldState s;
        s.players.push_back(player(kLocalId, 480.0F, 480.0F));
        // Ids 0 to 63 are the ones the DummyMoved deltas of moves() name, so those moves refer to
        // dummies that the snapshot contains.
        for (std::uint32_t id = 0; id < 64; ++id) {
            s.dummies.push_back(common::DummySnapshot{
                id, common::MobKind::TargetDummy, 480.0F, 480.0F, 10, 10, {}});
        }
        way.emplace_back(sm::WorldSnapshot{s}, GameState::InWorld);
    }
    return way;
}

// The title flood accepts two states, so a client that goes on to AwaitingOtp still counts as
// being on its screen.
bool on_screen(GameState state, FloodScreen screen) {
    switch (screen) {
        case FloodScreen::Title:
            return state == GameState::Title || state == GameState::AwaitingOtp;
        case FloodScreen::CharacterScreen:
            return state == GameState::CharacterSelect;
        case FloodScreen::Inn:
            return state == GameState::InInn;
        case FloodScreen::World:
            return state == GameState::InWorld;
    }
    return false;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

// The leading "a" puts every two-byte letter at an odd offset, so a cut at any even offset inside
// the text falls within a letter. The length is therefore always odd: 7 bytes asked give 7, 6 give
// 5. Even a request for 0 returns the "a".
std::string huge_text(std::size_t bytes) {
    std::string s = "a";
    s.reserve(bytes);
    while (s.size() + 2 <= bytes) {
        s += "\xc3\xa9";
    }
    return s;
}

const char* screen_name(FloodScreen screen) {
    switch (screen) {
        case FloodScreen::Title:
            return "title";
        case FloodScreen::CharacterScreen:
            return "character screen";
        case FloodScreen::Inn:
            return "inn";
        case FloodScreen::World:
            return "world";
    }
    return "?";
}

std::vector<ServerMsg> heaviest_messages(FloodScreen screen) {
    // These five go to every screen. The list is sent round and round, so from the second round on
    // the leaves at its head name ids that the joins of the round before brought in.
    std::vector<ServerMsg> msgs{leaves(), joins(), roster(), characters(), sm::Error{1, huge()}};
    switch (screen) {
        case FloodScreen::Title:
            msgs.emplace_back(sm::AuthError{huge()});
            break;
        case FloodScreen::CharacterScreen:
            msgs.emplace_back(sm::CharacterCreated{huge_character()});
            break;
        case FloodScreen::Inn:
            msgs.emplace_back(largest_inn());
            msgs.emplace_back(sm::MovementRejected{huge(), 900.0F, 600.0F});
            break;
        case FloodScreen::World:
            msgs.emplace_back(moves());
            msgs.emplace_back(shard());
            msgs.emplace_back(sm::PlayerDamaged{kLocalId, 1, 99, 100, huge()});
            msgs.emplace_back(sm::AbilityRejected{common::AbilityKey::Ability1, huge(), 0});
            break;
    }
    return msgs;
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count it returns the
// upper of the two middle values: {1, 2, 3, 4} gives 3. No values give 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double highest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// If the connection or a step towards the screen takes longer than 10 seconds, it returns early
// with stayed false and the other figures still zero or empty. Callers should look at stayed
// before they trust the rest.
FloodFigures run_flood(FloodScreen screen, std::vector<ServerMsg> msgs, const FloodRun& run) {
    FloodFigures figures;
    Script answers_pings;
    // The script's callback is skipped for the first message of a connection, which counts as the
    // handshake, so only later pings are answered. During the flood the Pong is queued and goes
    // out between two flood frames.
    answers_pings.on_message = [](ServerConnection& conn, const common::ClientMsg& m) {
        if (const auto* ping = std::get_if<common::client_msg::Ping>(&m)) {
            conn.send(sm::Pong{0, ping->client_tick});
        }
    };
    GameServer server(answers_pings);
    engine::App app = headless_app();
    app.insert_resource(engine::TimeUpdate{});
    add_client_plugins(app, server.endpoint(), run.drawn);
    Counted<cp::ServerMsgEvent>& events = count_events<cp::ServerMsgEvent>(app);
    const auto state = [&] { return engine::current_state<GameState>(app.world()); };
    const auto connected = [&] { return app.world().resource<client::NetStats>().connected; };

    if (!step_until(app, connected, std::chrono::seconds(10))) {
        figures.stayed = false;
        return figures;
    }
    std::shared_ptr<ServerConnection> conn = server.connection(0);
    for (auto& [msg, reached] : way_to(screen)) {
        conn->send(msg);
        // A plain local copy, because a C++17 lambda cannot capture a structured binding.
        const GameState want = reached;
        if (!step_until(
                app, [&] { return state() == want; }, std::chrono::seconds(10))) {
            figures.stayed = false;
            return figures;
        }
    }
    // The screen settles (sheets loaded, the list asked for) before the flood.
    for (int i = 0; i < 10; ++i) {
        app.update();
    }
    // The messages that brought the client here were counted too; only those of the flood should
    // remain in the figure.
    events.n = 0;

    {
        // The capture lasts for this block alone, so neither the setup above nor the shutdown
        // below adds to the log figures.
        LogCapture log;
        // Encoded once for the server; the decoded copies go before the flood is measured.
        if (!msgs.empty()) {
            // flood() encodes everything before it returns, so the messages can be destroyed right
            // after it. It must not be given an empty list, because it indexes the frames and
            // wraps by their count.
            conn->flood(msgs);
            msgs = {};
        }
#ifdef __GLIBC__
        // Hands the freed copies back to the system, so that they do not count as the client's.
        malloc_trim(0);
#endif
        figures.resident_before = resident_bytes().value_or(0);
        figures.resident_peak = figures.resident_before;

        const bool menu_screen = screen == FloodScreen::Inn || screen == FloodScreen::World;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + run.duration;
        // Presses follow a fixed timetable that slow frames do not shift: with escape_every at 250
        // ms they fall due 125, 375 and 625 ms after the start.
        Clock::time_point next_press = start + run.escape_every / 2;
        bool pressed = false;
        Clock::time_point pressed_at = start;
        bool menu_before = false;
        bool release = false;
        while (Clock::now() < end) {
            const Clock::time_point frame_start = Clock::now();
            auto& input = app.world().resource_mut<engine::InputQueue>();
            // The key goes up one frame after it went down. The release is pushed ahead of any new
            // press, so when both fall in one frame the new press still finds the key up.
            if (release) {
                input.push(engine::raw::KeyUp{engine::KeyCode::Escape});
                release = false;
            }
            if (!pressed && frame_start >= next_press) {
                // The key came at next_press; the frame that starts now is the first to see it.
                pressed = true;
                // Latency counts from the due time and so includes the wait for a running frame. A
                // key due at 375 ms during a frame that ends at 500 ms is seen by the next one; if
                // that ends at 540 ms, the latency is 165 ms.
                pressed_at = next_press;
                // Presses alternately open and close the menu, so the answer is judged as a change
                // from this value and not as a fixed state.
                menu_before = app.world().resource<cp::EscapeMenuOpen>().open;
                input.push(engine::raw::KeyDown{engine::KeyCode::Escape});
                release = true;
            }
            app.update();
            const Clock::time_point frame_end = Clock::now();
            ++figures.frames;
            figures.frame_ms.push_back(ms_between(frame_start, frame_end));
            figures.resident_peak = std::max(figures.resident_peak, resident_bytes().value_or(0));
            // Once false it stays false, so a brief drop or change of screen still shows at the
            // end of the run.
            if (!on_screen(state(), screen) || !connected()) {
                figures.stayed = false;
            }
            if (pressed) {
                // Decided on the very frame that received the key: a menu that changes one frame
                // later counts as unanswered. Outside the inn and the world there is no menu
                // change to look for, so it is enough that the input state registered the press.
                const bool answered =
                    menu_screen
                        ? app.world().resource<cp::EscapeMenuOpen>().open != menu_before
                        : app.world().resource<engine::ButtonInput<engine::KeyCode>>().just_pressed(
                              engine::KeyCode::Escape);
                if (answered) {
                    figures.escape_ms.push_back(ms_between(pressed_at, frame_end));
                } else {
                    ++figures.escapes_unanswered;
                }
                pressed = false;
                next_press += run.escape_every;
            }
            // Paced as a window with vertical sync: the rest of the frame period is waited out.
            std::this_thread::sleep_until(frame_start + kFramePeriod);
        }
        // Read while the server is still writing, so it is the count of frames fully handed to the
        // socket so far. The client may not have processed all of them yet.
        figures.server_frames = conn->flooded_frames();
        figures.events = events.n;
        const std::vector<LogLine> lines = log.lines();
        figures.log_lines = lines.size();
        // Ten lines with 1000 bytes of text between them count as 1000 + 10 * 64 = 1640 bytes.
        figures.log_bytes = log.bytes() + lines.size() * kLogLinePrefix;
    }
    // The client is told to stop before the server closes its connection; the result of the send
    // is ignored.
    if (app.world().contains_resource<cp::ShutdownSender>()) {
        (void)app.world().resource_mut<cp::ShutdownSender>().tx.try_send(client::Signal{});
    }
    server.shutdown();
    return figures;
}

}  // namespace support
