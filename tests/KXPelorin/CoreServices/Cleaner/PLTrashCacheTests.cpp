/*
 * Tests the Trash scanner PLTrashCache under the linux and macos layouts that useLayout selects,
 * filling the Trash with FixtureTree and reading it through the scan helpers. Each direct entry of
 * the Trash's files folder should come back as one selected sub item, hidden names included.
 * Reading the Trash should also delete what an ended process left under a ".kxp-erasing-" name,
 * and no other file. removeEntry should erase only a direct entry that, with its information file,
 * is still the one the scan listed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLTrashCache.h"
#include "Platform/Layout.h"
#include "Platform/Trash.h"
#include "support/EndedProcess.h"
#include "support/FixtureTree.h"
#include "support/TestFiles.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using cleanertest::asSubItem;
using cleanertest::home;
using cleanertest::named;
using cleanertest::namesOf;
using cleanertest::useLayout;
using kxptest::FixtureTree;
using Names = std::set<std::string>;

namespace {

PLJunkItemList scan(PLTrashCache& scanner) { return cleanertest::scanHome(scanner); }

PLJunkItemList scan() {
    PLTrashCache scanner;
    return scan(scanner);
}

// On linux the freedesktop files folder is ~/.local/share/Trash/files; on every other layout it is
// ~/.Trash.
fs::path trashFolder() {
    return platform::Layout::kind() == platform::LayoutKind::linux ? home() / ".local/share/Trash/files"
                                                                    : home() / ".Trash";
}

bool present(const fs::path& p) {
    // symlink_status reports a link itself, dangling or not, and the error_code makes a missing
    // path give false rather than throw.
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// An entry as the scan lists it, with what it saw of it.
std::shared_ptr<PLTrashEntryItem> listedEntry(const fs::path& path) {
    // Only the path is set, so the entry carries nothing the scan recorded about it.
    auto item = std::make_shared<PLTrashEntryItem>();
    item->setPath(path.string());
    return item;
}

}  // namespace

// Parameterised by layout name and instantiated further down with "linux" and "macos".
class PLTrashCacheLayouts : public testing::TestWithParam<const char*> {};

// A name the Trash holds an item under while it moves is no entry; one only like it is.
TEST_P(PLTrashCacheLayouts, OneSelectedItemPerEntryHiddenOnesIncluded) {
    useLayout(GetParam());
    FixtureTree trash(trashFolder());
    trash.sparseFile("report.pdf", 4000).sparseFile(".hidden", 10);
    // The first name has a numeric process id in the private pattern and must not be listed; "x"
    // is no process id, so the second is an ordinary entry.
    trash.file(".kxp-erasing-4242-0-1", "moving").file(".kxp-erasing-x-0-1", "an entry");
    // Ten files of 100 bytes in one folder give a single "Old Folder" item of 10 × 100 = 1000
    // bytes.
    for (int i = 0; i < 10; ++i) trash.sparseFile("Old Folder/file" + std::to_string(i), 100);

    PLTrashCache scanner;
    EXPECT_EQ(scanner.trashPaths(), trashFolder());
    const auto items = scan(scanner);
    EXPECT_EQ(namesOf(items), (Names{"report.pdf", "Old Folder", ".hidden", ".kxp-erasing-x-0-1"}));
    for (const auto& item : items) {
        ASSERT_TRUE(asSubItem(item));
        EXPECT_TRUE(item->selected()) << item->name();
        EXPECT_EQ(asSubItem(item)->stateValue(), 1u);
    }
    EXPECT_EQ(named(items, "Old Folder")->size(), 1000u);
    EXPECT_EQ(named(items, "report.pdf")->size(), 4000u);
    EXPECT_EQ(named(items, "report.pdf")->path(), (trashFolder() / "report.pdf").string());
}

// What a move or an erase whose process ended left under a private name goes when the Trash is
// read: in the entries' folder, a second link of a file still there under another name. A running
// process's move may be under way and stays, as does a file's only link and what is only named
// like a private name.
TEST_P(PLTrashCacheLayouts, ReadingTakesWhatAnEndedMoveLeftAndNothingElse) {
    useLayout(GetParam());
    // An empty id means no ended process could be found, and without one the cleanup case cannot
    // be built.
    const std::string ended = kxptest::endedProcessId();
    ASSERT_FALSE(ended.empty());
    const std::string running = std::to_string(::getpid());
    FixtureTree trash(trashFolder());
    // Only the ended process's "-0-0" name, hard-linked below, should go. "-1-0" is a file's only
    // link, the running pid's move may be under way, and "-0" has too few parts to be a private
    // name.
    trash.file("kept.txt", "an entry")
        .file(".kxp-erasing-" + ended + "-1-0", "only link")
        .file(".kxp-erasing-" + running + "-0-0", "under way")
        .file(".kxp-erasing-" + ended + "-0", "an entry only named like one");
    // The hard link makes the private name a second link of kept.txt, so removing it loses no
    // data.
    fs::create_hard_link(trash.path("kept.txt"), trash.path(".kxp-erasing-" + ended + "-0-0"));
    const bool freedesktop = platform::Layout::kind() == platform::LayoutKind::linux;
    const fs::path info = home() / ".local/share/Trash/info";
    // On the freedesktop layout, an information-folder leftover of the ended process is expected
    // to go too.
    if (freedesktop) FixtureTree(info).file(".kxp-erasing-" + ended + "-3-1", "[Trash Info]\nPath=/left\n");

    // The scan itself does the cleanup, and the private names that stay on disk are still not
    // listed.
    EXPECT_EQ(namesOf(scan()), (Names{"kept.txt", ".kxp-erasing-" + ended + "-0"}));
    EXPECT_FALSE(present(trash.path(".kxp-erasing-" + ended + "-0-0")));
    EXPECT_EQ(kxptest::readFile(trash.path(".kxp-erasing-" + ended + "-1-0")), "only link");
    EXPECT_EQ(kxptest::readFile(trash.path(".kxp-erasing-" + running + "-0-0")), "under way");
    EXPECT_EQ(kxptest::readFile(trash.path("kept.txt")), "an entry");
    if (freedesktop) {
        EXPECT_FALSE(present(info / (".kxp-erasing-" + ended + "-3-1")));
    }
}

TEST_P(PLTrashCacheLayouts, EmptyOrMissingTrashGivesAnEmptyList) {
    useLayout(GetParam());
    // Checked once with no Trash folder at all and again with an empty one.
    EXPECT_TRUE(scan().empty());
    fs::create_directories(trashFolder());
    EXPECT_TRUE(scan().empty());
}

TEST_P(PLTrashCacheLayouts, ALinkInTheTrashIsListedAsItselfAndNeverFollowed) {
    useLayout(GetParam());
    FixtureTree outside(kxptest::TestEnvironment::current().root() / "outside");
    outside.sparseFile("big/precious.bin", 50000);
    FixtureTree trash(trashFolder());
    trash.symlink("shortcut", outside.path("big").string());
    const auto items = scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->path(), (trashFolder() / "shortcut").string());
    // A size under 50000 shows that the link's target was not summed.
    EXPECT_LT(items[0]->size(), 50000u);
}

TEST_P(PLTrashCacheLayouts, EntriesWithSpacesPercentHashAndChineseNames) {
    useLayout(GetParam());
    FixtureTree trash(trashFolder());
    // "a%20b" must be listed as is and not percent-decoded.
    trash.file("旧 文件 #2 100%.txt", "abc").file("a%20b", "x");
    EXPECT_EQ(namesOf(scan()), (Names{"旧 文件 #2 100%.txt", "a%20b"}));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, PLTrashCacheLayouts, testing::Values("linux", "macos"));

TEST(PLTrashCache, TrashesOfOtherVolumesAreNotListed) {
    useLayout("linux");
    // Volume Trashes under the system root's media folder must be ignored; only the home Trash
    // counts.
    FixtureTree sys(kxptest::TestEnvironment::current().systemRoot());
    sys.file("media/usb/.Trash-1000/files/elsewhere.txt", "x").file("media/usb/.Trash/other.txt", "y");
    FixtureTree trash(trashFolder());
    trash.file("mine.txt", "z");
    EXPECT_EQ(namesOf(scan()), (Names{"mine.txt"}));
}

TEST(PLTrashCache, RemovingAnEntryGoesThroughTheTrashAndLeavesNoInfoFile) {
    useLayout("linux");
    FixtureTree tree(home());
    tree.file("Documents/draft 1.txt", "draft");
    auto trashed = platform::Trash::trash(tree.path("Documents/draft 1.txt"));
    ASSERT_TRUE(trashed);
    // The information file is named after the trashed entry's file name with ".trashinfo" added.
    const fs::path info = home() / ".local/share/Trash/info" / (trashed->filename().string() + ".trashinfo");
    ASSERT_TRUE(present(info));

    const auto items = scan();
    ASSERT_EQ(items.size(), 1u);
    // One call erases both the entry and its information file.
    ASSERT_TRUE(PLTrashCache::removeEntry(*asSubItem(items[0])));
    EXPECT_FALSE(present(*trashed));
    EXPECT_FALSE(present(info));
    EXPECT_TRUE(scan().empty());
}

TEST(PLTrashCache, RemoveEntryRefusesWhatIsNotADirectEntryOfTheTrash) {
    useLayout("macos");
    FixtureTree tree(home());
    tree.file("Documents/keep.txt", "keep").file(".Trash/folder/inner.txt", "inner");
    // Three cases are refused: a file outside the Trash, one nested inside an entry, and an empty
    // path.
    EXPECT_FALSE(PLTrashCache::removeEntry(*listedEntry(tree.path("Documents/keep.txt"))));
    EXPECT_FALSE(PLTrashCache::removeEntry(*listedEntry(tree.path(".Trash/folder/inner.txt"))));
    EXPECT_FALSE(PLTrashCache::removeEntry(*listedEntry("")));
    EXPECT_TRUE(present(tree.path("Documents/keep.txt")));
    EXPECT_TRUE(present(tree.path(".Trash/folder/inner.txt")));
    // A direct entry is erased by path alone, folder contents included.
    EXPECT_TRUE(PLTrashCache::removeEntry(*listedEntry(tree.path(".Trash/folder"))));
    EXPECT_FALSE(present(tree.path(".Trash/folder")));
}

// The Trash gives a freed name to the next item trashed under it: an entry is erased only while it
// and its information file are the ones the scan listed, never by name alone.
struct AfterTheScan {
    // Used as the suffix of the generated test name.
    const char* name;
    // Applied between the scan and removeEntry to make the listed entry stale.
    void (*change)(const fs::path& entry, const fs::path& info);
};

class PLTrashCacheErase : public testing::TestWithParam<AfterTheScan> {};

TEST_P(PLTrashCacheErase, LeavesAnEntryThatIsNoLongerTheListedOne) {
    useLayout("linux");
    FixtureTree tree(home());
    tree.file("Pictures/photo.jpg", "the listed photo");
    auto trashed = platform::Trash::trash(tree.path("Pictures/photo.jpg"));
    ASSERT_TRUE(trashed);
    // informationFile maps an entry name to its information file's path.
    const fs::path info = platform::Trash::informationFile(trashed->filename().string());
    const auto items = scan();
    ASSERT_EQ(items.size(), 1u);

    GetParam().change(*trashed, info);
    // Contents are read after the change, so the checks below prove that removeEntry touched
    // neither file.
    const std::string entryNow = kxptest::readFile(*trashed);
    const std::string infoNow = kxptest::readFile(info);

    const auto erased = PLTrashCache::removeEntry(*asSubItem(items[0]));
    ASSERT_FALSE(erased);
    // removalReason turns the returned error into the text callers see.
    EXPECT_EQ(platform::removalReason(erased.error()), "changed since the scan");
    EXPECT_EQ(kxptest::readFile(*trashed), entryNow);
    EXPECT_EQ(kxptest::readFile(info), infoNow);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PLTrashCacheErase,
    testing::Values(
        // Restored, then another photo.jpg trashed: it takes the free name.
        AfterTheScan{"NameTakenByAnotherItem",
                     [](const fs::path& entry, const fs::path& info) {
                         // Restoring means renaming the entry back and deleting its information
                         // file, which frees the name.
                         fs::rename(entry, home() / "Pictures/photo.jpg");
                         fs::remove(info);
                         FixtureTree(home()).file("Downloads/photo.jpg", "another photo");
                         auto again = platform::Trash::trash(home() / "Downloads/photo.jpg");
                         ASSERT_TRUE(again);
                         // Confirms the new photo reused the listed path, so only a name-only
                         // check would erase it.
                         ASSERT_EQ(*again, entry);
                     }},
        // The entry is the listed one, its information file another.
        AfterTheScan{"InformationReplaced",
                     [](const fs::path&, const fs::path& info) {
                         // The same entry gets a new information file: a copy with an extra
                         // newline is renamed over the original.
                         const fs::path next = info.string() + ".new";
                         FixtureTree(info.parent_path()).file(next.filename().string(), kxptest::readFile(info) + "\n");
                         fs::rename(next, info);
                     }}),
    [](const testing::TestParamInfo<AfterTheScan>& info) { return std::string(info.param.name); });
