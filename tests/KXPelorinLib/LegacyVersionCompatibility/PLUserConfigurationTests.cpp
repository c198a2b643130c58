/*
 * Tests the key-value store PLUserConfiguration keeps as one file per key in a folder under the
 * system root. Values are written as upper-case hex of their UTF-8 bytes, through a temporary file
 * that replaces the key's file, and read back by decoding; integers and booleans are text in the
 * same form. Keys that are not plain file names are refused, and failures answer false and leave a
 * log line, which logText finds in the log files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KXPelorinLib/LegacyVersionCompatibility/PLUserConfiguration.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Layout.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::ReadOnlyFolder;
using kxptest::TestEnvironment;

namespace {

PLUserConfiguration& store() { return PLUserConfiguration::sharedInstance(); }

fs::path storeFolder() { return TestEnvironment::current().systemRoot() / "var/lib/kxpelorin/Config"; }

// Reads the whole file as bytes; a missing file gives an empty string.
std::string fileContent(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything the program logged so far, from every log file of this test.
std::string logText() {
    // Flushes first so records still buffered reach the files; the error_code keeps a missing log
    // folder from throwing and just ends the walk.
    PLLog::flush();
    std::string text;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(platform::Layout::logRoot(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".log") text += fileContent(it->path());
    }
    return text;
}

}  // namespace

TEST(PLUserConfiguration, HexlifyWritesUpperCaseHexOfTheUtf8Bytes) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> hex;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {"A", "41"},
        {"web_2024", "7765625F32303234"},
        {"caf\xC3\xA9", "636166C3A9"},
        {"\xE4\xB8\xAD", "E4B8AD"},
        {"\n\x7F", "0A7F"},
    };
    // Each case is checked both ways, so hexlify and unhexlify invert each other here, absent
    // staying absent and empty staying empty; for example A becomes 41.
    for (const auto& c : cases) {
        EXPECT_EQ(PLUserConfiguration::hexlify(c.text), c.hex) << c.text.value_or("(absent)");
        EXPECT_EQ(PLUserConfiguration::unhexlify(c.hex), c.text) << c.hex.value_or("(absent)");
    }
}

TEST(PLUserConfiguration, UnhexlifyAcceptsEitherCaseAndATrailingSingleDigit) {
    EXPECT_EQ(PLUserConfiguration::unhexlify("636166c3A9"), "caf\xC3\xA9");
    // An odd count of digits ends in one digit taken as a byte of its own: 41424 gives the bytes
    // 41, 42 and 04.
    EXPECT_EQ(PLUserConfiguration::unhexlify("41424"), std::string("AB\x04"));
    EXPECT_EQ(PLUserConfiguration::unhexlify("7"), std::string("\x07"));
}

TEST(PLUserConfiguration, UnhexlifyGivesNothingForNonHexOrNonUtf8) {
    // Any character other than a hex digit, including a space or an 0x prefix, gives nothing, as
    // do digits whose bytes are not well-formed UTF-8.
    for (const char* text : {"ZZ", "4G", "41 42", "0x41", "C3", "FF", "C0AF", "EDA080", "F4908080"})
        EXPECT_EQ(PLUserConfiguration::unhexlify(text), std::nullopt) << text;
}

TEST(PLUserConfiguration, StoresEachKeyAsOneHexFileInTheStoreFolder) {
    ASSERT_TRUE(store().setStringValue("caf\xC3\xA9 \xE4\xB8\xAD", "PID"));

    const fs::path file = storeFolder() / "PID";
    // The file is named by the key itself, directly inside the store folder.
    EXPECT_EQ(store().filePathForKey("PID"), file);
    EXPECT_EQ(fileContent(file), "636166C3A920E4B8AD");  // no prefix, separator or line end
    EXPECT_EQ(store().readRawValueFrom("PID"), "636166C3A920E4B8AD");
    EXPECT_EQ(store().stringValueForKey("PID"), "caf\xC3\xA9 \xE4\xB8\xAD");
    EXPECT_TRUE(store().hasKey("PID"));
}

TEST(PLUserConfiguration, MacosLayoutKeepsTheStoreUnderApplicationSupport) {
    // The macos layout moves the store folder; both the path and the written file follow it.
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    const fs::path expected =
        TestEnvironment::current().systemRoot() / "Library/Application Support/Kexora/OrbSolvane/Config/MID";
    EXPECT_EQ(store().filePathForKey("MID"), expected);
    ASSERT_TRUE(store().setStringValue("m", "MID"));
    EXPECT_EQ(fileContent(expected), "6D");
}

TEST(PLUserConfiguration, FolderIsCreatedWithItsParentsBeforeAWrite) {
    ASSERT_FALSE(fs::exists(storeFolder()));
    // Checking the path creates the folder and its parents, and answers true once it exists.
    EXPECT_TRUE(store().userConfigurationPathIsValid());
    EXPECT_TRUE(fs::is_directory(storeFolder()));
}

TEST(PLUserConfiguration, MissingKeyReadsAsAbsentAndGettersGiveTheirDefaults) {
    EXPECT_EQ(store().readRawValueFrom("PARTNER"), std::nullopt);
    EXPECT_EQ(store().stringValueForKey("PARTNER"), std::nullopt);
    EXPECT_FALSE(store().hasKey("PARTNER"));
    // Getters given a default return it for a missing key; without one, text is absent, booleans
    // are false and integers are 0.
    EXPECT_EQ(store().stringValueForKey("PARTNER", "fallback"), "fallback");
    EXPECT_FALSE(store().booleanValueForKey("PARTNER"));
    EXPECT_TRUE(store().booleanValueForKey("PARTNER", true));
    EXPECT_EQ(store().integerValueForKey("PARTNER"), 0);
    EXPECT_EQ(store().integerValueForKey("PARTNER", -9), -9);
}

TEST(PLUserConfiguration, AbsentValueDeletesTheFileAndEmptyTextLeavesAnEmptyFile) {
    ASSERT_TRUE(store().setStringValue("x", "K"));
    ASSERT_TRUE(store().setStringValue(std::nullopt, "K"));
    EXPECT_FALSE(fs::exists(storeFolder() / "K"));
    EXPECT_TRUE(store().setStringValue(std::nullopt, "K"));  // nothing left to delete

    // Empty text still writes a file, but every getter given a default treats it like a missing
    // key and hasKey says no; without a default the text reads as empty.
    ASSERT_TRUE(store().setStringValue("", "K"));
    ASSERT_TRUE(fs::exists(storeFolder() / "K"));
    EXPECT_EQ(fs::file_size(storeFolder() / "K"), 0u);
    EXPECT_FALSE(store().hasKey("K"));
    EXPECT_EQ(store().stringValueForKey("K"), "");
    EXPECT_EQ(store().stringValueForKey("K", "fallback"), "fallback");
    EXPECT_TRUE(store().booleanValueForKey("K", true));
    EXPECT_EQ(store().integerValueForKey("K", 7), 7);
}

TEST(PLUserConfiguration, IntegersAreStoredIn64BitsAndReadBackIn32) {
    ASSERT_TRUE(store().setIntegerValue(5'000'000'000, "N"));
    EXPECT_EQ(store().stringValueForKey("N"), "5000000000");
    // Stored as the decimal text of the 64-bit number; reading clamps to the 32-bit range, so
    // 5000000000 gives 2147483647.
    EXPECT_EQ(store().integerValueForKey("N"), 2'147'483'647);

    ASSERT_TRUE(store().setIntegerValue(-42, "N"));
    EXPECT_EQ(store().stringValueForKey("N"), "-42");
    EXPECT_EQ(store().integerValueForKey("N"), -42);

    struct Case {
        const char* text;
        std::int64_t value;
    };
    // Parsing skips leading blanks, takes one sign and the digits after it, and stops at the first
    // other character; text with no leading number gives 0, not the default, as the second check
    // shows.
    for (const Case& c : std::vector<Case>{{"-5000000000", -2'147'483'648},
                                           {"99999999999999999999999", 2'147'483'647},
                                           {"  +17 apples", 17},
                                           {"0042", 42},
                                           {"apples", 0},
                                           {"- 3", 0}}) {
        ASSERT_TRUE(store().setStringValue(c.text, "N"));
        EXPECT_EQ(store().integerValueForKey("N"), c.value) << c.text;
        EXPECT_EQ(store().integerValueForKey("N", 5), c.value) << c.text;
    }
}

TEST(PLUserConfiguration, BooleansAreStoredAsOneOrZeroAndReadByTheTextRule) {
    ASSERT_TRUE(store().setBooleanValue(true, "B"));
    // true is stored as the text 1, which is 31 in hex, and false as 0.
    EXPECT_EQ(store().readRawValueFrom("B"), "31");
    EXPECT_TRUE(store().booleanValueForKey("B"));
    ASSERT_TRUE(store().setBooleanValue(false, "B"));
    EXPECT_EQ(store().readRawValueFrom("B"), "30");
    EXPECT_FALSE(store().booleanValueForKey("B", true));

    struct Case {
        const char* text;
        bool value;
    };
    // Text starting with Y or T in either case is true; otherwise the leading integer decides,
    // nonzero being true, so -0007 is true and 0x1 reads as 0, false. The default plays no part
    // once text is present.
    for (const Case& c : std::vector<Case>{{"no", false},
                                           {"YES", true},
                                           {"true", true},
                                           {"t", true},
                                           {" \t-0007", true},
                                           {"000", false},
                                           {"+0", false},
                                           {"false", false},
                                           {"2", true},
                                           {"0x1", false}}) {
        ASSERT_TRUE(store().setStringValue(c.text, "B"));
        EXPECT_EQ(store().booleanValueForKey("B"), c.value) << c.text;
        EXPECT_EQ(store().booleanValueForKey("B", !c.value), c.value) << c.text;
    }
}

TEST(PLUserConfiguration, SetObjectStoresTheDescriptionAndNullDeletes) {
    // setObject stores the text form of the value: a string as is, a number in decimal, true as 1;
    // a null value deletes the file.
    ASSERT_TRUE(store().setObject(platform::Value("text"), "O"));
    EXPECT_EQ(store().stringValueForKey("O"), "text");
    ASSERT_TRUE(store().setObject(platform::Value(42), "O"));
    EXPECT_EQ(store().stringValueForKey("O"), "42");
    ASSERT_TRUE(store().setObject(platform::Value(true), "O"));
    EXPECT_EQ(store().stringValueForKey("O"), "1");
    ASSERT_TRUE(store().setObject(platform::Value(), "O"));
    EXPECT_FALSE(fs::exists(storeFolder() / "O"));
}

TEST(PLUserConfiguration, RemoveKeyDeletesTheFileAndSucceedsWhenThereIsNone) {
    ASSERT_TRUE(store().setStringValue("v", "R"));
    EXPECT_TRUE(store().removeKey("R"));
    EXPECT_FALSE(fs::exists(storeFolder() / "R"));
    EXPECT_EQ(store().stringValueForKey("R"), std::nullopt);
    EXPECT_TRUE(store().removeKey("R"));
}

TEST(PLUserConfiguration, AllKeysNamesTheFilesOfTheFolder) {
    EXPECT_EQ(store().allKeys(), std::nullopt);  // no folder yet

    ASSERT_TRUE(store().setStringValue("1", "PID"));
    ASSERT_TRUE(store().setStringValue("2", "PARTNER"));
    ASSERT_TRUE(store().setStringValue("", "EMPTY"));
    // A temporary file left by an interrupted write is no key.
    kxptest::FixtureTree(storeFolder()).file(".kxp-store-999-0", "3");

    // Keys come back sorted and include the empty-file key, while the file starting .kxp-store- is
    // left out.
    EXPECT_EQ(store().allKeys(), (std::vector<std::string>{"EMPTY", "PARTNER", "PID"}));
}

TEST(PLUserConfiguration, KeysThatCouldLeaveTheFolderAreRefused) {
    ASSERT_TRUE(store().userConfigurationPathIsValid());
    // The sub folder exists so that sub/file is refused for its form, not because its folder is
    // missing.
    kxptest::FixtureTree(storeFolder()).dir("sub");
    const fs::path outside = storeFolder().parent_path();

    // Refused: empty, . and .., anything with a slash, and names starting .kxp-store-, the
    // temporary-file prefix. For each, filePathForKey gives an empty path and every call fails or
    // reads absent without touching the disk.
    for (const char* key : {"../escape", "..", ".", "", "sub/file", "/etc/passwd", "a/../../escape", ".kxp-store-1"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(store().filePathForKey(key).empty());
        EXPECT_FALSE(store().setStringValue("x", key));
        EXPECT_FALSE(store().setBooleanValue(true, key));
        EXPECT_EQ(store().stringValueForKey(key), std::nullopt);
        EXPECT_FALSE(store().hasKey(key));
        EXPECT_FALSE(store().removeKey(key));
    }
    EXPECT_FALSE(fs::exists(outside / "escape"));
    EXPECT_FALSE(fs::exists(storeFolder() / "sub/file"));
    EXPECT_TRUE(fs::is_directory(storeFolder()));
    // A refusal is logged with the key in quotes.
    EXPECT_NE(logText().find("refuses the key \"../escape\""), std::string::npos);
}

TEST(PLUserConfiguration, UnusualButPlainKeysAreOrdinaryFileNames) {
    // Extra leading dots, spaces, non-ASCII letters, shell or wildcard characters and a leading
    // dash are all kept as plain names; each key stores itself as its value.
    for (const char* key : {"...", "key with spaces", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", "a:b*c?", "-rf", ".hidden"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(store().setStringValue(key, key));
        EXPECT_TRUE(fs::is_regular_file(storeFolder() / key));
        EXPECT_EQ(store().stringValueForKey(key), key);
    }
}

TEST(PLUserConfiguration, ContentThatIsNotHexOrNotUtf8ReadsAsAbsentAndIsKept) {
    kxptest::FixtureTree(storeFolder()).file("G", "NOTHEX").file("U", "\xFF\xFE");
    EXPECT_EQ(store().stringValueForKey("G"), std::nullopt);
    EXPECT_EQ(store().stringValueForKey("G", "d"), "d");
    // hasKey goes by the raw text: NOTHEX is readable text though not hex, so it counts, while
    // bytes that are not UTF-8 give no raw value and no key.
    EXPECT_TRUE(store().hasKey("G"));
    EXPECT_EQ(store().readRawValueFrom("U"), std::nullopt);
    EXPECT_FALSE(store().hasKey("U"));
    EXPECT_EQ(fileContent(storeFolder() / "G"), "NOTHEX");
    // Reading leaves such files exactly as they were.
    EXPECT_EQ(fileContent(storeFolder() / "U"), "\xFF\xFE");
}

TEST(PLUserConfiguration, WriteReplacesTheFileInsteadOfRewritingIt) {
    ASSERT_TRUE(store().setStringValue("old", "PID"));
    // A reader that opened the old file (here: a second link to it) keeps the old value whole.
    const fs::path reader = TestEnvironment::current().tmp() / "reader";
    fs::create_hard_link(storeFolder() / "PID", reader);

    // The new value goes to a temporary file renamed over the key, so the linked old file keeps
    // the old text, 6F6C64 for old.
    ASSERT_TRUE(store().setStringValue("new", "PID"));
    EXPECT_EQ(fileContent(reader), "6F6C64");
    EXPECT_EQ(fileContent(storeFolder() / "PID"), "6E6577");
    EXPECT_EQ(store().allKeys(), std::vector<std::string>{"PID"});  // no temporary file left
}

TEST(PLUserConfiguration, ValuesAreReadableByOtherUsers) {
    // With umask 022 the file gets 0644: the owner may write, everyone may read. The old umask is
    // back before an assertion can stop the test.
    const mode_t previous = ::umask(022);
    const bool written = store().setStringValue("p", "PID");
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::status(storeFolder() / "PID").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(PLUserConfiguration, FailedReplacementReportsFailureAndLeavesNoTemporaryFile) {
    // A folder in place of the key's file makes the final rename fail, also for root.
    kxptest::FixtureTree(storeFolder()).file("PID/inside", "x");

    // The rename fails, the write answers false, the temporary file is gone and the folder in the
    // way is untouched.
    EXPECT_FALSE(store().setStringValue("p", "PID"));
    EXPECT_EQ(store().allKeys(), std::vector<std::string>{"PID"});
    EXPECT_EQ(fileContent(storeFolder() / "PID/inside"), "x");
    EXPECT_NE(logText().find("cannot be written"), std::string::npos);
}

TEST(PLUserConfiguration, UnwritableStoreReportsFailureAndKeepsTheOldValue) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may write into a read-only folder";
    ASSERT_TRUE(store().setStringValue("old", "PID"));
    {
        ReadOnlyFolder locked(storeFolder());
        // In the read-only folder no temporary file can be made, so replacing, adding and removing
        // all fail while reading still works.
        EXPECT_FALSE(store().setStringValue("new", "PID"));
        EXPECT_FALSE(store().setIntegerValue(3, "OTHER"));
        EXPECT_FALSE(store().removeKey("PID"));
        EXPECT_EQ(store().stringValueForKey("PID"), "old");
        EXPECT_EQ(store().allKeys(), std::vector<std::string>{"PID"});
    }
    EXPECT_EQ(store().stringValueForKey("PID"), "old");
    EXPECT_NE(logText().find("cannot be written"), std::string::npos);
}

TEST(PLUserConfiguration, DeletionThatFailsAnswersFalseAndKeepsTheValue) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may delete from a read-only folder";
    ASSERT_TRUE(store().setStringValue("old", "PID"));
    {
        ReadOnlyFolder locked(storeFolder());
        // Deleting an existing key fails whether asked by absent text or by a null value, but
        // deleting a key that has no file succeeds.
        EXPECT_FALSE(store().setStringValue(std::nullopt, "PID"));
        EXPECT_FALSE(store().setObject(platform::Value(), "PID"));
        EXPECT_FALSE(store().removeKey("PID"));
        EXPECT_TRUE(store().setStringValue(std::nullopt, "ABSENT")) << "nothing to delete is no failure";
    }
    EXPECT_EQ(store().stringValueForKey("PID"), "old");
    EXPECT_NE(logText().find("cannot be removed"), std::string::npos);
}

TEST(PLUserConfiguration, StoreThatCannotBeCreatedReportsFailure) {
    const auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture, or running as root (rights are not refused to root)";
    // The system root is moved below a root-owned folder, so the store folder cannot be created;
    // every call fails, deletion included, and nothing is made on disk.
    setenv("KXP_SYSTEM_ROOT", (*fixture / "locked").c_str(), 1);

    EXPECT_FALSE(store().userConfigurationPathIsValid());
    EXPECT_FALSE(store().setStringValue("p", "PID"));
    EXPECT_FALSE(store().setStringValue(std::nullopt, "PID"));
    EXPECT_EQ(store().stringValueForKey("PID"), std::nullopt);
    EXPECT_EQ(store().allKeys(), std::nullopt);
    EXPECT_FALSE(fs::exists(*fixture / "locked/var"));
    EXPECT_NE(logText().find("cannot be created"), std::string::npos);
}
