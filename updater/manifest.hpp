#pragma once
// The release manifest "version.json".

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "updater/error.hpp"

namespace updater {

struct Manifest {
    std::string client_version;
    std::optional<std::string> min_supported;
    std::optional<std::string> release_notes;
    std::map<std::string, std::string> platforms;  // platform key -> archive path below the base
};

// Reads an object with the four keys (unknown keys skipped, a repeated known key refused) or an
// array of the four values in field order. Only JSON white space may follow the document; a
// byte-order mark is not accepted. Failures end with the line and column.
[[nodiscard]] Result<Manifest> parse_manifest(std::string_view text);

}  // namespace updater
