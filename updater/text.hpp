#pragma once
// Text helpers shared by the launcher: UTF-8 checks and decoding, and the quoted form of paths.

#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each invalid sequence (its maximal subpart) by U+FFFD.
[[nodiscard]] std::string decode_utf8_lossy(std::string_view bytes);

// The first token of valid UTF-8 text, delimited by Unicode white space; empty when there is none.
[[nodiscard]] std::string_view first_token(std::string_view text);

// Text in double quotes with backslash, double quote and control characters escaped.
[[nodiscard]] std::string in_quotes(std::string_view text);
[[nodiscard]] inline std::string in_quotes(const std::string& text) {
    return in_quotes(std::string_view(text));
}
[[nodiscard]] inline std::string in_quotes(const char* text) {
    return in_quotes(std::string_view(text));
}
[[nodiscard]] std::string in_quotes(const std::filesystem::path& path);

}  // namespace updater
