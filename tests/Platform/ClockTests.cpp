/*
 * Tests platform::Clock, the process-wide clock reached through Clock::current(), both in its real
 * form and through kxptest::FakeClock, which makes itself current while it lives. The real-clock
 * tests schedule callbacks and wait in real time, and a thread-safe Journal records the order in
 * which they ran. The fake-clock tests move time only through advance, advanceSeconds or
 * setWallTime, and timers fire inside those calls in deadline order. Threads that sleep or wait
 * through Clock::current() count as sleepers. Each such test calls waitForSleepers before
 * advancing, so time cannot move before the worker has registered its deadline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clock.h"
#include "support/FakeClock.h"
#include "support/RealTimeWait.h"

using namespace std::chrono_literals;
using kxptest::FakeClock;
using platform::Clock;

namespace {

// Collects callback names from whatever thread fires them.
class Journal {
public:
    // Appends under the mutex, then wakes every waiter so that waitForSize rechecks the count.
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    // Returns true once at least n entries exist, or false if the limit (passed through
    // kxptest::scaled) runs out first. The predicate form also covers entries added before the
    // wait began and spurious wakeups.
    bool waitForSize(std::size_t n, std::chrono::milliseconds realLimit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kxptest::scaled(realLimit), [&] { return entries_.size() >= n; });
    }
    // Returns a copy taken under the lock, so callers can compare it while callbacks may still be
    // running on other threads.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    // Mutable so that the const entries() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

}  // namespace

// The nested fakes show that each FakeClock restores whatever clock was current when it was built,
// not simply the real one.
TEST(Clock, FakeClockIsCurrentWhileItLivesAndRestoresThePreviousOne) {
    Clock& real = Clock::current();
    {
        FakeClock outer;
        EXPECT_EQ(&Clock::current(), &outer);
        {
            FakeClock inner;
            EXPECT_EQ(&Clock::current(), &inner);
        }
        EXPECT_EQ(&Clock::current(), &outer);
    }
    EXPECT_EQ(&Clock::current(), &real);
    // The real clock tells the real wall time.
    auto drift = Clock::current().now() - std::chrono::system_clock::now();
    // One minute is a loose bound. It only catches a real clock on the wrong epoch or the wrong
    // scale.
    EXPECT_LT(std::chrono::abs(drift), 1min);
}

TEST(Clock, SetCurrentWithNullRestoresTheRealClock) {
    Clock& real = Clock::current();
    FakeClock fake;
    // Null returns current() to the real clock even while a fake is alive, and the fake can be
    // installed again afterwards.
    Clock::setCurrent(nullptr);
    EXPECT_EQ(&Clock::current(), &real);
    Clock::setCurrent(&fake);
    EXPECT_EQ(&Clock::current(), &fake);
}

TEST(Clock, RealClockFiresTimersInDeadlineOrder) {
    Clock& clock = Clock::current();
    Journal journal;
    auto start = clock.monotonic();
    // Timers are registered out of deadline order, so the journal shows that firing is sorted by
    // deadline. Two timers share 200 ms, and the expected "second-a" before "second-b" requires
    // ties to fire in scheduling order.
    clock.schedule(start + 300ms, [&] { journal.add("third"); });
    clock.schedule(start + 100ms, [&] { journal.add("first"); });
    clock.schedule(start + 200ms, [&] { journal.add("second-a"); });
    clock.schedule(start + 200ms, [&] { journal.add("second-b"); });
    ASSERT_TRUE(journal.waitForSize(4));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"first", "second-a", "second-b", "third"}));
    // The last timer was due at start + 300 ms, so a monotonic time below that would mean a timer
    // fired early.
    EXPECT_GE(clock.monotonic(), start + 300ms);
}

TEST(Clock, RealClockNeverFiresACancelledTimer) {
    Clock& clock = Clock::current();
    Journal journal;
    auto start = clock.monotonic();
    // The cancelled timer's 20 ms deadline comes before the kept 40 ms one. Seeing only "kept"
    // therefore shows that its deadline passed without firing.
    auto cancelled = clock.schedule(start + 20ms, [&] { journal.add("cancelled"); });
    clock.schedule(start + 40ms, [&] { journal.add("kept"); });
    clock.cancel(cancelled);
    clock.cancel(cancelled);  // twice is harmless
    ASSERT_TRUE(journal.waitForSize(1));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"kept"}));
}

TEST(Clock, RealWaitUntilEndsWhenThePredicateHolds) {
    Clock& clock = Clock::current();
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    // The setter may finish before the main thread takes the lock, so waitUntil has to test the
    // predicate before it blocks.
    std::thread setter([&] {
        std::lock_guard lock(mutex);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    // The deadline is far away: only the predicate can end this wait.
    EXPECT_TRUE(clock.waitUntil(lock, cv, clock.monotonic() + 1h, [&] { return ready; }));
    lock.unlock();
    setter.join();

    // waitUntil needs the lock held. Because the predicate is never true, only the 10 ms deadline
    // can end this wait, and the result is false.
    lock.lock();
    EXPECT_FALSE(clock.waitUntil(lock, cv, clock.monotonic() + 10ms, [] { return false; }));
}

TEST(FakeClock, TimeMovesOnlyWhenAdvanced) {
    FakeClock clock;
    auto mono = clock.monotonic();
    auto wall = clock.now();
    // A FakeClock starts at a fixed wall time of 1'767'225'600 s after 1970, and secondsSince1970
    // reports the same value as a double.
    EXPECT_EQ(wall, Clock::WallTime(std::chrono::seconds(1'767'225'600)));
    EXPECT_DOUBLE_EQ(clock.secondsSince1970(), 1'767'225'600.0);
    EXPECT_EQ(clock.monotonic(), mono);

    // advanceSeconds(1.5) moves both the monotonic clock and the wall clock by exactly 1500 ms.
    clock.advanceSeconds(1.5);
    EXPECT_EQ(clock.monotonic() - mono, 1500ms);
    EXPECT_EQ(clock.now() - wall, 1500ms);

    // A user changing the date moves the wall clock only.
    clock.setWallTime(wall - 24h);
    EXPECT_EQ(clock.now(), wall - 24h);
    EXPECT_EQ(clock.monotonic() - mono, 1500ms);
    // advance moves both clocks: the wall clock goes from wall - 24h to wall - 24h + 1s, and the
    // monotonic offset goes from 1500 ms to 2500 ms.
    clock.advance(1s);
    EXPECT_EQ(clock.now(), wall - 24h + 1s);
    EXPECT_EQ(clock.monotonic() - mono, 2500ms);
}

TEST(FakeClock, FiresTimersAtTheirDeadlinesInOrder) {
    FakeClock clock;
    auto start = clock.monotonic();
    std::vector<std::pair<std::string, Clock::Duration>> fired;
    // Each callback copies its name but refers to clock and fired, so it records the fake time at
    // which it actually ran.
    auto record = [&](std::string name) {
        return [&, name] { fired.emplace_back(name, clock.monotonic() - start); };
    };
    clock.schedule(start + 3s, record("c"));
    clock.schedule(start + 1s, record("a"));
    clock.schedule(start + 2s, record("b1"));
    clock.schedule(start + 2s, record("b2"));
    EXPECT_EQ(clock.timerCount(), 4u);

    // At 999 ms the first deadline (1 s) has not been reached, so nothing fires.
    clock.advance(999ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(1501ms);
    using Fired = std::vector<std::pair<std::string, Clock::Duration>>;
    // The clock is now at 2500 ms, yet each timer records its own deadline. The fake therefore
    // steps monotonic time to each deadline before firing. The "c" timer (3 s) stays pending.
    EXPECT_EQ(fired, (Fired{{"a", 1s}, {"b1", 2s}, {"b2", 2s}}));
    EXPECT_EQ(clock.monotonic() - start, 2500ms);
    clock.advance(10s);
    EXPECT_EQ(fired.back(), (std::pair<std::string, Clock::Duration>{"c", 3s}));
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(FakeClock, CallbackMayScheduleTimersThatFireInTheSameAdvance) {
    FakeClock clock;
    auto start = clock.monotonic();
    std::vector<Clock::Duration> ticks;
    // Held in a std::function so the lambda can schedule another copy of itself.
    std::function<void()> tick = [&] {
        ticks.push_back(clock.monotonic() - start);
        clock.schedule(clock.monotonic() + 1s, tick);
    };
    clock.schedule(start + 1s, tick);
    // Each tick schedules the next one 1 s later, and advance also runs timers added during the
    // advance. That gives ticks at 1, 2 and 3 s, leaving the one due at 4 s pending, so timerCount
    // is 1.
    clock.advance(3500ms);
    EXPECT_EQ(ticks, (std::vector<Clock::Duration>{1s, 2s, 3s}));
    EXPECT_EQ(clock.timerCount(), 1u);
}

TEST(FakeClock, CancelledTimerNeverFires) {
    FakeClock clock;
    int fired = 0;
    auto id = clock.schedule(clock.monotonic() + 1s, [&] { ++fired; });
    clock.schedule(clock.monotonic() + 2s, [&] { fired += 10; });
    clock.cancel(id);
    clock.advance(5s);
    // 10 rather than 11 shows that only the 2 s timer ran.
    EXPECT_EQ(fired, 10);
}

TEST(FakeClock, PastDeadlineFiresOnTheNextAdvance) {
    FakeClock clock;
    int fired = 0;
    clock.schedule(clock.monotonic() - 1s, [&] { ++fired; });
    EXPECT_EQ(fired, 0);
    // A deadline already in the past does not fire during schedule. A zero-length advance runs it
    // without moving time.
    clock.advance(0s);
    EXPECT_EQ(fired, 1);
}

TEST(FakeClock, SleeperIsReleasedOnlyWhenFakeTimePassesItsDeadline) {
    FakeClock clock;
    auto deadline = clock.monotonic() + 10s;
    std::atomic<bool> released{false};
    // Written by the worker and read only after join, which orders the two accesses.
    Clock::MonoTime wokeAt{};
    std::thread worker([&] {
        Clock::current().sleepUntil(deadline);
        wokeAt = Clock::current().monotonic();
        released = true;
    });
    ASSERT_TRUE(clock.waitForSleepers(1));

    // One millisecond short of the 10 s deadline, so the worker must still be asleep.
    clock.advance(9999ms);
    EXPECT_FALSE(released);
    EXPECT_EQ(clock.sleeperCount(), 1u);

    clock.advance(1ms);
    EXPECT_EQ(clock.sleeperCount(), 0u);  // advance waited until it resumed
    worker.join();
    EXPECT_TRUE(released);
    // The sleeper resumes no earlier than its deadline in fake time.
    EXPECT_GE(wokeAt, deadline);
}

TEST(FakeClock, StepsThroughTimersAndSleepersByDeadline) {
    FakeClock clock;
    auto start = clock.monotonic();
    std::thread worker([&] { Clock::current().sleepUntil(start + 2s); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    std::vector<std::size_t> sleepersSeen;
    // Together with the 3 s timer, this shows that one advance interleaves timers and sleeper
    // deadlines in order. The 2 s sleeper is released, and has resumed, before the 3 s timer runs.
    clock.schedule(start + 1s, [&] { sleepersSeen.push_back(clock.sleeperCount()); });
    clock.schedule(start + 3s, [&] { sleepersSeen.push_back(clock.sleeperCount()); });

    clock.advance(5s);
    // At 1 s the worker still sleeps; by 3 s it has resumed.
    EXPECT_EQ(sleepersSeen, (std::vector<std::size_t>{1, 0}));
    worker.join();
}

TEST(FakeClock, PredicateEndsAWaitWithoutTimeMoving) {
    FakeClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    // -1 means waitUntil has not returned yet. Otherwise the value is the bool result converted to
    // int.
    std::atomic<int> result{-1};
    auto before = clock.monotonic();
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = Clock::current().waitUntil(lock, cv, Clock::current().monotonic() + 5s, [&] { return ready; });
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    {
        std::lock_guard lock(mutex);
        ready = true;
        cv.notify_all();
    }
    waiter.join();
    EXPECT_EQ(result, 1);
    // The notification alone ended the wait, so fake time did not move, and the waiter is no
    // longer counted as a sleeper.
    EXPECT_EQ(clock.monotonic(), before);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST(FakeClock, WaitUntilReportsTheTimeOut) {
    FakeClock clock;
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        result = Clock::current().waitUntil(lock, cv, Clock::current().monotonic() + 5s, [] { return false; });
    });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(4999ms);
    // At 4999 ms of the 5 s timeout the waiter is still blocked.
    EXPECT_EQ(result, -1);
    // Reaching the deadline with the predicate still false makes waitUntil return false, which is
    // stored as 0.
    clock.advance(1ms);
    waiter.join();
    EXPECT_EQ(result, 0);
}

TEST(FakeClock, ReleasesSleepersWhenItGoesAway) {
    std::thread worker;
    {
        FakeClock clock;
        // The sleep is an hour of fake time, and no advance ever reaches it, so only the clock's
        // destruction can end it.
        worker = std::thread([] { Clock::current().sleepFor(1h); });
        EXPECT_TRUE(clock.waitForSleepers(1));
    }
    worker.join();  // would hang, or touch a dead clock, if the sleeper were left behind
}
