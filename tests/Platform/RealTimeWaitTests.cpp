/*
 * Tests kxptest::RealTimeWait and its time-scale helpers. A wait ends as soon as its condition
 * holds. When a wait fails, its message says whether the real-time bound or a FakeClock limit
 * ended it. Every bound is stretched by the factor in KXP_TEST_TIME_SCALE, which must be a
 * positive number. TimeScaleFor sets that variable for a death-test child and restores it
 * afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/FakeClock.h"
#include "support/RealTimeWait.h"

using namespace std::chrono_literals;
using kxptest::RealTimeWait;
using testing::HasSubstr;

namespace {

// Sets KXP_TEST_TIME_SCALE for the death tests' children (started afresh, so they read it) and
// puts the old value back.
class TimeScaleFor {
public:
    explicit TimeScaleFor(const char* value) {
        // The old value is kept so the destructor can restore it. If the variable was unset, old_
        // stays empty and the variable is unset again.
        if (const char* old = std::getenv("KXP_TEST_TIME_SCALE")) old_ = old;
        ::setenv("KXP_TEST_TIME_SCALE", value, 1);
    }
    ~TimeScaleFor() {
        if (old_)
            ::setenv("KXP_TEST_TIME_SCALE", old_->c_str(), 1);
        else
            ::unsetenv("KXP_TEST_TIME_SCALE");
    }

private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(RealTimeWait, EndsOnceAnotherThreadHasDoneItsWork) {
    std::atomic<bool> done{false};
    std::thread worker([&] { done = true; });
    EXPECT_TRUE(RealTimeWait(20s).until([&] { return done.load(); }));
    worker.join();
}

TEST(RealTimeWait, AFailedWaitNamesTheBoundThatEndedIt) {
    const auto real = RealTimeWait(10ms).until([] { return false; });
    EXPECT_FALSE(real);
    EXPECT_THAT(real.message(), HasSubstr("the real-time bound of "));

    kxptest::FakeClock clock;
    const auto start = clock.monotonic();
    int steps = 0;
    // Each step advances the fake clock by 10 ms. After five steps the 50 ms limit is reached and
    // the wait stops there, even though the 60 s real bound has not passed.
    const auto fake = RealTimeWait(60s).fakeLimit(clock, 50ms).until([] { return false; }, [&] {
        ++steps;
        clock.advance(10ms);
    });
    EXPECT_FALSE(fake);
    EXPECT_THAT(fake.message(), HasSubstr("the fake-clock limit of 0.05 s passed"));
    EXPECT_EQ(clock.monotonic() - start, 50ms) << "fake time stops at the limit";
    EXPECT_EQ(steps, 5);
}

TEST(RealTimeWait, AWaitDoneAtTheFakeLimitCounts) {
    kxptest::FakeClock clock;
    const auto start = clock.monotonic();
    // A condition that first holds exactly at the fake limit still counts as success, so the limit
    // is inclusive.
    EXPECT_TRUE(RealTimeWait(60s).fakeLimit(clock, 50ms).until([&] { return clock.monotonic() - start >= 50ms; },
                                                               [&] { clock.advance(10ms); }));
}

TEST(RealTimeWaitDeathTest, EveryBoundStretchesByTheFactorFromTheEnvironment) {
    // The "threadsafe" style starts the child afresh, so it reads the variable set by
    // TimeScaleFor. With a factor of 2.5, 10 s becomes 25 s and 20 ms becomes 50 ms.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TimeScaleFor scale("2.5");
    EXPECT_EXIT(
        {
            const bool stretched = kxptest::scaled(10s) == 25s && kxptest::scaled(20ms) == 50ms &&
                                   kxptest::describeBound(10s) == "25 s (10 s × 2.5)";
            std::_Exit(stretched ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(RealTimeWait, TheFactorIsAPositiveNumberOrUnset) {
    EXPECT_EQ(kxptest::timeScaleFrom(nullptr), 1);
    EXPECT_EQ(kxptest::timeScaleFrom(""), 1);
    EXPECT_EQ(kxptest::timeScaleFrom("4"), 4);
    EXPECT_EQ(kxptest::timeScaleFrom("0.5"), 0.5);
    // Zero, negatives, non-numbers, trailing text, a lone space, nan and inf all throw. Only null
    // or an empty string falls back to 1.
    for (const char* value : {"0", "-1", "x", "4x", " ", "nan", "inf"})
        EXPECT_THROW(kxptest::timeScaleFrom(value), std::invalid_argument) << '"' << value << '"';
}
