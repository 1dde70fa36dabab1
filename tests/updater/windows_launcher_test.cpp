// The Windows launcher as a player starts it, in a temporary installation beside a stand-in
// client.exe: arguments, exit codes, a missing client, and a killed launcher.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "updater/text.hpp"

namespace {

namespace fs = std::filesystem;
using updater::path_utf8;
using updater::utf8_path;

// The limit for a single wait, in milliseconds. It is no delay: a wait returns as soon as its
// condition holds, so only a hanging test takes this long.
constexpr DWORD kPatienceMs = 60000;

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// A macro, so that a failure is reported at the line of the test. Both parameters are evaluated
// again for the message when the check fails, so pass expressions without side effects.
#define EXPECT_CONTAINS(text, part) \
    EXPECT_TRUE(contains(text, part)) << "missing: " << (part) << "\nin:\n" << (text)

// wchar_t has 16 bits on Windows, so the UTF-16 units are copied one by one and surrogate pairs
// stay intact: U+1F600 becomes two units.
std::wstring wide(const std::string& utf8) {
    const std::u16string text = updater::utf8_to_utf16(utf8).value();
    return {text.begin(), text.end()};
}

// The folder of the running test program, where the build's other programs are looked up. The call
// returns the length without the closing null, and the buffer is cut to it.
fs::path programs_folder() {
    std::wstring buffer(32768, L'\0');
    buffer.resize(::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return fs::path(buffer).parent_path();
}

class TempDir {
  public:
    // The process ID keeps test programs running side by side apart, the serial number the folders
    // within one program: process 4120 makes kestrune-test-4120-1, then kestrune-test-4120-2. The
    // counter has no lock, so make these objects on one thread.
    TempDir() {
        static int serial = 0;
        path_ = fs::temp_directory_path() /
                (L"kestrune-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++serial));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // With an error code remove_all reports a file still in use instead of throwing, which
        // would end the program from a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time, while the other object may still use it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The test's own environment without the launcher's variables, with `changes` applied.
std::wstring environment_block(const EnvChanges& changes) {
    std::vector<std::wstring> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    // The block is a row of null-terminated strings closed by an empty one, so each step skips an
    // entry and its null.
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
        const std::wstring entry(e);
        // Settings from the developer's shell would otherwise change what the launcher does or
        // logs. A test that needs one passes it in the changes.
        if (entry.starts_with(L"KESTRUNE_") || entry.starts_with(L"SPDLOG_LEVEL=")) continue;
        entries.push_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
    for (const auto& [name, value] : changes) {
        const std::wstring prefix = wide(name) + L"=";
        // The old entry goes first, so that a name occurs once and the last change to it wins. A
        // change without a value only removes the variable.
        std::erase_if(entries, [&](const std::wstring& e) { return e.starts_with(prefix); });
        if (value) entries.push_back(prefix + wide(*value));
    }
    std::wstring out;
    for (const auto& e : entries) out += e + L'\0';
    // A second null ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
    out += L'\0';
    return out;
}

// A program started with its standard output and error in one pipe, read by a thread.
class Process {
  public:
    Process(const fs::path& program, const std::vector<std::string>& args, const EnvChanges& env,
            const fs::path& cwd) {
        // The program's own path is the first word of the command line, which the started program
        // sees as its argument 0.
        std::string line = updater::quote_command_line_argument(path_utf8(program));
        for (const auto& a : args) line += " " + updater::quote_command_line_argument(a);
        // CreateProcessW may write into the command line it is given, so it needs a buffer of its
        // own that can be changed.
        std::wstring command = wide(line);
        std::wstring block = environment_block(env);

        // Both ends of the pipe start out inheritable. The read end is then taken out again, so
        // that the child receives just the write end.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("pipe");
        ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = write_end;
        startup.hStdError = write_end;
        PROCESS_INFORMATION info{};
        // Handle inheritance must be on for the child to get the pipe, and the flag tells the
        // system that the block holds wide characters. This process closes its own write end right
        // afterwards, whether or not the start worked; while it stayed open, the reader would
        // never see the end of the output.
        const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr,
                                              TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                                              cwd.c_str(), &startup, &info);
        ::CloseHandle(write_end);
        // The destructor does not run for an object whose constructor throws, and no reader owns
        // the read end yet, so it is closed here.
        if (!started) {
            ::CloseHandle(read_end);
            throw std::runtime_error("cannot start " + path_utf8(program));
        }
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
        // From here on the thread owns the read end. It reads all the time, so a program with much
        // output does not block on a full pipe while the test waits for its exit.
        reader_ = std::thread([this, read_end] {
            char buffer[4096];
            DWORD n = 0;
            // ReadFile fails once the last write handle is closed, including those that children
            // of the program inherited.
            while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                const std::lock_guard lock(mutex_);
                // Console programs here end their lines with CR LF; the tests read LF.
                for (DWORD i = 0; i < n; ++i) {
                    // Dropping the character by itself also works when a read ends between CR and
                    // LF.
                    if (buffer[i] != '\r') out_ += buffer[i];
                }
                changed_.notify_all();
            }
            ::CloseHandle(read_end);
            const std::lock_guard lock(mutex_);
            // Set under the mutex, so that a waiter cannot check the flag, miss the notification
            // and sleep on.
            ended_ = true;
            changed_.notify_all();
        });
    }

    ~Process() {
        // Waiting for 0 ms only asks whether the program still runs. A test that stopped early
        // thus leaves no launcher behind.
        if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 1);
        // The output ends once every writer is gone; a stray one must not hold the test.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return ended_; });
        lock.unlock();
        if (ended_) {
            reader_.join();
        } else {
            reader_.detach();
        }
        ::CloseHandle(process_);
    }
    // The reader thread holds the address of this object, so it must neither be copied nor moved;
    // deleting the copy operations rules out both.
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits until the output holds `text`; false when it ended or time ran out first.
    bool read_until(const std::string& text) {
        std::unique_lock lock(mutex_);
        // The end of the output also ends the wait, so a program that dies early fails the test at
        // once instead of after a minute. The text is therefore looked for once more afterwards.
        // Output from before the call counts too.
        return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] {
            return contains(out_, text) || ended_;
        }) && contains(out_, text);
    }

