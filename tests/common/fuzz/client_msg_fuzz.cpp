// Arbitrary bytes decoded as a client message must never crash, and whatever decodes must encode
// back to exactly the bytes it was read from.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto msg = common::decode<common::ClientMsg>(input);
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
