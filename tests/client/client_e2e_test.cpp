// The real client program, started headless, completes the handshake with a scripted game server
// on its built-in endpoint (port 8080). The test runs in a private network namespace, so port 8080
// is its own and nothing outside the machine is reachable.

#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill is POSIX, not <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "tests/support/game_server.hpp"
#include "tests/support/screen_harness.hpp"

#ifndef KESTRUNE_CLIENT_BINARY
#error "KESTRUNE_CLIENT_BINARY must name the client program under test"
#endif

namespace {

using namespace std::chrono_literals;

// Filled by main before the tests run. Text in it makes the test skip and is printed as the
// reason; empty lets the test go on.
std::string g_namespace_problem;

// The client as a child process whose standard error the test reads.
class ClientProcess {
  public:
    // On a failed pipe or fork pid_ stays below zero, so started() is false and the destructor
    // signals nobody.
    ClientProcess() {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // After this the child's standard error is its one write end of the pipe, so the
            // reader sees the end of the stream when the client ends.
            dup2(pipe_fds[1], STDERR_FILENO);
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_RENDER_DRIVER", "software", 1);
            // The test searches for INFO lines, so a level inherited from the caller's environment
            // is dropped. Set after the fork, these changes leave the test process alone.
            unsetenv("SPDLOG_LEVEL");
            execl(KESTRUNE_CLIENT_BINARY, KESTRUNE_CLIENT_BINARY, static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
            // copied from the test program.
            _exit(127);
        }
        // If the parent kept its write end, read would never return 0 and the join in the
        // destructor would hang.
        close(pipe_fds[1]);
        reader_ = std::thread([this, fd = pipe_fds[0]] {
            char buf[4096];
            for (;;) {
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                std::lock_guard lock(mutex_);
                output_.append(buf, static_cast<std::size_t>(n));
            }
            close(fd);
        });
    }
    ~ClientProcess() {
        // The kill comes before the join because the client's end closes the pipe, which ends the
        // reader's loop.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
    }

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // Searches everything read so far on each pass, so a text split over two reads is still found.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

  private:
    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
};

TEST(ClientProgram, CompletesTheHandshakeWithTheBuiltInServer) {
    if (!g_namespace_problem.empty()) {
        GTEST_SKIP() << "needs a private network namespace for port 8080: " << g_namespace_problem;
    }
    // Declared before the client, so it is up when the client starts and is destroyed after the
    // client has been killed.
    support::GameServer server(support::Script{}, 8080);
    ClientProcess client;
    ASSERT_TRUE(client.started());

    auto conn = server.connection(0, 10s);
    ASSERT_TRUE(conn) << client.output();
    // Nine bytes are one whole frame: the little-endian length 5, then four zero bytes and 0x0E,
    // which is 14.
    ASSERT_TRUE(conn->wait_for_bytes(9));
    const common::Bytes handshake{0x05, 0, 0, 0, 0x00, 0, 0, 0, 0x0E};
    const auto got = conn->received_bytes();
    EXPECT_EQ(common::Bytes(got.begin(), got.begin() + 9), handshake);

    ASSERT_TRUE(client.wait_for_output("handshake ok (server v14)", 10s)) << client.output();
    // Copied once and not polled again: the two connection lines must already be in the log by the
    // time the handshake line is.
    const std::string out = client.output();
    EXPECT_NE(out.find(" INFO client::plugins::net: connecting to "), std::string::npos) << out;
    EXPECT_NE(out.find(":8080…"), std::string::npos) << out;
    EXPECT_NE(out.find(" INFO client::plugins::net: connected\n"), std::string::npos) << out;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the tests, since the server's socket and the forked client both take the
    // network namespace the process has at that moment.
    g_namespace_problem = support::enter_private_network();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
