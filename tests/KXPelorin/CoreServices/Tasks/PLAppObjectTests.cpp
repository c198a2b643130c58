/*
 * Tests PLAppObject, which takes an application folder's path and reports its identifier, name,
 * version, store and mobile flags and running state. Each test builds a bundle under the test
 * environment's Applications folder with makeApp, optionally writing an information dictionary,
 * then constructs the object and reads its accessors. The version rule is exercised directly
 * through the static determineVersion. Caching is probed by changing files after construction: the
 * version is kept, while the store receipt and running state are looked up again at each call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLAppObject.h"
#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "Platform/Workspace.h"
#include "support/AppBundleFixture.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Creates the folder on every call, which does nothing once it exists, so each test can place
// bundles here without any setup order.
fs::path applications() {
    auto folder = kxptest::TestEnvironment::current().root() / "Applications";
    fs::create_directories(folder);
    return folder;
}

// <name> with Contents/Info.plist holding `info` (none when absent).
fs::path makeApp(const std::string& name, const std::optional<platform::Dict>& info) {
    // Contents/MacOS is always made, so the folder has a bundle's shape even when no Info.plist is
    // written. EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros can only
    // be used in functions returning void.
    fs::path app = applications() / name;
    fs::create_directories(app / "Contents/MacOS");
    if (info) {
        EXPECT_TRUE(platform::PropertyList::writeFile(app / "Contents/Info.plist", *info));
    }
    return app;
}

}  // namespace

TEST(PLAppObject, ReadsItsFactsFromTheInformationDictionary) {
    // The version is CFBundleVersion here because "2.1.7" extends the digits "2.1" of the short
    // version. With no receipt, wrapper or registration, all three flags stay false.
    auto app = makeApp("Foo.app", platform::Dict{{"CFBundleIdentifier", "com.example.foo"},
                                                 {"CFBundleName", "Foo Name"},
                                                 {"CFBundleShortVersionString", "Version 2.1 (beta)"},
                                                 {"CFBundleVersion", "2.1.7"}});
    PLAppObject object(app.string());
    EXPECT_EQ(object.bundleID(), "com.example.foo");
    EXPECT_EQ(object.bundleName(), "Foo Name");
    EXPECT_EQ(object.version(), "2.1.7");
    EXPECT_FALSE(object.isStoreApp());
    EXPECT_FALSE(object.isMobileApp());
    EXPECT_FALSE(object.isRunning());
    ASSERT_NE(object.bundle(), nullptr);
    EXPECT_EQ(object.bundle()->bundlePath(), app);
}

TEST(PLAppObject, BundleNameFallsBackToTheFileNameBeforeItsFirstDot) {
    struct Case {
        std::string folder;
        platform::Dict info;
        std::string expected;
    };
    // An empty or non-text CFBundleName counts as absent. The fallback cuts at the first dot
    // rather than taking the stem, so "Baz.Beta.app" gives "Baz". ".hidden.app" has its first dot
    // at position 0 and so gives "".
    const std::vector<Case> cases{
        {"Foo.app", {{"CFBundleIdentifier", "com.example.foo"}}, "Foo"},
        {"Baz.Beta.app", {}, "Baz"},
        {"Empty.app", {{"CFBundleName", ""}}, "Empty"},
        {"Number.app", {{"CFBundleName", 7}}, "Number"},
        {".hidden.app", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        PLAppObject object(makeApp(c.folder, c.info).string());
        EXPECT_EQ(object.bundleName(), c.expected);
    }
}

TEST(PLAppObject, BundleWithoutReadableInformationHasNoIdentifierAndVersionZero) {
    // Three ways of having no usable dictionary: truncated XML, a top-level array, and no
    // Info.plist at all.
    auto unreadable = makeApp("Broken.app", std::nullopt);
    std::ofstream(unreadable / "Contents/Info.plist") << "<plist><dict><key>CFBundleIdentifier";
    auto notADictionary = makeApp("List.app", std::nullopt);
    ASSERT_TRUE(platform::PropertyList::writeFile(notADictionary / "Contents/Info.plist",
                                                  platform::Array{"com.example.list"}));
    auto withoutInfo = makeApp("Bare.app", std::nullopt);

    for (const auto& app : {unreadable, notADictionary, withoutInfo}) {
        SCOPED_TRACE(app.string());
        PLAppObject object(app.string());
        EXPECT_EQ(object.bundleID(), "");
        // The stem of "Broken.app" is "Broken", which equals the first-dot rule for these
        // single-dot names.
        EXPECT_EQ(object.bundleName(), app.stem().string());
        EXPECT_EQ(object.version(), "0.0");
        EXPECT_FALSE(object.isRunning());
    }
}

TEST(PLAppObject, MissingBundleGivesNoBundleAndNoFacts) {
    // Constructing on a path that does not exist does not fail; only the name, taken from the
    // path, is still given.
    PLAppObject object((applications() / "Gone.app").string());
    EXPECT_EQ(object.bundle(), nullptr);
    EXPECT_EQ(object.bundleID(), "");
    EXPECT_EQ(object.bundleName(), "Gone");
    EXPECT_EQ(object.version(), "0.0");
    EXPECT_FALSE(object.exists());
}

TEST(PLAppObject, TextsOfOtherTypesAreNotTaken) {
    // A value of the wrong type is ignored. The integer identifier gives "", and the integer short
    // version counts as absent, so the version falls back to "5.4".
    auto app = makeApp("Typed.app", platform::Dict{{"CFBundleIdentifier", 42},
                                                   {"CFBundleShortVersionString", 3},
                                                   {"CFBundleVersion", "5.4"}});
    PLAppObject object(app.string());
    EXPECT_EQ(object.bundleID(), "");
    EXPECT_EQ(object.version(), "5.4");
}

TEST(PLAppObject, VersionIsDecidedFromTheShortAndTheBundleVersion) {
    struct Case {
        std::optional<std::string> shortVersion;
        std::optional<std::string> bundleVersion;
        std::string expected;
    };
    // Traced by the table: the bundle version wins when it extends the short one ("2.1" then
    // "2.1.7") or ends with it ("7" and "17"). The short one wins when it ends with the bundle one
    // ("12.1" and "2.1", compared as text) or when a component differs ("1.5" against "1.4.2"). If
    // only one is present, that one is taken, and an empty short version counts as absent. Without
    // digits on either side the result is "0.0".
    const std::vector<Case> cases{
        {"Version 2.1 (beta)", "2.1.7", "2.1.7"},  // the bundle version extends the short one
        {"3.0", "1452", "3.0"},                    // they disagree at the first component
        {std::nullopt, "88", "88"},
        {"4.2", std::nullopt, "4.2"},
        {std::nullopt, std::nullopt, "0.0"},
        {"beta", "no digits", "0.0"},
        {"1.2.3", "1.2.3", "1.2.3"},
        {"1.2.3", "2.3", "1.2.3"},   // the short one ends with the bundle one
        {"12.1", "2.1", "12.1"},      // the short one ends with the bundle one, as text
        {"1.2", "1.2.3.4", "1.2.3.4"},
        {"1.5", "1.4.2", "1.5"},      // a differing component decides for the short one
        {"7", "17", "17"},            // the bundle one ends with the short one
        {"", "3.1", "3.1"},
    };
    for (const auto& c : cases) {
        // value_or labels an absent value so that each failing case is identified in the trace.
        SCOPED_TRACE(c.shortVersion.value_or("<absent>") + " / " + c.bundleVersion.value_or("<absent>"));
        EXPECT_EQ(PLAppObject::determineVersion(c.shortVersion, c.bundleVersion), c.expected);
    }
}

TEST(PLAppObject, VersionIsCachedOnceDecided) {
    auto app = makeApp("Cached.app", platform::Dict{{"CFBundleShortVersionString", "1.0"}});
    PLAppObject object(app.string());
    // The first read decides the version. Rewriting Info.plist afterwards leaves the stored "1.0"
    // in place.
    EXPECT_EQ(object.version(), "1.0");
    ASSERT_TRUE(platform::PropertyList::writeFile(app / "Contents/Info.plist",
                                                  platform::Dict{{"CFBundleShortVersionString", "9.9"}}));
    EXPECT_EQ(object.version(), "1.0");
}

TEST(PLAppObject, StoreReceiptMakesAStoreApplication) {
    auto app = makeApp("Store.app", platform::Dict{{"CFBundleIdentifier", "com.example.store"}});
    PLAppObject object(app.string());
    // The same object answers false and then true once Contents/_MASReceipt/receipt exists, so the
    // receipt is checked at each call.
    EXPECT_FALSE(object.isStoreApp());
    fs::create_directories(app / "Contents/_MASReceipt");
    std::ofstream(app / "Contents/_MASReceipt/receipt") << "r";
    EXPECT_TRUE(object.isStoreApp());  // asked at every call
}

TEST(PLAppObject, MobileApplicationReadsItsWrappedInformationDictionary) {
    // The Wrapper and WrappedBundle folders make this a mobile application. Its facts then come
    // from WrappedBundle/Info.plist, not from the outer dictionary with "com.example.outer".
    auto app = makeApp("Phone.app", platform::Dict{{"CFBundleIdentifier", "com.example.outer"}});
    fs::create_directories(app / "Wrapper");
    fs::create_directories(app / "WrappedBundle");
    ASSERT_TRUE(platform::PropertyList::writeFile(
        app / "WrappedBundle/Info.plist",
        platform::Dict{{"CFBundleIdentifier", "com.example.phone"}, {"CFBundleName", "Phone Game"},
                       {"CFBundleShortVersionString", "3.4"}}));
    PLAppObject object(app.string());
    EXPECT_TRUE(object.isMobileApp());
    EXPECT_EQ(object.bundleID(), "com.example.phone");
    EXPECT_EQ(object.bundleName(), "Phone Game");
    EXPECT_EQ(object.version(), "3.4");
    ASSERT_NE(object.bundle(), nullptr);
    // bundle() points at the wrapped bundle, not at the folder that was passed in.
    EXPECT_EQ(object.bundle()->bundlePath(), app / "WrappedBundle");
}

TEST(PLAppObject, OneOfOurProgramsRunsWhileItOwnsItsIdentifier) {
    auto app = makeApp("Ours.app", platform::Dict{{"CFBundleIdentifier", "com.orb.solvane.webtray"}});
    // Registering the identifier with Workspace after construction turns isRunning true on the
    // same object, so the running state is not cached.
    PLAppObject object(app.string());
    EXPECT_FALSE(object.isRunning());
    ASSERT_TRUE(platform::Workspace::registerApplication("com.orb.solvane.webtray", {}, {}));
    EXPECT_TRUE(object.isRunning());
}

TEST(PLAppObject, AnotherApplicationRunsWhenAProcessOfItsDesktopEntryRuns) {
    // This test's own process runs the program the entry names.
    auto entries = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(entries);
    std::ofstream(entries / "com.example.Runner.desktop")
        << "[Desktop Entry]\nType=Application\nName=Runner\nExec=" << fs::read_symlink("/proc/self/exe").string()
        << "\n";

    PLAppObject running(makeApp("Runner.app", platform::Dict{{"CFBundleIdentifier", "com.example.Runner"}}).string());
    PLAppObject idle(makeApp("Idle.app", platform::Dict{{"CFBundleIdentifier", "com.example.Idle"}}).string());
    EXPECT_TRUE(running.isRunning());
    EXPECT_FALSE(idle.isRunning());
}

TEST(PLAppObject, FixtureBundleGivesItsIdentifierAndName) {
    // makeAppBundle is given only an identifier and a name. The version therefore falls back to
    // "0.0", and the file-level accessors report a folder shown without its extension.
    auto app = kxptest::makeAppBundle(applications(), "Fixture", "com.example.fixture", {});
    PLAppObject object(app.string());
    EXPECT_EQ(object.bundleID(), "com.example.fixture");
    EXPECT_EQ(object.bundleName(), "Fixture");
    EXPECT_EQ(object.version(), "0.0");
    EXPECT_EQ(object.displayName(), "Fixture");
    EXPECT_TRUE(object.isDirectory());
    EXPECT_EQ(object.fileType(), PLFileType::folder);
}
