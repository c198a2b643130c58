/*
 * Pins down how PLConfigText reads configuration texts. integer accepts only an optional single
 * sign followed by decimal digits spanning the whole text, within the int64 range. number accepts
 * what strtof accepts, but only when strtof consumes every character. flag is true for an integer
 * text whose value is not zero. split cuts at each "||" and keeps empty pieces. Every rejection
 * yields nullopt rather than a partial value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLConfigText.h"

using std::string_literals::operator""s;

// The table covers leading zeros, both int64 limits and the value one past the maximum, signs
// alone or doubled, surrounding spaces, fractions, words and a hex prefix.
TEST(PLConfigText, ReadsIntegerTextsOnly) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // The embedded-NUL case is built with the s suffix so the std::string keeps all three
    // characters; its rejection shows that integer reads the full length, not up to the first NUL.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-15", -15},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"ten", std::nullopt},
        {"0x10", std::nullopt},
        {"1\0"s "2", std::nullopt},
    };
    // Streaming the quoted text after the expectation names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(PLConfigText::integer(c.text), c.expected) << '"' << c.text << '"';
}

// "0x1p3" is 1 times 2 to the power 3, which is 8, accepted because strtof reads hexadecimal
// floats; "2,5" fails because strtof stops at the comma and leaves text unconsumed.
TEST(PLConfigText, ReadsFloatTextsAsStrtofDoesOverTheWholeText) {
    struct Case {
        std::string text;
        std::optional<float> expected;
    };
    const Case cases[] = {
        {"2.5", 2.5f},       {"-1", -1.0f},          {"+3", 3.0f},          {"1e2", 100.0f},
        {".5", 0.5f},        {"0x1p3", 8.0f},        {"", std::nullopt},    {" 2.5", std::nullopt},
        {"2.5 ", std::nullopt}, {"abc", std::nullopt}, {"2,5", std::nullopt}, {"2.5\0" "1"s, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PLConfigText::number(c.text), c.expected) << '"' << c.text << '"';
}

TEST(PLConfigText, FlagIsTrueOnlyForANonZeroIntegerText) {
    EXPECT_TRUE(PLConfigText::flag("1"));
    EXPECT_TRUE(PLConfigText::flag("-3"));
    // "-0" is an integer text whose value is zero, so it is false like "0"; words and decimal
    // texts are false because integer rejects them.
    for (const char* text : {"0", "-0", "", "yes", "true", " 1", "1.0"}) EXPECT_FALSE(PLConfigText::flag(text)) << text;
}

// "a|||b" splits at the first pair and leaves "|b", so the scan runs left to right without
// overlapping matches; an empty text gives one empty piece, and spaces around pieces are kept.
TEST(PLConfigText, SplitsAtEverySeparatorKeepingEmptyPieces) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(PLConfigText::split(""), Pieces{""});
    EXPECT_EQ(PLConfigText::split("a"), Pieces{"a"});
    EXPECT_EQ(PLConfigText::split("a||b"), (Pieces{"a", "b"}));
    EXPECT_EQ(PLConfigText::split("a||||b"), (Pieces{"a", "", "b"}));
    EXPECT_EQ(PLConfigText::split("||"), (Pieces{"", ""}));
    EXPECT_EQ(PLConfigText::split("a|||b"), (Pieces{"a", "|b"}));
    EXPECT_EQ(PLConfigText::split(" a || b "), (Pieces{" a ", " b "}));
}
