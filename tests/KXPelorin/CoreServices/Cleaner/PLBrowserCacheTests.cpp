/*
 * Checks the browser cache scanner against fixture homes built in the macos and Linux layouts,
 * using rule files set through the fixture helpers. Each test picks a layout and a rule file,
 * builds a tree, then scans and turns the results into categories in Safari, Chrome, Firefox
 * order. The tests pin which cache folders and rule-named profile entries become sub-items. They
 * also check that user data such as history and cookies never does, and that a reused scanner
 * hands back the same category objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLBrowserCache.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using cleanertest::allPaths;
using cleanertest::asCategory;
using cleanertest::home;
using cleanertest::namesOf;
using testing::HasSubstr;
using testing::Not;
using Names = std::set<std::string>;

namespace {

// Rule file used by most tests. The names in a browser's excludeList are the profile entries the
// tests expect to be offered, matched by exact name: Safari gains "Favicon Cache", and Chrome
// gains "Cache" and "Code Cache".
const char* kRules = R"({"browseCache": {"safari": {"excludeList": ["Favicon Cache"]},
                                         "chrome": {"excludeList": ["Cache", "Code Cache"]}},
                         "logs": {"excludeList": []}})";

// What no browser scan may ever offer.
const char* kUserData[] = {"History", "History.db", "Bookmarks", "Bookmarks.plist", "Cookies", "Login Data",
                           "Web Data", "Preferences", "LocalStorage"};

// Runs the given scanner over the fixture home and converts each scanned item to a category,
// keeping the scan's order.
PLBrowserCache::Categories scan(PLBrowserCache& scanner) {
    PLBrowserCache::Categories categories;
    for (const auto& item : cleanertest::scanHome(scanner)) categories.push_back(asCategory(item));
    return categories;
}

// Scans with a fresh scanner, for tests that do not scan twice.
PLBrowserCache::Categories scan() {
    PLBrowserCache scanner;
    return scan(scanner);
}

// Compares only each sub-item's name, not its path, against every user-data name; the path is
// printed on failure.
void expectNoUserData(const PLBrowserCache::Categories& categories) {
    for (const auto& category : categories) {
        for (const auto& sub : category->subItems()) {
            for (const char* name : kUserData) EXPECT_NE(sub->name(), name) << sub->path();
        }
    }
}

// Linux cache and config roots, read from the environment on each call.
fs::path xdgCache() { return std::getenv("XDG_CACHE_HOME"); }
fs::path xdgConfig() { return std::getenv("XDG_CONFIG_HOME"); }

// Builds the macos fixture: Safari and Chrome cache entries, rule-named profile folders, user data
// that must stay, a wrong-case "favicon cache" and a hidden file.
void macosHome() {
    kxptest::FixtureTree tree(home());
    tree.sparseFile("Library/Caches/com.apple.Safari/Cache.db", 8192)
        .dir("Library/Caches/com.apple.Safari/fsCachedData")
        .file("Library/Caches/com.apple.Safari/.hidden", "x")
        .file("Library/Safari/Favicon Cache/icon", "i")
        .file("Library/Safari/favicon cache", "wrong case")
        .file("Library/Safari/History.db", "h")
        .file("Library/Safari/Bookmarks.plist", "b")
        .dir("Library/Safari/LocalStorage")
        .dir("Library/Caches/Google/Chrome/Default")
        .dir("Library/Application Support/Google/Chrome/Default/Cache")
        .dir("Library/Application Support/Google/Chrome/Default/Code Cache")
        .file("Library/Application Support/Google/Chrome/Default/History", "h")
        .file("Library/Application Support/Google/Chrome/Default/Cookies", "c")
        .file("Library/Application Support/Google/Chrome/Default/Login Data", "l")
        .file("Library/Application Support/Google/Chrome/Default/Bookmarks", "b")
        .dir("Library/Caches/Firefox/Profiles");
}

}  // namespace

TEST(PLBrowserCache, OffersCacheFoldersAndRuleNamedProfileItemsInTheMacosLayout) {
    cleanertest::useLayout("macos");
    cleanertest::useRuleFile(kRules);
    macosHome();

    auto categories = scan();
    // Every browser keeps its category, in Safari, Chrome, Firefox order.
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_EQ(categories[0]->name(), "Safari");
    EXPECT_EQ(categories[0]->bundleId(), "com.apple.Safari");
    EXPECT_EQ(categories[1]->name(), "Chrome");
    EXPECT_EQ(categories[1]->bundleId(), "com.google.Chrome");
    EXPECT_EQ(categories[2]->name(), "Firefox");
    EXPECT_EQ(categories[2]->bundleId(), "org.mozilla.firefox");
    for (const auto& category : categories) {
        EXPECT_TRUE(category->isExpand());
        EXPECT_TRUE(category->confirmIsExpanded());
        EXPECT_FALSE(category->icon().themeName.empty() && category->icon().file.empty());
        for (const auto& sub : category->subItems()) EXPECT_FALSE(sub->selected()) << sub->path();
        EXPECT_EQ(category->stateValue(), 0u);  // nothing selected
    }

    // "Favicon Cache" is offered, but "favicon cache" and ".hidden" are not: rule names match
    // case-sensitively and hidden entries are skipped.
    EXPECT_EQ(namesOf(categories[0]->subItems()), (Names{"Cache.db", "fsCachedData", "Favicon Cache"}));
    // Here Chrome's cache offers the Chrome folder itself, not the Default inside it, next to the
    // two rule-named profile folders.
    EXPECT_EQ(namesOf(categories[1]->subItems()), (Names{"Chrome", "Cache", "Code Cache"}));
    EXPECT_EQ(namesOf(categories[2]->subItems()), (Names{"Profiles"}));
    // Shows the favicon entry comes from the Safari profile folder.
    EXPECT_EQ(allPaths({categories[0]}).count((home() / "Library/Safari/Favicon Cache").string()), 1u);
    // Cache.db is sparse, so it counts as 8192 logical bytes; the one-byte icon inside Favicon
    // Cache adds 1, and the empty fsCachedData adds nothing.
    EXPECT_EQ(categories[0]->totalSize(), 8192u + 1);
    expectNoUserData(categories);
}

// Without useLayout the scan reads the XDG cache and config roots, and Safari stays an empty
// category.
TEST(PLBrowserCache, OffersChromeAndFirefoxCachesAndNoSafariInTheLinuxLayout) {
    cleanertest::useRuleFile(kRules);
    // Each folder inside google-chrome is offered, including one whose name has spaces, CJK
    // characters, percent and hash signs; the hidden file under firefox is not.
    kxptest::FixtureTree(xdgCache())
        .sparseFile("google-chrome/Default/Cache/data_0", 5000)
        .dir("google-chrome/Profile 1 空间 %#")
        .dir("mozilla/firefox/abc.default-release/cache2")
        .file("mozilla/firefox/.hidden", "x");
    // Only the rule-named Cache is taken from the config profile, not GPUCache or the user data.
    kxptest::FixtureTree(xdgConfig())
        .dir("google-chrome/Default/Cache")
        .dir("google-chrome/Default/GPUCache")
        .file("google-chrome/Default/History", "h")
        .file("google-chrome/Default/Cookies", "c")
        .file("google-chrome/Default/Login Data", "l");
    // Safari's places of the other layout mean nothing here.
    kxptest::FixtureTree(home()).file("Library/Caches/com.apple.Safari/Cache.db", "x").dir("Library/Safari/Favicon Cache");

    auto categories = scan();
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_TRUE(categories[0]->subItems().empty());
    EXPECT_EQ(namesOf(categories[1]->subItems()), (Names{"Default", "Profile 1 空间 %#", "Cache"}));
    // The full paths show Default and the odd profile come from the cache root, and Cache from the
    // config profile.
    EXPECT_EQ(allPaths({categories[1]}),
              (std::set<std::string>{(xdgCache() / "google-chrome/Default").string(),
                                     (xdgCache() / "google-chrome/Profile 1 空间 %#").string(),
                                     (xdgConfig() / "google-chrome/Default/Cache").string()}));
    // Only the sparse 5000-byte data_0 inside the cached Default has a size; every other offered
    // folder is empty.
    EXPECT_EQ(categories[1]->totalSize(), 5000u);
    EXPECT_EQ(namesOf(categories[2]->subItems()), (Names{"abc.default-release"}));
    expectNoUserData(categories);
}

TEST(PLBrowserCache, MissingRuleFileOffersNothingFromProfileFolders) {
    cleanertest::useLayout("macos");
    cleanertest::useNoRuleFile();
    macosHome();
    auto categories = scan();
    // With no rule file, only cache-folder entries remain: Favicon Cache drops out of Safari, and
    // Cache and Code Cache drop out of Chrome.
    EXPECT_EQ(namesOf(categories[0]->subItems()), (Names{"Cache.db", "fsCachedData"}));
    EXPECT_EQ(namesOf(categories[1]->subItems()), (Names{"Chrome"}));
    EXPECT_EQ(namesOf(categories[2]->subItems()), (Names{"Profiles"}));
}

TEST(PLBrowserCache, MalformedRuleFileOffersNothingFromProfileFolders) {
    // This file puts the number 1 in Chrome's list and leaves the other lists out; the test
    // expects no rule-named entry from it.
    cleanertest::useRuleFile(R"({"browseCache": {"chrome": {"excludeList": ["Cache", 1]}, "safari": {}}, "logs": {}})");
    kxptest::FixtureTree(xdgConfig()).dir("google-chrome/Default/Cache").file("google-chrome/Default/History", "h");
    kxptest::FixtureTree(xdgCache()).dir("google-chrome/Default");
    auto categories = scan();
    // Only the cache root's Default is offered, not the config profile's Cache.
    EXPECT_EQ(allPaths({categories[1]}), (std::set<std::string>{(xdgCache() / "google-chrome/Default").string()}));
}

TEST(PLBrowserCache, EmptySafariListOffersNothingFromTheLibraryFolder) {
    cleanertest::useLayout("macos");
    // An empty Safari list takes nothing from Library/Safari.
    cleanertest::useRuleFile(R"({"browseCache": {"safari": {"excludeList": []}, "chrome": {}}, "logs": {}})");
    macosHome();
    auto categories = scan();
    EXPECT_EQ(namesOf(categories[0]->subItems()), (Names{"Cache.db", "fsCachedData"}));
}

// No useRuleFile call, so the scan reads the rule file the test bundle carries.
TEST(PLBrowserCache, ShippedRuleFileKeepsUserDataInTheProfile) {
    // The test main's bundle carries the rule file the application ships.
    kxptest::FixtureTree(xdgConfig())
        .dir("google-chrome/Default/Code Cache")
        .dir("google-chrome/Default/GPUCache")
        .file("google-chrome/Default/History", "h")
        .file("google-chrome/Default/Cookies", "c")
        .file("google-chrome/Default/Login Data", "l")
        .file("google-chrome/Default/Bookmarks", "b")
        .file("google-chrome/Default/Web Data", "w")
        .file("google-chrome/Default/Preferences", "p");
    auto categories = scan();
    // The shipped rules offer Code Cache and GPUCache but none of the six user-data files beside
    // them.
    EXPECT_EQ(namesOf(categories[1]->subItems()), (Names{"Code Cache", "GPUCache"}));
    expectNoUserData(categories);
}

TEST(PLBrowserCache, BrowserWithoutFoldersStillHasItsCategory) {
    cleanertest::useRuleFile(kRules);
    // With no tree built, all three categories still come back, each empty.
    auto categories = scan();
    ASSERT_EQ(categories.size(), 3u);
    for (const auto& category : categories) EXPECT_TRUE(category->subItems().empty());
}

TEST(PLBrowserCache, SecondScanRefillsTheSameCategories) {
    cleanertest::useRuleFile(kRules);
    kxptest::FixtureTree cache(xdgCache());
    cache.dir("google-chrome/first");
    PLBrowserCache scanner;
    auto first = scan(scanner);
    // The first folder is deleted and a second one made between the scans.
    fs::remove_all(cache.path("google-chrome/first"));
    cache.dir("google-chrome/second");
    auto second = scan(scanner);
    ASSERT_EQ(second.size(), 3u);
    // The categories are compared as pointers, so the same objects come back while their sub-items
    // are refilled: only "second" is listed.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(first[i], second[i]);
    EXPECT_EQ(namesOf(second[1]->subItems()), (Names{"second"}));
}

TEST(PLBrowserCache, OffersALinkAsItselfAndNeverWhatItPointsTo) {
    cleanertest::useRuleFile(kRules);
    // The link target holds a 1 MiB file and a user-data name, and neither may be offered.
    const fs::path outside = kxptest::TestEnvironment::current().root() / "outside";
    kxptest::FixtureTree(outside).sparseFile("big/blob", 1 << 20).file("big/History", "h");
    kxptest::FixtureTree(xdgCache()).symlink("google-chrome/linked", (outside / "big").string());
    auto categories = scan();
    const auto subs = categories[1]->subItems();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0]->path(), (xdgCache() / "google-chrome/linked").string());
    // The link is sized as itself, by the length of its target path string, not by the 1 MiB
    // behind it.
    EXPECT_EQ(subs[0]->size(), (outside / "big").string().size());
}

TEST(PLBrowserCache, WebTypeRawValuesAreBundleIdentifiers) {
    using WebType = PLBrowserCache::WebType;
    for (WebType type : {WebType::safari, WebType::chrome, WebType::firefox}) {
        // rawValue and webType are inverses for each of the three browsers.
        EXPECT_EQ(PLBrowserCache::webType(PLBrowserCache::rawValue(type)), type);
    }
    EXPECT_EQ(PLBrowserCache::rawValue(WebType::chrome), "com.google.Chrome");
    // Lookup is case-sensitive: a lowercase spelling, like the empty string, maps to no browser.
    EXPECT_FALSE(PLBrowserCache::webType("com.google.chrome").has_value());
    EXPECT_FALSE(PLBrowserCache::webType("").has_value());
}