    // Waits until every writer has closed the output; false when time ran out.
    bool read_to_end() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                                 [&] { return ended_; });
    }

    // The exit code once the program and the output have ended; nothing when time ran out.
    std::optional<DWORD> wait() {
        // The process comes first, the output second: a client may still hold the pipe after the
        // launcher is gone. When this returns a code, out() is complete.
        if (::WaitForSingleObject(process_, kPatienceMs) != WAIT_OBJECT_0) return std::nullopt;
        if (!read_to_end()) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }

    // The handle stays owned by this object and is closed by its destructor; callers must not
    // close it.
    [[nodiscard]] HANDLE handle() const { return process_; }
    std::string out() {
        // The reader may be appending at this moment, so the caller gets a copy made under the
        // lock.
        const std::lock_guard lock(mutex_);
        return out_;
    }

  private:
    HANDLE process_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    bool ended_ = false;
};

// The exit code is empty when the program did not end in time. An empty value equals no number, so
// comparing it with an expected code fails as it should.
struct Outcome {
    std::optional<DWORD> exit_code;
    std::string out;
};

// A temporary installation: the test launcher as launcher.exe, the stand-in as client.exe.
class Installation {
  public:
    // The programs are copied, so a test may delete or overwrite its client.exe without harm to
    // other tests. A failed copy throws and fails the test.
    Installation() {
        fs::copy_file(programs_folder() / "launcher_testing.exe", launcher());
        fs::copy_file(programs_folder() / "updater_stub_client.exe", client());
    }
    [[nodiscard]] const fs::path& dir() const { return dir_.path(); }
    [[nodiscard]] fs::path launcher() const { return dir() / "launcher.exe"; }
    [[nodiscard]] fs::path client() const { return dir() / "client.exe"; }

    // Runs the launcher with the update step off unless `env` says otherwise.
    Outcome run(const std::vector<std::string>& args, EnvChanges env = {},
                const std::optional<fs::path>& cwd = std::nullopt) const {
        // Inserted at the front because changes apply in order: an entry for the same name in
        // `env` comes later and wins, and one without a value removes the variable again.
        env.insert(env.begin(), {"KESTRUNE_NO_UPDATE", "1"});
        Process p(launcher(), args, env, cwd.value_or(dir()));
        const auto code = p.wait();
        // The failure is recorded without stopping, and the output so far is still returned for
        // the checks that follow.
        if (!code) ADD_FAILURE() << "the launcher did not end in time:\n" << p.out();
        return {code, p.out()};
    }

