#pragma once
// The update step: manifest, version check, checksum, download and unpacking.

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "updater/error.hpp"
#include "updater/http.hpp"
#include "updater/manifest.hpp"
#include "updater/unpack.hpp"

namespace updater {

struct UpdateConfig {
    std::string cdn_base;  // every update URL starts with it; used as given
    std::filesystem::path install_dir;
};

// Knobs that only tests turn; the launcher runs with the defaults.
struct UpdateOptions {
    std::string extra_root_pem;
    std::chrono::milliseconds text_timeout{15000};
    std::chrono::milliseconds archive_timeout{300000};
    StallRule stall;
    UnpackOptions unpack;
};

constexpr std::uint64_t kMaxTextBytes = 1024 * 1024;
constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{2} << 30;

struct NoUpdate {};
struct UpdateApplied {
    std::string from;
    std::string to;
};
using UpdateOutcome = std::variant<NoUpdate, UpdateApplied>;

[[nodiscard]] Result<Manifest> fetch_manifest(const std::string& cdn_base,
                                              const UpdateOptions& options);

[[nodiscard]] Result<UpdateOutcome> check_and_apply(const UpdateConfig& config,
                                                    const UpdateOptions& options = {});

}  // namespace updater
