#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <future>
#include <vector>

#include "KXPelorin/Main/Entry/TerminationSignals.h"
#include "Platform/Dispatch.h"
#include "support/MainQueue.h"

using kxptest::MainQueue;

namespace {

class TerminationSignalsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TerminationSignals::install()); }
    void TearDown() override { TerminationSignals::uninstall(); }

    std::vector<int> received;
    bool onMainThread = true;
};

}  // namespace

TEST_F(TerminationSignalsTest, EachTerminationSignalReachesTheHandlerOnTheMainThread) {
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        received.clear();
        TerminationSignals watcher([this](int n) {
            received.push_back(n);
            onMainThread = onMainThread && platform::dispatch::isMainThread();
        });

        ASSERT_EQ(raise(signalNumber), 0);  // the process survives: the handler only writes the pipe

        ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
        EXPECT_EQ(received, std::vector<int>{signalNumber});
        EXPECT_TRUE(onMainThread);
    }
}

TEST_F(TerminationSignalsTest, OnlyTheFirstSignalIsHandled) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    raise(SIGTERM);
    raise(SIGINT);
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
    raise(SIGHUP);
    MainQueue::drain();
    EXPECT_EQ(received, std::vector<int>{SIGTERM});
}

TEST_F(TerminationSignalsTest, SignalBeforeTheWatcherExistsWaitsForIt) {
    raise(SIGHUP);
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<int>{SIGHUP});
}

// A main thread held in a lookup never reads the pipe (here it runs no loop): the watch ends the
// wait for it with the signal's number.
TEST_F(TerminationSignalsTest, AWatchLeavesWhenTheMainThreadDoesNotTakeTheSignal) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    std::promise<int> left;
    MainThreadWatch watch(std::chrono::milliseconds(50), std::chrono::hours(1), [&](int n) { left.set_value(n); });

    ASSERT_EQ(raise(SIGTERM), 0);

    auto leaving = left.get_future();
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(leaving.get(), SIGTERM);
    EXPECT_TRUE(received.empty());
}

// The loop took the signal, but the exit stops on its way (a lock that a thread held in the file
// system keeps): the watch ends the wait once the exit's limit has passed.
TEST_F(TerminationSignalsTest, AWatchLeavesWhenTheExitDoesNotEndAfterTheLoopTookTheSignal) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    std::promise<int> left;
    MainThreadWatch watch(std::chrono::hours(1), std::chrono::milliseconds(50), [&](int n) { left.set_value(n); });

    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));

    auto leaving = left.get_future();
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(leaving.get(), SIGINT);
    EXPECT_EQ(received, std::vector<int>{SIGINT});
}
