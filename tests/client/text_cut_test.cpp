// UTF-8 texts cut to a byte limit and shortened by one character, never inside a character.
#include <gtest/gtest.h>

#include <string>

#include "client/shared.hpp"

namespace {

const std::string kE = "\xC3\xA9";              // é, two bytes
const std::string kEuro = "\xE2\x82\xAC";       // €, three bytes
const std::string kSword = "\xE2\x9A\x94";      // ⚔, three bytes
const std::string kSmile = "\xF0\x9F\x98\x80";  // 😀, four bytes

TEST(TextCut, KeepsTheLongestStartThatEndsAtACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::string kept;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"", 4, ""},
        {"abc", 0, ""},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"ab" + kE, 4, "ab" + kE},
        {"ab" + kE, 3, "ab"},  // the cut falls between é's two bytes
        {"a" + kEuro + "b", 2, "a"},
        {"a" + kEuro + "b", 3, "a"},
        {"a" + kEuro + "b", 4, "a" + kEuro},
        {kSmile + kSmile, 7, kSmile},
        {kSmile + kSmile, 8, kSmile + kSmile},
        {kSmile, 3, ""},
        {std::string(300, 'x'), 256, std::string(256, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client::cut_for_display(c.text, c.max_bytes), c.kept)
            << c.text.size() << " bytes cut to " << c.max_bytes;
    }
}

TEST(TextCut, ServerTextsAreCutAt256BytesByDefault) {
    const std::string text = std::string(255, 'a') + kE + "z";
    EXPECT_EQ(client::cut_for_display(text), std::string(255, 'a'));
    EXPECT_EQ(client::cut_for_display(std::string(256, 'a') + "b"), std::string(256, 'a'));
}

TEST(TextCut, DropsTheWholeLastCharacter) {
    struct Case {
        std::string text;
        bool dropped;
        std::string left;
    };
    const Case cases[] = {
        {"", false, ""},
        {"a", true, ""},
        {"ab", true, "a"},
        {"a" + kE, true, "a"},
        {kSword, true, ""},
        {"x" + kEuro + kSmile, true, "x" + kEuro},
        // A stray continuation byte at the start is removed with what follows it.
        {"\x80\x80", true, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(client::pop_last_character(text), c.dropped) << c.text.size();
        EXPECT_EQ(text, c.left) << c.text.size();
    }
}

}  // namespace
