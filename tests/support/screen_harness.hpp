#pragma once

// End-to-end screen tests: the real client program in a real X11 window (Xvfb), driven with real
// key and mouse events (xdotool), talking to a scripted game server on its built-in endpoint
// 127.0.0.1:8080, seen through screenshots (ImageMagick's import) read back as pixels.
//
// A screen test program uses screen_test_main as its main (it moves the process into a private
// network namespace before any thread starts, so port 8080 is its own and nothing outside is
// reachable), and each test makes one ScreenHarness:
//
//     support::ScreenHarness screen(script);
//     if (!screen.skip_reason().empty()) GTEST_SKIP() << screen.skip_reason();
//     ASSERT_TRUE(screen.start_client()) << screen.client_output();
//     auto shot = screen.wait_for([](const support::Screenshot& s) { ... });
//     screen.click(640, 390);
//     screen.type("abc");
//     screen.key("Return");
//     auto conn = screen.server().connection(0);   // what the server received:
//     support::game_messages(*conn);                //   every message but the pings
//     screen.screenshot("title_login");             // saved as <output>/title_login.png

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/color/color.hpp"
#include "engine/transform/vec.hpp"
#include "tests/support/game_server.hpp"

namespace support {

using namespace std::chrono_literals;

// One pixel as the screen holds it.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The pixel a colour of the game gives when drawn over an opaque `under`, blended in sRGB as the
// renderer does.
[[nodiscard]] Rgb drawn(engine::Color color, engine::Color under = engine::colors::kBlack);
// Each channel within `tolerance` of the other's.
[[nodiscard]] bool near(Rgb a, Rgb b, int tolerance = 2);
std::ostream& operator<<(std::ostream& out, const Rgb& c);

// The whole X screen at one instant, and where it was saved.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
    std::filesystem::path png;

    [[nodiscard]] Rgb at(int x, int y) const;
    // How many pixels of the rectangle [x0, x1) × [y0, y1) are near `c`.
    [[nodiscard]] int count_near(int x0, int y0, int x1, int y1, Rgb c, int tolerance = 2) const;
};

// A pixel of the screen, x right and y down from the top-left.
struct Point {
    int x = 0;
    int y = 0;
};
// The pixel under a point of a UI laid out at the window's size (the window sits at the screen's
// origin).
[[nodiscard]] Point pixel_at(engine::Vec2 v);
// For wait_for: the pixel at `p` is near `c`.
[[nodiscard]] std::function<bool(const Screenshot&)> pixel_is(Point p, Rgb c, int tolerance = 2);
// The vertical runs [first row, one past the last) of at least `min_length` pixels near `c` in
// column x, top to bottom: boxes of a colour (a text drawn across a box splits it into shorter
// runs, which do not count).
[[nodiscard]] std::vector<std::pair<int, int>> column_runs(const Screenshot& s, int x, Rgb c,
                                                           int min_length = 20);

// The messages the client sent on a connection, without its once-a-second pings.
[[nodiscard]] std::vector<common::ClientMsg> game_messages(const ServerConnection& connection);

// Waits until the client has sent a message of type M on the connection: the last one, or none
// when no further message comes within `timeout`.
template <class M>
std::optional<M> wait_for_message(const ServerConnection& connection,
                                  std::chrono::milliseconds timeout = 10s) {
    for (;;) {
        const auto msgs = connection.messages();
        for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
            if (const auto* m = std::get_if<M>(&*it)) {
                return *m;
            }
        }
        if (!connection.wait_for_messages(msgs.size() + 1, timeout)) {
            return std::nullopt;
        }
    }
}

// Where screen tests leave their pictures for a person to look at: KESTRUNE_SCREEN_OUTPUT from
// the environment, else the build's test output folder.
[[nodiscard]] std::filesystem::path screen_output_dir();

// Moves this (still single-threaded) process into a fresh network namespace with only a loopback
// interface, brought up. Empty on success, else what went wrong.
[[nodiscard]] std::string enter_private_network();

// main() of a screen test program: enters the private network namespace, then runs the tests.
int screen_test_main(int argc, char** argv);

