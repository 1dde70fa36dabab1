// Arbitrary bytes decoded as a server message must never crash, and whatever decodes must encode
// back to exactly the bytes it was read from.

#include <cstddef>
#include <cstdint>

#include "tests/common/fuzz/round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return common::test::check_round_trip<common::ServerMsg>(data, size);
}
