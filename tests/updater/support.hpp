#pragma once
// Fixtures of the launcher tests: temporary folders, child processes, the loopback HTTPS server,
// test certificates and archives built on the spot.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

[[nodiscard]] std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);
[[nodiscard]] unsigned permissions_of(const fs::path& path);  // the 07777 bits

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with a clean environment (no proxy, filter or launcher variables)
// plus `env`, killing it when it outlives `timeout`.
[[nodiscard]] ProcessResult run_process(
    const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& cwd,
    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs a program whose standard output is a pipe nobody reads any more; its exit code, or
// 128 + n when signal n ended it.
[[nodiscard]] int run_with_closed_stdout(const std::vector<std::string>& argv,
                                         const EnvChanges& env, const fs::path& cwd);

// A program started with standard output captured, for tests that act while it runs.
class RunningProcess {
  public:
    RunningProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                   const fs::path& cwd);
    ~RunningProcess();  // kills it when it still runs
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    // Reads standard output until it holds `text`; false when the output ended or time ran out.
    bool read_until(const std::string& text, std::chrono::milliseconds timeout);
    // Reads until every writer has closed standard output; false when time ran out.
    bool read_to_end(std::chrono::milliseconds timeout);
    void signal(int number) const;
    [[nodiscard]] int pid() const { return pid_; }
    // Its exit code, or 128 + n when signal n ended it.
    int wait(std::chrono::milliseconds timeout);

    std::string out;

  private:
    bool read_more(std::chrono::steady_clock::time_point deadline);
    int pid_ = -1;
    int out_ = -1;
};

struct CertPair {
    fs::path cert;
    fs::path key;
};

// Made once per test process by the openssl command: for 127.0.0.1, and for "localhost" only.
[[nodiscard]] const CertPair& loopback_cert();
[[nodiscard]] const CertPair& localhost_only_cert();

class HttpsServer {
  public:
    explicit HttpsServer(const CertPair& cert = loopback_cert());
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    [[nodiscard]] const fs::path& root() const { return root_.path(); }
    [[nodiscard]] std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::vector<std::string> requests() const;

    // version.json naming `archive_path` for this platform, the archive and its checksum file.
    void publish(const std::string& version, const std::string& archive_path,
                 const std::string& archive);
    void set_routes(const std::string& json);

  private:
    TempDir root_;
    TempDir state_;
    int pid_ = -1;
    int port_ = 0;
};

[[nodiscard]] std::string sha256_hex(const std::string& bytes);

struct Entry {
    std::string name;
    std::string data;
    unsigned mode = 0644;
    bool directory = false;
    std::string link{};  // when set, a symbolic link to this target
};

[[nodiscard]] std::string make_zip(const std::vector<Entry>& entries, bool stored = false);
[[nodiscard]] std::string make_tar_gz(const std::vector<Entry>& entries);
[[nodiscard]] std::string make_gnu_tar_gz(const std::vector<Entry>& entries);

// A zip of stored files written byte by byte, so that a name holds exactly the given bytes (a
// NUL or a backslash included); the central directory lists them in the given order.
[[nodiscard]] std::string make_raw_zip(
    const std::vector<std::pair<std::string, std::string>>& files);

// Every path below `dir` with its kind, permission bits and content, to compare a tree before
// and after.
[[nodiscard]] std::vector<std::string> snapshot(const fs::path& dir);

// A temporary installation folder with the test launcher as "launcher" and the stub as the client.
class Installation {
  public:
    Installation();
    [[nodiscard]] const fs::path& dir() const { return dir_.path(); }
    [[nodiscard]] fs::path launcher() const { return dir() / "launcher"; }
    [[nodiscard]] fs::path client() const { return dir() / "client"; }

    // Runs the launcher trusting the test root, with the update endpoint at `cdn` when given.
    [[nodiscard]] ProcessResult run(const std::vector<std::string>& args,
                                    EnvChanges env = {}) const;

  private:
    TempDir dir_;
};

[[nodiscard]] fs::path production_launcher();
[[nodiscard]] fs::path testing_launcher();

}  // namespace updater_test
