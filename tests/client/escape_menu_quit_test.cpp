// "Quit Game" ends the client at once with exit code 0: no message goes out and no later system
// of the frame runs. The client runs in a child process forked before any thread exists; the
// scripted server runs in the parent and sees what the child sent.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>

#include "client/plugins/escape_menu.hpp"
#include "client/plugins/net.hpp"
#include "client/plugins/settings_menu.hpp"
#include "client/plugins/world.hpp"
#include "client/shared.hpp"
#include "engine/presentation.hpp"
#include "tests/support/game_server.hpp"
#include "tests/support/headless_app.hpp"

namespace {

using namespace std::chrono_literals;
using client::GameState;
using namespace client::plugins;

// The write end of the pipe to the parent, for the child's systems.
struct Report {
    // Holds the descriptor as a plain number and does not close it; the pipe end goes away with
    // the child process.
    int fd = -1;
};

// The negation uses the result, since a plain cast to void does not quiet every compiler's
// unused-result warning for write.
void write_byte(int fd, char c) { (void)!::write(fd, &c, 1); }

// Ordered after the menu's buttons: it runs only if the frame goes on after a Quit press.
void report_later_system(engine::Query<const engine::Interaction&, const EscapeBtn&> buttons,
                         engine::Res<Report> report) {
    // The pressed state is still on the button later in the same frame, so an L is written if the
    // quit handler returns instead of ending the process.
    for (auto [interaction, action] : buttons) {
        if (action == EscapeBtn::QuitGame && interaction == engine::Interaction::Pressed) {
            write_byte(report->fd, 'L');
        }
    }
}

// Code 3 keeps an early failure apart from the 0 of a real quit, and the letter tells the parent
// which step failed. _Exit runs no destructors or exit handlers.
[[noreturn]] void child_fail(int fd, char why) {
    write_byte(fd, why);
    std::_Exit(3);
}

[[noreturn]] void run_child(int port_fd, int report_fd) {
    std::uint16_t port = 0;
    // Blocks until the parent has started its server and written the port. If the parent goes away
    // first, the read comes up short and P is reported.
    if (::read(port_fd, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
        child_fail(report_fd, 'P');
    }
    engine::App app = support::headless_app();
    app.add_plugins(engine::PresentationPlugin{});
    auto& window = app.world().resource_mut<engine::Window>();
    window.width = 1280.0F;
    window.height = 720.0F;
    app.add_plugins(NetPlugin{"127.0.0.1:" + std::to_string(port), NetConfig{}});
    app.add_plugins(WorldPlugin{}, EscapeMenuPlugin{}, SettingsPlugin{});
    app.insert_resource(Report{report_fd});
    // Without this ordering the reporting system could run before the quit handler, and an L would
    // then say nothing about the frame going on.
    app.add_systems(engine::Update,
                    engine::system<report_later_system>().after(handle_escape_buttons));
    if (!support::step_until(app,
                             [&] { return app.world().resource<client::NetStats>().connected; })) {
        child_fail(report_fd, 'C');
    }
    // The request takes effect during the update that follows, so Escape is pushed only after it.
    engine::request_state(app.world(), GameState::InInn);
    app.update();
    auto push = [&](engine::RawInput input) {
        app.world().resource_mut<engine::InputQueue>().push(std::move(input));
    };
    push(engine::raw::KeyDown{engine::KeyCode::Escape});
    push(engine::raw::KeyUp{engine::KeyCode::Escape});
    app.update();
    app.update();
    engine::Entity quit = engine::Entity::null();
    for (auto [e, action] : app.world().query<engine::Entity, const EscapeBtn&>()) {
        if (action == EscapeBtn::QuitGame) {
            quit = e;
        }
    }
    // With no quit button found, quit is still the null entity; having no box to click ends the
    // child with M.
    const auto* box = app.world().get<engine::ComputedNode>(quit);
    if (box == nullptr) {
        child_fail(report_fd, 'M');
    }
    push(engine::raw::CursorMoved{box->centre});
    push(engine::raw::MouseDown{engine::MouseButton::Left});
    push(engine::raw::MouseUp{engine::MouseButton::Left});
    // A working quit ends the process inside this call, so the line after it is reached only on
    // failure.
    app.update();
    // Still here: the press did not end the process.
    child_fail(report_fd, 'R');
}

TEST(EscapeMenuQuit, QuitGameEndsTheProcessWithCodeZeroSendingNothingAndRunningNothingMore) {
    int port_pipe[2];
    int report_pipe[2];
    ASSERT_EQ(::pipe(port_pipe), 0);
    ASSERT_EQ(::pipe(report_pipe), 0);
    // The server can't exist yet, as its port would have to be known before the fork; hence the
    // pipe that carries the port over afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(port_pipe[1]);
        ::close(report_pipe[0]);
        run_child(port_pipe[0], report_pipe[1]);
    }
    ::close(port_pipe[0]);
    ::close(report_pipe[1]);

    support::GameServer server;
    const std::uint16_t port = server.port();
    ASSERT_EQ(::write(port_pipe[1], &port, sizeof port), static_cast<ssize_t>(sizeof port));

    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls instead of blocking: waitpid gives 0 while the child runs, so a hung client fails the
    // test after 20 seconds.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the client did not end";
    }
    // False when a signal ended the child, so a crash is not taken for an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string reported;
    char c = 0;
    // Ends at the end of the stream, which comes because the parent closed its copy of the write
    // end and the child's went with the process.
    while (::read(report_pipe[0], &c, 1) == 1) {
        reported.push_back(c);
    }
    EXPECT_EQ(reported, "") << "L: a later system ran; other letters: the child failed early";

    auto conn = server.connection(0);
    ASSERT_NE(conn, nullptr);
    EXPECT_TRUE(conn->wait_closed());
    const auto messages = conn->messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(std::holds_alternative<common::client_msg::Handshake>(messages.front()));
    // Any number of pings passes, even none, but any other message after the handshake fails, such
    // as one announcing that the player leaves.
    for (std::size_t i = 1; i < messages.size(); ++i) {
        EXPECT_TRUE(std::holds_alternative<common::client_msg::Ping>(messages[i]))
            << "message " << i << " has tag " << messages[i].index();
    }
    ::close(port_pipe[1]);
    ::close(report_pipe[0]);
}

}  // namespace
