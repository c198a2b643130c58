/*
 * Tests the notification center's delivery rules. Observers are registered by name, where an empty
 * name matches every post, and may be limited to one sender. By default they run on the posting
 * thread, in the order they were registered; when a queue is given, the call is dispatched to that
 * queue instead. The tests cover removal by token in each way it can happen: directly, during a
 * post, through an ObserverToken's lifetime, and from another thread while a call is running. They
 * also cover observers added or posting during a post, and concurrent use. Tests with queued
 * delivery drain the main queue with kxptest::MainQueue::runUntil, or call a serial queue's sync,
 * before checking results.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"
#include "support/ExitOnAThread.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"

using platform::Dict;
using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;
using platform::Value;
namespace dispatch = platform::dispatch;

// Posting from a separate thread shows that observers run on the poster's thread, not the
// registering one. Joining the poster before the checks means the vector is never read while it is
// still being written.
TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    std::thread::id thread;
    center.addObserver("Changed", [&](const Notification&) { calls.push_back("first"); });
    center.addObserver("Changed", [&](const Notification&) {
        calls.push_back("second");
        thread = std::this_thread::get_id();
    });
    center.addObserver("Changed", [&](const Notification&) { calls.push_back("third"); });

    std::thread poster([&] { center.post("Changed"); });
    // The id is read before join, because a joined std::thread reports a default-constructed id.
    auto posterId = poster.get_id();
    poster.join();

    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(thread, posterId);
}

TEST(NotificationCenter, PassesNameObjectAndUserInfo) {
    NotificationCenter center;
    int sender = 0;
    Notification received;
    center.addObserver("Scanned", [&](const Notification& n) { received = n; });
    center.post("Scanned", &sender, Dict{{"count", 3}, {"path", "/tmp"}});
    EXPECT_EQ(received.name, "Scanned");
    EXPECT_EQ(received.object, &sender);
    // userInfo is compared by wrapping both dicts in Value, so keys and the int and string values
    // are all compared.
    EXPECT_EQ(Value(received.userInfo), Value(Dict{{"count", 3}, {"path", "/tmp"}}));
}

TEST(NotificationCenter, FiltersByNameAndSender) {
    NotificationCenter center;
    int one = 1, two = 2;
    std::vector<std::string> all, named, namedFromOne, anyFromTwo;
    // Builds an observer that appends the name plus "@n", where n is the int the sender points to.
    // For example, post("A", &one) records "A@1", and a post with no sender records just "A".
    auto record = [](std::vector<std::string>& into) {
        return [&into](const Notification& n) {
            std::string sender = n.object ? "@" + std::to_string(*static_cast<const int*>(n.object)) : "";
            into.push_back(n.name + sender);
        };
    };
    // An empty name matches any name. A sender pointer limits delivery to posts whose object is
    // that same address, so anyFromTwo sees only the posts made with &two.
    center.addObserver("", record(all));
    center.addObserver("A", record(named));
    center.addObserver("A", record(namedFromOne), &one);
    center.addObserver("", record(anyFromTwo), &two);

    center.post("A", &one);
    center.post("A", &two);
    center.post("B");
    center.post("A");
    center.post("B", &two);
    // "AB" reaches only the any-name observer, which shows that names are compared whole and never
    // matched by prefix.
    center.post("AB", &one);

    EXPECT_EQ(all, (std::vector<std::string>{"A@1", "A@2", "B", "A", "B@2", "AB@1"}));
    EXPECT_EQ(named, (std::vector<std::string>{"A@1", "A@2", "A"}));
    EXPECT_EQ(namedFromOne, (std::vector<std::string>{"A@1"}));
    EXPECT_EQ(anyFromTwo, (std::vector<std::string>{"A@2", "B@2"}));
}

TEST(NotificationCenter, RemovedObserverIsNotCalled) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("X", [&](const Notification&) { ++calls; });
    center.post("X");
    center.removeObserver(token);
    center.removeObserver(token);  // twice is harmless
    // 12345 was never returned by addObserver.
    center.removeObserver(12345);  // unknown too
    center.post("X");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndOthersDuringAPost) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // The tokens are declared before the lambdas that capture them by reference, so each lambda
    // sees the value assigned after its addObserver call returns.
    NotificationCenter::Token second = 0, third = 0;
    center.addObserver("X", [&](const Notification&) { calls.push_back("first"); });
    second = center.addObserver("X", [&](const Notification&) {
        calls.push_back("second");
        center.removeObserver(second);
        center.removeObserver(third);
    });
    third = center.addObserver("X", [&](const Notification&) { calls.push_back("third"); });
    center.addObserver("X", [&](const Notification&) { calls.push_back("fourth"); });

    center.post("X");
    // third was removed part way through the same post and is skipped there, while fourth still
    // runs. Removal therefore takes effect at once, even in the middle of a delivery.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "fourth"}));
    calls.clear();
    center.post("X");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "fourth"}));
}

TEST(NotificationCenter, ObserverAddedDuringAPostHearsOnlyLaterPosts) {
    NotificationCenter center;
    int added = 0, lateCalls = 0;
    center.addObserver("X", [&](const Notification&) {
        // The added counter makes sure only one late observer is ever registered. The first post
        // does not call it; the second post calls it once.
        if (added++ == 0) center.addObserver("X", [&](const Notification&) { ++lateCalls; });
    });
    center.post("X");
    EXPECT_EQ(lateCalls, 0);
    center.post("X");
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenter, ObserverMayPostFromItsOwnCall) {
    NotificationCenter center;
    std::vector<std::string> calls;
    center.addObserver("", [&](const Notification& n) {
        calls.push_back(n.name);
        // The nested post is delivered inline, before the outer call returns. "Inner" follows
        // "Outer" because each name is recorded before posting.
        if (n.name == "Outer") center.post("Inner");
    });
    center.post("Outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"Outer", "Inner"}));
}

TEST(NotificationCenter, ObserverTokenRemovesItsObserverWhenDestroyed) {
    NotificationCenter center;
    int calls = 0;
    {
        // The token's destructor at the end of this block removes the observer, so the post below
        // does not reach it.
        ObserverToken token(center, center.addObserver("X", [&](const Notification&) { ++calls; }));
        center.post("X");
    }
    center.post("X");
    EXPECT_EQ(calls, 1);

    ObserverToken kept;
    {
        ObserverToken moved(center, center.addObserver("X", [&](const Notification&) { ++calls; }));
        // Move-assigning hands ownership of the observer to kept. When moved is destroyed at the
        // brace, it removes nothing.
        kept = std::move(moved);
    }
    center.post("X");
    EXPECT_EQ(calls, 2);  // the moved-from token did not remove it

    // Adding 100 shows which observer ran. After the assignment below, the total of 102 is the
    // earlier 2 plus 100 from this observer alone, so the observer kept held before was removed at
    // the assignment.
    ObserverToken other(center, center.addObserver("X", [&](const Notification&) { calls += 100; }));
    kept = std::move(other);  // drops the observer it held before
    center.post("X");
    EXPECT_EQ(calls, 102);
    // reset removes the held observer, just as destruction does.
    kept.reset();
    center.post("X");
    EXPECT_EQ(calls, 102);
}

TEST(NotificationCenter, QueueObserverReceivesOnThatQueue) {
    NotificationCenter center;
    auto main = dispatch::mainQueue();
    // The ranOnMain check only means something if this test thread is the main thread, which is
    // the one that drains the main queue in runUntil.
    ASSERT_TRUE(dispatch::isMainThread());
    std::atomic<int> syncCalls{0};
    int mainCalls = 0;
    bool ranOnMain = false;
    Dict info;
    center.addObserver("X", [&](const Notification&) { ++syncCalls; });
    center.addObserver(
        "X",
        [&](const Notification& n) {
            ++mainCalls;
            ranOnMain = dispatch::isMainThread();
            info = n.userInfo;
        },
        nullptr, main);

    // The userInfo Dict is a temporary on a thread that has already ended by the time the main
    // queue runs. The queued call must still see its contents.
    std::thread poster([&] { center.post("X", nullptr, Dict{{"k", "v"}}); });
    poster.join();
    EXPECT_EQ(syncCalls, 1);
    // The synchronous observer has already run on the poster, but the queued one waits until the
    // main queue is drained.
    EXPECT_EQ(mainCalls, 0);  // not before the main queue runs

    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return mainCalls == 1; }));
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(Value(info), Value(Dict{{"k", "v"}}));
}

TEST(NotificationCenter, SerialQueueObserverRunsOffThePostingThread) {
    NotificationCenter center;
    auto queue = dispatch::makeSerialQueue("notification-test");
    std::vector<int> seen;  // touched only on the queue
    std::thread::id ranOn;
    center.addObserver(
        "X",
        [&](const Notification& n) {
            seen.push_back(int(n.userInfo.at("i").toInt()));
            ranOn = std::this_thread::get_id();
        },
        nullptr, queue);
    for (int i = 0; i < 5; ++i) center.post("X", nullptr, Dict{{"i", i}});
    // As a serial queue runs blocks in order, an empty sync returns only after all five queued
    // deliveries have run.
    queue->sync([] {});
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    // The deliveries ran on the queue's own thread, not on the thread that posted.
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(NotificationCenter, QueuedDeliveryIsDroppedWhenTheObserverIsRemovedFirst) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("X", [&](const Notification&) { ++calls; }, nullptr, dispatch::mainQueue());
    center.post("X");
    // The delivery is already queued when the observer is removed. The flush block below is queued
    // after it, so once flushed is true the dropped delivery has had its turn.
    center.removeObserver(token);
    bool flushed = false;
    dispatch::mainQueue()->async([&] { flushed = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return flushed; }));
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, QueueObserverMayRemoveItselfInItsCall) {
    NotificationCenter center;
    int calls = 0;
    NotificationCenter::Token token = 0;
    token = center.addObserver(
        "X",
        [&](const Notification&) {
            ++calls;
            center.removeObserver(token);
        },
        nullptr, dispatch::mainQueue());
    center.post("X");
    // Both posts queue a call before either one runs. The first call removes the observer, so the
    // second queued call is dropped and calls stays 1.
    center.post("X");
    bool flushed = false;
    dispatch::mainQueue()->async([&] { flushed = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return flushed; }));
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, RemovingFromAnotherThreadWaitsForTheRunningCall) {
    NotificationCenter center;
    std::atomic<bool> inCall{false}, aboutToRemove{false}, removeReturned{false}, returnedDuringCall{false};
    // The remover's kernel thread id lets waitsOnAFutex check whether that thread is asleep inside
    // removeObserver.
    std::atomic<pid_t> removing{0};
    auto token = center.addObserver("X", [&](const Notification&) {
        inCall = true;
        EXPECT_TRUE(kxptest::RealTimeWait().until([&] { return aboutToRemove.load(); }));
        // Until the remover returns or sleeps in a wait: one that does not wait returns meanwhile.
        EXPECT_TRUE(kxptest::RealTimeWait().until([&] { return removeReturned || kxptest::waitsOnAFutex(removing); }));
        // This is true only if removeObserver returned while the observer call was still running.
        returnedDuringCall = removeReturned.load();
    });
    std::thread poster([&] { center.post("X"); });
    EXPECT_TRUE(kxptest::RealTimeWait().until([&] { return inCall.load(); }));
    std::thread remover([&] {
        // gettid is called on the remover thread, so it names that thread rather than the test
        // thread.
        removing = ::gettid();
        aboutToRemove = true;
        center.removeObserver(token);
        removeReturned = true;
    });
    remover.join();
    poster.join();
    EXPECT_TRUE(removeReturned);
    EXPECT_FALSE(returnedDuringCall);
}

TEST(NotificationCenter, ConcurrentPostsAndRemovalsAreSafe) {
    NotificationCenter center;
    std::atomic<int> stableCalls{0};
    std::atomic<bool> stop{false};
    center.addObserver("X", [&](const Notification&) { ++stableCalls; });

    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&] {
            // The do-while makes each poster post at least once, even if stop is set early, which
            // keeps stableCalls above zero.
            do center.post("X", nullptr, Dict{{"payload", "text"}});
            while (!stop);
        });

    std::vector<std::pair<std::shared_ptr<std::atomic<int>>, int>> removed;
    for (int i = 0; i < 500; ++i) {
        auto counter = std::make_shared<std::atomic<int>>(0);
        auto token = center.addObserver("X", [counter](const Notification&) { ++*counter; });
        center.removeObserver(token);
        // The count is taken right after removeObserver returns. Any later increase would mean a
        // call started after removal had returned.
        removed.emplace_back(counter, counter->load());
    }
    stop = true;
    for (auto& t : posters) t.join();
    EXPECT_GT(stableCalls, 0);
    // Nothing ran once removal returned.
    for (const auto& [counter, atRemoval] : removed) EXPECT_EQ(*counter, atRemoval);
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    auto& center = NotificationCenter::defaultCenter();
    int calls = 0;
    // The token removes the observer when the test ends, so the shared default center does not
    // keep a callback pointing at the dead local calls.
    ObserverToken token(center, center.addObserver("DefaultCenterTest", [&](const Notification&) { ++calls; }));
    center.post("DefaultCenterTest");
    EXPECT_EQ(calls, 1);
}
