// A list that declares 2^63 elements must fail at the end of its input without first
// allocating for the declared count. Every allocation of this program is watched.

#include <gtest/gtest.h>

// g++ sees the replaced operator new inlined next to free() and warns about a mismatch that is
// not there: both halves below use malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include "common/codec.hpp"
#include "common/protocol.hpp"
#include "memory_stream.hpp"
#include "support.hpp"
#include "tests/support/sanitizer.hpp"

namespace {
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

// AddressSanitizer brings its own allocator, which already refuses absurd sizes loudly.
#ifndef KESTRUNE_UNDER_ASAN
namespace {
// Set to ask for the size of the next allocation, which is then kept in first_allocation.
std::atomic<bool> catch_next_allocation{false};
std::atomic<std::size_t> first_allocation{0};
}  // namespace

void* operator new(std::size_t n) {
    std::size_t seen = largest_allocation.load();
    while (n > seen && !largest_allocation.compare_exchange_weak(seen, n)) {
    }
    if (catch_next_allocation.exchange(false)) first_allocation = n;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace common {
namespace {

TEST(Allocation, HugeDeclaredListCountReservesNoMoreThanOneMebibyte) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Bytes huge_count = test::hex("00 00 00 00 00 00 00 80");
    const Case cases[] = {
        // CharacterList with 2^63 characters and a few bytes.
        {"CharacterList", test::concat(test::hex("05 00 00 00"),
                                       test::concat(huge_count, test::hex("01 02 03 04")))},
        // DeltaUpdate with 2^63 deltas.
        {"DeltaUpdate",
         test::concat(test::hex("0C 00 00 00"), test::concat(huge_count, test::hex("00 00")))},
    };
    for (const auto& c : cases) {
        largest_allocation = 0;
        const auto got = decode<ServerMsg>(c.bytes);
        ASSERT_FALSE(got.ok()) << c.what;
        EXPECT_EQ(got.error(), "io error: unexpected end of file") << c.what;
#ifndef KESTRUNE_UNDER_ASAN
        EXPECT_LE(largest_allocation.load(), std::size_t{1024 * 1024}) << c.what;
#endif
    }
}

// With megabytes of input behind an absurd count, the input no longer bounds the reservation;
// the 1 MiB limit must. The list may grow past it afterwards as elements really arrive.
TEST(Allocation, ReservationAheadIsAtMostOneMebibyteWhateverTheInputHolds) {
#ifdef KESTRUNE_UNDER_ASAN
    GTEST_SKIP() << "allocations are not watched under AddressSanitizer";
#else
    const Bytes list = test::concat(test::hex("00 00 00 00 00 00 00 80"),  // 2^63 elements
                                    Bytes(2 * 1024 * 1024 + 5, 0));
    // Zero bytes read as valid elements: 8-byte numbers, or players with empty names.
    struct Case {
        const char* what;
        bool (*decodes)(const Bytes&);
        Bytes bytes;
    };
    const Case cases[] = {
        {"list of u64", [](const Bytes& b) { return decode<std::vector<std::uint64_t>>(b).ok(); },
         list},
        {"InnRoster", [](const Bytes& b) { return decode<ServerMsg>(b).ok(); },
         test::concat(test::hex("09 00 00 00"), list)},
    };
    for (const auto& c : cases) {
        first_allocation = 0;
        catch_next_allocation = true;
        const bool decoded = c.decodes(c.bytes);
        catch_next_allocation = false;
        EXPECT_FALSE(decoded) << c.what;
        EXPECT_GT(first_allocation.load(), 0u) << c.what;
        EXPECT_LE(first_allocation.load(), std::size_t{1024 * 1024}) << c.what;
    }
#endif
}

// A peer that announces a large frame and then sends little (or trickles) must not make the reader
// hold the announced length: the buffer stays within about 1 MiB of what has arrived.
TEST(Allocation, FrameBufferGrowsWithTheBytesThatArrive) {
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t chunk;
        std::size_t largest_allowed;
    };
    const std::size_t mib = 1024 * 1024;
    const Case cases[] = {
        {"6-byte header of a 4 MiB frame", test::hex("00 00 40 00 01 02"), 6, mib},
        {"same, one byte per read", test::hex("00 00 40 00 01 02"), 1, mib},
        {"1.5 MiB of a 4 MiB frame", test::concat(test::hex("00 00 40 00"), Bytes(mib + mib / 2)),
         64 * 1024, 2 * mib},
    };
    for (const auto& c : cases) {
        asio::io_context io;
        test::MemoryStream stream(io.get_executor(), c.stream, c.chunk);
        std::optional<Result<ServerMsg>> got;
        largest_allocation = 0;
        asio::co_spawn(
            io, [&]() -> asio::awaitable<void> { got.emplace(co_await read_frame(stream)); },
            asio::detached);
        io.run();
        ASSERT_TRUE(got) << c.what;
        ASSERT_FALSE(got->ok()) << c.what;
        EXPECT_EQ(got->error(), "early eof") << c.what;
#ifndef KESTRUNE_UNDER_ASAN
        EXPECT_LE(largest_allocation.load(), c.largest_allowed) << c.what;
#endif
    }
}

// Read in steps, a frame of exactly the limit still arrives whole and decodes.
TEST(Allocation, FrameOfTheLimitIsReadInStepsAndDecoded) {
    const std::string text(MAX_FRAME_LEN - 4 - 2 - 8, 'q');
    const Bytes payload = encode(ServerMsg{server_msg::Error{3, text}});
    ASSERT_EQ(payload.size(), MAX_FRAME_LEN);
    const Bytes stream = test::concat(test::hex("00 00 40 00"), payload);
    asio::io_context io;
    test::MemoryStream in(io.get_executor(), stream, 300 * 1000);
    std::optional<Result<ServerMsg>> got;
    std::uint32_t len = 0;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { got.emplace(co_await read_frame(in, &len)); },
        asio::detached);
    io.run();
    ASSERT_TRUE(got && got->ok()) << (got ? got->error() : "no result");
    EXPECT_EQ(len, MAX_FRAME_LEN);
    const auto* error = std::get_if<server_msg::Error>(&**got);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, text);
    EXPECT_EQ(in.remaining(), 0U);
}

TEST(Allocation, ListOfPlausibleCountIsReservedOnce) {
    std::vector<std::uint32_t> values(1000, 7);
    const Bytes bytes = encode(values);
    const auto got = decode<std::vector<std::uint32_t>>(bytes);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->capacity(), values.size());
}

}  // namespace
}  // namespace common
