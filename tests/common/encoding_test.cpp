// The compact encoding of each kind of value and every decoder error text.

#include "common/encoding.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "common/debug.hpp"
#include "support.hpp"

namespace common {
namespace {

using test::hex;
using test::to_hex;

// The underlying type is fixed, and a value travels as a four-byte index: Blue is 02 00 00 00.
enum class Colour : std::uint32_t { Red, Green, Blue };
// The unnamed parameter only selects this overload by type. The array has one name per enumerator,
// in the order of their values, and its length matches the bound 3 in the index errors below.
constexpr std::array<std::string_view, 3> enum_names(Colour) { return {"Red", "Green", "Blue"}; }

// A record describes itself through type_name and fields(). The values are encoded in the order of
// the tuple with no names or padding between them: Pair{-1, "x"} is FF FF, then the count 1 as
// eight bytes, then 78.
struct Pair {
    std::int16_t a = 0;
    std::string b;
    static constexpr std::string_view type_name = "Pair";
    static constexpr auto fields() {
        return std::tuple{field("a", &Pair::a), field("b", &Pair::b)};
    }
    friend bool operator==(const Pair&, const Pair&) = default;
};

// With unnamed() the single field adds nothing to the encoding, so Wrapper{{5}} has the same bytes
// as its list. In the debug form it gives parentheses instead of braces and a field name.
struct Wrapper {
    std::vector<std::uint8_t> inner;
    static constexpr std::string_view type_name = "Wrapper";
    static constexpr auto fields() { return std::tuple{unnamed(&Wrapper::inner)}; }
};

TEST(Encode, EachKindOfValue) {
    struct Case {
        const char* what;
        Bytes got;
        const char* expected;
    };
    // Numbers go low byte first, counts of texts, lists and maps are u64, and enumeration and
    // variant indexes are u32. A text's count is in bytes: one two-byte character gives 2. The map
    // is given with key 2 first but is written with key 1 first, the order std::map keeps.
    const Case cases[] = {
        {"u8", encode(std::uint8_t{0xAB}), "AB"},
        {"i8 -1", encode(std::int8_t{-1}), "FF"},
        {"u16", encode(std::uint16_t{0x0102}), "02 01"},
        {"i16 -2", encode(std::int16_t{-2}), "FE FF"},
        {"u32", encode(std::uint32_t{0x01020304}), "04 03 02 01"},
        {"i32 min", encode(std::numeric_limits<std::int32_t>::min()), "00 00 00 80"},
        {"u64", encode(std::uint64_t{0x0102030405060708}), "08 07 06 05 04 03 02 01"},
        {"i64 -1", encode(std::int64_t{-1}), "FF FF FF FF FF FF FF FF"},
        {"f32 1.0", encode(1.0f), "00 00 80 3F"},
        {"f32 -inf", encode(-std::numeric_limits<float>::infinity()), "00 00 80 FF"},
        {"f32 NaN payload kept", encode(std::bit_cast<float>(std::uint32_t{0x7FC12345})),
         "45 23 C1 7F"},
        {"bool false", encode(false), "00"},
        {"bool true", encode(true), "01"},
        {"empty text", encode(std::string()), "00 00 00 00 00 00 00 00"},
        {"utf-8 text", encode(std::string("\xC3\xA9")), "02 00 00 00 00 00 00 00 C3 A9"},
        {"list of u16", encode(std::vector<std::uint16_t>{1, 2}),
         "02 00 00 00 00 00 00 00 01 00 02 00"},
        {"map", encode(std::map<std::uint8_t, bool>{{2, true}, {1, false}}),
         "02 00 00 00 00 00 00 00 01 00 02 01"},
        {"absent optional", encode(std::optional<std::uint32_t>{}), "00"},
        {"present optional", encode(std::optional<std::uint32_t>{7}), "01 07 00 00 00"},
        {"pair", encode(std::pair<std::uint8_t, std::uint16_t>{1, 2}), "01 02 00"},
        {"triple", encode(std::tuple<std::uint8_t, std::int8_t, bool>{1, -1, true}), "01 FF 01"},
        {"plain enumeration", encode(Colour::Blue), "02 00 00 00"},
        {"variant holding one u64",
         encode(std::variant<std::uint8_t, std::uint64_t>{std::uint64_t{0}}),
         "01 00 00 00 00 00 00 00 00 00 00 00"},
        {"record", encode(Pair{-1, "x"}), "FF FF 01 00 00 00 00 00 00 00 78"},
        {"one-value wrapper is the wrapped value", encode(Wrapper{{5}}),
         "01 00 00 00 00 00 00 00 05"},
    };
    // The expected text goes through hex() and back, so both sides are compared in the same
    // notation and a mismatch prints readable bytes.
    for (const auto& c : cases) EXPECT_EQ(to_hex(c.got), to_hex(hex(c.expected))) << c.what;
}

TEST(Decode, RoundTripsAndIgnoresTrailingBytes) {
    // The text mixes characters of one, two and four bytes, 11 bytes in all. DE AD behind the
    // record must not disturb the result.
    const Pair value{-300, "h\xC3\xA9llo \xF0\x9F\x99\x82"};
    const Bytes bytes = test::concat(encode(value), hex("DE AD"));
    const auto got = decode<Pair>(bytes);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, value);

