#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "KXPelorin/Main/Entry/TerminationSignals.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"
#include "Platform/UniqueFd.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"

using kxptest::MainQueue;

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Only fails a stuck test.
constexpr auto kHangGuard = std::chrono::seconds(60);

// To the process, as kill(1) sends it: the kernel gives it to a thread that does not block it.
int sendToProcess(int signalNumber) { return ::kill(::getpid(), signalNumber); }

// What a watch's leave was called with.
struct Left {
    int signalNumber;
    HeldAt where;
    bool operator==(const Left&) const = default;
};

void PrintTo(const Left& left, std::ostream* out) {
    *out << "signal " << left.signalNumber << " held at " << static_cast<int>(left.where);
}

std::vector<int> blockedOfThisThread() {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::vector<int> blocked;
    for (int signalNumber : kTerminationSignals)
        if (sigismember(&mask, signalNumber) == 1) blocked.push_back(signalNumber);
    return blocked;
}

class TerminationSignalsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TerminationSignals::install()); }
    void TearDown() override { TerminationSignals::uninstall(); }

    std::vector<int> received;
    bool onMainThread = true;
};

}  // namespace

TEST_F(TerminationSignalsTest, EachTerminationSignalReachesTheHandlerOnTheMainThread) {
    for (int signalNumber : kTerminationSignals) {
        SCOPED_TRACE(signalNumber);
        received.clear();
        TerminationSignals watcher([this](int n) {
            received.push_back(n);
            onMainThread = onMainThread && platform::dispatch::isMainThread();
        });

        ASSERT_EQ(sendToProcess(signalNumber), 0);  // the process survives: the watch takes it

        ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
        EXPECT_EQ(received, std::vector<int>{signalNumber});
        EXPECT_TRUE(onMainThread);
    }
}

TEST_F(TerminationSignalsTest, OnlyTheFirstSignalIsHandled) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    sendToProcess(SIGTERM);
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
    sendToProcess(SIGINT);
    sendToProcess(SIGHUP);
    MainQueue::drain();
    EXPECT_EQ(received, std::vector<int>{SIGTERM});
}

TEST_F(TerminationSignalsTest, SignalBeforeTheWatcherExistsWaitsForIt) {
    sendToProcess(SIGHUP);
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<int>{SIGHUP});
}

// A main thread held in a lookup never reads the pipe (here it runs no loop): the watch ends the
// wait for it with the signal's number.
TEST_F(TerminationSignalsTest, AWatchLeavesWhenTheMainThreadDoesNotTakeTheSignal) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    std::promise<Left> left;
    MainThreadWatch watch(std::chrono::milliseconds(50), std::chrono::hours(1),
                          [&](int n, HeldAt where) { left.set_value({n, where}); });

    ASSERT_EQ(sendToProcess(SIGTERM), 0);

    auto leaving = left.get_future();
    ASSERT_EQ(leaving.wait_for(kxptest::scaled(kHangGuard)), std::future_status::ready);
    EXPECT_EQ(leaving.get(), (Left{SIGTERM, HeldAt::loop}));
    EXPECT_TRUE(received.empty());
}

// The loop took the signal, but the exit stops on its way (a lock that a thread held in the file
// system keeps): the watch ends the wait once the exit's limit has passed.
TEST_F(TerminationSignalsTest, AWatchLeavesWhenTheExitDoesNotEndAfterTheLoopTookTheSignal) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    std::promise<Left> left;
    MainThreadWatch watch(std::chrono::hours(1), std::chrono::milliseconds(50),
                          [&](int n, HeldAt where) { left.set_value({n, where}); });

    ASSERT_EQ(sendToProcess(SIGINT), 0);
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));

    auto leaving = left.get_future();
    ASSERT_EQ(leaving.wait_for(kxptest::scaled(kHangGuard)), std::future_status::ready);
    EXPECT_EQ(leaving.get(), (Left{SIGINT, HeldAt::exit}));
    EXPECT_EQ(received, std::vector<int>{SIGINT});
}

// The main thread waits in a call that a signal handler would break off (poll ends with EINTR
// after any handler), as a lookup on a share that stopped answering holds it: no signal reaches
// it. The watch takes the signal, leaves when the loop does not take it, and the loop still gets
// it once the thread is free.
TEST_F(TerminationSignalsTest, AMainThreadHeldInACallIsNeverSignalledAndTheWatchTakesTheSignal) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    std::promise<int> left;
    MainThreadWatch watch(std::chrono::milliseconds(50), std::chrono::hours(1),
                          [&](int n, HeldAt) { left.set_value(n); });
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const platform::UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    auto leaving = left.get_future();
    std::thread sender([&] {
        sendToProcess(SIGTERM);
        leaving.wait_for(kxptest::scaled(kHangGuard));
        [[maybe_unused]] const ssize_t written = ::write(writeEnd.get(), "x", 1);
    });

    pollfd held{readEnd.get(), POLLIN, 0};
    // One call held for the whole wait, not the wait helper's looks: that call is what the signal must spare.
    const int ready = ::poll(&held, 1, static_cast<int>(kxptest::scaled(kHangGuard).count()));
    const int pollError = errno;
    sender.join();

    EXPECT_EQ(ready, 1) << "the held thread was interrupted: " << (ready < 0 ? pollError : 0);
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(leaving.get(), SIGTERM);
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<int>{SIGTERM});
}

