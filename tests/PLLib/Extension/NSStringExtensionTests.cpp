/*
 * Checks NSStringExtension's string helpers: size text (steps of 1000 normally, 1024 in disk mode,
 * with separator and precision arguments), tilde expansion inside and outside the sandbox,
 * trimming path components, finding version and build numbers, comparing versions, converting
 * ideographs to toneless pinyin, and localized lookups. Sandbox mode is entered by setting the
 * container environment variable and `platform::Layout`'s container identifier together. The
 * lookup fixture swaps in a generated main bundle with en and zh-Hans tables. It notifies Localize
 * before any lookup and restores the original bundle afterwards.
 */
#include <gtest/gtest.h>

#include <pwd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "Platform/Bundle.h"
#include "Platform/Layout.h"
#include "support/AppBundleFixture.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace {
namespace fs = std::filesystem;
using S = NSStringExtension;

std::string home() { return kxptest::TestEnvironment::current().home().string(); }

void enterSandbox() {
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.web", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.web");
}

// ---- size text

struct SizeCase {
    // Byte count to format, whether to use binary (1024) steps, and the exact text expected with a
    // single-space separator.
    double size;
    bool diskMode;
    const char* expected;
};

TEST(NSStringExtension, SizeTextUsesThousandsOrKibibytesWithTwoDecimals) {
    // Without disk mode each unit is 1000 times the previous one: 1023 → 1.023 → "1.02 KB". In
    // disk mode the step is 1024: 1536 → 1.5 → "1.50 KB". 999999 rounds to "1000.00 KB" rather
    // than moving up to MB. YB is the largest unit, so 1e27 and 1e30 stay in YB.
    const SizeCase cases[] = {
        {0, false, "0.00 B"},
        {999, false, "999.00 B"},
        {1000, false, "1.00 KB"},
        {1023, false, "1.02 KB"},
        {1024, false, "1.02 KB"},
        {1536000, false, "1.54 MB"},
        {999999, false, "1000.00 KB"},  // rounding happens in the number, never moves the unit
        {1e9, false, "1.00 GB"},
        {1e12, false, "1.00 TB"},
        {1e15, false, "1.00 PB"},
        {1e18, false, "1.00 EB"},
        {1e21, false, "1.00 ZB"},
        {1e24, false, "1.00 YB"},
        {1e27, false, "1000.00 YB"},
        {1e30, false, "1000000.00 YB"},
        {999, true, "999.00 B"},
        {1000, true, "1000.00 B"},
        {1023, true, "1023.00 B"},
        {1024, true, "1.00 KB"},
        {1536, true, "1.50 KB"},
        {1048576, true, "1.00 MB"},
        {1073741824, true, "1.00 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::pl_stringFromDiskSize(c.size, c.diskMode, " "), c.expected) << c.size << " disk " << c.diskMode;
}

TEST(NSStringExtension, SizeTextShortFormsUseOneSpaceAndThousands) {
    // The shortest form defaults to steps of 1000 and one space. The one-argument-plus-string form
    // takes the separator, so "" joins number and unit directly.
    EXPECT_EQ(S::pl_stringFromDiskSize(1000), "1.00 KB");
    EXPECT_EQ(S::pl_stringFromDiskSize(1024), "1.02 KB");
    EXPECT_EQ(S::pl_stringFromDiskSize(2500000, ""), "2.50MB");
    EXPECT_EQ(S::pl_stringFromDiskSize(2500000, "\n"), "2.50\nMB");
}

TEST(NSStringExtension, SizeTextPrecisionFollowsTheArgument) {
    // The fourth argument is the number of decimals: 1.536 MB rounds to "2" with 0 decimals. In
    // disk mode 1234 / 1024 = 1.20508, giving "1.2051" with 4 decimals and "-" between number and
    // unit.
    EXPECT_EQ(S::pl_stringFromDiskSize(1536000, false, " ", 0), "2 MB");
    EXPECT_EQ(S::pl_stringFromDiskSize(1536000, false, " ", 1), "1.5 MB");
    EXPECT_EQ(S::pl_stringFromDiskSize(1536000, false, " ", 3), "1.536 MB");
    EXPECT_EQ(S::pl_stringFromDiskSize(1234, true, "-", 4), "1.2051-KB");
}

TEST(NSStringExtension, FriendlySizeSplitsNumberAndUnit) {
    // The result holds exactly two entries, "size" and "unit". The optional third argument sets
    // the decimals, as with the size text.
    auto parts = S::friendlyMemSizeNumberWithUnit(1536000, false);
    EXPECT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts["size"], "1.54");
    EXPECT_EQ(parts["unit"], "MB");
    parts = S::friendlyMemSizeNumberWithUnit(512, true, 1);
    EXPECT_EQ(parts["size"], "512.0");
    EXPECT_EQ(parts["unit"], "B");
}

// ---- tilde expansion

TEST(NSStringExtension, TildeExpandsToTheHomeOutsideTheSandbox) {
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~"), home());
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~/Library/Caches"), home() + "/Library/Caches");
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~/My Files/100% #1/微信"), home() + "/My Files/100% #1/微信");
}

TEST(NSStringExtension, TildeExpandsToTheRealHomeInsideTheSandbox) {
    enterSandbox();
    // The sandbox home must differ from the real one. Otherwise the checks below could not tell
    // which home the tilde was expanded to.
    ASSERT_NE(platform::Layout::platformHome(), platform::Layout::realHome());
    // Even inside the sandbox, "~" expands to the test environment's home rather than the
    // sandbox's own home.
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~"), home());
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~/Library/Application Support/微信"),
              home() + "/Library/Application Support/微信");
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~/.Trash"), home() + "/.Trash");
}

