/*
 * Checks, repairs, splits and quotes text that may not be well-formed UTF-8. The public functions
 * walk their input through decode_one(), which reports one code point or one invalid stretch at a
 * time, and then drop the bytes it consumed. That length is at least 1 for non-empty input, so
 * each loop moves forward even over broken bytes.
 */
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

std::string in_quotes(const std::filesystem::path& path) {
    // native() gives the path's bytes unconverted, so stray ones reach the escaping above.
    return in_quotes(std::string_view(path.native()));
}

}  // namespace updater
