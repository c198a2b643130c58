/*
 * Checks parseEdid against 128-byte base blocks built in memory by block(), which fills the fixed
 * header, manufacturer, product, serial, date and one preferred timing, copies up to three text
 * descriptors made by text(), and sets the checksum last. The tests read back the identity fields
 * and the timing, how descriptor text is cut, how the week and year bytes become a date, the
 * rejection of short or foreign data, and an empty code for invalid manufacturer letters.
 */
#include "Platform/SystemProfilerEdid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

using platform::profiler::parseEdid;

namespace {

// A base block: manufacturer "DEL", product 0xa0ff, one timing of 3840 × 2160, then the descriptors.
std::string block(std::vector<std::vector<std::uint8_t>> descriptors = {}, std::uint8_t week = 31,
                  std::uint8_t year = 31) {
    std::vector<std::uint8_t> b(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), b.begin());
    b[8] = 0x10, b[9] = 0xAC;                      // D-E-L
    b[10] = 0xFF, b[11] = 0xA0;                    // product, little-endian
    // Read little-endian, these four bytes give the serial number 0x4C423253 that the first test
    // expects.
    b[12] = 0x53, b[13] = 0x32, b[14] = 0x42, b[15] = 0x4C;
    b[16] = week, b[17] = year;
    const std::uint8_t timing[18] = {0x02, 0x3A, 0x00, 0xA0, 0xF0, 0x70, 0x2D, 0x80};  // 0xF00 × 0x870
    std::copy(std::begin(timing), std::end(timing), b.begin() + 54);
    // Only three descriptors fit after the timing, at offsets 72, 90 and 108, the last ending just
    // before byte 126; any descriptor beyond the third is dropped.
    for (std::size_t n = 0; n < descriptors.size() && n < 3; ++n)
        std::copy(descriptors[n].begin(), descriptors[n].end(), b.begin() + 72 + 18 * n);
    // Set after every other byte so that all 128 bytes sum to a multiple of 256; when the first
    // 127 already do, 256 - 0 is 256, which the cast turns into 0.
    b[127] = static_cast<std::uint8_t>(256 - std::accumulate(b.begin(), b.end() - 1, 0) % 256);
    return std::string(b.begin(), b.end());
}

// Builds an 18-byte text descriptor: three zero bytes, the tag (0xFC for the name, 0xFF for the
// serial text in these tests), a zero, then the content padded with spaces; content longer than 13
// bytes is cut off at 18.
std::vector<std::uint8_t> text(std::uint8_t tag, const std::string& content) {
    std::vector<std::uint8_t> d = {0, 0, 0, tag, 0};
    d.insert(d.end(), content.begin(), content.end());
    d.resize(18, ' ');
    return d;
}

}  // namespace

TEST(SystemProfilerEdid, ReadsTheIdentityAndThePreferredTiming) {
    const auto edid = parseEdid(block({text(0xFC, "DELL U2720Q\n"), text(0xFF, "7K3LBB3\n")}));
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->manufacturerCode(), "DEL");
    EXPECT_EQ(edid->manufacturer, 0x10AC);
    EXPECT_EQ(edid->productCode, 0xA0FF);
    EXPECT_EQ(edid->serialNumber, 0x4C423253u);
    EXPECT_EQ(edid->week, 31);
    EXPECT_EQ(edid->year, 2021);
    EXPECT_EQ(edid->width, 3840);
    EXPECT_EQ(edid->height, 2160);
    EXPECT_EQ(edid->name, "DELL U2720Q");
    EXPECT_EQ(edid->serialText, "7K3LBB3");
}

TEST(SystemProfilerEdid, DescriptorTextsStayInsideTheirThirteenBytes) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    // Text stops at the first line feed and loses its trailing spaces; a lone line feed leaves an
    // empty name.
    const std::vector<Case> cases = {
        {"ABCDEFGHIJKLM", "ABCDEFGHIJKLM"},  // no line feed: all 13 bytes, nothing beyond
        {"SHORT\n", "SHORT"},
        {"TRAILING   \n", "TRAILING"},
        {"\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto descriptor = text(0xFC, c.stored);
        descriptor.resize(18, 'X');  // what follows the text must never show
        const auto edid = parseEdid(block({descriptor}));
        ASSERT_TRUE(edid);
        EXPECT_EQ(edid->name, c.expected);
    }
}

TEST(SystemProfilerEdid, DatesFollowTheWeekByte) {
    struct Case {
        std::uint8_t week, year;
        int expectedWeek, expectedYear;
    };
    // The year byte counts from 1990, so 31 gives 2021; a week byte of 0xFF gives week 0 but keeps
    // the year (32 gives 2022), and an all-zero date gives year 0 rather than 1990.
    for (const Case& c : std::vector<Case>{{31, 31, 31, 2021}, {0, 30, 0, 2020}, {0xFF, 32, 0, 2022}, {0, 0, 0, 0}}) {
        const auto edid = parseEdid(block({}, c.week, c.year));
        ASSERT_TRUE(edid);
        EXPECT_EQ(edid->week, c.expectedWeek) << int(c.week);
        EXPECT_EQ(edid->year, c.expectedYear) << int(c.week);
    }
}

TEST(SystemProfilerEdid, ShortOrForeignDataIsNoEdid) {
    const std::string good = block();
    EXPECT_FALSE(parseEdid(""));
    EXPECT_FALSE(parseEdid(good.substr(0, 127)));
    std::string foreign = good;
    foreign[0] = 0x01;
    EXPECT_FALSE(parseEdid(foreign));
    // Extension blocks announced but missing are not read at all; the base block still counts.
    std::string announced = good;
    announced[126] = 3;
    EXPECT_TRUE(parseEdid(announced));
    EXPECT_TRUE(parseEdid(good + std::string(128, '\xFF')));
}

// Zero manufacturer bytes give no valid letters, so the code is empty while the block itself still
// parses.
TEST(SystemProfilerEdid, InvalidManufacturerLettersGiveNoCode) {
    std::string data = block();
    data[8] = 0, data[9] = 0;
    const auto edid = parseEdid(data);
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->manufacturerCode(), "");
}