// One screen session: an Xvfb display, the scripted server on 127.0.0.1:8080 and, once started,
// the client. Everything it started ends with it. Like a real server, the scripted one answers
// every Ping with a Pong (before the script sees it), so a long session is never cut off as
// silent.
class ScreenHarness {
  public:
    struct Options {
        // The client program under test; the default is KESTRUNE_SCREEN_CLIENT from the
        // environment, else the one built for 127.0.0.1. A Windows client (.exe) runs under wine64.
        std::filesystem::path client;
        int width = 1280;
        int height = 720;
        // Longest wait for the display, the window and each external tool: generous, since a
        // loaded machine running a sanitized client is many times slower than an idle one.
        std::chrono::milliseconds timeout = 60s;
    };

    explicit ScreenHarness(Script script = {});
    ScreenHarness(Script script, Options options);
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness&) = delete;
    ScreenHarness& operator=(const ScreenHarness&) = delete;

    // Empty when the session can run; else why not (no private network namespace, or Xvfb does
    // not start): the test then skips with this text.
    [[nodiscard]] const std::string& skip_reason() const { return skip_reason_; }

    [[nodiscard]] GameServer& server() { return *server_; }
    // The client's working directory (where it keeps its settings file); empty when the session
    // could not be set up.
    [[nodiscard]] const std::filesystem::path& work_dir() const { return work_dir_; }

    // Starts the client on the display and waits until its window is mapped and has input focus.
    // False (with the reason in client_output()) when it does not come up in time.
    bool start_client();
    [[nodiscard]] bool client_running() const;
    // Waits for the client to end by itself: its exit code (-1 when a signal ended it), or none
    // when it still runs after `timeout`.
    std::optional<int> wait_client_exit(std::chrono::milliseconds timeout);
    // What the client wrote to standard output and standard error so far, and the harness's own
    // notes on failures.
    [[nodiscard]] std::string client_output() const;

    // Real input events (XTEST), in screen pixels; the window sits at the screen's origin.
    // Key names are X keysyms: "Return", "KP_Enter", "BackSpace", "Escape", "q".
    bool key(const std::string& keysym);
    bool type(const std::string& text);
    // A key held down (the X server repeats it while it stays down) and let go.
    bool key_down(const std::string& keysym);
    bool key_up(const std::string& keysym);
    bool move_mouse(int x, int y);
    bool click(int x, int y, int button = 1);
    bool mouse_down(int button = 1);
    bool mouse_up(int button = 1);

    // Takes a screenshot; with a name it is also kept as <screen_output_dir()>/<name>.png.
    [[nodiscard]] std::optional<Screenshot> screenshot(const std::string& name = "");
    // Takes screenshots until `done` holds for one (returned) or `timeout` passes (none). The
    // timeout is what an idle machine needs: the harness stretches it for loaded and sanitized
    // runs, so a wait proves that something happens, never how fast.
    [[nodiscard]] std::optional<Screenshot> wait_for(
        const std::function<bool(const Screenshot&)>& done,
        std::chrono::milliseconds timeout = 10s);

    // Takes screenshots until two in a row are the same picture: the client has drawn all the
    // input it was sent so far. For still screens only (nothing animated in view).
    [[nodiscard]] std::optional<Screenshot> settle(std::chrono::milliseconds timeout = 10s);

    // Runs a command with this session's DISPLAY; its standard output, or none when it fails.
    std::optional<std::string> run_tool(const std::vector<std::string>& argv);

  private:
    struct Child;
    struct Log;

    void start_display();
    // Makes a wine prefix for the Windows client and sets its variables in `settings`.
    void start_wine(std::map<std::string, std::string>& settings);
    // run_tool that leaves a failure's description in `problem` instead of the notes.
    std::optional<std::string> run_tool(const std::vector<std::string>& argv, std::string* problem);
    void note(const std::string& text);

    Options options_;
    std::string skip_reason_;
    std::string display_;
    std::filesystem::path work_dir_;
    std::unique_ptr<GameServer> server_;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> wineserver_;
    std::unique_ptr<Child> client_;
    std::unique_ptr<Log> log_;
    std::string window_;
    int shots_ = 0;
};

}  // namespace support
