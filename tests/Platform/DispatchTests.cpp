/*
 * Checks the dispatch layer end to end: the main queue and the loop drivers behind it, timers and
 * delayed blocks, the global pool, serial queues, groups, semaphores, operation queues, and the
 * shutdown and exit-hold path. Blocks posted to the main queue only run when a test drives it with
 * MainQueue::drain or MainQueue::runUntil, so each test posts first and drives afterwards. While a
 * FakeClock exists, the timers, delayed blocks and timed waits used here follow its advance()
 * calls; tests call waitForSleepers before advancing, so that a thread's wait has begun before
 * time moves. Real-time limits go through kxptest::scaled and only bound a check that would
 * otherwise hang. Shutdown and exit cases run in death-test child processes, because each process
 * shuts down or exits only once.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
#include "Platform/ThreadPool.h"
#include "support/ExitOnAThread.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"

using namespace std::chrono_literals;
using namespace platform::dispatch;
using kxptest::FakeClock;
using kxptest::MainQueue;
using platform::Clock;

namespace {

// A count that threads raise and the test waits on (in real time, for something that will happen).
// Blocks hold it through a shared_ptr: the test may go on the moment the last add() notifies.
class Counter {
public:
    // Raises the count under the mutex and wakes every waiter, so each one re-checks its own
    // threshold in waitAtLeast.
    void add(int n = 1) {
        std::lock_guard lock(mutex_);
        value_ += n;
        changed_.notify_all();
    }
    int value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Returns true at once if the count already reached n, false if it stays below n for the whole
    // scaled real-time limit; the predicate form also absorbs spurious wakeups.
    bool waitAtLeast(int n, std::chrono::milliseconds realLimit = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kxptest::scaled(realLimit), [&] { return value_ >= n; });
    }

private:
    // Mutable so that the const value() can still lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int value_ = 0;
};

// Posts from several threads at once; returns (thread, sequence) pairs in the order they ran.
std::vector<std::pair<int, int>> postFromThreads(const QueuePtr& queue, int threads, int perThread,
                                                 const std::function<void()>& flush) {
    // Every block appends to this vector without a lock, so the helper is only used with queues
    // that run one block at a time; the shared_ptr keeps it alive for blocks that outlast the
    // posting loop.
    auto seen = std::make_shared<std::vector<std::pair<int, int>>>();
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        // The posters capture queue and perThread by reference; both stay valid because every
        // poster is joined before the function returns.
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) queue->async([seen, t, i] { seen->emplace_back(t, i); });
        });
    }
    for (auto& p : posters) p.join();
    // flush must have run every posted block before the copy below is taken, or the result would
    // be short.
    flush();
    return *seen;
}

// Accepts any interleaving between threads but requires each thread's sequence numbers in rising
// order with no gap: for thread 2, the pairs (2,0), (2,1), (2,2) must appear in that relative
// order.
void expectPerThreadOrder(const std::vector<std::pair<int, int>>& seen, int threads, int perThread) {
    // The size check comes first and is fatal, so lost or duplicated blocks fail here before the
    // per-thread order is examined.
    ASSERT_EQ(seen.size(), std::size_t(threads * perThread));
    std::vector<int> next(threads, 0);
    for (auto [t, i] : seen) {
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

}  // namespace

TEST(MainQueue, RunsBlocksInPostingOrder) {
    std::vector<int> order;
    // async on the main queue only enqueues; the 100 blocks wait until drain runs them on this
    // thread.
    for (int i = 0; i < 100; ++i) mainQueue()->async([&, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());  // nothing runs until the loop does
    MainQueue::drain();
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(MainQueue, KeepsEachPostingThreadsOrder) {
    auto seen = postFromThreads(mainQueue(), 4, 200, [] { MainQueue::drain(); });
    expectPerThreadOrder(seen, 4, 200);
}

// sync on the main thread runs its block inline, ahead of the block queued before it; waiting
// behind the queue would never end, since the waiting thread is the one that has to run the queue.
TEST(MainQueue, SyncOnTheMainThreadRunsAtOnce) {
    ASSERT_TRUE(isMainThread());
    bool queuedRan = false;
    mainQueue()->async([&] { queuedRan = true; });
    bool ran = false;
    mainQueue()->sync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(queuedRan);
    MainQueue::drain();
    EXPECT_TRUE(queuedRan);
}

TEST(MainQueue, SyncFromAWorkerRunsOnTheMainThreadAndWaits) {
    ASSERT_TRUE(isMainThread());
    std::atomic<bool> returned{false};
    bool ranOnMain = false;
    bool ranBeforeReturn = false;
    std::thread worker([&] {
        // From a worker, sync hands the block to the main queue and blocks the worker until the
        // main thread has run it.
        mainQueue()->sync([&] {
            ranOnMain = isMainThread();
            ranBeforeReturn = !returned;
        });
        returned = true;
    });
    // Drives the main loop until the worker's sync has returned; without this the worker would
    // wait for ever.
    EXPECT_TRUE(MainQueue::runUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(MainQueue, SyncPassesTheBlocksExceptionBack) {
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            // The exception thrown while the block runs on the main thread comes back out of sync
            // on the worker.
            mainQueue()->sync([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return caught.load(); }));
    worker.join();
}

TEST(MainQueue, PostsThroughTheInstalledDriverAndItsThreadIsMain) {
    class RecordingDriver : public MainLoopDriver {
    public:
        // Keeps posted blocks instead of running them, so the test can count what went through
        // this driver.
        void post(Block block) override { posted.push_back(std::move(block)); }
        void runNested(const std::function<bool()>&) override {}
        void quit() override {}
        // Checks the condition once and returns its value; no loop runs.
        bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds) override { return done(); }
        std::vector<Block> posted;
    };
    // Saved so the driver used by the rest of the suite can be put back afterwards.
    auto previous = mainLoopDriver();
    auto recording = std::make_shared<RecordingDriver>();
    std::atomic<bool> workerIsMain{true};
    std::thread installer([&] {
        // Installing a driver from this thread makes this thread the main thread, which the checks
        // below rely on.
        setMainLoopDriver(recording);
        mainQueue()->async([] {});
    });
    installer.join();
    EXPECT_EQ(mainLoopDriver(), recording);
    EXPECT_EQ(recording->posted.size(), 1u);
    EXPECT_FALSE(isMainThread());  // the installing thread is the main thread now

    // Restoring the driver from the test's own thread makes it the main thread again, while other
    // threads still are not.
    setMainLoopDriver(previous);
    EXPECT_TRUE(isMainThread());
    std::thread worker([&] { workerIsMain = isMainThread(); });
    worker.join();
    EXPECT_FALSE(workerIsMain);
}

TEST(RunLoopDriver, NestedRunTakesOverTheQueueUntilDone) {
    RunLoopDriver loop;
    std::vector<std::string> order;
    // Trace: this outer block posts "inner" behind the two blocks already queued, so the nested
    // run takes "queued earlier" and "queued later" before "inner", and only then is innerDone
    // true.
    loop.post([&] {
        order.push_back("outer");
        bool innerDone = false;
        loop.post([&] {
            order.push_back("inner");
            innerDone = true;
        });
        // Returns once the condition holds after a block; the outer block then resumes and records
        // "after nested".
        loop.runNested([&] { return innerDone; });
        order.push_back("after nested");
    });
    loop.post([&] { order.push_back("queued earlier"); });
    loop.post([&] { order.push_back("queued later"); });
    // Five entries means the outer block and everything it queued have run; the scaled limit
    // bounds a hang.
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == 5; }, kxptest::scaled(10s)));
    // FIFO throughout: the nested run took what was queued before its own block, then stopped once done.
    EXPECT_EQ(order,
              (std::vector<std::string>{"outer", "queued earlier", "queued later", "inner", "after nested"}));
}

TEST(RunLoopDriver, QuitEndsOnlyTheInnermostRun) {
    RunLoopDriver loop;
    std::vector<std::string> order;
    // Trace: the outer run starts this block, which starts an inner run; the first quit ends that
    // inner run only, and the quit posted afterwards ends the outer run.
    loop.post([&] {
        loop.post([&] {
            order.push_back("quitting inner");
            loop.quit();
        });
        // The condition is never true, so only quit ends this run.
        loop.runNested([] { return false; });
        order.push_back("inner ended");
        loop.post([&] {
            order.push_back("quitting outer");
            loop.quit();
        });
    });
    // If quit ended every run at once, the block posting "quitting outer" would never run and the
    // order would lack it.
    loop.runNested([] { return false; });
    EXPECT_EQ(order, (std::vector<std::string>{"quitting inner", "inner ended", "quitting outer"}));
}

TEST(RunLoopDriver, DrainRunsWhatIsQueuedAndWhatThatPosts) {
    RunLoopDriver loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    // drain counts the blocks it ran, including ones posted while draining: 1 and 2 were queued, 1
    // posted 3, so 3; a second drain finds nothing and returns 0.
    EXPECT_EQ(loop.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(loop.drain(), 0u);
}

TEST(RunLoopDriver, RunUntilGivesUpAtTheRealLimit) {
    RunLoopDriver loop;
    // The condition never holds, so the call gives up after one real millisecond and returns
    // false.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 1ms));
}

TEST(RunLoopDriver, RunUntilNoticesAConditionSetByAnotherThread) {
    RunLoopDriver loop;
    std::atomic<bool> flag{false};
    std::thread setter([&] { flag = true; });
    // The setter may finish before or during the run; either way the condition is re-checked and
    // the call returns true.
    EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, kxptest::scaled(20s)));
    setter.join();
}

TEST(RunLoopDriver, DestroyingItDropsQueuedBlocksUnrun) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    bool ran = false;
    {
        RunLoopDriver loop;
        // The block's copy of captured becomes its sole owner after the reset below, so watch
        // expires only when the queue destroys the unrun block.
        loop.post([&ran, captured] { ran = true; });
        captured.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ran);
}

TEST(Timer, RepeatingTimerFiresInsideANestedRunUnderFakeClock) {
    FakeClock clock;
    int fired = 0;
    // Keeping the returned timer alive matters: a destroyed timer stops firing, as the
    // StoppedTimer test shows.
    auto timer = Timer::schedule(mainQueue(), 1s, true, [&] { ++fired; });

    // Each step checks how often the timer fired so far, advances, and queues the next step
    // behind whatever the advance posted. They all run inside the nested run below.
    struct Step {
        Clock::Duration advance;
        int firedBefore;
    };
    // Trace of fake time: 999ms, 1000ms (first fire), 1999ms, 2000ms (second), 3000ms (third);
    // each step records the count before its own advance, giving 0, 0, 1, 1, 2.
    const std::vector<Step> steps = {{999ms, 0}, {1ms, 0}, {999ms, 1}, {1ms, 1}, {1s, 2}};
    std::vector<int> firedSeen;
    bool inNested = false;
    int stepsInNested = 0;
    // The std::function captures itself by reference so each step can queue the next one.
    std::function<void(std::size_t)> step = [&](std::size_t k) {
        firedSeen.push_back(fired);
        if (inNested) ++stepsInNested;
        clock.advance(steps[k].advance);
        // Posting after the advance puts the next step behind any fire the advance posted, so that
        // step sees the new count.
        if (k + 1 < steps.size()) mainQueue()->async([&, k] { step(k + 1); });
    };

    bool nestedReturned = false;
    int firedAfterNested = -1;
    mainQueue()->async([&] {
        mainQueue()->async([&] { step(0); });
        inNested = true;
        // Ends once the third fire, posted by the last step's advance to 3000ms, has run inside
        // this nested run.
        mainLoopDriver()->runNested([&] { return fired >= 3; });
        inNested = false;
        firedAfterNested = fired;
        nestedReturned = true;
    });
    // Driving the outer loop runs the block above and with it the whole nested run.
    ASSERT_TRUE(MainQueue::runUntil([&] { return nestedReturned; }));

    std::vector<int> expected;
    for (const auto& s : steps) expected.push_back(s.firedBefore);
    EXPECT_EQ(firedSeen, expected);  // never before a deadline, once at each
    EXPECT_EQ(stepsInNested, int(steps.size()));
    EXPECT_EQ(firedAfterNested, 3);

    // At 3999ms the next deadline, 4000ms, has not come, so the count stays 3; one more
    // millisecond fires the fourth time.
    clock.advance(999ms);
    MainQueue::drain();
    EXPECT_EQ(fired, 3);
    clock.advance(1ms);
    MainQueue::drain();
    EXPECT_EQ(fired, 4);
}

TEST(Timer, OneShotFiresOnceAtItsDeadlineAndThenIsInvalid) {
    FakeClock clock;
    int fired = 0;
    // One-shot with a two-second delay: nothing at 1999ms, one fire at 2000ms, none after.
    auto timer = Timer::schedule(mainQueue(), 2s, false, [&] { ++fired; });
    EXPECT_TRUE(timer->isValid());
    clock.advance(1999ms);
    MainQueue::drain();
    EXPECT_EQ(fired, 0);
    clock.advance(1ms);
    MainQueue::drain();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    clock.advance(10s);
    MainQueue::drain();
    EXPECT_EQ(fired, 1);
    // The clock holds no deadline for the spent timer any more.
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(Timer, StoppedTimerRunsNoBlockAfterwards) {
    struct Case {
        const char* name;
        bool firedButNotRun;  // stopped while a fire is already posted
        bool destroy;
    };
    const Case cases[] = {
        {"invalidate", false, false},
        {"destroy", false, true},
        {"invalidate with a fire posted", true, false},
        {"destroy with a fire posted", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        int fired = 0;
        auto timer = Timer::schedule(mainQueue(), 1s, true, [&] { ++fired; });
        clock.advance(1s);
        MainQueue::drain();
        ASSERT_EQ(fired, 1);
        // One more second posts a second fire to the main queue that has not been drained;
        // stopping the timer must also keep that posted block from running.
        if (c.firedButNotRun) clock.advance(1s);
        if (c.destroy) timer.reset();
        else timer->invalidate();
        // Stopping removes the timer's deadline from the clock at once, before any drain.
        EXPECT_EQ(clock.timerCount(), 0u);
        clock.advance(5s);
        MainQueue::drain();
        EXPECT_EQ(fired, 1);
        // After reset the timer object is gone, so validity is only checked when it was
        // invalidated.
        if (!c.destroy) {
            EXPECT_FALSE(timer->isValid());
        }
    }
}

TEST(Timer, InvalidatingItselfFromItsBlockStopsIt) {
    FakeClock clock;
    int fired = 0;
    // Declared before schedule so the block can capture it by reference and stop its own timer.
    std::shared_ptr<Timer> timer;
    timer = Timer::schedule(mainQueue(), 1s, true, [&] {
        if (++fired == 2) timer->invalidate();
    });
    // A single ten-second advance posts all ten fires before any runs; the second block's
    // invalidate must drop the eight still queued.
    clock.advance(10s);  // ten fires are posted; the second block stops the rest
    MainQueue::drain();
    EXPECT_EQ(fired, 2);
}

TEST(Dispatch, AfterRunsBlocksByDeadline) {
    FakeClock clock;
    std::vector<std::string> order;
    auto main = mainQueue();
    after(3s, main, [&] { order.push_back("3s"); });
    after(1s, main, [&] { order.push_back("1s"); });
    after(2s, main, [&] { order.push_back("2s first"); });
    // The member form with the same delay lines up behind the free-function call: equal deadlines
    // keep posting order.
    main->after(2s, [&] { order.push_back("2s second"); });
    MainQueue::drain();
    EXPECT_TRUE(order.empty());

    // 999ms is before the earliest deadline, so drain runs nothing.
    clock.advance(999ms);
    MainQueue::drain();
    EXPECT_TRUE(order.empty());

    // Now at 2000ms: the 1s block and both 2s blocks are due, in deadline order and then posting
    // order.
    clock.advance(1001ms);
    MainQueue::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"1s", "2s first", "2s second"}));

    // At 3000ms the last block is due.
    clock.advance(1s);
    MainQueue::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"1s", "2s first", "2s second", "3s"}));
}

TEST(Dispatch, AfterWithoutDelayIsPlainAsync) {
    FakeClock clock;
    bool ran = false;
    // A zero delay posts at once, so drain runs it without the clock moving.
    after(0s, mainQueue(), [&] { ran = true; });
    MainQueue::drain();
    EXPECT_TRUE(ran);
}

TEST(Dispatch, WorkerSleepEndsOnlyWhenFakeTimePasses) {
    FakeClock clock;
    auto deadline = clock.monotonic() + 10s;
    auto released = std::make_shared<Counter>();
    globalQueue()->async([released, deadline] {
        // Sleeps on the current clock, which here is the fake one, so only advances end it.
        Clock::current().sleepUntil(deadline);
        released->add();
    });
    // Waits until the worker is actually asleep, so the checks after 9999ms test the sleep and not
    // a block that has not started.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(9999ms);
    EXPECT_EQ(released->value(), 0);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    // Reaching the deadline exactly releases the sleeper; the real-time wait allows for the worker
    // thread to run.
    clock.advance(1ms);
    EXPECT_TRUE(released->waitAtLeast(1));
}

TEST(Dispatch, ConcurrentPerformRunsEveryIndexExactlyOnce) {
    // Zero checks the call returns with nothing to do, one and seven small counts, 5000 a spread
    // over many threads; the atomic counts catch an index run twice.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(5000)}) {
        SCOPED_TRACE(n);
        std::vector<std::atomic<int>> counts(n);
        concurrentPerform(n, [&](std::size_t i) { ++counts[i]; });
        EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.load() == 1; }));
    }
}

TEST(Dispatch, ConcurrentPerformUsesSeveralThreads) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread: nothing to spread over";
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::thread::id> threads;
    bool gaveUp = false;
    // Each call takes the lock, records its thread, and waits for a second thread; wait_for
    // releases the lock, so other threads can enter meanwhile.
    concurrentPerform(64, [&](std::size_t) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        arrived.notify_all();
        // Hold this index until a second thread shows up; a single-threaded run gives up once.
        if (!gaveUp && !arrived.wait_for(lock, kxptest::scaled(20s), [&] { return threads.size() >= 2; })) gaveUp = true;
    });
    EXPECT_GE(threads.size(), 2u);
    EXPECT_FALSE(gaveUp);
}

TEST(Dispatch, ConcurrentPerformPassesAnExceptionBack) {
    std::atomic<int> ran{0};
    EXPECT_THROW(concurrentPerform(100,
                                   [&](std::size_t i) {
                                       ++ran;
                                       // concurrentPerform rethrows this exception to its caller;
                                       // how many other indices ran first is not fixed, so only at
                                       // least one is checked.
                                       if (i == 3) throw std::runtime_error("index 3");
                                   }),
                 std::runtime_error);
    EXPECT_GE(ran.load(), 1);
}

TEST(Dispatch, GlobalQueueKeepsStartingBlocksWhileOthersBlock) {
    // More blocks than hardware threads, each waiting until all have started: a fixed-size pool
    // would never start the last ones.
    const int n = int(std::min(std::max(2u, std::thread::hardware_concurrency()) + 4, 48u));
    auto started = std::make_shared<Counter>();
    auto finished = std::make_shared<Counter>();
    for (int i = 0; i < n; ++i) {
        globalQueue(QoS::utility)->async([started, finished, n] {
            started->add();
            // Each block holds its pool thread until all n have started, so the last blocks only
            // start if the pool adds threads.
            started->waitAtLeast(n);
            finished->add();
        });
    }
    EXPECT_TRUE(finished->waitAtLeast(n));
}

TEST(Dispatch, GlobalQueueFinishesABurstOfBlocksThatEachWaitForALaterOne) {
    // Far more waiting blocks than processors: the last block only runs if threads are added past
    // one per processor, and then the chain unwinds from the back.
    const int n = int(std::min(2 * std::max(1u, std::thread::hardware_concurrency()) + 4, 60u));
    auto ran = std::make_shared<std::vector<Counter>>(n);
    auto finished = std::make_shared<Counter>();
    auto gaveUp = std::make_shared<Counter>();
    for (int i = 0; i < n; ++i) {
        globalQueue()->async([ran, finished, gaveUp, i, n] {
            // Block i waits for block i+1 to run; the last block waits for nobody, so once it runs
            // the waits end from the back, and a timed-out wait is counted as giving up.
            if (i + 1 < n && !(*ran)[i + 1].waitAtLeast(1)) gaveUp->add();
            (*ran)[i].add();
            finished->add();
        });
    }
    // A longer limit than the default, since the whole chain has to start before any block can
    // finish.
    EXPECT_TRUE(finished->waitAtLeast(n, 120s));
    EXPECT_EQ(gaveUp->value(), 0);
}

TEST(SerialQueue, RunsBlocksOneAtATimeInPostingOrder) {
    auto queue = makeSerialQueue("serial-test");
    EXPECT_EQ(queue->label(), "serial-test");
    EXPECT_TRUE(queue->isSerial());
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            // active above one would mean two blocks overlapped; order has no lock, which only
            // works because the queue runs one block at a time.
            if (++active > 1) overlapped = true;
            order.push_back(i);
            --active;
        });
    }
    // An empty sync acts as a barrier: it returns after every block posted before it has run.
    queue->sync([] {});
    std::vector<int> expected(500);
    for (int i = 0; i < 500; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, KeepsEachPostingThreadsOrder) {
    auto queue = makeSerialQueue("serial-threads");
    auto seen = postFromThreads(queue, 4, 200, [&] { queue->sync([] {}); });
    expectPerThreadOrder(seen, 4, 200);
}

TEST(SerialQueue, SyncRunsAfterEarlierBlocksOffTheCallingThread) {
    auto queue = makeSerialQueue("serial-sync");
    Semaphore gate;
    int value = 0;
    // Holds the queue until the opener thread signals the gate, so the sync below has to wait
    // behind it.
    queue->async([&] {
        gate.wait();
        value = 1;
    });
    std::thread opener([&] { gate.signal(); });
    int seen = -1;
    std::thread::id ranOn;
    // Runs on the queue's thread after the gated block, so it sees value 1 and a thread other than
    // the caller's.
    queue->sync([&] {
        seen = value;
        ranOn = std::this_thread::get_id();
    });
    opener.join();
    EXPECT_EQ(seen, 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // sync rethrows the block's exception to the caller.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // An exception from an async block is reported and the queue carries on, as the next sync
    // shows.
    queue->async([] { throw std::runtime_error("reported, not fatal"); });
    queue->sync([&] { value = 2; });  // still usable after a failed block
    EXPECT_EQ(value, 2);
}

TEST(Group, NotifyRunsOnceTheLastMemberLeaves) {
    Group group;
    int notified = 0;
    group.enter();
    group.enter();
    // Registered while two members remain; it must not run until both have left.
    group.notify(mainQueue(), [&] { ++notified; });
    group.leave();
    MainQueue::drain();
    EXPECT_EQ(notified, 0);
    group.leave();
    MainQueue::drain();
    EXPECT_EQ(notified, 1);

    // The group is already empty, so notify posts the block without waiting for a leave.
    group.notify(mainQueue(), [&] { ++notified; });  // already empty: posted at once
    MainQueue::drain();
    EXPECT_EQ(notified, 2);
}

TEST(Group, WaitReturnsAfterEveryAsyncMemberFinished) {
    Group group;
    auto gate = std::make_shared<Semaphore>();
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 3; ++i) {
        // group.async counts each block as a member until it has finished, so wait below covers
        // all three.
        group.async(globalQueue(), [gate, finished] {
            gate->wait();
            ++*finished;
        });
    }
    std::thread opener([gate] {
        for (int i = 0; i < 3; ++i) gate->signal();
    });
    // Returns only after the opener has signalled three times and each block has counted itself.
    group.wait();
    EXPECT_EQ(finished->load(), 3);
    opener.join();
    // An empty group answers a zero timeout with true.
    EXPECT_TRUE(group.waitFor(0s));
}

namespace {

// Runs `wait` (a five-second timed wait that nobody ends) on a thread and checks that it gives up
// only once fake time has passed five seconds.
void expectFiveFakeSecondTimeOut(const std::function<bool()>& wait) {
    FakeClock clock;
    std::atomic<int> result{-1};
    // result stays -1 until wait returns, then becomes 1 for true or 0 for false.
    std::thread waiter([&] { result = wait() ? 1 : 0; });
    // Ensures the wait has begun before any advance, so the advances measure the timed wait
    // itself.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(4999ms);
    // At 4999ms the wait is still sleeping and has not returned.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    clock.advance(1ms);
    waiter.join();
    EXPECT_EQ(result, 0);
}

}  // namespace

TEST(Group, WaitForTimesOutOnlyAfterFakeTimePasses) {
    Group group;
    group.enter();
    // The group keeps one member throughout, so only the timeout can end this wait.
    expectFiveFakeSecondTimeOut([&] { return group.waitFor(5s); });
    group.leave();
    // A fresh fake clock: the empty group returns true without any advance.
    FakeClock clock;
    EXPECT_TRUE(group.waitFor(5s));
}

TEST(Group, WaitForWithTheLargestTimeOutWaitsUntilEmpty) {
    Group group;
    group.enter();
    std::thread leaver([&] { group.leave(); });
    // The largest duration must not end the wait early or fail; the leaver empties the group and
    // the call returns true.
    EXPECT_TRUE(group.waitFor(Clock::Duration::max()));
    leaver.join();
}

TEST(Group, WaitForEndsWhenTheGroupEmpties) {
    FakeClock clock;
    Group group;
    group.enter();
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = group.waitFor(5s) ? 1 : 0; });
    ASSERT_TRUE(clock.waitForSleepers(1));
    // The leave ends the five-second wait without fake time moving, so the result is true.
    group.leave();
    waiter.join();
    EXPECT_EQ(result, 1);
}

TEST(Semaphore, WaitForTimesOutOnlyAfterFakeTimePasses) {
    Semaphore semaphore;
    expectFiveFakeSecondTimeOut([&] { return semaphore.waitFor(5s); });
}

TEST(Semaphore, CountsSignalsAndWaits) {
    FakeClock clock;
    // Starts with a count of two: two zero-timeout waits succeed, the third fails, and a signal
    // allows one more.
    Semaphore semaphore(2);
    EXPECT_TRUE(semaphore.waitFor(0s));
    EXPECT_TRUE(semaphore.waitFor(0s));
    EXPECT_FALSE(semaphore.waitFor(0s));
    semaphore.signal();
    EXPECT_TRUE(semaphore.waitFor(0s));

    std::atomic<int> result{-1};
    std::thread waiter([&] { result = semaphore.waitFor(5s) ? 1 : 0; });
    ASSERT_TRUE(clock.waitForSleepers(1));
    // The sleeping waiter takes this signal, so the count is back at zero afterwards.
    semaphore.signal();
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(semaphore.waitFor(0s));  // the waiter took the signal
}

TEST(OperationQueue, NeverRunsMoreThanMaxConcurrentAtOnce) {
    struct Gauge {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int peak = 0;
        int finished = 0;
        // tickets is how many operations may finish; the test hands them out one at a time.
        int tickets = 0;
    };
    auto gauge = std::make_shared<Gauge>();
    constexpr int total = 6;
    // At most two operations run at once, as maxConcurrentOperationCount confirms.
    OperationQueue queue(2);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 2);
    // Lets every operation go if the test stops early, so the queue's destructor does not hang.
    struct OpenGate {
        std::shared_ptr<Gauge> gauge;
        // Declared after the queue, so this destructor runs first and releases every waiting
        // operation before the queue's destructor waits for them; 1000 tickets exceed any number
        // still waiting.
        ~OpenGate() {
            std::lock_guard lock(gauge->mutex);
            gauge->tickets = 1'000;
            gauge->changed.notify_all();
        }
    } openGate{gauge};

    for (int i = 0; i < total; ++i) {
        queue.addOperation([gauge] {
            std::unique_lock lock(gauge->mutex);
            gauge->peak = std::max(gauge->peak, ++gauge->running);
            gauge->changed.notify_all();
            // Each operation counts itself running, then waits for a ticket before finishing.
            gauge->changed.wait(lock, [&] { return gauge->tickets > 0; });
            --gauge->tickets;
            --gauge->running;
            ++gauge->finished;
            gauge->changed.notify_all();
        });
    }
    // Nothing can finish yet, with no tickets given, so all six count as running or pending.
    EXPECT_EQ(queue.operationCount(), std::size_t(total));

    // Release one operation at a time, each time once the queue has refilled its two slots.
    for (int done = 0; done < total; ++done) {
        std::unique_lock lock(gauge->mutex);
        ASSERT_TRUE(gauge->changed.wait_for(lock, kxptest::scaled(20s), [&] {
            // After done releases the queue has refilled its two slots, or only the rest remain:
            // after 5 finished, min(2, 1) means one running.
            return gauge->finished == done && gauge->running == std::min(2, total - done);
        })) << "after " << done << " finished, running " << gauge->running;
        ++gauge->tickets;
        gauge->changed.notify_all();
    }
    queue.waitUntilAllOperationsAreFinished();
    // The peak shows no more than two ever ran at once.
    EXPECT_EQ(gauge->peak, 2);
    EXPECT_EQ(gauge->finished, total);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, CancelAllDropsPendingOperationsAndFlagsRunningOnes) {
    class GatedOperation : public Operation {
    public:
        void main() override {
            // Signals that it runs, then waits, so cancelling happens while it is in progress.
            started.signal();
            gate.wait();
            // A running operation is only flagged; it sees the flag when it checks after the gate
            // opens.
            sawCancel = isCancelled();
        }
        Semaphore started;
        Semaphore gate;
        bool sawCancel = false;
    };
    auto first = std::make_shared<GatedOperation>();
    auto laterRan = std::make_shared<std::atomic<int>>(0);
    // One slot, so the three later operations stay pending behind the gated one.
    OperationQueue queue(1);
    queue.addOperation(first);
    std::vector<std::shared_ptr<Operation>> later;
    for (int i = 0; i < 3; ++i) later.push_back(queue.addOperation([laterRan] { ++*laterRan; }));
    first->started.wait();
    // One running plus three pending.
    EXPECT_EQ(queue.operationCount(), 4u);

    // Pending operations are marked cancelled and finished and leave the queue at once; the
    // running one stays counted until it ends.
    queue.cancelAllOperations();
    for (const auto& op : later) {
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
    }
    EXPECT_EQ(queue.operationCount(), 1u);
    EXPECT_FALSE(first->isFinished());

    first->gate.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(first->sawCancel);
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(laterRan->load(), 0);
    EXPECT_EQ(queue.operationCount(), 0u);

    // The queue itself keeps working.
    auto fresh = queue.addOperation([laterRan] { ++*laterRan; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(fresh->isFinished());
    EXPECT_FALSE(fresh->isCancelled());
    EXPECT_EQ(laterRan->load(), 1);
}

TEST(OperationQueue, SingleSlotRunsOperationsInOrderAndDestructorWaits) {
    auto order = std::make_shared<std::vector<int>>();
    {
        OperationQueue queue(1);
        // One slot runs operations one at a time in order, so order needs no lock; the queue's
        // destructor at the closing brace waits for all twenty.
        for (int i = 0; i < 20; ++i) queue.addOperation([order, i] { order->push_back(i); });
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(*order, expected);
}

// An owner released from inside one of its queue's operations destroys the queue there.
TEST(OperationQueue, AnOperationMayDestroyItsOwnQueueAndLaterOnesStillRun) {
    // Allocated on the heap so an operation can delete it.
    auto* queue = new OperationQueue(1);
    Semaphore gate;
    std::promise<void> destroyed;
    std::promise<void> laterRan;
    queue->addOperation([&] {
        gate.wait();
        delete queue;  // waiting for itself here would never end
        destroyed.set_value();
    });
    // Pending when the queue is deleted, yet it still has to run.
    queue->addOperation([&] { laterRan.set_value(); });
    gate.signal();
    // Both promises must be set within the scaled limit.
    EXPECT_EQ(destroyed.get_future().wait_for(kxptest::scaled(std::chrono::seconds(20))), std::future_status::ready);
    EXPECT_EQ(laterRan.get_future().wait_for(kxptest::scaled(std::chrono::seconds(20))), std::future_status::ready);
}

TEST(OperationQueue, CancelledOperationNeverStarts) {
    OperationQueue queue(1);
    Semaphore gate;
    queue.addOperation([&] { gate.wait(); });
    bool ran = false;
    auto op = std::make_shared<BlockOperation>([&] { ran = true; });
    queue.addOperation(op);
    // Cancelled while it waits behind the gated operation, so it must never start yet still count
    // as finished.
    op->cancel();
    gate.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(op->isFinished());
}

TEST(DispatchDeathTest, ShutdownFinishesRunningBlocksDropsTheRestAndIsIdempotent) {
    // threadsafe style starts the child process afresh, so it does not inherit the parent's pool
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = true;
            auto check = [&](bool condition, const char* what) {
                // Collects failures instead of stopping, so every check runs; the exit status
                // reports whether all passed.
                if (!condition) {
                    std::fprintf(stderr, "failed: %s\n", what);
                    ok = false;
                }
            };
            isMainThread();
            auto serial = makeSerialQueue("shutdown");
            auto started = std::make_shared<Semaphore>();
            auto runningFinished = std::make_shared<std::atomic<bool>>(false);
            auto queuedRan = std::make_shared<std::atomic<bool>>(false);
            serial->async([started, runningFinished] {
                started->signal();
                // Still running when shutdown begins; it must be allowed to finish.
                kxptest::RealTimeWait(20s).until([] { return ThreadPool::shared().stopped(); });
                *runningFinished = true;
            });
            serial->async([queuedRan] { *queuedRan = true; });
            Group group;
            group.async(serial, [queuedRan] { *queuedRan = true; });
            auto captured = std::make_shared<int>(0);
            std::weak_ptr<int> mainCapture = captured;
            mainQueue()->async([captured, queuedRan] { *queuedRan = true; });
            captured.reset();
            started->wait();

            shutdown();
            check(*runningFinished, "the running block finished before shutdown returned");
            check(!*queuedRan, "queued blocks were dropped");
            check(mainCapture.expired(), "the main queue's blocks were released");
            check(group.waitFor(0s), "a group whose block was dropped is empty");
            bool ranAfter = false;
            globalQueue()->sync([&] { ranAfter = true; });  // returns: the block is dropped
            serial->async([&] { ranAfter = true; });
            mainQueue()->async([&] { ranAfter = true; });
            check(!ranAfter, "nothing starts after shutdown");
            check(mainLoopDriver() == nullptr, "no main loop after shutdown");
            shutdown();
            std::fflush(stderr);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The rule the pool keeps: no pool block waits for queued work. A block that does (here on a
// semaphore only a queued block signals) would hold the exit for ever once the pool drops the
// queued block; the debug build's check fails loudly instead.
TEST(DispatchDeathTest, APoolBlockWaitingForQueuedWorkFailsLoudlyAtShutdown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            kxptest::exitWhenHung(20s);
            isMainThread();
            auto serial = makeSerialQueue("behind");
            auto waiting = std::make_shared<Semaphore>();
            auto signal = std::make_shared<Semaphore>();
            serial->async([waiting, signal] {
                waiting->signal();
                signal->wait();
            });
            waiting->wait();
            // Queued behind the waiting block on the same serial queue: it can never run.
            serial->async([signal] { signal->signal(); });
            shutdown();
        },
        "waits for a semaphore, which the stopped pool dropped");
}

// A wait for a block that is running (not queued) is no fault: shutdown lets it end.
TEST(DispatchDeathTest, APoolBlockWaitingForARunningBlockEndsAtShutdown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kxptest::exitWhenHung(20s);
            isMainThread();
            auto started = std::make_shared<Semaphore>();
            auto signal = std::make_shared<Semaphore>();
            const pid_t stopping = ::gettid();
            globalQueue()->async([started, signal] {
                started->signal();
                // Waits for a block that is already running, not one still queued.
                signal->wait();
            });
            globalQueue()->async([started, signal, stopping] {
                started->signal();
                // Still running when the pool stops; it signals the waiter once shutdown waits.
                kxptest::RealTimeWait(20s).until(
                    [stopping] { return ThreadPool::shared().stopped() && kxptest::waitsOnAFutex(stopping); });
                signal->signal();
            });
            started->wait();
            started->wait();
            shutdown();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// concurrentPerform waits only for the helpers that began; one still queued finds the call over.
TEST(Dispatch, ConcurrentPerformDoesNotWaitForHelpersStillQueued) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "no helpers with one hardware thread";
    // Every pool thread there may be busy (up to the cap), so helpers stay queued.
    std::promise<void> release;
    auto released = release.get_future().share();
    Counter busy;
    constexpr int kHold = 64;
    // 64 blocks each hold a pool thread until released.
    for (int i = 0; i < kHold; ++i)
        globalQueue()->async([released, &busy] {
            busy.add();
            released.wait();
        });
    ASSERT_TRUE(busy.waitAtLeast(kHold));
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Runs on a thread of its own, so the test can bound it; all eight indices must still run even
    // with helpers stuck in the queue.
    auto call = std::async(std::launch::async, [ran] { concurrentPerform(8, [ran](std::size_t) { ++*ran; }); });
    const bool returned = call.wait_for(kxptest::scaled(20s)) == std::future_status::ready;
    // Releases the pool threads whether the call returned or not, so call.wait below cannot hang.
    release.set_value();
    call.wait();
    EXPECT_TRUE(returned) << "the call waited for helpers that had not begun";
    EXPECT_EQ(ran->load(), 8);
}

namespace {

struct ExitCase {
    const char* name;
    // Runs in a process of its own (the exit happens once per process); 0 when the exit behaved.
    std::function<int()> body;
};

// Runs each case in a process of its own, which must exit with 0.
void expectEachExitBehaves(const std::vector<ExitCase>& cases) {
    for (const auto& c : cases) {
        // Each case's body returns its own non-zero code per failed check, so the exit status
        // tells which check failed.
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                kxptest::exitWhenHung(20s);
                isMainThread();
                const int code = c.body();
                std::fflush(stderr);
                // Without static destruction: a row leaves a pool thread running on purpose.
                std::_Exit(code);
            },
            testing::ExitedWithCode(0), "");
    }
}

}  // namespace

// What the program's exit waits for: a removal under way (held) whole, past the grace; another
// block the grace only, leaving it running when it is stuck; and no hold begins once the exit has
// stopped waiting. Its settling counts queued work as well as running work.
TEST(DispatchDeathTest, TheExitWaitsForHeldBlocksOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<ExitCase> cases = {
        {"a held block that outlasts the grace is waited for",
         [] {
             auto started = std::make_shared<std::promise<void>>();
             auto gate = std::make_shared<std::promise<void>>();
             auto finished = std::make_shared<std::atomic<bool>>(false);
             globalQueue()->async([started, released = gate->get_future().share(), finished] {
                 // The hold marks this block as one the exit waits for, past the grace.
                 const ExitHold holding;
                 started->set_value();
                 released.wait();
                 *finished = true;
             });
             started->get_future().wait();
             // Starts the exit on another thread with a grace of zero.
             kxptest::ExitOnAThread exiting(0ms);
             // Let go only once the exit waits for it, its grace of nothing long passed.
             if (!exiting.waits()) return 11;
             gate->set_value();
             // Whether it then counts as ended depends on how soon its thread leaves the block.
             exiting.result();
             // The exit waited for the held block, so it should have finished before the result
             // came back.
             return *finished ? 0 : 12;
         }},
        {"an unheld block still running after the grace is left to run",
         [] {
             auto started = std::make_shared<std::promise<void>>();
             // Stays alive until the process exits, because destroying the unset promise would end
             // the wait below.
             auto never = std::make_shared<std::promise<void>>();  // kept, never set
             auto finished = std::make_shared<std::atomic<bool>>(false);
             globalQueue()->async([started, stuck = never->get_future().share(), finished] {
                 started->set_value();
                 stuck.wait();
                 *finished = true;
             });
             started->get_future().wait();
             // With no hold, a zero grace ends the wait at once: it reports not ended, and the
             // stuck block never finished.
             const bool ended = shutdownForExit(0ms);
             return !ended && !*finished ? 0 : 13;
         }},
        {"a hold asked for after the exit stopped waiting never begins",
         [] {
             // Nothing is held, so the exit ends at once and the case goes on.
             if (!shutdownForExit(0ms)) return 14;
             auto asking = std::make_shared<std::atomic<pid_t>>(0);
             std::thread([asking] {
                 *asking = ::gettid();
                 const ExitHold late;
                 std::_Exit(15);  // the hold began
             }).detach();
             // Passes when the thread blocks on a futex before reaching _Exit(15); the thread is
             // detached because it never ends.
             return kxptest::spinUntil([&] { return *asking != 0 && kxptest::waitsOnAFutex(*asking); }) ? 0 : 16;
         }},
        {"settling waits for a block that is still queued",
         [] {
             auto ran = std::make_shared<std::atomic<bool>>(false);
             globalQueue()->async([ran] { *ran = true; });
             // Settling counts the queued block as pending work, so it returns true only after the
             // block has run.
             const bool settled = settleForExit(20s);
             return settled && *ran ? 0 : 17;
         }},
    };
    expectEachExitBehaves(cases);
}

// The exit's wait for a removal under way ends: when the removal ends, when the bound has passed on
// the clock, or at once once abandoned (another termination signal, the session's end). Then it
// names what was still under way, by the name the hold gave last, and no hold begins afterwards.
TEST(DispatchDeathTest, TheExitsWaitForHeldBlocksEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each call starts closeExitHolds with a 60-second bound on a thread of its own and returns
    // its future.
    const auto closing = [] { return std::async(std::launch::async, [] { return closeExitHolds(60s); }); };
    // Checks whether the close has ended without waiting.
    const auto ready = [](std::future<ExitHoldsClosed>& closed) { return closed.wait_for(0s) == std::future_status::ready; };
    const std::vector<ExitCase> cases = {
        {"it ends when the held block does",
         [&] {
             FakeClock clock;
             // optional so the hold can end mid-case through reset.
             std::optional<ExitHold> holding(std::in_place);
             nameExitHold(*holding, "the removal of 3 items");
             auto closed = closing();
             // The close must be sleeping on the fake clock before the hold ends or time moves.
             if (!clock.waitForSleepers(1)) return 21;
             holding.reset();
             // The hold ended, so the close reports ended with nothing still under way.
             const auto result = closed.get();
             return result.end == ExitHoldsClosed::End::ended && result.underWay.empty() ? 0 : 22;
         }},
        {"the bound ends it, naming what was under way",
         [&] {
             FakeClock clock;
             const ExitHold holding;
             nameExitHold(holding, "the removal of 3 items");
             // A second name replaces the first; only this one is reported.
             nameExitHold(holding, "RemoveFiles.scpt kxp-script-helper remove_files (process 12)");
             auto closed = closing();
             if (!clock.waitForSleepers(1)) return 23;
             // 59 seconds is short of the 60-second bound, so the close must still be waiting.
             clock.advance(59s);
             if (ready(closed)) return 24;
             // Reaching 60 seconds ends the close as timed out, naming the hold by its last name.
             clock.advance(1s);
             const auto result = closed.get();
             if (result.end != ExitHoldsClosed::End::timedOut) return 25;
             return result.underWay == std::vector<std::string>{"RemoveFiles.scpt kxp-script-helper remove_files (process 12)"} ? 0 : 26;
         }},
        {"abandoning ends it at once, saying why",
         [&] {
             FakeClock clock;
             const ExitHold holding;
             nameExitHold(holding, "the move to the Trash of 1 items");
             auto closed = closing();
             if (!clock.waitForSleepers(1)) return 27;
             // Abandoning ends the close at once without fake time moving, and the reason comes
             // back word for word.
             abandonExitHolds("another termination signal (15)");
             if (closed.wait_for(kxptest::scaled(20s)) != std::future_status::ready) return 28;
             const auto result = closed.get();
             if (result.end != ExitHoldsClosed::End::abandoned) return 29;
             if (result.abandonedBecause != "another termination signal (15)") return 30;
             return result.underWay == std::vector<std::string>{"the move to the Trash of 1 items"} ? 0 : 31;
         }},
        {"no hold begins once it gave up",
         [&] {
             FakeClock clock;
             const ExitHold holding;
             // Abandoned before any close starts, so closing returns abandoned right away even
             // with a hold present.
             abandonExitHolds("the session ended (hangup)");
             if (closing().get().end != ExitHoldsClosed::End::abandoned) return 32;
             auto asking = std::make_shared<std::atomic<pid_t>>(0);
             std::thread([asking] {
                 *asking = ::gettid();
                 // Once the close has given up, a new hold never begins; this thread must block
                 // rather than reach _Exit(33).
                 const ExitHold late;
                 std::_Exit(33);  // the hold began
             }).detach();
             return kxptest::spinUntil([&] { return *asking != 0 && kxptest::waitsOnAFutex(*asking); }) ? 0 : 34;
         }},
    };
    expectEachExitBehaves(cases);
}