// The loop took the first signal and the exit waits for a removal under way (one on a share whose
// server went away may never end): another termination signal, or a hangup (the session ended, as
// the session-ended handler raises), ends that wait at once, saying why. A first SIGTERM alone
// leaves it to its bound.
struct EndingTheWait {
    const char* name;
    std::vector<int> signalNumbers;
    const char* why;  // empty: the wait goes on to its bound
};

void PrintTo(const EndingTheWait& ending, std::ostream* out) { *out << ending.name; }

class TerminationSignalsEndingTheExitsWait : public TerminationSignalsTest,
                                            public testing::WithParamInterface<EndingTheWait> {};

TEST_P(TerminationSignalsEndingTheExitsWait, ForARemovalUnderWay) {
    kxptest::FakeClock clock;
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    // Declared before the hold, so that a test ending early lets the wait end before joining it.
    std::future<platform::dispatch::ExitHoldsClosed> closing;
    std::optional<platform::dispatch::ExitHold> holding(std::in_place);
    platform::dispatch::nameExitHold(*holding, "the removal of 2 items");
    closing = std::async(std::launch::async, [] { return platform::dispatch::closeExitHolds(std::chrono::seconds(60)); });
    ASSERT_TRUE(clock.waitForSleepers(1));

    const auto& signalNumbers = GetParam().signalNumbers;
    ASSERT_EQ(sendToProcess(signalNumbers.front()), 0);
    // The loop took it, so the watch read it before the next comes (two of a kind pending are one).
    ASSERT_TRUE(MainQueue::runUntil([this] { return !received.empty(); }));
    for (std::size_t i = 1; i < signalNumbers.size(); ++i) ASSERT_EQ(sendToProcess(signalNumbers[i]), 0);
    const std::string why = GetParam().why;
    if (why.empty()) clock.advance(std::chrono::seconds(60));
    const bool ended = closing.wait_for(kxptest::scaled(kHangGuard)) == std::future_status::ready;
    holding.reset();  // a wait that did not end ends now
    ASSERT_TRUE(ended) << "the exit still waits for the removal";
    const auto closed = closing.get();
    EXPECT_EQ(closed.underWay, std::vector<std::string>{"the removal of 2 items"});
    if (why.empty()) {
        EXPECT_EQ(closed.end, platform::dispatch::ExitHoldsClosed::End::timedOut) << closed.abandonedBecause;
    } else {
        EXPECT_EQ(closed.end, platform::dispatch::ExitHoldsClosed::End::abandoned);
        EXPECT_EQ(closed.abandonedBecause, why);
    }
    EXPECT_EQ(received, std::vector<int>{GetParam().signalNumbers.front()});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationSignalsEndingTheExitsWait,
    testing::Values(EndingTheWait{"AnotherSigterm", {SIGTERM, SIGTERM}, "another termination signal (15)"},
                    EndingTheWait{"SigintThenSigterm", {SIGINT, SIGTERM}, "another termination signal (15)"},
                    EndingTheWait{"SigtermThenHangup", {SIGTERM, SIGHUP}, "the session ended (hangup)"},
                    EndingTheWait{"AHangupAlone", {SIGHUP}, "the session ended (hangup)"},
                    EndingTheWait{"OneSigtermAlone", {SIGTERM}, ""}),
    [](const testing::TestParamInfo<EndingTheWait>& info) { return std::string(info.param.name); });

// A main thread held in a lookup: the watch's leave waits for the removal under way, on a thread
// of its own, while the watch reads on; another signal ends that wait.
TEST_F(TerminationSignalsTest, TheWatchReadsAnotherSignalWhileALeaveWaitsForTheRemoval) {
    kxptest::FakeClock clock;
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    std::promise<platform::dispatch::ExitHoldsClosed> left;
    MainThreadWatch watch(std::chrono::milliseconds(50), std::chrono::hours(1), [&](int, HeldAt) {
        left.set_value(platform::dispatch::closeExitHolds(std::chrono::seconds(60)));
    });
    // After the watch, so that a test ending early lets the leave end before the watch joins it.
    std::optional<platform::dispatch::ExitHold> holding(std::in_place);

    ASSERT_EQ(sendToProcess(SIGTERM), 0);  // the loop does not take it
    ASSERT_TRUE(clock.waitForSleepers(1));  // the leave waits for the removal
    ASSERT_EQ(sendToProcess(SIGTERM), 0);

    auto leaving = left.get_future();
    const bool ended = leaving.wait_for(kxptest::scaled(kHangGuard)) == std::future_status::ready;
    holding.reset();  // a wait that did not end ends now
    ASSERT_TRUE(ended) << "the second signal was not read";
    EXPECT_EQ(leaving.get().end, platform::dispatch::ExitHoldsClosed::End::abandoned);
    EXPECT_TRUE(received.empty());
}

