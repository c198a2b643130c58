/*
 * Tests PLAppHandleUtil: turning companion auto-start on and off through desktop entries,
 * launching applications by identifier, retrying a missing one on a fake clock, asking
 * applications to quit over the bus, and opening the autostart folder. installCompanion builds a
 * main bundle with the companion nested under Contents/Library/LoginItems, and that companion
 * writes a marker file when it runs. runningCompanion runs in a child process. It and the parent
 * take turns through awaitParent/tellParent: the parent claims the main identifier, then the child
 * claims the tray identifier. Outcomes are judged from the marker, the entry file, child exit
 * codes and counts of lines in the main log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/LoginItems.h"
#include "Platform/Workspace.h"
#include "support/AppBundleFixture.h"
#include "support/ChildProcess.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::ChildProcess;
using kxptest::FakeClock;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using platform::LoginItems;
using platform::Workspace;
using kxptest::mainLogText;
using kxptest::readFile;

namespace {

fs::path tmp() { return TestEnvironment::current().tmp(); }
// Written by the companion bundle when it starts; tests wait on this file to know a launch
// happened.
fs::path marker() { return tmp() / "companion-started"; }

// The main application of the website edition with its companion inside.
fs::path installCompanion(bool runnable = true) {
    // Selects the website edition, so identifier lookups below resolve to that edition's names.
    PLMacroDefines::setIsAppStoreVersion(false);
    fs::path main = kxptest::makeAppBundle(tmp() / "My Apps", "KXPelorin", "com.orb.solvane.web", {});
    // With runnable false the companion gets no marker path; the failed-launch test expects a
    // no-such-file error from that bundle.
    fs::path companion = kxptest::makeAppBundle(main / "Contents/Library/LoginItems", "KXPelorinMenu",
                                                "com.orb.solvane.webtray", runnable ? marker() : fs::path());
    platform::Bundle::setMainForTesting(main);
    return companion;
}

// A running companion: owns its name and quits on the main application's quit message.
int runningCompanion(ChildProcess& self) {
    // Waits until the parent owns the main identifier, since the quit observer accepts only that
    // sender. Codes 10, 11 and 12 tell which step failed.
    if (!self.awaitParent()) return 10;
    bool asked = false;
    platform::DistributedNotificationCenter::defaultCenter().addObserver(
        PLMacroDefines::IPCKey().QuitTray(), PLMacroDefines::mainBundleIdentifer(),
        [&asked](const std::string&) { asked = true; });
    // Claiming the tray identifier makes the companion count as running to the code under test.
    if (!Workspace::registerApplication(PLMacroDefines::trayBundleIdentifer(), {}, {})) return 11;
    self.tellParent();
    // Exits 0 only once the quit message has arrived.
    return MainQueue::runUntil([&asked] { return asked; }) ? 0 : 12;
}

}  // namespace

// The order matters: the parent claims the main identifier before telling the child, so the quit
// it sends is accepted. The child must have registered before setAutoStart runs. Once the bus
// reports the tray gone, advancing the fake clock 250 ms releases the restart, which the marker
// confirms.
TEST(PLAppHandleUtil, SetAutoStartOnAsksTheCompanionToQuitRegistersItAndStartsItAgain) {
    PLMacroDefines::setIsAppStoreVersion(false);
    ChildProcess companionProcess(runningCompanion);
    fs::path companion = installCompanion();
    ASSERT_TRUE(Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {}));
    companionProcess.tell();
    ASSERT_TRUE(companionProcess.await());
    FakeClock clock;

    const std::string tray = PLMacroDefines::trayBundleIdentifer();
    EXPECT_TRUE(PLAppHandleUtil::setAutoStart(true, tray, PLMacroDefines::IPCKey().QuitTray()));

    const std::string executable = (companion / "Contents/MacOS/KXPelorinMenu").string();
    EXPECT_EQ(readFile(LoginItems::entryPath(tray)), "[Desktop Entry]\nType=Application\nName=KXPelorinMenu\nExec=\"" +
                                                         executable + "\"\nTryExec=" + executable + "\n");
    // The companion got the quit message (from us, the owner of the main identifier) and left.
    EXPECT_EQ(companionProcess.finish(), 0);
    // The bus tells of the ended instance in real time.
    ASSERT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(20)).until([&] { return !Workspace::isRunning(tray); }));
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(kxptest::waitForFile(marker()));
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "已经设置过自启"), 1u);
}

TEST(PLAppHandleUtil, SetAutoStartOnFailsWhenTheEntryCannotBeWritten) {
    installCompanion();
    // A regular file named autostart blocks the folder, so the entry cannot be written. The result
    // is false, the item stays unregistered and the failure is logged once.
    kxptest::FixtureTree(fs::path(std::getenv("XDG_CONFIG_HOME"))).file("autostart", "in the way");
    EXPECT_FALSE(PLAppHandleUtil::setAutoStart(true, "com.orb.solvane.webtray", PLMacroDefines::IPCKey().QuitTray()));
    EXPECT_EQ(LoginItems::status("com.orb.solvane.webtray"), LoginItems::Status::notRegistered);
    std::string log = mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "not registered"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "已经设置过自启"), 1u);
}

TEST(PLAppHandleUtil, SetAutoStartOnFailsInAnUnwritableConfigurationFolder) {
    // Skipped unless a root-owned fixture exists and the user has no rights on it.
    auto locked = TestEnvironment::rootOwnedFixture();
    if (!locked) GTEST_SKIP() << "needs the root-owned fixture and a user without rights on it";
    installCompanion();
    setenv("XDG_CONFIG_HOME", (*locked / "locked").c_str(), 1);
    EXPECT_FALSE(PLAppHandleUtil::setAutoStart(true, "com.orb.solvane.webtray", PLMacroDefines::IPCKey().QuitTray()));
}

TEST(PLAppHandleUtil, SetAutoStartOffRemovesTheEntryAndStartsTheApplication) {
    installCompanion();
    // A pre-existing entry is planted so that turning auto-start off has something to remove.
    kxptest::FixtureTree(LoginItems::autostartFolder())
        .file("com.orb.solvane.webtray.desktop", "[Desktop Entry]\nType=Application\nExec=/x\n");
    EXPECT_TRUE(PLAppHandleUtil::setAutoStart(false, "com.orb.solvane.webtray", PLMacroDefines::IPCKey().QuitTray()));
    EXPECT_FALSE(fs::exists(LoginItems::entryPath("com.orb.solvane.webtray")));
    ASSERT_TRUE(kxptest::waitForFile(marker()));
    std::string log = mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "应用程序启动成功"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "已经设置过自启"), 1u);
}

// After the first failed try, each loop checks that exactly one timer is pending and nothing is
// logged yet. It advances to 1 ms short of the delay to show the timer has not fired, then adds
// the last millisecond. After the fifth try no timer remains, and 100 more seconds produce the one
// error.
TEST(PLAppHandleUtil, AMissingApplicationIsTriedAFewTimesFurtherApartThenLoggedOnce) {
    FakeClock clock;
    PLAppHandleUtil::startAppWithBundleIdentifer("com.example.missing");
    // Attempts 2 to 5 come 1, 2, 4 and 8 seconds after the one before.
    for (int delay : {1, 2, 4, 8}) {
        MainQueue::drain();
        ASSERT_EQ(clock.timerCount(), 1u) << "before the attempt after " << delay << " s";
        EXPECT_EQ(kxptest::occurrences(mainLogText(), "startAppWithBundleIdentifer(_:) error: "), 0u);
        clock.advance(std::chrono::seconds(delay) - std::chrono::milliseconds(1));
        MainQueue::drain();
        ASSERT_EQ(clock.timerCount(), 1u) << "too early after " << delay << " s";
        clock.advance(std::chrono::milliseconds(1));
    }
    MainQueue::drain();
    EXPECT_EQ(clock.timerCount(), 0u);
    clock.advance(std::chrono::seconds(100));
    MainQueue::drain();
    std::string log = mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "startAppWithBundleIdentifer(_:) error: "), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "找不到应用程序"), 1u) << log;
}

// The bundle appears only after the first try has failed, so the 1 s retry finds and starts it and
// leaves no timer or error behind.
TEST(PLAppHandleUtil, AnApplicationThatAppearsIsStartedByALaterAttempt) {
    FakeClock clock;
    PLAppHandleUtil::startAppWithBundleIdentifer("com.example.late");
    MainQueue::drain();
    kxptest::makeAppBundle(TestEnvironment::current().home() / "Applications", "Late", "com.example.late", marker());
    clock.advance(std::chrono::seconds(1));
    MainQueue::drain();
    ASSERT_TRUE(kxptest::waitForFile(marker()));
    EXPECT_EQ(clock.timerCount(), 0u);
    std::string log = mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "应用程序启动成功"), 1u) << log;
    EXPECT_EQ(kxptest::occurrences(log, "error"), 0u) << log;
}

TEST(PLAppHandleUtil, LaunchAppReportsAMissingApplication) {
    auto launched = PLAppHandleUtil::launchApp("com.example.missing");
    ASSERT_FALSE(launched.ok());
    // The error carries code 0 and an empty last field, and the same message is logged once.
    EXPECT_EQ(launched.error(), (platform::Error{"找不到应用程序", 0, ""}));
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "找不到应用程序"), 1u);
}

TEST(PLAppHandleUtil, LaunchAppReportsAFailedLaunch) {
    installCompanion(false);
    auto launched = PLAppHandleUtil::launchApp("com.orb.solvane.webtray");
    ASSERT_FALSE(launched.ok());
    // The non-runnable companion yields a no-such-file code, and the log holds the failure text
    // followed by that error's description.
    EXPECT_EQ(launched.error().code, platform::kFileNoSuchFileErrorCode);
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "应用程序启动失败：" + launched.error().description()), 1u) << mainLogText();
}

TEST(PLAppHandleUtil, BothEditionsIdentifiersLaunchTheOneCompanionBundle) {
    installCompanion();
    // The flag is switched only after the web-edition bundle is installed, so the store edition's
    // tray identifier must still find and launch that same bundle.
    PLMacroDefines::setIsAppStoreVersion(true);
    ASSERT_TRUE(PLAppHandleUtil::launchApp(PLMacroDefines::trayBundleIdentifer()).ok());
    ASSERT_TRUE(kxptest::waitForFile(marker()));
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "应用程序启动成功"), 1u);
}

TEST(PLAppHandleUtil, LaunchApplicationStartsANewInstanceEvenWhenOneRuns) {
    fs::path companion = installCompanion();
    // The tray identifier is owned by this process, yet a new instance must still start and write
    // the marker.
    ASSERT_TRUE(Workspace::registerApplication("com.orb.solvane.webtray", {}, {}));
    PLAppHandleUtil::launchApplication("com.orb.solvane.webtray");
    ASSERT_TRUE(kxptest::waitForFile(marker()));
}

// Case matters: "webTray" differs from "webtray" and is reported as not running.
TEST(PLAppHandleUtil, IsApplicationRunningComparesIdentifiersExactly) {
    ASSERT_TRUE(Workspace::registerApplication("com.orb.solvane.webtray", {}, {}));
    EXPECT_TRUE(PLAppHandleUtil::isApplicationRunning("com.orb.solvane.webtray"));
    EXPECT_FALSE(PLAppHandleUtil::isApplicationRunning("com.orb.solvane.webTray"));
    EXPECT_FALSE(PLAppHandleUtil::isApplicationRunning("com.orb.solvane.storeTray"));
}

TEST(PLAppHandleUtil, TerminateWithBundleIdentiferAsksTheRunningApplicationAndLogsTheOutcome) {
    int quit = 0;
    // The quit handler counts requests; the main queue is run until it has been called once.
    ASSERT_TRUE(Workspace::registerApplication("com.orb.solvane.webtray", {}, [&] { ++quit; }));
    PLAppHandleUtil::terminateWithBundleIdentifer("com.orb.solvane.webtray");
    ASSERT_TRUE(MainQueue::runUntil([&] { return quit == 1; })) << mainLogText();
    PLAppHandleUtil::terminateWithBundleIdentifer("com.orb.solvane.storeTray");  // not running: nothing to ask
    std::string log = mainLogText();
    EXPECT_EQ(kxptest::occurrences(log, "com.orb.solvane.webtray 退出是否成功: true"), 1u) << log;
    // Only one outcome line in total shows the identifier that is not running logged nothing.
    EXPECT_EQ(kxptest::occurrences(log, "退出是否成功"), 1u) << log;
}

TEST(PLAppHandleUtil, TerminateWithNotifyNameReachesTheCompanion) {
    PLMacroDefines::setIsAppStoreVersion(false);
    ChildProcess companionProcess(runningCompanion);
    ASSERT_TRUE(Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {}));
    companionProcess.tell();
    ASSERT_TRUE(companionProcess.await());
    // Posting the quit name on the bus must reach the child, which then exits 0.
    PLAppHandleUtil::terminateWithNotifyName(PLMacroDefines::IPCKey().QuitTray());
    EXPECT_EQ(companionProcess.finish(), 0);
}

TEST(PLAppHandleUtil, LoginItemsNeverWaitForApproval) {
    EXPECT_TRUE(PLAppHandleUtil::adjustManualLockLoginItemPermission("com.orb.solvane.webtray"));
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "adjustAutoStartPermission permissionStatus: true"), 1u);
}

TEST(PLAppHandleUtil, OpenSystemSettingsLoginItemsOpensTheAutostartFolder) {
    fs::path bin = tmp() / "bin";
    fs::path opened = tmp() / "opened";
    // A fake xdg-open is put first on PATH. It writes its arguments to a .part file and renames
    // it, so waitForFile never reads a half-written file.
    kxptest::FixtureTree(bin).file("xdg-open",
                                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened.string() + ".part' && mv '" +
                                       opened.string() + ".part' '" + opened.string() + "'\n",
                                   fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    PLAppHandleUtil::openSystemSettingsLoginItems();
    ASSERT_TRUE(kxptest::waitForFile(opened));
    // The argument must be the file URL of the autostart folder, and that folder must then exist.
    EXPECT_EQ(readFile(opened), Workspace::fileURL(LoginItems::autostartFolder()) + "\n");
    EXPECT_TRUE(fs::is_directory(LoginItems::autostartFolder()));
}

TEST(PLAppHandleUtil, RelaunchAppEndsTheApplicationThroughItsTerminateHandler) {
    PLAppHandleUtil::relaunchApp();  // no handler yet: logged, nothing else
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "no terminate handler"), 1u);
    std::vector<bool> senders;
    // The handler captures a local vector, so it is cleared at the end to keep it from outliving
    // the test.
    PLAppHandleUtil::setTerminateHandler([&](bool sender) { senders.push_back(sender); });
    PLAppHandleUtil::relaunchApp();
    EXPECT_EQ(senders, std::vector<bool>{true});
    PLAppHandleUtil::setTerminateHandler({});
}
