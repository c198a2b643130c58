/*
 * Checks size formatting. The unit is chosen from the raw byte count, then the value is rounded to
 * two decimals with ties to even, and a whole result keeps one decimal. It also covers
 * withPrecision under each rounding rule and the helpers that map units to byte sizes and names.
 */
#include "KXPelorin/Main/Home/Model/ReadableDiskSize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ReadableDiskSize, ChoosesTheUnitBeforeRoundingAndRoundsHalvesToEven) {
    struct Case {
        double size;
        bool base1024;
        std::string text;
    };
    // 999'999'999'999 stays in GB because the unit is chosen before rounding: 999.999999999 GB
    // rounds to "1000.0 GB", not "1.0 TB". 1'023 with base 1024 is below 1 KiB and so stays in
    // bytes.
    const std::vector<Case> cases = {
        {1'000'000'000, false, "1.0 GB"},
        {123'456'789, false, "123.46 MB"},
        {2'125, false, "2.12 KB"},  // 2.125 → the even neighbour
        {2'375, false, "2.38 KB"},  // 2.375 → the even neighbour, up this time
        {999, false, "999.0 B"},
        {999'999'999'999, false, "1000.0 GB"},
        {1'536, true, "1.5 KiB"},
        {1'023, true, "1023.0 B"},
        {1'099'511'627'776, true, "1.0 TiB"},
        {2e15, false, "2.0 PB"},
        {0, false, "0.0 B"},
    };
    for (const auto& c : cases) EXPECT_EQ(readableDiskSize(c.size, c.base1024), c.text) << c.size;
}

TEST(ReadableDiskSize, WithPrecisionFollowsItsRule) {
    struct Case {
        double value;
        RoundingRule rule;
        double expected;
    };
    const std::vector<Case> cases = {
        {2.125, RoundingRule::toNearestOrEven, 2.12},       {2.375, RoundingRule::toNearestOrEven, 2.38},
        {2.125, RoundingRule::toNearestOrAwayFromZero, 2.13}, {-2.125, RoundingRule::toNearestOrAwayFromZero, -2.13},
        {2.121, RoundingRule::up, 2.13},                    {2.129, RoundingRule::down, 2.12},
        {-2.129, RoundingRule::towardZero, -2.12},          {-2.121, RoundingRule::awayFromZero, -2.13},
    };
    // Binary fractions like 2.125 are exact, so ties really are ties and each rule decides which
    // way they go.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(withPrecision(c.value, 2, c.rule), c.expected) << c.value;
}

TEST(ReadableDiskSize, UnitsAreTheirSizeInBytes) {
    EXPECT_EQ(rawValue(DiskSizeUnit::KiB), 1024.0);
    EXPECT_EQ(rawValue(DiskSizeUnit::PB), 1e15);
    EXPECT_EQ(diskSizeUnit(1'048'576.0), DiskSizeUnit::MiB);
    EXPECT_EQ(diskSizeUnit(1'000.0), DiskSizeUnit::KB);
    // diskSizeUnit maps only an exact unit size; 1'500 bytes matches no unit.
    EXPECT_EQ(diskSizeUnit(1'500.0), std::nullopt);
    EXPECT_EQ(name(DiskSizeUnit::GiB), "GiB");
}
