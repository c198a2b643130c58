/*
 * Tests the bundle helper against application folders built under a temporary root. It covers app
 * names read from Info.plist with fallbacks, finding the main application from itself or from a
 * login item nested inside it, recognising application bundles, and finding a file's enclosing
 * bundle. The fixture saves the main bundle path in SetUp and restores it in TearDown, because
 * several tests override it with setMainForTesting. makeApp writes an XML Info.plist and
 * Contents/MacOS; malformed bundles are built with FixtureTree instead. Stdout is captured around
 * parentBundlePath and discarded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "support/FixtureTree.h"
#include "support/TestFiles.h"
#include "support/TestEnvironment.h"

namespace {
namespace fs = std::filesystem;
using B = NSBundleExtension;

class NSBundleExtensionTest : public testing::Test {
protected:
    void SetUp() override {
        // Saved before any test overrides the main bundle, so TearDown can put it back.
        saved_ = platform::Bundle::main()->bundlePath();
        root_ = kxptest::TestEnvironment::current().root() / "bundles";
        fs::create_directories(root_);
    }
    void TearDown() override { platform::Bundle::setMainForTesting(saved_); }

    // An application folder with an XML Info.plist holding `info`.
    fs::path makeApp(const std::string& rel, const platform::Dict& info) {
        // rel may hold nested folders, and create_directories makes every level, so one app can be
        // placed inside another's LoginItems.
        fs::path app = root_ / rel;
        fs::create_directories(app / "Contents" / "MacOS");
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion cannot be used in a
        // function that returns a value; a failed write is still reported.
        EXPECT_TRUE(platform::PropertyList::writeFile(app / "Contents" / "Info.plist", info));
        return app;
    }
    // Carries the main bundle identifier, which _mainApplicationBundleWithBundlePath requires
    // before it accepts a path.
    static platform::Dict mainInfo() {
        return {{"CFBundleIdentifier", PLMacroDefines::mainBundleIdentifer()},
                {"CFBundleDisplayName", "KXPelorin"},
                {"CFBundleName", "KXPelorinBundle"}};
    }
    // The tray identifier differs from the main one, so a bundle built from this is never accepted
    // as the main application.
    static platform::Dict trayInfo() {
        return {{"CFBundleIdentifier", PLMacroDefines::trayBundleIdentifer()}, {"CFBundleDisplayName", "KXPelorinMenu"}};
    }

    fs::path root_;
    fs::path saved_;
};

// The display name wins over CFBundleName, while pl_appBundleNameForAppBundle reads CFBundleName
// regardless.
TEST_F(NSBundleExtensionTest, AppNamePrefersTheDisplayName) {
    auto bundle = platform::Bundle::at(makeApp("Named.app", {{"CFBundleDisplayName", "微信 Display"},
                                                             {"CFBundleName", "BundleName"}}));
    EXPECT_EQ(B::pl_appNameForAppBundle(bundle), "微信 Display");
    EXPECT_EQ(B::pl_appBundleNameForAppBundle(bundle), "BundleName");
}

// An empty display name falls back to CFBundleName. When both are empty, the folder name without
// ".app" is used, keeping spaces and "%". Non-string values count as absent. A bare folder with no
// Info.plist also gives its folder name.
TEST_F(NSBundleExtensionTest, AppNameFallsBackToTheBundleNameThenTheFolder) {
    auto emptyDisplay = platform::Bundle::at(makeApp("A.app", {{"CFBundleDisplayName", ""}, {"CFBundleName", "Alpha"}}));
    EXPECT_EQ(B::pl_appNameForAppBundle(emptyDisplay), "Alpha");

    auto bothEmpty = platform::Bundle::at(makeApp("My App 100%.app", {{"CFBundleDisplayName", ""}, {"CFBundleName", ""}}));
    EXPECT_EQ(B::pl_appNameForAppBundle(bothEmpty), "My App 100%");

    auto notText = platform::Bundle::at(makeApp("Num.app", {{"CFBundleDisplayName", 5}, {"CFBundleName", true}}));
    EXPECT_EQ(B::pl_appNameForAppBundle(notText), "Num");

    fs::create_directories(root_ / "音乐.app");
    EXPECT_EQ(B::pl_appNameForAppBundle(platform::Bundle::at(root_ / "音乐.app")), "音乐");
}

// A null bundle gives an empty optional for the app name but an empty string for the bundle name.
TEST_F(NSBundleExtensionTest, AppNameOfNoBundleIsEmpty) {
    EXPECT_EQ(B::pl_appNameForAppBundle(nullptr), std::nullopt);
    EXPECT_EQ(B::pl_appBundleNameForAppBundle(nullptr), "");
}

// When the main bundle itself carries the main identifier, it is returned and its display name
// becomes the main app name.
TEST_F(NSBundleExtensionTest, MainApplicationBundleIsTheMainBundleInTheMainApplication) {
    fs::path main = makeApp("KXPelorin.app", mainInfo());
    platform::Bundle::setMainForTesting(main);
    auto found = B::pl_mainApplicationBundle();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath(), main);
    EXPECT_EQ(B::pl_mainAppName(), "KXPelorin");
}

// The search climbs from a login item in Contents/Library/LoginItems to the enclosing app with the
// main identifier.
TEST_F(NSBundleExtensionTest, MainApplicationBundleIsFoundFromALoginItemInsideIt) {
    fs::path main = makeApp("Apps/KXPelorin.app", mainInfo());
    fs::path tray = makeApp("Apps/KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app", trayInfo());
    platform::Bundle::setMainForTesting(tray);
    auto found = B::pl_mainApplicationBundle();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath(), main);
    EXPECT_EQ(B::pl_mainAppName(), "KXPelorin");
}

// From Deep.app the parents are LoginItems, Library, Contents, Inner.app, LoginItems, Library and
// Contents, so the main app is the eighth level up.
TEST_F(NSBundleExtensionTest, MainApplicationBundleIsFoundEightLevelsUp) {
    fs::path main = makeApp("KXPelorin.app", mainInfo());
    fs::path deep = makeApp("KXPelorin.app/Contents/Library/LoginItems/Inner.app/Contents/Library/LoginItems/Deep.app",
                            {{"CFBundleIdentifier", "com.orb.solvane.deep"}});
    platform::Bundle::setMainForTesting(deep);
    auto found = B::pl_mainApplicationBundle();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath(), main);
}

// The main app here is a sibling of Other, not an ancestor of Stranger.app, so the search finds
// nothing and the name is nullopt.
TEST_F(NSBundleExtensionTest, MainApplicationBundleIsEmptyOutsideTheMainApplication) {
    makeApp("KXPelorin.app", mainInfo());
    fs::path elsewhere = makeApp("Other/Place/Four/Levels/Stranger.app", trayInfo());
    platform::Bundle::setMainForTesting(elsewhere);
    EXPECT_EQ(B::pl_mainApplicationBundle(), nullptr);
    EXPECT_EQ(B::pl_mainAppName(), std::nullopt);
}

// Only a path whose Info.plist has the main identifier is accepted; a tray bundle, a missing
// folder and an empty path give null.
TEST_F(NSBundleExtensionTest, BundleWithPathNeedsTheMainIdentifier) {
    fs::path main = makeApp("KXPelorin.app", mainInfo());
    fs::path tray = makeApp("Tray.app", trayInfo());
    ASSERT_TRUE(B::_mainApplicationBundleWithBundlePath(main.string()));
    EXPECT_EQ(B::_mainApplicationBundleWithBundlePath(tray.string()), nullptr);
    EXPECT_EQ(B::_mainApplicationBundleWithBundlePath((root_ / "missing.app").string()), nullptr);
    EXPECT_EQ(B::_mainApplicationBundleWithBundlePath(""), nullptr);
}

// A directory, or a symlink resolving to one, gives a bundle. A plain file, a missing path, a
// dangling link and an empty string give null.
TEST_F(NSBundleExtensionTest, SafeCreateBundleNeedsAnExistingFolder) {
    kxptest::FixtureTree tree(root_);
    tree.file("plain.txt", "x").dir("folder").symlink("link-to-folder", "folder").symlink("dangling", "nowhere");
    auto bundle = B::safeCreateBundle(tree.path("folder").string());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundlePath(), tree.path("folder"));
    EXPECT_TRUE(B::safeCreateBundle(tree.path("link-to-folder").string()));
    EXPECT_EQ(B::safeCreateBundle(tree.path("plain.txt").string()), nullptr);
    EXPECT_EQ(B::safeCreateBundle(tree.path("missing").string()), nullptr);
    EXPECT_EQ(B::safeCreateBundle(tree.path("dangling").string()), nullptr);
    EXPECT_EQ(B::safeCreateBundle(""), nullptr);
}

TEST_F(NSBundleExtensionTest, IsApplicationRecognisesAppBundles) {
    fs::path app = makeApp("Real App 微信.app", {{"CFBundleIdentifier", "com.example.real"}});
    kxptest::FixtureTree tree(root_);
    // Only the real app passes. Empty.app has no Info.plist, Folder lacks the .app extension and
    // holds a bare plist, and file.app is a file. Link.app is a symlink to the app, and the last
    // two reach Info.plist or Contents only through links.
    tree.dir("Empty.app")
        .dir("Folder")
        .file("Folder/Contents/Info.plist", "<plist/>")
        .file("file.app", "not a folder")
        .symlink("Link.app", app.filename().string())
        // Neither its Info.plist nor its Contents is reached through a link.
        .dir("Linked Info.app/Contents")
        .symlink("Linked Info.app/Contents/Info.plist", (app / "Contents/Info.plist").string())
        .dir("Linked Contents.app")
        .symlink("Linked Contents.app/Contents", (app / "Contents").string());
    EXPECT_TRUE(B::isApplication(app.string()));
    for (const char* name : {"Empty.app", "Folder", "file.app", "Link.app", "Linked Info.app", "Linked Contents.app"})
        EXPECT_FALSE(B::isApplication(tree.path(name).string())) << name;
}

// A missing path returns false and prints nothing to stdout; instead the main log gets a line with
// the method's tag and the path.
TEST_F(NSBundleExtensionTest, IsApplicationLogsAnUnreadableItemAndPrintsNothing) {
    testing::internal::CaptureStdout();
    bool result = B::isApplication((root_ / "missing.app").string());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result);
    EXPECT_EQ(printed, "");
    const std::string logged = kxptest::mainLogText();
    EXPECT_NE(logged.find("isApplication："), std::string::npos) << logged;
    EXPECT_NE(logged.find("missing.app"), std::string::npos) << logged;
}

// The outermost .app is returned, even from the executable of an app nested in its LoginItems;
// parentBundlePathForPath gives the same answer for Info.plist.
TEST_F(NSBundleExtensionTest, ParentBundlePathIsTheOutermostApplication) {
    fs::path outer = makeApp("Applications/Outer.app", {{"CFBundleIdentifier", "com.example.outer"}});
    makeApp("Applications/Outer.app/Contents/Library/LoginItems/Inner.app", {{"CFBundleIdentifier", "com.example.in"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(B::parentBundlePath((outer / "Contents/MacOS/Outer").string()), outer.string());
    EXPECT_EQ(B::parentBundlePath((outer / "Contents/Library/LoginItems/Inner.app/Contents/MacOS/Inner").string()),
              outer.string());
    EXPECT_EQ(B::parentBundlePathForPath((outer / "Contents/Info.plist").string()), outer.string());
    testing::internal::GetCapturedStdout();
}

// Preference panes and kernel extensions are matched by extension regardless of case, on paths
// that need not exist, including relative ones.
TEST_F(NSBundleExtensionTest, ParentBundlePathFindsPanesAndExtensionsByName) {
    testing::internal::CaptureStdout();
    const std::string base = (root_ / "Library").string();
    EXPECT_EQ(B::parentBundlePath(base + "/PreferencePanes/Thing.PrefPane/Contents/Resources/x.png"),
              base + "/PreferencePanes/Thing.PrefPane");
    EXPECT_EQ(B::parentBundlePath(base + "/Extensions/Driver.KEXT/Contents/Info.plist"), base + "/Extensions/Driver.KEXT");
    EXPECT_EQ(B::parentBundlePath("relative/Pane.prefpane/file"), "relative/Pane.prefpane");
    testing::internal::GetCapturedStdout();
}

// Only ancestors are examined: an app path itself, a .prefpane path itself, and a path with no
// bundle ancestor all give nullopt.
TEST_F(NSBundleExtensionTest, ParentBundlePathNeverTestsTheFileItself) {
    fs::path app = makeApp("Solo.app", {{"CFBundleIdentifier", "com.example.solo"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(B::parentBundlePath(app.string()), std::nullopt);
    EXPECT_EQ(B::parentBundlePath((root_ / "x.prefpane").string()), std::nullopt);
    EXPECT_EQ(B::parentBundlePath((root_ / "plain/folder/file.txt").string()), std::nullopt);
    testing::internal::GetCapturedStdout();
}

// Very short paths give nullopt even when, as with Pane.prefpane/x, the parent has a bundle
// extension, while the three-part relative/Pane.prefpane/file above is found.
TEST_F(NSBundleExtensionTest, ParentBundlePathOfShortPathsIsEmpty) {
    testing::internal::CaptureStdout();
    for (const char* path : {"", "/", "/Applications", "a.app", "Pane.prefpane/x"})
        EXPECT_EQ(B::parentBundlePath(path), std::nullopt) << path;
    testing::internal::GetCapturedStdout();
}

}  // namespace
