/*
 * Stretches the tests' real-time bounds by KXP_TEST_TIME_SCALE and runs polling waits against
 * them. timeScale parses the variable once; scaled applies the factor and describeBound prints it.
 * RealTimeWait::until loops over done and step until a bound ends the wait. pauseBetweenLooks is
 * the default step, and paceSleepers is a step that moves a FakeClock only while a thread sleeps
 * on it. exitWhenHung runs a watchdog thread.
 */
#include "support/RealTimeWait.h"

#include <poll.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/FakeClock.h"

namespace kxptest {

namespace {

std::string secondsText(double seconds) {
    std::ostringstream out;
    out << seconds << " s";
    return out.str();
}

double inSeconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

double timeScaleFrom(const char* text) {
    // An unset or empty variable leaves every bound unchanged.
    if (!text || !*text) return 1;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // A mistyped factor would quietly leave the slow pass with the bounds of a fast one.
    if (*end != '\0' || !std::isfinite(value) || value <= 0)
        throw std::invalid_argument(std::string("KXP_TEST_TIME_SCALE must be a positive number, not \"") + text + '"');
    return value;
}

double timeScale() {
    // The static is set on the first call, so an invalid value throws from whichever call reads it
    // first.
    static const double scale = timeScaleFrom(std::getenv("KXP_TEST_TIME_SCALE"));
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds bound) {
    // Rounding up keeps a bound from shrinking to zero: 20000 ms at a scale of 1.5 gives 30000 ms,
    // and 1 ms at 0.3 gives 1 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(static_cast<double>(bound.count()) * timeScale())));
}

std::string describeBound(std::chrono::milliseconds bound) {
    const std::string plain = secondsText(inSeconds(bound));
    if (timeScale() == 1) return plain;
    std::ostringstream out;
    out << secondsText(inSeconds(scaled(bound))) << " (" << plain << " × " << timeScale() << ")";
    return out.str();
}

RealTimeWait::RealTimeWait(std::chrono::milliseconds realBound) : realBound_(realBound) {}

RealTimeWait& RealTimeWait::fakeLimit(const FakeClock& clock, platform::Clock::Duration limit) {
    clock_ = &clock;
    fakeLimit_ = limit;
    return *this;
}

testing::AssertionResult RealTimeWait::until(const std::function<bool()>& done,
                                             const std::function<void()>& step) const {
    const auto realStart = std::chrono::steady_clock::now();
    const auto deadline = realStart + scaled(realBound_);
    // The fake start is read only when a clock was set through fakeLimit().
    const auto fakeStart = clock_ ? clock_->monotonic() : platform::Clock::MonoTime{};
    for (;;) {
        // done is checked before the deadline on each pass, so a condition that holds when the
        // bound passes still succeeds.
        if (done()) return testing::AssertionSuccess();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return testing::AssertionFailure()
                   << "the real-time bound of " << describeBound(realBound_) << " passed"
                   << (clock_ ? " after " + secondsText(inSeconds(clock_->monotonic() - fakeStart)) + " of fake time"
                              : std::string());
        // fakeLimit() sets clock_ and fakeLimit_ together, so fakeLimit_ holds a value whenever
        // clock_ is set.
        if (clock_ && clock_->monotonic() - fakeStart >= *fakeLimit_)
            return testing::AssertionFailure()
                   << "the fake-clock limit of " << secondsText(inSeconds(*fakeLimit_)) << " passed, after "
                   << secondsText(inSeconds(now - realStart)) << " of real time";
        if (step)
            step();
        else
            pauseBetweenLooks();
    }
}

void pauseBetweenLooks() {
    // A waiter that only yielded took a whole processor from the threads and programs it waits
    // for, and each look (a process table, a log file) costs the kernel time on a loaded machine.
    ::poll(nullptr, 0, 1);
}

void exitWhenHung(std::chrono::seconds bound) {
    // The detached thread outlives its caller; _Exit skips destructors and atexit handlers, so
    // nothing else in the hung process runs on the way out.
    std::thread([bound] {
        std::this_thread::sleep_for(scaled(bound));
        std::fprintf(stderr, "still running after %s: a hang\n", describeBound(bound).c_str());
        std::_Exit(3);
    }).detach();
}

std::function<void()> paceSleepers(FakeClock& clock, platform::Clock::Duration frame) {
    // The clock is captured by reference and must outlive the returned step.
    return [&clock, frame] {
        if (clock.sleeperCount() > 0)
            clock.advance(frame);
        else
            pauseBetweenLooks();
    };
}

}  // namespace kxptest