    // A NaN is unequal even to itself, so the bits are compared. This one has its sign and lowest
    // bit set, which shows that it is not replaced by a standard NaN.
    const float nan = std::bit_cast<float>(std::uint32_t{0xFFC00001});
    const auto f = decode<float>(encode(nan));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*f), 0xFFC00001u);
}

TEST(Decode, LaterMapEntryReplacesEarlier) {
    // Three entries are declared: 1 to 0A, 2 to 0B, 1 to 0C. The repeated key is no error, and the
    // map ends up with fewer entries than the count.
    const auto got = decode<std::map<std::uint8_t, std::uint8_t>>(
        hex("03 00 00 00 00 00 00 00 01 0A 02 0B 01 0C"));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, (std::map<std::uint8_t, std::uint8_t>{{1, 0x0C}, {2, 0x0B}}));
}

TEST(Decode, ListLongerThanThePreReservationGrows) {
    // 300000 four-byte elements are more than 1 MiB worth of reservation.
    std::vector<std::uint32_t> big(300000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint32_t>(i * 7);
    const auto got = decode<std::vector<std::uint32_t>>(encode(big));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, big);
}

// `bytes` is the whole input in hex and `message` the whole error text, not just a part of it.
struct ErrorCase {
    const char* what;
    const char* bytes;
    const char* message;
};

// T cannot be deduced from the cases, so each call names the type to decode.
template <class T>
void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const auto& c : cases) {
        const auto got = decode<T>(hex(c.bytes));
        ASSERT_FALSE(got.ok()) << c.what;
        EXPECT_EQ(got.error(), c.message) << c.what;
    }
}

// Contains neither "eof", "reset" nor "broken", the words that the codec tests keep out of decoder
// errors.
constexpr const char* END = "io error: unexpected end of file";

TEST(DecodeErrors, EndOfInputInsideEachFixedWidthPart) {
    expect_errors<std::uint32_t>({{"u32 from 3 bytes", "01 02 03", END}, {"nothing", "", END}});
    expect_errors<float>({{"f32 from 2 bytes", "00 00", END}});
    expect_errors<bool>({{"bool from nothing", "", END}});
    // Tag 01 announces a value, so an input that ends right after it is cut short, not an absent
    // option.
    expect_errors<std::optional<std::uint8_t>>(
        {{"option tag missing", "", END}, {"option value missing", "01", END}});
    expect_errors<std::string>({{"count cut", "01 00 00", END}});
    expect_errors<std::vector<std::uint8_t>>(
        {{"count cut", "02 00 00 00 00 00 00", END},
         {"element missing", "02 00 00 00 00 00 00 00 01", END}});
    expect_errors<Colour>({{"index cut", "01 00", END}});
    expect_errors<std::variant<std::uint8_t, std::uint8_t>>({{"index cut", "00 00 00", END}});
}

TEST(DecodeErrors, BadBoolOptionAndVariantIndex) {
    // Only 0 and 1 are accepted; other nonzero bytes do not count as true. An option tag is just
    // as strict but has its own text.
    expect_errors<bool>(
        {{"bool 2", "02", "invalid u8 while decoding bool, expected 0 or 1, found 2"},
         {"bool 255", "FF", "invalid u8 while decoding bool, expected 0 or 1, found 255"}});
    expect_errors<std::optional<std::uint8_t>>(
        {{"option tag 2", "02 00", "tag for enum is not valid, found 2"}});
    // The first index past the end and the largest u32 are both refused, and the largest is
    // printed unsigned, not as -1.
    expect_errors<Colour>(
        {{"index 3", "03 00 00 00",
          "invalid value: integer `3`, expected variant index 0 <= i < 3"},
         {"index 2^32-1", "FF FF FF FF",
          "invalid value: integer `4294967295`, expected variant index 0 <= i < 3"}});
    expect_errors<std::variant<std::uint8_t, std::uint16_t>>(
        {{"variant index 2", "02 00 00 00 01",
          "invalid value: integer `2`, expected variant index 0 <= i < 2"}});
}

