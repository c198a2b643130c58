/*
 * Checks that PLEvent's nine enumerations split the raw values 0 through 37 into consecutive
 * ranges that neither overlap nor leave gaps. It also checks that `fromRawValue` and `rawValue`
 * round-trip, that a value outside an enumeration's range gives an empty optional, and that cases
 * work as hash keys. The helper `accepted` probes one enumeration over a wide window and returns
 * the raw values it takes, in ascending order. The range and coverage tests compare exactly
 * against those lists.
 */
#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>
#include <vector>

#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"

namespace {

// Every raw value each enumeration accepts, found by asking it about 0…37 and beyond.
template <class E> std::vector<int> accepted() {
    std::vector<int> values;
    // The window reaches below zero and past 37 so that a range leaking off either end shows up as
    // an extra entry; because the loop counts upward, the result is sorted, which the exact vector
    // comparisons below rely on.
    for (int raw = -5; raw <= 45; ++raw) {
        if (auto event = PLEvent::fromRawValue<E>(raw)) {
            // Every accepted value must map back to itself, for example Settings from 24 gives
            // feedback, and rawValue(feedback) gives 24 again.
            EXPECT_EQ(PLEvent::rawValue(*event), raw);
            values.push_back(raw);
        }
    }
    return values;
}

}  // namespace

