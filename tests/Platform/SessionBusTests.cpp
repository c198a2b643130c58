#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Platform/SessionBus.h"
#include "support/ChildProcess.h"
#include "support/PrivateSessionBus.h"

using kxptest::ChildProcess;
using platform::SessionBus;

namespace {

// Waits on another process, bounded in real time: false when `done` never came true.
template <typename Done>
bool waitFor(Done done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

// Logout ends the session's bus daemon while our programs still run: the connection must not take
// the process down with it, only tell it once.
TEST(SessionBus, LosingTheBusEndsNeitherTheProcessNorItsCallsAndIsToldOnce) {
    kxptest::PrivateSessionBus daemon;
    ASSERT_TRUE(daemon.started()) << "dbus-daemon did not start";
    const std::string address = daemon.address();

    ChildProcess program([&](ChildProcess& self) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        SessionBus* bus = SessionBus::shared();
        if (!bus) return 10;
        if (!bus->requestName("com.orb.solvane.test.lost")) return 11;
        std::atomic<int> told{0};
        bus->setLostHandler([&] { ++told; });
        self.tellParent();
        if (!self.awaitParent()) return 12;  // the daemon is gone now
        if (!waitFor([&] { return !bus->isConnected(); })) return 13;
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
