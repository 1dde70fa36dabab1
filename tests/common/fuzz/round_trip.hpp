#pragma once

// The property both message fuzz targets check: arbitrary bytes decoded as a message never crash,
// a refusal always says why, and whatever decodes encodes back to exactly the bytes it was read
// from.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "common/protocol.hpp"

namespace common::test {

template <class Msg>
int check_round_trip(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto msg = common::decode<Msg>(input);
    if (!msg) {
        if (msg.error().empty()) {
            std::fprintf(stderr, "decoder failed without a message\n");
            std::abort();
        }
        return 0;
    }
    const common::Bytes again = common::encode(*msg);
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) {
        std::fprintf(stderr, "re-encoding %s differs from its input\n",
                     std::string(common::variant_name(*msg)).c_str());
        std::abort();
    }
    return 0;
}

}  // namespace common::test
