/*
 * Checks platform::base64Encode against the standard alphabet with '=' padding. Each three input
 * bytes become four characters. One or two leftover bytes become two or three characters, padded
 * to four.
 */
#include <gtest/gtest.h>

#include "Platform/Base64.h"

using platform::base64Encode;
using platform::Data;

namespace {

// Copies the characters only, with no terminating zero.
Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

}  // namespace

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(base64Encode(bytesOf(input)), expected) << input;
}

TEST(Base64, UsesPlusAndSlashForTheLastTwoLetters) {
    EXPECT_EQ(base64Encode(Data{0xfb, 0xff}), "+/8=");
    EXPECT_EQ(base64Encode(Data{0xff, 0xff, 0xff}), "////");
    EXPECT_EQ(base64Encode(Data{0x00}), "AA==");
    EXPECT_EQ(base64Encode(Data{0x00, 0x00, 0x00}), "AAAA");
}

TEST(Base64, EncodesEveryByteValue) {
    Data all;
    for (int i = 0; i < 256; ++i) all.push_back(std::uint8_t(i));
    std::string encoded = base64Encode(all);
    // The 256 bytes are 85 full groups plus one leftover byte: 85*4 + 4 = 344 characters, the last
    // two being '='.
    EXPECT_EQ(encoded.size(), 344u);
    EXPECT_EQ(encoded.substr(0, 8), "AAECAwQF");
    EXPECT_EQ(encoded.substr(encoded.size() - 8), "/P3+/w==");
}
