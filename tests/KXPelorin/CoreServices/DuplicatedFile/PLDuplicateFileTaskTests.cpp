/*
 * Exercises PLDuplicateFileTask end to end by building fixture trees under a scratch location,
 * running a scan and comparing the reported groups as paths relative to the scanned folder. Scans
 * are started either through startTask, with a Journal listener recording events, progress and the
 * final exception, or through searchDuplicateFileOrDirs with a callback. Either way the test pumps
 * the main queue until the task reports. The cases cover how folders and files are judged copies,
 * how little of each file is read (measured from /proc/self/io), links, mounts, system and
 * excluded folders, failures, overlapping starts, progress arithmetic, the timer, exclusion
 * parsing, authorisation and application bundles. Mount tests skip unless run as root, and
 * permission tests skip unless run unprivileged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DuplicateFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/FolderPrompt.h"
#include "Platform/Layout.h"
#include "support/AppBundleFixture.h"
#include "support/FakeClock.h"
#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/StalledShare.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using Groups = std::vector<std::vector<std::string>>;

namespace {

// Listener that records what the task reports, so tests can check the order of callbacks, the
// progress values, the final exception and the thread that finished the task.
class Journal : public PLTaskProgressListener {
public:
    void taskReady(PLTaskAction&) override { events.push_back("ready"); }
    void taskStart(PLTaskAction&) override { events.push_back("start"); }
    // Progress values are appended under the mutex, and tests read the vector only after the scan
    // has finished.
    void taskProgress(PLTaskAction&, double progress) override {
        std::lock_guard guard(mutex);
        progresses.push_back(progress);
    }
    // The exception is null on success; finishedOnMain lets the failure tests check that the end
    // is reported on the main thread.
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>& exception) override {
        events.push_back("finished");
        lastException = exception;
        finishedOnMain = platform::dispatch::isMainThread();
        ++finishedCount;
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<double> progresses;
    std::shared_ptr<PLTaskException> lastException;
    // Atomic because the runUntil predicates read it while the task may still be reporting.
    std::atomic<int> finishedCount{0};
    bool finishedOnMain = false;
};

// Result of one scan as the tests compare it: groups already made relative, plus the journal for
// event and progress checks.
struct Outcome {
    Groups groups;  // paths relative to the scanned folder, as the task ordered them
    std::shared_ptr<PLTaskException> exception;
    std::shared_ptr<Journal> journal;
};

// rfind(prefix, 0) == 0 is a starts-with test. With root "/t/scan", "/t/scan/A/x" becomes "A/x"; a
// path outside root comes back whole, so a wrong prefix shows up plainly in the failure output.
std::string relative(const std::string& path, const fs::path& root) {
    const std::string prefix = root.string() + "/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// Keeps the task's order of groups and of paths within each group, so every equality check below
// also checks that order.
Groups relativeGroups(const PLDuplicateFileTask::Groups& groups, const fs::path& root) {
    Groups out;
    for (const auto& group : groups) {
        std::vector<std::string> paths;
        for (const auto& item : group) paths.push_back(relative(item->filePath(), root));
        out.push_back(paths);
    }
    return out;
}

// The store flag is cleared so startTask scans directly without asking for a folder. The listener
// is added before the path is set and the task started, so the "ready" event is recorded.
std::shared_ptr<PLDuplicateFileTask> makeTask(const fs::path& root, const std::shared_ptr<Journal>& journal) {
    PLMacroDefines::setIsAppStoreVersion(false);
    auto task = std::make_shared<PLDuplicateFileTask>();
    task->addListener(journal);
    task->setPath(root.string());
    return task;
}

// `spelled`: the folder the found paths begin with, when not `root` as given.
Outcome scan(const fs::path& root, const fs::path& spelled = {}) {
    // Waits on the main queue until the journal sees a finish. EXPECT rather than ASSERT lets a
    // timeout still return an outcome, which then fails the caller's comparisons. When results()
    // is empty, the groups stay empty.
    auto journal = std::make_shared<Journal>();
    auto task = makeTask(root, journal);
    task->startTask();
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return journal->finishedCount > 0; }));
    Outcome outcome;
    outcome.journal = journal;
    outcome.exception = journal->lastException;
    // Paths are made relative to `spelled` when the task names its findings under a different
    // spelling of the location than the one it was given.
    if (auto results = task->results()) outcome.groups = relativeGroups(*results, spelled.empty() ? root : spelled);
    return outcome;
}

fs::path scanRoot() { return kxptest::TestEnvironment::current().root() / "scan"; }

kxptest::FixtureTree tree() { return kxptest::FixtureTree(scanRoot()); }

// Five million bytes, so the differences at 3,000,000 and 4,000,000 bytes below lie past the first
// MiB (1,048,576 bytes).
constexpr std::uintmax_t kBig = 5'000'000;

// Bytes this process has read through read(2) so far.
std::uint64_t bytesReadByProcess() {
    // /proc/self/io lists "key value" pairs, and rchar counts every byte the process has passed
    // through read calls. If the key is missing this returns 0 on both sides of a scan, so the
    // "fewer than" bounds pass without measuring anything.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Installs a main bundle whose exclusion resource holds `json`.
void useExclusions(const std::string& json) {
    // Writes an Info.plist and the exclusion JSON into a fresh bundle and makes it the main
    // bundle. It must run before the task is constructed, because a task keeps the exclusions it
    // first loaded for its whole life.
    const fs::path bundle = kxptest::TestEnvironment::current().root() / "Rules.app";
    kxptest::writeInfoPlist(bundle, "com.orb.solvane.web");
    fs::create_directories(bundle / "Contents/Resources/Rules");
    std::ofstream(bundle / "Contents/Resources/Rules/PLDuplicateFileTask.json") << json;
    platform::Bundle::setMainForTesting(bundle);
}

// The presence of the root-owned fixture is taken as the sign of an unprivileged run, in which
// permission bits actually block reads.
bool unprivileged() { return kxptest::TestEnvironment::rootOwnedFixture().has_value(); }

constexpr const char* kNeedsRoot = "needs root to mount; scripts/test.sh runs it in its root pass";

}  // namespace

// A and B match at every level, yet A/sub, A/sub/deep and their files are not reported again, and
// unique.txt has no partner.
TEST(PLDuplicateFileTask, NestedIdenticalFoldersReportOnlyTheOutermost) {
    auto t = tree();
    for (std::string side : {"A", "B"})
        t.file(side + "/x.txt", "x content").file(side + "/sub/y.txt", "y content").file(side + "/sub/deep/z", "zz");
    t.file("unique.txt", "only once");
    const auto outcome = scan(scanRoot());
    EXPECT_EQ(outcome.exception, nullptr);
    EXPECT_EQ(outcome.groups, (Groups{{"A", "B"}}));
}

// X and X2 match because each also holds an identical "own". Z differs from them through "other",
// so its Y, though a third copy of X/Y, is not reported, and neither are the files inside it.
TEST(PLDuplicateFileTask, ThirdCopyOfAnInnerFolderJoinsNoGroup) {
    auto t = tree();
    for (std::string side : {"X", "X2", "Z"}) t.file(side + "/Y/a", "alpha").file(side + "/Y/b", "beta");
    t.file("X/own", "own").file("X2/own", "own").file("Z/other", "other");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"X", "X2"}}));
}

// m and n hold the same names with the same contents. docs differs from everything else, so only
// its b.txt pairs with a.txt, and that file group is listed after the folder group.
TEST(PLDuplicateFileTask, FolderGroupsComeBeforeFileGroups) {
    auto t = tree();
    t.file("a.txt", "same text").file("docs/b.txt", "same text").file("docs/c.txt", "different");
    t.file("m/1", "m").file("m/2", "n").file("n/1", "m").file("n/2", "n");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"m", "n"}, {"a.txt", "docs/b.txt"}}));
}

// All three files have the same size and agree through their first MiB, so only a full comparison
// can tell two.bin apart; the group lists copy/one.bin first.
TEST(PLDuplicateFileTask, FilesDifferingAfterTheFirstMiBAreNotDuplicates) {
    auto t = tree();
    kxptest::pokedFile(t, "one.bin", kBig, {{3'000'000, 'x'}});
    kxptest::pokedFile(t, "two.bin", kBig, {{3'000'000, 'y'}});
    kxptest::pokedFile(t, "copy/one.bin", kBig, {{3'000'000, 'x'}});
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"copy/one.bin", "one.bin"}}));
}

// A and B hold the same names, but big differs at 4,000,000 bytes, so only the small files pair.
TEST(PLDuplicateFileTask, FoldersDifferingAfterTheFirstMiBOfAFileAreNotDuplicates) {
    auto t = tree();
    kxptest::pokedFile(t, "A/big", kBig, {{4'000'000, 'x'}});
    kxptest::pokedFile(t, "B/big", kBig, {{4'000'000, 'y'}});
    t.file("A/small", "s").file("B/small", "s");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/small", "B/small"}}));
}

// A/.git and B/.git differ, so the folders are not copies. Their visible files still pair, listed
// in order of name.
TEST(PLDuplicateFileTask, FoldersDifferingOnlyInAHiddenFileAreNotDuplicates) {
    auto t = tree();
    t.file("A/f1", "one").file("A/f2", "two").file("A/.git/HEAD", "ref: main");
    t.file("B/f1", "one").file("B/f2", "two").file("B/.git/HEAD", "ref: dev");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/f1", "B/f1"}, {"A/f2", "B/f2"}}));
}

// The identical .git folders make A and B equal, while the hidden files at the top and in visible/
// share content but form no group.
TEST(PLDuplicateFileTask, HiddenEntriesCountInFolderButNeverFormFileGroups) {
    auto t = tree();
    for (std::string side : {"A", "B"}) t.file(side + "/f", "content").file(side + "/.git/HEAD", "ref: main");
    t.file(".hidden1", "secret").file("visible/.hidden2", "secret");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A", "B"}}));
}

// Each folder holds x and y, but with the contents exchanged, so the files pair across names and
// the folders do not.
TEST(PLDuplicateFileTask, FoldersSwappingWhichNameHoldsWhichContentAreNotDuplicates) {
    auto t = tree();
    t.file("A/x", "first").file("A/y", "second");
    t.file("B/x", "second").file("B/y", "first");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/x", "B/y"}, {"A/y", "B/x"}}));
}

// Equal content under different names does not make A and B a folder group; the files still pair.
TEST(PLDuplicateFileTask, FoldersWithTheSameContentUnderOtherNamesAreNotDuplicates) {
    auto t = tree();
    t.file("A/report.txt", "numbers").file("B/summary.txt", "numbers");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/report.txt", "B/summary.txt"}}));
}

// link1 and link2 hold the same text yet form no group. A/l and B/l hold the same text
// "../target", which makes A and B equal, and C/l differs.
TEST(PLDuplicateFileTask, SymbolicLinksAreComparedByTheirText) {
    auto t = tree();
    t.file("target", "target content");
    t.symlink("link1", "target").symlink("link2", "target");
    t.file("A/data", "d").symlink("A/l", "../target");
    t.file("B/data", "d").symlink("B/l", "../target");
    t.file("C/data", "d").symlink("C/l", "elsewhere");
    // Links never group as files; A and B agree, C's link says something else.
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A", "B"}}));
}

// b/y is the same file as a/x, so the pair is not a copy. B's files are the same objects as A's,
// so neither the folders nor their files form a group.
TEST(PLDuplicateFileTask, AHardLinkPairIsNoGroup) {
    auto t = tree();
    t.file("a/x", "linked content").file("a/own", "a");
    kxptest::hardLink(t, "b/y", "a/x");
    // Twin folders whose files are the same objects are no copies either.
    t.file("A/f", "f content").file("A/g", "g content");
    kxptest::hardLink(t, "B/f", "A/f");
    kxptest::hardLink(t, "B/g", "A/g");
    EXPECT_TRUE(scan(scanRoot()).groups.empty());
}

// The linked pair counts as one file, so the group holds only a/x of the pair, together with the
// distinct copy c/z.
TEST(PLDuplicateFileTask, AHardLinkPairWithAThirdCopyIsOneGroupOfTwoDistinctFiles) {
    auto t = tree();
    t.file("a/x", "linked content");
    kxptest::hardLink(t, "b/y", "a/x");
    t.file("c/z", "linked content");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"a/x", "c/z"}}));
}

// Backup/Photos shows the same objects as Photos, so neither the folder nor its files are
// reported; only the distinct Other/a.jpg pairs with Photos/a.jpg. A mount that fails skips the
// test rather than failing it.
TEST(PLDuplicateFileTaskAsRoot, AFolderReachedThroughABindMountIsNoCopyOfItself) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    auto t = tree();
    t.file("Photos/a.jpg", "picture a").file("Photos/b.jpg", "picture b").dir("Backup/Photos");
    t.file("Other/a.jpg", "picture a").file("Other/c.jpg", "picture c");
    kxptest::ScopedMount bind(t.path("Photos"), t.path("Backup/Photos"));
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"Other/a.jpg", "Photos/a.jpg"}}));
}

// Ext shows files from outside the location. Their contents match Copy's files, but Ext itself is
// never offered as a folder copy of Copy.
TEST(PLDuplicateFileTaskAsRoot, AMountPointBelowTheLocationIsNeverAFolderCandidate) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    kxptest::FixtureTree outside(kxptest::TestEnvironment::current().tmp() / "outside");
    outside.file("f1", "one").file("f2", "two");
    auto t = tree();
    t.file("Copy/f1", "one").file("Copy/f2", "two").dir("Ext");
    kxptest::ScopedMount bind(outside.root(), t.path("Ext"));
    if (!bind.mounted()) GTEST_SKIP() << bind.why();
    // Distinct objects, so the files are copies; the mounted folder is not one.
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"Copy/f1", "Ext/f1"}, {"Copy/f2", "Ext/f2"}}));
}

// With a proc file system mounted inside it, B cannot be judged complete, so A and B do not group
// and only their files pair.
TEST(PLDuplicateFileTaskAsRoot, APseudoFileSystemInsideAFolderMakesItIncomplete) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    auto t = tree();
    t.file("A/f", "f").file("A/g", "g").file("B/f", "f").file("B/g", "g");
    kxptest::ScopedMount proc({}, t.path("B/proc"), "proc");
    if (!proc.mounted()) GTEST_SKIP() << proc.why();
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/f", "B/f"}, {"A/g", "B/g"}}));
}

// usr, var, etc, opt and snap directly below the scanned folder are left out, so none of their
// "same" files join the group. "usrdata" shows that the names must match whole, not just as a
// prefix.
TEST(PLDuplicateFileTask, SystemFoldersAreLeftOutOnlyBelowTheLocation) {
    const fs::path system = kxptest::TestEnvironment::current().systemRoot();
    kxptest::FixtureTree t(system);
    t.file("usr/lib/a", "same").file("usr/share/a", "same").file("var/cache/a", "same").file("etc/a", "same");
    t.file("opt/vendor/a", "same").file("snap/app/a", "same");
    t.file("data/a", "same").file("usrdata/a", "same").file("usrdata/b", "other");
    EXPECT_EQ(scan(system).groups, (Groups{{"data/a", "usrdata/a"}}));
    // A location inside a system folder is scanned.
    EXPECT_EQ(scan(system / "usr").groups, (Groups{{"lib", "share"}}));
    // var holds only cache/a, so nothing can pair.
    EXPECT_EQ(scan(system / "var").groups, (Groups{}));
    t.file("opt/vendor/b", "same");
    // The added vendor/b makes a pair once opt is the location itself.
    EXPECT_EQ(scan(system / "opt").groups, (Groups{{"vendor/a", "vendor/b"}}));
}

TEST(PLDuplicateFileTask, TheUsersHomesInsideSystemFoldersAreScannedFromAbove) {
    const fs::path system = kxptest::TestEnvironment::current().systemRoot();
    kxptest::FixtureTree t(system);
    // An image-based system keeps its homes in /var/home.
    t.file("etc/passwd", "alice:x:1000:1000::/var/home/alice:/bin/bash\n");
    // Through the password file's home entry, the file under var/home pairs with data/a, while
    // var/cache and var/lib stay left out.
    t.file("var/home/alice/a", "same").file("var/home/alice/notes", "alice's own");
    t.file("var/cache/a", "same").file("var/lib/a", "same");
    t.file("data/a", "same").file("data/b", "data's own");
    EXPECT_EQ(scan(system).groups, (Groups{{"data/a", "var/home/alice/a"}}));

    // A location given through a link (and "..") is judged as the folder the kernel opens: on
    // paper "x/l/.." is x and "x/everything" lies beside var, neither holding a home.
    t.symlink("x/l", "../data").symlink("x/everything", "..");
    struct Case {
        fs::path location;
        fs::path spelled;  // how the found paths begin
    };
    const Case cases[] = {
        {system / "x/l/..", system},  // read otherwise on paper: named as the folder opened
        {system / "x/everything", system / "x/everything"},  // kept as the user knows it
        {system / "x/./everything/", system / "x/everything"},
    };
    // Every spelling reaches the same home and finds the same pair; the location is streamed into
    // the failure message so a failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.location, c.spelled).groups, (Groups{{"data/a", "var/home/alice/a"}})) << c.location;
}

TEST(PLDuplicateFileTaskAsRoot, ARemoteFileSystemIsEnteredOnlyFromALocationOnOne) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path tmp = kxptest::TestEnvironment::current().tmp();
    kxptest::FixtureTree served(tmp / "served");
    served.file("f1", "one").file("f2", "two").file("sub/a", "alpha").file("sub2/a", "alpha");
    auto t = tree();
    t.file("A/f1", "one").file("A/f2", "two").file("B/f1", "one");
    // share is a FUSE mount of served, placed at Share inside the location.
    kxptest::FuseMount share(served.root(), tmp / "fuse", t.path("Share"));
    if (!share.mounted()) GTEST_SKIP() << share.why();
    // From the outer location the share is not entered, so served's f1 and f2 do not join A's
    // files.
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/f1", "B/f1"}}));
    // Scanned as the location itself, the share is walked and sub and sub2 pair as folders.
    EXPECT_EQ(scan(t.path("Share")).groups, (Groups{{"sub", "sub2"}}));
}

// The user picked a folder on another machine's share whose server then stopped answering. The
// start returns while every lookup of the share waits: only the queued work waits on it, and once
// the server answers again the scan ends with what the share holds.
TEST(PLDuplicateFileTaskAsRoot, TheStartNeverLooksUpTheLocationOnTheCallersThread) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path own = kxptest::TestEnvironment::current().tmp() / "stalled";
    kxptest::FixtureTree source(own / "source");
    source.file("a", "same").file("b", "same");
    // StalledShare serves source at a mount point inside the location, and stall makes every
    // lookup on it wait up to the given bound.
    kxptest::StalledShare share(source.root(), own / "scratch", scanRoot() / "server");
    if (!share.mounted()) GTEST_SKIP() << share.why();
    auto task = std::make_shared<PLDuplicateFileTask>();
    task->setPath(share.target().string());
    std::optional<Groups> found;
    std::optional<platform::Error> failure;
    // Only a start that waits for the server meets the bound.
    share.stall(std::chrono::seconds(30));
    // The callback receives the groups and an optional error; pumping the main queue below is what
    // lets it run.
    task->searchDuplicateFileOrDirs([&](PLDuplicateFileTask::Groups groups, std::optional<platform::Error> error) {
        found = relativeGroups(groups, share.target());
        failure = std::move(error);
    });
    // releasedByBound would mean the stall ran its full bound, which only happens if this call
    // blocked on the share.
    EXPECT_FALSE(share.releasedByBound()) << "the start waited on the share";
    EXPECT_TRUE(task->isScanning());
    // Confirms the queued scan did reach the share before it is released.
    EXPECT_TRUE(share.waitUntilWaitedOn()) << "the scan never reached the share";
    share.release();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return found.has_value(); }));
    EXPECT_FALSE(failure.has_value()) << failure->description();
    EXPECT_EQ(*found, (Groups{{"a", "b"}}));
}

// Plain folders stand in for the mounts: only our mount table says that "data/share",
// "data/share/inner" and "srv/nas" are other machines' and "data/usb" a local disk through FUSE.
TEST(PLDuplicateFileTask, PassesTheMountPointsOfOtherMachinesBelowTheLocation) {
    const fs::path system = kxptest::TestEnvironment::current().systemRoot();
    kxptest::FixtureTree t(system);
    t.file("data/plain/p", "same").file("data/plain/own", "plain's own");
    t.file("data/usb/u", "same").file("data/usb/own", "usb's own");
    t.file("data/share/s1", "twin").file("data/share/s2", "twin").file("data/share/inner/i", "same");
    // Homes inside a system folder are walked from above, but not through a share.
    t.file("etc/passwd", "alice:x:1000:1000::/srv/nas/alice:/bin/sh\nbob:x:1001:1001::/srv/home/bob:/bin/sh\n");
    t.file("srv/nas/alice/a", "same").file("srv/home/bob/b", "same");
    t.symlink("via-data", (system / "data").string());
    const fs::path kernel = fs::canonical(system);
    // Mount points are written under the canonical path because the table names folders as the
    // kernel sees them, and the fixture root may lie behind a link.
    kxptest::writeOurMountTable({{kernel / "data/share", "fuse.sshfs"},
                                 {kernel / "data/share/inner", "nfs4"},
                                 {kernel / "data/usb", "fuseblk"},
                                 {kernel / "srv/nas", "cifs"}});
    // Each case gives a location and the groups expected from it.
    struct Case {
        fs::path location;
        Groups groups;
    };
    // From the system root, data/share and srv/nas are passed over, so the home on the nas does
    // not join. The home under srv/home and data/usb, a local disk, do join. via-data resolves to
    // data and gives the same result. Choosing data/share walks it but passes inner, so inner/i
    // joins nothing.
    const Case cases[] = {
        {system, {{"data/plain/p", "data/usb/u", "srv/home/bob/b"}}},
        {system / "data", {{"plain/p", "usb/u"}}},
        {system / "via-data", {{"plain/p", "usb/u"}}},
        // The user chose the share: scanned, but for the share inside it.
        {system / "data/share", {{"s1", "s2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.location).groups, c.groups) << c.location;
}

namespace {

// "sshfs-mnt-dup", which our mount table calls an sshfs share, beside a folder holding two copies.
void scanPastAShare() {
    // Both the share and beside-dup are created inside the scan location.
    tree().file("a", "twin").file("b", "twin");
    kxptest::FixtureShare share(scanRoot(), "sshfs-mnt-dup", "beside-dup", {"a", "b"});
    ASSERT_EQ(share.failure(), "");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"beside-dup/a", "beside-dup/b"}}));
}

}  // namespace

// On a share whose server is gone, a lookup of its mount point never returns. The scan passes it
// unlooked, on whatever thread; the folder beside it is scanned. This test runs itself again in a
// child, under a trap that counts the lookups of a name.
TEST(PLDuplicateFileTask, NeverLooksUpTheMountPointOfAShare) {
    // Each name is paired with whether a lookup of it is expected: never for the share's mount
    // point, and yes for the folder beside it.
    kxptest::expectLookupsOfThisTest(scanPastAShare, {{"sshfs-mnt-dup", false}, {"beside-dup", true}});
}

TEST(PLDuplicateFileTask, LinkedFoldersAreNotFollowed) {
    auto t = tree();
    // alias is a link to a folder, so real's files are seen only once and nothing pairs.
    t.file("real/a", "alpha").file("real/b", "beta").symlink("alias", "real");
    EXPECT_TRUE(scan(scanRoot()).groups.empty());
}

TEST(PLDuplicateFileTask, EmptyFilesAndEmptyFoldersNeverFormGroups) {
    auto t = tree();
    // Empty files, folders holding only empty folders, and folders holding only an empty file are
    // all skipped as group candidates.
    t.file("e1", "").file("e2", "").dir("d1/x").dir("d2/x").file("f1/empty", "").file("f2/empty", "");
    EXPECT_TRUE(scan(scanRoot()).groups.empty());
}

TEST(PLDuplicateFileTask, AnExtraEmptyFileMakesFoldersDifferent) {
    auto t = tree();
    // B's extra empty file makes it differ from A, so only the data files pair.
    t.file("A/data", "d").file("B/data", "d").file("B/empty", "");
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/data", "B/data"}}));
}

TEST(PLDuplicateFileTask, FolderWithAnUnreadableFileIsNeverADuplicate) {
    if (!unprivileged()) GTEST_SKIP() << "needs an unprivileged run (root reads every file); scripts/test.sh runs it";
    auto t = tree();
    for (std::string side : {"A", "B"})
        t.file(side + "/f", "readable").file(side + "/secret", "same secret", fs::perms::none);
    const auto outcome = scan(scanRoot());
    // An unreadable file inside the location is not treated as a failure of the scan.
    EXPECT_EQ(outcome.exception, nullptr);
    EXPECT_EQ(outcome.groups, (Groups{{"A/f", "B/f"}}));
}

TEST(PLDuplicateFileTask, FolderWithAnUnreadableSubfolderIsNeverADuplicate) {
    if (!unprivileged()) GTEST_SKIP() << "needs an unprivileged run (root reads every folder); scripts/test.sh runs it";
    auto t = tree();
    for (std::string side : {"A", "B"}) {
        t.file(side + "/f", "readable").file(side + "/locked/inner", "inner");
        // Both locked folders are made unreadable, so neither A nor B can be judged complete.
        fs::permissions(t.path(side + "/locked"), fs::perms::none);
    }
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"A/f", "B/f"}}));
}

TEST(PLDuplicateFileTask, RootOwnedReadOnlyLocationIsScanned) {
    const auto fixture = kxptest::TestEnvironment::rootOwnedFixture();
    if (!fixture) GTEST_SKIP() << "needs the root-owned fixture of scripts/test.sh and an unprivileged run";
    // The folder under the root-owned fixture cannot be written by this process, but it is scanned
    // to a clean finish.
    const auto outcome = scan(*fixture / "locked");
    EXPECT_EQ(outcome.exception, nullptr);
    EXPECT_TRUE(outcome.groups.empty());
    EXPECT_THAT(outcome.journal->events, ElementsAre("ready", "start", "finished"));
}

TEST(PLDuplicateFileTask, ReadOnlyLocationIsScanned) {
    auto t = tree();
    t.file("a", "same").file("b", "same").dir("sub");
    // Read and search only, without write; the bits are restored before any check, so a failed
    // expectation does not leave the folder unremovable.
    fs::permissions(scanRoot(), fs::perms::owner_read | fs::perms::owner_exec);
    const auto outcome = scan(scanRoot());
    fs::permissions(scanRoot(), fs::perms::owner_all);
    EXPECT_EQ(outcome.exception, nullptr);
    EXPECT_EQ(outcome.groups, (Groups{{"a", "b"}}));
}

TEST(PLDuplicateFileTask, MissingLocationIsAFailure) {
    const auto outcome = scan(scanRoot() / "absent");
    ASSERT_NE(outcome.exception, nullptr);
    // A missing location is reported through the task's unknown code, carrying the file system's
    // no-such-file error.
    EXPECT_EQ(outcome.exception->code(), PLTaskErrorCode::unknown);
    ASSERT_TRUE(outcome.exception->error().has_value());
    EXPECT_EQ(outcome.exception->error()->code, platform::kFileNoSuchFileErrorCode);
    EXPECT_TRUE(outcome.groups.empty());
    EXPECT_THAT(outcome.journal->events, ElementsAre("ready", "start", "finished"));
    // No progress is reported before the failure, and the finish arrives on the main thread.
    EXPECT_TRUE(outcome.journal->progresses.empty());
    EXPECT_TRUE(outcome.journal->finishedOnMain);
}

TEST(PLDuplicateFileTask, UnreadableLocationIsAFailureNotAnEmptyResult) {
    if (!unprivileged()) GTEST_SKIP() << "needs an unprivileged run (root reads every folder); scripts/test.sh runs it";
    auto t = tree();
    t.file("a", "same").file("b", "same");
    // Write only, so the folder can neither be listed nor entered; the bits are put back right
    // after the scan.
    fs::permissions(scanRoot(), fs::perms::owner_write);
    const auto outcome = scan(scanRoot());
    fs::permissions(scanRoot(), fs::perms::owner_all);
    ASSERT_NE(outcome.exception, nullptr);
    ASSERT_TRUE(outcome.exception->error().has_value());
    EXPECT_TRUE(outcome.exception->error()->isPermissionDenied());
}

TEST(PLDuplicateFileTask, LocationThatIsAFileIsAFailure) {
    tree().file("plain", "text");
    const auto outcome = scan(scanRoot() / "plain");
    ASSERT_NE(outcome.exception, nullptr);
}

TEST(PLDuplicateFileTask, EmptyPathIsAFailure) {
    auto journal = std::make_shared<Journal>();
    // An empty path is set, and the scan must still finish, with an exception.
    auto task = makeTask("", journal);
    task->startTask();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return journal->finishedCount > 0; }));
    ASSERT_NE(journal->lastException, nullptr);
}

TEST(PLDuplicateFileTask, ASecondScanCannotStartWhileOneRuns) {
    auto t = tree();
    t.file("a", "same").file("b", "same");
    auto journal = std::make_shared<Journal>();
    auto task = makeTask(scanRoot(), journal);
    // No results exist before a first scan.
    EXPECT_FALSE(task->results().has_value());
    task->startTask();
    EXPECT_TRUE(task->isScanning());
    // This second start, while the first is running, is ignored: only one ready, start and
    // finished sequence is seen.
    task->startTask();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return journal->finishedCount > 0; }));
    // Draining the queue lets any event queued by the second start arrive before the count is
    // checked.
    kxptest::MainQueue::drain();
    EXPECT_THAT(journal->events, ElementsAre("ready", "start", "finished"));
    EXPECT_EQ(journal->finishedCount, 1);
    EXPECT_FALSE(task->isScanning());
    EXPECT_EQ(relativeGroups(*task->results(), scanRoot()), (Groups{{"a", "b"}}));

    // Once finished, the next scan starts and sees what changed.
    t.file("c", "same");
    task->startTask();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return journal->finishedCount > 1; }));
    // The new file c joins a and b in a group of three, in order of name.
    EXPECT_EQ(relativeGroups(*task->results(), scanRoot()), (Groups{{"a", "b", "c"}}));
}

TEST(PLDuplicateFileTask, OverlappingSearchesAreRefusedAndTheRunningOneKeepsItsFolderGroups) {
    auto t = tree();
    t.file("A/x", "x").file("A/y", "y").file("B/x", "x").file("B/y", "y");
    auto task = std::make_shared<PLDuplicateFileTask>();
    task->setPath(scanRoot().string());
    std::optional<Groups> first;
    std::optional<platform::Error> firstError, secondError;
    bool secondDone = false;
    task->searchDuplicateFileOrDirs([&](PLDuplicateFileTask::Groups groups, std::optional<platform::Error> error) {
        first = relativeGroups(groups, scanRoot());
        firstError = std::move(error);
    });
    EXPECT_TRUE(task->isScanning());
    // A search started while another runs gets empty groups and EBUSY, and the running search
    // still reports its folder group.
    task->searchDuplicateFileOrDirs([&](PLDuplicateFileTask::Groups groups, std::optional<platform::Error> error) {
        EXPECT_TRUE(groups.empty());
        secondError = std::move(error);
        secondDone = true;
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return first.has_value() && secondDone; }));
    EXPECT_FALSE(firstError.has_value());
    EXPECT_EQ(*first, (Groups{{"A", "B"}}));
    ASSERT_TRUE(secondError.has_value());
    EXPECT_EQ(secondError->code, EBUSY);
    EXPECT_FALSE(task->isScanning());
}

TEST(PLDuplicateFileTask, ThePasswordDatabaseIsReadOnTheScansQueueNotTheCallers) {
    auto t = tree();
    t.file("a", "same").file("b", "same");
    // A database that answers only when someone writes it, as a slow directory service would.
    const fs::path passwd = kxptest::TestEnvironment::current().systemRoot() / "etc/passwd";
    fs::create_directories(passwd.parent_path());
    // A FIFO stands in for the password file: opening it for reading blocks until a writer
    // appears.
    ASSERT_EQ(::mkfifo(passwd.c_str(), 0600), 0) << std::strerror(errno);
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool answeredForTheCaller = false;
    std::thread service([&] {
        std::unique_lock lock(mutex);
        // The limit only ends a start that waits for the answer; it is no measure of speed.
        answeredForTheCaller = !changed.wait_for(lock, kxptest::scaled(std::chrono::seconds(20)), [&] { return returned; });
        lock.unlock();
        // Opening for writing blocks until the scan opens the FIFO to read it.
        const int fd = ::open(passwd.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string line = "person:x:1000:1000::/home/person:/bin/sh\n";
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            ::close(fd);
        }
    });
    auto task = std::make_shared<PLDuplicateFileTask>();
    task->setPath(scanRoot().string());
    std::optional<Groups> found;
    task->searchDuplicateFileOrDirs([&](PLDuplicateFileTask::Groups groups, std::optional<platform::Error> error) {
        EXPECT_FALSE(error.has_value());
        found = relativeGroups(groups, scanRoot());
    });
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    changed.notify_all();
    const bool finished = kxptest::MainQueue::runUntil([&] { return found.has_value(); });
    // A service still waiting for a reader is let go.
    const int reader = ::open(passwd.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    service.join();
    if (reader >= 0) ::close(reader);
    EXPECT_FALSE(answeredForTheCaller) << "the start waited for the password database";
    ASSERT_TRUE(finished);
    EXPECT_EQ(*found, (Groups{{"a", "b"}}));
}

TEST(PLDuplicateFileTask, ATaskNoSharedPointerOwnsQueuesNoWork) {
    tree().file("a", "same").file("b", "same");
    auto journal = std::make_shared<Journal>();
    std::optional<platform::Error> error;
    bool done = false;
    {
        // A task on the stack has no shared owner, so startTask does nothing and records no event.
        PLDuplicateFileTask task;
        task.addListener(journal);
        task.setPath(scanRoot().string());
        task.startTask();
        EXPECT_FALSE(task.isScanning());
        // The search still calls back, with empty groups and EINVAL, and the queue is pumped only
        // after the task is destroyed.
        task.searchDuplicateFileOrDirs([&](PLDuplicateFileTask::Groups groups, std::optional<platform::Error> failure) {
            EXPECT_TRUE(groups.empty());
            error = std::move(failure);
            done = true;
        });
        EXPECT_FALSE(task.isScanning());
    }
    // The task is gone; whatever was queued must not touch it.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return done; }));
    kxptest::MainQueue::drain();
    EXPECT_TRUE(journal->events.empty());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EINVAL);
}

TEST(PLDuplicateFileTask, ReportsProgressInStagesUpToButNotIncludingTheEnd) {
    auto t = tree();
    // Thirty folders each hold one f whose content is one of three values, so the matching folders
    // form three folder groups.
    for (int i = 0; i < 30; ++i) t.file("d" + std::to_string(i) + "/f", "content " + std::to_string(i % 3));
    const auto outcome = scan(scanRoot());
    const auto& values = outcome.journal->progresses;
    ASSERT_FALSE(values.empty());
    // Values may not fall, apart from a 1e-9 allowance for rounding.
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1] - 1e-9) << i;
    EXPECT_DOUBLE_EQ(values.back(), 0.96);
    // Each stage mark must appear as that exact double, and 1.0 is never reported.
    for (double mark : {0.2, 0.4, 0.5, 0.7, 0.9})
        EXPECT_NE(std::find(values.begin(), values.end(), mark), values.end()) << mark;
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0), 0);
    EXPECT_EQ(outcome.groups.size(), 3u);
}

TEST(PLDuplicateFileTask, ManyFilesAreHashedInParallelWithoutLosingAny) {
    auto t = tree();
    for (int i = 0; i < 400; ++i) {
        // Each content has its own length, 100 + i, so only the copies made for every eighth file
        // match: i = 0, 8 and so on up to 392, which gives 50 groups.
        const std::string content(100 + i, static_cast<char>('a' + i % 26));
        t.file("f" + std::to_string(i % 20) + "/file" + std::to_string(i), content);
        if (i % 8 == 0) t.file("copies/c" + std::to_string(i), content);
    }
    EXPECT_EQ(scan(scanRoot()).groups.size(), 50u);
}

TEST(PLDuplicateFileTask, NeverReadsAFileWhoseSizeIsUnique) {
    auto t = tree();
    // The sparse file's 16 MiB size is shared by no other file, so the 4 MiB bound shows it is
    // never read.
    t.sparseFile("big/unique.bin", 16 * 1'048'576).file("a", "same").file("b", "same");
    const auto before = bytesReadByProcess();
    const auto outcome = scan(scanRoot());
    EXPECT_EQ(outcome.groups, (Groups{{"a", "b"}}));
    EXPECT_LT(bytesReadByProcess() - before, 4u * 1'048'576);
}

TEST(PLDuplicateFileTask, ReadsOnlyTheFirstMiBWhenThatAlreadyDiffers) {
    auto t = tree();
    // The heads agree; the first MiB does not.
    kxptest::pokedFile(t, "one", 16 * 1'048'576, {{100'000, 'x'}});
    kxptest::pokedFile(t, "two", 16 * 1'048'576, {{100'000, 'y'}});
    const auto before = bytesReadByProcess();
    EXPECT_TRUE(scan(scanRoot()).groups.empty());
    // Past the heads to where they part, and at most their first MiBs.
    const auto read = bytesReadByProcess() - before;
    // Both files must be read past the point where they part at 100,000 bytes. The upper bound
    // allows their first MiBs, a 4 KiB head each and 16 KiB of slack.
    EXPECT_GT(read, 2u * 100'000);
    EXPECT_LT(read, 2u * 1'048'576 + 2 * 4'096 + 16 * 1'024);
}

TEST(PLDuplicateFileTask, StopsReadingLargeFilesOnceTheyDiffer) {
    auto t = tree();
    // The heads and the first MiB agree; the files part at 3 MiB.
    kxptest::pokedFile(t, "one", 16 * 1'048'576, {{3 * 1'048'576, 'x'}});
    kxptest::pokedFile(t, "two", 16 * 1'048'576, {{3 * 1'048'576, 'y'}});
    const auto before = bytesReadByProcess();
    EXPECT_TRUE(scan(scanRoot()).groups.empty());
    // The files part at 3 MiB, so stopping at the first differing block keeps the reads far below
    // their 32 MiB total.
    EXPECT_LT(bytesReadByProcess() - before, 8u * 1'048'576);
}

TEST(PLDuplicateFileTask, FilesAgreeingInTheirHeadButNotLaterAreNotDuplicates) {
    auto t = tree();
    // Same size and first 4 KiB; apart just after the head, at the end of a short file, after
    // the first MiB, and in the last byte of a large one. Only true copies group.
    kxptest::pokedFile(t, "a/after-head", 20'000, {{4'096, 'x'}});
    kxptest::pokedFile(t, "b/after-head", 20'000, {{4'096, 'y'}});
    kxptest::pokedFile(t, "a/last-short", 4'097, {{4'096, 'x'}});
    kxptest::pokedFile(t, "b/last-short", 4'097, {{4'096, 'y'}});
    kxptest::pokedFile(t, "a/after-mib", 2 * 1'048'576, {{1'048'576, 'x'}});
    kxptest::pokedFile(t, "b/after-mib", 2 * 1'048'576, {{1'048'576, 'y'}});
    kxptest::pokedFile(t, "a/last-long", kBig, {{kBig - 1, 'x'}});
    kxptest::pokedFile(t, "b/last-long", kBig, {{kBig - 1, 'y'}});
    kxptest::pokedFile(t, "c/after-head", 20'000, {{4'096, 'x'}});
    kxptest::pokedFile(t, "c/last-long", kBig, {{kBig - 1, 'y'}});
    EXPECT_EQ(scan(scanRoot()).groups,
              (Groups{{"a/after-head", "c/after-head"}, {"b/last-long", "c/last-long"}}));
}

TEST(PLDuplicateFileTask, EqualSizedFilesWithDifferentHeadsStillFindTheirOwnCopies) {
    auto t = tree();
    for (const char* folder : {"x", "y"}) {
        const std::string base = std::string(folder) + "/";
        // Within x and y, first, mid-head and head-end share one size but differ within their
        // heads, and each still pairs with its twin in the other folder.
        kxptest::pokedFile(t, base + "first", 50'000, {{0, '1'}});
        kxptest::pokedFile(t, base + "mid-head", 50'000, {{2'000, '2'}});
        kxptest::pokedFile(t, base + "head-end", 50'000, {{4'095, '3'}});
        // x/tiny and y/tiny differ, so x and y are no folder copies, and x/tiny pairs with z/tiny.
        t.file(base + "tiny", folder == std::string("x") ? "abc" : "abd");
    }
    t.file("z/tiny", "abc");
    // z/head-end agrees with the others at 4,095 but also differs at 40,000; z/lone differs at
    // byte 1. Neither pairs with anything.
    kxptest::pokedFile(t, "z/head-end", 50'000, {{4'095, '3'}, {40'000, 'z'}});
    kxptest::pokedFile(t, "z/lone", 50'000, {{1, '4'}});
    // The groups here are listed in the order of their first paths.
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"x/first", "y/first"},
                                               {"x/head-end", "y/head-end"},
                                               {"x/mid-head", "y/mid-head"},
                                               {"x/tiny", "z/tiny"}}));
}

TEST(PLDuplicateFileTask, ReadsOnlyTheHeadWhenThatAlreadyDiffers) {
    auto t = tree();
    kxptest::pokedFile(t, "one", 16 * 1'048'576, {{0, 'x'}});
    // The files differ within the first 4 KiB, so less than 512 KiB in all is read from the two 16
    // MiB files.
    kxptest::pokedFile(t, "two", 16 * 1'048'576, {{4'095, 'y'}});
    const auto before = bytesReadByProcess();
    EXPECT_TRUE(scan(scanRoot()).groups.empty());
    EXPECT_LT(bytesReadByProcess() - before, 512u * 1'024);
}

TEST(PLDuplicateFileTask, LogsEachStage) {
    tree().file("a", "same").file("b", "same");
    scan(scanRoot());
    const std::string log = kxptest::mainLogText();
    // Each stage writes its marker to the main log, and the scan's entry point is named there as
    // well.
    for (const char* line :
         {"查找重复文件或目录中", "遍历结束🔻: ", "缓存结束🔻: ", "关联结束🔻: ", "重复目录🔻: ", "重复文件🔻: "})
        EXPECT_THAT(log, HasSubstr(line));
    EXPECT_THAT(log, HasSubstr("searchDuplicateFileOrDirs(_:)"));
}

TEST(PLDuplicateFileTask, ShipsAnExclusionResourceThatParses) {
    PLDuplicateFileTask task;
    // The resource shipped with the test bundle must parse into an "exclude" entry that covers
    // /proc and the home's .cache folder.
    const auto config = task.config();
    ASSERT_TRUE(config.count("exclude"));
    EXPECT_TRUE(task.exclude_folderPaths().count("/proc"));
    EXPECT_TRUE(task.exclude_folderPaths().count((kxptest::TestEnvironment::current().home() / ".cache").string()));
}

TEST(PLDuplicateFileTask, PreparesExclusionEntries) {
    useExclusions(R"({"exclude": {
        "folderPaths": ["~/Skip", "/Users/someone/x", "/opt/~/y", "~/a~b", "/Usersfoo"],
        "folderNames": ["node"],
        "extensions": [".tmp", "log", ".PART"],
        "fileName": ["report"],
        "fileNames": ["ignored"]}})");
    PLDuplicateFileTask task;
    const std::string home = kxptest::TestEnvironment::current().home().string();
    const std::string users = kxptest::TestEnvironment::current().home().parent_path().string();
    // A leading "~" becomes the home and a leading "/Users/" becomes the folder holding the home.
    // A "~" later in a path is kept, as in "/opt/~/y", and "/Usersfoo" is kept too, since it lacks
    // the slash.
    EXPECT_EQ(task.exclude_folderPaths(), (PLDuplicateFileTask::StringSet{home + "/Skip", users + "/someone/x",
                                                                           "/opt/~/y", home + "/a~b", "/Usersfoo"}));
    // ".tmp" is stored as "tmp", and case is kept, as "PART" shows.
    EXPECT_EQ(task.exclude_extensions(), (PLDuplicateFileTask::StringSet{"tmp", "og", "PART"}));
    // Only the "fileName" key is read, so "ignored" under "fileNames" excludes nothing.
    EXPECT_EQ(task.exclude_fileNames(), (PLDuplicateFileTask::StringSet{"report"}));
    EXPECT_EQ(task.exclude_folderNames(), (PLDuplicateFileTask::StringSet{"node"}));
}

TEST(PLDuplicateFileTask, MisshapenExclusionResourceExcludesNothing) {
    // "exclude" is a string rather than an object, so nothing is loaded and the other key is not
    // consulted.
    useExclusions(R"({"exclude": "folderNames", "other": {"folderNames": ["x"]}})");
    PLDuplicateFileTask task;
    EXPECT_TRUE(task.config().empty());
    EXPECT_TRUE(task.exclude_folderNames().empty());
}

TEST(PLDuplicateFileTask, MissingExclusionResourceExcludesNothingForTheTasksLife) {
    const fs::path bundle = kxptest::TestEnvironment::current().root() / "Bare.app";
    kxptest::writeInfoPlist(bundle, "com.orb.solvane.web");
    platform::Bundle::setMainForTesting(bundle);
    PLDuplicateFileTask task;
    EXPECT_TRUE(task.exclude_extensions().empty());
    useExclusions(R"({"exclude": {"extensions": [".tmp"]}})");
    // Installing a resource after the task has read none does not change this task.
    EXPECT_TRUE(task.exclude_extensions().empty());
}

TEST(PLDuplicateFileTask, ExcludedTopLevelItemsAreNeverScanned) {
    const fs::path home = kxptest::TestEnvironment::current().home();
    kxptest::FixtureTree t(home);
    t.file("Skip/a", "same").file("keep/a", "same");
    t.file("node", "same").file("x.TMP", "same").file("Mine/deep/node/own", "same");
    useExclusions(R"({"exclude": {"folderPaths": ["~/Skip"], "folderNames": ["node"], "extensions": [".tmp"]}})");
    // The scan starts at the home so that "~/Skip" applies; of the five copies only keep/a is
    // left, and it forms no group.
    const auto outcome = scan(home);
    // Without the exclusions all five copies would form one group.
    EXPECT_EQ(outcome.exception, nullptr);
    EXPECT_TRUE(outcome.groups.empty());
}

TEST(PLDuplicateFileTask, ExcludedFolderNamesWithholdOnlyTheirOwnFiles) {
    auto t = tree();
    t.file("one/node/own", "same").file("two/own", "same");
    t.file("one/node/inner/i1", "i").file("one/node/inner/i2", "j");
    t.file("two/inner/i1", "i").file("two/inner/i2", "j");
    useExclusions(R"({"exclude": {"folderNames": ["node"]}})");
    // Inside one/node, own is withheld, so it does not pair with two/own, but inner is still
    // walked and pairs with two/inner. One and two differ, so they form no group.
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"one/node/inner", "two/inner"}}));
}

TEST(PLDuplicateFileTask, ExtensionAndFileNameExclusionsApplyToFiles) {
    auto t = tree();
    t.file("a/x.TMP", "1").file("b/x.tmp", "1");
    t.file("a/report.pdf", "2").file("b/report", "2");
    t.file("a/archive.tar.gz", "3").file("b/archive.tar.gz", "3");
    t.file("a/d.TMP/f", "4").file("b/d.TMP/f", "4").file("b/extra", "5");
    useExclusions(R"({"exclude": {"extensions": [".tmp"], "fileName": ["report", "archive"]}})");
    // A folder named with a capital extension is no excluded folder.
    EXPECT_EQ(scan(scanRoot()).groups, (Groups{{"a/d.TMP", "b/d.TMP"}, {"a/archive.tar.gz", "b/archive.tar.gz"}}));
}

TEST(PLDuplicateFileTask, BatchProgressAdvancesOnceEveryInterval) {
    PLDuplicateFileTask task;
    auto journal = std::make_shared<Journal>();
    task.addListener(journal);
    std::int64_t basis = 0;
    double value = 0.2;
    // stepInterval(7) is 1, so each of the seven calls adds 0.2 / 7 and reports; after them 0.2
    // has grown to 0.4.
    for (int i = 0; i < 7; ++i) task.batchProgress(basis, value, PLDuplicateFileTask::stepInterval(7), 7, 0.2, false);
    EXPECT_NEAR(value, 0.4, 1e-9);
    EXPECT_EQ(journal->progresses.size(), 7u);
    EXPECT_NEAR(journal->progresses.front(), 0.2 + 0.2 / 7, 1e-9);

    value = 0.0;
    basis = 0;
    journal->progresses.clear();
    for (int i = 0; i < 50; ++i)
        task.batchProgress(basis, value, PLDuplicateFileTask::stepInterval(50), 50, 0.2, false);
    // stepInterval(50) is 10, so the value stays 0.0 for nine calls and rises on the tenth by 10 *
    // 0.2 / 50 = 0.04, ending at 0.2 after fifty calls.
    EXPECT_NEAR(journal->progresses[8], 0.0, 1e-9);
    EXPECT_NEAR(journal->progresses[9], 0.04, 1e-9);
    EXPECT_NEAR(value, 0.2, 1e-9);

    basis = 3;
    value = 0.5;
    // With the last flag set, the basis is reset to 0 and the current value is reported as it is.
    task.batchProgress(basis, value, 10, 0, 0.5, true);
    EXPECT_EQ(basis, 0);
    EXPECT_DOUBLE_EQ(journal->progresses.back(), 0.5);
}

TEST(PLDuplicateFileTask, StepIntervalFollowsTheStageSize) {
    EXPECT_EQ(PLDuplicateFileTask::stepInterval(0), 1);
    // Below 10 the interval is 1; the values shown fit a fifth of the size up to 100 (10 gives 2,
    // 100 gives 20) and a twentieth past it (101 gives 5).
    EXPECT_EQ(PLDuplicateFileTask::stepInterval(9), 1);
    EXPECT_EQ(PLDuplicateFileTask::stepInterval(10), 2);
    EXPECT_EQ(PLDuplicateFileTask::stepInterval(100), 20);
    EXPECT_EQ(PLDuplicateFileTask::stepInterval(101), 5);
}

TEST(PLDuplicateFileTask, TimerRunsAtOnceThenEveryThreeSecondsUntilStopped) {
    kxptest::FakeClock clock;
    PLDuplicateFileTask task;
    std::atomic<int> ticks{0};
    platform::dispatch::Semaphore ticked;
    task.startTimer([&] {
        ++ticks;
        ticked.signal();
    });
    // The first tick comes without the clock advancing; the second needs three fake seconds.
    ticked.wait();
    EXPECT_EQ(ticks, 1);
    clock.advanceSeconds(3);
    ticked.wait();
    EXPECT_EQ(ticks, 2);
    task.stopTimer();
    // A second stop has no effect, and once the timer is stopped the fake clock holds no timer to
    // fire.
    task.stopTimer();
    clock.advanceSeconds(9);
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(PLDuplicateFileTask, AuthorisationAsksForTheLocationOnly) {
    PLDuplicateFileTask task;
    // Without a path there is nothing to ask for; with one, the request is a single optional scope
    // on that path.
    EXPECT_TRUE(task.authDirPaths().empty());
    task.setPath("/some/where");
    const auto scopes = task.authDirPaths();
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes.front()->path, fs::path("/some/where"));
    EXPECT_EQ(scopes.front()->weight, PLAuthWeight::optional);
    PLMacroDefines::setIsAppStoreVersion(false);
    // Outside the store build, the user is not asked to pick the folder.
    EXPECT_FALSE(task.shouldAuthDirByUser("/some/where"));
}

TEST(PLDuplicateFileTask, CancelledFolderPromptLeavesTheTaskReadyAndFreeToStartAgain) {
    auto t = tree();
    t.file("a", "same").file("b", "same");
    // The sandbox variable and the container identifier make the task behave as the store build,
    // which prompts for the folder first.
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.store");
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    auto journal = std::make_shared<Journal>();
    auto task = makeTask(scanRoot(), journal);
    PLMacroDefines::setIsAppStoreVersion(true);

    prompt->willCancel();
    task->startTask();
    kxptest::MainQueue::drain();
    // A cancelled prompt leaves only the ready event, with no scan and no results.
    EXPECT_THAT(journal->events, ElementsAre("ready"));
    EXPECT_FALSE(task->isScanning());
    EXPECT_FALSE(task->results().has_value());

    prompt->willAnswer(scanRoot());
    task->startTask();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return journal->finishedCount > 0; }));
    // The second start repeats ready and then runs, so the cancelled attempt blocked nothing.
    EXPECT_THAT(journal->events, ElementsAre("ready", "ready", "start", "finished"));
    EXPECT_EQ(relativeGroups(*task->results(), scanRoot()), (Groups{{"a", "b"}}));
    // The prompt and the sandbox variable are reset so later tests run as the direct build again.
    platform::FolderPrompt::setCurrent(nullptr);
    unsetenv("APP_SANDBOX_CONTAINER_ID");
}

TEST(PLDuplicateFileTask, ApplicationBundlesAreOneItemInBothLayouts) {
    for (const char* layout : {"linux", "macos"}) {
        // The same fixture is rebuilt for each layout the setting selects.
        setenv("KXP_SETTING_LAYOUT", layout, 1);
        fs::remove_all(scanRoot());
        auto t = tree();
        // Two copies of one application, and a loose copy of its program beside them.
        for (const char* bundle : {"A/Terminal.app", "B/Terminal.app"}) {
            t.file(std::string(bundle) + "/Contents/Info.plist", "<plist/>");
            t.file(std::string(bundle) + "/Contents/MacOS/Terminal", "program bytes");
        }
        t.file("loose/Terminal", "program bytes");
        // A folder that only looks like one (no Info.plist through real folders) is walked.
        t.file("C/Notes.app/Contents/Readme", "notes");
        t.file("D/Notes.app/Contents/Readme", "notes");
        t.file("E/Fake.app/Real/Info.plist", "<plist/>").file("E/Fake.app/x", "fake");
        t.symlink("E/Fake.app/Contents", "Real");
        t.file("F/x", "fake");
        const auto outcome = scan(scanRoot());
        // The bundles in A and B yield no group, and their program does not pair with the loose
        // copy. Notes.app lacks an Info.plist, so it is walked and C and D pair as folders.
        // Fake.app reaches its Info.plist only through a link, so it is walked too, and its x
        // pairs with F/x.
        EXPECT_EQ(outcome.groups, (Groups{{"C", "D"}, {"E/Fake.app/x", "F/x"}})) << layout;
    }
    unsetenv("KXP_SETTING_LAYOUT");
}

TEST(PLDuplicateFileTask, ALocationThatIsABundleIsNotEntered) {
    auto t = tree();
    // With Contents/Info.plist at its top, the location itself is a bundle, so a and b inside it
    // are never compared.
    t.file("Contents/Info.plist", "<plist/>").file("Contents/a", "same").file("Contents/b", "same");
    EXPECT_TRUE(scan(scanRoot()).groups.empty());
}
