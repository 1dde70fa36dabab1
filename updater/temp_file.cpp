/*
 * Keeps downloaded bytes in a file whose name is removed as soon as it is opened, so closing the
 * descriptor frees the data. The object owns that descriptor; a move hands it over and leaves -1
 * behind, which the destructor skips. Writes advance the descriptor's position, so reading back
 * from the start needs rewind() first.
 */
#include "updater/temp_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace updater {

Result<AnonymousFile> AnonymousFile::create() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string pattern = (dir / "kestrune-download-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Error("create download file in " + dir.string(), os_error(errno));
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

Result<void> AnonymousFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        // A short write is normal; only the accepted bytes are dropped before the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> AnonymousFile::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return os_error(errno);
    return {};
}

}  // namespace updater
