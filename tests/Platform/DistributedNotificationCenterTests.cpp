/*
 * Exercises DistributedNotificationCenter on a session bus by pairing the test process with peer
 * processes made by ChildProcess. Each peer goes forward one step at a time: the parent calls
 * tell() to release it and await() to wait for its tellParent(). This keeps a fixed order for
 * claiming kPeerName, posting, and staying alive until the parent has checked. Observers subscribe
 * to a notification name together with the bus name that has to send it. Received records each
 * delivery, optionally tagged, and whether it ran on the main thread. MainQueue::runUntil pumps
 * until something arrives, and drain then lets any unwanted extra delivery show up before the
 * checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PLLib/Logs/PLLog.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"
#include "support/ChildProcess.h"
#include "support/MainQueue.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::ChildProcess;
using kxptest::MainQueue;
using platform::DistributedNotificationCenter;
using platform::Workspace;

namespace {

const std::string kPeerName = "com.orb.solvane.webtray";

// After this returns, the bus has routed everything this process sent before it.
void roundTrip() { Workspace::isRunning("com.orb.solvane.roundtrip"); }

// The peer that owns kPeerName: claims it when told, then posts each name when told.
int ownerOfPeerName(ChildProcess& self, const std::vector<std::string>& names) {
    // Each failing step returns its own code from 10 upwards, so finish() in the parent shows
    // where the peer stopped.
    if (!self.awaitParent()) return 10;
    if (!Workspace::registerApplication(kPeerName, {}, {})) return 11;
    self.tellParent();
    if (!self.awaitParent()) return 12;
    for (const auto& name : names)
        if (!DistributedNotificationCenter::defaultCenter().post(name)) return 13;
    // The round trip comes before tellParent, so the posts are already routed when the parent goes
    // on to pump its queue.
    roundTrip();
    self.tellParent();
    self.awaitParent();  // stays the owner until the parent has checked
    return 0;
}

// Collects what observers in this process receive, in delivery order.
struct Received {
    std::vector<std::string> names;
    bool allOnMainThread = true;

    // The lambda captures this, so deliveries are written into this object. With tag "ping", name
    // "x" is stored as "ping:x", and an empty tag stores the bare name.
    DistributedNotificationCenter::Callback callback(const std::string& tag = {}) {
        return [this, tag](const std::string& name) {
            names.push_back(tag.empty() ? name : tag + ":" + name);
            // The flag is ANDed, so a single delivery off the main thread leaves it false for
            // good.
            allOnMainThread = allOnMainThread && platform::dispatch::isMainThread();
        };
    }
};

std::string readLog() {
    // Reads the program's whole log file under XDG_STATE_HOME, so a test can count messages in it.
    std::ifstream in(fs::path(std::getenv("XDG_STATE_HOME")) / "com.orb.solvane.web" / "KXPelorin.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

TEST(DistributedNotificationCenter, NotificationFromTheOwnerOfTheExpectedNameReachesTheObserversOfThatName) {
    ChildProcess owner([](ChildProcess& self) { return ownerOfPeerName(self, {"com.orb.solvane.test.ping"}); });
    auto& center = DistributedNotificationCenter::defaultCenter();
    Received received;
    // Both observers expect kPeerName as sender, but only the "ping" one may fire, because the
    // owner posts only that name.
    center.addObserver("com.orb.solvane.test.ping", kPeerName, received.callback("ping"));
    center.addObserver("com.orb.solvane.test.other", kPeerName, received.callback("other"));

    // First step: the peer claims kPeerName. Second step: it posts and round-trips.
    owner.tell();
    ASSERT_TRUE(owner.await());
    owner.tell();
    ASSERT_TRUE(owner.await());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !received.names.empty(); }));
    // Drains the queue after the first delivery, so a wrong second delivery would still land in
    // names before the check.
    MainQueue::drain();
    EXPECT_EQ(received.names, std::vector<std::string>{"ping:com.orb.solvane.test.ping"});
    EXPECT_TRUE(received.allOnMainThread);
    EXPECT_EQ(owner.finish(), 0);
}

TEST(DistributedNotificationCenter, IgnoresNotificationsFromProcessesThatDoNotOwnTheExpectedName) {
    ChildProcess owner([](ChildProcess& self) { return ownerOfPeerName(self, {"com.orb.solvane.test.quit"}); });
    ChildProcess impostor([](ChildProcess& self) {
        if (!self.awaitParent()) return 10;
        if (!DistributedNotificationCenter::defaultCenter().post("com.orb.solvane.test.quit")) return 11;
        roundTrip();
        self.tellParent();
        self.awaitParent();
        return 0;
    });
    auto& center = DistributedNotificationCenter::defaultCenter();
    Received received;
    center.addObserver("com.orb.solvane.test.quit", kPeerName, received.callback());

    owner.tell();  // the genuine peer owns the name from now on
    ASSERT_TRUE(owner.await());
    // The impostor posts the same name without owning kPeerName.
    impostor.tell();
    ASSERT_TRUE(impostor.await());
    // The post is accepted, but the delivery must still be dropped because the sender is not the
    // owner.
    ASSERT_TRUE(center.post("com.orb.solvane.test.quit"));  // this process does not own it either
    roundTrip();
    // The genuine post comes last, so exactly one entry, with no tag, shows that both earlier
    // posts were dropped.
    owner.tell();
    ASSERT_TRUE(owner.await());

    ASSERT_TRUE(MainQueue::runUntil([&] { return !received.names.empty(); }));
    MainQueue::drain();
    EXPECT_EQ(received.names, std::vector<std::string>{"com.orb.solvane.test.quit"});
    EXPECT_EQ(owner.finish(), 0);
    EXPECT_EQ(impostor.finish(), 0);
}

TEST(DistributedNotificationCenter, RemovedObserverIsNotCalled) {
    ChildProcess owner([](ChildProcess& self) { return ownerOfPeerName(self, {"com.orb.solvane.test.ping"}); });
    auto& center = DistributedNotificationCenter::defaultCenter();
    Received received;
    auto removed = center.addObserver("com.orb.solvane.test.ping", kPeerName, received.callback("removed"));
    center.addObserver("com.orb.solvane.test.ping", kPeerName, received.callback("kept"));
    // The observer is removed before any delivery happens, so only the "kept" one may record the
    // ping.
    center.removeObserver(removed);

    owner.tell();
    ASSERT_TRUE(owner.await());
    owner.tell();
    ASSERT_TRUE(owner.await());
    ASSERT_TRUE(MainQueue::runUntil([&] { return !received.names.empty(); }));
    MainQueue::drain();
    EXPECT_EQ(received.names, std::vector<std::string>{"kept:com.orb.solvane.test.ping"});
    EXPECT_EQ(owner.finish(), 0);
}

TEST(DistributedNotificationCenter, ObserverRemovedWhileItsDeliveryMayBeQueuedIsNotCalled) {
    ChildProcess owner([](ChildProcess& self) {
        return ownerOfPeerName(self, {"com.orb.solvane.test.a", "com.orb.solvane.test.b", "com.orb.solvane.test.c"});
    });
    auto& center = DistributedNotificationCenter::defaultCenter();
    Received received;
    auto b = center.addObserver("com.orb.solvane.test.b", kPeerName, received.callback());
    // The owner posts a, b, c in order. This observer for a removes the observer for b while b may
    // already be on its way.
    center.addObserver("com.orb.solvane.test.a", kPeerName, [&](const std::string& name) {
        received.names.push_back(name);
        center.removeObserver(b);
    });
    center.addObserver("com.orb.solvane.test.c", kPeerName, received.callback());

    owner.tell();
    ASSERT_TRUE(owner.await());
    owner.tell();
    ASSERT_TRUE(owner.await());
    // Deliveries are decided and queued in order: once c has arrived, b's fate is sealed.
    ASSERT_TRUE(MainQueue::runUntil([&] { return received.names.size() >= 2; }));
    MainQueue::drain();
    EXPECT_EQ(received.names, (std::vector<std::string>{"com.orb.solvane.test.a", "com.orb.solvane.test.c"}));
    EXPECT_EQ(owner.finish(), 0);
}

TEST(DistributedNotificationCenter, PostFailsWithoutASessionBusAndSaysSoOnce) {
    // With no session bus address, the center cannot reach a bus at all.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto& center = DistributedNotificationCenter::defaultCenter();
    EXPECT_FALSE(center.post("com.orb.solvane.test.ping"));
    EXPECT_FALSE(center.post("com.orb.solvane.test.ping"));
    // A third use of the missing bus must not log the problem again either.
    center.addObserver("com.orb.solvane.test.ping", kPeerName, [](const std::string&) {});
    // Flushes, so the message is on disk before the log is read and counted.
    PLLog::flush();
    EXPECT_EQ(kxptest::occurrences(readLog(), "no session bus"), 1u) << readLog();
}
