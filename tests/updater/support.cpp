/*
 * Gives the updater tests their surroundings: temporary folders, child processes, a local HTTPS
 * server, archives and a throwaway installation. Programs are started through spawn, which builds
 * a controlled environment and hands back pipes; run_process, RunningProcess and HttpsServer
 * differ in how they read those pipes and end the child. A typical test publishes an archive from
 * one of the make functions on an HttpsServer and runs the launcher through Installation::run,
 * which passes it the loopback certificate. Setup errors throw, while a child that overruns its
 * time is recorded as a test failure.
 */
#include "support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale is POSIX, not <clocale>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace updater_test {

// mkdtemp overwrites the X's in place with the name it chose, so the pattern must be writable and
// path_ is taken from it afterwards.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrune-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// A file that can't be opened reads as an empty string, so callers can't tell it from an empty
// file.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Keeps the set-id and sticky bits beside the nine access bits. stat follows links, so a link
// shows its target's bits, and 0 stands for a path that can't be examined.
unsigned permissions_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

namespace {

// Entries are NAME=value. A prefix ending in = matches one variable exactly, while KESTRUNE_
// covers a whole family, so settings of the shell running the tests don't reach the child.
bool is_scrubbed(std::string_view entry) {
    static constexpr std::string_view prefixes[] = {
        "SPDLOG_LEVEL=", "KESTRUNE_",  "http_proxy=", "https_proxy=", "HTTP_PROXY=",
        "HTTPS_PROXY=",  "all_proxy=", "ALL_PROXY=",  "no_proxy=",    "NO_PROXY="};
    for (const auto p : prefixes) {
        if (entry.starts_with(p)) return true;
    }
    return false;
}

struct Spawned {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// The caller owns what comes back: it must reap pid and close both read ends. The stderr pipe
// exists even without capture_err, and out is -1 with reader_gone.
Spawned spawn(const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& cwd,
              bool capture_err, bool reader_gone = false) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
        if (!is_scrubbed(*e)) envs.emplace_back(*e);
    }
    // Added before the caller's changes, so a test can still replace or remove it.
    envs.emplace_back("NO_PROXY=127.0.0.1,localhost");
    for (const auto& change : env) {
        const std::string prefix = change.first + "=";
        // Dropping old entries first keeps a name from appearing twice. A change without a value
        // ends here and so unsets the variable.
        std::erase_if(envs, [&](const std::string& e) { return e.starts_with(prefix); });
        if (change.second) envs.push_back(prefix + *change.second);
    }
    std::vector<char*> envp;
    envp.reserve(envs.size() + 1);
    // The pointers lead into the strings of envs, which must not grow or change from here until
    // the child is started.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    argp.reserve(args.size() + 1);
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes at 1
    // and 2 don't inherit the flag. A stray write end held by another child would delay end of
    // file for the reader.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Closed before the start, so even the child's first write finds a pipe without a reader.
    if (reader_gone) {
        ::close(out[0]);
        out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Without capture the child shares the test runner's stderr.
    if (capture_err) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Whatever the test runner ignores, the program starts with the default reactions.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal that is ignored stays ignored across exec, so these have to be reset explicitly for
    // tests that end a program by signal.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    Spawned s;
    const int rc =
        ::posix_spawn(&s.pid, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) throw std::runtime_error("spawn " + args[0] + ": " + std::strerror(rc));
    s.out = out[0];
    s.err = err[0];
    return s;
}

}  // namespace

