#include "updater/text.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace updater {

namespace {

struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;  // bytes consumed; on an invalid sequence, the maximal subpart
    bool valid = false;
};

// One code point at the start of `s` (non-empty). Follows the Unicode rules for well-formed
// sequences, so overlong forms, surrogates and values above U+10FFFF are invalid.
Decoded decode_one(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need = 0;
    char32_t code = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms and are left out. For C3 A9 the lead byte
    // gives 3, and the next step makes (3 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        code = b0 & 0x0F;
        // Narrowing the second byte shuts out overlong forms after E0 and F0, surrogates after ED,
        // and values above U+10FFFF after F4.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        code = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= s.size()) return {0, i, false};
        const auto b = static_cast<unsigned char>(s[i]);
        // The offending byte is not consumed, as it may begin a valid character: E2 82 41 gives an
        // invalid stretch of 2, and the 41 is then read as "A".
        if (b < lo || b > hi) return {0, i, false};
        // The narrowed range holds for the second byte only.
        lo = 0x80;
        hi = 0xBF;
        code = (code << 6) | (b & 0x3F);
    }
    return {code, i, true};
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const Decoded d = decode_one(bytes);
        if (!d.valid) return false;
        bytes.remove_prefix(d.length);
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const Decoded d = decode_one(bytes);
        if (d.valid) {
            out.append(bytes.substr(0, d.length));
        } else {
            // One replacement character stands for the whole invalid stretch, so E2 82 41 becomes
            // U+FFFD followed by "A".
            out.append("\xEF\xBF\xBD");
        }
        bytes.remove_prefix(d.length);
    }
    return out;
}

std::string_view first_token(std::string_view text) {
    std::optional<std::size_t> start;
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = decode_one(text.substr(i));
        // Invalid bytes count as part of a token, not as a separator.
        const bool blank = d.valid && is_unicode_white_space(d.code);
        // In " 1.2.3\n" the token starts at 1 and the newline is at 6, which yields the five bytes
        // "1.2.3". The result is a view into the caller's text and lives no longer than that.
        if (blank && start) return text.substr(*start, i - *start);
        if (!blank && !start) start = i;
        i += d.length;
    }
    return start ? text.substr(*start) : std::string_view{};
}

std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    char buf[16];
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        if (!d.valid) {
            // A path need not be UTF-8: show the stray bytes rather than pass them on raw.
            for (std::size_t i = 0; i < d.length; ++i) {
                std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i]));
                out += buf;
            }
        } else {
            switch (d.code) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    // Control characters of both blocks: C0 with DEL, and C1.
                    if (d.code < 0x20 || (d.code >= 0x7F && d.code <= 0x9F)) {
                        std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(d.code));
                        out += buf;
                    } else {
                        out.append(text.substr(0, d.length));
                    }
            }
        }
        text.remove_prefix(d.length);
    }
    out += '"';
    return out;
}

std::string in_quotes(const std::filesystem::path& path) { return in_quotes(path_utf8(path)); }

std::string quote_command_line_argument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Decoded d = decode_one(utf8);
        if (!d.valid) return std::nullopt;
        if (d.code < 0x10000) {
            out += static_cast<char16_t>(d.code);
        } else {
            const char32_t v = d.code - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
        utf8.remove_prefix(d.length);
    }
    return out;
}

namespace {

// UTF-16 to UTF-8; a lone surrogate becomes `lone` when given, else fails the whole text.
std::optional<std::string> encode_utf16(std::u16string_view in, std::optional<char32_t> lone) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (!lone) return std::nullopt;
            c = *lone;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view utf16) {
    return encode_utf16(utf16, std::nullopt);
}

#if defined(_WIN32)
std::string path_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return *encode_utf16({reinterpret_cast<const char16_t*>(native.data()), native.size()},
                         U'\uFFFD');
}

std::filesystem::path utf8_path(std::string_view utf8) {
    // Text that is not UTF-8 keeps its valid parts, each stray byte standing as U+FFFD.
    const std::u16string wide = *utf8_to_utf16(decode_utf8_lossy(utf8));
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}
#else
std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path utf8_path(std::string_view utf8) { return std::filesystem::path(utf8); }
#endif

}  // namespace updater
