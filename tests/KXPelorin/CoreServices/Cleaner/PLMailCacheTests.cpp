/*
 * Checks the mail scanner. In the macOS layout paths() names the mail container's Mail Downloads
 * folder and Library/Mail/V10; in the Linux layout it names only empty paths. scan() runs
 * startWith through answerOf and returns the list it delivers. The tests lay files in those
 * folders and compare names, order and selection.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLMailCache.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using cleanertest::asSubItem;
using cleanertest::home;
using cleanertest::named;
using cleanertest::namesInOrder;
using cleanertest::namesOf;
using cleanertest::useLayout;
using kxptest::FixtureTree;
using Names = std::set<std::string>;

namespace {

const char* kDownloads = "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
const char* kMailboxes = "Library/Mail/V10";

// A fresh scanner per call, so no state carries over between scans.
PLJunkItemList scan() {
    PLMailCache scanner;
    return cleanertest::answerOf([&](const PLJunkScanCompletion& done) { scanner.startWith(done); });
}

}  // namespace

TEST(PLMailCache, PathsAreTheTwoMailFoldersOfTheLibrary) {
    useLayout("macos");
    PLMailCache scanner;
    EXPECT_EQ(scanner.paths(), (std::vector<fs::path>{home() / kDownloads, home() / kMailboxes}));
}

TEST(PLMailCache, BothFoldersMissingGivesAnEmptyList) {
    useLayout("macos");
    EXPECT_TRUE(scan().empty());
}

// Only files one folder down are offered. loose.txt, lying directly in the folder, is skipped, and
// so is anything inside a hidden folder. A hidden file inside a visible folder (.DS_Store) is
// kept.
TEST(PLMailCache, DownloadsTwoLevelsDownAreSelectedLargestFirst) {
    useLayout("macos");
    FixtureTree tree(home() / kDownloads);
    tree.file("A/a.pdf", std::string(300, 'a'))
        .file("B/b.jpg", std::string(9000, 'b'))
        .file("loose.txt", "directly in the folder")
        .file(".hidden/h.txt", "skipped")
        .file("A/.DS_Store", "kept");
    const auto items = scan();
    EXPECT_EQ(namesOf(items), (Names{"b.jpg", "a.pdf", ".DS_Store"}));
    ASSERT_FALSE(items.empty());
    // b.jpg (9000 bytes) comes first: the downloads are sorted largest first.
    EXPECT_EQ(items.front()->name(), "b.jpg");
    for (const auto& item : items) {
        ASSERT_TRUE(asSubItem(item));
        EXPECT_TRUE(item->selected()) << item->name();
    }
    EXPECT_EQ(named(items, "b.jpg")->path(), tree.path("B/b.jpg").string());
    // Sizes are compared only once waitForSizes has returned true.
    EXPECT_TRUE(cleanertest::waitForSizes(items));
    EXPECT_GT(named(items, "b.jpg")->size(), named(items, "a.pdf")->size());
}

TEST(PLMailCache, MailboxesAreOfferedButNotPreselected) {
    useLayout("macos");
    FixtureTree downloads(home() / kDownloads);
    downloads.file("A/small.pdf", std::string(100, 'a'));
    FixtureTree mail(home() / kMailboxes);
    // The 20000-byte INBOX.mbox is ordered before the 100-byte small.pdf and is offered
    // unselected. The MailData folder gives no item.
    mail.file("3F2A-ACCOUNT/INBOX.mbox/Info.plist", std::string(20000, 'm')).dir("MailData");
    const auto items = scan();
    EXPECT_EQ(namesInOrder(items), (std::vector<std::string>{"INBOX.mbox", "small.pdf"}));
    EXPECT_FALSE(named(items, "INBOX.mbox")->selected());
    EXPECT_TRUE(named(items, "small.pdf")->selected());
}

TEST(PLMailCache, AVanishedEntryDoesNotDropTheOthers) {
    useLayout("macos");
    FixtureTree tree(home() / kDownloads);
    // "Gone" is a dangling link; the scan still returns keep.pdf.
    tree.file("Kept/keep.pdf", "x").symlink("Gone", (home() / "no-such-folder").string());
    EXPECT_EQ(namesOf(scan()), (Names{"keep.pdf"}));
}

TEST(PLMailCache, LinksAreNeverFollowedOutOfTheFolder) {
    useLayout("macos");
    FixtureTree outside(kxptest::TestEnvironment::current().root() / "outside");
    outside.file("private/secret.doc", "secret").file("other.doc", "other");
    FixtureTree tree(home() / kDownloads);
    tree.file("A/own.pdf", "own")
        .symlink("Linked", outside.path("private").string())
        .symlink("A/link.doc", outside.path("other.doc").string());
    const auto items = scan();
    EXPECT_EQ(namesOf(items), (Names{"own.pdf"}));
}

TEST(PLMailCache, NamesWithSpacesPercentHashAndChinese) {
    useLayout("macos");
    FixtureTree tree(home() / kDownloads);
    // "a%20b" is a literal folder name: nothing in it is decoded.
    tree.file("信 #1/附件 100%.pdf", "x").file("a%20b/c#d.png", "y");
    EXPECT_EQ(namesOf(scan()), (Names{"附件 100%.pdf", "c#d.png"}));
}

TEST(PLMailCache, LinuxLayoutHasNoMailFolders) {
    useLayout("linux");
    FixtureTree tree(home());
    tree.file(std::string(kDownloads) + "/A/a.pdf", "x").file(std::string(kMailboxes) + "/X/y.mbox", "y");
    PLMailCache scanner;
    // Each path is empty in the Linux layout, even though the fixture files exist under the macOS
    // names.
    for (const auto& p : scanner.paths()) EXPECT_TRUE(p.empty()) << p;
    EXPECT_TRUE(scan().empty());
}