// Reads both pipes in one loop, since a child blocked on a full stderr pipe would never finish its
// stdout. The loop ends when both pipes reach end of file or the time is up; the exit status is
// collected after that.
ProcessResult run_process(const std::vector<std::string>& argv, const EnvChanges& env,
                          const fs::path& cwd, std::chrono::milliseconds timeout) {
    Spawned child = spawn(argv, env, cwd, true);
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 2> fds{{{child.out, POLLIN, 0}, {child.err, POLLIN, 0}}};
    int open_fds = 2;
    bool killed = false;
    while (open_fds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child.pid, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A hang-up without data also sets revents; the read then returns 0 and the pipe is
            // closed below.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the slot can stay in the array.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
    }
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    // Records the failure without leaving the function, so the caller still gets the partial
    // output and an exit code of 137, which is 128 + 9 for SIGKILL.
    if (killed)
        ADD_FAILURE() << argv[0] << " did not finish in time; output so far:\n" << result.out;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Stdout has no reader from the start, and stderr loses its reader right after it. The wait has no
// time limit, so the program must end by itself.
int run_with_closed_stdout(const std::vector<std::string>& argv, const EnvChanges& env,
                           const fs::path& cwd) {
    const Spawned child = spawn(argv, env, cwd, true, true);
    ::close(child.err);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                               const fs::path& cwd) {
    // Stderr goes straight to the runner's, which leaves the pipe made for it unused.
    const Spawned child = spawn(argv, env, cwd, false);
    ::close(child.err);
    pid_ = child.pid;
    out_ = child.out;
}

// Ends and reaps a program that wait has not collected, so a test that stops early leaves no
// process behind.
RunningProcess::~RunningProcess() {
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// True means that reading may go on, not that data came: a poll that ends without data also
// returns true, and the next call checks the deadline. False means the deadline or end of output,
// and out_ is -1 in the second case.
bool RunningProcess::read_more(std::chrono::steady_clock::time_point deadline) {
    if (out_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
        ::close(out_);
        out_ = -1;
        return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
    return true;
}

// Searches everything gathered so far, so text from an earlier read matches at once and text split
// across two reads is still found.
bool RunningProcess::read_until(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.find(text) == std::string::npos) {
        if (!read_more(deadline)) return out.find(text) != std::string::npos;
    }
    return true;
}

bool RunningProcess::read_to_end(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_more(deadline)) {
    }
    // Tells end of output, where read_more has set out_ to -1, from a deadline that passed first.
    return out_ < 0;
}

void RunningProcess::signal(int number) const { ::kill(pid_, number); }

// Drains the output first, so the program can't hang on a full pipe while it is awaited. The
// timeout applies to the draining and again to the exit, so 20 seconds can become about 40. On -1
// the pid is kept and the destructor kills the program.
int RunningProcess::wait(std::chrono::milliseconds timeout) {
    read_to_end(timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program did not end in time; output so far:\n" << out;
            return -1;
        }
        ::poll(nullptr, 0, 10);
    }
    // The pid is reaped and may be reused, so the destructor must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// Makes a self-signed certificate whose subject alternative name decides which host it is valid
// for. The key has no passphrase, so the server can load it unattended.
CertPair make_cert(const fs::path& dir, const std::string& name, const std::string& san) {
    CertPair pair{dir / (name + ".pem"), dir / (name + "-key.pem")};
    const auto r = run_process({KESTRUNE_TEST_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                pair.key.string(), "-out", pair.cert.string(), "-days", "2",
                                "-subj", "/CN=kestrune test", "-addext", "subjectAltName=" + san},
                               {}, dir);
    if (r.exit_code != 0) throw std::runtime_error("openssl failed: " + r.err);
    return pair;
}

// Created on first use and kept until the test process exits, so the certificate paths stay valid
// for all its tests.
TempDir& cert_dir() {
    static TempDir dir;
    return dir;
}

}  // namespace

const CertPair& loopback_cert() {
    static const CertPair pair = make_cert(cert_dir().path(), "loopback", "IP:127.0.0.1");
    return pair;
}

// Names the host but no IP address, so a client that checks names must refuse it for 127.0.0.1.
const CertPair& localhost_only_cert() {
    static const CertPair pair = make_cert(cert_dir().path(), "localhost", "DNS:localhost");
    return pair;
}

