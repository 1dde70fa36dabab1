// A list that declares 2^63 elements must fail at the end of its input without first
// allocating for the declared count. Every allocation of this program is watched.

#include <gtest/gtest.h>

// g++ sees the replaced operator new inlined next to free() and warns about a mismatch that is
// not there: both halves below use malloc and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/protocol.hpp"
#include "support.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_UNDER_ASAN 1
#endif

namespace {
std::atomic<std::size_t> largest_allocation{0};
}

// AddressSanitizer brings its own allocator, which already refuses absurd sizes loudly.
#ifndef KESTRUNE_UNDER_ASAN
void* operator new(std::size_t n) {
    std::size_t seen = largest_allocation.load();
    while (n > seen && !largest_allocation.compare_exchange_weak(seen, n)) {
    }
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

TEST(Allocation, ListOfPlausibleCountIsReservedOnce) {
    std::vector<std::uint32_t> values(1000, 7);
    const Bytes bytes = encode(values);
    const auto got = decode<std::vector<std::uint32_t>>(bytes);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->capacity(), values.size());
}

}  // namespace
}  // namespace common
