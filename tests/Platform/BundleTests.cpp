/*
 * Tests platform::Bundle, which maps an executable or folder to an application bundle. It reads
 * the Info.plist, resource paths, localized string tables and size-limited resource contents.
 * Fixtures are FixtureTree folders under the test environment's tmp folder, and sampleBundle
 * builds a full one. Bundle::main is process-wide: setMainForTesting replaces it, and
 * Layout::containerIdentifier follows the main bundle's identifier. Bundle::at follows symbolic
 * links, while withoutLinksBelow reads nothing through a link below its root. SyscallTrap lets the
 * last test make a file grow while it is being read.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bundle.h"
#include "Platform/Layout.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/SyscallTrap.h"
#include "support/TestEnvironment.h"

using platform::Bundle;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
namespace fs = std::filesystem;

namespace {

fs::path writeSampleInfo(const fs::path& bundle, const std::string& identifier) {
    // Five keys besides the identifier; ReplacedMainBundleReadsItsInfoPlist expects six entries in
    // all. The returned path serves as the bundle root.
    return kxptest::writeInfoPlist(bundle, identifier,
                                   {{"CFBundleDisplayName", "Sample"},
                                    {"CFBundleExecutable", "SampleRunner"},
                                    {"CFBundleShortVersionString", "2.3.1"},
                                    {"SampleBuild", 417},
                                    {"SampleFlag", true}});
}

// A bundle with an Info.plist, a few resources and two language tables.
FixtureTree sampleBundle(const std::string& identifier = "com.example.sample") {
    FixtureTree tree(writeSampleInfo(TestEnvironment::current().tmp() / "Sample.app", identifier));
    // Main.json in en holds a non-string "count", the zh-Hans table lacks "farewell", and
    // notes.txt is a file among the language folders, so it must not be listed as a language.
    tree.file("Contents/MacOS/SampleRunner", "#!/bin/sh\n")
        .file("Contents/Resources/Settings.json", "{}")
        .file("Contents/Resources/Rules/clean.rules", "rule")
        .file("Contents/Resources/README", "plain")
        .file("Contents/Resources/Localization/en/Main.json",
              R"({"greeting": "Hello", "count": 3, "farewell": "Goodbye"})")
        .file("Contents/Resources/Localization/zh-Hans/Main.json", R"({"greeting": "你好"})")
        .file("Contents/Resources/Localization/notes.txt", "not a language");
    return tree;
}

}  // namespace

TEST(Bundle, MainOfTheTestBinaryIsItsFolderWithoutIdentifier) {
    // An empty path drops any replacement the test main installed, so /proc/self/exe decides.
    Bundle::setMainForTesting({});
    // Without an Info.plist, the bundle is simply the folder that holds the running executable.
    fs::path exe = fs::read_symlink("/proc/self/exe");

    auto bundle = Bundle::main();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundlePath(), exe.parent_path());
    EXPECT_EQ(bundle->executablePath(), exe);
    EXPECT_FALSE(bundle->hasInfoPlist());
    EXPECT_EQ(bundle->identifier(), "");
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_EQ(platform::Layout::containerIdentifier(), "");
    // Two calls return the same pointer, so the main bundle is built once and then shared.
    EXPECT_EQ(Bundle::main(), bundle) << "the main bundle is resolved once";
}

TEST(Bundle, ExecutableLocationDecidesTheBundle) {
    auto tree = sampleBundle();
    FixtureTree other(TestEnvironment::current().tmp() / "other");
    other.file("Plain.app/Contents/MacOS/tool").file("NotApp/Contents/MacOS/tool").file("Loose.app/MacOS/tool");

    struct Case {
        fs::path executable;
        fs::path bundle;
    };
    // Only a folder with the shape X.app/Contents/MacOS/tool gives X.app. Without the .app suffix
    // or without Contents, the executable's own folder is the bundle.
    const Case cases[] = {
        {tree.path("Contents/MacOS/SampleRunner"), tree.root()},
        {other.path("Plain.app/Contents/MacOS/tool"), other.path("Plain.app")},
        {other.path("NotApp/Contents/MacOS/tool"), other.path("NotApp/Contents/MacOS")},
        {other.path("Loose.app/MacOS/tool"), other.path("Loose.app/MacOS")},
    };
    for (const auto& c : cases) {
        auto bundle = Bundle::forExecutable(c.executable);
        EXPECT_EQ(bundle->bundlePath(), c.bundle) << c.executable;
        EXPECT_EQ(bundle->executablePath(), c.executable);
    }
    EXPECT_EQ(Bundle::forExecutable(tree.path("Contents/MacOS/SampleRunner"))->identifier(), "com.example.sample");
    // A folder with the .app layout is a bundle even when it has no Info.plist.
    EXPECT_FALSE(Bundle::forExecutable(other.path("Plain.app/Contents/MacOS/tool"))->hasInfoPlist());
}

TEST(Bundle, ReplacedMainBundleReadsItsInfoPlist) {
    auto tree = sampleBundle();
    Bundle::setMainForTesting(tree.root());

    auto bundle = Bundle::main();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->bundlePath(), tree.root());
    EXPECT_TRUE(bundle->hasInfoPlist());
    EXPECT_EQ(bundle->identifier(), "com.example.sample");
    // The container identifier follows the replacement immediately.
    EXPECT_EQ(platform::Layout::containerIdentifier(), "com.example.sample");

    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleDisplayName").toString(), "Sample");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").toString(), "2.3.1");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("SampleBuild").toInt(), 417);
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("SampleFlag").toBool());
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("Missing").isNull());
    // The executable path below comes from CFBundleExecutable, and the other paths are derived
    // from the root whether or not those folders exist.
    EXPECT_EQ(bundle->infoDictionary().size(), 6u);

    EXPECT_EQ(bundle->contentsPath(), tree.path("Contents"));
    EXPECT_EQ(bundle->resourcePath(), tree.path("Contents/Resources"));
    EXPECT_EQ(bundle->frameworksPath(), tree.path("Contents/Frameworks"));
    EXPECT_EQ(bundle->helpersPath(), tree.path("Contents/Helpers"));
    EXPECT_EQ(bundle->executablePath(), tree.path("Contents/MacOS/SampleRunner"));
}

TEST(Bundle, ReplacingTheMainBundleAgainMovesTheContainerIdentifier) {
    auto first = sampleBundle("com.example.first");
    FixtureTree second(writeSampleInfo(TestEnvironment::current().tmp() / "Second.app", "com.example.second"));

    Bundle::setMainForTesting(first.root());
    EXPECT_EQ(platform::Layout::containerIdentifier(), "com.example.first");
    Bundle::setMainForTesting(second.root());
    EXPECT_EQ(Bundle::main()->identifier(), "com.example.second");
    // A second replacement moves the container identifier again, not just the first one.
    EXPECT_EQ(platform::Layout::containerIdentifier(), "com.example.second");
}

TEST(Bundle, MainIsSafeWhileAnotherThreadReplacesIt) {
    auto first = sampleBundle("com.example.first");
    FixtureTree second(writeSampleInfo(TestEnvironment::current().tmp() / "Second.app", "com.example.second"));

    // The test main installed the built application's bundle; start from a known one.
    Bundle::setMainForTesting(first.root());
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    std::atomic<int> unexpected{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!done) {
                auto id = Bundle::main()->identifier();
                // Readers accept either identifier or an empty one; any other value is counted.
                if (id != "com.example.first" && id != "com.example.second" && !id.empty()) ++unexpected;
            }
        });
    // Odd rounds install second and round 199 is odd, so second is the final main bundle, which
    // the checks after the join rely on.
    for (int i = 0; i < 200; ++i) Bundle::setMainForTesting(i % 2 ? second.root() : first.root());
    done = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(Bundle::main()->identifier(), "com.example.second");
    EXPECT_EQ(platform::Layout::containerIdentifier(), "com.example.second");
}

TEST(Bundle, UnreadableInfoPlistLeavesABundleWithoutIdentifier) {
    FixtureTree tree(TestEnvironment::current().tmp() / "Broken.app");
    // Truncated XML cannot be parsed, so the bundle behaves as if it had no Info.plist.
    tree.file("Contents/Info.plist", "<plist><dict><key>CFBundleIdentifier</key>");
    auto bundle = Bundle::at(tree.root());
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->hasInfoPlist());
    EXPECT_EQ(bundle->identifier(), "");
    // With no CFBundleExecutable, the executable is named after the folder without its .app
    // suffix: Broken.app gives Contents/MacOS/Broken.
    EXPECT_EQ(bundle->executablePath(), tree.path("Contents/MacOS/Broken"));
}

TEST(Bundle, AtNeedsAnExistingFolder) {
    // at returns null both for a missing path and for a regular file.
    EXPECT_EQ(Bundle::at(TestEnvironment::current().tmp() / "Missing.app"), nullptr);
    auto tree = sampleBundle();
    EXPECT_EQ(Bundle::at(tree.path("Contents/Resources/README")), nullptr);
    auto bundle = Bundle::at(tree.root());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->identifier(), "com.example.sample");
}

TEST(Bundle, PathForResourceFindsOnlyExistingFilesInsideResources) {
    auto tree = sampleBundle();
    auto bundle = Bundle::at(tree.root());
    ASSERT_NE(bundle, nullptr);

    // A name with an empty extension is looked up as given, and a folder such as Localization
    // counts as a resource.
    EXPECT_EQ(bundle->pathForResource("Settings", "json"), tree.path("Contents/Resources/Settings.json"));
    EXPECT_EQ(bundle->pathForResource("clean", "rules", "Rules"), tree.path("Contents/Resources/Rules/clean.rules"));
    EXPECT_EQ(bundle->pathForResource("README", ""), tree.path("Contents/Resources/README"));
    EXPECT_EQ(bundle->pathForResource("Localization", ""), tree.path("Contents/Resources/Localization"));

    EXPECT_EQ(bundle->pathForResource("Settings", "plist"), std::nullopt);
    // Resources in subfolders are found only when that subfolder is named.
    EXPECT_EQ(bundle->pathForResource("clean", "rules"), std::nullopt) << "wrong subdirectory";
    // A ".." in the subfolder or the name, or an absolute subfolder, would reach outside Resources
    // and gives no path.
    EXPECT_EQ(bundle->pathForResource("Info", "plist", ".."), std::nullopt) << "outside Resources";
    EXPECT_EQ(bundle->pathForResource("../Info", "plist"), std::nullopt) << "outside Resources";
    EXPECT_EQ(bundle->pathForResource("Info", "plist", tree.path("Contents").string()), std::nullopt);
}

TEST(Bundle, LocalizedStringLooksUpTheLanguageTable) {
    auto tree = sampleBundle();
    auto bundle = Bundle::at(tree.root());
    ASSERT_NE(bundle, nullptr);

    struct Case {
        const char* key;
        const char* table;
        const char* language;
        const char* expected;
    };
    // Every failure, whether a missing key, table or language or a non-string value, falls back to
    // the key itself. A locale name selects its language, and in this bundle both zh_CN and zh_TW
    // find the zh-Hans table.
    const Case cases[] = {
        {"greeting", "Main", "en", "Hello"},
        {"farewell", "Main", "en", "Goodbye"},
        {"greeting", "Main", "zh-Hans", "你好"},
        {"farewell", "Main", "zh-Hans", "farewell"},   // missing key
        {"greeting", "Other", "en", "greeting"},       // missing table
        {"greeting", "Main", "fr", "greeting"},        // missing language
        {"count", "Main", "en", "count"},              // not a string
        {"greeting", "Main", "en_US.UTF-8", "Hello"},  // locale names select their language
        {"greeting", "Main", "zh_CN.UTF-8", "你好"},
        {"greeting", "Main", "zh_TW", "你好"},
        {"greeting", "../en/Main", "en", "greeting"},  // names never leave the folder
        {"greeting", "Main", "../Localization/en", "greeting"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundle->localizedString(c.key, c.table, c.language), c.expected)
            << c.key << " in " << c.table << " / " << c.language;
}

TEST(Bundle, LocalizationTablesAreReadOnce) {
    auto tree = sampleBundle();
    auto bundle = Bundle::at(tree.root());
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->localizedString("greeting", "Main", "en"), "Hello");
    // The miss on "Late" is made before that table exists.
    EXPECT_EQ(bundle->localizedString("greeting", "Late", "en"), "greeting");

    tree.file("Contents/Resources/Localization/en/Main.json", R"({"greeting": "Changed"})")
        .file("Contents/Resources/Localization/en/Late.json", R"({"greeting": "Late"})");
    // Tables are cached per Bundle object, misses included, so later file changes go unseen. A
    // fresh Bundle::at reads the changed file.
    EXPECT_EQ(bundle->localizedString("greeting", "Main", "en"), "Hello");
    EXPECT_EQ(bundle->localizedString("greeting", "Late", "en"), "greeting");
    EXPECT_EQ(Bundle::at(tree.root())->localizedString("greeting", "Main", "en"), "Changed");
}

TEST(Bundle, MalformedTableYieldsKeys) {
    auto tree = sampleBundle();
    tree.file("Contents/Resources/Localization/en/Bad.json", R"({"greeting": "Hel)")
        .file("Contents/Resources/Localization/en/List.json", R"(["greeting"])");
    auto bundle = Bundle::at(tree.root());
    // Unparsable JSON and a root that is a list rather than an object both yield the key.
    EXPECT_EQ(bundle->localizedString("greeting", "Bad", "en"), "greeting");
    EXPECT_EQ(bundle->localizedString("greeting", "List", "en"), "greeting");
}

TEST(Bundle, LocalizationsListsTheLanguageFolders) {
    auto tree = sampleBundle();
    tree.dir("Contents/Resources/Localization/de");
    // Only folders are listed, and the expected vector fixes the sorted order. A bundle with no
    // Localization folder lists nothing.
    EXPECT_EQ(Bundle::at(tree.root())->localizations(), (std::vector<std::string>{"de", "en", "zh-Hans"}));

    FixtureTree bare(TestEnvironment::current().tmp() / "bare");
    EXPECT_TRUE(Bundle::at(bare.root())->localizations().empty());
}

// Another program's bundle is read with no link followed below its folder; our own follows them.
TEST(Bundle, WithoutLinksBelowReadsNothingThroughALink) {
    const fs::path real = sampleBundle().root();
    FixtureTree linked(TestEnvironment::current().tmp() / "Linked.app");
    // Links point at the real bundle's Info.plist, Settings.json and whole Localization folder.
    linked.symlink("Contents/Info.plist", (real / "Contents/Info.plist").string())
        .symlink("Contents/Resources/Settings.json", (real / "Contents/Resources/Settings.json").string())
        .symlink("Contents/Resources/Localization", (real / "Contents/Resources/Localization").string());
    // One bundle is read both ways: every expectation holds for the link-following reader and
    // flips for withoutLinksBelow.
    for (const bool followed : {true, false}) {
        SCOPED_TRACE(followed);
        const auto bundle = followed ? Bundle::at(linked.root()) : Bundle::withoutLinksBelow(linked.root());
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->identifier(), followed ? "com.example.sample" : "");
        EXPECT_EQ(bundle->pathForResource("Settings", "json").has_value(), followed);
        EXPECT_EQ(bundle->localizedString("greeting", "Main", "en"), followed ? "Hello" : "greeting");
        EXPECT_EQ(bundle->localizations().empty(), !followed);
    }
    // Real files below it are read as ever.
    const auto own = Bundle::withoutLinksBelow(real);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->identifier(), "com.example.sample");
    EXPECT_TRUE(own->pathForResource("Settings", "json"));
    // withoutLinksBelow still maps the zh_CN locale to the zh-Hans table when the files are real.
    EXPECT_EQ(own->localizedString("greeting", "Main", "zh_CN"), "你好");
    EXPECT_EQ(own->localizations(), (std::vector<std::string>{"en", "zh-Hans"}));
}

// A resource is read only when it holds at most the limit, also when it grows after its size was
// checked: the read stops one byte past the limit. The growth is the trap's: the reads it answers
// give one byte each and leave the file where it was.
TEST(Bundle, AResourceIsReadOnlyWhileItHoldsAtMostTheLimit) {
    constexpr std::uint64_t limit = 100;
    struct Row {
        const char* what;
        std::uint64_t size;
        int grownBy;
        bool read;
    };
    // With a limit of 100, "grown to the limit" measures 99 bytes and gets one more during the
    // read: 99 + 1 = 100 is read. "Grown past" measures 100 and gets one more: 101 is refused.
    const Row rows[] = {
        {"a byte under the limit", limit - 1, 0, true},
        {"at the limit", limit, 0, true},
        {"a byte over the limit", limit + 1, 0, false},
        {"grown to the limit once measured", limit - 1, 1, true},
        {"grown a byte past the limit once measured", limit, 1, false},
    };
    // Both reading modes must enforce the limit.
    for (const bool followed : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (followed ? ", links followed" : ", no link below"));
            FixtureTree tree(writeSampleInfo(TestEnvironment::current().tmp() / "Sized.app", "com.example.sized"));
            tree.file("Contents/Resources/Icon.png", std::string(row.size, 'i'));
            const auto bundle = followed ? Bundle::at(tree.root()) : Bundle::withoutLinksBelow(tree.root());
            ASSERT_TRUE(bundle);
            kxptest::SyscallTrap trap("", [](int) {});
            if (row.grownBy > 0) {
                ASSERT_TRUE(trap.answer(SYS_read, 1, row.grownBy));
            }
            // 0: read whole, 1: refused, 2: read but not whole.
            const int status = trap.runFunction([&] {
                const auto contents = bundle->contentsOfResource("Icon", "png", "", limit);
                if (!contents) return 1;
                // The expected size includes the grown bytes, so a read that stopped at the
                // measured size would give status 2.
                return contents->size() == row.size + static_cast<std::uint64_t>(row.grownBy) ? 0 : 2;
            });
            // The trap must answer exactly the growth reads, so each growing row really grew while
            // the file was read.
            EXPECT_EQ(trap.answered(), row.grownBy);
            EXPECT_EQ(status, row.read ? 0 : 1);
        }
    }
}
