#pragma once
// Unpacking a verified release archive over the installation folder, and replacing files in place
// (the running launcher included).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.hpp"
#include "updater/temp_file.hpp"

namespace updater {

enum class ArchiveKind { tar_gz, zip };

// By the ending of the whole URL, case-sensitive: ".tar.gz" or ".tgz", else ".zip".
[[nodiscard]] Result<ArchiveKind> archive_kind(std::string_view url);

enum class NameRules { zip, tar };

struct EntryName {
    enum class Verdict { ok, unsafe, dot_dot, rooted };
    Verdict verdict = Verdict::unsafe;
    std::vector<std::string> components;  // lexically normalised; meaningful when ok
    bool directory = false;               // the stored name ends with a separator
};

// Splits an entry name at "/" and "\" and decides whether it may be written below the
// installation folder. Zip names may use ".." that stays inside the top; tar names may not.
[[nodiscard]] EntryName check_entry_name(std::string_view name, NameRules rules);

using Waits = std::vector<std::chrono::milliseconds>;

struct UnpackOptions {
    Waits rename_waits{std::chrono::milliseconds(150), std::chrono::milliseconds(300),
                       std::chrono::milliseconds(450), std::chrono::milliseconds(600)};
    std::uint64_t max_entries = 65536;
    std::uint64_t max_unpacked_bytes = std::uint64_t{4} << 30;
    // Called once every entry is written to its temporary file, before the first rename.
    std::function<void()> before_commit;
};

// Writes every entry to a temporary file beside its target first and renames them into place only
// once all are written; the running launcher's own file comes last. Holds an exclusive lock on the
// installation folder meanwhile.
[[nodiscard]] Result<void> unpack(const AnonymousFile& archive, std::string_view url,
                                  const std::filesystem::path& install_dir,
                                  const UnpackOptions& options = {});

// One attempt, then one more after each wait.
[[nodiscard]] Result<void> rename_with_retry(const std::filesystem::path& from,
                                             const std::filesystem::path& to, const Waits& waits);

// Swaps a new file in under the running launcher's name and keeps the old one as "<name>.old".
[[nodiscard]] Result<void> replace_running_self(const std::filesystem::path& temp,
                                                const std::filesystem::path& target,
                                                const Waits& waits);

[[nodiscard]] Result<std::filesystem::path> current_exe();
[[nodiscard]] bool is_running_executable(const std::filesystem::path& path);

// Deletes "<launcher name>.old" in the folder; quiet about every failure.
void cleanup_stale_self_backup(const std::filesystem::path& install_dir);

// Deletes the temporary files an interrupted update left anywhere below the folder, unless
// another launcher is updating it right now; quiet about every failure.
void remove_leftover_temp_files(const std::filesystem::path& install_dir);

}  // namespace updater
