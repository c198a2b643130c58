/*
 * Checks the guarded removal behind FileManager::removeItem and Trash::trash. An item goes only if
 * it still matches the ItemIdentity or Record taken at scan time. Links below the scan root are
 * not followed, mount points and folders nested past the depth limit stay, and each refusal
 * checked carries a Status and a reason text. Alongside are text round trips for ItemIdentity and
 * Record, ScanRoot's resolving of a root reached through a link, and the shortening of long paths
 * in reasons. Victim places the user's own files that a swapped-in link must never lead to; tests
 * needing mounts or file flags skip unless run as root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/DuplicateFixtures.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/SafeRemoval.h"
#include "Platform/Trash.h"
#include "support/FixtureTree.h"
#include "support/FolderChain.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::FileManager;
using platform::ItemIdentity;
using platform::Trash;
using platform::removal::Status;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;

namespace {

// Skip message for the tests that mount or set file flags.
constexpr const char* kNeedsRoot = "needs root (mounts, file flags): runs in the root pass";

FileManager& fm() { return FileManager::defaultManager(); }

// A failed lookup fails the current test but returns a default identity, so the test body can go
// on.
ItemIdentity identityOf(const fs::path& path) {
    auto identity = fm().identityOfItem(path);
    EXPECT_TRUE(identity) << path;
    return identity ? *identity : ItemIdentity{};
}

// Uses lstat, so a link counts as present even when it dangles, and it is not followed.
bool isThere(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Reads the whole file as bytes; a missing or unreadable file reads as empty.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The user's files that a swapped path must never reach.
struct Victim {
    // Placed in the test home's Documents. Its names match those the shared-folder test creates,
    // so a path through a swapped link would land on these files.
    FixtureTree tree{TestEnvironment::current().home() / "Documents"};
    Victim() { tree.file("thesis.txt", "mine").file("project/notes", "mine"); }
    // Both files must still hold "mine".
    void expectIntact() const {
        EXPECT_EQ(contentOf(tree.path("thesis.txt")), "mine");
        EXPECT_EQ(contentOf(tree.path("project/notes")), "mine");
    }
};

}  // namespace

TEST(SafeRemoval, IdentityTextRoundTripsAndRefusesAnythingElse) {
    FixtureTree t(TestEnvironment::current().tmp() / "ids");
    // Both a file and a folder must survive text() followed by fromText().
    t.file("f", "12345").dir("d");
    for (const char* name : {"f", "d"}) {
        const ItemIdentity identity = identityOf(t.path(name));
        EXPECT_EQ(ItemIdentity::fromText(identity.text()), identity) << identity.text();
    }
    // Refused: an empty text, field counts of one, five and seven, a non-digit, a minus sign, a
    // doubled space, first fields 7 and 0, and a last field of 1000000000.
    for (const std::string bad : {"", "1", "32768 1 2 3 4", "32768 1 2 3 4 5 6", "32768 1 2 3 4 x", "-32768 1 2 3 4 5",
                                  "32768  1 2 3 4 5", "7 1 2 3 4 5", "32768 1 2 3 4 1000000000", "0 1 2 3 4 5"})
        EXPECT_FALSE(ItemIdentity::fromText(bad)) << bad;
}

TEST(SafeRemoval, AFileChangedSinceTheScanIsLeftWithThatReason) {
    struct Case {
        const char* what;
        void (*change)(FixtureTree&);
    };
    // Four ways the name can come to mean something other than what was scanned. seen is taken
    // before each change, so each case must be refused.
    const std::vector<Case> cases = {
        {"a new file of the same name", [](FixtureTree& t) {
             fs::remove(t.path("debian.iso"));
             t.file("debian.iso", "the newer download");
         }},
        {"rewritten in place", [](FixtureTree& t) { std::ofstream(t.path("debian.iso"), std::ios::app) << " and more"; }},
        {"a folder in its place", [](FixtureTree& t) {
             fs::remove(t.path("debian.iso"));
             t.file("debian.iso/inside", "keep");
         }},
        {"a link in its place", [](FixtureTree& t) {
             fs::remove(t.path("debian.iso"));
             t.symlink("debian.iso", t.path("other").string());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree t(TestEnvironment::current().home() / "Downloads" / c.what);
        t.file("debian.iso", "the listed download").file("other", "keep");
        // The identity the scan would have recorded, taken before the change.
        const ItemIdentity seen = identityOf(t.path("debian.iso"));
        c.change(t);
        // Taken after the change, to show below that the refused removal left the item untouched.
        const auto before = identityOf(t.path("debian.iso"));

        auto removed = fm().removeItem(t.path("debian.iso"), seen);
        ASSERT_FALSE(removed);
        EXPECT_TRUE(platform::isRemovalError(removed.error(), Status::changed)) << removed.error().description();
        // Both the Status and the reason text are checked.
        EXPECT_EQ(platform::removalReason(removed.error()), "changed since the scan");
        EXPECT_EQ(identityOf(t.path("debian.iso")), before);
        EXPECT_EQ(contentOf(t.path("other")), "keep");
        // symlink_status, so the link case is not taken for a folder.
        if (fs::is_directory(fs::symlink_status(t.path("debian.iso")))) {
            EXPECT_EQ(contentOf(t.path("debian.iso/inside")), "keep");
        }

        // Trash refuses the same change with the same status and leaves the item where it is.
        auto trashed = Trash::trash(t.path("debian.iso"), seen);
        ASSERT_FALSE(trashed);
        EXPECT_TRUE(platform::isRemovalError(trashed.error(), Status::changed)) << trashed.error().description();
        EXPECT_TRUE(isThere(t.path("debian.iso")));
    }
}

TEST(SafeRemoval, TheFileTheScanSawGoesAndAFolderThatGainedFilesStillGoes) {
    FixtureTree t(TestEnvironment::current().home() / ".cache");
    t.file("app/blob", "x").file("listed.log", "log");
    const ItemIdentity folder = identityOf(t.path("app"));
    const ItemIdentity file = identityOf(t.path("listed.log"));
    // Written after the folder's identity was taken. The removal still succeeds, so a folder that
    // gained entries is not treated as changed, and the new files go with it.
    t.file("app/new/entry", "written after the scan");
    EXPECT_TRUE(fm().removeItem(t.path("app"), folder));
    EXPECT_TRUE(fm().removeItem(t.path("listed.log"), file));
    EXPECT_FALSE(isThere(t.path("app")));
    EXPECT_FALSE(isThere(t.path("listed.log")));
}

// Each level of a folder's removal holds a descriptor and a stack frame: a branch nested past the
// limit stays and is told in words, everything else of the folder goes, and the reason carries a
// short place however deep the branch is. A chain just within the limit still goes whole.
TEST(SafeRemoval, AFolderNestedDeeperThanTheLimitKeepsOnlyItsDeepBranch) {
    using platform::removal::kFolderDepthLimit;
    // Asks for room for kFolderDepthLimit + 256 open descriptors. Without that room, the walk
    // would run out of descriptors before reaching the limit.
    kxptest::DescriptorRoom room(kFolderDepthLimit + 256);
    if (!room.ok()) GTEST_SKIP() << "the open-file limit is below the depth limit: the walk runs out of descriptors first";
    const fs::path home = TestEnvironment::current().home();
    // A chain exactly kFolderDepthLimit deep is still removed whole.
    ASSERT_TRUE(kxptest::FolderChain::make(home / "within/item", kFolderDepthLimit));
    EXPECT_TRUE(fm().removeItem(home / "within/item"));
    EXPECT_FALSE(isThere(home / "within/item"));

    std::string deepest;
    // deepest spells the chain from item as limit + 1 components "d/d/…/d", the one folder past
    // the limit.
    for (std::size_t i = 0; i < kFolderDepthLimit + 1; ++i) deepest += i ? "/d" : "d";
    struct Case {
        const char* name;
        std::vector<std::string> beside;  // files beside the chain, all of which go
        Status status;
        std::string reason;
    };
    // Alone, the chain gives tooDeep. With files beside it, those files go and the status becomes
    // tooDeepPartly.
    const std::vector<Case> cases = {
        {"nothing else", {}, Status::tooDeep, "its folders are nested too deeply to remove"},
        {"files beside it", {"a.txt", "sub/b.txt", "d/d/c.txt"}, Status::tooDeepPartly,
         "it was partly removed: folders nested deeper than 2048 levels stay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path item = home / "deeper/item";
        ASSERT_TRUE(kxptest::FolderChain::make(item, kFolderDepthLimit + 1));
        FixtureTree beside(item);
        for (const auto& file : c.beside) beside.file(file, "x");

        auto removed = fm().removeItem(item);
        ASSERT_FALSE(removed);
        EXPECT_TRUE(platform::isRemovalError(removed.error(), c.status)) << removed.error().message.substr(0, 200);
        EXPECT_EQ(platform::removalReason(removed.error()), c.reason);
        // However deep the chain, the description stays within twice the reason path limit.
        EXPECT_LE(removed.error().description().size(), 2 * platform::removal::kReasonPathLimit);
        // The chain's first folder stays, while the files beside it and sub are gone.
        EXPECT_TRUE(isThere(item / "d"));
        for (const auto& file : c.beside) EXPECT_FALSE(isThere(item / file)) << file;
        EXPECT_FALSE(isThere(item / "sub"));

        FixtureTree again(item);
        for (const auto& file : c.beside) again.file(file, "x");
        // Calls the lower-level removeEntry on a descriptor of the parent, so the outcome shows
        // where the walk stopped.
        const int parent = ::open((home / "deeper").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(parent, 0);
        const auto outcome = platform::removal::removeEntry(parent, "item", nullptr);
        ::close(parent);
        EXPECT_EQ(outcome.status, c.status);
        // where is relative to item, not an absolute path.
        EXPECT_EQ(outcome.where, deepest) << "the folder one level past the limit";
        const std::string told = platform::removal::describe(outcome);
        // Worked: the text starts with the reason and ` (at "d/d/`. The bound of reason size plus
        // kReasonPathLimit plus 8 leaves room for the six characters ` (at "` and the closing
        // `")`.
        EXPECT_EQ(told.rfind(c.reason + " (at \"d/d/", 0), 0) << told.substr(0, 300);
        EXPECT_LE(told.size(), c.reason.size() + platform::removal::kReasonPathLimit + 8);

        // Clears what the chain left before the next case builds it again.
        kxptest::FolderChain::remove(item);
    }
}

TEST(SafeRemoval, AReasonCarriesALongPathShortenedBetweenFoldersAndWholeCharacters) {
    using platform::removal::kReasonPathLimit;
    using platform::removal::shortened;
    // folders is "/dir0/dir1/…/dir199"; accents is 200 two-byte characters, 400 bytes in all.
    std::string folders, accents;
    for (int i = 0; i < 200; ++i) folders += i ? "/dir" + std::to_string(i) : "/dir0";
    for (int i = 0; i < 200; ++i) accents += "\u00e9";  // two bytes each
    struct Case {
        std::string path;
        std::string start, end;  // what the shortened text begins and ends with
    };
    // A short path comes back unchanged; the two long ones keep their start and end and are cut in
    // the middle.
    const std::vector<Case> cases = {
        {"/home/u/short", "/home/u/short", "/home/u/short"},
        {folders, "/dir0/dir1/", "/dir198/dir199"},
        {"/" + accents, "/\u00e9", "\u00e9"},
    };
    for (const auto& c : cases) {
        const std::string told = shortened(c.path);
        EXPECT_LE(told.size(), kReasonPathLimit) << told;
        EXPECT_EQ(told.rfind(c.start, 0), 0u) << told;
        EXPECT_EQ(told.substr(told.size() - c.end.size()), c.end) << told;
        // Shortened exactly when the path is longer than kReasonPathLimit bytes.
        EXPECT_EQ(told == c.path, c.path.size() <= kReasonPathLimit) << told;
        if (told == c.path) continue;
        // The ellipsis U+2026 takes three bytes in UTF-8, hence cut + 3 below.
        const auto cut = told.find("\u2026");
        ASSERT_NE(cut, std::string::npos) << told;
        // Whole characters only: without the ellipsis, what is left is the path's own characters.
        const std::string rest = told.substr(0, cut) + told.substr(cut + 3);
        // For the accented path, what remains after dropping the ellipsis must be "/" followed by
        // whole é characters only, so no cut fell inside one.
        if (c.path == "/" + accents) {
            std::string whole = "/";
            while (whole.size() < rest.size()) whole += "\u00e9";
            EXPECT_EQ(rest, whole);
        }
    }
}

TEST(SafeRemoval, AFolderThatBecameALinkStaysAndWhatItPointsToIsKept) {
    Victim victim;
    FixtureTree t(TestEnvironment::current().home() / ".cache");
    t.file("app/blob", "x");
    // The identity is taken while app is a real folder; then app is replaced by a link to the
    // victim's Documents.
    const ItemIdentity folder = identityOf(t.path("app"));
    fs::remove_all(t.path("app"));
    t.symlink("app", victim.tree.root().string());
    // The link differs from the recorded folder, so the answer is changed, and neither the link
    // nor anything it points to is removed.
    auto removed = fm().removeItem(t.path("app"), folder);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(platform::isRemovalError(removed.error(), Status::changed));
    EXPECT_TRUE(fs::is_symlink(t.path("app")));
    victim.expectIntact();
}

// Another user's folder inside a tree the user scanned is swapped for a link into the user's
// home between the scan and the click: nothing is reached through it, with or without the
// identity the scan recorded.
TEST(SafeRemoval, AParentFolderSwappedForALinkIsNeverFollowed) {
    // Built under the system root, outside the user's home.
    Victim victim;
    FixtureTree shared(TestEnvironment::current().systemRoot() / "srv/share");
    shared.file("theirs/thesis.txt", "theirs").file("theirs/project/notes", "theirs");
    const ItemIdentity file = identityOf(shared.path("theirs/thesis.txt"));
    const ItemIdentity folder = identityOf(shared.path("theirs/project"));
    fs::remove_all(shared.path("theirs"));
    // theirs now links to the victim's folder, whose thesis.txt and project/notes have the same
    // names.
    shared.symlink("theirs", victim.tree.root().string());

    // Both with the recorded identity and with none, the link inside the path gives linkInPath.
    for (const std::optional<ItemIdentity>& seen : {std::optional<ItemIdentity>(file), std::optional<ItemIdentity>()}) {
        auto removed = fm().removeItem(shared.path("theirs/thesis.txt"), seen);
        ASSERT_FALSE(removed);
        EXPECT_TRUE(platform::isRemovalError(removed.error(), Status::linkInPath)) << removed.error().description();
    }
    // The folder is refused with its identity, without it, and with the scan root named: theirs
    // still lies below that root.
    EXPECT_FALSE(fm().removeItem(shared.path("theirs/project"), folder));
    EXPECT_FALSE(fm().removeItem(shared.path("theirs/project")));
    // The scanned root given explicitly: the link lies below it.
    EXPECT_FALSE(fm().removeItem(shared.path("theirs/project"), folder, shared.root()));
    auto trashed = Trash::trash(shared.path("theirs/thesis.txt"));
    ASSERT_FALSE(trashed);
    EXPECT_TRUE(platform::isRemovalError(trashed.error(), Status::linkInPath)) << trashed.error().description();
    victim.expectIntact();
}

TEST(SafeRemoval, TheRootItselfMayBeReachedThroughALink) {
    // A home reached through a link (/home → /var/home) is the user's own: only what lies below
    // the root is walked without links.
    FixtureTree real(TestEnvironment::current().tmp() / "var/home");
    real.file("cache/blob", "x");
    const fs::path linked = TestEnvironment::current().tmp() / "home-link";
    fs::create_directory_symlink(real.root(), linked);
    const ItemIdentity seen = identityOf(real.path("cache/blob"));
    // The third argument is the root. Because linked is the root itself, the link to it is
    // followed, and the blob goes from the real folder.
    EXPECT_TRUE(fm().removeItem(linked / "cache/blob", seen, linked));
    EXPECT_FALSE(isThere(real.path("cache/blob")));
}

TEST(SafeRemoval, TheTrashRecordsWhereTheItemWasAndChecksItRightBeforeTheMove) {
    FixtureTree t(TestEnvironment::current().home() / "Downloads");
    t.file("listed.iso", "listed");
    const ItemIdentity seen = identityOf(t.path("listed.iso"));
    // Trash returns the path the item now has in the trash.
    auto trashed = Trash::trash(t.path("listed.iso"), seen);
    ASSERT_TRUE(trashed) << trashed.error().description();
    EXPECT_EQ(contentOf(*trashed), "listed");
    // originalPath, given the trash filename, gives back where the item was.
    EXPECT_EQ(Trash::originalPath(trashed->filename().string()), t.path("listed.iso"));
}

TEST(SafeRemoval, AScanRootSpellsItsItemsFromTheFolderItResolvedTo) {
    FixtureTree disk(TestEnvironment::current().tmp() / "disk");
    disk.file("pics/a.jpg", "a");
    const fs::path home = TestEnvironment::current().home();
    fs::create_directory_symlink(disk.path("pics"), home / "Pictures");
    // Worked: of() given a trailing slash keeps path without it, and resolved is the canonical
    // folder the link leads to.
    const auto root = platform::removal::ScanRoot::of((home / "Pictures/").string());
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.path, (home / "Pictures").string());
    EXPECT_EQ(root.resolved, fs::canonical(disk.path("pics")).string());
    const std::string resolved = root.resolved;
    struct Case {
        std::string item;
        std::optional<std::string> spelled;
    };
    // Worked: items under the root are spelled from resolved, with doubled slashes collapsed. An
    // item already spelled from resolved stays as it is. The root itself, Pictures2 (a name that
    // only starts with Pictures), a ".." escape and a relative path give nullopt.
    for (const Case& c : {Case{(home / "Pictures/a.jpg").string(), resolved + "/a.jpg"},
                          Case{(home / "Pictures//album/b.jpg").string(), resolved + "/album/b.jpg"},
                          Case{resolved + "/a.jpg", resolved + "/a.jpg"},
                          Case{(home / "Pictures").string(), std::nullopt},      // the root itself
                          Case{(home / "Pictures2/a.jpg").string(), std::nullopt},  // whole components
                          Case{(home / "Pictures/../x").string(), std::nullopt},
                          Case{"Pictures/a.jpg", std::nullopt}})
        EXPECT_EQ(root.resolve(c.item), c.spelled) << c.item;
    // An empty ScanRoot comes from a missing path, a file and a relative path.
    EXPECT_TRUE(platform::removal::ScanRoot::of((home / "missing").string()).empty());
    EXPECT_TRUE(platform::removal::ScanRoot::of(disk.path("pics/a.jpg").string()).empty());  // no folder
    EXPECT_TRUE(platform::removal::ScanRoot::of("relative").empty());
}

// A scan resolves the folder it opened, not whatever its path names a moment later.
TEST(SafeRemoval, AScanRootOfAnOpenedFolderIsThatFolderWhereverItsLinkPointsNow) {
    using platform::removal::ScanRoot;
    FixtureTree disk(TestEnvironment::current().tmp() / "disk");
    disk.file("pics/a.jpg", "a").file("other/a.jpg", "a").dir("gone");
    const fs::path pictures = TestEnvironment::current().home() / "Pictures";
    fs::create_directory_symlink(disk.path("pics"), pictures);
    // Opened while Pictures still links to pics; the link is then pointed at other.
    const int opened = ::open(pictures.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    fs::remove(pictures);
    fs::create_directory_symlink(disk.path("other"), pictures);

    // ofOpened resolves through the descriptor, so resolved is pics, while of() on the same name
    // now gives other.
    const auto root = ScanRoot::ofOpened((pictures.string() + "/"), opened);
    EXPECT_EQ(root.path, pictures.string());
    EXPECT_EQ(root.resolved, fs::canonical(disk.path("pics")).string());
    EXPECT_EQ(ScanRoot::of(pictures.string()).resolved, fs::canonical(disk.path("other")).string());
    // Moved: its name now.
    fs::rename(disk.path("pics"), disk.path("pics moved"));
    // After a rename, the opened folder resolves to its new name.
    EXPECT_EQ(ScanRoot::ofOpened(pictures.string(), opened).resolved, fs::canonical(disk.path("pics moved")).string());
    ::close(opened);

    const int removed = ::open(disk.path("gone").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(removed, 0);
    fs::remove(disk.path("gone"));
    // A folder removed after it was opened resolves to nothing.
    EXPECT_TRUE(ScanRoot::ofOpened(disk.path("gone").string(), removed).empty());
    ::close(removed);
    const int file = ::open(disk.path("other/a.jpg").c_str(), O_RDONLY | O_CLOEXEC);
    // A descriptor of a file gives no root, and a relative path gives none either.
    EXPECT_TRUE(ScanRoot::ofOpened(disk.path("other/a.jpg").string(), file).empty());  // no folder
    EXPECT_TRUE(ScanRoot::ofOpened("relative", file).empty());
    ::close(file);
}

TEST(SafeRemoval, RecordTextRoundTripsWithAndWithoutItsRoot) {
    using platform::removal::Record;
    Record record;
    // Six identity fields given by hand.
    record.identity = {S_IFREG, 2049, 77, 4096, 1700000000, 5};
    EXPECT_EQ(Record::fromText(record.text()), record);
    // Without a root, the text is exactly the identity's text.
    EXPECT_EQ(record.text(), record.identity.text());  // without a root: an identity's text, as the helpers knew it
    // A root with spaces and a newline must still round-trip.
    record.root = {"/home/u/My Pictures 2", "/mnt/disk\n/pics"};
    EXPECT_EQ(Record::fromText(record.text()), record) << record.text();
    // Refused: an empty text, a short identity, a trailing space, and malformed text after the
    // identity.
    for (const std::string& bad : std::vector<std::string>{"", "32768 1 2 3 4", record.identity.text() + " ", record.identity.text() + " x /a/b",
                                  record.identity.text() + " 9 /a/b", record.identity.text() + " 2 /a",
                                  record.identity.text() + " 2 /arelative", record.identity.text() + " 4 /a/b"})
        EXPECT_FALSE(Record::fromText(bad)) << bad;
}

TEST(SafeRemoval, AScannedItemBelowALinkedRootGoesAndALinkBelowTheRootStillDoesNot) {
    FixtureTree disk(TestEnvironment::current().tmp() / "disk");
    disk.file("pics/a.jpg", "a").file("pics/b.jpg", "b").file("elsewhere/c.jpg", "c");
    // album is a link below the scanned root, pointing into elsewhere.
    disk.symlink("pics/album", disk.path("elsewhere").string());
    const fs::path pictures = TestEnvironment::current().home() / "Pictures";
    fs::create_directory_symlink(disk.path("pics"), pictures);
    const auto root = platform::removal::ScanRoot::of(pictures.string());
    // Each record pairs the root with the item's identity taken now.
    auto recordOf = [&root](const fs::path& path) { return platform::removal::Record{root, identityOf(path)}; };

    EXPECT_TRUE(fm().removeItem(pictures / "a.jpg", recordOf(pictures / "a.jpg")));
    EXPECT_FALSE(isThere(disk.path("pics/a.jpg")));
    auto trashed = Trash::trash(pictures / "b.jpg", recordOf(pictures / "b.jpg"));
    ASSERT_TRUE(trashed) << trashed.error().description();
    EXPECT_EQ(contentOf(*trashed), "b");
    // Restored, it goes back where the user looks for it.
    EXPECT_EQ(Trash::originalPath(trashed->filename().string()), pictures / "b.jpg");

    // The recorded place is the Pictures path the user scanned, not the resolved disk path.
    const auto below = recordOf(pictures / "album/c.jpg");
    // The path crosses album, a link below the root, so both removal and trash refuse it.
    const auto removed = fm().removeItem(pictures / "album/c.jpg", below);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(platform::isRemovalError(removed.error(), Status::linkInPath)) << removed.error().description();
    const auto moved = Trash::trash(pictures / "album/c.jpg", below);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(platform::isRemovalError(moved.error(), Status::linkInPath)) << moved.error().description();
    EXPECT_EQ(contentOf(disk.path("elsewhere/c.jpg")), "c");
}

TEST(SafeRemovalAsRoot, AScannedItemOnAnotherFileSystemGoesToThatFileSystemsTrash) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path disk = TestEnvironment::current().tmp() / "disk";
    // A tmpfs is mounted at disk, so the pictures lie on another file system than home.
    kxptest::ScopedMount mount({}, disk, "tmpfs");
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    FixtureTree(disk).file("pics/holiday 1.jpg", "on the other disk");
    const fs::path pictures = TestEnvironment::current().home() / "Pictures";
    fs::create_directory_symlink(disk / "pics", pictures);
    const auto root = platform::removal::ScanRoot::of(pictures.string());
    const platform::removal::Record record{root, identityOf(pictures / "holiday 1.jpg")};

    auto trashed = Trash::trash(pictures / "holiday 1.jpg", record);
    ASSERT_TRUE(trashed) << trashed.error().description();
    // The top-level trash folder of that file system, named with the effective uid.
    const fs::path topTrash = disk / (".Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(trashed->parent_path(), topTrash / "files");
    EXPECT_EQ(contentOf(*trashed), "on the other disk");
    EXPECT_FALSE(isThere(disk / "pics/holiday 1.jpg"));
    // Relative to the top of its file system, so the disk may be mounted elsewhere.
    const std::string info = contentOf(topTrash / "info" / (trashed->filename().string() + ".trashinfo"));
    // Path is relative to the mount's top, with the space encoded as %20.
    EXPECT_NE(info.find("\nPath=pics/holiday%201.jpg\n"), std::string::npos) << info;
    // Nothing went to the home trash.
    EXPECT_FALSE(isThere(TestEnvironment::current().home() / ".local/share/Trash/files/holiday 1.jpg"));
}

TEST(FileManagerAsRoot, RemovalNeverEntersABindMountBelowTheItem) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    // The same file system bind-mounted below an offered cache folder: same device, other mount.
    FixtureTree elsewhere(TestEnvironment::current().tmp() / "portal-source");
    elsewhere.file("doc/a", "kept").file("doc/b", "kept");
    FixtureTree cache(TestEnvironment::current().home() / ".cache");
    cache.file("portal/own", "junk").file("portal/sub/own", "junk").dir("portal/mnt");
    // Binds elsewhere's tree onto portal/mnt: the same device, but another mount.
    kxptest::ScopedMount bind(elsewhere.root(), cache.path("portal/mnt"));
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    ASSERT_EQ(fs::status(cache.path("portal/mnt")).type(), fs::file_type::directory);

    const ItemIdentity seen = identityOf(cache.path("portal"));
    // The removal refuses with mountPoint, and its message names the mount point's path.
    auto removed = fm().removeItem(cache.path("portal"), seen);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(platform::isRemovalError(removed.error(), Status::mountPoint)) << removed.error().description();
    EXPECT_NE(removed.error().message.find((cache.path("portal/mnt")).string()), std::string::npos)
        << removed.error().message;
    EXPECT_EQ(contentOf(elsewhere.path("doc/a")), "kept");
    // The bound files stay, both at their source and through the mount.
    EXPECT_EQ(contentOf(cache.path("portal/mnt/doc/b")), "kept");
    // What is the folder's own goes; the mount point stays where it is.
    EXPECT_FALSE(isThere(cache.path("portal/own")));
    EXPECT_FALSE(isThere(cache.path("portal/sub")));

    // The mount point named itself is left in place too, and the Trash does not take it.
    auto direct = fm().removeItem(cache.path("portal/mnt"));
    ASSERT_FALSE(direct);
    EXPECT_TRUE(platform::isRemovalError(direct.error(), Status::mountPoint));
    auto trashed = Trash::trash(cache.path("portal/mnt"));
    ASSERT_FALSE(trashed);
    EXPECT_TRUE(platform::isRemovalError(trashed.error(), Status::mountPoint)) << trashed.error().description();
    // isMountPoint tells the mount point apart from its parent folder.
    EXPECT_TRUE(fm().isMountPoint(cache.path("portal/mnt")));
    EXPECT_FALSE(fm().isMountPoint(cache.path("portal")));
    EXPECT_EQ(contentOf(elsewhere.path("doc/a")), "kept");
}

TEST(FileManagerAsRoot, AFileAdministratorRightsCannotRemoveTellsWhy) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    FixtureTree t(TestEnvironment::current().tmp() / "reasons");
    t.file("flagged/file", "x").file("ro-source/file", "x").dir("ro");
    {
        const int fd = ::open(t.path("flagged/file").c_str(), O_RDONLY);
        int flags = 0;
        // Sets the immutable flag. If the file system does not take it, this part is skipped.
        const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0) ::close(fd);
        if (set) {
            auto removed = fm().removeItem(t.path("flagged/file"));
            ASSERT_FALSE(removed);
            // The reason names the flag that blocked the removal.
            EXPECT_EQ(platform::removalReason(removed.error()), "the file is immutable") << removed.error().description();
            const int again = ::open(t.path("flagged/file").c_str(), O_RDONLY);
            // The flag is cleared so the tree can be removed afterwards.
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(again, FS_IOC_SETFLAGS, &flags);
            ::close(again);
        }
    }
    kxptest::ScopedMount bind(t.path("ro-source"), t.path("ro"));
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    // Remounts the bind read-only, so the item cannot be removed through ro.
    ASSERT_EQ(::mount(nullptr, t.path("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    auto removed = fm().removeItem(t.path("ro/file"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(platform::removalReason(removed.error()), "read-only file system") << removed.error().description();
    // The source file stays, since the removal failed.
    EXPECT_TRUE(isThere(t.path("ro-source/file")));
}
