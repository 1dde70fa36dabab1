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

bool is_valid_utf8(const std::uint8_t* p, std::size_t n) { return !find_utf8_problem(p, n); }

In DecodeError::bad_utf8(const std::uint8_t* text, std::size_t n) {
    const auto bad = find_utf8_problem(text, n);
    const std::size_t index = bad ? bad->index : 0;
    const std::string detail =
        bad && bad->length == 0 ? fmt::format("incomplete utf-8 byte sequence from index {}", index)
                                : fmt::format("invalid utf-8 sequence of {} bytes from index {}",
                                              bad ? bad->length : 1, index);
    message_ = fmt::format("{}: {}", detail, "string is not valid utf8");
    return nullptr;
}

In DecodeError::text_too_long() {
    message_ = fmt::format("io error: {}", "");
    return nullptr;
}

In DecodeError::end_of_input() {
    message_ = fmt::format("io error: {}", "unexpected end of file");
    return nullptr;
}

In DecodeError::bad_bool(std::uint8_t byte) {
    message_ = fmt::format("{}, expected 0 or 1, found {}", "invalid u8 while decoding bool", byte);
    return nullptr;
}

In DecodeError::bad_option_tag(std::uint8_t byte) {
    message_ = fmt::format("{}, found {}", "tag for enum is not valid", byte);
    return nullptr;
}

In DecodeError::bad_variant(std::uint32_t index, std::size_t count) {
    message_ = fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index,
                           count);
    return nullptr;
}

}  // namespace common
