/*
 * Tests for Observable, a base with addObserver(key, callback, callNow) that returns a token,
 * removeObserver(token), and a protected didChange(key). A change on the main thread calls that
 * key's observers at once, in the order they were added. A change on another thread is posted to
 * the main queue, and when it runs it skips observers removed in the meantime and objects that no
 * longer exist.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"
#include "Platform/Dispatch.h"
#include "support/MainQueue.h"

using testing::ElementsAre;

namespace {

struct Thing : Observable {
    // Exposes the protected didChange so tests can trigger changes.
    void change(const std::string& key) { didChange(key); }
};

// Changes `key` on another thread and waits for that thread.
void changeElsewhere(Thing& thing, const std::string& key) {
    // join makes the change, and anything it posts, happen before this returns.
    std::thread([&thing, key] { thing.change(key); }).join();
}

}  // namespace

TEST(Observable, MainThreadChangesReachTheKeysObserversAtOnceInOrder) {
    ASSERT_TRUE(platform::dispatch::isMainThread());
    Thing thing;
    std::vector<std::string> told;
    thing.addObserver("a", [&] { told.push_back("a1"); });
    thing.addObserver("b", [&] { told.push_back("b"); });
    thing.addObserver("a", [&] { told.push_back("a2"); });
    thing.change("a");
    EXPECT_THAT(told, ElementsAre("a1", "a2"));
    // A key with no observers calls nothing.
    thing.change("c");
    EXPECT_THAT(told, ElementsAre("a1", "a2"));
}

TEST(Observable, InitialCallAndRemovalByToken) {
    Thing thing;
    int calls = 0;
    // true calls the observer once during registration.
    const auto token = thing.addObserver("a", [&] { ++calls; }, true);
    EXPECT_EQ(calls, 1);
    // A null callback is not registered and gets token 0, so 0 is never a valid token.
    EXPECT_EQ(thing.addObserver("a", nullptr), 0u);
    thing.change("a");
    EXPECT_EQ(calls, 2);
    thing.removeObserver(token);
    thing.change("a");
    EXPECT_EQ(calls, 2);
}

TEST(Observable, AnObserverRemovedDuringADeliveryIsNotCalled) {
    Thing thing;
    std::vector<int> told;
    Observable::Token second = 0;
    thing.addObserver("a", [&] {
        told.push_back(1);
        // The first observer removes the second before its turn comes, so the second must not run.
        thing.removeObserver(second);
    });
    // Set after the first observer is added; the first observer captured second by reference, so
    // it reads the token at call time.
    second = thing.addObserver("a", [&] { told.push_back(2); });
    thing.change("a");
    EXPECT_THAT(told, ElementsAre(1));
}

TEST(Observable, ChangesOnOtherThreadsArriveOnTheMainQueue) {
    Thing thing;
    std::vector<bool> onMain;
    thing.addObserver("a", [&] { onMain.push_back(platform::dispatch::isMainThread()); });
    changeElsewhere(thing, "a");
    // The other thread has finished, yet nothing has run until the main queue is pumped.
    EXPECT_TRUE(onMain.empty());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !onMain.empty(); }));
    EXPECT_THAT(onMain, ElementsAre(true));
}

TEST(Observable, PostedDeliveriesSkipRemovedObserversAndGoneObjects) {
    int calls = 0;
    {
        Thing thing;
        const auto token = thing.addObserver("a", [&] { ++calls; });
        changeElsewhere(thing, "a");
        // Removed before the posted delivery could run, so it must not be called.
        thing.removeObserver(token);
        thing.addObserver("a", [&] { calls += 10; });
        changeElsewhere(thing, "a");
    }
    // The object went before the main queue ran: nothing is told.
    bool drained = false;
    // Queued behind both posted deliveries, so once it runs they have had their turn against the
    // destroyed object.
    platform::dispatch::mainQueue()->async([&] { drained = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return drained; }));
    EXPECT_EQ(calls, 0);
}
