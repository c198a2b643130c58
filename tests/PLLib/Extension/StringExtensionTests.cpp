/*
 * Checks StringExtension's helpers: MD5, SHA-1 and CRC-8 digests as lowercase hex, strict Base64
 * encoding and decoding that also rejects bytes which are not UTF-8, last path component, and
 * printf-style formatting. Formatting takes a list of typed arguments and supports "%@" and
 * positional "%n$" forms. Invalid or out-of-range positions are left as written and logged once
 * per format. The lookup fixture installs a generated main bundle whose zh-Hans tables reorder
 * positional arguments, so `localized` and `localizedFormat` can be checked against it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "Platform/Bundle.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {
namespace fs = std::filesystem;
using S = StringExtension;

// One input and its expected output text, shared by the digest and path tables.
struct Vector {
    std::string text;
    const char* expected;
};

TEST(StringExtension, Md5IsLowercaseHexOfTheUtf8Bytes) {
    // The last vector is built with an explicit length of 3 so its embedded NUL byte stays part of
    // the input.
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"微信", "cfbf6f4c8292010ff4193c507b2d9f80"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const auto& v : vectors) EXPECT_EQ(S::md5(v.text), v.expected) << v.text;
}

TEST(StringExtension, Sha1IsLowercaseHexOfTheUtf8Bytes) {
    // The 56-byte input is long enough that its padding needs a second 64-byte block.
    const Vector vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"微信", "68406df395e4974a29b5f71b5637e8583ad44237"},
    };
    for (const auto& v : vectors) EXPECT_EQ(S::sha1(v.text), v.expected) << v.text;
}

TEST(StringExtension, Crc8IsSmbusWithTwoHexDigits) {
    // The result is always two hex digits, zero-padded, as "00" and "03" show.
    const Vector vectors[] = {
        {"123456789", "f4"},  // the standard's check value
        {"", "00"},
        {std::string(1, '\0'), "00"},
        {"\xff", "f3"},
        {"微信", "03"},
    };
    for (const auto& v : vectors) EXPECT_EQ(S::crc8(v.text), v.expected) << v.text;
}

TEST(StringExtension, CalcCrc8WorksOnRawBytes) {
    // An empty input gives 0. With a zero start value, the single byte 0x01 yields 0x07, the
    // polynomial itself.
    EXPECT_EQ(S::calcCRC8({}), 0);
    EXPECT_EQ(S::calcCRC8({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xF4);
    EXPECT_EQ(S::calcCRC8({0x01}), 0x07);
    EXPECT_EQ(S::calcCRC8({0x80}), 0x89);
    // Appending the CRC of a message gives a remainder of zero.
    std::vector<std::uint8_t> message{'k', 'x', 'p'};
    message.push_back(S::calcCRC8(message));
    EXPECT_EQ(S::calcCRC8(message), 0);
}

TEST(StringExtension, Base64EncodingIsStandardWithPadding) {
    // Output carries "=" padding to a multiple of 4. The 100-byte input encodes to 136 characters,
    // with no line break inserted.
    EXPECT_EQ(S::base64Encoding(""), "");
    EXPECT_EQ(S::base64Encoding("f"), "Zg==");
    EXPECT_EQ(S::base64Encoding("fo"), "Zm8=");
    EXPECT_EQ(S::base64Encoding("foobar"), "Zm9vYmFy");
    EXPECT_EQ(S::base64Encoding("微信 #%"), "5b6u5L+hICMl");
    EXPECT_EQ(S::base64Encoding(std::string(100, 'x')).find('\n'), std::string::npos);
}

TEST(StringExtension, Base64DecodingRoundTripsText) {
    for (const char* text : {"", "f", "fo", "foo", "foobar", "微信 #%", "a/b?c"})
        EXPECT_EQ(S::base64Decoding(S::base64Encoding(text)), text) << text;
}

TEST(StringExtension, Base64DecodingOfInvalidInputIsEmpty) {
    // Rejected inputs include a character outside the alphabet, a length not a multiple of 4,
    // padding too long or placed early, the URL-safe "-" and "_" letters, and embedded whitespace.
    // Each must give "".
    for (const char* text : {"Zm9v!mFy", "Zm9", "Zg", "Zg=", "Zg===", "Z===", "=Zg=", "Zm=v", "5b6u5L-h", "5b6u5L_h",
                             "Zm9v YmFy", "Zm9v\nYmFy"})
        EXPECT_EQ(S::base64Decoding(text), "") << text;
}

TEST(StringExtension, Base64DecodingOfBytesThatAreNotUtf8IsEmpty) {
    EXPECT_EQ(S::base64Decoding("/w=="), "");      // 0xFF
    EXPECT_EQ(S::base64Decoding("wIA="), "");      // overlong NUL
    EXPECT_EQ(S::base64Decoding("7aCA"), "");      // a surrogate
    EXPECT_EQ(S::base64Decoding("5b6u5L8="), "");  // cut inside a character
}

TEST(StringExtension, LastPathComponentIsTheLastNonEmptyPart) {
    // Trailing and doubled slashes are ignored. A path made only of slashes, or an empty path,
    // gives "".
    const Vector cases[] = {
        {"/a/b/c.txt", "c.txt"},
        {"/a/b/", "b"},
        {"/a/b//", "b"},
        {"/", ""},
        {"//", ""},
        {"", ""},
        {"name", "name"},
        {"/Users/me/My Files 100% #1/微信.app", "微信.app"},
    };
    for (const auto& c : cases) EXPECT_EQ(S::lastPathComponent(c.text), c.expected) << c.text;
}

// The second argument is only a note, and only the first argument is returned.
TEST(StringExtension, CommentedIsTheTextItself) { EXPECT_EQ(S::commented("Delete", "a button"), "Delete"); }

TEST(StringExtension, FormatFillsPrintfStyleSpecifiers) {
    // "%@" prints any argument, and positional "%2$@" picks arguments out of order. Width and
    // flags also apply to "%@". "%C" takes a code point and writes its UTF-8 character. 42.25 with
    // one decimal must print "42.2".
    EXPECT_EQ(S::format("%@ has %d files", {"Downloads", 3}), "Downloads has 3 files");
    EXPECT_EQ(S::format("%2$@ before %1$@", {"one", "two"}), "two before one");
    EXPECT_EQ(S::format("%.1f%% done", {42.25}), "42.2% done");
    EXPECT_EQ(S::format("%lu of %ld", {std::size_t{18446744073709551615u}, -1L}), "18446744073709551615 of -1");
    EXPECT_EQ(S::format("%5d|%-4@|%03d", {7, "ab", 5}), "    7|ab  |005");
    EXPECT_EQ(S::format("%x %X", {255, 255}), "ff FF");
    EXPECT_EQ(S::format("%@ and %@", {12, 1.5}), "12 and 1.5");
    EXPECT_EQ(S::format("%C", {0x4FE1}), "信");
}

TEST(StringExtension, FormatNeverReadsPastItsArguments) {
    // A missing argument prints nothing. "%n" is never executed and stays literal, as do a lone
    // trailing "%" and the unknown "%k".
    EXPECT_EQ(S::format("%@ and %@", {"one"}), "one and ");
    EXPECT_EQ(S::format("%s%s%s%n", {}), "%n");
    EXPECT_EQ(S::format("100%", {}), "100%");
    EXPECT_EQ(S::format("%k", {1}), "%k");
}

TEST(StringExtension, FormatLeavesAnOutOfRangePositionAsWrittenAndLogsItOnce) {
    // Positions of 0, positions past the argument count and positions too large for any integer
    // each stay exactly as written.
    const struct {
        const char* format;
        std::vector<PLFormatArgument> arguments;
        const char* expected;
    } cases[] = {
        {"%3$@ of %1$@", {"one"}, "%3$@ of one"},
        {"%0$@ here", {"one"}, "%0$@ here"},
        {"%2$d items", {}, "%2$d items"},
        {"%99999999999999999999$@ and %1$@", {"one"}, "%99999999999999999999$@ and one"},
        {"%18446744073709551617$-5@|", {"x"}, "%18446744073709551617$-5@|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Each format is run twice, but the log check below expects one entry per format, so
        // repeats must not log again.
        EXPECT_EQ(S::format(c.format, c.arguments), c.expected);
        EXPECT_EQ(S::format(c.format, c.arguments), c.expected);
    }
    const std::string log = kxptest::mainLogText();
    for (const auto& c : cases)
        EXPECT_EQ(kxptest::occurrences(log, std::string(c.format)), 1u) << c.format << "\n" << log;
    // After the bad positions, an in-range positional format must still fill normally.
    EXPECT_EQ(S::format("%2$@ before %1$@", {"one", "two"}), "two before one") << "in range still fills";
}

class StringExtensionLookup : public testing::Test {
protected:
    // Same approach as the other lookup fixture, but the zh-Hans "%@ uses %@" swaps positions 1
    // and 2.
    void SetUp() override {
        saved_ = platform::Bundle::main()->bundlePath();
        kxptest::FixtureTree tree(
            kxptest::writeInfoPlist(kxptest::TestEnvironment::current().root() / "Main.app", "com.orb.solvane.web"));
        tree.file("Contents/Resources/Localization/en/Tessarin.json",
                  R"({"Removed %d items": "Removed %d items", "%@ uses %@": "%1$@ uses %2$@"})")
            .file("Contents/Resources/Localization/zh-Hans/Tessarin.json",
                  R"({"Removed %d items": "已删除 %d 项", "%@ uses %@": "%2$@ 被 %1$@ 使用"})")
            .file("Contents/Resources/Localization/en/Localizable.json", R"({"Hello %@": "Hello, %@!"})")
            .file("Contents/Resources/Localization/zh-Hans/Localizable.json", R"({"Hello %@": "你好，%@！"})");
        platform::Bundle::setMainForTesting(tree.root());
        Localize::onLanguageChanged();
    }
    void TearDown() override { platform::Bundle::setMainForTesting(saved_); }

    fs::path saved_;
};

TEST_F(StringExtensionLookup, LocalizedReadsTheChosenLanguage) {
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(S::localized("Hello %@"), "你好，%@！");
    EXPECT_EQ(S::localized("Removed %d items", S::tessarin()), "已删除 %d 项");
    // A null bundle and an empty `StringExtension::Bundle{}` both mean the main bundle. A missing
    // key gives back the key.
    EXPECT_EQ(S::localized("Removed %d items", S::tessarin(), nullptr), "已删除 %d 项");
    EXPECT_EQ(S::localized("Hello %@", StringExtension::Bundle{}), "你好，%@！");
    EXPECT_EQ(S::localized("missing", S::tessarin()), "missing");
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(S::localized("Hello %@"), "Hello, %@!");
}

TEST_F(StringExtensionLookup, LocalizedFormatFillsTheTranslation) {
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(S::localizedFormat("Hello %@", "微信"), "你好，微信！");
    EXPECT_EQ(S::localizedFormat("Removed %d items", {12}, S::tessarin()), "已删除 12 项");
    // The zh-Hans translation places argument 2 before argument 1, so the two values come out in
    // reverse order, while English keeps them in order.
    EXPECT_EQ(S::localizedFormat("%@ uses %@", {"Safari", "1.5 GB"}, S::tessarin()), "1.5 GB 被 Safari 使用");
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(S::localizedFormat("%@ uses %@", {"Safari", "1.5 GB"}, S::tessarin()), "Safari uses 1.5 GB");
    // A key the table lacks is its own format.
    EXPECT_EQ(S::localizedFormat("%d left", 3), "3 left");
}

TEST_F(StringExtensionLookup, LocalizedFormatInAnotherBundle) {
    kxptest::FixtureTree other(kxptest::TestEnvironment::current().root() / "Other.app");
    other.file("Contents/Resources/Localization/en/Localizable.json", R"({"%d apps": "%d applications"})")
        .file("Contents/Resources/Localization/en/Tessarin.json", R"({"%d apps": "%d apps in the tray"})");
    auto bundle = platform::Bundle::at(other.root());
    ASSERT_TRUE(bundle);
    Localize::setCurrentLanguage("en");
    // A bundle alone reads that bundle's default table. Passing Tessarin with the bundle reads its
    // Tessarin table instead.
    EXPECT_EQ(S::localizedFormat("%d apps", {4}, StringExtension::Bundle(bundle)), "4 applications");
    EXPECT_EQ(S::localizedFormat("%d apps", {4}, S::tessarin(), bundle), "4 apps in the tray");
}

}  // namespace