TEST(NSStringExtension, TildeInsideANameIsLeftAlone) {
    // The second pass enters the sandbox, so both modes must leave a tilde alone unless it starts
    // the path. Empty input stays empty.
    for (bool sandboxed : {false, true}) {
        if (sandboxed) enterSandbox();
        EXPECT_EQ(S::pl_stringByExpandingTildeInPath("/tmp/notes~"), "/tmp/notes~") << sandboxed;
        EXPECT_EQ(S::pl_stringByExpandingTildeInPath("/tmp/a~b/c"), "/tmp/a~b/c") << sandboxed;
        EXPECT_EQ(S::pl_stringByExpandingTildeInPath("relative/~"), "relative/~") << sandboxed;
        EXPECT_EQ(S::pl_stringByExpandingTildeInPath("/abs/path"), "/abs/path") << sandboxed;
        EXPECT_EQ(S::pl_stringByExpandingTildeInPath(""), "") << sandboxed;
    }
}

TEST(NSStringExtension, TildeWithAUserNameExpandsToThatUsersHome) {
    // "~name" uses that user's home from the password database. An unknown user leaves the text as
    // written. The test is skipped where no record for root exists.
    passwd* root = getpwnam("root");
    if (!root) GTEST_SKIP() << "no user record for root";
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~root/x"), std::string(root->pw_dir) + "/x");
    EXPECT_EQ(S::pl_stringByExpandingTildeInPath("~no-such-user-kxp/x"), "~no-such-user-kxp/x");
}

// ---- path components

