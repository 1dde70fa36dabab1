// Arbitrary bytes read as a stream of frames: the reader must never crash, must take exactly one
// header and one payload per frame it returns, and must fail with a text that the connection
// layer classifies rightly. The first byte sets how many bytes each read hands out, so that
// frames also arrive in pieces.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/codec.hpp"
#include "tests/common/memory_stream.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

bool names_a_lost_peer(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text.find("eof") != std::string::npos || text.find("reset") != std::string::npos ||
           text.find("broken") != std::string::npos;
}

// Reads frames until the first failure, checking each step.
asio::awaitable<void> read_all(common::test::MemoryStream& stream) {
    for (;;) {
        const std::size_t before = stream.remaining();
        std::uint32_t len = 0;
        auto msg = co_await common::read_frame(stream, &len);
        if (!msg) {
            const std::string& text = msg.error();
            if (text.empty()) fail("read failed without a message");
            // Only a stream that ended may read as a lost peer; the codec's own refusals must not.
            if (names_a_lost_peer(text) != (text == "early eof")) {
                fail("misleading error text", text);
            }
            co_return;
        }
        if (len == 0 || len > common::MAX_FRAME_LEN) fail("frame length out of range");
        if (before - stream.remaining() != 4 + std::size_t{len}) {
            fail("frame did not take exactly its header and payload");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = data[0] == 0 ? size : data[0];
    asio::io_context io;
    common::test::MemoryStream stream(io.get_executor(), {data + 1, size - 1}, chunk);
    asio::co_spawn(io, read_all(stream), asio::detached);
    io.run();
    return 0;
}
