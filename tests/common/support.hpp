/*
 * Turns hex text into bytes and back and joins byte buffers, so that tests can write their data as
 * readable pairs.
 */
#pragma once
// Small helpers shared by the common tests.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/encoding.hpp"

namespace common::test {

// "05 00 0e" -> {5, 0, 14}; blanks are ignored.
inline Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<std::uint8_t>(std::strtoul(digits.c_str(), nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

inline std::string to_hex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ' ';
        // The high half goes first: byte 14 gives "0E", and a blank separates neighbours without
        // trailing.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// The first buffer is taken by value, so a caller that passes a named one keeps it unchanged.
inline Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace common::test
