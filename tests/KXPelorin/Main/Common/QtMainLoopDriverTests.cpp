/*
 * Tests the main-queue driver installed for the Qt event loop, using only the dispatch API plus
 * one directly built driver. Blocks are posted with async or sync, and the test thread then pumps
 * the loop through runUntil or runNested until a condition holds. The tests check that blocks run
 * on the main thread in posting order and are released after running. They also cover delivery
 * inside a modal dialog's loop, repeating timers under a fake clock, quit ending only the
 * innermost nested run, the runUntil time limit, and dropping queued blocks when a driver is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KXPelorin/Main/Common/QtMainLoopDriver.h"
#include "Platform/Dispatch.h"
#include "support/FakeClock.h"
#include "support/RealTimeWait.h"

using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

namespace {

// Pumps the main loop until done returns true or a 20-second limit passed through kxptest::scaled
// runs out; the bool comes straight from the driver, so ASSERT_TRUE fails on a timeout instead of
// hanging.
bool runUntil(const std::function<bool()>& done) { return dispatch::mainLoopDriver()->runUntil(done, kxptest::scaled(20s)); }

}  // namespace

TEST(QtMainLoopDriver, IsTheInstalledDriverOfTheMainQueue) {
    EXPECT_NE(dynamic_cast<QtMainLoopDriver*>(dispatch::mainLoopDriver().get()), nullptr);
    EXPECT_TRUE(dispatch::isMainThread());
}

TEST(QtMainLoopDriver, RunsBlocksInPostingOrder) {
    std::vector<int> ran;
    // Each block captures its own i by value, so ran ends as 0..99 only if blocks run in the order
    // they were posted.
    for (int i = 0; i < 100; ++i) dispatch::mainQueue()->async([&ran, i] { ran.push_back(i); });
    ASSERT_TRUE(runUntil([&] { return ran.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(QtMainLoopDriver, RunsBlocksPostedFromWorkersOnTheMainThreadInEachWorkersOrder) {
    constexpr int workers = 4, perWorker = 200;
    std::vector<std::vector<int>> seen(workers);
    // Atomic so that a block running off the main thread could set it without a data race.
    std::atomic<bool> offMain{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWorker; ++i)
                dispatch::mainQueue()->async([&, w, i] {
                    if (!dispatch::isMainThread()) offMain = true;
                    seen[w].push_back(i);
                });
        });
    // Joining first queues all 800 blocks before the loop runs, so the blocks of the four workers
    // are interleaved and only each worker's own order can be checked.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(runUntil([&] {
        for (auto& s : seen)
            if (s.size() != perWorker) return false;
        return true;
    }));
    EXPECT_FALSE(offMain);
    for (auto& s : seen)
        for (int i = 0; i < perWorker; ++i) EXPECT_EQ(s[i], i);
}

TEST(QtMainLoopDriver, DestroysEachBlockAfterRunningIt) {
    auto token = std::make_shared<int>(0);
    // The posted block holds the only strong reference, so watch expires only if the driver
    // destroys the block once it has run.
    std::weak_ptr<int> watch = token;
    bool ran = false;
    dispatch::mainQueue()->async([token = std::move(token), &ran] { ran = true; });
    ASSERT_TRUE(runUntil([&] { return ran; }));
    EXPECT_TRUE(watch.expired());
}

TEST(QtMainLoopDriver, RunsABlockPostedWhileAModalDialogIsOpenInsideIt) {
    QDialog dialog;
    bool ranInside = false;
    std::vector<int> order;
    dispatch::mainQueue()->async([&] { order.push_back(1); });
    // dialog.exec() starts its own event loop inside this block; block 3 is posted just before it,
    // so it can only run, and close the dialog, if the driver keeps delivering blocks inside that
    // nested loop.
    dispatch::mainQueue()->async([&] {
        order.push_back(2);
        // Posted from inside the dialog's own loop.
        dispatch::mainQueue()->async([&] {
            ranInside = dialog.isVisible();
            order.push_back(3);
            dialog.accept();
        });
        dialog.exec();
        order.push_back(4);
    });
    ASSERT_TRUE(runUntil([&] { return order.size() == 4; }));
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(QtMainLoopDriver, FiresARepeatingTimerInsideANestedRunUnderTheFakeClock) {
    kxptest::FakeClock clock;
    int fired = 0;
    // With a 1s repeating timer, advancing the fake clock by 3s should yield exactly 3 fires in
    // the nested run, and a further 2s brings the count to 5.
    auto timer = dispatch::Timer::schedule(dispatch::mainQueue(), 1s, true, [&] { ++fired; });
    clock.advance(3s);
    dispatch::mainLoopDriver()->runNested([&] { return fired == 3; });
    EXPECT_EQ(fired, 3);
    clock.advance(2s);
    dispatch::mainLoopDriver()->runNested([&] { return fired == 5; });
    EXPECT_EQ(fired, 5);
    // Stops the timer before fired, captured by reference, goes out of scope.
    timer->invalidate();
}

TEST(QtMainLoopDriver, SyncFromAWorkerRunsOnTheMainThreadAndWaits) {
    std::atomic<bool> done{false};
    bool onMain = false;
    int value = 0;
    // sync blocks this worker until the main thread has run the block, so done is set only after
    // value and onMain have been written.
    std::thread worker([&] {
        dispatch::mainQueue()->sync([&] {
            onMain = dispatch::isMainThread();
            value = 42;
        });
        done = true;
    });
    // The join comes after runUntil because the worker stays blocked in sync until the main thread
    // pumps; joining first would wait forever.
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(value, 42);
}

TEST(QtMainLoopDriver, QuitEndsTheInnermostNestedRun) {
    std::vector<std::string> steps;
    bool finished = false;
    bool stuck = false;
    // Only ends a stuck test: every loop of the thread leaves.
    QTimer::singleShot(kxptest::scaled(20s), [&stuck] {
        stuck = true;
        QCoreApplication::exit(1);
    });
    dispatch::mainQueue()->async([&] {
        dispatch::mainQueue()->async([&] {
            steps.push_back("quit");
            dispatch::mainLoopDriver()->quit();
        });
        // The predicate is never true, so only the quit posted just above can end this inner run.
        dispatch::mainLoopDriver()->runNested([] { return false; });
        steps.push_back("inner run ended");
        dispatch::mainQueue()->async([&] {
            steps.push_back("outer run goes on");
            finished = true;
        });
    });

    // finished is set by a block posted after the inner run returns, so the outer runUntil must
    // still be running when quit ends the inner one.
    EXPECT_TRUE(runUntil([&] { return finished; }));
    EXPECT_FALSE(stuck);
    EXPECT_EQ(steps, (std::vector<std::string>{"quit", "inner run ended", "outer run goes on"}));
}

TEST(QtMainLoopDriver, RunUntilGivesUpAfterTheRealLimitAndSaysSo) {
    // The condition never holds, so runUntil has to return false once 10ms of real time have
    // passed.
    EXPECT_FALSE(dispatch::mainLoopDriver()->runUntil([] { return false; }, 10ms));
}

TEST(QtMainLoopDriver, RunUntilNoticesAConditionAWorkerFlips) {
    std::atomic<bool> flag{false};
    // The worker posts nothing to the main queue, so runUntil must re-check the condition on its
    // own rather than wait for a block.
    std::thread worker([&] { flag = true; });
    EXPECT_TRUE(runUntil([&] { return flag.load(); }));
    worker.join();
}

TEST(QtMainLoopDriver, DropsQueuedBlocksWhenDestroyed) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        // A local driver, separate from the installed one; its queued block never gets a chance to
        // run before the scope ends.
        QtMainLoopDriver driver;
        driver.post([token = std::move(token)] { FAIL() << "ran after its loop went away"; });
    }
    EXPECT_TRUE(watch.expired());
    // Pumps pending Qt events after the driver is gone, so a block that still reached the loop
    // would hit the FAIL inside it.
    QCoreApplication::processEvents();
}
