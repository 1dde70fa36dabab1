/*
 * Turns version text into numeric triples, compares them and names the platform key chosen at
 * compile time. Parsing strips the prefix, splits at the dots and passes each piece to one strict
 * number parser. A single bad piece makes the whole version empty, and the comparison then answers
 * false.
 */
#include "updater/version.hpp"

#include <charconv>

#ifndef KESTRUNE_LAUNCHER_VERSION
#error "KESTRUNE_LAUNCHER_VERSION must come from the build"
#endif

namespace updater {

const std::string_view CURRENT_VERSION = KESTRUNE_LAUNCHER_VERSION;

namespace {

// An optional "+", then one or more decimal digits that fit in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view piece) {
    // std::from_chars accepts no leading plus, so one is dropped here; a second one fails the
    // digit check.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    for (const char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Digits alone can still exceed 64 bits, which from_chars reports through ec.
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Semver> parse_semver(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    const auto dot1 = text.find('.');
    if (dot1 == std::string_view::npos) return std::nullopt;
    const std::string_view major = text.substr(0, dot1);
    std::string_view rest = text.substr(dot1 + 1);
    const auto dot2 = rest.find('.');
    const std::string_view minor = rest.substr(0, dot2);
    // A missing patch counts as zero: "1.4" gives 1.4.0.
    std::string_view patch = dot2 == std::string_view::npos ? "0" : rest.substr(dot2 + 1);
    // "1.4.2-rc1" becomes 1.4.2, so the two compare as equal.
    patch = patch.substr(0, patch.find('-'));
    const auto a = parse_number(major);
    const auto b = parse_number(minor);
    const auto c = parse_number(patch);
    if (!a || !b || !c) return std::nullopt;
    return Semver{*a, *b, *c};
}

bool is_newer(std::string_view latest, std::string_view current) {
    const auto l = parse_semver(latest);
    const auto c = parse_semver(current);
    // Numeric order, major first: 1.10.0 is newer than 1.9.9.
    return l && c && *l > *c;
}

std::string_view current_platform() {
#if defined(_WIN64)
    return "windows-x86_64";
#elif defined(__linux__) && defined(__x86_64__)
    return "linux-x86_64";
#else
    // No release is published for other targets; the manifest lookup then fails cleanly.
    return "unsupported";
#endif
}

}  // namespace updater
