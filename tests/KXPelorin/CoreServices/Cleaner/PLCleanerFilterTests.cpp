/*
 * Tests how PLCleanerFilter turns a bundle's Rules/cleanerConfig.json into PLCleanerGroup values.
 * Each test first writes a config into a fixture bundle through useConfig, which also makes that
 * bundle the main bundle. readGroups then builds a fresh filter and captures stdout around
 * groups(). A well-formed file must give one group per list entry, in file order, with nothing
 * printed. A missing, unreadable, malformed or wrongly shaped file must give no group and must
 * print and log an error, which allLogText finds after flushing the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCleanerFilter.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Bundle.h"
#include "Platform/Layout.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// A main bundle of the test's own whose Rules/cleanerConfig.json holds `json`; without a text
// the bundle has no such file.
fs::path useConfig(const std::optional<std::string>& json) {
    // The fixture bundle sits under the test environment's root directory, and every test reuses
    // the same path.
    const auto bundle = kxptest::TestEnvironment::current().root() / "ConfigFixture.app";
    const auto rules = bundle / "Contents/Resources/Rules";
    fs::create_directories(rules);
    // The old file is removed first so that a nullopt call really leaves no file behind. The
    // unreadable-file test later puts an empty directory at this path, and this remove also clears
    // it.
    fs::remove(rules / "cleanerConfig.json");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the filter opens it.
    if (json) std::ofstream(rules / "cleanerConfig.json") << *json;
    // The returned path lets a test replace the file with something else before reading.
    platform::Bundle::setMainForTesting(bundle);
    return rules / "cleanerConfig.json";
}

// Every log file: the fixture bundle has no identifier of its own, so its lines land apart.
std::string allLogText() {
    // Flushing first moves buffered log lines to disk before the scan reads them.
    PLLog::flush();
    std::string all;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable log root end the loop quietly instead
    // of throwing, which leaves an empty or partial text.
    for (fs::recursive_directory_iterator it(platform::Layout::logRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file()) all += kxptest::readFile(it->path());
    }
    return all;
}

struct Read {
    std::vector<PLCleanerGroup> groups;
    std::string console;
};

Read readGroups() {
    // Only stdout is captured, so groups() must run between the start of the capture and
    // GetCapturedStdout.
    testing::internal::CaptureStdout();
    auto groups = PLCleanerFilter().groups();
    return {std::move(groups), testing::internal::GetCapturedStdout()};
}

}  // namespace

// Entries must come back in the order trash, cache, unknown, and the extra top-level member other
// is ignored. An unknown key still keeps its title, and stateValue 7 selects just as 1 does.
TEST(PLCleanerFilter, ReadsEveryEntryInFileOrder) {
    useConfig(R"({"list": [
        {"key": "trash", "title": "Trash", "icon": "icon_trash", "stateValue": 1},
        {"key": "cache", "title": "Caches", "icon": "icon_cache", "stateValue": 0},
        {"key": "unknown", "title": "废纸篓", "icon": "", "stateValue": 7}
    ], "other": 3})");
    auto [groups, console] = readGroups();
    EXPECT_EQ(console, "");
    ASSERT_EQ(groups.size(), 3u);

    EXPECT_EQ(groups[0].key(), "trash");
    EXPECT_EQ(groups[0].type(), GroupType::trash);
    // groupName follows the key, not the title, so the trash entry gets its fixed description even
    // though its title is Trash.
    EXPECT_EQ(groups[0].groupName(), std::optional<std::string>("废纸篓”中的文件"));
    EXPECT_EQ(groups[0].title(), "Trash");
    EXPECT_EQ(groups[0].icon(), "icon_trash");
    EXPECT_EQ(groups[0].selectFlag(), CheckState::on);

    EXPECT_EQ(groups[1].type(), GroupType::cache);
    // The cache key has a type but no description.
    EXPECT_EQ(groups[1].groupName(), std::nullopt);
    EXPECT_EQ(groups[1].selectFlag(), CheckState::off);

    EXPECT_EQ(groups[2].type(), std::nullopt);
    EXPECT_EQ(groups[2].groupName(), std::nullopt);
    EXPECT_EQ(groups[2].title(), "废纸篓");
    EXPECT_EQ(groups[2].selectFlag(), CheckState::on);
}

// Every shipped entry must map to a known GroupType with a title and an icon. The three kinds that
// hold user data must start unselected.
TEST(PLCleanerFilter, ShippedConfigNamesKnownKindsAndLeavesUserDataUnselected) {
    // The test main's bundle is this build's application bundle.
    auto [groups, console] = readGroups();
    EXPECT_EQ(console, "");
    ASSERT_FALSE(groups.empty());
    for (const auto& group : groups) {
        SCOPED_TRACE(group.key());
        EXPECT_TRUE(group.type().has_value());
        EXPECT_FALSE(group.title().empty());
        EXPECT_FALSE(group.icon().empty());
        // Cookies and history, the user's installers and the Trash are only removed when chosen.
        if (group.type() == GroupType::browsers || group.type() == GroupType::dmg || group.type() == GroupType::trash) {
            EXPECT_EQ(group.selectFlag(), CheckState::off);
        }
    }
}

namespace {

struct SelectCase {
    const char* name;
    const char* stateValue;  // the member's JSON text; empty: no member
    CheckState expected;
};

void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class PLCleanerFilterSelection : public testing::TestWithParam<SelectCase> {};

// Builds a one-entry list and splices the case's raw JSON text in unquoted. For example, the text
// case gives {"key": "logs", "stateValue": "1"}, which must read as off.
TEST_P(PLCleanerFilterSelection, OnlyANonZeroWholeNumberSelects) {
    const auto& c = GetParam();
    std::string entry = R"({"key": "logs")";
    // Testing *c.stateValue checks for an empty C string, so the missing case leaves the member
    // out entirely instead of writing an empty value.
    if (*c.stateValue) entry += std::string(R"(, "stateValue": )") + c.stateValue;
    entry += "}";
    useConfig(R"({"list": [)" + entry + "]}");
    auto [groups, console] = readGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].selectFlag(), c.expected);
    EXPECT_EQ(console, "");
}

// Any JSON integer other than 0 selects, including negatives and 18446744073709551615. Booleans,
// fractions, strings, null and a missing member all read as off, unlike a default-constructed
// group, which starts on.
INSTANTIATE_TEST_SUITE_P(Values, PLCleanerFilterSelection,
                         testing::Values(SelectCase{"one", "1", CheckState::on},
                                         SelectCase{"negative", "-2", CheckState::on},
                                         SelectCase{"large", "18446744073709551615", CheckState::on},
                                         SelectCase{"zero", "0", CheckState::off},
                                         SelectCase{"missing", "", CheckState::off},
                                         SelectCase{"boolean", "true", CheckState::off},
                                         SelectCase{"fraction", "1.0", CheckState::off},
                                         SelectCase{"text", "\"1\"", CheckState::off},
                                         SelectCase{"null", "null", CheckState::off}),
                         [](const auto& info) { return std::string(info.param.name); });

// Members of the wrong JSON type read as empty strings instead of rejecting the entry. The empty
// key then gives no type, while stateValue 1 still selects.
TEST(PLCleanerFilter, MembersThatAreNotTextReadAsEmpty) {
    useConfig(R"({"list": [{"key": 16, "title": ["Trash"], "icon": null, "stateValue": 1}]})");
    auto [groups, console] = readGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].key(), "");
    EXPECT_EQ(groups[0].type(), std::nullopt);
    EXPECT_EQ(groups[0].title(), "");
    EXPECT_EQ(groups[0].icon(), "");
    EXPECT_EQ(groups[0].selectFlag(), CheckState::on);
}

TEST(PLCleanerFilter, MissingFileIsReportedAndGivesNoGroup) {
    useConfig(std::nullopt);
    auto [groups, console] = readGroups();
    EXPECT_TRUE(groups.empty());
    // The message goes to stdout with a trailing newline and also to the log.
    EXPECT_EQ(console, "JSON file not found\n");
    EXPECT_THAT(allLogText(), HasSubstr("JSON file not found"));
}

TEST(PLCleanerFilter, InvalidJsonIsReportedAndGivesNoGroup) {
    // The text stops partway through the list, so parsing fails even though the first entry is
    // complete.
    useConfig(R"({"list": [{"key": "logs", "stateValue": 1}, )");
    auto [groups, console] = readGroups();
    EXPECT_TRUE(groups.empty());
    EXPECT_THAT(console, StartsWith("Error while reading the JSON file: "));
    EXPECT_THAT(allLogText(), HasSubstr("Error while reading the JSON file: "));
}

TEST(PLCleanerFilter, UnreadableFileIsReportedAndGivesNoGroup) {
    const fs::path file = useConfig(std::nullopt);
    // useConfig has just removed the file, so the directory can be created at that path. Reading
    // it gives the same error prefix as invalid JSON.
    fs::create_directory(file);  // a folder where the file should be cannot be read as one
    auto [groups, console] = readGroups();
    EXPECT_TRUE(groups.empty());
    EXPECT_THAT(console, StartsWith("Error while reading the JSON file: "));
}

namespace {

struct ConfigShapeCase {
    const char* name;
    const char* json;
};

void PrintTo(const ConfigShapeCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class PLCleanerFilterShape : public testing::TestWithParam<ConfigShapeCase> {};

// A file of another shape selects nothing at all, not even its well-formed entries.
TEST_P(PLCleanerFilterShape, OtherShapeIsReportedAndGivesNoGroup) {
    useConfig(GetParam().json);
    auto [groups, console] = readGroups();
    EXPECT_TRUE(groups.empty());
    EXPECT_THAT(console, StartsWith("Error while reading the JSON file: "));
    EXPECT_THAT(allLogText(), HasSubstr("Error while reading the JSON file: "));
}

// Covers a non-object top level, an empty file, a missing or non-array list, and one non-object
// entry among good ones. Any one of these rejects the whole file.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PLCleanerFilterShape,
    testing::Values(ConfigShapeCase{"TopLevelArray", R"([{"key": "logs", "stateValue": 1}])"},
                    ConfigShapeCase{"TopLevelText", R"("list")"},
                    ConfigShapeCase{"EmptyFile", ""},
                    ConfigShapeCase{"NoList", R"({"groups": [{"key": "logs", "stateValue": 1}]})"},
                    ConfigShapeCase{"ListIsObject", R"({"list": {"key": "logs", "stateValue": 1}})"},
                    ConfigShapeCase{"EntryNotObject", R"({"list": [{"key": "logs", "stateValue": 1}, "trash"]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list is valid and gives no group and no message, unlike the shape errors.
TEST(PLCleanerFilter, EmptyListGivesNoGroupWithoutComplaint) {
    useConfig(R"({"list": []})");
    auto [groups, console] = readGroups();
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(console, "");
}
