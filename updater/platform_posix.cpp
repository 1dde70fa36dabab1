// The platform layer on POSIX systems.

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "updater/platform.hpp"
#include "updater/temp_file.hpp"
#include "updater/text.hpp"

extern char** environ;

namespace updater {

namespace fs = std::filesystem;

namespace {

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

Result<fs::path> current_exe() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return os_error(ec);
    return exe;
}

Result<std::unique_ptr<FolderLock>> FolderLock::acquire(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Error("lock installation folder " + in_quotes(dir), os_error(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return Error("lock installation folder " + in_quotes(dir), os_error(err));
    }
    return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

FolderLock::~FolderLock() { ::close(handle_); }

Result<NewFile> NewFile::create(const fs::path& path, unsigned permissions) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return os_error(errno);
    NewFile file(fd);
    if (::fchmod(fd, static_cast<mode_t>(permissions & 0777)) != 0) return os_error(errno);
    return file;
}

NewFile::~NewFile() {
    if (handle_ >= 0) ::close(handle_);
}

Result<void> NewFile::write_all(std::string_view bytes) { return write_fd(handle_, bytes); }

Result<void> NewFile::finish() {
    Result<void> outcome;
    if (::fsync(handle_) != 0) outcome = os_error(errno);
    if (::close(handle_) != 0 && outcome) outcome = os_error(errno);
    handle_ = -1;
    return outcome;
}

Utf8Text::Utf8Text() {
    locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return;  // no such locale: names beyond ASCII then stay unreadable
    utf8_ = utf8;
    previous_ = ::uselocale(utf8);
}

Utf8Text::~Utf8Text() {
    if (utf8_ == nullptr) return;
    ::uselocale(static_cast<locale_t>(previous_));
    ::freelocale(static_cast<locale_t>(utf8_));
}

void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

Result<int> run_and_wait(const fs::path& program, const std::vector<std::string>& args) {
    std::string path = program.native();
    std::vector<std::string> copies = args;
    std::vector<char*> argv{path.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The client gets the default reaction to a closed pipe back, whatever the launcher set.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return os_error(spawned);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return os_error(errno);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace platform

Result<AnonymousFile> AnonymousFile::create() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string pattern = (dir / "kestrune-download-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Error("create download file in " + in_quotes(dir), os_error(errno));
    ::unlink(pattern.c_str());
    return AnonymousFile(fd);
}

AnonymousFile& AnonymousFile::operator=(AnonymousFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

AnonymousFile::~AnonymousFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> AnonymousFile::write_all(std::string_view bytes) { return write_fd(fd_, bytes); }

Result<void> AnonymousFile::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return os_error(errno);
    return {};
}

std::uint64_t AnonymousFile::size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t AnonymousFile::read_at(std::uint64_t offset, char* out, std::size_t length) const {
    const ssize_t n = ::pread(fd_, out, length, static_cast<off_t>(offset));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace updater
