/*
 * Tests the hardware observer's sampling loop against a fake host and a fake clock. Each test
 * starts the observer and moves fake time forward in steps. It then checks which notifications
 * reached the default notification center, on which thread and at which fake moment, and what the
 * shared statistics view models hold afterwards. The fixture registers one observer per
 * notification name before any test runs and counts the observer's process hooks. Tests must wait
 * for the loop to be asleep on the fake clock before advancing it. They wait for heartbeats by
 * pumping the main queue, where the notifications are delivered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostFixture.h"
#include "KXPelorinLib/Hardware/MemoryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinLib/Hardware/ProcessorStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/BatteryStatisticsViewModel.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"

using kxptest::FakeClock;
using kxptest::HostFixture;
using kxptest::MainQueue;

namespace {

// The notifications one full cycle posts, in the order it posts them. Tests expect repeats of this
// list, one per cycle, with the heartbeat first.
const std::vector<std::string> fullBatch = {"#HeartBeat",  "#BatteryStats", "#ProcessorStats",
                                            "#MemoryStats", "#NetworkStats", "#ProcessStats"};

// Records the observer's notifications (and the thread they arrive on), the moments at which each
// cycle reported, in fake milliseconds since the test began, and how often the process task ran.
class ObserverTest : public testing::Test {
protected:
    // Seeds the fake host so every kind has something to read: memory half free (524288 of 1048576
    // kB, hence 50 % used), one interface and a battery at capacity 75. Observers are registered
    // before any test creates the Observer, so the first cycle's posts are seen.
    void SetUp() override {
        host_.cpu(1000, 0, 400, 20000)
            .meminfo("MemTotal: 1048576 kB\nMemFree: 524288 kB\n")
            .netDev(HostFixture::interface("eth0", 1000, 10, 500, 5))
            .supply("BAT0", "type", "Battery")
            .supply("BAT0", "capacity", "75");
        // Taken from the fake clock, so cycle times count fake milliseconds and a cycle at the
        // start reads 0.
        start_ = clock_.monotonic();
        for (const auto& name : fullBatch) {
            // Each registration's token is kept in tokens_ until TearDown clears it. The callback
            // appends under mutex_, the same mutex the copying accessors take.
            tokens_.emplace_back(center(), center().addObserver(name, [this](const platform::Notification& n) {
                std::lock_guard lock(mutex_);
                posted_.push_back(n.name);
                // Sticky: a single notification arriving off the main thread is enough to fail the
                // main-queue check.
                if (!platform::dispatch::isMainThread()) offMain_ = true;
                if (n.name == "#HeartBeat") {
                    ++heartBeats_;
                    // Only heartbeats are timed, so cycleTimes_ holds one entry per cycle.
                    cycleTimes_.push_back(
                        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonic() - start_).count());
                }
            }));
        }
    }

    void TearDown() override {
        observer_.reset();
        // Let a loop still asleep see the stop and end.
        clock_.advanceSeconds(10);
        tokens_.clear();
    }

    // The center is process-wide, which is why every fixture removes its observers in TearDown.
    static platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

    // Creates the observer on first use with hooks that only count their calls. Tests can then
    // check registration, unregistration and process tasks without a process manager. A test that
    // needs other hooks assigns observer_ itself before calling this.
    Observer& observer() {
        if (!observer_) {
            Observer::ProcessHooks hooks;
            hooks.registerObservation = [this] { ++registrations_; };
            hooks.unregisterObservation = [this] { ++unregistrations_; };
            hooks.updateProcesses = [this] { ++processTasks_; };
            observer_ = std::make_unique<Observer>(hooks);
        }
        return *observer_;
    }

    // Pumps the main queue, where the notifications are delivered, until n heartbeats have come or
    // ten real seconds pass. False means the cycles did not happen in time.
    bool waitForHeartBeats(int n) {
        return MainQueue::runUntil([&] { return heartBeats_.load() >= n; }, std::chrono::seconds(10));
    }

    // Drives fake time in quarter seconds from `fromMs` to `untilMs`; at each expected cycle the test
    // waits for that cycle's report and for the loop to be asleep again before time moves on.
    void driveCycles(const std::vector<int>& expectedMs, int fromMs, int untilMs) {
        // Counts the expected cycle times up to ms, and a repeated time counts twice. For {0, 0,
        // 500}, dueBy(0) is 2 and dueBy(500) is 3.
        auto dueBy = [&](int ms) {
            int n = 0;
            for (int t : expectedMs) n += t <= ms;
            return n;
        };
        int done = dueBy(fromMs);
        ASSERT_TRUE(waitForHeartBeats(done));
        // The loop must be asleep on the fake clock before time moves, so each advance lands on
        // the sleep under way rather than on one not yet begun.
        ASSERT_TRUE(clock_.waitForSleepers(1));
        // Steps of 250 ms, so every expected time must be a multiple of 250 to be reached exactly.
        for (int ms = fromMs + 250; ms <= untilMs; ms += 250) {
            clock_.advance(std::chrono::milliseconds(250));
            // The test waits only when a step makes a new cycle due. With the growth test's list
            // and starting from 500, the steps to 750, 1000 and 1250 just move time, and 1500
            // raises done from 3 to 4.
            if (dueBy(ms) > done) {
                done = dueBy(ms);
                ASSERT_TRUE(waitForHeartBeats(done)) << "no cycle at " << ms << " ms";
                ASSERT_TRUE(clock_.waitForSleepers(1));
            }
        }
    }

    // Copies taken under mutex_, so a test compares a snapshot while callbacks may still append.
    std::vector<std::string> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    std::vector<std::int64_t> cycleTimes() {
        std::lock_guard lock(mutex_);
        return cycleTimes_;
    }

    // Fake time the observer's loop sleeps on; advancing it brings the next cycle due.
    FakeClock clock_;
    HostFixture host_;
    platform::Clock::MonoTime start_;
    std::vector<platform::ObserverToken> tokens_;
    std::unique_ptr<Observer> observer_;
    std::mutex mutex_;
    std::vector<std::string> posted_;
    std::vector<std::int64_t> cycleTimes_;
    // Atomic because the wait predicates read it without taking mutex_.
    std::atomic<int> heartBeats_{0};
    // Bumped by the updateProcesses hook; it stays 0 when no cycle sampled the processes.
    std::atomic<int> processTasks_{0};
    std::atomic<bool> offMain_{false};
    std::atomic<int> registrations_{0};
    std::atomic<int> unregistrations_{0};
};

}  // namespace

// A fresh observer is idle with all 64 flag bits set, has no interval yet and expects 1.5 s.
TEST_F(ObserverTest, StartsIdleWithEveryBitSet) {
    EXPECT_FALSE(observer().shouldObserve());
    EXPECT_EQ(observer().observationFlags(), ~std::uint64_t{0});
    EXPECT_EQ(observer().observationInterval(), 0.0);
    EXPECT_EQ(observer().expectedObservationInterval(), 1.5);
}

// The first two cycles both come at 0 s because the first sleep is zero, so two heartbeats need no
// clock advance.
TEST_F(ObserverTest, PostsEachCyclesNotificationsInOrderOnTheMainQueue) {
    observer().startObservation();
    ASSERT_TRUE(clock_.waitForSleepers(1));
    ASSERT_TRUE(waitForHeartBeats(2));
    // The heartbeat leads each batch, so the second cycle's other notifications may still be
    // queued. Draining delivers them before the comparison.
    MainQueue::drain();
    std::vector<std::string> expected = fullBatch;
    expected.insert(expected.end(), fullBatch.begin(), fullBatch.end());
    EXPECT_EQ(posted(), expected);
    EXPECT_FALSE(offMain_.load());
    // Every kind was sampled by the cycle that announced it.
    EXPECT_NE(ProcessorStatisticsViewModel::sharedInstance().statistics()->timestamp(), std::nullopt);
    EXPECT_DOUBLE_EQ(MemoryStatisticsViewModel::sharedInstance().memoryUsage(), 50.0);
    EXPECT_EQ(BatteryStatisticsViewModel::sharedInstance().capacity(), 75);
    EXPECT_NE(NetworkStatisticsViewModel::sharedInstance().statistics()->timestamp(), std::nullopt);
}

TEST_F(ObserverTest, SleepsZeroThenGrowsByHalfSecondsToTheExpectedInterval) {
    observer().startObservation();
    // Sleeps 0, 0.5, 1.0, 1.5, 1.5 …
    driveCycles({0, 0, 500, 1500, 3000, 4500, 6000, 7500}, 0, 8000);
    EXPECT_EQ(cycleTimes(), (std::vector<std::int64_t>{0, 0, 500, 1500, 3000, 4500, 6000, 7500}));
    // After the growth the interval rests at the expected 1.5 s.
    EXPECT_EQ(observer().observationInterval(), 1.5);
}

TEST_F(ObserverTest, RaisingTheExpectedIntervalGrowsTheSleepAgainAndLoweringItKeepsIt) {
    observer().setObservationInterval(1.5);
    observer().setExpectedObservationInterval(1.0);
    observer().startObservation();
    // Sleeps 1.5, 1.5 (a lower expectation does not shorten the sleep), then, once the expectation
    // is 2.5: the 1.5 under way, 2.0, 2.5, 2.5.
    const std::vector<int> expected = {0, 1500, 3000, 4500, 6500, 9000, 11500};
    // Drives to 3000 ms, where the loop has just begun another 1.5 s sleep, so the raised
    // expectation below applies only from the sleep after it.
    driveCycles(expected, 0, 3000);
    EXPECT_EQ(observer().observationInterval(), 1.5);
    // Set while the loop sleeps. The sleep ending at 4500 keeps its 1.5 s; then 2.0 s gives 6500,
    // 2.5 s gives 9000, and another 2.5 s gives 11500.
    observer().setExpectedObservationInterval(2.5);
    // Resumes at 3000, where three cycles are already due, so the first wait returns at once.
    driveCycles(expected, 3000, 11500);
    EXPECT_EQ(cycleTimes(), (std::vector<std::int64_t>{0, 1500, 3000, 4500, 6500, 9000, 11500}));
    EXPECT_EQ(observer().observationInterval(), 2.5);
}

TEST_F(ObserverTest, OnlyTheHeartBeatGoesOutWhenEveryBitIsClear) {
    // With every bit clear a cycle still posts its heartbeat. Sleeps of 0 and then 0.5 s give the
    // three cycles below.
    observer().setObservationFlags(0);
    observer().startObservation();
    ASSERT_TRUE(clock_.waitForSleepers(1));
    ASSERT_TRUE(waitForHeartBeats(2));
    // Half a second ends the second sleep, the first one that is not zero.
    clock_.advanceSeconds(0.5);
    ASSERT_TRUE(waitForHeartBeats(3));
    MainQueue::drain();
    EXPECT_EQ(posted(), (std::vector<std::string>{"#HeartBeat", "#HeartBeat", "#HeartBeat"}));
    EXPECT_EQ(processTasks_.load(), 0) << "no process task ran";
    EXPECT_FALSE(ProcessorStatisticsViewModel::sharedInstance().statistics()->timestamp().has_value())
        << "the processor was not sampled";
}

TEST_F(ObserverTest, ReportPostsOnlyTheKindsWhoseBitIsSet) {
    // Leaves the battery, network and 0x10 bits set. The expected list shows the heartbeat goes
    // out whatever the flags.
    observer().setObservationFlags(Observer::batteryFlag | Observer::networkFlag | 0x10);
    // Called directly with no loop running. posted() is read without pumping the main queue, so
    // the posts reach the observers during this call.
    observer().reportObservationResults();
    EXPECT_EQ(posted(), (std::vector<std::string>{"#HeartBeat", "#BatteryStats", "#NetworkStats"}));
}

TEST_F(ObserverTest, ClearingAndRestoringABitLeavesTheOthersAlone) {
    // Clearing the memory bit from the all-set start leaves every other bit set.
    observer().removeObservationFlags(Observer::memoryFlag);
    EXPECT_EQ(observer().observationFlags(), ~std::uint64_t{Observer::memoryFlag});
    observer().addObservationFlags(Observer::memoryFlag);
    EXPECT_EQ(observer().observationFlags(), ~std::uint64_t{0});

    // Two threads toggling different bits never undo each other's change.
    observer().setObservationFlags(0);
    // The observer already exists here, so the two threads share it without racing on its
    // creation. Each thread ends by setting its bit, so a lost update would show as a missing bit
    // in the final value.
    auto toggle = [this](std::uint64_t bit) {
        for (int i = 0; i < 20000; ++i) {
            observer().addObservationFlags(bit);
            observer().removeObservationFlags(bit);
        }
        observer().addObservationFlags(bit);
    };
    std::thread a(toggle, Observer::memoryFlag);
    std::thread b(toggle, Observer::processorFlag);
    a.join();
    b.join();
    // Exactly the two bits remain: neither thread's add or remove overwrote the other's bit.
    EXPECT_EQ(observer().observationFlags(), std::uint64_t{Observer::memoryFlag | Observer::processorFlag});
}

TEST_F(ObserverTest, AFailingSamplerEmptiesOnlyItsKindAndOnlyUntilItsNextGoodReading) {
    // A garbled processor file and a missing network file make just those two samplers fail on the
    // first cycles.
    host_.tree().file("proc/stat", "cpu  garbled\n");
    host_.remove("proc/net/dev");
    observer().startObservation();
    ASSERT_TRUE(clock_.waitForSleepers(1));
    ASSERT_TRUE(waitForHeartBeats(2));

    MainQueue::drain();
    // The failed kinds hold no statistics, while memory, read from a good file, does.
    EXPECT_EQ(ProcessorStatisticsViewModel::sharedInstance().statistics(), nullptr);
    EXPECT_EQ(NetworkStatisticsViewModel::sharedInstance().statistics(), nullptr);
    EXPECT_NE(MemoryStatisticsViewModel::sharedInstance().statistics(), nullptr);

    // The files come back; so do their kinds' figures, and the others go on.
    host_.cpu(2000, 0, 800, 40000).netDev(HostFixture::interface("eth0", 1000, 10, 500, 5));
    // Memory goes to 262144 kB free of 1048576, which reads as 75 % used below.
    host_.meminfo("MemTotal: 1048576 kB\nMemFree: 262144 kB\n");
    // The third cycle, after the first non-zero sleep of 0.5 s, reads the restored files.
    clock_.advanceSeconds(0.5);
    ASSERT_TRUE(waitForHeartBeats(3));
    MainQueue::drain();

    EXPECT_NE(ProcessorStatisticsViewModel::sharedInstance().statistics(), nullptr);
    // 2000 user plus 800 system ticks out of 42800 in all. The restored counters are taken whole
    // because no good earlier processor reading exists to subtract.
    EXPECT_DOUBLE_EQ(ProcessorStatisticsViewModel::sharedInstance().totalUsage(), 2800.0 * 100 / 42800);
    EXPECT_NE(NetworkStatisticsViewModel::sharedInstance().statistics(), nullptr);
    EXPECT_DOUBLE_EQ(MemoryStatisticsViewModel::sharedInstance().memoryUsage(), 75.0);
    EXPECT_NE(BatteryStatisticsViewModel::sharedInstance().statistics(), nullptr);
    // Cycles at 0, 0 and 500 ms.
    EXPECT_EQ(cycleTimes().size(), 3u);
    std::vector<std::string> expected;
    for (int cycle = 0; cycle < 3; ++cycle) expected.insert(expected.end(), fullBatch.begin(), fullBatch.end());
    EXPECT_EQ(posted(), expected) << "a failed kind keeps its notification";
}

TEST_F(ObserverTest, ASlowSamplerIsNotStartedAgainWhileItRuns) {
    std::mutex blockMutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    Observer::ProcessHooks hooks;
    // Counts calls, tracks how many run at once and blocks every call until release is set. Once
    // release is set, later calls pass straight through.
    hooks.updateProcesses = [&] {
        ++calls;
        const int now = ++inside;
        // Raises mostInside to now unless a larger value is already there. A failed
        // compare_exchange_weak reloads seen and retries.
        for (int seen = mostInside.load(); now > seen && !mostInside.compare_exchange_weak(seen, now);) {
        }
        std::unique_lock lock(blockMutex);
        released.wait(lock, [&] { return release; });
        --inside;
    };
    // Built here rather than through observer() so the blocking hook is installed; the fixture's
    // counting hooks stay unused.
    observer_ = std::make_unique<Observer>(hooks);
    observer_->startObservation();

    // Cycles at 0, 0, 0.5 and 1.5 s: the first cycle's process sample hangs, the later cycles leave
    // the processes out and still report; the other kinds are sampled every cycle.
    ASSERT_TRUE(clock_.waitForSleepers(1));
    ASSERT_TRUE(waitForHeartBeats(1));
    // Waits until the first cycle's process task has entered the hook and blocked before moving
    // time.
    ASSERT_TRUE(MainQueue::runUntil([&] { return calls.load() == 1; }, std::chrono::seconds(10)));
    clock_.advanceSeconds(0.5);
    // Later cycles still report while the task hangs, so the loop does not wait for it.
    ASSERT_TRUE(waitForHeartBeats(2));
    ASSERT_TRUE(clock_.waitForSleepers(1));
    clock_.advanceSeconds(1.0);
    ASSERT_TRUE(waitForHeartBeats(3));
    ASSERT_TRUE(clock_.waitForSleepers(1));
    // No second process task began while the first was blocked, and two never ran at once.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_TRUE(MainQueue::runUntil(
        [] { return ProcessorStatisticsViewModel::sharedInstance().statistics()->timestamp().has_value(); },
        std::chrono::seconds(10)))
        << "the other kinds are sampled meanwhile";

    // Once it returns, its cycle reports and the next cycle samples the processes again.
    {
        std::lock_guard lock(blockMutex);
        // Set under blockMutex so the waiting hook cannot miss it between checking and sleeping.
        release = true;
    }
    released.notify_all();
    // Releasing the task lets its own cycle post the fourth heartbeat without any clock advance.
    ASSERT_TRUE(waitForHeartBeats(4));
    // The sleep has grown to 1.5 s by now (0, 0.5, 1.0, 1.5), so this advance brings one more
    // cycle, and that cycle samples the processes again.
    clock_.advanceSeconds(1.5);
    ASSERT_TRUE(waitForHeartBeats(5));
    EXPECT_EQ(calls.load(), 2);
    // The second call passed straight through, so the two calls never overlapped.
    EXPECT_EQ(mostInside.load(), 1);
}

TEST_F(ObserverTest, WithoutBatteryTheBatteryNotificationStillGoesOut) {
    // Without the power-supply directory the battery has no statistics, yet each cycle still posts
    // its battery notification.
    host_.remove("sys/class/power_supply");
    observer().startObservation();
    ASSERT_TRUE(clock_.waitForSleepers(1));
    ASSERT_TRUE(waitForHeartBeats(2));
    MainQueue::drain();
    EXPECT_EQ(BatteryStatisticsViewModel::sharedInstance().statistics(), nullptr);
    std::vector<std::string> expected = fullBatch;
    expected.insert(expected.end(), fullBatch.begin(), fullBatch.end());
    EXPECT_EQ(posted(), expected);
}

TEST_F(ObserverTest, StopEndsTheLoopAtOnceAndUnregistersTheProcessManager) {
    observer().startObservation();
    // Starting registers the process hooks once.
    EXPECT_TRUE(observer().shouldObserve());
    EXPECT_EQ(registrations_.load(), 1);
    ASSERT_TRUE(clock_.waitForSleepers(1));
    ASSERT_TRUE(waitForHeartBeats(2));

    // Stops during the 0.5 s sleep that follows the two cycles at 0.
    observer().stopObservation();
    EXPECT_FALSE(observer().shouldObserve());
    EXPECT_EQ(unregistrations_.load(), 1);
    // The sleep ends with the stop, before its time is up: a program's exit waits for nothing.
    EXPECT_TRUE(MainQueue::runUntil([&] { return clock_.sleeperCount() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(MainQueue::runUntil([&] { return observer().observationInterval() == 1.0; }, std::chrono::seconds(10)))
        << "the grown interval survives the stop";
    // Ten fake seconds with the loop ended bring no cycle; the count stays at the two from before
    // the stop.
    clock_.advanceSeconds(10);
    MainQueue::drain();
    EXPECT_EQ(heartBeats_.load(), 2);
    EXPECT_EQ(cycleTimes().size(), 2u);
}

TEST_F(ObserverTest, DestroyingTheObserverStopsItsLoop) {
    observer().startObservation();
    ASSERT_TRUE(clock_.waitForSleepers(1));
    ASSERT_TRUE(waitForHeartBeats(2));
    // Destruction alone, without a stop call, unregisters the process hooks and wakes the sleeping
    // loop.
    observer_.reset();
    EXPECT_EQ(unregistrations_.load(), 1);
    EXPECT_TRUE(MainQueue::runUntil([&] { return clock_.sleeperCount() == 0; }, std::chrono::seconds(10)));
}

TEST(Observer, SharedInstanceIsOneObject) {
    // Two calls return the same address.
    EXPECT_EQ(&Observer::sharedInstance(), &Observer::sharedInstance());
}
