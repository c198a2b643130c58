#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Platform/SessionBus.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;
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

// Logout ends the session's bus daemon while our programs still run: that must not end them.
TEST(SessionBus, LosingTheBusEndsNeitherTheProcessNorItsCalls) {
    const fs::path socket = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "lost-bus";
    const std::string address = "unix:path=" + socket.string();
    auto daemon = std::make_unique<ChildProcess>([&](ChildProcess&) {
        std::string arg = "--address=" + address;
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", arg.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(waitFor([&] { return fs::exists(socket); })) << "dbus-daemon did not start";

    ChildProcess program([&](ChildProcess& self) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        SessionBus* bus = SessionBus::shared();
        if (!bus) return 10;
        if (!bus->requestName("com.orb.solvane.test.lost")) return 11;
        self.tellParent();
        if (!self.awaitParent()) return 12;  // the daemon is gone now
        if (!waitFor([&] { return !bus->isConnected(); })) return 13;
        if (bus->call("com.orb.solvane.test.lost", "/", "org.freedesktop.DBus.Peer", "Ping")) return 14;
        if (!bus->nameOwner("com.orb.solvane.test.lost").empty()) return 15;
        return 0;
    });
    ASSERT_TRUE(program.await());
    daemon.reset();
    program.tell();
    // A lost connection used to escape its loop thread into std::terminate (no normal exit).
    EXPECT_EQ(program.finish(), 0);
}
