/*
 * Runs the large-file scanning task over fixture trees beneath a test system root, in both the
 * Linux and macOS layouts chosen through the environment. A target at the root or inside the
 * users' folder is served by the metadata index, anything else is walked, and the tests check that
 * both modes find the same files from the size threshold up, list a file once, and leave out swap
 * files, hidden, system and excluded folders and network mounts. They also check the count of
 * unreadable folders and the failure of targets that cannot be opened. start runs the scan to
 * completion before it returns, while stop and reset from another thread release it early.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BigFileFixtures.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningTask.h"
#include "KXPelorinLib/File/SimpleFile.h"
#include "Platform/Layout.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using bigfiletest::kThreshold;
using bigfiletest::nameSetOf;
using bigfiletest::namesOf;
using bigfiletest::useLayout;
using kxptest::TestEnvironment;
using Mode = PLLargeFileScanningTask::Mode;
using testing::ElementsAre;

namespace {

fs::path systemRoot() { return TestEnvironment::current().systemRoot(); }

std::shared_ptr<PLLargeFileScanningTask> taskFor(const fs::path& target) {
    auto task = std::make_shared<PLLargeFileScanningTask>();
    task->setQueryTargetDirectory(target.string());
    return task;
}

// Runs one scan to its end on the calling thread and checks that it ended as stopped with result 1
// before handing back the results.
PLLargeFileScanningTask::EntryList scan(const fs::path& target) {
    auto task = taskFor(target);
    EXPECT_TRUE(task->start()) << target;
    EXPECT_EQ(task->status(), SimpleTask::stopped);
    EXPECT_EQ(task->result(), 1);
    return task->queryResults();
}

// Holds the task's queue, so a run stays in progress until the test lets it go.
class QueueGate {
public:
    explicit QueueGate(const std::shared_ptr<platform::dispatch::OperationQueue>& queue)
        : state_(std::make_shared<State>()) {
        // The operation keeps its own reference to the state, so it can still wait and wake after
        // the gate object is gone.
        queue->addOperation([state = state_] {
            std::unique_lock lock(state->mutex);
            // The predicate covers spurious wakeups and an open that happened before the wait
            // began.
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    // Opening on destruction releases the queue even when a failed assertion leaves the scope
    // early.
    ~QueueGate() { open(); }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> state_;
};

bool waitForStatus(const PLLargeFileScanningTask& task, std::int64_t status) {
    return kxptest::MainQueue::runUntil([&] { return task.status() == status; });
}

// The folders of a layout: one the metadata search serves, one that is walked.
struct Places {
    fs::path indexed;
    fs::path walked;
};

Places placesOf(const char* layout) {
    useLayout(layout);
    // The users' folder depends on the layout, so it is read only after useLayout.
    const fs::path users = PLLargeFileScanningTask::usersFolder();
    return std::string(layout) == "macos" ? Places{users / "me/Movies", systemRoot() / "Volumes/Data"}
                                          : Places{users / "me/Videos", systemRoot() / "mnt/data"};
}

}  // namespace

TEST(PLLargeFileScanningTask, StartsReadyWithTheThresholdAndNoTarget) {
    auto task = std::make_shared<PLLargeFileScanningTask>();
    EXPECT_EQ(task->status(), SimpleTask::ready);
    EXPECT_EQ(task->result(), 0);
    EXPECT_EQ(task->querySizeThreshold(), 50'000'000u);
    EXPECT_EQ(task->queryTargetDirectory(), "");
    EXPECT_TRUE(task->queryResults().empty());
}

TEST(PLLargeFileScanningTask, ModeByTarget) {
    struct Case {
        const char* layout;
        fs::path target;
        Mode mode;
    };
    const fs::path root = systemRoot();
    // A target is indexed when it is the system root or lies inside the users' folder, compared by
    // whole path components, so homework and Usersdata are walked; the real / also counts as the
    // root.
    const std::vector<Case> cases = {
        {"linux", "/", Mode::index},
        {"linux", root, Mode::index},
        {"linux", root / "home", Mode::index},
        {"linux", root / "home/me/Downloads", Mode::index},
        {"linux", root / "homework", Mode::walk},
        {"linux", root / "mnt/usb", Mode::walk},
        {"linux", root / "Users/me", Mode::walk},
        {"linux", "/home/me", Mode::walk},  // the real /home is not under this system root
        {"macos", root, Mode::index},
        {"macos", root / "Users", Mode::index},
        {"macos", root / "Users/me/Desktop", Mode::index},
        {"macos", root / "Usersdata", Mode::walk},
        {"macos", root / "Volumes/Backup", Mode::walk},
        {"macos", root / "home/me", Mode::walk},
    };
    for (const auto& c : cases) {
        useLayout(c.layout);
        EXPECT_EQ(PLLargeFileScanningTask::modeForTarget(c.target), c.mode) << c.layout << " " << c.target;
    }
}

TEST(PLLargeFileScanningTask, FindsFilesFromTheThresholdUpInBothLayoutsAndModes) {
    const bool unprivileged = !TestEnvironment::runningAsRoot();
    for (const char* layout : {"linux", "macos"}) {
        const Places places = placesOf(layout);
        for (const fs::path& target : {places.indexed, places.walked}) {
            SCOPED_TRACE(std::string(layout) + " " + target.string());
            kxptest::FixtureTree tree(target);
            // The cases cover a file of exactly the threshold (found), one a byte under it (not
            // found), a hidden file, a file in a hidden folder, a file three levels deep, and a
            // symlink to a large file, which is not followed.
            tree.sparseFile("exact.bin", kThreshold)
                .sparseFile("under.bin", kThreshold - 1)
                .sparseFile(".hidden.bin", 2 * kThreshold)
                .sparseFile(".cache/inside.bin", 2 * kThreshold)
                .sparseFile("sub/deep/film.mkv", 60'000'000)
                .sparseFile("real.iso", 100'000'000)
                .symlink("link.iso", "real.iso");
            // A folder beside the target reached only through the linked symlink; its large file
            // must not be found, so symlinked folders are not followed either.
            kxptest::FixtureTree outside(target.parent_path() / (target.filename().string() + "-outside"));
            outside.sparseFile("outside.bin", 2 * kThreshold);
            tree.symlink("linked", outside.root().string());
            // The locked folder gets mode none after its file is made, so an unprivileged scan
            // cannot enter it; root could, so the case is left out then.
            if (unprivileged) tree.sparseFile("locked/secret.bin", 2 * kThreshold).dir("locked", fs::perms::none);

            const auto results = scan(target);
            // The index mode returns results largest first, 100,000,000, then 60,000,000, then
            // 50,000,000; the walk gives no fixed order, so only the set is compared.
            if (PLLargeFileScanningTask::modeForTarget(target) == Mode::index)
                EXPECT_THAT(namesOf(results), ElementsAre("real.iso", "film.mkv", "exact.bin"));  // largest first
            else
                EXPECT_EQ(nameSetOf(results), (std::set<std::string>{"exact.bin", "film.mkv", "real.iso"}));

            for (const auto& entry : results) {
                if (entry->fileName() != "film.mkv") continue;
                EXPECT_EQ(entry->filePath(), (target / "sub/deep/film.mkv").string());
                EXPECT_EQ(entry->fileSize(), 60'000'000u);
                EXPECT_EQ(entry->fileType(), SimpleFile::video);
                EXPECT_TRUE(entry->fileModificationDate().has_value());
                ASSERT_TRUE(entry->scanRecord().has_value());
                // The scan record names the target as the root the file was found under.
                EXPECT_EQ(entry->scanRecord()->root, platform::removal::ScanRoot::of(target.string()));
            }
        }
    }
}

TEST(PLLargeFileScanningTask, FileWithTwoNamesIsListedOnce) {
    const Places places = placesOf("linux");
    for (const fs::path& target : {places.indexed, places.walked}) {
        kxptest::FixtureTree tree(target);
        // The hard link gives the same file a second name in a sibling folder.
        tree.sparseFile("a/one.bin", 60'000'000).dir("b");
        fs::create_hard_link(tree.path("a/one.bin"), tree.path("b/two.bin"));
        const auto results = scan(target);
        ASSERT_EQ(results.size(), 1u) << target;
        EXPECT_EQ(results[0]->fileSize(), 60'000'000u);
    }
}

TEST(PLLargeFileScanningTask, ActiveSwapFilesOfTheSystemRootAreLeftOut) {
    const Places places = placesOf("linux");
    kxptest::FixtureTree root(systemRoot());
    // The swap table lists paths as seen from the system root, with mixed tabs and runs of spaces,
    // and writes the space of swap space as \040.
    root.file("proc/swaps",
              "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
              "/dev/sda2                               partition\t999996\t\t0\t\t-2\n" +
                  ("/" + fs::relative(places.walked / "swapfile", systemRoot()).string()) +
                  "                               file\t\t65532\t\t0\t\t-3\n" +
                  ("/" + fs::relative(places.indexed / "swap\\040space", systemRoot()).string()) + " file 65532 0 -4\n");
    for (const fs::path& target : {places.indexed, places.walked}) {
        kxptest::FixtureTree tree(target);
        tree.sparseFile("swapfile", 60'000'000).sparseFile("swap space", 60'000'000).sparseFile("kept.bin", 60'000'000);
    }
    // Each swap line names a file in one folder only, so the file of that name in the other folder
    // is kept: the walked scan drops swapfile and the indexed scan drops swap space.
    EXPECT_EQ(nameSetOf(scan(places.walked)), (std::set<std::string>{"kept.bin", "swap space"}));
    EXPECT_EQ(nameSetOf(scan(places.indexed)), (std::set<std::string>{"kept.bin", "swapfile"}));
}

TEST(PLLargeFileScanningTask, FoldersThatCannotBeReadAreCountedWithTheFirstPaths) {
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root reads folders of mode 000";
    const Places places = placesOf("linux");
    for (const fs::path& target : {places.indexed, places.walked}) {
        SCOPED_TRACE(target.string());
        kxptest::FixtureTree tree(target);
        tree.sparseFile("open/film.mkv", 60'000'000);
        // Twelve closed folders, zero-padded as closed-00 to closed-11 so their sorted order
        // matches their number.
        for (int i = 0; i < 12; ++i) tree.dir("closed-" + std::string(i < 10 ? "0" : "") + std::to_string(i), fs::perms::none);

        auto task = taskFor(target);
        ASSERT_TRUE(task->start());
        EXPECT_THAT(namesOf(task->queryResults()), ElementsAre("film.mkv"));
        EXPECT_EQ(task->unreadableFolderCount(), 12u);
        std::vector<std::string> first;
        for (int i = 0; i < 10; ++i) first.push_back((target / ("closed-0" + std::to_string(i))).string());
        // All twelve are counted, but only the first ten paths in sorted order are kept.
        EXPECT_EQ(task->unreadableFolders(), first);
    }
}

TEST(PLLargeFileScanningTask, ExclusionTable) {
    struct Case {
        const char* layout;
        const char* path;  // below the system root; "~" is the home
        bool asRoot;
        bool excluded;
    };
    // Rules match whole path components, so usrdata, Applications Old and Library Backups stay in.
    // On macOS the rules on other users' Library and Applications folders apply only when the task
    // runs as root, while the own home's caches and applications are left out without root; the
    // Linux layout has no per-user rules.
    const std::vector<Case> cases = {
        {"macos", "/usr/local/big.iso", false, true},
        {"macos", "/usrdata/big.iso", false, false},
        {"macos", "/usr", false, true},
        {"macos", "/Applications/Big.app/blob", false, true},
        {"macos", "/Applications Old/blob", false, false},
        {"macos", "/private/var/vm/sleepimage", false, true},
        {"macos", "/Users/Shared/big.iso", false, true},
        {"macos", "/Users/Sharedfolder/big.iso", false, false},
        {"macos", "~/Library/Caches/big", false, true},
        {"macos", "~/Library Backups/big", false, false},
        {"macos", "~/Applications/Tool.app/blob", false, true},
        {"macos", "/Users/other/Library/big", false, false},
        {"macos", "/Users/other/Library/big", true, true},
        {"macos", "/Users/other/Applications/big", true, true},
        {"macos", "/Users/other/Movies/big", true, false},
        {"macos", "/Users/other/LibraryX/big", true, false},
        {"macos", "/Users/other", true, false},
        {"macos", "/Volumes/Data/big", true, false},
        {"linux", "/usr/lib/big", false, true},
        {"linux", "/usrdata/big", false, false},
        {"linux", "/var/lib/big", false, true},
        {"linux", "/variable/big", false, false},
        {"linux", "~/Applications/tool.AppImage", false, true},
        {"linux", "/home/other/Library/big", true, false},  // no per-user rule in this layout
        {"linux", "/mnt/data/big", false, false},
    };
    const fs::path home = TestEnvironment::current().home();
    for (const auto& c : cases) {
        useLayout(c.layout);
        auto task = std::make_shared<PLLargeFileScanningTask>();
        task->setIsRoot(c.asRoot);
        const std::string text = c.path;
        // A path starting with ~ is joined to the test home after dropping the ~ and its slash;
        // any other is placed under the system root.
        const fs::path path = text[0] == '~' ? home / text.substr(2) : platform::Layout::underRoot(text);
        EXPECT_EQ(task->isInExcludedList(path.string()), c.excluded) << c.layout << " " << c.path << " root " << c.asRoot;
    }
}

TEST(PLLargeFileScanningTask, WholeDiskLeavesOutTheSystemFolders) {
    struct Case {
        const char* layout;
        bool asRoot;
        std::vector<std::string> files;
        std::set<std::string> found;
    };
    // As a user on Linux, usr, var/cache, var/lib, run/user, etc and proc are left out, yet the
    // homes that etc/passwd places under var/home and srv/home are found; as root on macOS,
    // Applications, Library, Users/Shared, other users' Library and private are left out, while
    // usrlocal is kept as a name of its own.
    const std::vector<Case> cases = {
        {"linux",
         false,
         {"usr/lib/a.bin", "usrdata/b.bin", "var/cache/c.bin", "run/user/d.bin", "etc/e.bin", "home/me/Videos/f.mkv",
          "mnt/data/g.bin", "proc/h.bin", "var/home/alice/Videos/i.mkv", "srv/home/bob/j.iso", "var/lib/k.bin"},
         {"b.bin", "f.mkv", "g.bin", "i.mkv", "j.iso"}},
        {"macos",
         true,
         {"Applications/a.bin", "Library/b.bin", "Users/Shared/c.bin", "Users/other/Library/d.bin",
          "Users/other/Movies/e.mkv", "Volumes/Data/f.bin", "private/var/g.bin", "usrlocal/h.bin"},
         {"e.mkv", "f.bin", "h.bin"}},
    };
    for (const auto& c : cases) {
        useLayout(c.layout);
        // Each layout gets its own tree, made the system root through KXP_SYSTEM_ROOT before the
        // scan of /.
        kxptest::FixtureTree tree(systemRoot() / c.layout);
        for (const auto& file : c.files) tree.sparseFile(file, 60'000'000);
        // Image-based systems keep the homes in /var/home, some servers in /srv.
        tree.file("etc/passwd",
                  "alice:x:1000:1000::/var/home/alice:/bin/bash\nbob:x:1001:1001::/srv/home/bob:/bin/sh\n");
        setenv("KXP_SYSTEM_ROOT", tree.root().c_str(), 1);
        auto task = taskFor("/");
        task->setIsRoot(c.asRoot);
        ASSERT_TRUE(task->start());
        EXPECT_EQ(nameSetOf(task->queryResults()), c.found) << c.layout;
    }
}

TEST(PLLargeFileScanningTask, ExcludedFoldersArePrunedByWholeComponents) {
    useLayout("linux");
    const fs::path home = TestEnvironment::current().home();  // outside the users' folder here: walked
    ASSERT_EQ(PLLargeFileScanningTask::modeForTarget(home), Mode::walk);
    kxptest::FixtureTree tree(home);
    tree.sparseFile("Applications/app.AppImage", 60'000'000).sparseFile("Applications Backup/old.AppImage", 60'000'000);
    // Applications directly in the home is pruned, while Applications Backup, whose name only
    // begins the same way, is walked.
    EXPECT_EQ(nameSetOf(scan(home)), (std::set<std::string>{"old.AppImage"}));
}

TEST(PLLargeFileScanningTask, AChosenFolderInsideASystemFolderIsWalked) {
    struct Case {
        const char* layout;
        const char* target;
        const char* file;
    };
    // Choosing a folder inside a left-out system folder walks it fully, even when the file sits
    // where a whole-disk scan would prune, as with var and lib below it.
    const std::vector<Case> cases = {
        {"linux", "var/lib/libvirt/images", "win11.qcow2"},
        {"linux", "var", "lib/libvirt/images/debian.qcow2"},
        {"linux", "opt", "vendor/sdk.tar"},
        {"linux", "srv/home/me", "Videos/holiday.mkv"},
        {"macos", "Applications", "Big.app/Contents/blob"},
    };
    for (const auto& c : cases) {
        useLayout(c.layout);
        const fs::path target = systemRoot() / c.target;
        kxptest::FixtureTree(target).sparseFile(c.file, 60'000'000);
        ASSERT_EQ(PLLargeFileScanningTask::modeForTarget(target), Mode::walk) << c.target;
        EXPECT_EQ(nameSetOf(scan(target)).count(fs::path(c.file).filename().string()), 1u) << c.target;
    }
}

// Plain folders stand in for the mounts: only our mount table says that "share" and "share/inner"
// are other machines' and "usb" a local disk through FUSE.
TEST(PLLargeFileScanningTask, PassesTheMountPointsOfOtherMachinesBelowTheTarget) {
    const fs::path data = placesOf("linux").walked;
    kxptest::FixtureTree(data)
        .sparseFile("plain/p.bin", 60'000'000)
        .sparseFile("usb/u.bin", 60'000'000)
        .sparseFile("share/s.bin", 60'000'000)
        .sparseFile("share/inner/i.bin", 60'000'000)
        .sparseFile("share/home/alice/a.bin", 60'000'000);
    // Alice's home lies inside the share, so a home taken from passwd must not bring the share's
    // files back into the walk.
    kxptest::FixtureTree(systemRoot())
        .file("etc/passwd", "alice:x:1000:1000::/mnt/data/share/home/alice:/bin/sh\n")
        .symlink("via-data", data.string());
    // The mount table holds the resolved path, so targets reached directly or through via-data
    // must both match it after resolving.
    const fs::path kernel = fs::canonical(data);
    // fuse.sshfs and nfs4 mark other machines' file systems and are passed; fuseblk is a local
    // disk and is walked.
    kxptest::writeOurMountTable(
        {{kernel / "share", "fuse.sshfs"}, {kernel / "share/inner", "nfs4"}, {kernel / "usb", "fuseblk"}});
    struct Case {
        fs::path target;
        std::vector<std::string> excluded;
        std::set<std::string> found;
    };
    const std::vector<Case> cases = {
        {data, {}, {"p.bin", "u.bin"}},
        {systemRoot() / "via-data", {}, {"p.bin", "u.bin"}},
        // A home the excluded share would hide is not walked on its own either.
        {data, {(data / "share").string()}, {"p.bin", "u.bin"}},
        // The user chose the share: walked, but for the share inside it.
        {data / "share", {}, {"s.bin", "a.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string() + (c.excluded.empty() ? "" : " excluding the share"));
        ASSERT_EQ(PLLargeFileScanningTask::modeForTarget(c.target), Mode::walk);
        auto task = taskFor(c.target);
        task->setExcluded(c.excluded);
        ASSERT_TRUE(task->start());
        EXPECT_EQ(nameSetOf(task->queryResults()), c.found);
    }
}

namespace {

// "sshfs-mnt-big", which our mount table calls an sshfs share, beside a folder holding a large file.
void walkPastAShare() {
    const fs::path data = placesOf("linux").walked;
    kxptest::FixtureTree(data).sparseFile("film.mkv", 60'000'000);
    // The share is built beside a plain folder; an empty failure string means it was set up.
    kxptest::FixtureShare share(data, "sshfs-mnt-big", "beside-big", {"film.mkv"});
    ASSERT_EQ(share.failure(), "");
    EXPECT_EQ(nameSetOf(scan(data)), (std::set<std::string>{"film.mkv"}));
}

}  // namespace

// On a share whose server is gone, a lookup of its mount point never returns. The walk passes it
// unlooked, on whatever thread; the folder beside it is walked. This test runs itself again in a
// child, under a trap that counts the lookups of a name.
TEST(PLLargeFileScanningTask, NeverLooksUpTheMountPointOfAShare) {
    // Each name is paired with whether it must be looked up: the share's mount point never, the
    // folder beside it yes.
    kxptest::expectLookupsOfThisTest(walkPastAShare, {{"sshfs-mnt-big", false}, {"beside-big", true}});
}

TEST(PLLargeFileScanningTask, TargetThatCannotBeReadFailsWithoutARun) {
    useLayout("linux");
    struct Case {
        fs::path target;
        std::int64_t code;
        bool needsUnprivileged;
    };
    const fs::path closed = systemRoot() / "mnt/closed";
    kxptest::FixtureTree(systemRoot()).dir("mnt/closed", fs::perms::none).file("mnt/plain.txt", "x");
    // A missing target and an empty one report no such file, a plain file ENOTDIR and a closed
    // folder no permission; the last needs an unprivileged run, since root can open it.
    const std::vector<Case> cases = {
        {systemRoot() / "mnt/missing", platform::kFileNoSuchFileErrorCode, false},
        {"", platform::kFileNoSuchFileErrorCode, false},
        {systemRoot() / "mnt/plain.txt", ENOTDIR, false},
        {closed, platform::kNoPermissionErrorCode, true},
    };
    for (const auto& c : cases) {
        if (c.needsUnprivileged && TestEnvironment::runningAsRoot()) continue;
        auto task = taskFor(c.target);
        EXPECT_FALSE(task->start()) << c.target;
        // A refused start leaves the task ready, with the reason kept in failure.
        EXPECT_EQ(task->status(), SimpleTask::ready) << c.target;
        ASSERT_TRUE(task->failure().has_value()) << c.target;
        EXPECT_EQ(task->failure()->code, c.code) << c.target;
    }
}

TEST(PLLargeFileScanningTask, Lifecycle) {
    const Places places = placesOf("linux");
    for (const fs::path& target : {places.indexed, places.walked}) {
        SCOPED_TRACE(target.string());
        kxptest::FixtureTree(target).sparseFile("film.mkv", 60'000'000);

        // stop while running: start is released at once, with no results.
        auto task = taskFor(target);
        {
            // While the gate holds the queue the run cannot finish, so start is called on another
            // thread and the test waits until the status is running.
            QueueGate gate(task->queryQueue());
            auto started = std::async(std::launch::async, [&] { return task->start(); });
            ASSERT_TRUE(waitForStatus(*task, SimpleTask::running));
            EXPECT_FALSE(task->start());  // a second start while one runs is refused
            EXPECT_TRUE(task->stop());
            // The stopped start still returns true, but the result is stoppedResult and no entries
            // are kept.
            EXPECT_TRUE(started.get());
            EXPECT_EQ(task->status(), SimpleTask::stopped);
            EXPECT_EQ(task->result(), SimpleTask::stoppedResult);
            EXPECT_TRUE(task->queryResults().empty());
        }
        EXPECT_FALSE(task->start());  // done until reset
        EXPECT_FALSE(task->stop());

        // reset while running: start is released, and the abandoned run leaves nothing behind.
        task->reset();
        // reset cleared the target, so it must be set again before the next start.
        task->setQueryTargetDirectory(target.string());
        {
            QueueGate gate(task->queryQueue());
            auto started = std::async(std::launch::async, [&] { return task->start(); });
            ASSERT_TRUE(waitForStatus(*task, SimpleTask::running));
            task->reset();
            EXPECT_TRUE(started.get());
            EXPECT_EQ(task->status(), SimpleTask::ready);
            EXPECT_EQ(task->queryTargetDirectory(), "");
        }
        // The abandoned run's operations are drained first, so the check below would catch any
        // results they wrote late.
        task->queryQueue()->waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(task->queryResults().empty());

        // a full run after the reset; stop afterwards keeps its results.
        task->setQueryTargetDirectory(target.string());
        ASSERT_TRUE(task->start());
        EXPECT_THAT(namesOf(task->queryResults()), ElementsAre("film.mkv"));
        EXPECT_FALSE(task->stop());
        EXPECT_THAT(namesOf(task->queryResults()), ElementsAre("film.mkv"));
    }
}
