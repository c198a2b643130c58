/*
 * Checks which log places the logs scanner offers in the macOS and Linux layouts. Each test may
 * pick a layout and a rule file, lays a fixture tree of logs, containers, links and look-alike
 * names under the test home or state folder, then compares the delivered items by name, path, size
 * and selection. Layout and rule file are set before the fixture is built and the scan is run. The
 * local scan() runs one scanner over the home and drops the program's own log folder from the
 * answer. Parameterised suites cover homes reached through links and the container-name
 * extraction.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLLogsCache.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using cleanertest::allPaths;
using cleanertest::asCategory;
using cleanertest::asSubItem;
using cleanertest::home;
using cleanertest::named;
using cleanertest::namesOf;
using testing::HasSubstr;
using testing::Not;
using Names = std::set<std::string>;

namespace {

// The logs excludeList entry "/skipped." drops the skipped.app container in the macOS and Flatpak
// tests. As ListEntryInEveryContainerPathSkipsThemAll shows, an entry found anywhere in a
// container's path drops that container.
const char* kRules = R"({"browseCache": {"safari": {}, "chrome": {}}, "logs": {"excludeList": ["/skipped."]}})";

// The program's own log folder lies in the state folder too; it is not part of the fixtures.
PLJunkItemList withoutOwnLogs(PLJunkItemList items) {
    // With no main bundle the identifier stays empty, and the erase below removes nothing.
    const std::string own = platform::Bundle::main() ? platform::Bundle::main()->identifier() : std::string();
    std::erase_if(items, [&](const auto& item) {
        // An item goes if it is named after the identifier or if "/<id>/" occurs in its path. The
        // slashes keep a folder such as "<id>-other" from matching.
        return !own.empty() && (item->name() == own || item->path().find("/" + own + "/") != std::string::npos);
    });
    return items;
}

// This overload takes the scanner from the caller, so a test can prepare it first
// (ReadsTheRuleOnlyForAContainerWithLogs). The overload below builds a fresh one.
PLJunkItemList scan(PLLogsCache& scanner) {
    return withoutOwnLogs(cleanertest::scanHome(scanner));
}

PLJunkItemList scan() {
    PLLogsCache scanner;
    return scan(scanner);
}

// Reads the variable anew at each call, so it follows a parameter that resets XDG_STATE_HOME.
fs::path xdgState() { return std::getenv("XDG_STATE_HOME"); }

void macosHome() {
    kxptest::FixtureTree tree(home());
    // Expected from this tree: the AppA folder (3000 + 1 bytes), the lower-case "google" file, the
    // oddly named log, crash.plist, com.example.one and com.example.two. Not expected: the Google
    // folder, the hidden log, the empty and hidden-only containers, and skipped.app.
    tree.sparseFile("Library/Logs/AppA/a.log", 3000)
        .file("Library/Logs/AppA/history", "h")
        .file("Library/Logs/Google/x.log", "g")
        .file("Library/Logs/google", "lower case")
        .file("Library/Logs/.hidden.log", "x")
        .file("Library/Logs/空间 %#.log", "12")
        .file("Library/Application Support/CrashReporter/crash.plist", "c")
        .file("Library/Containers/com.example.one/Data/Library/Logs/one.log", "1")
        .file("Library/Containers/com.example.two/Data/Library/Logs/a.log", "a")
        .dir("Library/Containers/com.example.two/Data/Library/Logs/sub")
        .dir("Library/Containers/com.example.empty/Data/Library/Logs")
        .file("Library/Containers/com.example.hidden/Data/Library/Logs/.x", "x")
        .file("Library/Containers/skipped.app/Data/Library/Logs/s.log", "s");
}

}  // namespace

TEST(PLLogsCache, FindsUserLogsCrashReportsAndContainerLogsInTheMacosLayout) {
    cleanertest::useLayout("macos");
    cleanertest::useRuleFile(kRules);
    macosHome();

    PLJunkItemList items = scan();
    // com.example.empty and com.example.hidden are absent: a logs folder that is empty, or holds
    // only a hidden file, gives no item.
    EXPECT_EQ(namesOf(items), (Names{"AppA", "google", "空间 %#.log", "crash.plist", "com.example.one", "com.example.two"}));

    // A folder of the user logs is one item.
    auto app = asSubItem(named(items, "AppA"));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path(), (home() / "Library/Logs/AppA").string());
    // 3001 is the 3000-byte sparse a.log plus the 1-byte history file.
    EXPECT_EQ(app->size(), 3001u);
    EXPECT_TRUE(app->selected());

    // A container's lone log is named after the container and keeps its own path.
    auto one = asSubItem(named(items, "com.example.one"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->path(), (home() / "Library/Containers/com.example.one/Data/Library/Logs/one.log").string());
    EXPECT_TRUE(one->selected());

    // Holding a file and a folder, com.example.two becomes a category of both entries rather than
    // a single item.
    auto two = asCategory(named(items, "com.example.two"));
    ASSERT_TRUE(two);
    EXPECT_EQ(namesOf(two->subItems()), (Names{"a.log", "sub"}));
    EXPECT_EQ(two->icon().themeName, "folder");
    EXPECT_TRUE(two->isExpand());
    EXPECT_TRUE(two->confirmIsExpanded());
    EXPECT_EQ(two->stateValue(), 1u);

    for (const auto& path : allPaths(items)) {
        EXPECT_THAT(path, Not(HasSubstr("skipped.app")));
        EXPECT_THAT(path, Not(HasSubstr("/Google")));
        EXPECT_THAT(path, Not(HasSubstr(".hidden")));
    }
}

// Without a rule file no container is listed at all, not even com.example.one; the user folders
// still are.
TEST(PLLogsCache, AbsentLogListListsOnlyTheUserFolders) {
    cleanertest::useLayout("macos");
    cleanertest::useNoRuleFile();
    macosHome();
    EXPECT_EQ(namesOf(scan()), (Names{"AppA", "google", "空间 %#.log", "crash.plist"}));
}

TEST(PLLogsCache, EmptyLogListSkipsNoContainer) {
    cleanertest::useLayout("macos");
    cleanertest::useRuleFile(R"({"browseCache": {"safari": {}, "chrome": {}}, "logs": {"excludeList": []}})");
    macosHome();
    auto items = scan();
    EXPECT_TRUE(named(items, "com.example.one"));
    // With an empty list, skipped.app is offered like any other container.
    EXPECT_TRUE(named(items, "skipped.app"));
}

TEST(PLLogsCache, ListEntryInEveryContainerPathSkipsThemAll) {
    cleanertest::useLayout("macos");
    // The home's own folder name occurs in every container path, so this one entry drops every
    // container, while the user folders stay.
    cleanertest::useRuleFile(std::string(R"({"browseCache": {"safari": {}, "chrome": {}}, "logs": {"excludeList": [")") +
                             home().filename().string() + R"("]}})");
    macosHome();
    EXPECT_EQ(namesOf(scan()), (Names{"AppA", "google", "空间 %#.log", "crash.plist"}));
}

// Only five names of appA count: a.log, its rotated a.log.1 and a.log.2.gz, and the logs in the
// logs/ and log/ subfolders. Look-alikes such as a.log.gz, b.log.old, a.log.x, sub/deep.log and
// the folder folder.log are left out.
TEST(PLLogsCache, OffersOnlyLogFilesOfApplicationFoldersInTheLinuxLayout) {
    cleanertest::useRuleFile(kRules);
    const fs::path outside = kxptest::TestEnvironment::current().root() / "outside";
    kxptest::FixtureTree elsewhere(outside);
    elsewhere.file("x.log", "x").file("logs/y.log", "y");

    kxptest::FixtureTree state(xdgState());
    // appC holds only a history file and gives nothing. top.log lies directly in the state folder
    // and is not offered. appD and "linked" lead out of the folder only through links.
    state.file("appA/history", "keep me")
        .sparseFile("appA/a.log", 1000)
        .file("appA/a.log.1", "1")
        .file("appA/a.log.2.gz", "gz2")
        .file("appA/a.log.gz", "gz")
        .file("appA/a.gz", "gz")
        .file("appA/a.2.gz", "gz")
        .file("appA/b.old", "old")
        .file("appA/b.log.old", "old")
        .file("appA/notes.txt", "n")
        .file("appA/a.log.x", "n")
        .file("appA/.hidden.log", "h")
        .file("appA/sub/deep.log", "d")
        .file("appA/logs/c.log", "c")
        .file("appA/log/d 空间 %#.log", "d")
        .dir("appA/folder.log")
        .file("appB/history", "keep me")
        .file("appB/only.log", "o")
        .file("appC/history", "h")
        .file("top.log", "t")
        .symlink("linked", outside.string())
        .symlink("appD/logs", (outside / "logs").string())
        .symlink("appD/z.log", (outside / "x.log").string());

    PLJunkItemList items = scan();
    EXPECT_EQ(namesOf(items), (Names{"appA", "appB"}));

    auto appA = asCategory(named(items, "appA"));
    ASSERT_TRUE(appA);
    EXPECT_EQ(namesOf(appA->subItems()),
              (Names{"a.log", "a.log.1", "a.log.2.gz", "c.log", "d 空间 %#.log"}));
    EXPECT_TRUE(appA->isExpand());
    for (const auto& sub : appA->subItems()) EXPECT_TRUE(sub->selected());
    // 1000 (sparse a.log) + 1 (a.log.1) + 3 (a.log.2.gz) + 1 (c.log) + 1 (d 空间 %#.log).
    EXPECT_EQ(appA->totalSize(), 1000u + 1 + 3 + 1 + 1);

    // An application folder with one log becomes a single item named after the folder but carrying
    // the file's path.
    auto appB = asSubItem(named(items, "appB"));
    ASSERT_TRUE(appB);
    EXPECT_EQ(appB->path(), (xdgState() / "appB/only.log").string());
    EXPECT_TRUE(appB->selected());

    for (const auto& path : allPaths(items)) {
        EXPECT_THAT(path, Not(HasSubstr("history")));
        EXPECT_THAT(path, Not(HasSubstr("outside")));
        EXPECT_THAT(path, Not(HasSubstr("linked")));
        EXPECT_THAT(path, Not(HasSubstr("folder.log")));
    }
}

// The program's own log grows while it runs: offered, every clean would fail on it as changed.
TEST(PLLogsCache, NeverOffersTheRunningProgramsOwnLogFolder) {
    cleanertest::useRuleFile(kRules);
    const fs::path own = PLLog::folder();
    // Without this, the fixture below would not lie where the program writes its own log.
    ASSERT_EQ(own.parent_path(), xdgState()) << "the program logs into the state folder";
    kxptest::FixtureTree state(xdgState());
    // Builds "<folder>/<folder>.log" inside the state folder, shaped like the program's own log.
    state.file(own.filename().string() + "/" + own.filename().string() + ".log", "ours")
        .file("appB/only.log", "o");
    EXPECT_EQ(namesOf(scan()), (Names{"appB"}));
}

// Every program of the suite logs while it runs, and the home may be reached through a link
// (/home a link to /var/home, ~/.local linked elsewhere): none of their log folders is offered,
// whichever path names it.
struct LinkedHome {
    // Used as the instantiated test's name by the generator at the end of the suite.
    const char* name;
    // Re-points the home or state folder under the test root before the fixture is written.
    void (*arrange)(const fs::path& root);
};

class PLLogsCacheLinkedHome : public testing::TestWithParam<LinkedHome> {};

TEST_P(PLLogsCacheLinkedHome, NeverOffersTheLogsOfAnyProgramOfTheSuite) {
    cleanertest::useRuleFile(kRules);
    const fs::path root = kxptest::TestEnvironment::current().root();
    // Must run before the FixtureTree below, so that xdgState() already names the linked place.
    GetParam().arrange(root);
    kxptest::FixtureTree state(xdgState());
    std::vector<std::string> programs = PLMacroDefines::allProgramIdentifiers();
    // The log folder's own name is added to the suite's identifiers.
    programs.push_back(PLLog::folder().filename().string());
    for (const auto& program : programs) state.file(program + "/" + program + ".log", "ours");
    state.file("appB/only.log", "o");
    PLLogsCache scanner;
    // Calls scanHome directly, without withoutOwnLogs, so the scanner itself must leave every one
    // of these folders out.
    EXPECT_EQ(namesOf(cleanertest::scanHome(scanner)), (Names{"appB"}));
}

INSTANTIATE_TEST_SUITE_P(
    Homes, PLLogsCacheLinkedHome,
    testing::Values(LinkedHome{"Plain", [](const fs::path&) {}},
                    // The variables name the home through a link to where it lies.
                    LinkedHome{"HomeThroughALink",
                               [](const fs::path& root) {
                                   // The home is reached through var-home. Both HOME and
                                   // XDG_STATE_HOME are reset to the link, so xdgState() returns
                                   // the linked path.
                                   fs::create_symlink(home(), root / "var-home");
                                   setenv("HOME", (root / "var-home").c_str(), 1);
                                   setenv("XDG_STATE_HOME", (root / "var-home/.local/state").c_str(), 1);
                               }},
                    // ~/.local is a link to a folder elsewhere.
                    LinkedHome{"LocalFolderLinkedElsewhere",
                               [](const fs::path& root) {
                                   fs::create_directories(root / "elsewhere/local/state");
                                   // The real .local is removed and replaced by a link to
                                   // elsewhere/local. The state folder made in the line above is
                                   // its target, so the state fixture lands there.
                                   fs::remove_all(home() / ".local");
                                   fs::create_symlink(root / "elsewhere/local", home() / ".local");
                               }},
                    // ~/.local/state itself is a link to a folder elsewhere (a second disk, a tmpfs).
                    LinkedHome{"StateFolderLinkedElsewhere",
                               [](const fs::path& root) {
                                   fs::create_directories(root / "elsewhere/state");
                                   // The same one level deeper: only the state folder is a link.
                                   fs::remove_all(home() / ".local/state");
                                   fs::create_symlink(root / "elsewhere/state", home() / ".local/state");
                               }}),
    [](const testing::TestParamInfo<LinkedHome>& info) { return std::string(info.param.name); });

// Flatpak logs live under .var/app/<app>/.local/state/<folder>. Two (two logs) becomes a category,
// and One (one log) a single item with the file's path. History, holding only a history file,
// gives nothing, and skipped.app is dropped by the rule. The Library/Containers file is ignored in
// the Linux layout.
TEST(PLLogsCache, GroupsFlatpakLogsPerApplicationInTheLinuxLayout) {
    cleanertest::useRuleFile(kRules);
    kxptest::FixtureTree tree(home());
    tree.file(".var/app/org.example.Two/.local/state/two/a.log", "a")
        .file(".var/app/org.example.Two/.local/state/two/logs/b.log", "b")
        .file(".var/app/org.example.Two/.local/state/two/history", "h")
        .file(".var/app/org.example.One/.local/state/one/one.log", "1")
        .file(".var/app/org.example.History/.local/state/h/history", "h")
        .file(".var/app/skipped.app/.local/state/s/s.log", "s")
        .file("Library/Containers/com.example.one/Data/Library/Logs/one.log", "1");

    PLJunkItemList items = scan();
    EXPECT_EQ(namesOf(items), (Names{"org.example.Two", "org.example.One"}));
    auto two = asCategory(named(items, "org.example.Two"));
    ASSERT_TRUE(two);
    EXPECT_EQ(namesOf(two->subItems()), (Names{"a.log", "b.log"}));
    EXPECT_EQ(named(items, "org.example.One")->path(), (home() / ".var/app/org.example.One/.local/state/one/one.log").string());
}

// Without a rule file, the Flatpak logs are skipped, but the state folder's appB is still offered.
TEST(PLLogsCache, AbsentLogListSkipsFlatpakLogsInTheLinuxLayout) {
    cleanertest::useNoRuleFile();
    kxptest::FixtureTree tree(home());
    tree.file(".var/app/org.example.One/.local/state/one/one.log", "1");
    kxptest::FixtureTree(xdgState()).file("appB/only.log", "o");
    EXPECT_EQ(namesOf(scan()), (Names{"appB"}));
}

// One container is itself a link out, and the other's Logs folder is a link out. Neither secret
// log may appear.
TEST(PLLogsCache, NeverFollowsALinkOutOfTheContainersFolder) {
    cleanertest::useLayout("macos");
    cleanertest::useRuleFile(kRules);
    const fs::path outside = kxptest::TestEnvironment::current().root() / "outside";
    kxptest::FixtureTree(outside).file("c/Data/Library/Logs/secret.log", "s").file("logs/secret2.log", "s");
    kxptest::FixtureTree tree(home());
    tree.symlink("Library/Containers/com.example.linked", (outside / "c").string())
        .dir("Library/Containers/com.example.logslink/Data/Library")
        .symlink("Library/Containers/com.example.logslink/Data/Library/Logs", (outside / "logs").string());
    EXPECT_TRUE(scan().empty());
}

namespace {

// Two containers: one's logs folder is another machine's share (a plain folder our mount table
// names so), the other's a folder of this computer; each holds a folder.
void scanContainersBesideAShare() {
    cleanertest::useLayout("macos");
    cleanertest::useRuleFile(kRules);
    const fs::path containers = home() / "Library/Containers";
    for (const char* container : {"com.example.far", "com.example.near"})
        fs::create_directories(containers / container / "Data/Library");
    // The far container's Logs folder is set up as the share and the near one's as a local folder,
    // as the comment above describes.
    kxptest::FixtureShare share(containers, "com.example.far/Data/Library/Logs", "com.example.near/Data/Library/Logs");
    // An empty failure means the share was laid out. ASSERT_EQ in a void function returns early
    // otherwise.
    ASSERT_EQ(share.failure(), "");
    const PLJunkItemList items = scan();
    EXPECT_EQ(namesOf(items), (Names{"com.example.near"}));
    // Only the folder "inner" under the share's local side is offered; nothing from the far
    // container appears.
    EXPECT_EQ(allPaths(items), (std::set<std::string>{(share.local() / "inner").string()}));
}

}  // namespace

// A container's logs folder on a share whose server is gone is never looked up, nor anything on
// the way to it; the one beside it on this computer is. This test runs itself again in a child,
// under a trap that counts the lookups through one container's logs folder.
TEST(PLLogsCache, NeverLooksUpAContainersLogsFolderOnAShare) {
    // false: the far logs folder must never be looked up; true: the near one must be.
    kxptest::expectLookupsOfThisTest(scanContainersBesideAShare, {{"com.example.far/Data/Library/Logs", false},
                                                                  {"com.example.near/Data/Library/Logs", true}});
}

// No fixture and no rule file: the scan must still complete, once, with an empty list.
TEST(PLLogsCache, CompletesOnceWithNothingWhenNoFolderExists) {
    cleanertest::useLayout("macos");
    EXPECT_TRUE(scan().empty());
}

TEST(PLLogsCache, ReadsTheRuleOnlyForAContainerWithLogs) {
    cleanertest::useLayout("macos");
    cleanertest::useRuleFile(kRules);
    // A container whose logs folder exists but is empty.
    kxptest::FixtureTree(home()).dir("Library/Containers/com.example.empty/Data/Library/Logs");
    PLLogsCache scanner;
    testing::internal::CaptureStdout();
    // Removing the fixture bundle after the scanner is built deletes the rule file before the scan
    // reads anything.
    fs::remove_all(kxptest::TestEnvironment::current().root() / "RuleFixture.app");
    scan(scanner);
    // The rule file is gone but was never needed: no complaint about it.
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("JSON")));
}

struct ExtractCase {
    const char* input;
    // nullptr means extractSubstring must return no value.
    const char* expected;  // nullptr: nothing
};

// Lets gtest name a failing case by its input string.
void PrintTo(const ExtractCase& extract, std::ostream* out) { *out << '"' << extract.input << '"'; }

class PLLogsCacheExtract : public testing::TestWithParam<ExtractCase> {};

// The name is taken between "Containers/" and the first "/Data" after it.
// "/h/Library/Containers/a/b/Data/x/Data" yields "a/b", and an empty segment yields "". A path
// with no Containers part, or an empty path, yields nothing.
TEST_P(PLLogsCacheExtract, TakesTheContainerNameBeforeData) {
    PLLogsCache scanner;
    auto result = scanner.extractSubstring(GetParam().input);
    if (GetParam().expected) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, GetParam().expected);
    } else {
        EXPECT_FALSE(result.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    PLLogsCache, PLLogsCacheExtract,
    testing::Values(ExtractCase{"/Users/u/Library/Containers/com.example.app/Data/Library/Logs/", "com.example.app"},
                    ExtractCase{"/h/Library/Containers/空间 %#/Data/Library/Logs/", "空间 %#"},
                    ExtractCase{"/h/Library/Containers//Data/Library/Logs/", ""},
                    ExtractCase{"/h/Library/Containers/a/b/Data/x/Data", "a/b"},
                    ExtractCase{"/h/.var/app/org.example.App/.local/state", nullptr},
                    ExtractCase{"", nullptr}));
