/*
 * Runs the text helpers over tables of literal inputs and expected outputs: lossy UTF-8 decoding,
 * cutting off the first token, quoting for messages and joining nested errors. Bytes beyond ASCII
 * are spelled as hex escapes, so each case shows the exact bytes it feeds in. The tests share no
 * state and can run in any order.
 */
#include "updater/text.hpp"

#include <gtest/gtest.h>

#include "updater/error.hpp"

namespace {

TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequence) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Some literals are split in two because a hex escape takes every hex digit that follows:
    // "\xFF" "b" is two bytes, while "\xFFb" would be read as one escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::decode_utf8_lossy(c.in), c.out);
    EXPECT_TRUE(updater::is_valid_utf8("caf\xC3\xA9"));
    // 0xC3 opens a two-byte sequence, so on its own it is incomplete.
    EXPECT_FALSE(updater::is_valid_utf8("\xC3"));
}

TEST(FirstToken, SplitsAtUnicodeWhiteSpace) {
    struct Case {
        std::string_view in;
        std::string_view token;
    };
    const Case cases[] = {
        {"abc123  client.zip\n", "abc123"},
        {"\n\n  abc\n", "abc"},
        {"\xE2\x80\x83"
         "abc"
         "\xC2\xA0"
         "rest",
         "abc"},  // em space and no-break space
        {"\xEF\xBB\xBF"
         "abc",
         "\xEF\xBB\xBF"
         "abc"},  // a byte-order mark is not white space
        {"   \t\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::first_token(c.in), c.token) << c.in;
}

TEST(InQuotes, EscapesLikeADebugPrint) {
    EXPECT_EQ(updater::in_quotes(std::string_view("C:\\Games\\k\"x\".exe")),
              R"("C:\\Games\\k\"x\".exe")");
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // The explicit length 10 keeps the final NUL in the view; built from the bare literal, the
    // view would stop before it.
    const Case cases[] = {
        {"a\nb\x01", R"("a\nb\u{1}")"},
        {std::string_view("tab\there\r\0", 10), R"("tab\there\r\0")"},
        {"del\x7F", R"("del\u{7f}")"},
        {"next\xC2\x85line", R"("next\u{85}line")"},                   // C1 control U+0085
        {"caf\xC3\xA9/\xE4\xB8\x96", "\"caf\xC3\xA9/\xE4\xB8\x96\""},  // printable, kept
        {"caf\xE9.txt", R"("caf\xE9.txt")"},                           // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(updater::in_quotes(c.in), c.out) << c.in;
}

// Each Error wraps its cause, and chain() walks inwards from the outer message.
TEST(ErrorChain, PrintsOutermostFirst) {
    const updater::Error e("failed to fetch version.json",
                           updater::Error("error sending request", updater::Error("timed out")));
    EXPECT_EQ(e.chain(), "failed to fetch version.json: error sending request: timed out");
}

}  // namespace
