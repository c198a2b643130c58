/*
 * Tests Workspace across processes. It covers registering an application identifier on the D-Bus
 * session bus with activate and quit handlers, asking its owner to activate or terminate, finding
 * bundles by identifier, launching them detached, and handing URLs and folders to xdg-open. A
 * second process is a ChildProcess that blocks in awaitParent until tell(), so it acts only after
 * the parent has registered; finish() returns its exit code. Handlers are delivered through the
 * main queue, so tests pump it with MainQueue::runUntil before checking their counters.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"
#include "support/AppBundleFixture.h"
#include "support/ChildProcess.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::ChildProcess;
using kxptest::MainQueue;
using kxptest::TestEnvironment;
using platform::Workspace;
using kxptest::readFile;

namespace {

const std::string kIdentifier = "com.orb.solvane.webtray";

// Scratch folder provided by the test environment for the bundles and markers the tests create.
fs::path tmp() { return TestEnvironment::current().tmp(); }

}  // namespace

TEST(Workspace, SecondRegistrationOfAnIdentifierFailsAndActivatesTheFirst) {
    ChildProcess second([](ChildProcess& self) {
        // Exit codes 10 to 12 name the step that failed and 0 means success. Waiting for the
        // parent ensures its registration already exists.
        if (!self.awaitParent()) return 10;
        // Must fail, because the parent process already owns the identifier.
        if (Workspace::registerApplication(kIdentifier, {}, {})) return 11;
        if (!Workspace::activate(kIdentifier)) return 12;
        return 0;
    });
    int activated = 0;
    int quit = 0;
    bool onMainThread = false;
    ASSERT_TRUE(Workspace::registerApplication(
        kIdentifier,
        [&] {
            ++activated;
            // Records the thread the handler ran on, which is checked after the queue has been
            // pumped.
            onMainThread = platform::dispatch::isMainThread();
        },
        [&] { ++quit; }));

    second.tell();
    EXPECT_EQ(second.finish(), 0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return activated > 0; }));
    // Draining after the first activation lets any duplicate delivery run, so a second activation
    // would show up as activated == 2.
    MainQueue::drain();
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(quit, 0);
    EXPECT_TRUE(onMainThread);
}

TEST(Workspace, TerminateReachesTheOwnersQuitHandler) {
    ChildProcess other([](ChildProcess& self) {
        if (!self.awaitParent()) return 10;
        // Exit code 0 only if the terminate request to the parent's registration succeeded.
        return Workspace::terminate(kIdentifier) ? 0 : 11;
    });
    int activated = 0;
    int quit = 0;
    ASSERT_TRUE(Workspace::registerApplication(kIdentifier, [&] { ++activated; }, [&] { ++quit; }));

    other.tell();
    EXPECT_EQ(other.finish(), 0);
    ASSERT_TRUE(MainQueue::runUntil([&] { return quit > 0; }));
    MainQueue::drain();
    EXPECT_EQ(quit, 1);
    // Terminate must reach only the quit handler, never the activate handler.
    EXPECT_EQ(activated, 0);
}

TEST(Workspace, RequestsToThisProcessItselfAreAnswered) {
    int activated = 0;
    int quit = 0;
    ASSERT_TRUE(Workspace::registerApplication(kIdentifier, [&] { ++activated; }, [&] { ++quit; }));
    // The owner is this process itself; both calls must still succeed, and their handlers run once
    // the main queue is pumped.
    EXPECT_TRUE(Workspace::activate(kIdentifier));
    EXPECT_TRUE(Workspace::terminate(kIdentifier));
    ASSERT_TRUE(MainQueue::runUntil([&] { return activated == 1 && quit == 1; }));
}

TEST(Workspace, RequestsToAnIdentifierNobodyOwnsFail) {
    EXPECT_FALSE(Workspace::activate("com.orb.solvane.nobody"));
    EXPECT_FALSE(Workspace::terminate("com.orb.solvane.nobody"));
    // An empty identifier is refused as well, not looked up.
    EXPECT_FALSE(Workspace::terminate(""));
}

TEST(Workspace, IsRunningMatchesTheIdentifierExactly) {
    ASSERT_TRUE(Workspace::registerApplication(kIdentifier, {}, {}));
    struct Case {
        std::string identifier;
        bool running;
    };
    // Case changes, a trailing space, a shorter prefix and a longer name must all fail to match.
    for (const auto& c : std::vector<Case>{{"com.orb.solvane.webtray", true},
                                           {"com.orb.solvane.WebTray", false},
                                           {"COM.ORB.SOLVANE.WEBTRAY", false},
                                           {"com.orb.solvane.webtray ", false},
                                           {"com.orb.solvane", false},
                                           {"com.orb.solvane.webtray.x", false},
                                           {"", false}})
        EXPECT_EQ(Workspace::isRunning(c.identifier), c.running) << "'" << c.identifier << "'";
}

TEST(Workspace, RegistrationRefusesWhatCannotBeABusName) {
    // Refused in turn: empty, no dot, an element starting with a digit, and an empty element
    // between two dots.
    EXPECT_FALSE(Workspace::registerApplication("", {}, {}));
    EXPECT_FALSE(Workspace::registerApplication("no-dots", {}, {}));
    EXPECT_FALSE(Workspace::registerApplication("com.9orb.x", {}, {}));
    EXPECT_FALSE(Workspace::registerApplication("com..orb", {}, {}));
}

TEST(Workspace, WithoutASessionBusNothingIsRegisteredOrRunning) {
    // With no session bus address in the environment, every call must fail instead of reaching a
    // bus.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(Workspace::registerApplication(kIdentifier, {}, {}));
    EXPECT_FALSE(Workspace::isRunning(kIdentifier));
    EXPECT_FALSE(Workspace::activate(kIdentifier));
    EXPECT_FALSE(Workspace::terminate(kIdentifier));
}

// Bundles are placed in the running bundle, in its Contents/Library/LoginItems, beside it in the
// same folder, under the system root's Applications and under the home Applications. The table
// also expects the identifiers ending in store and storeTray to resolve to the main bundle and the
// companion. A differently cased identifier must find nothing.
TEST(Workspace, UrlForApplicationFindsBundlesByIdentifierInAndAroundTheRunningBundle) {
    fs::path apps = tmp() / "Our Apps";
    fs::path main = kxptest::makeAppBundle(apps, "KXPelorin", "com.orb.solvane.web", {});
    fs::path menu = kxptest::makeAppBundle(main / "Contents/Library/LoginItems", "KXPelorinMenu",
                                           "com.orb.solvane.webtray", {});
    fs::path beside = kxptest::makeAppBundle(apps, "Beside", "com.example.beside", {});
    fs::path system = kxptest::makeAppBundle(TestEnvironment::current().systemRoot() / "Applications", "System",
                                             "com.example.system", {});
    fs::path user = kxptest::makeAppBundle(TestEnvironment::current().home() / "Applications", "User",
                                           "com.example.user", {});
    // Makes lookups behave as if the running program were the main bundle.
    platform::Bundle::setMainForTesting(main);

    struct Case {
        std::string identifier;
        fs::path expected;
    };
    for (const auto& c : std::vector<Case>{{"com.orb.solvane.web", main},
                                           {"com.orb.solvane.store", main},
                                           {"com.orb.solvane.webtray", menu},
                                           {"com.orb.solvane.storeTray", menu},
                                           {"com.example.beside", beside},
                                           {"com.example.system", system},
                                           {"com.example.user", user},
                                           {"com.example.USER", {}},
                                           {"com.example.missing", {}},
                                           {"", {}}})
        EXPECT_EQ(Workspace::urlForApplication(c.identifier), c.expected) << c.identifier;

    // The companion, running from inside the main bundle, finds the main application.
    platform::Bundle::setMainForTesting(menu);
    EXPECT_EQ(Workspace::urlForApplication("com.orb.solvane.store"), main);
    EXPECT_EQ(Workspace::urlForApplication("com.example.beside"), beside);
}

TEST(Workspace, UrlsForApplicationListsEveryBundleWithTheIdentifierInSearchOrder) {
    fs::path main = kxptest::makeAppBundle(tmp() / "Ours", "KXPelorin", "com.orb.solvane.web", {});
    fs::path beside = kxptest::makeAppBundle(tmp() / "Ours", "Copy", "com.example.copy", {});
    fs::path system = kxptest::makeAppBundle(TestEnvironment::current().systemRoot() / "Applications", "Copy",
                                             "com.example.copy", {});
    fs::path user = kxptest::makeAppBundle(TestEnvironment::current().home() / "Applications", "Copy",
                                           "com.example.copy", {});
    kxptest::makeAppBundle(TestEnvironment::current().home() / "Applications", "Other", "com.example.other", {});
    platform::Bundle::setMainForTesting(main);

    // Three bundles share one identifier; the list runs from the one beside the running bundle,
    // through the system one, to the user one. urlForApplication picks the first of them.
    EXPECT_EQ(Workspace::urlsForApplication("com.example.copy"), (std::vector<fs::path>{beside, system, user}));
    EXPECT_EQ(Workspace::urlForApplication("com.example.copy"), beside);
    EXPECT_EQ(Workspace::urlsForApplication("com.orb.solvane.store"), std::vector<fs::path>{main});
    EXPECT_TRUE(Workspace::urlsForApplication("com.example.missing").empty());
    EXPECT_TRUE(Workspace::urlsForApplication("").empty());
}

TEST(Workspace, LaunchApplicationStartsTheExecutableDetached) {
    fs::path marker = tmp() / "launched";
    // Quotes and spaces in the folder name check that the bundle path reaches the executable
    // unaltered.
    fs::path app = kxptest::makeAppBundle(tmp() / "With \"Quotes\" and Spaces", "Launch", "com.example.launch",
                                          marker);
    auto launched = Workspace::launchApplication(app, true);
    ASSERT_TRUE(launched.ok()) << launched.error().description();
    ASSERT_TRUE(kxptest::waitForFile(marker));
    // The marker script writes its $0 first, so the content proves which executable was started.
    EXPECT_EQ(readFile(marker), (app / "Contents/MacOS/Launch").string() + "\n");
    // The go-between has been reaped and the program is not our child: nothing can linger as a zombie.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Workspace, LaunchApplicationReportsWhatCannotStart) {
    fs::path noExecutable = kxptest::makeAppBundle(tmp(), "Empty", "com.example.empty", {});
    fs::path notExecutable = kxptest::makeAppBundle(tmp(), "Plain", "com.example.plain", tmp() / "never");
    // Dropping the execute bits leaves a file that exists but cannot be run.
    fs::permissions(notExecutable / "Contents/MacOS/Plain", fs::perms::owner_read | fs::perms::owner_write);

    auto missing = Workspace::launchApplication(tmp() / "Missing.app", true);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, platform::kFileNoSuchFileErrorCode);
    auto empty = Workspace::launchApplication(noExecutable, true);
    ASSERT_FALSE(empty.ok());
    // A missing bundle and a bundle without its executable both report the no-such-file code.
    EXPECT_EQ(empty.error().code, platform::kFileNoSuchFileErrorCode);
    auto plain = Workspace::launchApplication(notExecutable, true);
    ASSERT_FALSE(plain.ok());
    EXPECT_TRUE(plain.error().isPermissionDenied()) << plain.error().description();
}

TEST(Workspace, LaunchWithoutNewInstanceActivatesARunningOneInstead) {
    // No executable: only an activation can succeed here.
    fs::path app = kxptest::makeAppBundle(tmp(), "Running", kIdentifier, {});
    int activated = 0;
    ASSERT_TRUE(Workspace::registerApplication(kIdentifier, [&] { ++activated; }, {}));

    // A registered owner exists, so launching without a new instance activates it and succeeds
    // even though there is no executable.
    EXPECT_TRUE(Workspace::launchApplication(app, false).ok());
    ASSERT_TRUE(MainQueue::runUntil([&] { return activated == 1; }));
    // Asking for a new instance must try the absent executable and fail.
    EXPECT_FALSE(Workspace::launchApplication(app, true).ok());
}

TEST(Workspace, OpenURLHandsTheAddressOverAsOneArgumentAndRefusesOptions) {
    fs::path marker = kxptest::installFakeXdgOpen();
    // Empty text and anything that starts with a dash are refused, so xdg-open never reads an
    // address as an option.
    EXPECT_FALSE(Workspace::openURL(""));
    EXPECT_FALSE(Workspace::openURL("--help"));
    // The address holds a space, a semicolon, quotes and $HOME. The fake xdg-open must receive it
    // as one literal argument, and no file may appear in home.
    const std::string url = "https://example.com/a b;touch \"$HOME/pwned\"";
    ASSERT_TRUE(Workspace::openURL(url));
    ASSERT_TRUE(kxptest::waitForFile(marker));
    EXPECT_EQ(readFile(marker), url + "\n");
    EXPECT_FALSE(fs::exists(TestEnvironment::current().home() / "pwned"));
}

TEST(Workspace, OpenURLFailsWhenXdgOpenIsMissing) {
    // Points PATH at a folder that does not exist, so xdg-open cannot be found.
    setenv("PATH", (tmp() / "nothing-here").c_str(), 1);
    EXPECT_FALSE(Workspace::openURL("https://example.com"));
}

TEST(Workspace, RevealOpensTheEnclosingFolderWithoutAFileManager) {
    fs::path marker = kxptest::installFakeXdgOpen();
    kxptest::FixtureTree(tmp()).file("a b/c%d.txt", "x");
    ASSERT_TRUE(Workspace::reveal(tmp() / "a b/c%d.txt"));
    ASSERT_TRUE(kxptest::waitForFile(marker));
    // The fake receives the file URL of the enclosing folder, not the file itself; its space is
    // encoded by fileURL.
    EXPECT_EQ(readFile(marker), Workspace::fileURL(tmp() / "a b") + "\n");
}

TEST(Workspace, FileURLPercentEncodesEverythingButPlainCharacters) {
    // Space, percent, hash and question mark are encoded, while slashes stay as separators.
    EXPECT_EQ(Workspace::fileURL("/home/u/My Files/a%b#c?d"), "file:///home/u/My%20Files/a%25b%23c%3Fd");
    EXPECT_EQ(Workspace::fileURL("/tmp/\xE6\x96\x87"), "file:///tmp/%E6%96%87");
    // Letters, digits and -._~ pass through unchanged.
    EXPECT_EQ(Workspace::fileURL("/a-b_c.d~e"), "file:///a-b_c.d~e");
}
