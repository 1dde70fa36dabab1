#include "tests/support/screen_harness.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill is POSIX, not <csignal>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>
#include <variant>

#ifndef KESTRUNE_SCREEN_CLIENT
#error "KESTRUNE_SCREEN_CLIENT must name the client program built for 127.0.0.1"
#endif
#ifndef KESTRUNE_TEST_OUTPUT_DIR
#error "KESTRUNE_TEST_OUTPUT_DIR must name the build's test output folder"
#endif

extern char** environ;

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// How many times longer than its stated timeout a wait may last: a sanitized client runs several
// times slower, and a loaded machine slower again. A wait ends as soon as its event is seen, so
// only a failing test pays for the margin.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPatience = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kPatience = 4;
#else
constexpr int kPatience = 2;
#endif
#else
constexpr int kPatience = 2;
#endif

// Runs the Windows client (a program ending in .exe).
constexpr const char* kWine64 = "/usr/lib/wine/wine64";

// Why this program cannot have its private network, if it cannot (set once, in main).
std::string g_namespace_problem = "screen_test_main did not run";

bool write_file(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f.flush());
}

// The environment of this process with some variables replaced or removed (empty value).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.find(name) == changes.end()) {
            out.push_back(entry);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            out.emplace_back(name).append("=").append(value);
        }
    }
    return out;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Reads what is available on `fd` into `out`; false at end of stream or on error.
bool drain(int fd, std::string& out) {
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

// A child process started with fork and execve. The argument and environment arrays are built
// before the fork, so the child only calls what is safe after forking a threaded process. It is
// killed when the test process dies, and on destruction.
struct ScreenHarness::Child {
    pid_t pid = -1;
    std::optional<int> exit_code;

    // `out_fd` and `err_fd`, where set, receive the child's standard output and error (else they
    // go nowhere); `keep_fd` stays open in the child.
    Child(std::vector<std::string> argv, std::vector<std::string> env,
          const std::filesystem::path& cwd, int out_fd, int err_fd, int keep_fd = -1) {
        auto c_argv = c_strings(argv);
        auto c_env = c_strings(env);
        const std::string dir = cwd.string();
        const pid_t parent = getpid();
        pid = fork();
        if (pid != 0) {
            return;
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO);
        dup2(err_fd >= 0 ? err_fd : null_fd, STDERR_FILENO);
        if (keep_fd >= 0) {
            fcntl(keep_fd, F_SETFD, 0);
        }
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        execve(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool running() {
        if (pid <= 0) {
            return false;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        return true;
    }
    // The exit code once the child has ended by itself (-1 when a signal ended it), or none while
    // it runs after `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return exit_code;
    }
    // Waits for the child to end by itself.
    int wait() {
        int status = 0;
        if (pid > 0) {
            waitpid(pid, &status, 0);
            pid = -1;
        }
        return status;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
};

namespace {

// Finds a program by name on PATH (absolute path, or empty).
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

// The client's output, read on a thread of its own, and the harness's notes.
struct ScreenHarness::Log {
    std::mutex mutex;
    std::string text;
    std::thread reader;

    void append(const std::string& more) {
        std::lock_guard lock(mutex);
        text += more;
    }
};

std::vector<common::ClientMsg> game_messages(const ServerConnection& connection) {
    std::vector<common::ClientMsg> out;
    for (auto& m : connection.messages()) {
        if (!std::holds_alternative<common::client_msg::Ping>(m)) {
            out.push_back(std::move(m));
        }
    }
    return out;
}

Rgb drawn(engine::Color color, engine::Color under) {
    const auto mix = [&](float c, float u) {
        const float a = std::clamp(color.a, 0.0F, 1.0F);
        const float v = static_cast<float>(engine::color_byte(c)) * a +
                        static_cast<float>(engine::color_byte(u)) * (1.0F - a);
        return static_cast<std::uint8_t>(std::lround(v));
    };
    return Rgb{mix(color.r, under.r), mix(color.g, under.g), mix(color.b, under.b)};
}

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

Rgb Screenshot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return {};
    }
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

Point pixel_at(engine::Vec2 v) {
    return Point{static_cast<int>(v.x + 0.5F), static_cast<int>(v.y + 0.5F)};
}

std::function<bool(const Screenshot&)> pixel_is(Point p, Rgb c, int tolerance) {
    return [p, c, tolerance](const Screenshot& s) { return near(s.at(p.x, p.y), c, tolerance); };
}

std::vector<std::pair<int, int>> column_runs(const Screenshot& s, int x, Rgb c, int min_length) {
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int y = 0; y <= s.height; ++y) {
        const bool in = y < s.height && near(s.at(x, y), c);
        if (in && start < 0) {
            start = y;
        } else if (!in && start >= 0) {
            if (y - start >= min_length) {
                out.emplace_back(start, y);
            }
            start = -1;
        }
    }
    return out;
}

int Screenshot::count_near(int x0, int y0, int x1, int y1, Rgb c, int tolerance) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += near(at(x, y), c, tolerance) ? 1 : 0;
        }
    }
    return n;
}

