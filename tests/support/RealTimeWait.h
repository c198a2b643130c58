#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Clock.h"

namespace kxptest {

class FakeClock;

// How many times slower than a plain run this pass runs: KXP_TEST_TIME_SCALE, a positive number,
// 1 when unset (the ThreadSanitizer pass sets it). Every real-time bound of the tests stretches by it.
double timeScale();
// The factor a value of KXP_TEST_TIME_SCALE gives (null or empty: 1); throws std::invalid_argument
// for anything but a positive number.
double timeScaleFrom(const char* text);

// A real-time bound against a hang, stretched for the slow passes.
std::chrono::milliseconds scaled(std::chrono::milliseconds bound);

// "20 s", or "80 s (20 s × 4)" in a slow pass: a scaled bound as a failure names it.
std::string describeBound(std::chrono::milliseconds bound);

// A wait for work on real threads, processes, buses or the file system. It looks at `done` between
// steps until it holds or a bound passes, and its result names the bound that ended it. The real-time
// bound (scaled) only fails a stuck test. A fake-clock limit belongs only to a test of the program's
// own timing that waits for nothing real.
class RealTimeWait {
public:
    explicit RealTimeWait(std::chrono::milliseconds realBound = std::chrono::seconds(60));

    // Ends the wait too once `clock` has moved `limit` past where it stood when the wait began.
    RealTimeWait& fakeLimit(const FakeClock& clock, platform::Clock::Duration limit);

    // `step` runs between looks (drains the main queue, moves fake time); without one the thread
    // pauses a millisecond. Checked: EXPECT_TRUE / ASSERT_TRUE print which bound ended a failed wait.
    testing::AssertionResult until(const std::function<bool()>& done, const std::function<void()>& step = {}) const;

private:
    std::chrono::milliseconds realBound_;
    const FakeClock* clock_ = nullptr;
    std::optional<platform::Clock::Duration> fakeLimit_;
};

// The pause between the looks of a wait with no step (a millisecond). A step that only drains a
// queue or moves fake time ends with it as well, so that the waiter leaves the processor to the
// threads and programs it waits for.
void pauseBetweenLooks();

// In a death test's child: ends the process with exit code 3 once `bound` (scaled) has passed, so
// that a hang shows as that code instead of stalling the test.
void exitWhenHung(std::chrono::seconds bound = std::chrono::seconds(20));

// A step for until() while a worker paces itself on fake time: moves `clock` one `frame` when a
// thread sleeps on it, else pauses as a wait between looks does; so fake time moves only while
// the worker waits on it, and the waiter leaves the processor to the worker.
std::function<void()> paceSleepers(FakeClock& clock, platform::Clock::Duration frame);

}  // namespace kxptest
