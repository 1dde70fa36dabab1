#pragma once
// The central directory of a zip archive, read by hand: the names exactly as stored (the archive
// reader cuts a name at its first NUL and turns backslashes into slashes) and where each entry's
// local header lies.

#include <cstdint>
#include <string>
#include <vector>

#include "updater/error.hpp"
#include "updater/temp_file.hpp"

namespace updater {

struct ZipDirectoryEntry {
    std::uint64_t local_offset = 0;
    std::string name;  // the stored bytes, NULs included
};

// Every entry of the central directory, in its own order. Fails when the directory is damaged,
// or as soon as its entry count is over `max_entries`.
[[nodiscard]] Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const AnonymousFile& file,
                                                                        std::uint64_t max_entries);

// The message of an archive refused for holding more than `max_entries` entries.
[[nodiscard]] Error too_many_entries(std::uint64_t max_entries);

}  // namespace updater