std::filesystem::path screen_output_dir() {
    const char* chosen = std::getenv("KESTRUNE_SCREEN_OUTPUT");
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    return std::filesystem::path(KESTRUNE_TEST_OUTPUT_DIR) / "screens";
}

std::string enter_private_network() {
    if (unshare(CLONE_NEWNET) != 0) {
        // Without privileges a user namespace may still allow it.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return std::string("unshare: ") + std::strerror(errno);
        }
        (void)write_file("/proc/self/setgroups", "deny");
        if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "cannot map ids in the user namespace";
        }
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return std::string("socket: ") + std::strerror(errno);
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        up = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    std::string problem = up ? "" : std::string("loopback up: ") + std::strerror(errno);
    close(fd);
    return problem;
}

int screen_test_main(int argc, char** argv) {
    g_namespace_problem = enter_private_network();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

ScreenHarness::ScreenHarness(Script script) : ScreenHarness(std::move(script), Options{}) {}

ScreenHarness::ScreenHarness(Script script, Options options)
    : options_(std::move(options)), log_(std::make_unique<Log>()) {
    if (options_.client.empty()) {
        const char* chosen = std::getenv("KESTRUNE_SCREEN_CLIENT");
        options_.client = chosen != nullptr && *chosen != '\0' ? chosen : KESTRUNE_SCREEN_CLIENT;
    }
    if (options_.client.extension() == ".exe" && access(kWine64, X_OK) != 0) {
        skip_reason_ = std::string("the Windows client needs ") + kWine64 + " (package wine64)";
        return;
    }
    if (!g_namespace_problem.empty()) {
        skip_reason_ = "needs a private network namespace for port 8080: " + g_namespace_problem;
        return;
    }
    auto scripted = std::move(script.on_message);
    script.on_message = [scripted](ServerConnection& c, const common::ClientMsg& m) {
        if (const auto* ping = std::get_if<common::client_msg::Ping>(&m)) {
            c.send(common::server_msg::Pong{0, ping->client_tick});
        }
        if (scripted) {
            scripted(c, m);
        }
    };
    server_ = std::make_unique<GameServer>(std::move(script), 8080);
    char dir_template[] = "/tmp/kestrune-screen-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        ADD_FAILURE() << "screen harness: no temporary folder: " << std::strerror(errno);
        return;
    }
    work_dir_ = dir_template;
    std::error_code ignored;
    std::filesystem::create_directories(screen_output_dir(), ignored);
    // Several servers starting at the same moment can trip over each other's keyboard set-up;
    // a later attempt, a moment after, then succeeds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(attempt * 200ms);
        }
        skip_reason_.clear();
        start_display();
        if (skip_reason_.empty()) {
            break;
        }
    }
}

ScreenHarness::~ScreenHarness() {
    client_.reset();
    wineserver_.reset();
    xvfb_.reset();
    if (log_->reader.joinable()) {
        log_->reader.join();
    }
    server_.reset();
    if (!work_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(work_dir_, ignored);
    }
}

void ScreenHarness::note(const std::string& text) {
    log_->append("[screen harness] " + text + "\n");
}

