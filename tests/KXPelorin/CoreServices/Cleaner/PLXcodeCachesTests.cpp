/*
 * Tests PLXcodeCaches, which always reports six developer-folder categories in a fixed order and
 * lists each folder's direct entries under them as unselected sub items. scan drives
 * startWithComplete, requires the callback to run exactly once before it returns, then waits for
 * sizes to be filled. Other tests cover layouts without developer folders, the scanner's
 * derived-data name trimming in filterFilePath, and the ordering from descSortedArrayItems.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLXcodeCaches.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using cleanertest::asCategory;
using cleanertest::home;
using cleanertest::namesOf;
using cleanertest::useLayout;
using kxptest::FixtureTree;
using Names = std::set<std::string>;

namespace {

// Expected category order, matched index by index to the folder paths in the first test.
const std::vector<std::string> kCategoryNames = {"Xcode Derived Data",        "macOS Device Support", "Xcode Caches",
                                                 "Xcode Documentation Cache", "iOS Device Logs",      "Archives"};

// The path defaults to home, though one test shows any path gives the same result.
PLJunkItemList scan(const std::string& path = home().string()) {
    PLXcodeCaches scanner;
    PLJunkItemList result;
    int calls = 0;
    scanner.startWithComplete(path, [&](PLJunkItemList items, PLUnreadablePlaces) {
        result = std::move(items);
        ++calls;
    });
    EXPECT_EQ(calls, 1);  // on the calling thread, before returning
    // Sizes may arrive after the callback, so the result is awaited before returning.
    EXPECT_TRUE(cleanertest::waitForSizes(result));
    return result;
}

std::vector<std::string> categoryNames(const PLJunkItemList& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item->name());
    return names;
}

PLCategoryItem::SubItemList subItemsOf(const PLJunkItemList& items, std::size_t index) {
    // at() throws if the scan returned fewer categories than the index asks for.
    return asCategory(items.at(index))->subItems();
}

// Dashed DerivedData names exercise the name trimming. The .DS_Store, the links to a 90000-byte
// folder outside, and the date folders under Archives test what is skipped or expanded.
void developerFixture() {
    FixtureTree tree(home() / "Library/Developer");
    tree.sparseFile("Xcode/DerivedData/MyApp-abcdefghij/Build/x.o", 2000)
        .sparseFile("Xcode/DerivedData/ModuleCache.noindex/m.pcm", 500)
        .dir("Xcode/DerivedData/My-Tool-xyz")
        .dir("Xcode/DerivedData/-leading")
        .file("Xcode/DerivedData/.DS_Store", "x")
        .dir("Xcode/macOS DeviceSupport/14.2 (23C64)")
        .sparseFile("CoreSimulator/Caches/dyld/cache.bin", 300)
        .dir("Xcode/DocumentationCache/v1")
        .file("Xcode/iOS Device Logs/Crash-2024.log", "log")
        .dir("Xcode/Archives/2024-01-15/A 1.xcarchive/Products")
        .dir("Xcode/Archives/2024-01-15/B.xcarchive")
        .dir("Xcode/Archives/2024-02-01");
    FixtureTree outside(kxptest::TestEnvironment::current().root() / "outside");
    outside.sparseFile("project/big.bin", 90000);
    // Neither link may be listed, and no sub item path may lead outside.
    tree.symlink("Xcode/DerivedData/Linked-123", outside.path("project").string())
        .symlink("Xcode/Archives/2024-03-01", outside.path("project").string());
}

}  // namespace

TEST(PLXcodeCaches, WithNoFoldersStillSixEmptyCategoriesInOrder) {
    useLayout("macos");
    const auto items = scan();
    ASSERT_EQ(categoryNames(items), kCategoryNames);
    // "Xcode Caches" maps to CoreSimulator/Caches rather than a folder under Xcode.
    const std::vector<fs::path> paths = {"Library/Developer/Xcode/DerivedData",
                                         "Library/Developer/Xcode/macOS DeviceSupport",
                                         "Library/Developer/CoreSimulator/Caches",
                                         "Library/Developer/Xcode/DocumentationCache",
                                         "Library/Developer/Xcode/iOS Device Logs",
                                         "Library/Developer/Xcode/Archives"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto category = asCategory(items[i]);
        ASSERT_TRUE(category);
        EXPECT_EQ(category->path(), (home() / paths[i]).string());
        EXPECT_TRUE(category->subItems().empty());
        // Every category starts expanded, even when it is empty.
        EXPECT_TRUE(category->isExpand());
        EXPECT_TRUE(category->confirmIsExpanded());
    }
}

TEST(PLXcodeCaches, FindsEachFolderEntriesUnselectedWithProjectNames) {
    useLayout("macos");
    developerFixture();
    const auto items = scan();
    ASSERT_EQ(items.size(), 6u);
    // "My-Tool-xyz" is cut at its first dash to "My", and "-leading" becomes the empty name.
    EXPECT_EQ(namesOf(subItemsOf(items, 0)), (Names{"MyApp", "ModuleCache.noindex", "My", ""}));
    EXPECT_EQ(namesOf(subItemsOf(items, 1)), (Names{"14.2 (23C64)"}));
    EXPECT_EQ(namesOf(subItemsOf(items, 2)), (Names{"dyld"}));
    EXPECT_EQ(namesOf(subItemsOf(items, 3)), (Names{"v1"}));
    EXPECT_EQ(namesOf(subItemsOf(items, 4)), (Names{"Crash-2024.log"}));
    // Archive date folders are replaced by the archives inside them, while the empty 2024-02-01 is
    // listed itself.
    EXPECT_EQ(namesOf(subItemsOf(items, 5)), (Names{"A 1.xcarchive", "B.xcarchive", "2024-02-01"}));
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (const auto& sub : subItemsOf(items, i)) {
            EXPECT_FALSE(sub->selected()) << sub->path();
            EXPECT_EQ(sub->path().find("outside"), std::string::npos) << sub->path();
        }
    }
    auto derived = subItemsOf(items, 0);
    auto app = std::find_if(derived.begin(), derived.end(), [](const auto& s) { return s->name() == "MyApp"; });
    ASSERT_NE(app, derived.end());
    EXPECT_EQ((*app)->path(), (home() / "Library/Developer/Xcode/DerivedData/MyApp-abcdefghij").string());
    EXPECT_EQ((*app)->size(), 2000u);
    // The total is 2000 + 500 = 2500, and the selected size is 0 because nothing starts selected.
    EXPECT_EQ(asCategory(items[0])->totalSize(), 2500u);
    EXPECT_EQ(asCategory(items[0])->selectedSize(), 0u);
}

TEST(PLXcodeCaches, TheGivenPathOnlyOpensAccessAndDoesNotChangeTheResult) {
    useLayout("macos");
    developerFixture();
    auto fromHome = scan();
    auto fromElsewhere = scan("/nowhere");
    ASSERT_EQ(fromHome.size(), fromElsewhere.size());
    for (std::size_t i = 0; i < fromHome.size(); ++i)
        EXPECT_EQ(namesOf(subItemsOf(fromHome, i)), namesOf(subItemsOf(fromElsewhere, i)));
}

TEST(PLXcodeCaches, LinuxLayoutHasNoDeveloperFoldersAndNeverUsesRelativePaths) {
    useLayout("linux");
    developerFixture();
    // Were an empty location taken as relative, these would be found from the working folder.
    FixtureTree cwd(kxptest::TestEnvironment::current().root() / "cwd");
    cwd.file("stray.txt", "x").dir("folder");
    const auto previous = fs::current_path();
    // Switching the working folder would expose any lookup done relative to an empty location; the
    // previous folder is restored afterwards.
    fs::current_path(cwd.root());
    const auto items = scan();
    fs::current_path(previous);
    ASSERT_EQ(categoryNames(items), kCategoryNames);
    for (const auto& item : items) {
        EXPECT_TRUE(asCategory(item)->subItems().empty()) << item->name();
        // On linux every category has an empty path and no entries.
        EXPECT_TRUE(item->path().empty()) << item->name();
    }
}

TEST(PLXcodeCaches, FilterFilePathCutsDerivedDataNamesAtTheFirstDash) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/Users/u/Library/Developer/Xcode/DerivedData/MyApp-abcdefghij", "MyApp"},
        {"/Users/u/Library/Developer/Xcode/DerivedData/My-Tool-xyz", "My"},
        {"/Users/u/Library/Developer/Xcode/DerivedData/-leading", ""},
        {"/Users/u/Library/Developer/Xcode/DerivedData/ModuleCache.noindex", "ModuleCache.noindex"},
        {"/Users/u/Library/Developer/Xcode/iOS Device Logs/Crash-2024", "Crash-2024"},
        {"/Users/u/Library/Developer/Xcode/derivedData/A-b", "A-b"},
        {"/Users/u/Library/Developer/Xcode/DerivedData/App-1/", "App"},
    };
    PLXcodeCaches scanner;
    for (const auto& c : cases) EXPECT_EQ(scanner.filterFilePath(c.path), c.name) << c.path;
}

TEST(PLXcodeCaches, DescSortedArrayItemsIsStableAndLargestFirst) {
    PLCategoryItem::SubItemList items;
    // "b" and "d" tie at 30 and "a" and "c" tie at 0, so a stable largest-first sort gives b, d,
    // a, c.
    for (auto [name, size] : std::vector<std::pair<std::string, std::uint64_t>>{{"a", 0}, {"b", 30}, {"c", 0}, {"d", 30}}) {
        auto item = std::make_shared<PLCategorySubItem>();
        item->setName(name);
        item->setSize(size);
        items.push_back(item);
    }
    PLXcodeCaches scanner;
    auto sorted = scanner.descSortedArrayItems(items);
    std::vector<std::string> names;
    for (const auto& s : sorted) names.push_back(s->name());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "d", "a", "c"}));
    // The input list is left in its original order.
    EXPECT_EQ(items.front()->name(), "a");
}