TEST(PLEvent, EachEnumerationAcceptsOnlyItsOwnRange) {
    EXPECT_EQ(accepted<PLEvent::Overview>(), (std::vector<int>{0, 1}));
    EXPECT_EQ(accepted<PLEvent::Cleaner>(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(accepted<PLEvent::LargeFiles>(), (std::vector<int>{8, 9, 10, 11, 12}));
    EXPECT_EQ(accepted<PLEvent::DuplicateFiles>(), (std::vector<int>{13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(accepted<PLEvent::Uninstall>(), (std::vector<int>{20, 21, 22, 23}));
    EXPECT_EQ(accepted<PLEvent::Settings>(), (std::vector<int>{24, 25, 26, 27}));
    EXPECT_EQ(accepted<PLEvent::Preferences>(), (std::vector<int>{28, 29, 30, 31, 32, 33}));
    EXPECT_EQ(accepted<PLEvent::SpaceNotEnough>(), (std::vector<int>{34, 35}));
    EXPECT_EQ(accepted<PLEvent::LargeFilesUnused>(), (std::vector<int>{36, 37}));
}

TEST(PLEvent, NineEnumerationsCoverZeroToThirtySevenExactlyOnce) {
    std::vector<int> all;
    // The lists are joined in declaration order and compared with 0..37, so a value claimed twice
    // lengthens the result, a gap shortens it, and ranges out of order misplace entries.
    for (auto part : {accepted<PLEvent::Overview>(), accepted<PLEvent::Cleaner>(), accepted<PLEvent::LargeFiles>(),
                      accepted<PLEvent::DuplicateFiles>(), accepted<PLEvent::Uninstall>(),
                      accepted<PLEvent::Settings>(), accepted<PLEvent::Preferences>(),
                      accepted<PLEvent::SpaceNotEnough>(), accepted<PLEvent::LargeFilesUnused>()})
        all.insert(all.end(), part.begin(), part.end());
    std::vector<int> expected;
    for (int raw = 0; raw <= 37; ++raw) expected.push_back(raw);
    EXPECT_EQ(all, expected);
}

TEST(PLEvent, BuildingFromANeighboursValueGivesNothing) {
    // 24 is one past Uninstall's last value (23) and Settings' first, so the boundary is checked
    // from both sides.
    EXPECT_EQ(PLEvent::fromRawValue<PLEvent::Uninstall>(24), std::nullopt);
    EXPECT_EQ(PLEvent::fromRawValue<PLEvent::Settings>(24), PLEvent::Settings::feedback);
    // 2 is Cleaner::show, the first value past Overview's range of 0 and 1.
    EXPECT_EQ(PLEvent::fromRawValue<PLEvent::Overview>(2), std::nullopt);
}

TEST(PLEvent, NamedCasesCarryTheirNumbers) {
    struct Case {
        int raw;
        int expected;
    };
    // Each named case is paired with its own expected number, so renumbering or reordering any
    // single case fails on that row alone.
    const Case cases[] = {
        {PLEvent::rawValue(PLEvent::Overview::show), 0},
        {PLEvent::rawValue(PLEvent::Overview::hardwareDetail), 1},
        {PLEvent::rawValue(PLEvent::Cleaner::show), 2},
        {PLEvent::rawValue(PLEvent::Cleaner::scan), 3},
        {PLEvent::rawValue(PLEvent::Cleaner::scanResult), 4},
        {PLEvent::rawValue(PLEvent::Cleaner::clean), 5},
        {PLEvent::rawValue(PLEvent::Cleaner::resultClose), 6},
        {PLEvent::rawValue(PLEvent::Cleaner::rescan), 7},
        {PLEvent::rawValue(PLEvent::LargeFiles::scan), 8},
        {PLEvent::rawValue(PLEvent::LargeFiles::scanComplete), 9},
        {PLEvent::rawValue(PLEvent::LargeFiles::clean), 10},
        {PLEvent::rawValue(PLEvent::LargeFiles::cleanComplete), 11},
        {PLEvent::rawValue(PLEvent::LargeFiles::rescan), 12},
        {PLEvent::rawValue(PLEvent::DuplicateFiles::scan), 13},
        {PLEvent::rawValue(PLEvent::DuplicateFiles::scanResult), 14},
        {PLEvent::rawValue(PLEvent::DuplicateFiles::removeMany), 15},
        {PLEvent::rawValue(PLEvent::DuplicateFiles::removeOne), 16},
        {PLEvent::rawValue(PLEvent::DuplicateFiles::cleanedMany), 17},
        {PLEvent::rawValue(PLEvent::DuplicateFiles::cleanedOne), 18},
        {PLEvent::rawValue(PLEvent::DuplicateFiles::rescan), 19},
        {PLEvent::rawValue(PLEvent::Uninstall::scan), 20},
        {PLEvent::rawValue(PLEvent::Uninstall::filesLoaded), 21},
        {PLEvent::rawValue(PLEvent::Uninstall::processing), 22},
        {PLEvent::rawValue(PLEvent::Uninstall::processed), 23},
        {PLEvent::rawValue(PLEvent::Settings::feedback), 24},
        {PLEvent::rawValue(PLEvent::Settings::checkUpdate), 25},
        {PLEvent::rawValue(PLEvent::Settings::forum), 26},
        {PLEvent::rawValue(PLEvent::Settings::quit), 27},
        {PLEvent::rawValue(PLEvent::Preferences::uxPlanOn), 28},
        {PLEvent::rawValue(PLEvent::Preferences::uxPlanOff), 29},
        {PLEvent::rawValue(PLEvent::Preferences::autoStartOn), 30},
        {PLEvent::rawValue(PLEvent::Preferences::autoStartOff), 31},
        {PLEvent::rawValue(PLEvent::Preferences::feedback), 32},
        {PLEvent::rawValue(PLEvent::Preferences::forum), 33},
        {PLEvent::rawValue(PLEvent::SpaceNotEnough::show), 34},
        {PLEvent::rawValue(PLEvent::SpaceNotEnough::action), 35},
        {PLEvent::rawValue(PLEvent::LargeFilesUnused::show), 36},
        {PLEvent::rawValue(PLEvent::LargeFilesUnused::action), 37},
    };
    for (const auto& c : cases) EXPECT_EQ(c.raw, c.expected);
}

TEST(PLEvent, CasesAreHashableByValue) {
    // This set compiles only if std::hash is usable for PLEvent::DuplicateFiles.
    std::unordered_set<PLEvent::DuplicateFiles> seen{PLEvent::DuplicateFiles::scan, PLEvent::DuplicateFiles::rescan};
    // Raw 19 builds DuplicateFiles::rescan, so an enumeration value made from a number must hash
    // and compare equal to the named case inserted above.
    EXPECT_TRUE(seen.contains(*PLEvent::fromRawValue<PLEvent::DuplicateFiles>(19)));
    EXPECT_FALSE(seen.contains(PLEvent::DuplicateFiles::removeOne));
}
