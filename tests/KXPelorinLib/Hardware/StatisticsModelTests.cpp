/*
 * Tests the base sample type: normalize, the optional timestamp with its fallback seconds, the
 * base sampler, and the chain that links a sample to the one before it. updateLastStatistics is
 * the link step: it makes the given sample point back at this one and drops this one's own
 * predecessor, so the chain holds no more than two samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "KXPelorinLib/Hardware/StatisticsModel.h"
#include "support/FakeClock.h"

TEST(StatisticsModel, NormalizeTurnsNonFiniteValuesIntoZero) {
    struct Case {
        double in;
        double out;
    } cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {42.5, 42.5},
        {-12.25, -12.25},
        {0, 0},
        {1e300, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // NaN and both infinities map to 0; every finite value, even 1e300 or a negative one,
        // passes unchanged.
        EXPECT_EQ(normalize(c.in), c.out);
    }
}

TEST(StatisticsModel, FreshSampleHasNoTimestampAndNoPredecessor) {
    auto sample = std::make_shared<StatisticsModel>();
    EXPECT_FALSE(sample->timestamp().has_value());
    EXPECT_EQ(sample->lastStatistics(), nullptr);
    // With no timestamp, timestampSeconds falls back to referenceDateSeconds; setting nullopt
    // later clears the timestamp again.
    EXPECT_EQ(sample->timestampSeconds(), StatisticsModel::referenceDateSeconds);
    sample->setTimestamp(platform::Date{1'700'000'000.5});
    ASSERT_TRUE(sample->timestamp().has_value());
    EXPECT_EQ(sample->timestamp()->secondsSince1970, 1'700'000'000.5);
    EXPECT_EQ(sample->timestampSeconds(), 1'700'000'000.5);
    sample->setTimestamp(std::nullopt);
    EXPECT_FALSE(sample->timestamp().has_value());
}

TEST(StatisticsModel, BaseSamplerReportsAndYieldsNoSample) {
    auto sample = std::make_shared<StatisticsModel>();
    // The base sampler yields no sample, so a view model holding one becomes empty on its first
    // update.
    EXPECT_EQ(sample->sample(), nullptr);
}

TEST(StatisticsModel, LinkingKeepsTheChainTwoLong) {
    auto first = std::make_shared<StatisticsModel>();
    auto second = std::make_shared<StatisticsModel>();
    auto third = std::make_shared<StatisticsModel>();

    // The call returns its argument, so a caller can link and keep the new sample in one
    // expression.
    EXPECT_EQ(first->updateLastStatistics(second), second);
    EXPECT_EQ(second->lastStatistics(), first);

    EXPECT_EQ(second->updateLastStatistics(third), third);
    EXPECT_EQ(third->lastStatistics(), second);
    EXPECT_EQ(second->lastStatistics(), nullptr) << "the predecessor drops its own predecessor";
    EXPECT_EQ(first.use_count(), 1) << "the oldest sample is no longer held by the chain";
}

TEST(StatisticsModel, LinkingNothingYieldsNothingAndKeepsTheLink) {
    auto first = std::make_shared<StatisticsModel>();
    auto second = std::make_shared<StatisticsModel>();
    first->updateLastStatistics(second);
    // A null argument returns null and leaves the existing link in place.
    EXPECT_EQ(second->updateLastStatistics(nullptr), nullptr);
    EXPECT_EQ(second->lastStatistics(), first);
}

TEST(StatisticsModel, AReadPredecessorStaysValidAfterTheLinkChanges) {
    auto first = std::make_shared<StatisticsModel>();
    first->setTimestamp(platform::Date{10});
    auto second = std::make_shared<StatisticsModel>();
    first->updateLastStatistics(second);
    // lastStatistics hands out a shared pointer, so the held copy keeps the first sample alive
    // after its other owners let it go.
    auto held = second->lastStatistics();
    first.reset();
    second->setLastStatistics(nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->timestamp()->secondsSince1970, 10);
}

TEST(StatisticsModel, CurrentDateIsTheClocksWallTime) {
    kxptest::FakeClock clock;
    // currentDate reads the fake clock, and advancing it by 2.5 seconds moves the result by the
    // same amount.
    EXPECT_EQ(StatisticsModel::currentDate().secondsSince1970, 1'767'225'600.0);
    clock.advanceSeconds(2.5);
    EXPECT_EQ(StatisticsModel::currentDate().secondsSince1970, 1'767'225'602.5);
}
