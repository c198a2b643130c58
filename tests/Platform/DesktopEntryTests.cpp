/*
 * Tests platform::DesktopEntry, which parses, edits, serializes and writes key files made of
 * [group] headers and Key=Value lines. Parsing kSample checks escapes, ';'-separated lists,
 * booleans, localized keys and group order, and serializing the result must give back the same
 * text. Values set through the setters are written to a file in the test temp folder and must read
 * back unchanged. execLine and execArguments turn argument vectors into Exec values and back,
 * quoting, escaping and handling % field codes. The value is escaped a second time when it is
 * stored in the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/DesktopEntry.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;
using platform::DesktopEntry;
using kxptest::readFile;

namespace {

// Covers a comment line, spaces around '=', localized Name variants, the escape sequences \n, \t
// and \\, an escaped ';' inside a list, a quoted Exec path with a %U field code, and a second
// group.
const std::string kSample =
    "# written by hand\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name = Disk Helper\n"
    "Name[zh_CN]=磁盘助手\n"
    "Name[zh]=磁盘\n"
    "Name[sr@latin]=Disk latinica\n"
    "Comment=Line one\\nLine two\\twith tab and \\\\ backslash\n"
    "Categories=Utility;System\\;Tools;\n"
    "Exec=\"/opt/My Apps/helper\" --flag %U\n"
    "NoDisplay=true\n"
    "\n"
    "[Desktop Action New]\n"
    "Name=New Window\n";

}  // namespace

TEST(DesktopEntry, ReadsKeysWithEscapesListsAndBooleans) {
    auto entry = DesktopEntry::parse(kSample);
    ASSERT_TRUE(entry.ok()) << entry.error().description();
    // Groups come back in file order. Lookups without a group name use "Desktop Entry", as the
    // Name lookups show.
    EXPECT_EQ(entry->groups(), (std::vector<std::string>{"Desktop Entry", "Desktop Action New"}));
    EXPECT_EQ(entry->string("Type"), "Application");
    EXPECT_EQ(entry->string("Name"), "Disk Helper");
    EXPECT_EQ(entry->string("Comment"), "Line one\nLine two\twith tab and \\ backslash");
    // The escaped "\;" keeps "System;Tools" as one item, and the trailing ';' adds no empty item.
    EXPECT_EQ(entry->strings("Categories"), (std::vector<std::string>{"Utility", "System;Tools"}));
    EXPECT_TRUE(entry->boolean("NoDisplay"));
    EXPECT_FALSE(entry->boolean("Hidden"));
    // The second argument is the default returned for a missing key. A stored key ignores it, as
    // the Terminal read-back later shows.
    EXPECT_TRUE(entry->boolean("Hidden", true));
    EXPECT_EQ(entry->string("Name", "Desktop Action New"), "New Window");
    EXPECT_EQ(entry->string("Missing"), std::nullopt);
    EXPECT_EQ(entry->keys("Desktop Action New"), std::vector<std::string>{"Name"});
}

TEST(DesktopEntry, LocalizedKeysFollowTheLocaleMatchingOrder) {
    auto entry = DesktopEntry::parse(kSample);
    ASSERT_TRUE(entry.ok());
    struct Case {
        std::string locale;
        std::string name;
    };
    // The cases show the matching order. The encoding is dropped (zh_CN.UTF-8 finds zh_CN). zh_TW
    // falls back to zh. sr_RS@latin finds sr@latin by dropping the country but keeping the
    // modifier. sr_RS, other languages and the empty locale get the plain Name.
    for (const auto& c : std::vector<Case>{{"zh_CN.UTF-8", "磁盘助手"},
                                           {"zh_CN", "磁盘助手"},
                                           {"zh_TW.UTF-8", "磁盘"},
                                           {"zh", "磁盘"},
                                           {"sr_RS@latin", "Disk latinica"},
                                           {"sr_RS", "Disk Helper"},
                                           {"en_US.UTF-8", "Disk Helper"},
                                           {"C.UTF-8", "Disk Helper"},
                                           {"", "Disk Helper"}})
        EXPECT_EQ(entry->localeString("Name", c.locale), c.name) << c.locale;
}

TEST(DesktopEntry, RoundTripKeepsCommentsOrderAndValues) {
    auto entry = DesktopEntry::parse(kSample);
    ASSERT_TRUE(entry.ok());
    std::string expected = kSample;
    // Only the spaces around '=' are not kept.
    expected.replace(expected.find("Name = Disk"), 11, "Name=Disk");
    EXPECT_EQ(entry->serialize(), expected);
}

TEST(DesktopEntry, WrittenValuesReadBackTheSame) {
    DesktopEntry entry;
    // Holds each character that needs escaping: a leading space, a backslash, a newline, a tab and
    // a carriage return.
    const std::string tricky = " leading space; back\\slash\nnew line\ttab\r";
    entry.setString("Type", "Application");
    entry.setString("Comment", tricky);
    entry.setLocaleString("Name", "zh_CN", "清理 \"工具\"");
    entry.setString("Name", "Cleaner");
    entry.setBoolean("Terminal", false);
    entry.setStrings("Keywords", {"disk;space", "clean", "a\\b"});
    entry.setString("Name", "Extra", "Desktop Action Extra");

    fs::path file = TestEnvironment::current().tmp() / "entry.desktop";
    ASSERT_TRUE(entry.write(file).ok());
    // The expected file shows the written form: a leading space becomes \s, a backslash is
    // doubled, and control characters become \n, \t and \r. Keys keep their insertion order, list
    // items get ';' escaped plus a trailing ';', and a blank line separates groups.
    EXPECT_EQ(readFile(file),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Comment=\\sleading space; back\\\\slash\\nnew line\\ttab\\r\n"
              "Name[zh_CN]=清理 \"工具\"\n"
              "Name=Cleaner\n"
              "Terminal=false\n"
              "Keywords=disk\\;space;clean;a\\\\b;\n"
              "\n"
              "[Desktop Action Extra]\n"
              "Name=Extra\n");
    // Masking with perms::all leaves only the permission bits, which must be exactly rw-r--r--.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    auto back = DesktopEntry::read(file);
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(back->string("Comment"), tricky);
    EXPECT_EQ(back->localeString("Name", "zh_CN.UTF-8"), "清理 \"工具\"");
    // There is no de key, so the lookup falls back to the plain Name.
    EXPECT_EQ(back->localeString("Name", "de_DE"), "Cleaner");
    EXPECT_FALSE(back->boolean("Terminal", true));
    EXPECT_EQ(back->strings("Keywords"), (std::vector<std::string>{"disk;space", "clean", "a\\b"}));

    back->remove("Comment");
    EXPECT_FALSE(back->hasKey("Comment"));
}

TEST(DesktopEntry, ExecArgumentsSurviveQuotingAndEscaping) {
    // The arguments cover spaces, quotes, backslashes, $ and backticks, '%', an empty argument,
    // shell metacharacters, a tab and '~'. Each vector must survive execLine, storage,
    // serialization, reparsing and execArguments unchanged.
    const std::vector<std::vector<std::string>> commands = {
        {"/usr/bin/plain", "--flag"},
        {"/home/u/My Apps/KXPelorin.app/Contents/MacOS/KXPelorin"},
        {"/tmp/quote\"d/back\\slash/$HOME/`cmd`", "100%", ""},
        {"/tmp/semi;colon & pipe|", "it's", "tab\there", "~"},
    };
    for (const auto& argv : commands) {
        DesktopEntry entry;
        entry.setString("Exec", DesktopEntry::execLine(argv));
        auto reread = DesktopEntry::parse(entry.serialize());
        ASSERT_TRUE(reread.ok());
        auto exec = reread->string("Exec");
        ASSERT_TRUE(exec);
        auto arguments = DesktopEntry::execArguments(*exec);
        ASSERT_TRUE(arguments.ok()) << *exec;
        EXPECT_EQ(*arguments, argv) << entry.serialize();
    }
}

TEST(DesktopEntry, ExecLineQuotesOnlyWhereNeededAndEscapesTwiceInTheFile) {
    EXPECT_EQ(DesktopEntry::execLine({"/usr/bin/app", "--x"}), "/usr/bin/app --x");
    // Only an argument containing a space is quoted, an inner '"' becomes \", and '%' is doubled
    // to %%.
    EXPECT_EQ(DesktopEntry::execLine({"/My Apps/a\"b", "50%"}), "\"/My Apps/a\\\"b\" 50%%");
    DesktopEntry entry;
    entry.setString("Exec", DesktopEntry::execLine({"/My Apps/a\"b"}));
    // Storing the value escapes it again, so the \" from execLine appears in the file as \\".
    EXPECT_EQ(entry.serialize(), "[Desktop Entry]\nExec=\"/My Apps/a\\\\\"b\"\n");
}

TEST(DesktopEntry, ExecArgumentsDropFieldCodes) {
    // %U and %f are dropped, and %% becomes a literal '%'.
    auto arguments = DesktopEntry::execArguments("\"/opt/My Apps/helper\" --flag %U %%done %f");
    ASSERT_TRUE(arguments.ok());
    EXPECT_EQ(*arguments, (std::vector<std::string>{"/opt/My Apps/helper", "--flag", "%done"}));
    EXPECT_FALSE(DesktopEntry::execArguments("\"/opt/unterminated --flag").ok());
    // Both an unterminated quote and an unknown field code such as %z make execArguments fail.
    EXPECT_FALSE(DesktopEntry::execArguments("/opt/app %z").ok());
}

TEST(DesktopEntry, RejectsMalformedFiles) {
    // These are rejected: a key outside any group, an unclosed header, a line without '=', a key
    // containing a space, and a repeated group.
    for (const std::string text : {"Name=outside any group\n", "[Desktop Entry\nName=x\n", "[Desktop Entry]\njunk\n",
                                   "[Desktop Entry]\nBad Key=x\n", "[A]\n[A]\n"})
        EXPECT_FALSE(DesktopEntry::parse(text).ok()) << text;
    EXPECT_FALSE(DesktopEntry::read(TestEnvironment::current().tmp() / "missing.desktop").ok());
}

TEST(DesktopEntry, WriteFailsIntoAMissingFolder) {
    DesktopEntry entry;
    entry.setString("Type", "Application");
    // write does not create missing parent folders, so it fails here.
    auto written = entry.write(TestEnvironment::current().tmp() / "no/such/folder/x.desktop");
    EXPECT_FALSE(written.ok());
}
