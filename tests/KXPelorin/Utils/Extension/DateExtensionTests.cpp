/*
 * Checks the date formatting and parsing helpers against one fixed instant, with the process time
 * zone pinned through TZ. The fixture sets UTC before each test, and a test may switch zones with
 * useZone. The first switch records the caller's TZ so that TearDown can put it back, or unset it
 * if there was none.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ctime>
#include <string>

#include "KXPelorin/Utils/Extension/DateExtension.h"

namespace {

// 2026-03-05 14:07:09 UTC
constexpr double sample = 1772719629;

class DateExtensionTest : public testing::Test {
protected:
    void SetUp() override { useZone("UTC0"); }
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // Only the first call records the outer TZ. A later call in the same test would otherwise save
    // the test's own zone and leave it behind after TearDown.
    void useZone(const char* zone) {
        if (!remembered_) {
            const char* tz = std::getenv("TZ");
            saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
            remembered_ = true;
        }
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ. Without it, local time conversions would keep using
        // the earlier zone.
        tzset();
    }

private:
    std::optional<std::string> saved_;
    bool remembered_ = false;
};

}  // namespace

TEST_F(DateExtensionTest, WritesMonthDayAndFourDigitYearBySlashesByDefault) {
    EXPECT_EQ(DateExtension::pl_dateString(platform::Date{sample}), "03/05/2026");
}

TEST_F(DateExtensionTest, WritesTheFieldsOfAFormat) {
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2026-03-05 14:07:09"},
        {"yy/M/d", "26/3/5"},
        {"hh:mm a", "02:07 PM"},
        {"EEE, d MMM yyyy", "Thu, 5 Mar 2026"},
        {"'Day' dd 'o''clock' HH", "Day 05 o'clock 14"},
        {"yyyyMMdd", "20260305"},
    };
    for (const auto& c : cases) EXPECT_EQ(DateExtension::pl_TimeString(platform::Date{sample}, c.format), c.expected) << c.format;
}

TEST_F(DateExtensionTest, WritesInTheLocalTimeZone) {
    useZone("CST-8");
    // CST-8 is POSIX notation for eight hours east of UTC, so 14:07 UTC reads as 22:07.
    EXPECT_EQ(DateExtension::pl_TimeString(platform::Date{sample}, "yyyy-MM-dd HH:mm"), "2026-03-05 22:07");
}

TEST_F(DateExtensionTest, ReadsWhatItWrites) {
    auto date = DateExtension::pl_getDateFromTime("2026-03-05 14:07:09");
    ASSERT_TRUE(date);
    EXPECT_DOUBLE_EQ(date->secondsSince1970, sample);
    auto packed = DateExtension::pl_getDateFromTime("20260305", "yyyyMMdd");
    ASSERT_TRUE(packed);
    EXPECT_EQ(DateExtension::pl_dateString(*packed), "03/05/2026");
    auto afternoon = DateExtension::pl_getDateFromTime("03/05/2026 02:07 PM", "MM/dd/yyyy hh:mm a");
    ASSERT_TRUE(afternoon);
    // The 12-hour format carries no seconds, so the parsed instant is the sample with its 9
    // seconds dropped.
    EXPECT_DOUBLE_EQ(afternoon->secondsSince1970, sample - 9);
}

TEST_F(DateExtensionTest, ReadsInTheLocalTimeZone) {
    useZone("CST-8");
    auto date = DateExtension::pl_getDateFromTime("2026-03-05 22:07:09");
    ASSERT_TRUE(date);
    EXPECT_DOUBLE_EQ(date->secondsSince1970, sample);
}

TEST_F(DateExtensionTest, GivesNoDateForTextThatDoesNotParse) {
    // Each text fails for its own reason: it is empty, has a date with no time, has trailing text,
    // has month 13, has February 31, is a word, or has hour 25.
    const char* texts[] = {"", "2026-03-05", "2026-03-05 14:07:09 extra", "2026-13-05 14:07:09",
                           "2026-02-31 10:00:00", "yesterday", "2026-03-05 25:00:00"};
    for (const char* text : texts) EXPECT_FALSE(DateExtension::pl_getDateFromTime(text)) << '"' << text << '"';
}
