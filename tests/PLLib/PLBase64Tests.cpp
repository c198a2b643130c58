/*
 * Checks PLBase64's encoder and decoder against known text and encoding pairs, hand-picked byte
 * groups, malformed inputs and a seeded random round trip. The helpers turn text into byte vectors
 * and back, strip '=' padding, or swap the two symbols that differ in the URL-safe alphabet. This
 * lets one expected value be checked in several input forms. Decoding goes through both a
 * std::string overload and a byte-vector overload, and rejected input must surface as a
 * PLInvalidBase64 exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PLLib/Utility/PLBase64.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies each char into one byte, so the same characters can be passed to either decode overload
// or compared with a decoded result.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Removes every '=' wherever it stands; it is only applied to well-formed encodings, where '='
// appears only as trailing padding, so "Zg==" becomes "Zg".
std::string withoutPadding(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '='), text.end());
    return text;
}

// Maps '+' to '-' and '/' to '_' and leaves padding alone, so "+/+/" becomes "-_-_"; decoding must
// accept either form.
std::string urlSafe(std::string text) {
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

// Plain text and its padded encoding, both held as C strings, so neither can contain a zero byte.
struct Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
const Vector rfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

}  // namespace

// The vectors cover lengths zero to six, so every remainder of the length modulo three is checked
// twice, and the empty input must encode to the empty string.
TEST(PLBase64, EncodesTheRfcVectors) {
    for (const auto& v : rfcVectors) EXPECT_EQ(PLBase64::encode(bytesOf(v.plain)), v.encoded) << v.plain;
}

// Each vector is decoded three ways: padded text, text with padding stripped, and the same
// characters as bytes. All three must give the plain text, and the empty vector must decode to
// nothing.
TEST(PLBase64, DecodesTheRfcVectorsPaddedAndUnpadded) {
    for (const auto& v : rfcVectors) {
        EXPECT_EQ(textOf(PLBase64::decode(std::string(v.encoded))), v.plain) << v.encoded;
        EXPECT_EQ(textOf(PLBase64::decode(withoutPadding(v.encoded))), v.plain) << v.encoded;
        EXPECT_EQ(textOf(PLBase64::decode(bytesOf(v.encoded))), v.plain) << v.encoded;
    }
}

// One byte gives two characters and "==", two bytes give three characters and "=". For example,
// 0x14 is 00010100: the first six bits 000101 (5) give 'F', and the last two bits, filled with
// four zero bits, give 000000 (0), which is 'A'.
TEST(PLBase64, PadsAFinalGroupOfOneOrTwoBytes) {
    EXPECT_EQ(PLBase64::encode({0x14, 0xfb, 0x9c}), "FPuc");
    EXPECT_EQ(PLBase64::encode({0x14, 0xfb}), "FPs=");
    EXPECT_EQ(PLBase64::encode({0x14}), "FA==");
    // RFC 4648, section 9.
    EXPECT_EQ(PLBase64::encode({0x14, 0xfb, 0x9c, 0x03, 0xd9, 0x7e}), "FPucA9l+");
    EXPECT_EQ(PLBase64::encode({0x14, 0xfb, 0x9c, 0x03, 0xd9}), "FPucA9k=");
    EXPECT_EQ(PLBase64::encode({0x14, 0xfb, 0x9c, 0x03}), "FPucAw==");
}

// 0xfb 0xff 0xbf is 111110 111111 111110 111111, so the indices are 62, 63, 62, 63, which the
// standard alphabet writes as '+' and '/'. 0x00 0x10 0x83 splits into indices 0, 1, 2, 3, giving
// "ABCD".
TEST(PLBase64, EncodesWithTheStandardAlphabet) {
    EXPECT_EQ(PLBase64::encode({0xfb, 0xff, 0xbf}), "+/+/");
    EXPECT_EQ(PLBase64::encode({0x00, 0x10, 0x83}), "ABCD");
}

// The third input mixes both alphabets and leaves the padding off; it must still decode to the
// same five bytes.
TEST(PLBase64, UrlSafeCharactersDecodeLikeTheStandardOnes) {
    const Bytes expected = {0xfb, 0xff, 0xbf, 0xfb, 0xf0};
    EXPECT_EQ(PLBase64::decode(std::string("+/+/+/A=")), expected);
    EXPECT_EQ(PLBase64::decode(std::string("-_-_-_A=")), expected);
    EXPECT_EQ(PLBase64::decode(std::string("+_-/+_A")), expected);
}

// After a complete four-character group, two, three or four '=' must be accepted and must add no
// bytes.
TEST(PLBase64, PaddingGroupAfterACompleteGroupAddsNothing) {
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zm9v=="))), "foo");
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zm9v==="))), "foo");
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zm9v===="))), "foo");
}

// Each input has '=' or a character outside the alphabet before its final group, so decode must
// throw rather than stop early or skip the character.
TEST(PLBase64, PaddingOrOutsidersInAnEarlierGroupAreRejected) {
    for (const char* text : {"====Zm9v", "Zg==Zm9v", "*m9vZm9v", "Zm8=Zm9v", "Zm9v====Zm9v", "====Zg=="}) {
        EXPECT_THROW(PLBase64::decode(std::string(text)), PLInvalidBase64) << text;
    }
}

// Whitespace is never skipped: a space, tab or line break anywhere must make decode throw. The one
// exception is a single character left over at the very end, which the next test covers.
TEST(PLBase64, WhiteSpaceInsideIsRejected) {
    for (const char* text : {"Zm9v YmFy", "Zm9v\nYmFy", "Zm9v\r\nYmFy", "Zm 9v", "Zm9\n", " Zm9v", "Zm9vYmFy\r\n",
                             "\tZ"}) {
        EXPECT_THROW(PLBase64::decode(std::string(text)), PLInvalidBase64) << text;
    }
}

// Input is read in groups of four. A final group of one character cannot make a byte, so it is
// ignored whatever it is, even '=', '*' or a line break. That is why "Zm9vY" gives "foo" and
// "Zm9vYmFy\n" gives "foobar".
TEST(PLBase64, OneCharacterLeftOverAtTheEndIsIgnored) {
    EXPECT_TRUE(PLBase64::decode(std::string("")).empty());
    EXPECT_TRUE(PLBase64::decode(std::string("Z")).empty());
    EXPECT_TRUE(PLBase64::decode(std::string("=")).empty());
    EXPECT_TRUE(PLBase64::decode(std::string("\n")).empty());
    EXPECT_TRUE(PLBase64::decode(Bytes{'*'}).empty());
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zm9vYmFy\n"))), "foobar");
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zm9vY"))), "foo");
}

// A final group of two characters gives one byte from its first 8 of 12 bits; a group of three
// gives two bytes from 16 of 18 bits. The rest are dropped, not checked. In "Zh==", 'Z' is 25
// (011001) and 'h' is 33 (100001): 011001 plus 10 makes 0x66, 'f', and 0001 is discarded.
TEST(PLBase64, UnusedLowBitsOfTheLastCharacterAreDropped) {
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zh=="))), "f");
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zm9="))), "fo");
    EXPECT_EQ(textOf(PLBase64::decode(std::string("Zm/"))), "fo");
}

// Each row is either valid, with the plain text it must decode to, or invalid and must throw
// PLInvalidBase64; plain is not read for invalid rows.
TEST(PLBase64, LastGroupFollowsItsCharacterRules) {
    struct Case {
        const char* text;
        bool valid;
        const char* plain;
    };
    const Case cases[] = {
        {"==", true, ""},       // nothing after a first "="
        {"=A", false, ""},      // "=" before a character of the alphabet
        {"*A", false, ""},      // first character outside the alphabet
        {"Z=", false, ""},      // a lone character before "=" cannot make a byte
        {"Z*", false, ""},      // second character outside the alphabet
        {"Zg=", true, "f"},     // third "=" stops
        {"Zg=A", true, "f"},    // whatever follows a stopping "=" is not read
        {"Zg*", false, ""},     // third character outside the alphabet
        {"Zm8", true, "fo"},    // unpadded
        {"Zm8*", false, ""},    // fourth character outside the alphabet
        {"Zm9vYmF=", true, "fooba"},  // low bits of "F" dropped
    };
    for (const auto& c : cases) {
        if (c.valid) {
            EXPECT_EQ(textOf(PLBase64::decode(std::string(c.text))), c.plain) << c.text;
        } else {
            EXPECT_THROW(PLBase64::decode(std::string(c.text)), PLInvalidBase64) << c.text;
        }
    }
}

// A byte above 0x7f, or a zero byte, must make either overload throw, even though the same
// position would otherwise hold an ordinary character.
TEST(PLBase64, BytesOutsideAsciiAreRejected) {
    EXPECT_THROW(PLBase64::decode(std::string("Zm9v\xc3\xa9Zm")), PLInvalidBase64);
    EXPECT_THROW(PLBase64::decode(Bytes{'Z', 'm', 0x80, 'v'}), PLInvalidBase64);
    EXPECT_THROW(PLBase64::decode(Bytes{'Z', 'm', 0x00, 'v'}), PLInvalidBase64);
}

// The two overloads must agree on whether they throw and on the result. "Zg==Zm9v" throws in both,
// and then the two empty vectors still compare equal.
TEST(PLBase64, TextAndByteInputsDecodeAlike) {
    for (const char* text : {"Zm9vYmFy", "Zm9vYg", "-_8=", "Zg==Zm9v"}) {
        const std::string asText(text);
        Bytes fromText, fromBytes;
        bool textThrew = false, bytesThrew = false;
        try { fromText = PLBase64::decode(asText); } catch (const PLInvalidBase64&) { textThrew = true; }
        try { fromBytes = PLBase64::decode(bytesOf(asText)); } catch (const PLInvalidBase64&) { bytesThrew = true; }
        EXPECT_EQ(textThrew, bytesThrew) << text;
        EXPECT_EQ(fromText, fromBytes) << text;
    }
}

// Every length from 0 to 300 is tried three times with a fixed seed, so any failure can be
// repeated. The encoded size must be four characters per started group of three bytes; length 4
// gives (4 + 2) / 3 * 4 = 8. Each encoding must then decode back padded, unpadded and in the
// URL-safe alphabet.
TEST(PLBase64, RandomBytesSurviveARoundTrip) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 300; ++length) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            Bytes data(length);
            for (auto& b : data) b = static_cast<std::uint8_t>(byte(random));
            const std::string encoded = PLBase64::encode(data);
            ASSERT_EQ(encoded.size(), (length + 2) / 3 * 4) << length;
            ASSERT_EQ(PLBase64::decode(encoded), data) << length;
            ASSERT_EQ(PLBase64::decode(withoutPadding(encoded)), data) << length;
            ASSERT_EQ(PLBase64::decode(urlSafe(encoded)), data) << length;
        }
    }
}

// The space in "Zm 9" triggers the error. The catch takes std::exception, so the dynamic_cast
// checks that the thrown object is a PLInvalidBase64 reached through that base, and what() must be
// exactly the fixed text.
TEST(PLBase64, InvalidBase64CarriesOnlyAFixedDescription) {
    try {
        PLBase64::decode(std::string("Zm 9"));
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_NE(dynamic_cast<const PLInvalidBase64*>(&error), nullptr);
        EXPECT_STREQ(error.what(), "invalid Base64");
    }
}