  private:
    TempDir dir_;
};

// What the system's own parser makes of a command line; the launcher reads its arguments so.
std::vector<std::string> parsed(const std::string& line) {
    int count = 0;
    // The system reads the first word by rules of its own, without backslash escapes, so a program
    // name stands in front and the loop starts at 1. An empty line would otherwise yield the path
    // of the running program.
    wchar_t** args = ::CommandLineToArgvW(wide("launcher.exe " + line).c_str(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) out.push_back(path_utf8(fs::path(args[i])));
    ::LocalFree(args);
    return out;
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
};

// GoogleTest finds this by argument type and prints the name of the case instead of its raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class ArgumentsRoundTrip : public ::testing::TestWithParam<ArgumentsCase> {};

// Each argument reaches the client as exactly one argument, byte for byte, in order.
TEST_P(ArgumentsRoundTrip, ReachTheClientUnchanged) {
    const auto& args = GetParam().args;
    std::string line;
    for (const auto& a : args)
        line += (line.empty() ? "" : " ") + updater::quote_command_line_argument(a);
    // First the quoting alone is checked against the system's parser. If it is wrong, the test
    // stops before starting a launcher, and the message shows the quoted line.
    ASSERT_EQ(parsed(line), args) << "quoted as: " << line;

    Installation install;
    const auto r = install.run(args);
    EXPECT_EQ(r.exit_code, 0u) << r.out;
    std::string expected;
    // The brackets make blanks at the edges visible: " leading" gives arg=[ leading]. The expected
    // text runs without a gap from argv0 to cwd, so a missing, added or swapped argument breaks
    // the match.
    for (const auto& a : args) expected += "stub-client arg=[" + a + "]\n";
    EXPECT_CONTAINS(r.out, "stub-client argv0=" + path_utf8(install.client()) + "\n" + expected +
                               "stub-client cwd=");
}

// The case names become part of the test names, which allow just letters, digits and underscores.
// Among the hard cases is a folder with blanks and a final backslash: it needs quotes, and its
// last backslash must be doubled or it would escape the closing quote.
INSTANTIATE_TEST_SUITE_P(
    Windows, ArgumentsRoundTrip,
    ::testing::Values(
        ArgumentsCase{"none", {}}, ArgumentsCase{"plain", {"--exit=0", "name"}},
        ArgumentsCase{"spaces", {"two words", " leading", "trailing ", "  "}},
        ArgumentsCase{"empty", {"", "between", ""}},
        ArgumentsCase{"tabs_and_lines", {"a\tb", "line\nbreak"}},
        ArgumentsCase{"quotes", {"\"", "say \"hi\"", "\"\"", "a\"b c"}},
        ArgumentsCase{"backslashes", {R"(C:\Games\k)", R"(\\server\share\)", R"(\)", R"(\\)"}},
        ArgumentsCase{"backslashes_before_quotes", {R"(a\"b)", R"(a\\"b)", R"(end\")", R"(\\")"}},
        ArgumentsCase{"trailing_backslash_with_space", {R"(C:\dir with space\)", R"(x \\)"}},
        ArgumentsCase{"unicode", {"caf\xC3\xA9", "\xE4\xB8\x96\xE7\x95\x8C", "\xF0\x9F\x98\x80"}},
        ArgumentsCase{"carets_and_percent", {"^", "%PATH%", "a&b|c<d>e"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsLauncher, InheritsEnvironmentAndWorkingFolder) {
    Installation install;
    TempDir elsewhere;
    const auto r =
        install.run({}, {{"KESTRUNE_STUB_PROBE", "inherited \xC3\xA9"}}, elsewhere.path());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_CONTAINS(r.out, "stub-client cwd=" + path_utf8(elsewhere.path()) + "\n");
    EXPECT_CONTAINS(r.out, "stub-client env=inherited \xC3\xA9\n");
}

// All 32 bits of the client's exit code become the launcher's, the system's status codes included.
TEST(WindowsLauncher, PassesOnAll32BitsOfTheExitCode) {
    Installation install;
    // Each range catches a different loss: 256 would become 0 if cut to 8 bits, 65537 would become
    // 1 if cut to 16, and values from 0x80000000 up are negative as signed numbers. The code is
    // passed in decimal, so 0xC0000005 travels as 3221225477.
    for (const DWORD code : {0ul, 3ul, 255ul, 256ul, 65537ul, 0x7FFFFFFFul, 0x80000000ul,
                             0xC0000005ul, 0xC000013Aul, 0xFFFFFFFFul}) {
        const auto r = install.run({"--exit=" + std::to_string(code)});
        EXPECT_EQ(r.exit_code, code) << r.out;
    }
}

TEST(WindowsLauncher, AMissingClientIsAnError) {
    Installation install;
    fs::remove(install.client());
    const auto r = install.run({});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_CONTAINS(r.out, "ERROR launcher: launcher error: game binary not found at " +
                               updater::in_quotes(install.client()) +
                               ".\nRun `cmake --preset release && cmake --build --preset release "
                               "--target client` or download a release.\n");
    // The client prints this prefix when it runs, so its absence shows that nothing was started.
    EXPECT_FALSE(contains(r.out, "stub-client"));
}

TEST(WindowsLauncher, AClientThatCannotStartIsAnError) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path&);
    };
    // In both cases something exists under the client's name, so the launcher gets past the
    // missing-file error and fails at the start itself.
    const Case cases[] = {
        {"folder",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         }},
        {"not a program",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary | std::ios::trunc) << "text\n";
         }},
    };
    for (const auto& c : cases) {
        // A new installation for each case, because the preparation destroys client.exe.
        Installation install;
        c.prepare(install.client());
        const auto r = install.run({});
        EXPECT_EQ(r.exit_code, 1u) << c.name;
        EXPECT_CONTAINS(r.out, "ERROR launcher: launcher error: failed to launch " +
                                   updater::in_quotes(install.client()) + ": ");
        // The number after it is left open, since the system's error differs between the cases.
        EXPECT_CONTAINS(r.out, "(os error ");
    }
}

