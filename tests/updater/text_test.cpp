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

// The conversions at every UTF-16 system call: strict both ways, surrogate pairs joined.
TEST(Utf16, ConvertsWellFormedTextAndRefusesTheRest) {
    struct Case {
        std::string_view utf8;
        std::u16string_view utf16;
    };
    const Case both_ways[] = {
        {"", u""},
        {R"(plain \ "q")", uR"(plain \ "q")"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE4\xB8\x96", u"\u4E16"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : both_ways) {
        EXPECT_EQ(updater::utf8_to_utf16(c.utf8), std::u16string(c.utf16)) << c.utf8;
        EXPECT_EQ(updater::utf16_to_utf8(c.utf16), std::string(c.utf8)) << c.utf8;
    }
    for (const std::string_view bad : {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF"})
        EXPECT_EQ(updater::utf8_to_utf16(bad), std::nullopt);
    const char16_t lone_high[] = {u'a', 0xD800, u'b'};
    const char16_t lone_low[] = {0xDC00};
    const char16_t reversed[] = {0xDC00, 0xD800};
    for (const std::u16string_view bad :
         {std::u16string_view(lone_high, 3), std::u16string_view(lone_low, 1),
          std::u16string_view(reversed, 2)})
        EXPECT_EQ(updater::utf16_to_utf8(bad), std::nullopt);
}

TEST(Utf16, PathsKeepTheirTextWhateverTheLocale) {
    const std::string name = "d\xC3\xA9j\xC3\xA0 vu/\xE4\xB8\x96.txt";
    EXPECT_EQ(updater::path_utf8(updater::utf8_path(name)), name);
    EXPECT_EQ(updater::in_quotes(updater::utf8_path("a\xC3\xA9")), "\"a\xC3\xA9\"");
}

TEST(QuoteCommandLineArgument, WritesWhatTheRuntimeReadsBack) {
    struct Case {
        std::string_view arg;
        std::string_view written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", R"("")"},
        {"two words", R"("two words")"},
        {"tab\there", "\"tab\there\""},
        {R"(C:\dir\file)", R"(C:\dir\file)"},  // backslashes alone stay as they are
        {R"(C:\dir with space\)", R"("C:\dir with space\\")"},  // doubled before the closing quote
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a\"b)", R"("a\\\"b")"},  // backslash before a quote: doubled, plus the escape
        {R"(\\)", R"(\\)"},
        {R"(a b\\)", R"("a b\\\\")"},  // trailing backslashes doubled before the closing quote
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updater::quote_command_line_argument(c.arg), c.written) << c.arg;
}

// Each Error wraps its cause, and chain() walks inwards from the outer message.
TEST(ErrorChain, PrintsOutermostFirst) {
    const updater::Error e("failed to fetch version.json",
                           updater::Error("error sending request", updater::Error("timed out")));
    EXPECT_EQ(e.chain(), "failed to fetch version.json: error sending request: timed out");
}

}  // namespace
