#include <gtest/gtest.h>

#include <signal.h>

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