// Xvfb picks a free display itself and writes its number to a pipe once it accepts clients, so
// sessions running side by side never share one.
void ScreenHarness::start_display() {
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) {
        skip_reason_ = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        skip_reason_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::filesystem::path log_path = work_dir_ / "xvfb.log";
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string screen =
        std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset"},
        environment_with({}), work_dir_, log_fd, log_fd, fds[1]);
    close(fds[1]);
    if (log_fd >= 0) {
        close(log_fd);
    }

    std::string number;
    const auto deadline = Clock::now() + options_.timeout;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            if (!drain(fds[0], number)) {
                break;
            }
        } else if (!xvfb_->running()) {
            break;
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        xvfb_.reset();
        std::ifstream log(log_path);
        const std::string why((std::istreambuf_iterator<char>(log)),
                              std::istreambuf_iterator<char>());
        skip_reason_ = "Xvfb did not start: " + (why.empty() ? "no display reported" : why);
        return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

bool ScreenHarness::start_client() {
    if (!skip_reason_.empty() || display_.empty()) {
        note("no display to start the client on");
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        note(std::string("pipe: ") + std::strerror(errno));
        return false;
    }
    std::map<std::string, std::string> settings{{"DISPLAY", display_},
                                                {"SDL_VIDEODRIVER", "x11"},
                                                {"SDL_RENDER_DRIVER", "software"},
                                                {"SPDLOG_LEVEL", ""},
                                                {"HOME", work_dir_.string()}};
    std::vector<std::string> argv{options_.client.string()};
    if (options_.client.extension() == ".exe") {
        settings["SDL_VIDEODRIVER"] = "windows";
        start_wine(settings);
        argv.insert(argv.begin(), kWine64);
    }
    client_ = std::make_unique<Child>(std::move(argv), environment_with(settings), work_dir_,
                                      fds[1], fds[1]);
    close(fds[1]);
    log_->reader = std::thread([log = log_.get(), fd = fds[0]] {
        std::string chunk;
        for (;;) {
            chunk.clear();
            if (!drain(fd, chunk)) {
                break;
            }
            log->append(chunk);
        }
        close(fd);
    });

    // A search finds nothing (and fails) until the window is mapped, and a search or a focus
    // racing the window's mapping can fail with an X error: both are retried until the deadline,
    // and only the last failure is kept.
    const auto deadline = Clock::now() + options_.timeout;
    std::string last_problem;
    while (Clock::now() < deadline) {
        if (!client_->running()) {
            note("the client ended before its window appeared");
            return false;
        }
        if (window_.empty()) {
            const auto found = run_tool(
                {"xdotool", "search", "--onlyvisible", "--name", "^kestrune"}, &last_problem);
            if (found && !found->empty()) {
                window_ = found->substr(0, found->find('\n'));
            }
        }
        // Without a window manager focus is set directly; the pointer rests inside the window.
        if (!window_.empty()) {
            if (run_tool({"xdotool", "windowfocus", "--sync", window_}, &last_problem)) {
                if (move_mouse(1, 1)) {
                    return true;
                }
                note("cannot move the pointer into the client window");
                return false;
            }
            // The window found may be gone again (a program can replace its first window while
            // it starts): look for the one there is now.
            window_.clear();
        }
        std::this_thread::sleep_for(50ms);
    }
    note("no client window appeared on " + display_ + " that takes the focus" +
         (last_problem.empty() ? "" : ": " + last_problem));
    return false;
}

// A wine prefix of the session's own, whose server starts here, inside the private network: a
// server of another prefix, started outside, would make the client's sockets on the host's
// loopback. The server lasts as long as the session, and the prefix is made before the client
// starts, so wine's helper processes do not hold the client's output open.
void ScreenHarness::start_wine(std::map<std::string, std::string>& settings) {
    settings["WINEPREFIX"] = (work_dir_ / "wineprefix").string();
    settings["WINEDEBUG"] = "-all";
    settings["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
    const auto env = environment_with(settings);
    const std::string server =
        (std::filesystem::path(kWine64).parent_path() / "wineserver").string();
    wineserver_ = std::make_unique<Child>(std::vector<std::string>{server, "-f", "-p"}, env,
                                          work_dir_, -1, -1);
    Child boot(std::vector<std::string>{kWine64, "wineboot", "--init"}, env, work_dir_, -1, -1);
    if (boot.wait() != 0) {
        note("wineboot failed to make the wine prefix");
    }
}

bool ScreenHarness::client_running() const { return client_ && client_->running(); }

std::optional<int> ScreenHarness::wait_client_exit(std::chrono::milliseconds timeout) {
    if (!client_) {
        return std::nullopt;
    }
    return client_->wait_for_exit(timeout);
}

std::string ScreenHarness::client_output() const {
    std::lock_guard lock(log_->mutex);
    return log_->text;
}

bool ScreenHarness::key(const std::string& keysym) {
    return run_tool({"xdotool", "key", "--clearmodifiers", keysym}).has_value();
}

bool ScreenHarness::type(const std::string& text) {
    return run_tool({"xdotool", "type", "--delay", "40", text}).has_value();
}

bool ScreenHarness::key_down(const std::string& keysym) {
    return run_tool({"xdotool", "keydown", keysym}).has_value();
}

bool ScreenHarness::key_up(const std::string& keysym) {
    return run_tool({"xdotool", "keyup", keysym}).has_value();
}

bool ScreenHarness::move_mouse(int x, int y) {
    return run_tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)})
        .has_value();
}

