// The platform layer on POSIX systems.

#include <fcntl.h>
#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale is POSIX, not <clocale>
#include <pthread.h>
#include <sys/file.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "updater/platform.hpp"
#include "updater/temp_file.hpp"
#include "updater/text.hpp"

// Handed to execve() so that the client gets the launcher's environment.
extern char** environ;

namespace updater {

namespace fs = std::filesystem;

namespace {

// write() may take only part of the bytes: if 4 of 10 are accepted, the loop goes on with the
// remaining 6. An interrupted call has written nothing and is simply repeated.
Result<void> write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

namespace platform {

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

void end_process(int code) { std::_Exit(code); }

Result<fs::path> current_exe() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return os_error(ec);
    return exe;
}

namespace {

// An exclusive lock on the folder; null when `wait` is false and another holder has it.
Result<std::unique_ptr<FolderLock>> lock_folder(const fs::path& dir, bool wait,
                                                FolderLock* (*make)(int)) {
    // flock() ties the lock to the open file description, so a descriptor inherited by the client
    // would keep the folder locked after the launcher closed its own. O_CLOEXEC prevents that.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Error("lock installation folder " + in_quotes(dir), os_error(errno));
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR) continue;
        // Saved first, because close() may change errno.
        const int err = errno;
        ::close(fd);
        // A busy folder is an answer, not an error: the result is a success holding a null
        // pointer.
        if (!wait && err == EWOULDBLOCK) return std::unique_ptr<FolderLock>{};
        return Error("lock installation folder " + in_quotes(dir), os_error(err));
    }
    return std::unique_ptr<FolderLock>(make(fd));
}

}  // namespace

Result<std::unique_ptr<FolderLock>> FolderLock::acquire(const fs::path& dir) {
    // The constructor is private. A lambda written inside a member may call it, which
    // lock_folder() itself could not.
    return lock_folder(dir, true, [](int fd) { return new FolderLock(fd); });
}

Result<std::unique_ptr<FolderLock>> FolderLock::try_acquire(const fs::path& dir) {
    return lock_folder(dir, false, [](int fd) { return new FolderLock(fd); });
}

FolderLock::~FolderLock() { ::close(handle_); }

Result<NewFile> NewFile::create(const fs::path& path, unsigned permissions) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return os_error(errno);
    // Owns the descriptor from here on, so a failing fchmod() below still closes it.
    NewFile file(fd);
    // open() applies the process's mask, fchmod() does not: with mask 022, a wanted 0775 would
    // otherwise end up as 0755. Until this call the file is open to its owner alone.
    if (::fchmod(fd, static_cast<mode_t>(permissions & 0777)) != 0) return os_error(errno);
    return file;
}

NewFile::~NewFile() {
    // A negative handle marks an object that was moved from or already finished.
    if (handle_ >= 0) ::close(handle_);
}

Result<void> NewFile::write_all(std::string_view bytes) { return write_fd(handle_, bytes); }

Result<void> NewFile::finish() {
    Result<void> outcome;
    // The descriptor is closed even when the flush failed, and the first error is the one
    // reported.
    if (::fsync(handle_) != 0) outcome = os_error(errno);
    if (::close(handle_) != 0 && outcome) outcome = os_error(errno);
    // Keeps the destructor from closing the number again, when it may already belong to another
    // file.
    handle_ = -1;
    return outcome;
}

Utf8Text::Utf8Text() {
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return;  // no such locale: names beyond ASCII then stay unreadable
    utf8_ = utf8;
    // uselocale() affects the calling thread alone, so the object must be destroyed on the thread
    // that made it.
    previous_ = ::uselocale(utf8);
}

Utf8Text::~Utf8Text() {
    // Null means no locale was switched. Otherwise the old one is put back before the new one is
    // freed, since a locale in use must not be freed.
    if (utf8_ == nullptr) return;
    ::uselocale(static_cast<locale_t>(previous_));
    ::freelocale(static_cast<locale_t>(utf8_));
}

Result<void> rename_replacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
    return {};
}

void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// An ignored signal stays ignored across exec, which is why run_and_wait() resets this one in the
// child.
void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

