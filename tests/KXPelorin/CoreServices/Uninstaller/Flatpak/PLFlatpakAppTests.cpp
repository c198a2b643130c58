/*
 * Tests how Flatpak installations and their applications are read from fixture files: order,
 * paths, names, versions, refs, icons, size, last use, metainfo releases, running instances,
 * termination requests and key files. Most tests begin with listFixtures, which sets the linux
 * layout and English, installs the fixture installations and returns the user installation's
 * applications and then the system one's. makeFlatpakInstance writes an instance record; one made
 * with its lock held counts as live only while the returned value lives, as the scoped blocks
 * below rely on. The termination tests give such records the process id of a FakeSandbox, whose
 * ending signal then shows whether the request reached it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../UninstallFixtures.h"
#include "FakeSandbox.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstances.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLKeyFile.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "PLLib/Utility/Localize.h"
#include "Platform/Layout.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using Installation = PLFlatpakApp::Installation;
using kxptest::TestEnvironment;
using testing::ElementsAre;

namespace {

// The applications of each installation, in the order that installation lists them.
struct Listed {
    std::vector<std::shared_ptr<PLFlatpakApp>> user, system;
};

// The layout and the language are set before anything is read, since the installations found and
// the display names depend on them. Any count other than two fails once and returns both lists
// empty, so callers assert a size before indexing.
Listed listFixtures() {
    kxptest::useLayout("linux");
    Localize::setCurrentLanguage("en");
    kxptest::installFlatpakFixtures();
    const auto installations = PLFlatpakInstallation::installations();
    EXPECT_EQ(installations.size(), 2u);
    // Stops before indexing past a shorter list.
    if (installations.size() != 2) return {};
    EXPECT_EQ(installations[0].kind(), Installation::user);
    EXPECT_EQ(installations[1].kind(), Installation::system);
    return {installations[0].applications(), installations[1].applications()};
}

// Identifiers keep the given order, so ElementsAre checks the order too.
std::vector<std::string> identifiers(const std::vector<std::shared_ptr<PLFlatpakApp>>& apps) {
    std::vector<std::string> ids;
    for (const auto& app : apps) ids.push_back(app->identifier());
    return ids;
}

// Each installed ref in its full form, as in "app/org.kxp.Hello/x86_64/stable".
std::vector<std::string> refs(const PLFlatpakApp& app) {
    std::vector<std::string> out;
    for (const auto& ref : app.installedRefs()) out.push_back(ref.full());
    return out;
}

}  // namespace

// The order follows display names: "Branches", "Hello Store", then "org.kxp.Bundled", which has no
// name and shows its identifier.
TEST(PLFlatpakApp, InstallationsAreReadFromTheirFilesByDisplayName) {
    const auto listed = listFixtures();
    EXPECT_THAT(identifiers(listed.user), ElementsAre("org.kxp.Branches", "org.kxp.Hello", "org.kxp.Bundled"));
    EXPECT_THAT(identifiers(listed.system), ElementsAre("org.kxp.Hello", "org.kxp.System"));
    const fs::path userBase = platform::Layout::xdgDataHome() / "flatpak";
    // user[1] is Hello: its path is its folder under the user installation, and its file name and
    // bundle id are its identifier.
    EXPECT_EQ(listed.user[1]->filePath(), (userBase / "app/org.kxp.Hello").string());
    EXPECT_EQ(listed.user[1]->fileName(), "org.kxp.Hello");
    EXPECT_EQ(listed.user[1]->bundleId(), "org.kxp.Hello");
    // The system copy of Hello comes first in the system list and lies under the test's system
    // root.
    EXPECT_EQ(listed.system[0]->filePath(),
              (TestEnvironment::current().systemRoot() / "var/lib/flatpak/app/org.kxp.Hello").string());
}

TEST(PLFlatpakApp, FactsOfEachApplication) {
    const auto listed = listFixtures();
    ASSERT_EQ(listed.user.size(), 3u);
    ASSERT_EQ(listed.system.size(), 2u);
    // One expected name serves as both displayName and bundleName; the system copy of Hello has no
    // row.
    struct Case {
        const PLFlatpakApp* app;
        const char* name;
        const char* version;
        bool store;
        const char* origin;
        std::vector<std::string> refs;
    } cases[] = {
        {listed.user[0].get(), "Branches", "2.0", true, "KXP Test Repo",
         {"app/org.kxp.Branches/x86_64/stable", "app/org.kxp.Branches/x86_64/beta"}},
        {listed.user[1].get(), "Hello Store", "1.10.1", true, "KXP Test Repo", {"app/org.kxp.Hello/x86_64/stable"}},
        // Installed from a bundle: its remote has no address and lists nothing.
        {listed.user[2].get(), "org.kxp.Bundled", "4.2", false, "bundled.flatpak", {"app/org.kxp.Bundled/x86_64/stable"}},
        {listed.system[1].get(), "System Tool", "7.1", true, "KXP Test Repo", {"app/org.kxp.System/x86_64/stable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app->identifier());
        EXPECT_EQ(c.app->displayName(), c.name);
        EXPECT_EQ(c.app->bundleName(), c.name);
        // bundleID must give the identifier just as bundleId does.
        EXPECT_EQ(c.app->bundleID(), c.app->identifier());
        EXPECT_EQ(c.app->version(), c.version);
        EXPECT_EQ(c.app->isStoreApp(), c.store);
        EXPECT_EQ(c.app->originTitle(), c.origin);
        EXPECT_EQ(refs(*c.app), c.refs);
        EXPECT_FALSE(c.app->isMobileApp());
        // The icon is the identifier's SVG from a scalable apps folder.
        EXPECT_EQ(c.app->fileIcon().file.filename(), c.app->identifier() + ".svg");
        EXPECT_THAT(c.app->fileIcon().file.string(), testing::HasSubstr("/scalable/apps/"));
    }
}

TEST(PLFlatpakApp, SizeIsTheCurrentBranchsActiveDeployOnly) {
    const auto listed = listFixtures();
    ASSERT_EQ(listed.user.size(), 3u);
    const auto& branches = *listed.user[0];
    const fs::path base = platform::Layout::xdgDataHome() / "flatpak/app/org.kxp.Branches/x86_64";
    // "active" is a link, so both sizes are measured at the deploy it resolves to.
    const auto stable = NSFileManagerExtension::pl_fileSizeAtPath(fs::canonical(base / "stable/active").string());
    const auto beta = NSFileManagerExtension::pl_fileSizeAtPath(fs::canonical(base / "beta/active").string());
    // The current branch is stable, so its active deploy is the one measured.
    EXPECT_EQ(branches.activeDeploy(), fs::canonical(base / "stable/active"));
    EXPECT_EQ(branches.fileSize(), stable);
    EXPECT_GT(stable, 3000u);
    // beta is larger than stable, so a size equal to stable's shows that beta is not added in.
    EXPECT_GT(beta, stable);
    // The application's whole folder holds both branches, so it is larger still.
    EXPECT_LT(branches.fileSize(), NSFileManagerExtension::pl_fileSizeAtPath(branches.filePath()));
}

TEST(PLFlatpakApp, NameFollowsTheInterfaceLanguage) {
    const auto listed = listFixtures();
    ASSERT_EQ(listed.user.size(), 3u);
    // The name of an application listed earlier follows the language without being listed again.
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(listed.user[1]->displayName(), "Hello Store（中文）");
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(listed.user[1]->displayName(), "Hello Store");
}

// Three broken layouts: NoCurrent has a deploy but no "current" link, NoActive has "current" but
// its branch has no "active", and Escape's "current" leads out of the installation.
TEST(PLFlatpakApp, HalfInstalledApplicationsAreNotListed) {
    kxptest::useLayout("linux");
    const fs::path base = TestEnvironment::current().root() / "installation";
    kxptest::FixtureTree tree(base);
    tree.dir("app/org.kxp.NoCurrent/x86_64/stable/abc")
        .symlink("app/org.kxp.NoCurrent/x86_64/stable/active", "abc")
        .dir("app/org.kxp.NoActive/x86_64/stable/abc")
        .symlink("app/org.kxp.NoActive/current", "x86_64/stable")
        .dir("app/org.kxp.Escape/x86_64/stable")
        .symlink("app/org.kxp.Escape/current", "../../../../etc");
    EXPECT_TRUE(PLFlatpakInstallation(base, Installation::user).applications().empty());
    // An installation folder that does not exist lists nothing.
    EXPECT_TRUE(PLFlatpakInstallation(TestEnvironment::current().root() / "none", Installation::user).applications().empty());
}

TEST(PLFlatpakApp, NoInstallationsInTheMacosLayout) {
    kxptest::useLayout("macos");
    // The macos layout has no Flatpak installations, not even empty ones.
    EXPECT_TRUE(PLFlatpakInstallation::installations().empty());
}

TEST(PLFlatpakApp, LastUseIsTheNewestChangeTwoLevelsIntoItsData) {
    kxptest::useLayout("linux");
    // No data folder yet, so no last use.
    EXPECT_EQ(PLFlatpakApp::lastUseOf("org.kxp.Hello"), std::nullopt);
    kxptest::FixtureTree data(PLFlatpakApp::dataFolder("org.kxp.Hello"));
    // The data folder is ~/.var/app/<identifier>.
    EXPECT_EQ(data.root(), TestEnvironment::current().home() / ".var/app/org.kxp.Hello");
    using platform::Clock;
    auto at = [](long long seconds) { return Clock::WallTime(std::chrono::seconds(seconds)); };
    data.file("config/settings.ini").file("cache/deep/er/newest").file("data/old");
    // The folders are set older than settings.ini so that they do not win: the expected
    // 1'700'000'000 can only come from config/settings.ini, two levels in.
    for (const char* rel : {"config", "cache", "cache/deep", "cache/deep/er", "data"}) data.modified(rel, at(1'600'000'000));
    data.modified("data/old", at(1'500'000'000));
    data.modified("config/settings.ini", at(1'700'000'000));
    data.modified("cache/deep/er/newest", at(1'800'000'000));  // three levels down: not looked at
    data.modified(".", at(1'900'000'000));                     // the folder itself: not a use
    // 1'800'000'000 is deeper than two levels and 1'900'000'000 is the folder itself, so neither
    // counts.
    EXPECT_EQ(PLFlatpakApp::lastUseOf("org.kxp.Hello"), platform::Date{1'700'000'000});
    // Never run: the folder exists but holds nothing.
    kxptest::FixtureTree(PLFlatpakApp::dataFolder("org.kxp.Empty")).dir(".");
    // An empty folder gives no last use, not the folder's own time.
    EXPECT_EQ(PLFlatpakApp::lastUseOf("org.kxp.Empty"), std::nullopt);
}

namespace {

// Shares of another machine mounted in an application's data folder and in a folder inside it
// (plain folders our mount table names shares, made "now"), each beside a folder of this computer.
void lastUseBesideShares() {
    kxptest::useLayout("linux");
    const fs::path data = PLFlatpakApp::dataFolder("org.kxp.Hello");
    // Makes a share folder and a local folder beside it, both in `data`; failure() is empty when
    // both could be made.
    kxptest::FixtureShare child(data, "far-child", "near-child");
    kxptest::FixtureShare grandchild(data / "cache", "far-grandchild", "near-grandchild");
    ASSERT_EQ(child.failure(), "");
    ASSERT_EQ(grandchild.failure(), "");
    // Canonical paths, so the entries match where the folders really are.
    kxptest::writeOurMountTable({{fs::canonical(data) / "far-child", "fuse.sshfs"},
                                 {fs::canonical(data / "cache") / "far-grandchild", "fuse.sshfs"}});
    auto at = [](long long seconds) { return platform::Clock::WallTime(std::chrono::seconds(seconds)); };
    kxptest::FixtureTree tree(data);
    // Local folders at 1'600'000'000 and cache at 1'700'000'000: cache is the newest of those
    // looked at.
    for (const char* rel : {"near-child", "near-child/inner", "cache/near-grandchild"}) tree.modified(rel, at(1'600'000'000));
    tree.modified("cache", at(1'700'000'000));
    // The shares' folders are newer, yet no use: they are not looked at.
    EXPECT_EQ(PLFlatpakApp::lastUseOf("org.kxp.Hello"), platform::Date{1'700'000'000});
}

}  // namespace

// On a share whose server is gone, any lookup there never returns. This test runs itself again in a
// child, under a trap that counts the lookups through a name.
TEST(PLFlatpakApp, LastUseNeverLooksUpAShareInTheDataFolder) {
    // Each name maps to whether a lookup through it is expected (true) or must never happen
    // (false).
    kxptest::expectLookupsOfThisTest(lastUseBesideShares, {{"far-child", false},
                                                           {"near-child", true},
                                                           {"far-grandchild", false},
                                                           {"near-grandchild", true}});
}

// The second case counts a timestamp attribute as a date: 1700000000 seconds is before 2024-01-01,
// so 2.9 wins. The fourth shows that a dated release beats undated ones even when listed later. A
// release without a version gives nothing even when dated. Cut-off XML still gives the releases
// read before the cut.
TEST(PLFlatpakApp, NewestReleaseOfTheMetainfo) {
    struct Case {
        const char* xml;
        std::optional<std::string> version;
    } cases[] = {
        {R"(<component><releases><release version="1.0" date="2020-01-01"/><release version="2.0" date="2021-06-01"/></releases></component>)",
         "2.0"},
        {R"(<component><releases><release version="3.0" timestamp="1700000000"/><release version="2.9" date="2024-01-01T10:00:00Z"/></releases></component>)",
         "2.9"},
        // Undated releases: the first listed, as AppStream lists the newest first.
        {R"(<component><releases><release version="5"/><release version="4"/></releases></component>)", "5"},
        {R"(<component><releases><release version="6"/><release version="1" date="2001-01-01"/></releases></component>)", "1"},
        // A release outside <releases> (an artifact, a description) does not count.
        {R"(<component><release version="9" date="2030-01-01"/><releases><release version="0.1"/></releases></component>)",
         "0.1"},
        {R"(<component><releases><release date="2024-01-01"/></releases></component>)", std::nullopt},
        {R"(<component><id>x</id></component>)", std::nullopt},
        {R"(<component><releases><release version="7" date="2020-01-01"/><release version="8" dat)", "7"},
        {"not xml", std::nullopt},
    };
    // The XML is printed so a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(PLFlatpakApp::newestRelease(c.xml), c.version) << c.xml;
}

TEST(PLFlatpakApp, RunningMeansALiveInstanceOfThatIdentifier) {
    const auto listed = listFixtures();
    ASSERT_EQ(listed.user.size(), 3u);
    const auto& hello = *listed.user[1];
    EXPECT_FALSE(hello.isRunning());
    // A crashed sandbox leaves its folder behind with nobody holding the lock.
    kxptest::makeFlatpakInstance("1111", "org.kxp.Hello", 999999, false);
    auto other = kxptest::makeFlatpakInstance("2222", "org.kxp.Bundled", 999998, true);
    EXPECT_FALSE(hello.isRunning());
    // The held Bundled instance makes Bundled running and leaves Hello as it was.
    EXPECT_TRUE(listed.user[2]->isRunning());
    {
        auto live = kxptest::makeFlatpakInstance("3333", "org.kxp.Hello", 999997, true);
        EXPECT_TRUE(hello.isRunning());
        const auto instances = PLFlatpakInstances::live();
        // The leftover 1111 is not listed; the second of the two live ones is Hello's.
        ASSERT_EQ(instances.size(), 2u);
        EXPECT_EQ(instances[1].id, "org.kxp.Hello");
        EXPECT_EQ(instances[1].childPid, 999997);
    }
    // `live` has gone out of scope, so its lock is let go and Hello no longer runs.
    EXPECT_FALSE(hello.isRunning());
}

// An instance sharing its caller's PID namespace (a sub-sandbox started with shared pids) has no
// init: its child-pid is the program itself, here childless, and the request goes to it. Only a
// live instance of the application that runs a deploy of that installation is asked.
TEST(PLFlatpakApp, TerminateSignalsOnlyLiveInstancesOfTheApplicationInThatInstallation) {
    // Fixtures are installed here for the installation paths below.
    ASSERT_FALSE(listFixtures().system.empty());
    const fs::path user = platform::Layout::xdgDataHome() / "flatpak";
    const fs::path system = TestEnvironment::current().systemRoot() / "var/lib/flatpak";
    // The same installation reached through a link is still that installation.
    const fs::path linked = TestEnvironment::current().root() / "linked-flatpak";
    // A second path to the user installation, used by the one instance that is asked.
    fs::create_directory_symlink(user, linked);
    // No own namespace and no applications: a childless program whose init is the process to be
    // signalled.
    kxptest::FakeSandbox program(false, {});
    const pid_t pid = program.init();
    ASSERT_GT(pid, 0);
    // Not held: stale, so never asked, though its pid is live.
    kxptest::makeFlatpakInstance("stale", "org.kxp.Hello", pid, false, user);
    {
        auto other = kxptest::makeFlatpakInstance("other", "org.kxp.Other", pid, true, user);
        // A live instance of another application is not asked.
        EXPECT_EQ(PLFlatpakInstances::terminate("org.kxp.Hello", user), 0u);
    }
    {
        // The copy of the system installation stays installed: it keeps running.
        auto systemCopy = kxptest::makeFlatpakInstance("system", "org.kxp.Hello", pid, true, system);
        // An instance's appPath is the files folder of the deploy it runs, here the system
        // installation's.
        EXPECT_EQ(PLFlatpakInstances::live().at(0).appPath, system / "app/org.kxp.Hello/x86_64/stable/0123abcd/files");
        EXPECT_EQ(PLFlatpakInstances::terminate("org.kxp.Hello", user), 0u);
        // Nothing tells which copy an instance without its deploy runs.
        auto unnamed = kxptest::makeFlatpakInstance("unnamed", "org.kxp.Hello", pid, true);
        // Made without an installation, it has no deploy, so it is not asked.
        EXPECT_EQ(PLFlatpakInstances::terminate("org.kxp.Hello", user), 0u);
    }
    auto live = kxptest::makeFlatpakInstance("live", "org.kxp.Hello", pid, true, linked);
    // Reached through the link it is the user installation, so exactly this one is asked.
    EXPECT_EQ(PLFlatpakInstances::terminate("org.kxp.Hello", user), 1u);
    // SIGTERM ended the program, so the request reached it.
    EXPECT_EQ(program.initEndingSignal(), SIGTERM);
}

// A real sandbox's init is the reaper of a PID namespace of its own, without a handler for
// SIGTERM: the kernel drops that signal sent to it from outside, so only a request to the
// application's processes is heard. Another user's process in it is never signalled.
TEST(PLFlatpakInstancesAsRoot, TheRequestToQuitReachesTheApplicationInItsOwnPidNamespace) {
    // A PID namespace of its own needs root, so the test is skipped otherwise.
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "a PID namespace of its own takes root";
    const fs::path installation = TestEnvironment::current().root() / "flatpak";
    fs::create_directories(installation);
    // Two application processes: the first stays ours, the second switches to another user.
    kxptest::FakeSandbox sandbox(true, {std::nullopt, uid_t{65534}});
    ASSERT_GT(sandbox.init(), 0) << "no PID namespace could be made";
    auto live = kxptest::makeFlatpakInstance("live", "org.kxp.Hello", sandbox.init(), true, installation);
    EXPECT_EQ(PLFlatpakInstances::terminate("org.kxp.Hello", installation), 1u);
    // Our application process got SIGTERM; the other user's ran until the sandbox ended (0).
    EXPECT_EQ(sandbox.endingSignals(), (std::vector<int>{SIGTERM, 0}));
}

// The parsed text mixes a quoted group name, an escaped space, a repeated key, a line without "="
// and an unclosed group header.
TEST(PLKeyFile, ReadsFlatpakAndOstreeKeyFiles) {
    const auto file = PLKeyFile::parse(
        "[core]\nrepo_version=1\nmin-free-space-size=500MB\n\n# comment\n[remote \"kxp repo\"]\nurl = file:///x\n"
        "xa.title=KXP\\sTest\nxa.noenumerate=true\nxa.title=second\ngarbage line\n[broken\nkey=outside\n");
    EXPECT_EQ(file.string("core", "repo_version"), "1");
    EXPECT_EQ(file.string("core", "min-free-space-size"), "500MB");
    EXPECT_EQ(file.string("remote \"kxp repo\"", "url"), "file:///x");
    // "\s" reads as a space, and the first xa.title is kept over the later "second".
    EXPECT_EQ(file.string("remote \"kxp repo\"", "xa.title"), "KXP Test");
    EXPECT_TRUE(file.boolean("remote \"kxp repo\"", "xa.noenumerate"));
    // A key missing from the group reads as false.
    EXPECT_FALSE(file.boolean("core", "xa.noenumerate"));
    // After the unclosed "[broken" header, key=outside belongs to no group, not to the remote
    // before it.
    EXPECT_EQ(file.string("remote \"kxp repo\"", "key"), std::nullopt);
    EXPECT_FALSE(file.hasGroup("broken"));
    // A file that cannot be read gives an empty key file.
    EXPECT_FALSE(PLKeyFile::read("/nonexistent/config").hasGroup("core"));
}