HttpsServer::HttpsServer(const CertPair& cert) {
    const Spawned s = spawn({KESTRUNE_TEST_PYTHON, KESTRUNE_TEST_HTTPS_SERVER, "--root",
                             root().string(), "--cert", cert.cert.string(), "--key",
                             cert.key.string(), "--log", (state_.path() / "requests.log").string()},
                            {}, state_.path(), false);
    pid_ = s.pid;
    ::close(s.err);
    std::string line;
    // The server's first line is its port. Waiting for it also holds the test back until the
    // server has started; if the server ends early, the line is empty, atoi gives 0 and the
    // constructor throws.
    char c = 0;
    while (::read(s.out, &c, 1) == 1 && c != '\n') line += c;
    ::close(s.out);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("test server did not report its port");
}

// Waits for the server to end before the members, state_ among them, are destroyed.
HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Gives an empty list while no log has been written.
std::vector<std::string> HttpsServer::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(state_.path() / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Both strings go into the JSON unescaped, so they must not contain quotes or backslashes. The
// path is relative to the root: "v1/a.tar.gz" creates the folder v1, the archive and
// v1/a.tar.gz.sha256 beside it.
void HttpsServer::publish(const std::string& version, const std::string& archive_path,
                          const std::string& archive) {
    write_file(root() / "version.json", R"({"client_version": ")" + version +
                                            R"(", "min_supported": null, "release_notes": "notes",)"
                                            R"( "platforms": {"linux-x86_64": ")" +
                                            archive_path + R"(", "windows-x86_64": "win.zip"}})");
    fs::create_directories((root() / archive_path).parent_path());
    write_file(root() / archive_path, archive);
    write_file(root() / (archive_path + ".sha256"),
               sha256_hex(archive) + "  " + archive_path + "\n");
}

void HttpsServer::set_routes(const std::string& json) { write_file(root() / "routes.json", json); }

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < length; ++i) {
        // High half first, so the byte 0xAF becomes "af" and a digest of 32 bytes gives 64
        // characters.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

namespace {

// Returning the full size tells libarchive that the whole block was taken.
la_ssize_t append_to_string(archive*, void* user, const void* data, size_t size) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

enum class Kind { zip, zip_stored, tar_gz, gnu_tar_gz };

// Collects the archive in memory through append_to_string. Entries are written in the order given.
std::string write_archive(const std::vector<Entry>& entries, Kind kind) {
    std::string out;
    // The names below are UTF-8; the writer converts them through the thread's locale.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    const locale_t previous = uselocale(utf8);
    // Also puts the locale back when a header throws. It is declared before the writer and so
    // destroyed after it, which keeps UTF-8 in force until the writer is freed. If newlocale
    // failed, uselocale merely returned the current locale and nothing changes.
    struct Restore {
        locale_t utf8, previous;
        ~Restore() {
            uselocale(previous);
            if (utf8 != locale_t{}) freelocale(utf8);
        }
    } restore{utf8, previous};
    std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                              archive_write_free);
    if (kind == Kind::zip || kind == Kind::zip_stored) {
        archive_write_set_format_zip(a.get());
        if (kind == Kind::zip_stored) archive_write_set_options(a.get(), "zip:compression=store");
    } else {
        // GNU tar stores names as raw bytes; the pax form writes names beyond ASCII as UTF-8.
        if (kind == Kind::gnu_tar_gz) {
            archive_write_set_format_gnutar(a.get());
        } else {
            archive_write_set_format_pax_restricted(a.get());
        }
        archive_write_add_filter_gzip(a.get());
    }
    // Turns off padding of the output to a full block.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    archive_write_open(a.get(), &out, nullptr, append_to_string, nullptr);
    for (const Entry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_filetype(entry.get(),
                                   e.directory ? AE_IFDIR : (e.link.empty() ? AE_IFREG : AE_IFLNK));
        if (!e.link.empty()) archive_entry_set_symlink(entry.get(), e.link.c_str());
        archive_entry_set_perm(entry.get(), e.directory ? 0755 : e.mode);
        // Folders and links carry no content, so their size must be 0 whatever data holds.
        archive_entry_set_size(entry.get(), e.directory || !e.link.empty()
                                                ? 0
                                                : static_cast<la_int64_t>(e.data.size()));
        // Warnings count as failures too, so a name that can't be converted stops the test's
        // setup.
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) {
            throw std::runtime_error(std::string("archive header: ") +
                                     archive_error_string(a.get()));
        }
        if (!e.directory && e.link.empty() && !e.data.empty())
            archive_write_data(a.get(), e.data.data(), e.data.size());
    }
    // Writes the end of the archive into out. Left to the deleter, this would happen after the
    // return value has been set.
    archive_write_close(a.get());
    return out;
}

}  // namespace

