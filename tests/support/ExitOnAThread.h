#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

namespace kxptest {

// The program's exit (dispatch::shutdownForExit) on a thread of its own, so that a test can see
// whether it waits. Once per process: a death test's child.
class ExitOnAThread {
public:
    explicit ExitOnAThread(std::chrono::milliseconds grace);
    // True once the exit has begun and its thread sleeps in a wait (a futex: what waiting for a
    // block shows); false when it returned first. The real limit only ends a stuck test.
    bool waits(std::chrono::seconds realLimit = std::chrono::seconds(20));
    bool returned();
    // What shutdownForExit answered; waits for it.
    bool result();

private:
    std::atomic<pid_t> thread_{0};
    std::future<bool> exit_;
};

// A RealTimeWait on `done()`: looks a millisecond apart until it holds; false at the real limit
// (scaled for the slow passes), which only a stuck test reaches. For waiting until the code under
// test itself waits (waitsOnAFutex): a thread that waits stays asleep, so no look between misses it.
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds realLimit = std::chrono::seconds(20));

// Whether thread `tid` of this process sleeps in a futex wait (a condition variable, a lock).
bool waitsOnAFutex(pid_t tid);

}  // namespace kxptest
