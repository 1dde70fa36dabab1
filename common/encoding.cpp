#include "common/encoding.hpp"

#include <fmt/format.h>

namespace common {
namespace {

struct Utf8Problem {
    std::size_t index;   // offset of the first byte of the bad sequence
    std::size_t length;  // bytes of the bad sequence; 0 when the text ends inside it
};

bool continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Finds the first ill-formed sequence with the same offsets and lengths that the server's
// validator reports, so both sides print identical error texts for the same bytes.
std::optional<Utf8Problem> find_utf8_problem(const std::uint8_t* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            width = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            width = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            width = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return Utf8Problem{i, 1};
        }
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) return Utf8Problem{i, 0};
            const std::uint8_t c = s[i + k];
            const bool good = k == 1 ? (c >= lo && c <= hi) : continuation(c);
            if (!good) return Utf8Problem{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

}  // namespace

bool Reader::valid_utf8(const std::uint8_t* s, std::size_t n) {
    const auto bad = find_utf8_problem(s, n);
    if (!bad) return true;
    const std::string detail =
        bad->length == 0 ? fmt::format("incomplete utf-8 byte sequence from index {}", bad->index)
                         : fmt::format("invalid utf-8 sequence of {} bytes from index {}",
                                       bad->length, bad->index);
    error_ = fmt::format("{}: {}", detail, "string is not valid utf8");
    return false;
}

bool Reader::text_too_long() {
    error_ = fmt::format("io error: {}", "");
    return false;
}

bool Reader::end_of_input() {
    error_ = fmt::format("io error: {}", "unexpected end of file");
    return false;
}

bool Reader::bad_bool(std::uint8_t byte) {
    error_ = fmt::format("{}, expected 0 or 1, found {}", "invalid u8 while decoding bool", byte);
    return false;
}

bool Reader::bad_option_tag(std::uint8_t byte) {
    error_ = fmt::format("{}, found {}", "tag for enum is not valid", byte);
    return false;
}

bool Reader::bad_variant(std::uint32_t index, std::size_t count) {
    error_ = fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index,
                         count);
    return false;
}

}  // namespace common
