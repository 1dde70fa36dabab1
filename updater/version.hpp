#pragma once
// The release version built into the launcher, version numbers and the platform key.

#include <cstdint>
#include <optional>
#include <string_view>

namespace updater {

// The installed release: nothing else on disk records it.
extern const std::string_view CURRENT_VERSION;

struct Semver {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // clang-tidy 14 takes the 0 a defaulted <=> compares with for a null pointer.
    auto operator<=>(const Semver&) const = default;  // NOLINT(modernize-use-nullptr)
};

[[nodiscard]] std::optional<Semver> parse_semver(std::string_view text);

// True only when both parse and `latest` is the greater triple.
[[nodiscard]] bool is_newer(std::string_view latest, std::string_view current);

// The manifest's key for this build's platform, e.g. "linux-x86_64".
[[nodiscard]] std::string_view current_platform();

}  // namespace updater