bool ScreenHarness::click(int x, int y, int button) {
    return move_mouse(x, y) && run_tool({"xdotool", "click", std::to_string(button)}).has_value();
}

bool ScreenHarness::mouse_down(int button) {
    return run_tool({"xdotool", "mousedown", std::to_string(button)}).has_value();
}

bool ScreenHarness::mouse_up(int button) {
    return run_tool({"xdotool", "mouseup", std::to_string(button)}).has_value();
}

std::optional<Screenshot> ScreenHarness::screenshot(const std::string& name) {
    if (!skip_reason_.empty()) {
        return std::nullopt;
    }
    // Taken inside the session's own folder and moved into place whole, so a reader never sees a
    // half-written picture.
    const std::filesystem::path png = work_dir_ / ("shot-" + std::to_string(shots_++) + ".png");
    if (!run_tool({"import", "-window", "root", "-depth", "8", png.string()})) {
        return std::nullopt;
    }
    // The saved picture itself is read back, so what a person sees is what the test checked.
    const auto raw =
        run_tool({"stream", "-map", "rgb", "-storage-type", "char", png.string(), "-"});
    const std::size_t size = static_cast<std::size_t>(options_.width) * options_.height * 3;
    if (!raw || raw->size() != size) {
        note("cannot read back " + png.string());
        return std::nullopt;
    }
    Screenshot shot;
    shot.width = options_.width;
    shot.height = options_.height;
    shot.rgb.assign(raw->begin(), raw->end());
    std::error_code error;
    if (name.empty()) {
        std::filesystem::remove(png, error);
    } else {
        shot.png = screen_output_dir() / (name + ".png");
        std::filesystem::rename(png, shot.png, error);
        if (error) {
            note("cannot keep " + shot.png.string() + ": " + error.message());
            return std::nullopt;
        }
    }
    return shot;
}

std::optional<Screenshot> ScreenHarness::settle(std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> last;
    return wait_for(
        [&](const Screenshot& s) {
            const bool same = s.rgb == last;
            last = s.rgb;
            return same;
        },
        timeout);
}

std::optional<Screenshot> ScreenHarness::wait_for(
    const std::function<bool(const Screenshot&)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout * kPatience;
    do {
        auto shot = screenshot();
        if (shot && done(*shot)) {
            return shot;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

std::optional<std::string> ScreenHarness::run_tool(const std::vector<std::string>& argv) {
    std::string problem;
    auto out = run_tool(argv, &problem);
    if (!out) {
        note(problem);
    }
    return out;
}

std::optional<std::string> ScreenHarness::run_tool(const std::vector<std::string>& argv,
                                                   std::string* problem) {
    if (argv.empty() || display_.empty()) {
        *problem = "no command, or no display to run it on";
        return std::nullopt;
    }
    std::vector<std::string> args = argv;
    if (args[0].find('/') == std::string::npos) {
        args[0] = find_program(args[0]);
        if (args[0].empty()) {
            *problem = argv[0] + " is not installed";
            return std::nullopt;
        }
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *problem = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    const std::filesystem::path err_path = work_dir_ / "tool-stderr.txt";
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Child tool(args, environment_with({{"DISPLAY", display_}}), work_dir_, fds[1], err_fd);
    close(fds[1]);
    if (err_fd >= 0) {
        close(err_fd);
    }
    std::string out;
    bool finished = false;
    const auto deadline = Clock::now() + options_.timeout;
    while (!finished) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
            finished = !drain(fds[0], out);
        }
    }
    close(fds[0]);
    // The tool has closed its output: it is ending, so waiting for it cannot hang.
    const int status = finished ? tool.wait() : -1;
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : argv) {
            line += a + " ";
        }
        std::ifstream err(err_path);
        const std::string why((std::istreambuf_iterator<char>(err)),
                              std::istreambuf_iterator<char>());
        *problem = line + (finished ? "failed" : "timed out") +
                   (why.empty() ? "" : ": " + why.substr(0, 400));
        return std::nullopt;
    }
    return out;
}

}  // namespace support
