/*
 * Tests registering the companion bundle as a login item through an autostart desktop entry under
 * XDG_CONFIG_HOME. install builds the main bundle with the companion nested inside it and makes it
 * the main bundle, so LoginItems finds the companion there. When the companion runs, it writes its
 * executable path to the marker file, and tests wait for that file to learn it started. When a
 * start fails, the registration is kept and the main log records the failure once.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/Bundle.h"
#include "Platform/DesktopEntry.h"
#include "Platform/LoginItems.h"
#include "Platform/Workspace.h"
#include "support/AppBundleFixture.h"
#include "support/ChildProcess.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::ChildProcess;
using kxptest::TestEnvironment;
using platform::LoginItems;
using platform::Workspace;
using kxptest::mainLogText;
using kxptest::readFile;

namespace {

// The companion's bundle identifier, which is also the stem of its entry's file name.
const std::string kCompanion = "com.orb.solvane.webtray";

fs::path tmp() { return TestEnvironment::current().tmp(); }
// Passed to makeAppBundle; the started companion writes its executable path and a newline here.
fs::path marker() { return tmp() / "companion-started"; }

// The main application with its companion inside, installed under a folder whose name needs quoting.
struct Installation {
    fs::path main;
    fs::path companion;
    fs::path companionExecutable;
};

// The default folder name holds '"' and '$', which Exec must escape. With companionRuns false the
// marker path is empty, and the tests then expect the start to fail.
Installation install(const std::string& folder = "Test \"Apps\" $X", bool companionRuns = true) {
    Installation i;
    i.main = kxptest::makeAppBundle(tmp() / folder, "KXPelorin", "com.orb.solvane.web", {});
    i.companion = kxptest::makeAppBundle(i.main / "Contents/Library/LoginItems", "KXPelorinMenu", kCompanion,
                                         companionRuns ? marker() : fs::path());
    i.companionExecutable = i.companion / "Contents/MacOS/KXPelorinMenu";
    // Without this, LoginItems would not look below this main bundle for the companion.
    platform::Bundle::setMainForTesting(i.main);
    return i;
}

}  // namespace

TEST(LoginItems, RegisterWritesTheAutostartEntryThenStartsTheItem) {
    auto installation = install();
    auto registered = LoginItems::registerItem(kCompanion);
    ASSERT_TRUE(registered.ok()) << registered.error().description();

    fs::path entry = LoginItems::entryPath(kCompanion);
    EXPECT_EQ(entry, fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "com.orb.solvane.webtray.desktop");
    std::string exe = installation.companionExecutable.string();
    std::string quoted;
    // Desktop entry quoting puts a backslash before '"' and '$', and string escaping doubles that
    // backslash, so "$X" appears as \\$X in the file. TryExec holds the raw path.
    for (char c : exe) quoted += (c == '"' || c == '$') ? std::string("\\\\") + c : std::string(1, c);
    EXPECT_EQ(readFile(entry), "[Desktop Entry]\nType=Application\nName=KXPelorinMenu\nExec=\"" + quoted +
                                   "\"\nTryExec=" + exe + "\n");
    EXPECT_EQ(LoginItems::status(kCompanion), LoginItems::Status::enabled);

    // What a session would run is exactly the executable.
    auto read = platform::DesktopEntry::read(entry);
    ASSERT_TRUE(read.ok());
    // Parsing Exec by the desktop entry rules must undo both escapes and yield one argument, the
    // path itself.
    auto arguments = platform::DesktopEntry::execArguments(read->string("Exec").value_or(""));
    ASSERT_TRUE(arguments.ok());
    EXPECT_EQ(*arguments, std::vector<std::string>{exe});
    EXPECT_EQ(read->string("TryExec"), exe);

    ASSERT_TRUE(kxptest::waitForFile(marker()));
    EXPECT_EQ(readFile(marker()), exe + "\n");
}

TEST(LoginItems, AFailedStartIsReportedOnceAndTheRegistrationStands) {
    install("Apps", false);
    ASSERT_TRUE(LoginItems::registerItem(kCompanion).ok());
    EXPECT_TRUE(fs::exists(LoginItems::entryPath(kCompanion)));
    // Exactly one log line: the failed start is neither silent nor repeated.
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "is registered but did not start"), 1u) << mainLogText();
}

TEST(LoginItems, RegisterFailsWhenTheAutostartFolderCannotBeMade) {
    install();
    // A plain file named autostart keeps the folder from being created, so registration fails and
    // nothing counts as registered.
    kxptest::FixtureTree(fs::path(std::getenv("XDG_CONFIG_HOME"))).file("autostart", "in the way");
    EXPECT_FALSE(LoginItems::registerItem(kCompanion).ok());
    EXPECT_EQ(LoginItems::status(kCompanion), LoginItems::Status::notRegistered);
}

TEST(LoginItems, RegisterFailsInAFolderWithoutWriteRights) {
    auto locked = TestEnvironment::rootOwnedFixture();
    if (!locked) GTEST_SKIP() << "needs the root-owned fixture and a user without rights on it";
    install();
    setenv("XDG_CONFIG_HOME", (*locked / "locked").c_str(), 1);
    auto registered = LoginItems::registerItem(kCompanion);
    ASSERT_FALSE(registered.ok());
    EXPECT_TRUE(registered.error().isPermissionDenied()) << registered.error().description();
}

TEST(LoginItems, RegisterFailsForAnApplicationThatIsNotThere) {
    install();
    EXPECT_FALSE(LoginItems::registerItem("com.example.missing").ok());
    EXPECT_FALSE(fs::exists(LoginItems::entryPath("com.example.missing")));
    // An identifier that climbs out of the folder is refused, and entryPath gives an empty path
    // for it rather than one outside the autostart folder.
    EXPECT_FALSE(LoginItems::registerItem("../escape").ok());
    EXPECT_TRUE(LoginItems::entryPath("../escape").empty());
}

TEST(LoginItems, OurCompanionIsRegisteredWhereItBelongsBeforeItIsInstalled) {
    const fs::path main = kxptest::makeAppBundle(tmp() / "Apps", "KXPelorin", "com.orb.solvane.web", {});
    platform::Bundle::setMainForTesting(main);
    auto registered = LoginItems::registerItem(kCompanion);
    ASSERT_TRUE(registered.ok()) << registered.error().description();
    // The companion bundle is never built, yet the entry points where it belongs. "Apps" needs no
    // quoting, so Exec is the bare path, and the start fails once.
    const std::string exe = (main / "Contents/Library/LoginItems/KXPelorinMenu.app/Contents/MacOS/KXPelorinMenu").string();
    EXPECT_EQ(readFile(LoginItems::entryPath(kCompanion)),
              "[Desktop Entry]\nType=Application\nName=KXPelorinMenu\nExec=" + exe + "\nTryExec=" + exe + "\n");
    EXPECT_EQ(kxptest::occurrences(mainLogText(), "is registered but did not start"), 1u) << mainLogText();
    EXPECT_FALSE(LoginItems::registerItem("com.example.other").ok()) << "only our companion has a known place";
}

TEST(LoginItems, UnregisterRemovesTheEntryAndToleratesItsAbsence) {
    install("Apps", false);
    ASSERT_TRUE(LoginItems::registerItem(kCompanion).ok());
    ASSERT_TRUE(LoginItems::unregisterItem(kCompanion).ok());
    EXPECT_FALSE(fs::exists(LoginItems::entryPath(kCompanion)));
    EXPECT_EQ(LoginItems::status(kCompanion), LoginItems::Status::notRegistered);
    // Unregistering when no entry exists still succeeds.
    EXPECT_TRUE(LoginItems::unregisterItem(kCompanion).ok());
}

TEST(LoginItems, AHiddenEntryDoesNotCount) {
    // An entry marked Hidden=true counts as not registered, even though the file exists.
    kxptest::FixtureTree(LoginItems::autostartFolder())
        .file(kCompanion + ".desktop", "[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n");
    EXPECT_EQ(LoginItems::status(kCompanion), LoginItems::Status::notRegistered);
}

TEST(LoginItems, TheItemStartsOnceItsRunningInstanceHasGone) {
    // The child registers the companion's identifier with the workspace and then signals. It stays
    // alive until the parent finishes it. Codes 10 and 11 tell which step failed.
    ChildProcess running([](ChildProcess& self) {
        if (!self.awaitParent()) return 10;
        if (!Workspace::registerApplication(kCompanion, {}, {})) return 11;
        self.tellParent();
        self.awaitParent();
        return 0;
    });
    install();
    kxptest::FakeClock clock;
    running.tell();
    ASSERT_TRUE(running.await());

    ASSERT_TRUE(LoginItems::registerItem(kCompanion).ok());
    EXPECT_FALSE(fs::exists(marker()));
    // While another instance runs, registration does not start the item; it arms one timer
    // instead.
    EXPECT_EQ(clock.timerCount(), 1u);  // waiting for the old instance

    ASSERT_EQ(running.finish(), 0);
    // The bus tells of the ended instance in real time.
    ASSERT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(20)).until([] { return !Workspace::isRunning(kCompanion); }));
    clock.advance(std::chrono::milliseconds(250));
    ASSERT_TRUE(kxptest::waitForFile(marker()));
}
