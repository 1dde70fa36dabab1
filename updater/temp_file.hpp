#pragma once
// A read-write temporary file that has no name on disk, so it disappears with its descriptor.

#include <cstdint>
#include <string_view>

#include "updater/error.hpp"

namespace updater {

class AnonymousFile {
  public:
    static Result<AnonymousFile> create();

    AnonymousFile(AnonymousFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    AnonymousFile& operator=(AnonymousFile&& other) noexcept;
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;
    ~AnonymousFile();

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] Result<void> write_all(std::string_view bytes);
    // Moves the read position back to the start (the position is the descriptor's, not the
    // object's).
    [[nodiscard]] Result<void> rewind() const;
    [[nodiscard]] std::uint64_t size() const;
    // Reads up to `length` bytes at `offset` into `out`; the count read, 0 on failure.
    [[nodiscard]] std::size_t read_at(std::uint64_t offset, char* out, std::size_t length) const;

  private:
    explicit AnonymousFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace updater
