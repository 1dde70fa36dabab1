#include "common/debug.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace common::detail {

void append_debug_text(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        // U+0080..U+009F (C2 80..C2 9F) are control characters too; a terminal would act on
        // some of them, so they are escaped like the ASCII ones.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                out += fmt::format("\\u{{{:x}}}", next);
                ++i;
                continue;
            }
        }
        switch (c) {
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
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Shortest digits that read back to the same value, laid out as plain decimals between 1e-4 and
// 1e16 and in exponent form outside, always with a fractional part or an exponent: 4.0, 0.5, 1e20.
void append_debug_float(std::string& out, double value, bool single_precision) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (std::signbit(value)) out += '-';
    const double mag = std::fabs(value);
    if (mag == 0.0) {
        out += "0.0";
        return;
    }
    char buf[64];
    const auto res = single_precision
                         ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(mag),
                                         std::chars_format::scientific)
                         : std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // sci is d[.ddd]e[+-]XX
    const auto e_pos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    const int exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    // Compare in the value's own precision: 1e-4f widened to double is just below 1e-4.
    const bool plain = single_precision
                           ? static_cast<float>(mag) >= 1e-4f && static_cast<float>(mag) < 1e16f
                           : mag >= 1e-4 && mag < 1e16;
    if (plain) {
        const int point = exp + 1;  // digits before the decimal point
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(point) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exp);
    }
}

bool is_secret_field(std::string_view name) {
    return name == "token" || name == "resume_token" || name == "code";
}

}  // namespace common::detail
