#pragma once
// What the launcher needs of the operating system beyond std::filesystem. One implementation per
// platform (platform_posix.cpp, platform_windows.cpp); everything else is written against this.
// Text crosses this interface as UTF-8, paths as std::filesystem::path.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.hpp"

namespace updater::platform {

// The system's own reference to an open file or folder.
#if defined(_WIN32)
using NativeHandle = void*;  // a HANDLE
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;  // a descriptor
inline constexpr NativeHandle kNoHandle = -1;
#endif

// The command-line arguments after the program name, in order, as UTF-8.
[[nodiscard]] std::vector<std::string> arguments(int argc, char** argv);

// An environment variable's value when it is set and valid Unicode.
[[nodiscard]] std::optional<std::string> environment_variable(const char* name);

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
    explicit FolderLock(NativeHandle handle) : handle_(handle) {}
    NativeHandle handle_;
};

// A file that did not exist before: creation refuses an existing name and never follows a link.
class NewFile {
  public:
    // `permissions` are the 0777 bits the file gets whatever the process's mask; systems without
    // such bits ignore them.
    static Result<NewFile> create(const std::filesystem::path& path, unsigned permissions);
    NewFile(NewFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    ~NewFile();

    [[nodiscard]] Result<void> write_all(std::string_view bytes);
    // Flushes to stable storage and closes.
    [[nodiscard]] Result<void> finish();

  private:
    explicit NewFile(NativeHandle handle) : handle_(handle) {}
    NativeHandle handle_;
};

// While it lives, the calling thread converts text as UTF-8 whatever the process's locale, so
// that the archive reader hands over entry names that are not plain ASCII.
class Utf8Text {
  public:
    Utf8Text();
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    ~Utf8Text();  // NOLINT(performance-trivially-destructible): not trivial on POSIX

  private:
    // The POSIX locales: the UTF-8 one and the one it replaced. Windows needs neither.
    [[maybe_unused]] void* utf8_ = nullptr;
    [[maybe_unused]] void* previous_ = nullptr;
};

// Renames `from` to `to`, replacing a file of that name in one step.
[[nodiscard]] Result<void> rename_replacing(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// Whether a running program's file can be replaced by a rename onto its name (POSIX) or only moved
// away first (Windows).
#if defined(_WIN32)
inline constexpr bool kRunningProgramReplaceable = false;
#else
inline constexpr bool kRunningProgramReplaceable = true;
#endif

// Flushes a folder's entries to stable storage; failures are ignored.
void sync_folder(const std::filesystem::path& dir);

// A write to a closed pipe (standard output read by a program that has gone) then fails like any
// other write instead of ending the launcher. The client still starts with the default.
void ignore_broken_pipe();

// Starts `program` with `args`, each reaching it as exactly one argument (its own path as program
// name), inheriting environment, working folder, standard streams and console, and waits for it.
// The exit code: on POSIX 0-255 or 128 + n for a signal n, on Windows all 32 bits. While it runs,
// a request to end the launcher (POSIX: terminate, hang-up, interrupt; Windows: Ctrl+C and
// Ctrl+Break) is the program's to answer, and the program does not outlive a launcher that dies.
[[nodiscard]] Result<int> run_and_wait(const std::filesystem::path& program,
                                       const std::vector<std::string>& args);

// Ends the process at once with `code` (all 32 bits where the system has them); no clean-up runs.
[[noreturn]] void end_process(int code);

}  // namespace updater::platform
