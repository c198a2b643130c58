/*
 * Tests for the big-file manager's scan, removal, retry and refresh paths, each run against fake
 * time. A Harness builds a manager and attaches a Reports object before any work starts, so every
 * callback is counted. It also holds a PauseClock, which records each timed wait a worker makes.
 * The scan() and clean() helpers start work and then move fake time to each sleeper's deadline
 * until a new end callback has been counted. Fixture files are sparse, so the sizes of tens of
 * megabytes cost no disk space. Removal outcomes are read back from the entries' failure flags and
 * texts and from the manager's counters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BigFileFixtures.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/bigFileOperationManager.h"
#include "KXPelorin/Helpers/HelperProcess.h"
#include "Platform/Elevator.h"
#include "Platform/UserScriptTask.h"
#include "Platform/FolderPrompt.h"
#include "Platform/Layout.h"
#include "PLLib/Extension/StringExtension.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using bigfiletest::namesOf;
using bigfiletest::scannedEntry;
using kxptest::TestEnvironment;
using Manager = bigFileOperationManager;
using testing::ElementsAre;

namespace {

constexpr const char* kDenied = "This cleanup failed and access to the files being cleaned was denied.";
constexpr const char* kChanged = "This file has changed since the scan and was not deleted.";

// A fake clock that notes every wait: its length and its deadline.
class PauseClock : public kxptest::FakeClock {
public:
    // Out first, so that no worker reaches the override below once its notes are going.
    ~PauseClock() override { close(); }

    // Records the wait under its own mutex before delegating, so the note exists before the worker
    // blocks and driveUntil can read it.
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoTime deadline,
                   const std::function<bool()>& pred) override {
        {
            std::lock_guard guard(notes_);
            // Fake time moves only when driveUntil advances it, so deadline minus now is exactly
            // the pause the worker asked for, kept in microseconds.
            pauses_.push_back(std::chrono::duration_cast<std::chrono::microseconds>(deadline - monotonic()).count());
            lastDeadline_ = deadline;
        }
        return FakeClock::waitUntil(lock, cv, deadline, pred);
    }
    std::vector<long> pauses() const {
        std::lock_guard guard(notes_);
        return pauses_;
    }
    // Moves time exactly to each sleeper's deadline, never past it, until `done`.
    testing::AssertionResult driveUntil(const std::function<bool()>& done) {
        // Polls for up to 30 real seconds; each round waits up to 5 ms for one sleeper and returns
        // early if none has arrived.
        return kxptest::RealTimeWait(std::chrono::seconds(30)).until(done, [this] {
            if (!waitForSleepers(1, std::chrono::milliseconds(5))) return;
            MonoTime deadline;
            {
                std::lock_guard guard(notes_);
                deadline = lastDeadline_;
            }
            // Advances by exactly the gap to the latest recorded deadline, so the sleeper wakes at
            // its deadline and the next pause it records starts from that instant.
            advance(deadline - monotonic());
        });
    }

private:
    // Mutable so that the const pauses() can lock it; guards pauses_ and lastDeadline_, which
    // worker threads write and the test thread reads.
    mutable std::mutex notes_;
    std::vector<long> pauses_;
    MonoTime lastDeadline_{};
};

// Everything the manager reported.
struct Reports {
    // Callbacks may arrive on the manager's worker threads, so every counter and list below is
    // touched only under this mutex.
    std::mutex mutex;
    // Each pair is (index, total) as passed to the progress callbacks; the path argument is
    // dropped.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> scanSteps, cleanSteps;
    int completes = 0, cancels = 0, failures = 0, cleanCompletes = 0;
    std::optional<platform::Error> failure;

    // Must run before a scan or removal starts, because a callback set later would miss reports
    // that were already made.
    void attach(Manager& manager) {
        manager.setScanProgress([this](const std::string&, std::uint64_t k, std::uint64_t n) {
            std::lock_guard lock(mutex);
            scanSteps.emplace_back(k, n);
        });
        manager.setCleanProgress([this](const std::string&, std::uint64_t k, std::uint64_t n) {
            std::lock_guard lock(mutex);
            cleanSteps.emplace_back(k, n);
        });
        manager.setScanComplete([this] { bump(completes); });
        manager.setScanCancel([this] { bump(cancels); });
        manager.setScanFailed([this](const platform::Error& error) {
            std::lock_guard lock(mutex);
            failure = error;
            ++failures;
        });
        manager.setCleanComplete([this] { bump(cleanCompletes); });
    }
    void bump(int& counter) {
        std::lock_guard lock(mutex);
        ++counter;
    }
    // Counts complete, cancel and failure together, so a waiter stops on whichever way the scan
    // ends.
    int scanEnds() {
        std::lock_guard lock(mutex);
        return completes + cancels + failures;
    }
    int cleanEnds() {
        std::lock_guard lock(mutex);
        return cleanCompletes;
    }
};

// A stand-in for the task core's removal handler: notes each request, then does what the test says.
struct FakeHandler {
    std::mutex mutex;
    std::vector<std::vector<std::string>> requests;
    // When false, the remover returns false at once, after noting the request and without running
    // work or done.
    bool starts = true;
    // The number of times done is called for one request, which lets a test check that a repeated
    // report is handled once.
    int callsOfDone = 1;
    std::function<void(const std::vector<std::string>&)> work;

    Manager::FileRemover remover() {
        // The request is recorded before the starts check, so a handler that refuses to start
        // still shows up in requests.
        return [this](const std::vector<std::string>& paths, std::function<void()> done) {
            {
                std::lock_guard lock(mutex);
                requests.push_back(paths);
            }
            if (!starts) return false;
            if (work) work(paths);
            for (int i = 0; i < callsOfDone; ++i) done();
            return true;
        };
    }
};

// A manager under a pause-noting fake clock, with what it reports.
struct Harness {
    PauseClock clock;
    Reports reports;
    std::shared_ptr<Manager> manager;

    // The two constructors take the two remover kinds: a plain path remover, or one that also
    // receives removal records and answers with per-item outcomes.
    explicit Harness(Manager::FileRemover remover = nullptr) : manager(Manager::create(std::move(remover))) {
        reports.attach(*manager);
    }
    explicit Harness(Manager::ScannedFileRemover remover) : manager(Manager::create(std::move(remover))) {
        reports.attach(*manager);
    }
    // Starts a scan and moves fake time on until it has ended.
    testing::AssertionResult scan(const fs::path& folder) {
        // Takes the count before starting, so a second scan in the same harness waits for its own
        // end and not an earlier one.
        const int before = reports.scanEnds();
        if (!manager->scanBigFileByPath(folder.string())) return testing::AssertionFailure() << "the scan did not start";
        return clock.driveUntil([&] { return reports.scanEnds() > before; });
    }
    // Runs a removal step on a worker and moves fake time on until it has completed.
    testing::AssertionResult clean(const std::function<void()>& step) {
        const int before = reports.cleanEnds();
        // The step runs on another thread because removal pauses on the fake clock, and only this
        // thread moves that clock forward.
        auto done = std::async(std::launch::async, step);
        auto ended = clock.driveUntil([&] { return reports.cleanEnds() > before; });
        // get() waits for the step to finish and rethrows any exception it raised, so no worker
        // outlives the clean.
        done.get();
        return ended;
    }
};

// Each test uses a fresh folder named after it, under the environment's system root.
fs::path scanFolder(const std::string& name) { return TestEnvironment::current().systemRoot() / "mnt" / name; }

// a.bin and b.bin of these sizes, scanned, and marked as failed by a first removal.
std::pair<Manager::Entry, Manager::Entry> failedPair(kxptest::FixtureTree& tree, std::uintmax_t sizeA,
                                                     std::uintmax_t sizeB) {
    tree.sparseFile("a.bin", sizeA).sparseFile("b.bin", sizeB);
    auto a = scannedEntry(tree.path("a.bin"));
    auto b = scannedEntry(tree.path("b.bin"));
    for (const auto& e : {a, b}) {
        // Both flags are set, as the first removal leaves them, so the entries go to the retry as
        // failed files.
        e->setIsFailed(true);
        e->setIsFailedChecked(true);
    }
    return {a, b};
}

bool isThere(const fs::path& path) {
    struct stat info {};
    // lstat does not follow a final symlink, so a link or a dangling link still counts as present.
    return ::lstat(path.c_str(), &info) == 0;
}

// Failure texts are read in English.
class bigFileOperationManagerTest : public testing::Test {
protected:
    // The last argument 1 overwrites any LANG that was already set, before every test in this
    // fixture.
    void SetUp() override { setenv("LANG", "en_US.UTF-8", 1); }
};

}  // namespace

// Scan progress is paced to about 80 ms of fake time in all, as the worked cases show. With 100
// files it gives 100 reports of 800 µs each, which is 80,000 µs. With 1,050 files it reports every
// tenth index, 105 reports of 761 µs each, which is 79,905 µs. With 205 files it reports every
// second index and adds the final index 205, even though that index is off the step.
TEST(bigFileOperationManager, ReplaysAboutAHundredStepsOverEightyMilliseconds) {
    struct Case {
        std::size_t files;
        std::vector<std::uint64_t> reported;
        long pause;  // microseconds after each report
    };
    auto range = [](std::uint64_t from, std::uint64_t to, std::uint64_t step) {
        std::vector<std::uint64_t> out;
        for (std::uint64_t k = from; k <= to; k += step) out.push_back(k);
        return out;
    };
    auto with = [](std::vector<std::uint64_t> list, std::uint64_t last) {
        list.push_back(last);
        return list;
    };
    // An empty folder gives no reports and no pauses. Counts just below and above 100 (99 and 101)
    // still report every index, and only the pause changes (808 and 792 µs).
    const std::vector<Case> cases = {
        {0, {}, 0},
        {99, range(1, 99, 1), 808},
        {100, range(1, 100, 1), 800},
        {101, range(1, 101, 1), 792},
        {205, with(range(2, 204, 2), 205), 780},
        {1050, range(10, 1050, 10), 761},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        const fs::path folder = scanFolder("replay-" + std::to_string(c.files));
        kxptest::FixtureTree tree(folder);
        // Each file size is offset by its index, so no two files in one case have the same size.
        for (std::size_t i = 0; i < c.files; ++i) tree.sparseFile("f" + std::to_string(i) + ".bin", 50'000'000 + i);

        Harness h;
        ASSERT_TRUE(h.scan(folder));
        EXPECT_EQ(h.reports.completes, 1);
        EXPECT_EQ(h.manager->dataArray().size(), c.files);
        std::vector<std::uint64_t> indices;
        for (const auto& [k, n] : h.reports.scanSteps) {
            indices.push_back(k);
            EXPECT_EQ(n, c.files);
        }
        EXPECT_EQ(indices, c.reported);
        // Exactly one pause follows each report, and all pauses have the same length.
        EXPECT_EQ(h.clock.pauses(), std::vector<long>(c.reported.size(), c.pause));
    }
}

// Without a progress callback the scan still completes and fills its data, but it makes no timed
// waits at all.
TEST(bigFileOperationManager, WithoutAProgressCallbackThereIsNoReplay) {
    const fs::path folder = scanFolder("quiet");
    kxptest::FixtureTree(folder).sparseFile("a.bin", 60'000'000).sparseFile("b.bin", 70'000'000);
    PauseClock clock;
    auto manager = Manager::create();
    std::atomic<int> completes{0};
    manager->setScanComplete([&] { ++completes; });
    // Sets the path first and then calls the argument-free start, the alternative to
    // scanBigFileByPath.
    manager->setScanPath(folder.string());
    ASSERT_TRUE(manager->scanBigFile());
    ASSERT_TRUE(clock.driveUntil([&] { return completes > 0; }));
    EXPECT_TRUE(clock.pauses().empty());
    EXPECT_EQ(manager->dataArray().size(), 2u);
    EXPECT_FALSE(manager->isScanNoResult());
}

TEST(bigFileOperationManager, SecondScanDuringASlowFirstIsRefusedWithoutAHang) {
    const fs::path folder = scanFolder("slow");
    kxptest::FixtureTree(folder).sparseFile("a.bin", 60'000'000).sparseFile("b.bin", 70'000'000);
    Harness h;
    ASSERT_TRUE(h.manager->scanBigFileByPath(folder.string()));
    // Waits until the first scan is blocked in a timed pause. Time is then frozen, so the second
    // call below is made while the first scan is certainly still running.
    ASSERT_TRUE(h.clock.waitForSleepers(1));  // the first scan pauses in its replay: fake time stands still
    // The second start is refused at once instead of waiting for the first, so this call returns
    // even though fake time is not moving.
    EXPECT_FALSE(h.manager->scanBigFileByPath(folder.string()));
    ASSERT_TRUE(h.clock.driveUntil([&] { return h.reports.scanEnds() > 0; }));
    EXPECT_EQ(h.reports.completes, 1);
    // Two files give two progress reports, and the refused call added none.
    EXPECT_EQ(h.reports.scanSteps.size(), 2u);

    // Once it has ended, the next scan runs.
    ASSERT_TRUE(h.scan(folder));
    EXPECT_EQ(h.reports.completes, 2);
}

TEST(bigFileOperationManager, ScanThatCannotRunIsAFailureNotAnEmptyResult) {
    Harness h;
    // The harness still sees an end, because a failure is counted among the scan ends.
    ASSERT_TRUE(h.scan(scanFolder("missing")));
    EXPECT_EQ(h.reports.failures, 1);
    EXPECT_EQ(h.reports.completes, 0);
    ASSERT_TRUE(h.reports.failure.has_value());
    EXPECT_EQ(h.reports.failure->code, platform::kFileNoSuchFileErrorCode);
    // The error stays readable from the manager after the callback, and it equals the reported
    // one.
    EXPECT_EQ(h.manager->scanError(), h.reports.failure);
}

TEST(bigFileOperationManager, RefusedAccessOnlyCancels) {
    // Runs as if inside an app sandbox, so scanning the folder needs the user's grant through the
    // folder prompt, which is scripted here to cancel.
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.store");
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    prompt->willCancel();
    const fs::path folder = scanFolder("sandboxed");
    kxptest::FixtureTree(folder).sparseFile("a.bin", 60'000'000);

    Harness h;
    ASSERT_TRUE(h.manager->scanBigFileByPath(folder.string()));
    // The refusal is delivered through the main queue, so the test runs that queue and does not
    // drive the fake clock.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return h.reports.scanEnds() > 0; }));
    // Removes the scripted prompt and the sandbox variable so that later tests run without them.
    platform::FolderPrompt::setCurrent(nullptr);
    unsetenv("APP_SANDBOX_CONTAINER_ID");

    // The prompt is asked once, and the scan ends only in cancel, with no progress, no data and no
    // timed pause.
    EXPECT_EQ(prompt->askCount(), 1u);
    EXPECT_EQ(h.reports.cancels, 1);
    EXPECT_EQ(h.reports.completes, 0);
    EXPECT_EQ(h.reports.failures, 0);
    EXPECT_TRUE(h.reports.scanSteps.empty());
    EXPECT_TRUE(h.manager->dataArray().empty());
    EXPECT_TRUE(h.clock.pauses().empty());
}

TEST_F(bigFileOperationManagerTest, RemovalCountsAndExplainsAFileItMayNotRemove) {
    const auto fixture = TestEnvironment::rootOwnedFixture();
    // Root is not refused by file rights, so the test cannot produce a denied removal in that case
    // and is skipped.
    if (!fixture) GTEST_SKIP() << "no root-owned fixture, or running as root (rights are not refused to root)";
    const fs::path folder = scanFolder("removal");
    kxptest::FixtureTree tree(folder);
    tree.sparseFile("a.bin", 60'000'000).sparseFile("c.bin", 70'000'000);
    // The file that cannot be removed sits between two that can, so one failure must not stop the
    // rest of the list.
    const Manager::EntryList entries = {scannedEntry(tree.path("a.bin")), scannedEntry(*fixture / "locked/file"),
                                        scannedEntry(tree.path("c.bin"))};
    const std::uint64_t lockedSize = entries[1]->fileSize();

    Harness h;
    auto& manager = h.manager;
    ASSERT_TRUE(h.clean([&] { manager->removeBigFileByArray(entries); }));

    EXPECT_EQ(manager->selectedCount(), 3u);
    // The selected totals include the refused file, while the cleaned totals below count only
    // a.bin and c.bin: 60,000,000 + 70,000,000 = 130,000,000.
    EXPECT_EQ(manager->selectedSize(), 130'000'000u + lockedSize);
    EXPECT_EQ(manager->cleanedCount(), 2u);
    EXPECT_EQ(manager->cleanedSize(), 130'000'000u);
    EXPECT_EQ(manager->cleanFailedCount(), 1u);
    EXPECT_FALSE(isThere(tree.path("a.bin")));
    EXPECT_FALSE(isThere(tree.path("c.bin")));
    EXPECT_TRUE(isThere(*fixture / "locked/file"));
    // Every entry is marked as checked, including the ones that were removed.
    for (const auto& entry : entries) EXPECT_TRUE(entry->isFailedChecked()) << entry->fileName();
    EXPECT_FALSE(entries[0]->isFailed());
    EXPECT_TRUE(entries[1]->isFailed());
    EXPECT_EQ(entries[1]->failDesc(), StringExtension::localized(kDenied, StringExtension::largeFiles()));
    EXPECT_THAT(h.reports.cleanSteps, ElementsAre(std::pair<std::uint64_t, std::uint64_t>{1, 3},
                                                std::pair<std::uint64_t, std::uint64_t>{2, 3},
                                                std::pair<std::uint64_t, std::uint64_t>{3, 3}));
    // Three steps share half a second: 500,000 / 3 gives 166,666 µs each, 499,998 µs in all.
    EXPECT_EQ(h.clock.pauses(), std::vector<long>(3, 166'666));  // half a second in all
}

TEST_F(bigFileOperationManagerTest, RemovesOnlyTheFileTheScanSaw) {
    const fs::path folder = scanFolder("changed");
    kxptest::FixtureTree tree(folder);
    tree.sparseFile("folder.bin", 60'000'000)
        .sparseFile("grown.bin", 60'000'000)
        .sparseFile("swapped.bin", 60'000'000)
        .sparseFile("gone.bin", 60'000'000)
        .sparseFile("one.bin", 60'000'000)
        .sparseFile("kept.bin", 60'000'000);
    // two.bin is a second name for the same file as one.bin, so removing one.bin frees no space.
    fs::create_hard_link(tree.path("one.bin"), tree.path("two.bin"));
    // The scanned entry records this old modification time, so the same-size file that later
    // replaces swapped.bin does not match it.
    tree.modified("swapped.bin", platform::Clock::WallTime(std::chrono::seconds(1'700'000'000)));
    Manager::EntryList entries;
    for (const char* name : {"folder.bin", "grown.bin", "swapped.bin", "gone.bin", "one.bin", "kept.bin"})
        entries.push_back(scannedEntry(tree.path(name)));

    // Between scan and removal: a folder takes a file's place, one file grows, one is replaced by
    // another file of the same size (which may get the same inode number), one disappears.
    fs::remove(tree.path("folder.bin"));
    // folder.bin becomes a folder with a file inside, which must survive removal of the entry.
    tree.file("folder.bin/inside.txt", "keep me");
    fs::resize_file(tree.path("grown.bin"), 60'000'001);
    fs::remove(tree.path("swapped.bin"));
    tree.sparseFile("swapped.bin", 60'000'000);
    fs::remove(tree.path("gone.bin"));

    Harness h;
    auto& manager = h.manager;
    ASSERT_TRUE(h.clean([&] { manager->removeBigFileByArray(entries); }));

    EXPECT_TRUE(isThere(tree.path("folder.bin/inside.txt")));
    EXPECT_TRUE(isThere(tree.path("grown.bin")));
    EXPECT_TRUE(isThere(tree.path("swapped.bin")));
    EXPECT_FALSE(isThere(tree.path("one.bin")));
    EXPECT_TRUE(isThere(tree.path("two.bin")));
    EXPECT_FALSE(isThere(tree.path("kept.bin")));
    // Entries 0 to 2 (the folder, the grown file and the swapped file) stay in place and are
    // explained as changed since the scan.
    for (int i : {0, 1, 2}) {
        EXPECT_TRUE(entries[i]->isFailed()) << entries[i]->fileName();
        EXPECT_EQ(entries[i]->failDesc(), StringExtension::localized(kChanged, StringExtension::largeFiles())) << entries[i]->fileName();
    }
    EXPECT_FALSE(entries[3]->isFailed());  // already gone counts as removed…
    // Three removals are counted (gone, one and kept), but only kept.bin freed its 60,000,000
    // bytes.
    EXPECT_EQ(manager->cleanedCount(), 3u);
    EXPECT_EQ(manager->cleanFailedCount(), 3u);
    // …but frees nothing now, and neither does a name whose file keeps another name.
    EXPECT_EQ(manager->cleanedSize(), 60'000'000u);
}

TEST_F(bigFileOperationManagerTest, ShredRetryHandsTheRefusedFilesToTheRemovalHandler) {
    // Root can remove entries from a read-only folder, so the first removal would not fail there.
    if (TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may remove from a read-only folder";
    const fs::path folder = scanFolder("retry");
    kxptest::FixtureTree tree(folder);
    tree.sparseFile("locked/x.bin", 60'000'000).sparseFile("locked/y.bin", 70'000'000);
    tree.sparseFile("open/z.bin", 80'000'000);
    // Owner read and execute only: the files can still be listed and read, but they cannot be
    // unlinked.
    fs::permissions(tree.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const Manager::EntryList entries = {scannedEntry(tree.path("locked/x.bin")), scannedEntry(tree.path("locked/y.bin")),
                                        scannedEntry(tree.path("open/z.bin"))};

    FakeHandler handler;
    // The elevated removal of the handler, played here: only x goes.
    handler.work = [&](const std::vector<std::string>&) {
        // Opens the folder just long enough to remove x, then makes it read-only again, so y is
        // still refused after the handler.
        fs::permissions(tree.path("locked"), fs::perms::owner_all);
        fs::remove(tree.path("locked/x.bin"));
        fs::permissions(tree.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    };
    handler.callsOfDone = 2;  // a handler reporting twice still completes the retry once
    Harness h(handler.remover());
    auto& manager = h.manager;
    ASSERT_TRUE(h.clean([&] { manager->removeBigFileByArray(entries); }));
    // The first removal leaves exactly x and y failed; z, in the writable folder, is removed.
    ASSERT_EQ(manager->cleanFailedCount(), 2u);
    EXPECT_EQ(entries[0]->failDesc(), StringExtension::localized(kDenied, StringExtension::largeFiles()));

    // The retry hands both failed paths to the handler in one request, in entry order.
    ASSERT_TRUE(h.clean([&] { manager->forceRemoveBigFileByArray({entries[0], entries[1]}); }));

    ASSERT_EQ(handler.requests.size(), 1u);
    EXPECT_THAT(handler.requests[0], ElementsAre(tree.path("locked/x.bin").string(), tree.path("locked/y.bin").string()));
    // One end from the first removal and one from the retry, even though done was called twice.
    EXPECT_EQ(h.reports.cleanEnds(), 2);
    EXPECT_FALSE(entries[0]->isFailed());
    // A file the retry removed has both flags cleared, while y keeps both flags.
    EXPECT_FALSE(entries[0]->isFailedChecked());
    EXPECT_TRUE(entries[1]->isFailed());
    EXPECT_TRUE(entries[1]->isFailedChecked());
    EXPECT_EQ(manager->cleanFailedCount(), 1u);
    EXPECT_EQ(manager->cleanedCount(), 2u);
    // Counters build on the first removal: z 80,000,000 + x 60,000,000 = 140,000,000 across two
    // files, and the selection count of 3 is unchanged by the retry.
    EXPECT_EQ(manager->cleanedSize(), 140'000'000u);
    EXPECT_EQ(manager->selectedCount(), 3u);
}

TEST_F(bigFileOperationManagerTest, ShredRetryCompletesWhenTheHandlerCannotStartOrNothingIsLeftToHand) {
    kxptest::FixtureTree tree(scanFolder("retry-fail"));
    const auto [a, b] = failedPair(tree, 60'000'000, 60'000'000);

    FakeHandler handler;
    handler.starts = false;
    Harness h(handler.remover());
    // A handler that does not start still ends the retry, and the entries keep their failed state.
    ASSERT_TRUE(h.clean([&] { h.manager->forceRemoveBigFileByArray({a, b}); }));
    EXPECT_EQ(handler.requests.size(), 1u);
    EXPECT_TRUE(a->isFailed());
    EXPECT_EQ(h.reports.cleanSteps.size(), 2u);  // every entry is checked again

    // A file replaced by a folder is never handed over; with nothing to hand the retry still ends.
    fs::remove(tree.path("a.bin"));
    tree.file("a.bin/keep.txt", "x");
    fs::remove(tree.path("b.bin"));
    ASSERT_TRUE(h.clean([&] { h.manager->forceRemoveBigFileByArray({a, b}); }));
    // Still one request in total: this retry found nothing to hand over and ended without calling
    // the handler.
    EXPECT_EQ(handler.requests.size(), 1u);
    EXPECT_TRUE(isThere(tree.path("a.bin/keep.txt")));
    EXPECT_TRUE(a->isFailed());
    EXPECT_EQ(a->failDesc(), StringExtension::localized(kChanged, StringExtension::largeFiles()));
    EXPECT_FALSE(b->isFailed());  // gone counts as removed
}

TEST(bigFileOperationManager, RefreshKeepsOnlyTickedFilesThatStillExist) {
    const fs::path folder = scanFolder("refresh");
    kxptest::FixtureTree(folder)
        .sparseFile("removed.bin", 60'000'000)
        .sparseFile("failed.bin", 70'000'000)
        .sparseFile("untouched.bin", 80'000'000);
    Harness h;
    auto& manager = h.manager;
    ASSERT_TRUE(h.scan(folder));
    auto entries = manager->dataArray();
    ASSERT_EQ(entries.size(), 3u);
    // Two entries are ticked and given a failure; untouched.bin stays unticked and clean.
    for (const auto& entry : entries) {
        if (entry->fileName() == "untouched.bin") continue;
        entry->setIsChecked(true);
        entry->setIsFailed(true);
        entry->setFailDesc("reason");
    }
    fs::remove(folder / "removed.bin");

    // removed.bin is gone from disk, so refresh drops it. failed.bin stays ticked and loses its
    // failure state and text. The unticked untouched.bin is kept as well.
    manager->refreshBigFile();
    const auto left = manager->dataArray();
    // Compared as a set, so the order of the refreshed list does not matter.
    EXPECT_EQ(bigfiletest::nameSetOf(left), (std::set<std::string>{"failed.bin", "untouched.bin"}));
    for (const auto& entry : left) {
        if (entry->fileName() != "failed.bin") continue;
        EXPECT_TRUE(entry->isChecked());
        EXPECT_FALSE(entry->isFailed());
        EXPECT_EQ(entry->failDesc(), std::string());
    }
}

namespace {

// The task core's removal handler itself, run on the paths and records it is handed.
bigFileOperationManager::ItemOutcomes runRemovalHandler(const std::vector<std::string>& paths,
                                                        const std::vector<platform::removal::Record>& records) {
    std::vector<std::string> texts;
    for (const auto& record : records) texts.push_back(record.text());
    // Runs the built helper's remove_files command. Each path is sent with the text of its record,
    // paired by index.
    const auto run = kxptest::runHelper(kxptest::builtHelper("kxp-script-helper"), {"remove_files", "t"},
                                        kxptest::listInput(paths, texts));
    bigFileOperationManager::ItemOutcomes outcomes;
    // Lines that parseResultLine cannot read are skipped; the outcomes keep the order of the
    // output.
    for (const auto& line : kxptest::outputLines(run.output))
        if (auto parsed = platform::UserScriptTask::parseResultLine(line)) outcomes.push_back(*parsed);
    return outcomes;
}

}  // namespace

TEST_F(bigFileOperationManagerTest, ShredRetryLeavesAFolderSwappedInForAFile) {
    kxptest::FixtureTree tree(scanFolder("shred-swap"));
    const auto [a, b] = failedPair(tree, 60'000'000, 70'000'000);
    std::vector<std::vector<std::string>> handed;
    // This remover swaps a.bin for a folder after the page's check and only then runs the real
    // helper, with the records built at the check.
    Harness h(Manager::ScannedFileRemover([&](const std::vector<std::string>& paths,
                                               const std::vector<platform::removal::Record>& records,
                                               std::function<void(Manager::ItemOutcomes)> done) {
        handed.push_back(paths);
        // Between the page's check and the handler: a folder takes the first file's place.
        fs::remove(tree.path("a.bin"));
        tree.file("a.bin/keep.txt", "keep");
        // Outcomes go to done on the caller's thread before the remover returns true.
        done(runRemovalHandler(paths, records));
        return true;
    }));
    ASSERT_TRUE(h.clean([&] { h.manager->forceRemoveBigFileByArray({a, b}); }));
    ASSERT_EQ(handed.size(), 1u);
    // Both paths were handed over, because the swap happened after the check that selects them.
    EXPECT_EQ(handed[0].size(), 2u);
    // The helper left the folder and its content alone and reported a.bin as changed, while b.bin
    // was removed.
    EXPECT_EQ(kxptest::readFile(tree.path("a.bin/keep.txt")), "keep");
    EXPECT_TRUE(a->isFailed());
    EXPECT_EQ(a->failDesc(), StringExtension::localized(kChanged, StringExtension::largeFiles()));
    EXPECT_FALSE(isThere(tree.path("b.bin")));
    EXPECT_FALSE(b->isFailed());
}

TEST_F(bigFileOperationManagerTest, ShredRetryTellsTheTrueReasonAFileStayed) {
    const fs::path folder = scanFolder("shred-reasons");
    kxptest::FixtureTree tree(folder);
    tree.sparseFile("ro.bin", 60'000'000).sparseFile("flag.bin", 60'000'000).sparseFile("out.bin", 60'000'000);
    tree.sparseFile("quiet.bin", 60'000'000);
    Manager::EntryList entries;
    for (const char* name : {"ro.bin", "flag.bin", "out.bin", "quiet.bin"}) {
        entries.push_back(scannedEntry(tree.path(name)));
        entries.back()->setIsFailed(true);
        entries.back()->setIsFailedChecked(true);
        entries.back()->setFailDesc(StringExtension::localized(kDenied, StringExtension::largeFiles()));
    }
    // What the administrator's removal answers for each (the last gets no answer at all).
    const Manager::ItemOutcomes answers = {
        platform::Error{platform::kElevatorErrorDomain, 1, "failed: read-only file system"},
        platform::Error{platform::kElevatorErrorDomain, 1, "failed: the file is immutable"},
        platform::Error{platform::kElevatorErrorDomain, 1,
                        "refused: outside the folders this program may remove as administrator"}};
    // The remover ignores its paths and records and answers with the fixed outcomes at once.
    Harness h(Manager::ScannedFileRemover([&](const std::vector<std::string>&, const std::vector<platform::removal::Record>&,
                                               std::function<void(Manager::ItemOutcomes)> done) {
        done(answers);
        return true;
    }));
    ASSERT_TRUE(h.clean([&] { h.manager->forceRemoveBigFileByArray(entries); }));
    // Each text comes from the outcome's message: the leading "failed: " or "refused: " is
    // replaced by "This cleanup failed, ", so "failed: read-only file system" becomes "This
    // cleanup failed, read-only file system".
    const std::vector<std::string> expected = {
        "This cleanup failed, read-only file system", "This cleanup failed, the file is immutable",
        "This cleanup failed, outside the folders this program may remove as administrator",
        "This cleanup failed, the removal with administrator rights gave no answer"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(entries[i]->isFailed());
        EXPECT_EQ(entries[i]->failDesc(), expected[i]);
        // None of the four keeps the generic access-denied text the entries started with.
        EXPECT_NE(entries[i]->failDesc(), StringExtension::localized(kDenied, StringExtension::largeFiles()));
    }
}

TEST_F(bigFileOperationManagerTest, AFolderSwappedForALinkAfterTheScanLeadsNowhere) {
    kxptest::FixtureTree tree(scanFolder("linked"));
    tree.sparseFile("shared/theirs.iso", 60'000'000);
    // The victim's folder holds a second name of the very file listed: only the walk itself can
    // tell the two paths apart.
    kxptest::FixtureTree victim(TestEnvironment::current().home() / "Documents");
    fs::create_hard_link(tree.path("shared/theirs.iso"), victim.path("theirs.iso"));
    const Manager::EntryList entries = {scannedEntry(tree.path("shared/theirs.iso"))};
    fs::remove_all(tree.path("shared"));
    // After the swap, the scanned path resolves through the link to the victim's name for the same
    // file, with the same size and inode the scan recorded.
    tree.symlink("shared", victim.root().string());

    Harness h;
    ASSERT_TRUE(h.clean([&] { h.manager->removeBigFileByArray(entries); }));
    // The victim's name survives, and the entry is reported as changed since the scan.
    EXPECT_TRUE(isThere(victim.path("theirs.iso")));
    EXPECT_TRUE(entries[0]->isFailed());
    EXPECT_EQ(entries[0]->failDesc(), StringExtension::localized(kChanged, StringExtension::largeFiles()));
}
