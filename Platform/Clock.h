#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

// Every read of time and every timed wait goes through the current clock, so tests can
// replace it with a fake one and never sleep.
class Clock {
public:
    using WallTime = std::chrono::system_clock::time_point;
    using MonoTime = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    virtual WallTime now() const = 0;        // log dates, stored dates, day counts
    virtual MonoTime monotonic() const = 0;  // timers, delays, time-outs

    // Waits on `cv` (whose mutex `lock` holds) until `pred` is true or the monotonic
    // deadline passes; returns `pred()`. Callers notify `cv` when the predicate may change.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoTime deadline,
                           const std::function<bool()>& pred) = 0;

    // Runs `fire` once the monotonic deadline has passed, on the clock's timer thread (real)
    // or on the thread that advances fake time. `fire` must only hand work on (post to a queue).
    // Callbacks with equal deadlines run in the order they were scheduled.
    virtual TimerId schedule(MonoTime deadline, std::function<void()> fire) = 0;
    virtual void cancel(TimerId id) = 0;

    void sleepUntil(MonoTime deadline);
    void sleepFor(Duration d) { sleepUntil(monotonic() + d); }
    double secondsSince1970() const;

    static Clock& current();
    // Installs another clock (tests); nullptr restores the real one. Not for use while timers run.
    static void setCurrent(Clock* clock);
    // Ends the real clock's timer thread (program exit, after Dispatch stops).
    static void shutdownRealClock();
};

inline std::chrono::nanoseconds seconds(double s) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9));
}

}  // namespace platform