TEST(NSStringExtension, DeletingComponentsCutsAtTheLastSlashCountTimes) {
    struct Case {
        const char* path;
        std::size_t count;
        const char* expected;
    };
    // Each count removes everything from the last slash onwards. A path ending in a slash loses
    // only that slash first. "name" has no slash and stays whole. Cutting "/a" leaves "", and
    // further counts keep it empty. For example, 4 cuts take
    // "/X.app/Contents/Library/LoginItems/Menu.app" back to "/X.app".
    const Case cases[] = {
        {"/a/b/c", 0, "/a/b/c"},
        {"/a/b/c", 1, "/a/b"},
        {"/a/b/c", 2, "/a"},
        {"/a/b/c", 3, ""},
        {"/a/b/c", 9, ""},
        {"/a/b/c/", 1, "/a/b/c"},  // a trailing slash is a component of its own
        {"/a/b/c/", 2, "/a/b"},
        {"name", 1, "name"},
        {"", 2, ""},
        {"/X.app/Contents/Library/LoginItems/Menu.app", 4, "/X.app"},
        {"/我的 文件/100%/#1", 1, "/我的 文件/100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::pl_stringByDeletingLastPathComponentWithDeleteCount(c.path, c.count), c.expected)
            << c.path << " × " << c.count;
}

// ---- versions

TEST(NSStringExtension, VersionStringIsTheFirstDottedNumber) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // The result is the first run of digits joined by single dots. A dot with no digit after it
    // ends the run, so "1." and "1..2" both give "1". Text without a digit gives no value.
    const Case cases[] = {
        {"10.2.3", "10.2.3"},
        {"Version 1.2 (345)", "1.2"},
        {"v2.0.1-beta", "2.0.1"},
        {"1.", "1"},
        {"1..2", "1"},
        {"build 7", "7"},
        {"no digits", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(S::pl_versionString(c.text), c.expected) << c.text;
}

TEST(NSStringExtension, BuildVersionIsTheVersionInsideTheParentheses) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // The text between the first "(" and the last ")" on one line must end in a dotted number,
    // which is returned, even after a word such as "Build". A line break between them, an empty
    // pair, reversed brackets or text with no number give no value.
    const Case cases[] = {
        {"1.0 (123.4)", "123.4"},
        {"Version 2.1 (Build 5.6.7)", "5.6.7"},
        {"(a) then (9.1)", "9.1"},   // from the first "(" to the last ")"
        {"1.0 (beta)", std::nullopt},
        {"1.0", std::nullopt},
        {"1.0 )(", std::nullopt},
        {"()", std::nullopt},
        {"first (\n2.0)", std::nullopt},  // a line break ends the match
        {"x\n3.0 (4.5)", "4.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(S::pl_buildVersionString(c.text), c.expected) << c.text;
}

TEST(NSStringExtension, CompareVersionIsTrueOnlyWhenNewer) {
    struct Case {
        const char* version;
        const char* other;
        bool newer;
    };
    // Components are compared as numbers, so "1.10" beats "1.9" and "2.0" loses to "10.0". Equal
    // versions and an empty version give false. An empty other gives false. A component of 23
    // digits must not break the comparison.
    const Case cases[] = {
        {"1.10", "1.9", true},
        {"1.2", "1.2.1", false},
        {"1.2", "1.2.0", true},
        {"1.0", "1", true},
        {"1.2.1", "1.2", true},
        {"1.2", "1.2", false},
        {"1.2", "", false},
        {"2.0", "10.0", false},
        {"1.2.3", "1.2.4", false},
        {"1.2.4", "1.2.3", true},
        {"1.2", "1.2.0.0.1", false},
        {"1.2beta", "1.1", true},
        {"", "1", false},
        {"99999999999999999999999", "1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::pl_compareVersion(c.version, c.other), c.newer) << c.version << " vs " << c.other;
}

// ---- pinyin

TEST(NSStringExtension, PinyinOfChineseNamesHasNoTonesOrSpaces) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Tone marks are dropped: the vowel written with an umlaut in pinyin comes out as plain "u"
    // for both 女 and 绿. Syllables are joined with no spaces.
    const Case cases[] = {
        {"微信", "weixin"},
        {"中国", "zhongguo"},
        {"支付宝", "zhifubao"},
        {"女", "nu"},
        {"绿", "lu"},
        {"一", "yi"},
    };
    for (const auto& c : cases) EXPECT_EQ(S::pl_transformChineseToPinyin(c.text), c.expected) << c.text;
}

TEST(NSStringExtension, PinyinLeavesAnythingButPureIdeographsUnchanged) {
    // Text mixing ideographs with Latin letters, spaces, digits or punctuation, and malformed byte
    // input, must all come back unchanged.
    for (const char* text : {"", "QQ音乐", "微信 ", "微 信", "Safari", "微信2", "。", "〇", "\xe5\xbe", "龦"})
        EXPECT_EQ(S::pl_transformChineseToPinyin(text), text) << text;
}

// ---- localised lookups

class NSStringExtensionLookup : public testing::Test {
protected:
    // The current main bundle path is saved before the generated Main.app is installed in its
    // place. `onLanguageChanged` runs after the swap so later lookups read the new bundle's
    // tables. No Overview table is written, which the missing-table test relies on.
    void SetUp() override {
        saved_ = platform::Bundle::main()->bundlePath();
        kxptest::FixtureTree tree(
            kxptest::writeInfoPlist(kxptest::TestEnvironment::current().root() / "Main.app", "com.orb.solvane.web"));
        tree.file("Contents/Resources/Localization/en/Tessarin.json", R"({"Clean": "Clean up"})")
            .file("Contents/Resources/Localization/en/Localizable.json", R"({"OK": "OK", "Cancel": "Cancel"})")
            .file("Contents/Resources/Localization/zh-Hans/Tessarin.json", R"({"Clean": "清理"})")
            .file("Contents/Resources/Localization/zh-Hans/Localizable.json", R"({"OK": "好", "Cancel": "取消"})");
        platform::Bundle::setMainForTesting(tree.root());
        Localize::onLanguageChanged();
    }
    void TearDown() override { platform::Bundle::setMainForTesting(saved_); }

    // Main bundle path from before SetUp. TearDown reinstalls it so later tests see the original
    // bundle.
    fs::path saved_;
};

TEST_F(NSStringExtensionLookup, LooksUpInTheChosenLanguage) {
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(S::localized("OK"), "OK");
    EXPECT_EQ(S::localized("Clean", S::tessarin()), "Clean up");
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(S::localized("OK"), "好");
    EXPECT_EQ(S::localized("Clean", S::tessarin()), "清理");
    // An empty table name with a null bundle falls back to the default table of the main bundle.
    EXPECT_EQ(S::localizedUsing("Cancel", "", nullptr), "取消");
}

TEST_F(NSStringExtensionLookup, EmptyTableMeansTheDefaultTable) {
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(S::localized("Cancel", ""), "取消");
    // "Clean" exists only in Tessarin, so the default table misses it and the key itself is
    // returned.
    EXPECT_EQ(S::localized("Clean", ""), "Clean");  // only the Tessarin table has it
}

TEST_F(NSStringExtensionLookup, MissingKeyOrTableGivesTheKey) {
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(S::localized("Not there"), "Not there");
    EXPECT_EQ(S::localized("OK", S::overview()), "OK");
    // A table name that climbs into another language's folder does not reach that file, so the key
    // comes back.
    EXPECT_EQ(S::localized("Clean", "../zh-Hans/Tessarin"), "Clean");
}

TEST_F(NSStringExtensionLookup, OtherBundleFollowsTheSameChoice) {
    kxptest::FixtureTree other(kxptest::TestEnvironment::current().root() / "Other.app");
    other.file("Contents/Resources/Localization/en/Tessarin.json", R"({"Clean": "Other clean"})")
        .file("Contents/Resources/Localization/zh-Hans/Tessarin.json", R"({"Clean": "另一个"})");
    // Other.app is created without an Info.plist, yet `Bundle::at` must still return a bundle.
    auto bundle = platform::Bundle::at(other.root());
    ASSERT_TRUE(bundle);
    Localize::setCurrentLanguage("zh-Hans");
    EXPECT_EQ(S::localizedUsing("Clean", S::tessarin(), bundle), "另一个");
    Localize::setCurrentLanguage("en");
    EXPECT_EQ(S::localizedUsing("Clean", S::tessarin(), bundle), "Other clean");
    // A null bundle falls back to the main bundle's Tessarin table, giving its "Clean up".
    EXPECT_EQ(S::localizedUsing("Clean", S::tessarin(), nullptr), "Clean up");
}

TEST(NSStringExtension, TableNamesAreFixed) {
    EXPECT_EQ(S::overview(), "Overview");
    EXPECT_EQ(S::cleanUp(), "CleanUp");
    EXPECT_EQ(S::uninstall(), "Uninstall");
    EXPECT_EQ(S::largeFiles(), "LargeFiles");
    EXPECT_EQ(S::dupFile(), "DuplicatedFile");
    EXPECT_EQ(S::popovers(), "Popovers");
    EXPECT_EQ(S::tessarin(), "Tessarin");
    EXPECT_EQ(S::default_(), "Localizable");
    // Each call returns a reference to the same object, not a fresh string.
    EXPECT_EQ(&S::tessarin(), &S::tessarin());
}

}  // namespace
