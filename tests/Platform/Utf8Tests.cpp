/*
 * Checks the UTF-8 helpers against each other. decode reads one character at an offset and gives
 * its code point and byte length. isValid judges a whole text, and sequenceLength gives a
 * sequence's length or 0. encode's output is fed back through decode, so the two must agree. The
 * cases sit at the edges of each sequence length and of the ranges that well-formed UTF-8 leaves
 * out.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Utf8.h"

namespace utf8 = platform::utf8;

TEST(Utf8, DecodesEachSequenceLength) {
    const struct {
        std::string text;
        char32_t codePoint;
        std::size_t length;
    } cases[] = {
        {"A", U'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"é", U'é', 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"信", U'信', 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"🔥", U'🔥', 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Appending "tail" checks that decode stops at the sequence's own length instead of
        // running on to the end of the text.
        auto character = utf8::decode(c.text + "tail", 0);
        ASSERT_TRUE(character.has_value());
        EXPECT_EQ(character->codePoint, c.codePoint);
        EXPECT_EQ(character->length, c.length);
        EXPECT_TRUE(utf8::isValid(c.text));
    }
}

TEST(Utf8, RefusesWhatIsNotWellFormed) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"lone continuation byte", "\x80"},
        {"overlong two bytes", "\xC0\xAF"},
        {"overlong two bytes, C1", "\xC1\xBF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"overlong four bytes", "\xF0\x80\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"F5 lead", "\xF5\x80\x80\x80"},
        {"FF", "\xFF"},
        {"cut short", "\xE4\xBF"},
        {"cut short at the very end", "\xF0\x9F\x94"},
        {"ASCII where a continuation belongs", "\xE4" "A\xA1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(utf8::decode(c.text, 0).has_value());
        EXPECT_FALSE(utf8::isValid(c.text));
        // Wrapping the bad bytes in valid text checks that isValid scans the whole string, not
        // just its start.
        EXPECT_FALSE(utf8::isValid("fine " + c.text + " fine"));
    }
    EXPECT_EQ(utf8::sequenceLength("\xC0\xAF", 0), 0u);
    // Offset 1 points at the lead byte of the three-byte character after "a", so the length is
    // measured from there.
    EXPECT_EQ(utf8::sequenceLength("a信", 1), 3u);
    EXPECT_FALSE(utf8::decode("abc", 3).has_value()) << "past the end";
}

TEST(Utf8, EmptyTextIsValid) { EXPECT_TRUE(utf8::isValid("")); }

TEST(Utf8, EncodesWhatItDecodesAndNothingThatIsNotACharacter) {
    for (char32_t c : {char32_t(0), char32_t('A'), char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800),
                       char32_t(U'信'), char32_t(0xFFFD), char32_t(0x10000), char32_t(U'🔥'), char32_t(0x10FFFF)}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        const std::string bytes = utf8::encode(c);
        auto back = utf8::decode(bytes, 0);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->codePoint, c);
        EXPECT_EQ(back->length, bytes.size());
    }
    // Surrogates and values past U+10FFFF give an empty string rather than bytes that decode would
    // refuse.
    EXPECT_EQ(utf8::encode(0xD800), "");
    EXPECT_EQ(utf8::encode(0xDFFF), "");
    EXPECT_EQ(utf8::encode(0x110000), "");
}