// A thread started after install() inherits the mask: none can take a signal in the file system.
TEST_F(TerminationSignalsTest, ThreadsStartedAfterInstallBlockTheSignals) {
    const std::vector<int> all(std::begin(kTerminationSignals), std::end(kTerminationSignals));
    EXPECT_EQ(blockedOfThisThread(), all);
    std::vector<int> ofWorker;
    std::thread([&] { ofWorker = blockedOfThisThread(); }).join();
    EXPECT_EQ(ofWorker, all);
}

// A thread with a mask of its own that lets the signals through (a library's, or one older than
// install()) hands them on to the watch: the process is not ended by the default action.
TEST_F(TerminationSignalsTest, AThreadThatDoesNotBlockTheSignalsHandsThemToTheWatch) {
    TerminationSignals watcher([this](int n) { received.push_back(n); });
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread open([&] {
        sigset_t termination;
        sigemptyset(&termination);
        for (int signalNumber : kTerminationSignals) sigaddset(&termination, signalNumber);
        pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
        sendToProcess(SIGINT);
        finished.wait_for(kxptest::scaled(kHangGuard));
    });

    const bool taken = MainQueue::runUntil([this] { return !received.empty(); });
    done.set_value();
    open.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(received, std::vector<int>{SIGINT});
}

// Tests install and uninstall around each other: what was set before comes back.
TEST(TerminationSignalsUninstall, PutsTheMaskAndDispositionsBack) {
    struct sigaction ignore {}, handle {};
    ignore.sa_handler = SIG_IGN;
    handle.sa_handler = +[](int) {};
    struct sigaction before[3];
    ASSERT_EQ(sigaction(SIGINT, &ignore, &before[1]), 0);
    ASSERT_EQ(sigaction(SIGHUP, &handle, &before[2]), 0);
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &before[0]), 0);
    sigset_t onlyInt, maskBefore;
    sigemptyset(&onlyInt);
    sigaddset(&onlyInt, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &onlyInt, &maskBefore), 0);

    ASSERT_TRUE(TerminationSignals::install());
    EXPECT_EQ(blockedOfThisThread(), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    TerminationSignals::uninstall();

    EXPECT_EQ(blockedOfThisThread(), std::vector<int>{SIGINT});
    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, handle.sa_handler);

    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    for (int i = 0; i < 3; ++i) sigaction(kTerminationSignals[i], &before[i], nullptr);
}

namespace {

// The programs arm the watch in install(), their first step, before the main loop exists.
class TerminationSignalsStartUp : public testing::Test {
protected:
    void TearDown() override { TerminationSignals::uninstall(); }

    WatchLimits recording(std::chrono::milliseconds grace) {
        return {grace, std::chrono::hours(1), [this](int n, HeldAt where) { left.set_value({n, where}); }};
    }

    std::promise<Left> left;
};

}  // namespace

// A start-up held before the main loop's first turn (a lookup on a share that stopped answering)
// never reads the pipe: the watch armed by install() ends the wait for it, though the program's
// own watch, with its shorter grace, waits for the loop to turn.
TEST_F(TerminationSignalsStartUp, AStartUpHeldBeforeTheLoopTurnsEndsThroughTheWatchInstallArmed) {
    ASSERT_TRUE(TerminationSignals::install(recording(std::chrono::milliseconds(50))));
    TerminationSignals watcher([](int) {});
    MainThreadWatch watch(std::chrono::hours(1), std::chrono::hours(1), [](int, HeldAt) {});

    ASSERT_EQ(sendToProcess(SIGTERM), 0);

    auto leaving = left.get_future();
    ASSERT_EQ(leaving.wait_for(kxptest::scaled(kHangGuard)), std::future_status::ready);
    EXPECT_EQ(leaving.get(), (Left{SIGTERM, HeldAt::startUp}));
}

// Once the loop has turned, the program's own watch holds: its grace, and the loop's reason.
TEST_F(TerminationSignalsStartUp, TheLoopsFirstTurnHandsTheWatchToTheProgramsOwn) {
    ASSERT_TRUE(TerminationSignals::install(WatchLimits{std::chrono::hours(1), std::chrono::hours(1),
                                                        [](int, HeldAt) { ADD_FAILURE() << "the start-up watch left"; }}));
    TerminationSignals watcher([](int) {});
    MainThreadWatch watch(std::chrono::milliseconds(50), std::chrono::hours(1),
                          [this](int n, HeldAt where) { left.set_value({n, where}); });
    MainQueue::drain();  // the first turn

    ASSERT_EQ(sendToProcess(SIGINT), 0);  // the loop does not turn again

    auto leaving = left.get_future();
    ASSERT_EQ(leaving.wait_for(kxptest::scaled(kHangGuard)), std::future_status::ready);
    EXPECT_EQ(leaving.get(), (Left{SIGINT, HeldAt::loop}));
}
