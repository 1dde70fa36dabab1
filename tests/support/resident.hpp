#pragma once

#include <cstddef>
#include <optional>

namespace support {

// This process's resident memory in bytes (its working set on Windows); none where the system
// does not tell it.
std::optional<std::size_t> resident_bytes();

// The number of threads this process runs now; none where the system does not tell it.
std::optional<std::size_t> thread_count();

}  // namespace support