// The launcher's folder as the system reports it, whatever the caller's working folder.
TEST(WindowsLauncher, FindsTheClientBesideItselfFromAnyFolder) {
    Installation install;
    TempDir elsewhere;
    // The inherited level is filtered out, so it is set here to make the launch line appear. The
    // working folder holds no client.exe, so a search there would fail.
    const auto r = install.run({}, {{"SPDLOG_LEVEL", "info"}}, elsewhere.path());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_CONTAINS(r.out,
                    " INFO launcher: launching " + updater::in_quotes(install.client()) + "\n");
}

// A launcher ended from outside (the task manager's way) takes the client with it.
TEST(WindowsLauncher, AKilledLauncherTakesTheClientWithIt) {
    Installation install;
    // Started directly, since Installation::run returns only after the launcher has ended. The
    // update step must therefore be turned off here as well.
    Process launcher(install.launcher(), {"--wait"}, {{"KESTRUNE_NO_UPDATE", "1"}}, install.dir());
    // Killing the launcher earlier could hit it before the client exists, and the test would prove
    // nothing.
    ASSERT_TRUE(launcher.read_until("stub-client waiting\n")) << launcher.out();
    const std::string out = launcher.out();
    const auto at = out.find("stub-client pid=");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "stub-client pid="; stoul stops at the first character that is not a
    // digit.
    const DWORD pid = std::stoul(out.substr(at + 16));
    // Opened before the kill: while this handle is held, the process ID cannot pass to another
    // process, so the wait below watches the right one.
    HANDLE client = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    ASSERT_NE(client, nullptr);
    // The client must still be running here, or the later wait would succeed for the wrong reason.
    ASSERT_EQ(::WaitForSingleObject(client, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // The launcher gets no chance to run any code of its own on this kill, so the client's end
    // cannot depend on cleanup in the launcher.
    ASSERT_TRUE(::TerminateProcess(launcher.handle(), 9));
    EXPECT_EQ(::WaitForSingleObject(client, kPatienceMs), static_cast<DWORD>(WAIT_OBJECT_0));
    // The output ends only when no process holds the write end any more, which confirms that
    // nothing was left running with it.
    EXPECT_TRUE(launcher.read_to_end());
    ::CloseHandle(client);
}

}  // namespace
