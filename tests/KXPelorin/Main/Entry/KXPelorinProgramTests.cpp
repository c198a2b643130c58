#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "support/BundledProgram.h"
#include "support/MainQueue.h"
#include "support/PrivateSessionBus.h"
#include "support/ProgramLog.h"
#include "support/TestEnvironment.h"
#include "support/TlsTestServer.h"

using kxptest::loggedAt;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

constexpr auto kRealLimit = kxptest::BundledProgram::realLimit;

// The main application as the bundle holds it.
class Program : public kxptest::BundledProgram {
public:
    Program() : BundledProgram(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/MacOS/KXPelorin") {}
};

bool waitUntilRunning() {
    return MainQueue::runUntil([] { return platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()); },
                               kRealLimit);
}

std::string programLog() { return kxptest::programLog("KXPelorin.log"); }

class KXPelorinProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(TestEnvironment::bundleDir() / "KXPelorin.app/Contents/MacOS/KXPelorin"))
            GTEST_SKIP() << "the bundle of this build holds no KXPelorin program";
        PLMacroDefines::setIsAppStoreVersion(false);
    }
    void TearDown() override {
        // The program starts the bundled companion, which outlives it: it ends before the bus does.
        const std::string companion = PLMacroDefines::trayBundleIdentifer();
        if (platform::Workspace::isRunning(companion)) platform::Workspace::terminate(companion);
        EXPECT_TRUE(MainQueue::runUntil([&] { return !platform::Workspace::isRunning(companion); }, kRealLimit));
    }
};

}  // namespace

class KXPelorinProgramSignal : public KXPelorinProgram, public testing::WithParamInterface<int> {};

TEST_P(KXPelorinProgramSignal, EndsItAtOnceWithoutAskingEvenWhenItWouldAsk) {
    const int signalNumber = GetParam();
    // A quit request would show the exit confirmation now, and the launch leaves that so.
    auto defaults = platform::UserDefaults::standard();
    defaults->set("AutoLaunchApp", false);
    defaults->set("ManualAutoLaunch", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());

    const auto signalled = std::chrono::system_clock::now();
    ASSERT_EQ(kill(program.pid(), signalNumber), 0);

    EXPECT_EQ(program.finish(), 0);
    EXPECT_FALSE(platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()));
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("termination signal " + std::to_string(signalNumber) + ": quitting without asking"));
    EXPECT_THAT(log, HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_FALSE(defaults->boolForKey("AutoLaunchApp"));
    // At once: the program's termination steps are done within a second of the signal, by its
    // own log (the process's exit afterwards includes the sanitizers' teardown).
    const auto terminated = loggedAt(log, "application will terminate");
    ASSERT_TRUE(terminated.has_value()) << log;
    EXPECT_GE(*terminated + std::chrono::milliseconds(10), signalled) << "the date is cut to hundredths";
    EXPECT_LE(*terminated - signalled, std::chrono::seconds(1)) << log;
}

INSTANTIATE_TEST_SUITE_P(TerminationSignals, KXPelorinProgramSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                                 case SIGTERM: return std::string("SIGTERM");
                                 case SIGINT: return std::string("SIGINT");
                                 default: return std::string("SIGHUP");
                             }
                         });

TEST_F(KXPelorinProgram, SecondStartAsksTheRunningOneForwardAndEnds) {
    Program first;
    ASSERT_TRUE(waitUntilRunning());

    Program second;
    EXPECT_EQ(second.finish(), 0);
    EXPECT_THAT(programLog(), HasSubstr("already running: the running instance was asked forward"));
    EXPECT_TRUE(platform::Workspace::isRunning(PLMacroDefines::mainBundleIdentifer()));

    ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first.finish(), 0);
}

TEST_F(KXPelorinProgram, QuitOverTheBusEndsItWhenTheCompanionStartsAtLogin) {
    platform::UserDefaults::standard()->set("AutoLaunchApp", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());

    ASSERT_TRUE(platform::Workspace::terminate(PLMacroDefines::mainBundleIdentifer()));

    EXPECT_EQ(program.finish(), 0);
    const std::string log = programLog();
    EXPECT_THAT(log, HasSubstr("application will terminate: sampling stopped, main window closed"));
    EXPECT_THAT(log, Not(HasSubstr("quitting without asking")));
}

TEST_F(KXPelorinProgram, StartsTheBundledCompanion) {
    Program program;
    ASSERT_TRUE(waitUntilRunning());

    EXPECT_TRUE(MainQueue::runUntil([] { return platform::Workspace::isRunning(PLMacroDefines::trayBundleIdentifer()); },
                                    kRealLimit));

    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.finish(), 0);
    EXPECT_TRUE(platform::Workspace::isRunning(PLMacroDefines::trayBundleIdentifer()));  // it outlives the program
}

// The cloud requests of the start go to a server that never answers; the signal still ends the
// program at once.
TEST_F(KXPelorinProgram, SigtermEndsItWithinASecondWithARequestStalled) {
    const auto server = kxptest::TlsTestServer::silent();
    ::setenv("KXP_SETTING_CLOUD_URL", server->url("/client/query2?").c_str(), 1);
    // Not the first use: the start asks the cloud service.
    UserDefaultsExtension::setFirstEnterAPPStatus(true);
    kxptest::BundledProgram::allowTimedExit();

    Program program;
    // Held past the first progress call libcurl makes on its own: from then on it makes one a
    // second while the server is silent, which a stop must not wait for.
    ASSERT_TRUE(server->holdFirstRequest(std::chrono::milliseconds(300), kRealLimit));
    const auto ended = program.endBySignal(SIGTERM);
    ASSERT_TRUE(ended.has_value()) << programLog();
    EXPECT_LE(*ended, kxptest::BundledProgram::signalledEndLimit);
}

// At logout the session's bus goes first: the program ends as on a hangup, and its companion with it.
TEST_F(KXPelorinProgram, EndsWhenTheSessionBusGoesAway) {
    kxptest::PrivateSessionBus bus("logout-bus");
    ASSERT_TRUE(bus.started());
    // Only the program uses this bus; the test keeps away from it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    auto defaults = platform::UserDefaults::standard();
    defaults->set("AutoLaunchApp", false);
    defaults->set("ManualAutoLaunch", true);
    Program program;
    ASSERT_TRUE(waitUntilRunning());
    // The companion it starts must be on this bus too, or it would outlive the test.
    const std::string companion = PLMacroDefines::trayBundleIdentifer();
    ASSERT_TRUE(MainQueue::runUntil([&] { return platform::Workspace::isRunning(companion); }, kRealLimit));

    bus.stop();

    EXPECT_EQ(program.finish(), 0) << programLog();
    EXPECT_THAT(programLog(), HasSubstr("termination signal " + std::to_string(SIGHUP) + ": quitting without asking"));
}
