#pragma once
// A read-write temporary file that disappears with its handle (on POSIX it has no name on disk
// at all).

#include <cstdint>
#include <string_view>

#include "updater/error.hpp"
#include "updater/platform.hpp"

namespace updater {

class AnonymousFile {
  public:
    static Result<AnonymousFile> create();

    AnonymousFile(AnonymousFile&& other) noexcept : handle_(other.handle_) {
        other.handle_ = platform::kNoHandle;
    }
    AnonymousFile& operator=(AnonymousFile&& other) noexcept;
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;
    ~AnonymousFile();

    // Appends at the end of what was written so far.
    [[nodiscard]] Result<void> write_all(std::string_view bytes);
    [[nodiscard]] std::uint64_t size() const;
    // Reads up to `length` bytes at `offset` into `out`; the count read, 0 on failure.
    [[nodiscard]] std::size_t read_at(std::uint64_t offset, char* out, std::size_t length) const;

  private:
    explicit AnonymousFile(platform::NativeHandle handle) : handle_(handle) {}
    platform::NativeHandle handle_ = platform::kNoHandle;
};

}  // namespace updater
