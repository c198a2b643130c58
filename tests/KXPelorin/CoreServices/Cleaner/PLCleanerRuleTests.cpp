/*
 * Tests how PLCleanerRule reads its rule file into three optional exclude lists.
 * cleanertest::useRuleFile places the file and useNoRuleFile takes it away. load then constructs a
 * rule while stdout is captured, so all reading and reporting happens in the constructor. The
 * tests tell an absent list apart from an empty one. A missing, unreadable or malformed file, or
 * any wrong section, leaves all three lists absent. A section that only lacks excludeList leaves
 * just that list absent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanerRule.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Layout.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using List = std::vector<std::string>;

namespace {

// Flushes first so that lines written during construction are on disk, then appends each log file
// whole.
std::string mainLogText() {
    PLLog::flush();
    std::string all;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(platform::Layout::logRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path());
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

struct Loaded {
    PLCleanerRule rule;
    std::string console;
};

Loaded load() {
    // Capture has to start before the rule is constructed, because the constructor does the
    // reading and printing.
    testing::internal::CaptureStdout();
    PLCleanerRule rule;
    return {rule, testing::internal::GetCapturedStdout()};
}

void expectAllAbsent(const PLCleanerRule& rule) {
    EXPECT_FALSE(rule.safariExcludeList().has_value());
    EXPECT_FALSE(rule.chromeExcludeList().has_value());
    EXPECT_FALSE(rule.logExcludeList().has_value());
}

}  // namespace

// Unknown members such as edge, version and an array comment beside a list are ignored. List texts
// are kept exactly as written, including non-ASCII characters and symbols.
TEST(PLCleanerRule, ReadsTheThreeListsOfAWellFormedFile) {
    cleanertest::useRuleFile(R"({
        "browseCache": {
            "safari": {"excludeList": ["Favicon Cache", "空间 %#"]},
            "chrome": {"excludeList": ["Cache", "GPUCache"], "comment": ["kept aside"]},
            "edge": 42
        },
        "logs": {"excludeList": ["/com.example."]},
        "version": "any"
    })");
    auto [rule, console] = load();
    EXPECT_EQ(rule.safariExcludeList(), List({"Favicon Cache", "空间 %#"}));
    EXPECT_EQ(rule.chromeExcludeList(), List({"Cache", "GPUCache"}));
    EXPECT_EQ(rule.logExcludeList(), List({"/com.example."}));
    EXPECT_EQ(console, "");
}

// No shipped list may name personal browser data such as bookmarks, history, cookies or passwords.
// Code Cache and one fixed log prefix must both be present.
TEST(PLCleanerRule, ShippedFileKeepsBrowserDataOutAndOwnContainersSkipped) {
    // The test main's bundle is this build's application bundle.
    auto [rule, console] = load();
    ASSERT_TRUE(rule.safariExcludeList().has_value());
    ASSERT_TRUE(rule.chromeExcludeList().has_value());
    ASSERT_TRUE(rule.logExcludeList().has_value());
    EXPECT_EQ(console, "");
    for (const char* kept : {"Bookmarks", "Bookmarks.plist", "History", "History.db", "Cookies", "Login Data",
                             "Web Data", "Preferences", "Passwords", "Favicons", "LocalStorage"}) {
        EXPECT_THAT(*rule.safariExcludeList(), Not(testing::Contains(std::string(kept))));
        EXPECT_THAT(*rule.chromeExcludeList(), Not(testing::Contains(std::string(kept))));
    }
    EXPECT_THAT(*rule.chromeExcludeList(), testing::Contains(std::string("Code Cache")));
    EXPECT_THAT(*rule.logExcludeList(), testing::Contains(std::string("/com.orb.solvane.")));
}

TEST(PLCleanerRule, MissingFileIsReportedAndLeavesEveryListAbsent) {
    cleanertest::useNoRuleFile();
    auto [rule, console] = load();
    expectAllAbsent(rule);
    // The message goes to stdout with a trailing newline and also to the log.
    EXPECT_EQ(console, "JSON file not found\n");
    EXPECT_THAT(mainLogText(), HasSubstr("JSON file not found"));
}

TEST(PLCleanerRule, InvalidJsonIsReportedAndLeavesEveryListAbsent) {
    cleanertest::useRuleFile(R"({"browseCache": {"safari": {"excludeList": ["Cache"]}, )");
    auto [rule, console] = load();
    expectAllAbsent(rule);
    EXPECT_THAT(console, testing::StartsWith("Error while reading the JSON file: "));
    EXPECT_THAT(mainLogText(), HasSubstr("Error while reading the JSON file: "));
}

TEST(PLCleanerRule, UnreadableFileIsReportedAndLeavesEveryListAbsent) {
    // An empty file is written only to obtain the path, and it is then replaced with a directory
    // of the same name.
    const fs::path file = cleanertest::useRuleFile(std::string());
    fs::remove(file);
    fs::create_directory(file);  // a folder where the file should be cannot be read as one
    auto [rule, console] = load();
    expectAllAbsent(rule);
    EXPECT_THAT(console, testing::StartsWith("Error while reading the JSON file: "));
}

struct ShapeCase {
    const char* name;
    const char* json;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

class PLCleanerRuleShape : public testing::TestWithParam<ShapeCase> {};

// Only the log is checked here, for any message containing "JSON file"; stdout is not inspected.
TEST_P(PLCleanerRuleShape, OtherStructureLeavesEveryListAbsentAndIsLogged) {
    cleanertest::useRuleFile(GetParam().json);
    auto [rule, console] = load();
    expectAllAbsent(rule);
    EXPECT_THAT(mainLogText(), HasSubstr("JSON file"));
}

// Each case is nearly valid, yet one wrong part rejects every list: a missing logs, safari or
// browseCache section, a text comment, a number inside a list, an array in place of a section, or
// a non-object top level. An array comment is ignored in the well-formed test, but a text comment
// is not.
INSTANTIATE_TEST_SUITE_P(
    PLCleanerRule, PLCleanerRuleShape,
    testing::Values(
        ShapeCase{"NoLogs", R"({"browseCache": {"safari": {"excludeList": []}, "chrome": {"excludeList": []}}})"},
        ShapeCase{"NoSafari", R"({"browseCache": {"chrome": {"excludeList": []}}, "logs": {"excludeList": []}})"},
        ShapeCase{"NoBrowseCache", R"({"logs": {"excludeList": []}})"},
        ShapeCase{"TextCommentBesideList",
                  R"({"browseCache": {"safari": {"excludeList": [], "comment": "cache only"},
                      "chrome": {"excludeList": []}}, "logs": {"excludeList": []}})"},
        ShapeCase{"NumberAmongTheTexts",
                  R"({"browseCache": {"safari": {"excludeList": ["Cache", 3]}, "chrome": {"excludeList": []}},
                      "logs": {"excludeList": []}})"},
        ShapeCase{"ListInPlaceOfSection",
                  R"({"browseCache": {"safari": ["Cache"], "chrome": {"excludeList": []}}, "logs": {"excludeList": []}})"},
        ShapeCase{"TopLevelArray", R"([{"browseCache": {}}])"},
        ShapeCase{"TopLevelText", R"("rules")"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A section without excludeList is allowed and leaves only its own list absent. The empty logs
// list stays present.
TEST(PLCleanerRule, MissingExcludeListLeavesOnlyThatListAbsent) {
    cleanertest::useRuleFile(R"({"browseCache": {"safari": {}, "chrome": {"excludeList": ["Cache"]}},
                                 "logs": {"excludeList": []}})");
    auto [rule, console] = load();
    EXPECT_FALSE(rule.safariExcludeList().has_value());
    EXPECT_EQ(rule.chromeExcludeList(), List({"Cache"}));
    ASSERT_TRUE(rule.logExcludeList().has_value());
    EXPECT_TRUE(rule.logExcludeList()->empty());  // present and empty differ from absent
}

// Key names are case-sensitive, so ExcludeList and Logs do not count. With no logs section, every
// list is absent.
TEST(PLCleanerRule, KeysMatchWithTheirLetterCase) {
    cleanertest::useRuleFile(R"({"browseCache": {"safari": {"ExcludeList": ["Cache"]}, "chrome": {}},
                                 "Logs": {"excludeList": []}})");
    auto [rule, console] = load();
    expectAllAbsent(rule);  // no "logs" section at all
}

// Each setter replaces its whole optional list, so an empty list and nullopt stay distinct after
// being set.
TEST(PLCleanerRule, SettersReplaceAWholeList) {
    cleanertest::useNoRuleFile();
    auto [rule, console] = load();
    rule.setSafariExcludeList(List{"A"});
    rule.setChromeExcludeList(List{});
    rule.setLogExcludeList(std::nullopt);
    EXPECT_EQ(rule.safariExcludeList(), List({"A"}));
    EXPECT_EQ(rule.chromeExcludeList(), List());
    EXPECT_FALSE(rule.logExcludeList().has_value());
}
