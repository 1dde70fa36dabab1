#pragma once
// HTTPS requests of the update step: one client per request, https only, bounded bodies, a total
// timeout, and certificates checked against the built-in root set.

#include <chrono>
#include <cstdint>
#include <string>

#include "updater/error.hpp"
#include "updater/temp_file.hpp"

namespace updater {

// A transfer that moves fewer than `min_bytes` of body within `window` is abandoned.
struct StallRule {
    std::chrono::milliseconds window{30000};
    std::uint64_t min_bytes = 1024;
};

struct HttpSettings {
    std::chrono::milliseconds timeout{15000};  // from connecting until the body is read
    std::uint64_t max_body = 1024 * 1024;
    std::string extra_root_pem;  // tests only: one more trust anchor beside the built-in roots
    StallRule stall;
};

// Sets up the HTTP library for the process; an error names why it could not.
[[nodiscard]] Result<void> start_http_runtime();

// The body decoded as UTF-8, invalid sequences replaced by U+FFFD.
[[nodiscard]] Result<std::string> fetch_text(const std::string& url, const HttpSettings& settings);

struct Download {
    AnonymousFile file;  // the body
    std::uint64_t bytes = 0;
    std::string sha256;  // 64 lowercase hex digits
};

// Streams the body into an anonymous temporary file while hashing it.
[[nodiscard]] Result<Download> download_to_file(const std::string& url,
                                                const HttpSettings& settings);

}  // namespace updater