TEST(DecodeErrors, TextLongerThanTheInput) {
    // Here the count itself is complete but exceeds the bytes left. The expected text is just "io
    // error: " with nothing behind it, unlike END, which a cut count gives. With 2^64-1, a check
    // that added the count to the read position would wrap round.
    expect_errors<std::string>({
        {"three declared, two present", "03 00 00 00 00 00 00 00 61 62", "io error: "},
        {"count 2^64-1", "FF FF FF FF FF FF FF FF 61", "io error: "},
    });
}

TEST(DecodeErrors, TextNotValidUtf8) {
    const auto msg = [](const char* detail) {
        return std::string(detail) + ": string is not valid utf8";
    };
    struct Case {
        const char* text;
        std::string message;
    };
    // The index is the byte offset where the bad sequence starts, and the number of bytes is how
    // much of it was valid before the byte that broke it: in 61 F0 9F 98 28 the sequence starts at
    // 1 and 28 breaks it after three bytes. C0 80 (overlong), ED A0 80 (a surrogate) and F4 90 80
    // 80 (above U+10FFFF) already fail at the second byte, so they report 1. "Incomplete" is kept
    // for text that ends inside a sequence that was valid so far.
    const Case cases[] = {
        {"61 FF", msg("invalid utf-8 sequence of 1 bytes from index 1")},
        {"80", msg("invalid utf-8 sequence of 1 bytes from index 0")},
        {"C0 80", msg("invalid utf-8 sequence of 1 bytes from index 0")},
        {"ED A0 80", msg("invalid utf-8 sequence of 1 bytes from index 0")},
        {"F4 90 80 80", msg("invalid utf-8 sequence of 1 bytes from index 0")},
        {"E2 28 A1", msg("invalid utf-8 sequence of 1 bytes from index 0")},
        {"E2 82 28", msg("invalid utf-8 sequence of 2 bytes from index 0")},
        {"61 F0 9F 98 28", msg("invalid utf-8 sequence of 3 bytes from index 1")},
        {"C3", msg("incomplete utf-8 byte sequence from index 0")},
        {"61 62 F0 9F 98", msg("incomplete utf-8 byte sequence from index 2")},
    };
    for (const auto& c : cases) {
        const Bytes body = hex(c.text);
        // The count matches the body exactly, so the failure can come only from the UTF-8 check
        // and not from missing input.
        Bytes bytes = encode(std::uint64_t{body.size()});
        bytes = test::concat(bytes, body);
        const auto got = decode<std::string>(bytes);
        ASSERT_FALSE(got.ok()) << c.text;
        EXPECT_EQ(got.error(), c.message) << c.text;
    }
}

TEST(DecodeErrors, HugeListCountRunsOutOfInput) {
    // 2^63 elements declared, three bytes of them present.
    const auto got = decode<std::vector<std::uint64_t>>(hex("00 00 00 00 00 00 00 80 01 02 03"));
    // The three bytes do not even fill the first u64. The size in bytes, 2^63 * 8, would wrap to 0
    // in 64 bits, so it is no basis for a length check.
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), END);
}

TEST(DebugForm, GenericRecordsAndWrappers) {
    EXPECT_EQ(to_debug_string(Pair{-1, "x"}), R"(Pair { a: -1, b: "x" })");
    EXPECT_EQ(to_debug_string(Wrapper{{5, 6}}), "Wrapper([5, 6])");
    EXPECT_EQ(to_debug_string(std::map<std::uint8_t, bool>{{1, true}}), "{1: true}");
}

TEST(EncodedSize, IsExact) {
    // Two bytes for `a`, eight for the count and four for the text make 14. The list adds one
    // count of eight bytes: 8 + 2 * 14 = 36.
    const Pair p{1, "four"};
    EXPECT_EQ(encoded_size(p), 2u + 8u + 4u);
    EXPECT_EQ(encoded_size(std::vector<Pair>{p, p}), 8u + 2u * 14u);
}

}  // namespace
}  // namespace common
