#pragma once
// What the launcher needs of the operating system beyond std::filesystem. One implementation per
// platform (platform_posix.cpp); everything else is written against this.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.hpp"

namespace updater::platform {

// The running program's full path as the system reports it.
[[nodiscard]] Result<std::filesystem::path> current_exe();

// An exclusive lock on a folder, held until destroyed; a second holder waits for it.
class FolderLock {
  public:
    static Result<std::unique_ptr<FolderLock>> acquire(const std::filesystem::path& dir);
    // Without waiting: null when another holder has it.
    static Result<std::unique_ptr<FolderLock>> try_acquire(const std::filesystem::path& dir);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

  private:
    explicit FolderLock(int handle) : handle_(handle) {}
    int handle_;
};

// A file that did not exist before: creation refuses an existing name and never follows a link.
class NewFile {
  public:
    // `permissions` are the 0777 bits the file gets whatever the process's mask.
    static Result<NewFile> create(const std::filesystem::path& path, unsigned permissions);
    NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    ~NewFile();

    [[nodiscard]] Result<void> write_all(std::string_view bytes);
    // Flushes to stable storage and closes.
    [[nodiscard]] Result<void> finish();

  private:
    explicit NewFile(int handle) : handle_(handle) {}
    int handle_;
};

// While it lives, the calling thread converts text as UTF-8 whatever the process's locale, so
// that the archive reader hands over entry names that are not plain ASCII.
class Utf8Text {
  public:
    Utf8Text();
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    ~Utf8Text();

  private:
    void* utf8_ = nullptr;
    void* previous_ = nullptr;
};

// Flushes a folder's entries to stable storage; failures are ignored.
void sync_folder(const std::filesystem::path& dir);

// A write to a closed pipe (standard output read by a program that has gone) then fails like any
// other write instead of ending the launcher. The client still starts with the default.
void ignore_broken_pipe();

// Starts `program` with `args` (its own path as program name), inheriting environment, working
// folder and standard streams, and waits for it. The exit code, or 128 + n for a signal n. While
// it runs, a request to end the launcher (terminate, hang-up, interrupt) is passed on to it, and
// where the system allows it the program is told to end when the launcher dies.
[[nodiscard]] Result<int> run_and_wait(const std::filesystem::path& program,
                                       const std::vector<std::string>& args);

}  // namespace updater::platform