// The signals that, sent to the launcher, are meant for the game: passed on to the client.
constexpr int kForwarded[] = {SIGTERM, SIGHUP, SIGINT};

// Of a type that a signal handler may read; 0 means that no client is known yet.
volatile std::sig_atomic_t g_client_pid = 0;

void forward_to_client(int signal) {
    const pid_t pid = static_cast<pid_t>(g_client_pid);
    // kill() with 0 would signal the launcher's whole process group, hence the test.
    if (pid > 0) ::kill(pid, signal);
}

}  // namespace

Result<int> run_and_wait(const fs::path& program, const std::vector<std::string>& args) {
    // Everything execve() needs is built before the fork, since allocating memory in the child is
    // not async-signal-safe. argv points into path and copies, which must not change afterwards.
    std::string path = program.native();
    std::vector<std::string> copies = args;
    std::vector<char*> argv{path.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A signal the launcher was started to ignore (nohup) stays ignored by the client; the others
    // are held back until the client's id is known, then passed on.
    sigset_t held;
    ::sigemptyset(&held);
    bool forwarded[std::size(kForwarded)] = {};
    for (std::size_t i = 0; i < std::size(kForwarded); ++i) {
        struct sigaction current {};
        ::sigaction(kForwarded[i], nullptr, &current);
        forwarded[i] = current.sa_handler != SIG_IGN;
        if (forwarded[i]) ::sigaddset(&held, kForwarded[i]);
    }
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return os_error(err);
    }
    // Taken before the fork so that the child can tell whether its parent is still the launcher.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::close(report[0]);
#ifdef __linux__
        // The client does not outlive a launcher that was killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the launcher died before prctl() took effect, no signal will come, so the child ends
        // itself with 143, as if SIGTERM had struck.
        if (::getppid() != parent) ::_exit(128 + SIGTERM);
#endif
        // The default reaction to a closed pipe and to the passed-on signals, whatever the
        // launcher set; an ignored signal stays ignored.
        ::signal(SIGPIPE, SIG_DFL);
        for (std::size_t i = 0; i < std::size(kForwarded); ++i) {
            if (forwarded[i]) ::signal(kForwarded[i], SIG_DFL);
        }
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execve(path.c_str(), argv.data(), environ);
        const int err = errno;
        [[maybe_unused]] const ssize_t n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    // Saved before the closes can change it. The parent's write end must be closed before the read
    // below, or the pipe would never report its end.
    const int fork_error = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return os_error(fork_error);
    }

    int exec_error = 0;
    ssize_t n = 0;
    // Waits until exec has settled: a full error number means it failed, end of file means the
    // client is running.
    while ((n = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    int status = 0;
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        // The child has exited with 127; waiting for it here leaves no zombie behind.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return os_error(exec_error);
    }

    // The id must be in place before the handlers are installed and the signals let through, or a
    // held request would find 0 and be lost.
    g_client_pid = static_cast<std::sig_atomic_t>(pid);
    for (std::size_t i = 0; i < std::size(kForwarded); ++i) {
        if (!forwarded[i]) continue;
        struct sigaction action {};
        action.sa_handler = forward_to_client;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kForwarded[i], &action, nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);  // what arrived meanwhile is passed on now

    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return os_error(errno);
    }
    // An exit code of 3 comes back as 3; a client ended by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace platform

Result<AnonymousFile> AnonymousFile::create() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    // mkostemp() writes the chosen name over the X's, so it needs a writable string. The name is
    // unlinked right after opening, and the data lives on through the descriptor.
    std::string pattern = (dir / "kestrune-download-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Error("create download file in " + in_quotes(dir), os_error(errno));
    ::unlink(pattern.c_str());
    return AnonymousFile(fd);
}

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

AnonymousFile::~AnonymousFile() {
    if (handle_ >= 0) ::close(handle_);
}

Result<void> AnonymousFile::write_all(std::string_view bytes) { return write_fd(handle_, bytes); }

std::uint64_t AnonymousFile::size() const {
    struct stat st {};
    return ::fstat(handle_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t AnonymousFile::read_at(std::uint64_t offset, char* out, std::size_t length) const {
    const ssize_t n = ::pread(handle_, out, length, static_cast<off_t>(offset));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace updater