std::string make_zip(const std::vector<Entry>& entries, bool stored) {
    return write_archive(entries, stored ? Kind::zip_stored : Kind::zip);
}
std::string make_tar_gz(const std::vector<Entry>& entries) {
    return write_archive(entries, Kind::tar_gz);
}
std::string make_gnu_tar_gz(const std::vector<Entry>& entries) {
    return write_archive(entries, Kind::gnu_tar_gz);
}

namespace {

// The usual CRC-32 of zip, one bit at a time; "123456789" gives 0xCBF43926.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        // The subtraction yields all ones when the low bit is set and 0 otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lowest byte first, as zip wants: put(out, 20, 2) appends 0x14 and 0x00. Bits beyond the given
// width are dropped.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// Writes the zip structure by hand, so names go in byte for byte, repeated ones included. Each
// local header is 30 bytes plus name and data: after a file "a" holding "hi" the next offset is
// 33. The directory is built alongside and appended once all offsets are known.
std::string make_raw_zip(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out;
    std::string directory;
    for (const auto& [name, data] : files) {
        const std::uint32_t crc = crc32(data);
        const std::uint64_t offset = out.size();
        put(out, 0x04034b50, 4);  // local header
        put(out, 20, 2);          // version needed
        put(out, 0, 2);           // flags
        put(out, 0, 2);           // stored
        put(out, 0, 4);           // time and date
        put(out, crc, 4);
        put(out, data.size(), 4);
        put(out, data.size(), 4);
        put(out, name.size(), 2);
        put(out, 0, 2);
        out += name;
        out += data;

        put(directory, 0x02014b50, 4);
        // With this origin the external attributes hold no Unix mode, so a reader has no
        // permissions to take from the entry.
        put(directory, 20, 2);  // made by MS-DOS
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, data.size(), 4);
        put(directory, data.size(), 4);
        put(directory, name.size(), 2);
        put(directory, 0, 2);  // extra
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory += name;
    }
    const std::uint64_t directory_offset = out.size();
    out += directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    // The count appears twice: entries on this disk, then entries in total.
    put(out, files.size(), 2);
    put(out, files.size(), 2);
    put(out, directory.size(), 4);
    put(out, directory_offset, 4);
    put(out, 0, 2);
    return out;
}

// One line per path with its mode in decimal, so a file a.txt with mode 0644 holding "hi" becomes
// "a.txt 420 file hi". Two snapshots compare equal when names, modes, link targets and contents
// agree.
std::vector<std::string> snapshot(const fs::path& dir) {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string line = fs::relative(e.path(), dir).string() + " " +
                           std::to_string(permissions_of(e.path())) + " ";
        // Tested before is_directory, which follows links and would report a link to a folder as a
        // folder.
        if (e.is_symlink()) {
            line += "link " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            line += "folder";
        } else {
            line += "file " + read_file(e.path());
        }
        lines.push_back(std::move(line));
    }
    // Directory iteration has no fixed order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

fs::path production_launcher() { return KESTRUNE_TEST_LAUNCHER; }
fs::path testing_launcher() { return KESTRUNE_TEST_LAUNCHER_TESTING; }

Installation::Installation() {
    fs::copy_file(testing_launcher(), launcher());
    fs::copy_file(KESTRUNE_TEST_STUB_CLIENT, client());
}

ProcessResult Installation::run(const std::vector<std::string>& args, EnvChanges env) const {
    // Goes in front because spawn applies changes in order, so a test that passes its own value
    // for this name overrides it.
    env.insert(env.begin(), {"KESTRUNE_TEST_ROOT_PEM", loopback_cert().cert.string()});
    std::vector<std::string> argv{launcher().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env, dir());
}

}  // namespace updater_test
