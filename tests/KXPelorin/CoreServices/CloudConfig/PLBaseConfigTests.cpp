/*
 * Checks that a PLBaseConfig takes its timestamp from the clock when it is constructed, here the
 * fake clock's start plus the 90 seconds advanced, and keeps it across save then load.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "KXPelorin/CoreServices/CloudConfig/PLBaseConfig.h"
#include "support/FakeClock.h"

TEST(PLBaseConfig, TimestampIsTheTimeOfCreation) {
    kxptest::FakeClock clock;
    clock.advanceSeconds(90);
    PLBaseConfig config;
    EXPECT_EQ(config.timestamp().secondsSince1970, 1'767'225'600 + 90);
    config.save();
    config.load();
    EXPECT_EQ(config.timestamp().secondsSince1970, 1'767'225'600 + 90);
}
