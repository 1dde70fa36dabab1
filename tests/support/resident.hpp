#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace support {

// This process's resident memory in bytes ("VmRSS" of /proc/self/status); none where the system
// does not tell it that way.
inline std::optional<std::size_t> resident_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6)) * 1024;
        }
    }
    return std::nullopt;
}

}  // namespace support
