#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/SessionBus.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/RealTimeWait.h"

using kxptest::ChildProcess;
using platform::SessionBus;

// Logout ends the session's bus daemon while our programs still run: the connection must not take
// the process down with it, only tell it once.
TEST(SessionBus, LosingTheBusEndsNeitherTheProcessNorItsCallsAndIsToldOnce) {
    kxptest::PrivateSessionBus daemon;
    ASSERT_TRUE(daemon.started()) << "dbus-daemon did not start";
    const std::string address = daemon.address();

    ChildProcess program([&](ChildProcess& self) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        std::atomic<int> told{0};
        // A connection of the child's own rather than the shared one, so that its loop thread is
        // joined when the child returns: the child ends through _exit, which joins nothing.
        std::unique_ptr<SessionBus> bus;
        try {
            bus = std::make_unique<SessionBus>(sdbus::createSessionBusConnection());
        } catch (const sdbus::Error&) {
            return 10;
        }
        if (!bus->requestName("com.orb.solvane.test.lost")) return 11;
        bus->setLostHandler([&] { ++told; });
        self.tellParent();
        if (!self.awaitParent()) return 12;  // the daemon is gone now
        // The daemon's end reaches the bus thread in real time; the bus reads as lost before its
        // handler has run there, so the wait is for both.
        if (!kxptest::RealTimeWait(std::chrono::seconds(20)).until([&] { return !bus->isConnected() && told > 0; }))
            return 13;
        if (bus->call("com.orb.solvane.test.lost", "/", "org.freedesktop.DBus.Peer", "Ping")) return 14;
        if (!bus->nameOwner("com.orb.solvane.test.lost").empty()) return 15;
        if (told != 1) return 16;
        // A handler set after the loss runs at once.
        bus->setLostHandler([&] { ++told; });
        if (told != 2) return 17;
        return 0;
    });
    ASSERT_TRUE(program.await());
    daemon.stop();
    program.tell();
    // A lost connection used to escape its loop thread into std::terminate (no normal exit).
    EXPECT_EQ(program.finish(), 0);
}
