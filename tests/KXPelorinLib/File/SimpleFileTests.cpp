/*
 * Checks SimpleFile, which wraps a SimpleCoreFile record, reads ten resource attributes when the
 * record is made, and sorts the file into type bits by its name's extension. Each test creates
 * files under a temporary "files" folder through tree(), builds a record, and checks its
 * attributes, its type bits, its readable size text and the path questions it passes on to the
 * core record. Which extensions count as which type depends on the KXP_SETTING_LAYOUT environment
 * variable, so the tests set it before classifying. The attributes are a snapshot: a change on
 * disk is seen only by a new record or after setFile replaces the core record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KXPelorinLib/File/SimpleFile.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;

namespace {

// Every call returns a FixtureTree rooted at tmp()/"files". The tests call it once each and add
// their files through the returned object.
kxptest::FixtureTree tree() { return kxptest::FixtureTree(TestEnvironment::current().tmp() / "files"); }

// The six type bits ORed together. It is used to check that a missing file matches no mask, even
// the union of all types.
constexpr std::uint32_t kAllTypes = SimpleFile::document | SimpleFile::image | SimpleFile::audio |
                                    SimpleFile::video | SimpleFile::archive | SimpleFile::installer;

}  // namespace

// The order of these ten keys is fixed, and metaInformation() is looked up by the same names, for
// example "NSURLIsSymbolicLinkKey" in the link test.
TEST(SimpleFile, ReadsTheTenResourceKeysInTheirFixedOrder) {
    EXPECT_EQ(SimpleFile::resourceKeys(),
              (std::vector<std::string>{"NSURLIsReadableKey", "NSURLIsWritableKey", "NSURLIsRegularFileKey",
                                        "NSURLIsDirectoryKey", "NSURLIsAliasFileKey", "NSURLIsSymbolicLinkKey",
                                        "NSURLFileSizeKey", "NSURLCreationDateKey",
                                        "NSURLContentModificationDateKey", "NSURLContentAccessDateKey"}));
}

// The fixture sets the modification time to 1'700'000'000 seconds after 1970. The test expects the
// access date to read the same number, and the five bytes "12345" to give a size of 5.
TEST(SimpleFile, RegularFileAttributesAreReadWhenTheRecordIsMade) {
    auto t = tree();
    const auto modified = platform::Clock::WallTime(std::chrono::seconds(1'700'000'000));
    t.file("report.pdf", "12345").modified("report.pdf", modified);

    SimpleFile file(t.path("report.pdf"));
    ASSERT_TRUE(file.metaInformation().has_value());
    EXPECT_TRUE(file.isReadable());
    EXPECT_TRUE(file.isWritable());
    EXPECT_TRUE(file.isFile());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_FALSE(file.isAliasOrLink());
    EXPECT_EQ(file.fileSize(), 5u);
    ASSERT_TRUE(file.fileModificationDate().has_value());
    EXPECT_DOUBLE_EQ(file.fileModificationDate()->secondsSince1970, 1'700'000'000.0);
    ASSERT_TRUE(file.fileAccessDate().has_value());
    EXPECT_DOUBLE_EQ(file.fileAccessDate()->secondsSince1970, 1'700'000'000.0);
    EXPECT_EQ(file.fileName(), "report.pdf");
    EXPECT_TRUE(file.isValid());

    // Later changes are not seen: the values are those of the moment the record was made.
    std::ofstream(t.path("report.pdf"), std::ios::app) << "more";
    // After "more" is appended the file holds 9 bytes. The existing record still reports 5, and
    // removeHomeRedirection does not read the attributes again. Only a new record built from the
    // path sees 9.
    EXPECT_EQ(file.fileSize(), 5u);
    file.removeHomeRedirection();
    EXPECT_EQ(file.fileSize(), 5u);
    EXPECT_EQ(SimpleFile(t.path("report.pdf").string()).fileSize(), 9u);
}

// The type comes from the name alone, so a folder called folder.zip is classed as an archive. A
// directory reports size 0.
TEST(SimpleFile, FolderIsADirectoryWithoutASize) {
    auto t = tree();
    t.dir("folder.zip");
    SimpleFile folder(t.path("folder.zip"));
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_FALSE(folder.isFile());
    EXPECT_EQ(folder.fileSize(), 0u);
    EXPECT_EQ(folder.fileType(), SimpleFile::archive);
}

// Attributes describe the link itself and not its target: neither file nor directory, and a size
// other than the target's 4096. Both the symbolic-link key and the alias key read true. A link
// whose target is missing still counts as alias or link, but it is not valid.
TEST(SimpleFile, SymbolicLinkIsDescribedItselfNotItsTarget) {
    auto t = tree();
    t.file("big.bin", std::string(4096, 'x')).symlink("link.bin", "big.bin").symlink("dangling", "missing");

    SimpleFile link(t.path("link.bin"));
    EXPECT_TRUE(link.isAliasOrLink());
    EXPECT_FALSE(link.isFile());
    EXPECT_FALSE(link.isDirectory());
    EXPECT_NE(link.fileSize(), 4096u);
    ASSERT_TRUE(link.metaInformation().has_value());
    EXPECT_EQ((*link.metaInformation())["NSURLIsSymbolicLinkKey"], platform::Value(true));
    EXPECT_EQ((*link.metaInformation())["NSURLIsAliasFileKey"], platform::Value(true));

    SimpleFile dangling(t.path("dangling"));
    EXPECT_TRUE(dangling.isAliasOrLink());
    EXPECT_FALSE(dangling.isValid());  // nothing exists behind it
}

// When the path does not exist, metaInformation is empty and every flag, date, size and type falls
// back to false, nullopt, 0 or "0 B".
TEST(SimpleFile, MissingPathHasNoAttributesAndNoType) {
    SimpleFile file(TestEnvironment::current().tmp() / "missing.mp4");
    EXPECT_FALSE(file.metaInformation().has_value());
    EXPECT_FALSE(file.isReadable());
    EXPECT_FALSE(file.isWritable());
    EXPECT_FALSE(file.isFile());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_FALSE(file.isAliasOrLink());
    EXPECT_EQ(file.fileSize(), 0u);
    EXPECT_FALSE(file.fileCreationDate().has_value());
    EXPECT_FALSE(file.fileModificationDate().has_value());
    EXPECT_FALSE(file.fileAccessDate().has_value());
    EXPECT_EQ(file.humanReadableFileSize(), "0 B");
    EXPECT_EQ(file.fileType(), 0u);
    // Even mask 0 gives false here, while a file that exists with type 0 gives true for mask 0
    // (see the plain file below). So a missing file matches no mask at all.
    for (std::uint32_t mask : {0u, 1u, 8u, kAllTypes}) EXPECT_FALSE(file.isFileType(mask)) << mask;
}

// Extensions are compared without regard to case. In the macos lists "acc" is audio and "aac" is
// not. A hyphen splits the extension into parts that are matched one by one, so "mp4-pdf" gives
// video | document, while an underscore keeps "mp4_x" as one unknown word. A name with no
// extension, or ending in a bare dot, gets 0.
TEST(SimpleFile, ClassifiesByExtensionIgnoringCase) {
    // This pins the macos layout so the extra linux kinds, such as aac as audio, do not apply to
    // these rows.
    setenv("KXP_SETTING_LAYOUT", "macos", 1);
    struct Case {
        const char* name;
        std::uint32_t type;
    };
    const std::vector<Case> cases = {
        {"notes.TXT", SimpleFile::document},
        {"main.cpp", SimpleFile::document},
        {"deck.Key", SimpleFile::document},
        {"photo.JpG", SimpleFile::image},
        {"scan.tiff", SimpleFile::image},
        {"song.acc", SimpleFile::audio},
        {"song.aac", 0},  // the list has "acc", not "aac"
        {"track.MIDI", SimpleFile::audio},
        {"clip.mp4-part", SimpleFile::video},
        {"film.rmvb", SimpleFile::video},
        {"backup.tar.gz", SimpleFile::archive},
        {"Build.xcarchive", SimpleFile::archive},
        {"setup.dmg", SimpleFile::installer},
        {"Xcode.xip", SimpleFile::installer},
        {"README", 0},
        {"trailing.", 0},
        {"weird.mp4_x", 0},  // an underscore continues the word
        {"mixed.mp4-pdf", SimpleFile::video | SimpleFile::document},
        {"unknown.xyz", 0},
    };
    auto t = tree();
    for (const auto& c : cases) {
        t.file(c.name, "x");
        SimpleFile file(t.path(c.name));
        EXPECT_EQ(file.fileType(), c.type) << c.name;
    }
}

// fileTypeForName classifies a name without touching the disk. Each row gives the expected bits
// under macos and under linux. The linux layout only adds kinds: every macos result is the same in
// both columns, and "disk.img" is 0 in both.
TEST(SimpleFile, LinuxLayoutAddsTheLinuxKindsToTheOriginalLists) {
    struct Case {
        const char* name;
        std::uint32_t macos;
        std::uint32_t linux;
    };
    const std::vector<Case> cases = {
        {"tool_1.0_amd64.deb", 0, SimpleFile::installer},
        {"tool.x86_64.rpm", 0, SimpleFile::installer},
        {"Editor-x86_64.AppImage", 0, SimpleFile::installer},
        {"editor.appimage", 0, SimpleFile::installer},
        {"org.example.App.flatpak", 0, SimpleFile::installer},
        {"core_16202.snap", 0, SimpleFile::installer},
        {"talk.webm", 0, SimpleFile::video},
        {"episode.m4v", 0, SimpleFile::video},
        {"voice.opus", 0, SimpleFile::audio},
        {"album.m4a", 0, SimpleFile::audio},
        {"song.aac", 0, SimpleFile::audio},
        {"linux.tar.xz", 0, SimpleFile::archive},
        {"root.tar.zst", 0, SimpleFile::archive},
        {"backup.tgz", 0, SimpleFile::archive},
        {"report.odt", 0, SimpleFile::document},
        // The original lists hold in both layouts.
        {"song.acc", SimpleFile::audio, SimpleFile::audio},
        {"setup.dmg", SimpleFile::installer, SimpleFile::installer},
        {"disk.iso", SimpleFile::archive, SimpleFile::archive},
        {"disk.img", 0, 0},
        {"notes.txt", SimpleFile::document, SimpleFile::document},
    };
    // The layout is set before each pass, and the expected column is chosen from it. For this to
    // work, fileTypeForName must read the setting at call time.
    for (const char* layout : {"macos", "linux"}) {
        setenv("KXP_SETTING_LAYOUT", layout, 1);
        const bool macos = std::string(layout) == "macos";
        for (const auto& c : cases)
            EXPECT_EQ(SimpleFile::fileTypeForName(c.name), macos ? c.macos : c.linux) << layout << " " << c.name;
    }
}

// isFileType is true only when every bit of the mask is set in the file's type. video | image
// fails for a video | document file because the image bit is missing.
TEST(SimpleFile, IsFileTypeNeedsEveryBitOfTheMask) {
    auto t = tree();
    t.file("mixed.mp4-pdf", "x").file("plain", "x");
    SimpleFile mixed(t.path("mixed.mp4-pdf"));
    EXPECT_TRUE(mixed.isFileType(SimpleFile::video));
    EXPECT_TRUE(mixed.isFileType(SimpleFile::document));
    EXPECT_TRUE(mixed.isFileType(SimpleFile::video | SimpleFile::document));
    EXPECT_FALSE(mixed.isFileType(SimpleFile::video | SimpleFile::image));
    EXPECT_FALSE(mixed.isFileType(SimpleFile::image));

    SimpleFile plain(t.path("plain"));
    EXPECT_TRUE(plain.isFileType(0));
    EXPECT_FALSE(plain.isFileType(SimpleFile::document));
}

// Sizes below 1024 print as whole bytes. Larger sizes are divided by 1024 per unit and printed
// with two decimals, from KiB up to TiB. 1'572'864 is 1.5 × 1'048'576, which gives "1.50 MiB".
// 1'048'575 stays in KiB as "1024.00 KiB" because it is one byte short of 1 MiB. sparseFile sets
// each size without writing that many bytes.
TEST(SimpleFile, HumanReadableSizeStepsBy1024) {
    struct Case {
        std::uintmax_t size;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1'048'575, "1024.00 KiB"},
        {1'572'864, "1.50 MiB"},
        {1'073'741'824, "1.00 GiB"},
        {1'099'511'627'776, "1.00 TiB"},
        {3'298'534'883'328, "3.00 TiB"},
    };
    auto t = tree();
    for (const auto& c : cases) {
        const std::string name = "size-" + std::to_string(c.size);
        t.sparseFile(name, c.size);
        EXPECT_EQ(SimpleFile(t.path(name)).humanReadableFileSize(), c.text) << c.size;
    }
}

// This needs files owned by root. The test is skipped when there are none, or when the test runs
// as root, since root is not refused. "secret" may be neither read nor written, and "file" may be
// read only.
TEST(SimpleFile, UnreadableFileIsReportedSo) {
    const auto fixture = TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "no root-owned fixture, or running as root (rights are not refused to root)";
    SimpleFile secret(*fixture / "locked/secret");
    EXPECT_TRUE(secret.isFile());
    EXPECT_FALSE(secret.isReadable());
    EXPECT_FALSE(secret.isWritable());

    SimpleFile readable(*fixture / "locked/file");
    EXPECT_TRUE(readable.isReadable());
    EXPECT_FALSE(readable.isWritable());
}

// The path "sub/../sub/./a.png" is standardized in the core record, and every path accessor
// returns the clean path. The child checks compare whole components, so ".../su" is not a parent.
// After setFile, the attributes are read from the new record's own path, and here that path is
// missing.
TEST(SimpleFile, ForwardsPathQuestionsToItsCoreRecord) {
    auto t = tree();
    t.file("sub/a.png", "x");
    SimpleFile file((t.root() / "sub/../sub/./a.png").string());
    EXPECT_EQ(file.filePathUrl(), t.path("sub/a.png"));
    EXPECT_EQ(file.filePath(), t.path("sub/a.png").string());
    EXPECT_EQ(file.file().path(), t.path("sub/a.png"));
    EXPECT_TRUE(file.isChildOfUrl(t.root()));
    EXPECT_TRUE(file.isChildOfString(t.root().string() + "/sub/"));
    EXPECT_FALSE(file.isChildOfString(t.root().string() + "/su"));
    EXPECT_EQ(file.filePathWithoutHomeRedirection(), t.path("sub/a.png").string());

    // A new core record reads the attributes of its own path.
    file.setFile(SimpleCoreFile(TestEnvironment::current().tmp() / "missing"));
    EXPECT_FALSE(file.metaInformation().has_value());
    EXPECT_FALSE(file.isValid());
}
