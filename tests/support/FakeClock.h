#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/Clock.h"

namespace kxptest {

// Time that moves only when a test says so. advance() steps deadline by deadline through the
// timers and sleepers registered at that moment: at each step it fires the due timers in order
// and wakes the due sleepers, waiting (in real time, briefly) until those sleepers have resumed.
// A timer scheduled for a deadline that has already passed fires at the next advance (advance(0)
// will do). Installs itself as the current clock while it lives; threads still asleep on it when
// it goes away are released. A sleeper that does not resume within a real-time bound (scaled)
// fails the test.
class FakeClock : public platform::Clock {
public:
    explicit FakeClock(WallTime start = WallTime(std::chrono::seconds(1'767'225'600)));  // 2026-01-01 UTC
    ~FakeClock() override;

    WallTime now() const override;
    MonoTime monotonic() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoTime deadline,
                   const std::function<bool()>& pred) override;
    TimerId schedule(MonoTime deadline, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    void advance(Duration d);
    void advanceSeconds(double s);
    void setWallTime(WallTime t);  // moves the wall clock only (a user changing the date)

    std::size_t sleeperCount() const;
    std::size_t timerCount() const;
    // Waits in real time until at least `n` threads sleep on this clock; false after `realLimit`
    // (scaled for the slow passes).
    bool waitForSleepers(std::size_t n, std::chrono::milliseconds realLimit = std::chrono::seconds(10)) const;

protected:
    // Takes this clock out: no longer current, its timers dropped, every thread asleep on it
    // released. A derived clock calls it first thing in its own destructor, so that no thread
    // reaches its overrides or members while they are torn down. Once only; later calls do nothing.
    void close();

private:
    // The sleepers as a failure names them: how many, and where fake time and their deadlines stand.
    std::string sleepersText(const std::vector<std::uint64_t>& ids) const;

    struct Sleeper {
        MonoTime deadline;
        std::condition_variable* cv;
    };
    platform::Clock* previous_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Duration elapsed_{};
    WallTime wallStart_;
    Duration wallOffset_{};
    std::multimap<std::pair<MonoTime, TimerId>, std::function<void()>> timers_;
    std::map<TimerId, std::pair<MonoTime, TimerId>> timerKeys_;
    std::map<std::uint64_t, Sleeper> sleepers_;
    std::uint64_t nextId_ = 1;
    bool closing_ = false;
    bool closed_ = false;  // the owning thread's own
};

}  // namespace kxptest
