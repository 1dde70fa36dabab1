#pragma once
// Text helpers shared by the launcher: UTF-8 checks and decoding, and the quoted form of paths.

#include <filesystem>
#include <optional>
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

// UTF-8 and UTF-16 for the system calls that speak UTF-16. Strict: nothing when the input is not
// well-formed (a lone surrogate, an invalid byte sequence).
[[nodiscard]] std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);
[[nodiscard]] std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

// One argument written for a Windows command line, so that the C runtime's parsing gives it back
// unchanged: as it is when it has no blank or quote, else in quotes with the backslashes before a
// quote (or the closing quote) doubled and each quote escaped.
[[nodiscard]] std::string quote_command_line_argument(std::string_view arg);

// A path's text as UTF-8 (on systems with UTF-16 names, a lone surrogate becomes U+FFFD), and
// the path that UTF-8 text names. Never the locale's code page.
[[nodiscard]] std::string path_utf8(const std::filesystem::path& path);
[[nodiscard]] std::filesystem::path utf8_path(std::string_view utf8);

}  // namespace updater
