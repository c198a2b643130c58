/*
 * Checks the uninstaller's related-file search on fixture trees built under the test environment's
 * home and system root. The search turns an application's identifier and name into keywords and
 * matches them as whole words against file names. It walks per-layout folder tables to fixed
 * depths and adds extra paths from a JSON resource. Each test picks its layout, extras and fixture
 * files before constructing a Search, because the task runs inside its constructor. Results come
 * back grouped by related-file type and are compared as sorted relative paths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../UninstallFixtures.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppRelatedFilesTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRegexCache.h"
#include "Platform/Layout.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using testing::ElementsAre;
using testing::IsEmpty;
using Type = PLRelatedFileType;

namespace {

// An application that reports only the given identifier and name; version and the store, mobile
// and running flags are constants, so only the identifier and name vary between cases.
struct App : PLAppInterface {
    App(std::string id, std::string name) : id(std::move(id)), name(std::move(name)) {}
    std::string bundleID() const override { return id; }
    std::string bundleName() const override { return name; }
    std::string version() const override { return "1.0"; }
    bool isStoreApp() const override { return false; }
    bool isMobileApp() const override { return false; }
    bool isRunning() const override { return false; }
    std::string id, name;
};

// Both are read from the current test environment on each call, so they follow the layout the test
// selected before calling them.
fs::path home() { return TestEnvironment::current().home(); }
fs::path systemRoot() { return TestEnvironment::current().systemRoot(); }

// Runs a search for the application; the groups' paths relative to `base`, sorted.
struct Search {
    std::shared_ptr<PLAppInterface> app;
    PLAppRelatedFilesTask task;
    std::shared_ptr<kxptest::TaskRecorder> recorder = std::make_shared<kxptest::TaskRecorder>();

    // The flags and the listener are set before startTask because the search runs to completion
    // inside that call; the tests read results and recorded calls right after construction.
    explicit Search(std::shared_ptr<PLAppInterface> searched) : app(std::move(searched)) {
        task.setAccessOnlyIgnoreAuth(true);
        task.setSearchApp(app);
        task.addListener(recorder);
        task.startTask();
    }
    // Returns the single entry "<no key>" when the results hold no group for the type, so IsEmpty
    // fails for a missing group and passes only for a present but empty one. Paths are made
    // relative to base: with base as the environment root, home files read "home/…" and system
    // files "system/…".
    std::vector<std::string> group(Type type, const fs::path& base = home()) const {
        std::vector<std::string> out;
        const auto found = task.results().find(static_cast<std::int64_t>(type));
        if (found == task.results().end()) return {"<no key>"};
        for (const auto& file : found->second) out.push_back(fs::path(file->filePath()).lexically_relative(base).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::shared_ptr<PLAppInterface> editor() { return std::make_shared<App>("com.example.Editor", "Editor Pro"); }

}  // namespace

// The cases show how keywords are derived. Empty, "com" and "net" components of the identifier are
// dropped, while "org" and upper-case "COM" are kept; "com..x.net.y" leaves "x" and "y", giving
// "x.y". The name is added, and also a copy with its spaces removed ("A  B" gives "AB"). Empty
// keywords and duplicates are left out, so a name equal to the identifier keyword appears once.
TEST(PLAppRelatedFilesTask, Keywords) {
    struct Case {
        const char* id;
        const char* name;
        std::vector<std::string> keywords;
    } cases[] = {
        {"com.example.Editor", "Editor Pro", {"example.Editor", "Editor Pro", "EditorPro"}},
        {"org.example.tool", "tool", {"org.example.tool", "tool"}},
        {"net.com", "Thing", {"Thing"}},
        {"com..x.net.y", "", {"x.y"}},
        {"com.example.Editor", "example.Editor", {"example.Editor"}},
        {"", "", {}},
        {"COM.example", "A  B", {"COM.example", "A  B", "AB"}},
    };
    // The identifier is streamed into each failure message to tell the cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(PLAppRelatedFilesTask::searchRelatedFilesKeywords(App(c.id, c.name)), c.keywords) << c.id;
}

// A keyword matches case-insensitively where a word begins: a letter, digit or underscore before
// it, or a letter or digit after it, stops the match. Keywords are literal text, so a dot matches
// only a dot.
TEST(PLAppRelatedFilesTask, NameMatches) {
    const std::vector<std::string> keywords{"example.Editor", "Editor Pro", "EditorPro"};
    struct Case {
        const char* name;
        bool match;
    } cases[] = {
        {"com.example.Editor.plist", true},
        {"com.example.EditorHelper", false},  // a letter follows
        {"example.editor2", false},           // a digit follows
        {"editor pro.savedState", true},      // case is ignored
        {"EditorPro", true},
        {"MyEditorPro", false},               // not where a word begins
        {"x_example.Editor", false},          // "_" belongs to the word before
        {"(example.Editor)", true},
        {"examplexEditor", false},            // the dot is a dot
        {"Editor Pro 2", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PLAppRelatedFilesTask::compareFile(c.name, keywords), c.match) << c.name;
    // "+" and the parentheses are literal, so "Cxx (Beta)" does not match "C++ (Beta)".
    EXPECT_TRUE(PLAppRelatedFilesTask::compareFile("/a/C++ (Beta).log", {"C++ (Beta)"}));
    EXPECT_FALSE(PLAppRelatedFilesTask::compareFile("/a/Cxx (Beta).log", {"C++ (Beta)"}));
    // Keywords outside ASCII match as well.
    EXPECT_TRUE(PLAppRelatedFilesTask::compareFile("/a/编辑器.plist", {"编辑器"}));
    // Brackets and backslashes are literal too.
    EXPECT_TRUE(PLAppRelatedFilesTask::compareFile("/a/x[y]z\\w", {"[y]z\\w"}));
    EXPECT_FALSE(PLAppRelatedFilesTask::compareFile("/a/yz\\w", {"[y]z\\w"}));
    // With no keywords nothing matches.
    EXPECT_FALSE(PLAppRelatedFilesTask::compareFile("/a/anything", {}));
}

// The cache is process-wide and hands back the same compiled object for the same pattern. Matching
// is case-insensitive and finds the pattern anywhere in the text ("xxABBC" matches "ab+c"). A
// pattern that fails to compile yields nullptr on every request.
TEST(PLAppRelatedFilesTask, RegexCacheKeepsCompiledPatternsAndForgetsFailures) {
    auto& cache = PLRegexCache::shared();
    const auto first = cache.regex("ab+c");
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.regex("ab+c"), first);
    EXPECT_TRUE(first->find("xxABBC"));
    EXPECT_FALSE(first->find("ac"));
    EXPECT_EQ(cache.regex("(unclosed"), nullptr);
    EXPECT_EQ(cache.regex("(unclosed"), nullptr);
}

// On the macOS layout each searched folder has its own depth. Containers compares only its direct
// entries, while Caches also compares grandchildren but nothing deeper. Hidden names and linked
// folders are skipped, so the matching file reached through "linked" is not found. The "Editor"
// vendor folder does not match by itself, yet its matching children are reported. Folders outside
// the table, such as "Unrelated", are not searched.
TEST(PLAppRelatedFilesTask, DepthAndVendorRulesInTheMacosLayout) {
    kxptest::useLayout("macos");
    FixtureTree outside(TestEnvironment::current().root() / "outside");
    outside.file("com.example.Editor.cache");
    FixtureTree tree(home());
    tree.file("Library/Containers/com.example.Editor/Data/inside.plist")
        .file("Library/Containers/Other/example.Editor.plist")          // depth 0: not entered
        .file("Library/Caches/com.example.Editor/cache.db")
        .file("Library/Caches/sub/com.example.Editor.cache")            // depth 1: a grandchild
        .file("Library/Caches/sub/deeper/com.example.Editor.x")         // too deep
        .file("Library/Caches/.example.Editor")                         // hidden
        .symlink("Library/Caches/linked", outside.root().string())      // a link is not entered
        .file("Library/Preferences/com.example.Editor.plist")
        .file("Library/Preferences/ByHost/com.example.Editor.ABC.plist")
        .file("Library/Application Support/Editor Pro/data")
        .file("Library/Application Support/Editor/Editor Pro Plugins/p")  // vendor folder
        .file("Library/Application Support/Editor/EditorPro.cfg")
        .file("Library/Application Support/Editor/Other/o")
        .file("Library/Saved Application State/com.example.Editor.savedState/x")
        .file("Library/Logs/Editor Pro/log.txt")
        .file("Library/Logs/DiagnosticReports/Editor Pro_2024.crash")
        .file("Library/LaunchAgents/com.example.Editor.agent.plist")
        .file("Library/Unrelated/com.example.Editor.plist");
    FixtureTree(systemRoot()).file("Library/LaunchDaemons/com.example.Editor.helper.plist")
                             .file("Library/Preferences/com.example.Editor.plist");
    Search search(editor());
    // The listener sees ready, start and finished in that order, all before the constructor
    // returns.
    EXPECT_THAT(search.recorder->calls, ElementsAre("ready", "start", "finished"));
    // Preferences are gathered from both the home and the system root, and the ByHost subfolder is
    // included.
    EXPECT_THAT(search.group(Type::preference, TestEnvironment::current().root()),
                ElementsAre("home/Library/Preferences/ByHost/com.example.Editor.ABC.plist",
                            "home/Library/Preferences/com.example.Editor.plist",
                            "system/Library/Preferences/com.example.Editor.plist"));
    // A matching folder is reported as the folder itself, not as its contents:
    // "Caches/com.example.Editor" stands for "cache.db".
    EXPECT_THAT(search.group(Type::applicationSupport),
                ElementsAre("Library/Application Support/Editor Pro", "Library/Application Support/Editor/Editor Pro Plugins",
                            "Library/Application Support/Editor/EditorPro.cfg", "Library/Caches/com.example.Editor",
                            "Library/Caches/sub/com.example.Editor.cache", "Library/Containers/com.example.Editor",
                            "Library/Saved Application State/com.example.Editor.savedState"));
    // "Editor Pro_2024.crash" matches because an underscore after the keyword does not end the
    // match; only letters and digits do.
    EXPECT_THAT(search.group(Type::logs), ElementsAre("Library/Logs/DiagnosticReports/Editor Pro_2024.crash",
                                                      "Library/Logs/Editor Pro"));
    // Launch agents in the home and launch daemons under the system root both land in the others
    // group.
    EXPECT_THAT(search.group(Type::others, TestEnvironment::current().root()),
                ElementsAre("home/Library/LaunchAgents/com.example.Editor.agent.plist",
                            "system/Library/LaunchDaemons/com.example.Editor.helper.plist"));
    // No group is stored under key 0.
    EXPECT_EQ(search.task.results().count(0), 0u);
}

// On the Linux layout only the XDG folders are searched. Config becomes preference (autostart
// included), data and cache become applicationSupport, and state becomes logs. A Library tree, the
// system root, a non-Flatpak application's ".var/app" entry and ".local/share/applications" all
// yield nothing.
TEST(PLAppRelatedFilesTask, LinuxLayoutSearchesTheXdgFoldersOnly) {
    kxptest::useLayout("linux");
    FixtureTree tree(home());
    tree.file(".config/Editor Pro/settings.ini")
        .file(".config/autostart/com.example.Editor.desktop")
        .file(".local/share/example.Editor/data")
        .file(".cache/example.Editor/blob")
        .file(".local/state/Editor Pro.log")
        .file(".var/app/com.example.Editor/config/x")  // a Flatpak application's data
        .file(".local/share/applications/com.example.Editor.desktop")
        .file("Library/Caches/com.example.Editor/c");  // no Library on Linux
    FixtureTree(systemRoot()).file("usr/share/example.Editor/x").file("etc/example.Editor.conf");
    Search search(editor());
    EXPECT_THAT(search.group(Type::preference),
                ElementsAre(".config/Editor Pro", ".config/autostart/com.example.Editor.desktop"));
    EXPECT_THAT(search.group(Type::applicationSupport), ElementsAre(".cache/example.Editor", ".local/share/example.Editor"));
    EXPECT_THAT(search.group(Type::logs), ElementsAre(".local/state/Editor Pro.log"));
    EXPECT_THAT(search.group(Type::others), IsEmpty());
}

// The home reached through a link, as /home -> /var/home: every variable names it by the link.
class LinkedHome {
public:
    // Creates the real folder "var/home/user" and a link "linkedhome" pointing at "var/home". HOME
    // and every XDG variable are then pointed through the link. The previous values are saved
    // first, with nullopt for unset ones, so the destructor can put each one back.
    LinkedHome() {
        const fs::path real = TestEnvironment::current().root() / "var/home";
        fs::create_directories(real / "user");
        fs::create_symlink(real, TestEnvironment::current().root() / "linkedhome");
        home_ = TestEnvironment::current().root() / "linkedhome/user";
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home_ / ".local/state").c_str(), 1);
    }
    // Restores each saved variable, or unsets it if it was unset before the constructor ran.
    ~LinkedHome() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    const fs::path& path() const { return home_; }

private:
    fs::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The search reports paths under the resolved home, which is why they are made relative to the
// canonical path. The ".var/app" folder, although it matches by name, is kept out of every group.
TEST(PLAppRelatedFilesTask, AFlatpakApplicationsDataIsNeverABundlesWhenTheHomeIsReachedThroughALink) {
    kxptest::useLayout("linux");
    LinkedHome linked;
    FixtureTree tree(linked.path());
    tree.file(".var/app/com.example.Editor/config/x")  // another application's, installed by Flatpak
        .file(".local/share/example.Editor/data");
    Search search(editor());
    // Found through the resolved scopes; the Flatpak data stays out all the same.
    const fs::path real = fs::canonical(linked.path());
    EXPECT_THAT(search.group(Type::applicationSupport, real), ElementsAre(".local/share/example.Editor"));
    for (auto type : {Type::preference, Type::logs, Type::others})
        for (const auto& path : search.group(type, real)) EXPECT_EQ(path.find(".var/app"), std::string::npos) << path;
}

// On Linux, an entry found only by the name keyword ("Code") is marked selectedByHandOnly. Entries
// matched by the identifier keyword "microsoft.VSCode" are not marked.
TEST(PLAppRelatedFilesTask, InTheLinuxLayoutWhatOnlyTheNameFindsIsForTheUsersOwnTick) {
    kxptest::useLayout("linux");
    FixtureTree tree(home());
    tree.file(".config/Code/settings.json")                 // a native editor's settings, named like the bundle
        .file(".config/microsoft.VSCode/state")             // named by the bundle identifier
        .file(".config/autostart/com.microsoft.VSCode.desktop")
        .file(".cache/Code/blob")
        .file(".local/share/com.microsoft.VSCode.db");
    Search search(std::make_shared<App>("com.microsoft.VSCode", "Code"));
    std::map<std::string, bool> byHand;
    for (const auto& [key, files] : search.task.results())
        for (const auto& file : files) {
            // Every result is expected to be a PLFileObject; the assertion stops the test before a
            // null dereference.
            auto object = std::dynamic_pointer_cast<PLFileObject>(file);
            ASSERT_TRUE(object);
            byHand[fs::path(object->filePath()).lexically_relative(home()).string()] = object->selectedByHandOnly();
        }
    EXPECT_EQ(byHand, (std::map<std::string, bool>{{".cache/Code", true},
                                                    {".config/Code", true},
                                                    {".config/autostart/com.microsoft.VSCode.desktop", false},
                                                    {".config/microsoft.VSCode", false},
                                                    {".local/share/com.microsoft.VSCode.db", false}}));
}

// On macOS the same name-only match stays unmarked.
TEST(PLAppRelatedFilesTask, InTheMacosLayoutTheNameMatchKeepsItsSelection) {
    kxptest::useLayout("macos");
    FixtureTree(home()).file("Library/Application Support/Code/x").file("Library/Preferences/com.microsoft.VSCode.plist");
    Search search(std::make_shared<App>("com.microsoft.VSCode", "Code"));
    std::size_t seen = 0;
    for (const auto& [key, files] : search.task.results())
        for (const auto& file : files) {
            ++seen;
            EXPECT_FALSE(std::dynamic_pointer_cast<PLFileObject>(file)->selectedByHandOnly()) << file->filePath();
        }
    // Ensures the loop checked at least the two fixture files rather than passing on empty
    // results.
    EXPECT_GE(seen, 2u);
}

// Each table entry pairs a depth with its folders; on Linux, preference is the XDG config home at
// depth 1. ApplicationSupport has two entries: the data home together with "~/.var/app", then the
// cache home. Others and binary have no folders.
TEST(PLAppRelatedFilesTask, FolderTableFollowsTheLayout) {
    kxptest::useLayout("linux");
    const auto preference = PLAppRelatedFilesTask::searchPathsForType(Type::preference);
    ASSERT_EQ(preference.size(), 1u);
    EXPECT_EQ(preference[0].first, 1);
    EXPECT_THAT(preference[0].second, ElementsAre(platform::Layout::xdgConfigHome()));
    const auto support = PLAppRelatedFilesTask::searchPathsForType(Type::applicationSupport);
    ASSERT_EQ(support.size(), 2u);
    EXPECT_THAT(support[0].second, ElementsAre(platform::Layout::xdgDataHome(), home() / ".var/app"));
    EXPECT_THAT(support[1].second, ElementsAre(platform::Layout::xdgCacheHome()));
    const auto logs = PLAppRelatedFilesTask::searchPathsForType(Type::logs);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_THAT(logs[0].second, ElementsAre(platform::Layout::xdgStateHome()));
    EXPECT_TRUE(PLAppRelatedFilesTask::searchPathsForType(Type::others).empty());
    EXPECT_TRUE(PLAppRelatedFilesTask::searchPathsForType(Type::binary).empty());
}

// The resource maps a key to type numbers and each number to a list of paths. The assertions show
// "1" feeding preference and "4" feeding others. A leading "~/" is expanded to the home. The
// missing file and the relative "extra/rel" are not reported.
TEST(PLAppRelatedFilesTask, ExtrasOfTheResource) {
    kxptest::useLayout("macos");
    FixtureTree tree(home());
    tree.file("extra/prefs.plist").file("extra/agent").file("extra/binary").file("extra/exact").file("extra/rel");
    kxptest::useExtrasResource(R"({"extra": {
        "com.example.Editor": {"1": ["~/extra/prefs.plist", "~/extra/missing", "extra/rel"], "4": ["~/extra/agent"],
                               "0": ["~/extra/binary"]},
        "xexample.Editor": {"3": ["~/extra/agent"]}
    }})");
    Search search(editor());
    EXPECT_THAT(search.group(Type::preference), ElementsAre("extra/prefs.plist"));
    EXPECT_THAT(search.group(Type::others), ElementsAre("extra/agent"));
    // "xexample.Editor" ends with the keyword, but not after a dot.
    EXPECT_THAT(search.group(Type::logs), IsEmpty());
    EXPECT_THAT(search.group(Type::applicationSupport), IsEmpty());

    // A key equal to the keyword wins over one ending with it.
    kxptest::useExtrasResource(R"({"extra": {"com.example.Editor": {"1": ["~/extra/prefs.plist"]},
                                             "example.Editor": {"1": ["~/extra/exact"]}}})");
    EXPECT_THAT(PLAppRelatedFilesTask::extraPaths(Type::preference, {"Editor", "example.Editor"}),
                testing::ElementsAre((home() / "extra/prefs.plist").string()));
}

// A missing resource yields no extras. So does each malformed one: a path list that is a string, a
// non-string entry, an extra top-level key, an array root, or text that is not JSON. None of these
// sticks; the next call reads the resource again.
TEST(PLAppRelatedFilesTask, MalformedOrMissingExtrasAreNoneAndTriedAgain) {
    kxptest::useLayout("macos");
    FixtureTree(home()).file("extra/prefs.plist");
    const std::vector<std::string> keywords{"example.Editor"};
    kxptest::useExtrasResource(std::nullopt);
    EXPECT_THAT(PLAppRelatedFilesTask::extraPaths(Type::preference, keywords), IsEmpty());
    for (const char* bad : {R"({"extra": {"com.example.Editor": {"1": "~/extra/prefs.plist"}}})",
                            R"({"extra": {"com.example.Editor": {"1": ["~/extra/prefs.plist", 3]}}})",
                            R"({"extra": {"com.example.Editor": {"1": ["~/extra/prefs.plist"]}}, "other": 1})",
                            R"([1, 2])", "{ not json"}) {
        kxptest::useExtrasResource(std::string(bad));
        EXPECT_THAT(PLAppRelatedFilesTask::extraPaths(Type::preference, keywords), IsEmpty()) << bad;
    }
    kxptest::useExtrasResource(std::string(R"({"extra": {"com.example.Editor": {"1": ["~/extra/prefs.plist"]}}})"));
    // Once a valid resource has been read it is kept, so the broken text written next is ignored.
    EXPECT_THAT(PLAppRelatedFilesTask::extraPaths(Type::preference, keywords),
                ElementsAre((home() / "extra/prefs.plist").string()));
    // Held from now on, whatever the file becomes.
    kxptest::useExtrasResource(std::string("{ broken"));
    EXPECT_THAT(PLAppRelatedFilesTask::extraPaths(Type::preference, keywords), testing::SizeIs(1));
    // Without a dotted keyword there are no extras.
    EXPECT_THAT(PLAppRelatedFilesTask::extraPaths(Type::preference, {"Editor Pro"}), IsEmpty());
}

// For a Flatpak application, group never returns "<no key>" here, so every group exists even with
// no files. Once files exist, only the application's ".var/app" folder and its autostart entry are
// reported. The autostart entry goes to others, not preference. Name matches elsewhere are left
// out.
TEST(PLAppRelatedFilesTask, FlatpakApplicationHasItsDataAndAutostartEntryOnly) {
    auto hello = kxptest::installedFlatpakFixtureApp("org.kxp.Hello");
    ASSERT_TRUE(hello);
    {
        Search search(hello);
        for (auto type : {Type::preference, Type::applicationSupport, Type::logs, Type::others})
            EXPECT_THAT(search.group(type), IsEmpty());
    }
    FixtureTree(home())
        .file(".var/app/org.kxp.Hello/config/settings")
        .file(".config/autostart/org.kxp.Hello.desktop")
        .file(".local/share/org.kxp.Hello/data")        // a name match: not the application's
        .file(".config/Hello Store/x");
    Search search(hello);
    EXPECT_THAT(search.group(Type::preference), IsEmpty());
    EXPECT_THAT(search.group(Type::applicationSupport), ElementsAre(".var/app/org.kxp.Hello"));
    EXPECT_THAT(search.group(Type::logs), IsEmpty());
    EXPECT_THAT(search.group(Type::others), ElementsAre(".config/autostart/org.kxp.Hello.desktop"));
}

// Without an application, startTask reports only ready and the state stays ready. The application
// set inside the block is released at its end, and the second start again reports only ready: the
// task does not keep it alive.
TEST(PLAppRelatedFilesTask, WithoutAnApplicationTheTaskStaysReady) {
    PLAppRelatedFilesTask task;
    auto recorder = std::make_shared<kxptest::TaskRecorder>();
    task.addListener(recorder);
    task.startTask();
    EXPECT_THAT(recorder->calls, ElementsAre("ready"));
    EXPECT_EQ(task.state(), PLTaskStatus::ready);
    {
        auto gone = editor();
        task.setSearchApp(gone);
    }
    task.startTask();
    EXPECT_THAT(recorder->calls, ElementsAre("ready", "ready"));
}

// Reads the resource that ships with the program and checks that its "extra" table yields the
// Chrome folder once that folder exists.
TEST(PLAppRelatedFilesTask, ShippedResourceReadsWhole) {
    kxptest::useLayout("macos");
    FixtureTree(home()).dir("Library/Application Support/Google/Chrome");
    EXPECT_EQ(PLAppRelatedFilesTask::config().count("extra"), 1u);
    EXPECT_THAT(PLAppRelatedFilesTask::extraPaths(Type::applicationSupport, {"google.Chrome", "Google Chrome"}),
                ElementsAre((home() / "Library/Application Support/Google/Chrome").string()));
}
