/*
 * Checks the duplicate view model end to end: page status driven by the scan task's state, turning
 * scan results into sorted groups, progress reports, the two kinds of reset, and removal of
 * selected copies with the outcome judged by the disk. Harness wires a real scan task to a
 * FakeRemoveTask, which deletes files for real and then completes on the main queue, so tests pump
 * that queue with MainQueue::runUntil before asserting. DiskGroups writes real copies with chosen
 * modification times. Later tests scan real trees through the model's own task, so each copy
 * carries the scan's record. They then edit, replace or delete copies and check that changed
 * copies are held back before any removal starts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DupFileModelFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileViewModel.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using Status = PLDupFileViewModel::PageStatus;
using Property = PLDupFileViewModel::ObservedProperty;
using GroupList = PLDupFileViewModel::GroupList;
using ResultGroups = PLDupFileViewModel::ResultGroups;

namespace {

constexpr double kJan1 = 1'704'067'200;  // 2024-01-01 UTC
// Seconds in one day, used to space copies by date.
constexpr double kDay = 86'400;

// A list item that is not a file object.
class OtherItem : public PLFileInterface {
public:
    // Fixed values only; parsingDupFiles must not count this item as a copy.
    PLFileIcon fileIcon() const override { return {{}, "unknown"}; }
    std::string fileName() const override { return "other"; }
    std::string displayName() const override { return "other"; }
    std::string filePath() const override { return "/other"; }
    void setFilePath(std::string) override {}
    std::uint64_t fileSize() const override { return 1; }
    std::optional<platform::Date> creationDate() const override { return std::nullopt; }
    std::optional<platform::Date> modificationDate() const override { return std::nullopt; }
    std::optional<platform::Date> lastUsedDate() const override { return std::nullopt; }
    bool exists() const override { return false; }
    bool isDirectory() const override { return false; }
};

// Removes for real, in the test's own folder, every listed file but the kept ones, and reports
// the chosen outcome; never runs a script and never touches a Trash.
class FakeRemoveTask : public PLFileRemoveTask {
public:
    // Paths left on disk, to imitate copies the removal could not move.
    std::set<std::string> keep;
    // The result handed to the completion; null means success.
    std::shared_ptr<PLTaskException> outcome;
    // The removal route taken, one entry per run, so tests see which route the edition chose.
    std::vector<std::string> methods;
    // Counts startTask calls, so tests can tell whether a removal ran at all.
    int starts = 0;

    void startTask() override {
        ++starts;
        PLFileRemoveTask::startTask();
    }

private:
    // Both routes share run, so the two differ only in the name recorded.
    void removeFilesViaFinder(const FileList& list, Completion done) override { run("finder", list, std::move(done)); }
    void removeFilesByTrashItem(const FileList& list, Completion done) override { run("trash", list, std::move(done)); }
    void run(const std::string& method, const FileList& list, Completion done) {
        methods.push_back(method);
        for (const auto& file : list)
            if (!keep.count(file->filePath())) fs::remove_all(file->filePath());
        // Completion is deferred to the main queue as with a real task, so the caller's code after
        // startTask runs first. The block captures this, so the task must outlive the queued work.
        platform::dispatch::mainQueue()->async([this, done = std::move(done)] {
            // Reports full progress before the outcome; the model forwards it to its
            // remove-progress callback.
            listenTaskProgress(1.0);
            done(outcome);
        });
    }
};

// Owns both tasks, the model and the records of its callbacks. Members are set up in declaration
// order, so task, removeTask and events already exist when the model's initializer captures them.
struct Harness {
    std::shared_ptr<PLDuplicateFileTask> task = std::make_shared<PLDuplicateFileTask>();
    std::shared_ptr<FakeRemoveTask> removeTask = std::make_shared<FakeRemoveTask>();
    std::vector<int> events;
    std::shared_ptr<PLDupFileViewModel> model =
        PLDupFileViewModel::create(task, removeTask, [this](int event) { events.push_back(event); });
    // The status before each change, as passed to pageStatusChanged.
    std::vector<Status> previous;

    Harness() {
        PLMacroDefines::macroDefinesForWebsite(true);
        model->setPageStatusChanged([this](Status before) { previous.push_back(before); });
    }

    // Runs a scan that finishes with these groups, as the task reports it.
    void finishScan(ResultGroups results, std::shared_ptr<PLTaskException> exception = nullptr) {
        // Moves the task through running to finished as a real scan would; results and exception
        // are set before finished, the change the model reacts to.
        task->setState(PLTaskStatus::running);
        task->setResults(std::move(results));
        task->setTaskException(std::move(exception));
        task->setState(PLTaskStatus::finished);
        // The result is published on the main queue, so the test waits until the page reports
        // scanned.
        ASSERT_TRUE(kxptest::MainQueue::runUntil([this] { return model->pageStatus() == Status::scanned; }));
    }
};

// An in-memory copy with the given modification time, 7 bytes unless stated.
std::shared_ptr<PLFileObject> copyAt(double modified, const std::string& path = "/a/x.txt", std::uint64_t size = 7) {
    return kxptest::memoryCopy(path, size, modified);
}

std::vector<std::string> paths(const PLDupFileModel::FileList& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file->filePath());
    return out;
}

// Paths of in-memory copies are reported under this prefix, so expectations on filePath go through
// it.
std::string memPath(const std::string& path) { return "/nonexistent-dup-fixture" + path; }

// Real copies in the test's folder, grouped as a finished scan gives them.
struct DiskGroups {
    // Every DiskGroups writes into the same "dups" folder under the environment's tmp.
    kxptest::FixtureTree tree{kxptest::TestEnvironment::current().tmp() / "dups"};
    ResultGroups results;

    std::string add(const std::string& rel, const std::string& content, double modified) {
        tree.file(rel, content);
        // Sets the modification time, which decides the newest-first order of the copies.
        tree.modified(rel, platform::Clock::WallTime(std::chrono::seconds(static_cast<long long>(modified))));
        return tree.path(rel).string();
    }
    // Adds one result group of file objects for the given paths, in the given order.
    void group(const std::vector<std::string>& absolute) {
        std::vector<std::shared_ptr<PLFileInterface>> group;
        for (const auto& path : absolute) group.push_back(std::make_shared<PLFileObject>(path));
        results.push_back(group);
    }
};

// Two copies of one file on disk, scanned, the older one auto-selected.
void scanSelectedPair(Harness& h, DiskGroups& disk) {
    // a1 is a day newer and so comes first; auto-select, which keeps the last copy, then selects
    // a1 and keeps a2.
    disk.group({disk.add("a1/x.txt", "XYZ", kJan1 + kDay), disk.add("a2/x.txt", "XYZ", kJan1)});
    h.finishScan(disk.results);
    h.model->autoSelectFiles();
}

void select(PLDupFileModel& group, const std::vector<std::size_t>& indices) {
    PLDupFileModel::FileList selected;
    for (auto index : indices) {
        // Selection lives both in the copy's flag and in the group's list, so both are set.
        group.items()[index]->setIsSelected(true);
        selected.push_back(group.items()[index]);
    }
    group.setSelectedFiles(selected);
}

}  // namespace

TEST(PLDupFileViewModel, StartsUnscannedWithEmptyListsAndCategories) {
    Harness h;
    EXPECT_EQ(h.model->pageStatus(), Status::unscanned);
    // The scan path starts at the filesystem root.
    EXPECT_EQ(h.model->scanPath(), "/");
    ASSERT_TRUE(h.model->dupFiles());
    EXPECT_TRUE(h.model->dupFiles()->empty());
    ASSERT_TRUE(h.model->originDupFiles());
    EXPECT_TRUE(h.model->originDupFiles()->empty());
    EXPECT_EQ(h.model->filterDataArray().size(), 2u);
    EXPECT_EQ(h.model->sortType().key, PLDupFileViewModel::SortType::Key::size);
    EXPECT_EQ(h.model->sortType().order(), PLDupFileViewModel::SortType::SortOrder::descend);
    EXPECT_EQ(h.model->searchType().type, PLDupFileViewModel::SearchType::Case::all);
    EXPECT_EQ(h.model->selectedCount(), 0);
    EXPECT_EQ(h.model->removedSize(), 0u);
    // The page reads this to choose the not-found view: no scan has found nothing yet.
    EXPECT_FALSE(h.model->isScanNoDupFiles());
}

TEST(PLDupFileViewModel, SharedIsOneInstance) {
    // Two calls must return the same non-null instance.
    EXPECT_EQ(PLDupFileViewModel::shared(), PLDupFileViewModel::shared());
    EXPECT_NE(PLDupFileViewModel::shared(), nullptr);
}

TEST(PLDupFileViewModel, CopiesAreOrderedNewestFirstAndTheGroupDescribesTheNewest) {
    Harness h;
    auto jan1 = copyAt(kJan1, "/1/report.pdf", 300);
    auto jan3 = copyAt(kJan1 + 2 * kDay, "/3/report.pdf", 300);
    auto jan2 = copyAt(kJan1 + kDay, "/2/report.pdf", 300);
    // Input order jan1, jan3, jan2 comes out jan3, jan2, jan1; the group's name, path, size, type
    // and date come from that first copy.
    auto groups = h.model->parsingDupFiles({{jan1, jan3, jan2}});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_THAT(groups[0]->items(), ElementsAre(jan3, jan2, jan1));
    EXPECT_EQ(groups[0]->file(), jan3);
    EXPECT_EQ(groups[0]->fileName(), "report.pdf");
    EXPECT_EQ(groups[0]->filePath(), memPath("/3/report.pdf"));
    EXPECT_EQ(groups[0]->fileSize(), 300u);
    EXPECT_EQ(groups[0]->fileType(), PLFileType::document);
    EXPECT_EQ(groups[0]->lastUsedDate().secondsSince1970, kJan1 + 2 * kDay);
}

TEST(PLDupFileViewModel, EqualDatesPutLongerNamesFirstCountingPerceivedCharacters) {
    Harness h;
    auto shortName = copyAt(kJan1, "/a/ab.txt");
    auto longName = copyAt(kJan1, "/b/abcd.txt");
    auto sameLength = copyAt(kJan1, "/c/cd.txt");
    // Two decomposed "é": ten bytes but six perceived characters, fewer than "abc.txt".
    auto decomposed = copyAt(kJan1, "/d/e\xCC\x81" "e\xCC\x81.txt");
    auto seven = copyAt(kJan1, "/e/abc.txt");
    // With equal dates the longer name goes first: "abcd.txt" (8) before "ab.txt" and "cd.txt" (6
    // each), whose tie keeps input order.
    auto groups = h.model->parsingDupFiles({{shortName, longName, sameLength}, {decomposed, seven}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_THAT(groups[0]->items(), ElementsAre(longName, shortName, sameLength));
    // "abc.txt" leads with seven perceived characters, though the decomposed name has more bytes.
    EXPECT_THAT(groups[1]->items(), ElementsAre(seven, decomposed));
}

TEST(PLDupFileViewModel, CopyWithoutDateSortsAsModifiedNow) {
    kxptest::FakeClock clock;
    Harness h;
    auto dated = copyAt(kJan1, "/a/x.txt");
    auto undated = kxptest::memoryCopy("/b/x.txt", 7, std::nullopt);
    auto groups = h.model->parsingDupFiles({{dated, undated}});
    ASSERT_EQ(groups.size(), 1u);
    // The fake clock fixes "now", so the undated copy sorts as the newest and goes first.
    EXPECT_THAT(groups[0]->items(), ElementsAre(undated, dated));
    // Neither a last-used nor a modification date: the group keeps its creation time.
    EXPECT_EQ(groups[0]->lastUsedDate().secondsSince1970, clock.secondsSince1970());
}

TEST(PLDupFileViewModel, GroupsWithFewerThanTwoFileObjectsAreDroppedAndProgressEndsAtOne) {
    Harness h;
    std::vector<double> reported;
    h.model->setProgressChanged([&reported](double value) { reported.push_back(value); });
    // A single copy, a copy plus a non-file item, and an empty group: none has two file objects,
    // yet progress still ends with one report of 1.0.
    auto groups = h.model->parsingDupFiles({{copyAt(kJan1)}, {copyAt(kJan1), std::make_shared<OtherItem>()}, {}});
    EXPECT_TRUE(groups.empty());
    EXPECT_THAT(reported, ElementsAre(1.0));
    EXPECT_EQ(h.model->progress(), 1.0);
}

TEST(PLDupFileViewModel, BatchProgressStepsEveryIntervalAndJumpsOutsideTheLoop) {
    Harness h;
    std::vector<double> reported;
    h.model->setProgressChanged([&reported](double value) { reported.push_back(value); });
    std::int64_t basis = 0;
    double value = 0;
    // The first call only counts: basis becomes 1 and the value stays 0.
    h.model->batchProgress(basis, value, 2, 10, 0.5, false);
    EXPECT_EQ(basis, 1);
    EXPECT_EQ(value, 0.0);
    // The second call reaches the interval of 2, so basis returns to 0 and the value moves to 0.1.
    h.model->batchProgress(basis, value, 2, 10, 0.5, false);
    EXPECT_EQ(basis, 0);
    EXPECT_DOUBLE_EQ(value, 0.1);
    // The last flag makes the value jump straight to the given 0.8.
    h.model->batchProgress(basis, value, 2, 10, 0.8, true);
    EXPECT_EQ(value, 0.8);
    // Every call reports, the counting one included, so there are three reports.
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_DOUBLE_EQ(reported[1], 0.1);
    EXPECT_EQ(reported[2], 0.8);
}

TEST(PLDupFileViewModel, ScanReportsReachTheStatusAndProgress) {
    Harness h;
    std::vector<double> scan;
    std::vector<double> removal;
    h.model->setProgressChanged([&scan](double value) { scan.push_back(value); });
    h.model->setRemoveProgressChanged([&removal](double value) { removal.push_back(value); });
    h.task->setState(PLTaskStatus::ready);
    EXPECT_EQ(h.model->pageStatus(), Status::unscanned);
    h.task->setState(PLTaskStatus::running);
    // running maps to scanning.
    EXPECT_EQ(h.model->pageStatus(), Status::scanning);
    h.task->listenTaskProgress(0.25);
    // Scan and removal progress reach separate callbacks and fields.
    h.removeTask->listenTaskProgress(0.5);
    EXPECT_EQ(h.model->progress(), 0.25);
    EXPECT_EQ(h.model->removeProgress(), 0.5);
    EXPECT_THAT(scan, ElementsAre(0.25));
    EXPECT_THAT(removal, ElementsAre(0.5));
    // Only one status change so far, from unscanned.
    EXPECT_THAT(h.previous, ElementsAre(Status::unscanned));
    // The removal task's start changes no status.
    h.removeTask->setState(PLTaskStatus::running);
    // The removal task's state changes do not touch the page status.
    EXPECT_EQ(h.model->pageStatus(), Status::scanning);
}

TEST(PLDupFileViewModel, ReadyScanWithoutFolderAccessInTheSandboxFallsBackToUnscanned) {
    Harness h;
    h.model->setScanPath((kxptest::TestEnvironment::current().home() / "Documents").string());
    h.task->setState(PLTaskStatus::running);
    // Outside the sandbox access is always granted.
    h.task->setState(PLTaskStatus::ready);
    EXPECT_EQ(h.model->pageStatus(), Status::scanning);

    // The environment variable and the layout identifier make the model see a sandbox; the
    // variable is removed right after the state change so it does not leak into later tests.
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.store");
    h.task->setState(PLTaskStatus::ready);
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_EQ(h.model->pageStatus(), Status::unscanned);
    EXPECT_THAT(h.previous, ElementsAre(Status::unscanned, Status::scanning));
}

TEST(PLDupFileViewModel, FinishedScanIsPublishedWholeOnTheMainQueue) {
    Harness h;
    h.task->setState(PLTaskStatus::running);
    h.task->setResults(ResultGroups{{copyAt(kJan1, "/a/small.txt", 5), copyAt(kJan1, "/b/small.txt", 5)},
                                    {copyAt(kJan1, "/a/big.mp4", 50), copyAt(kJan1, "/b/big.mp4", 50)}});
    // The results are set before finished, as in finishScan, but the queue is not pumped yet.
    h.task->setState(PLTaskStatus::finished);
    // Nothing visible changes before the main queue runs.
    EXPECT_EQ(h.model->pageStatus(), Status::scanning);
    EXPECT_TRUE(h.model->originDupFiles()->empty());

    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return h.model->pageStatus() == Status::scanned; }));
    EXPECT_THAT(h.previous, ElementsAre(Status::unscanned, Status::scanning));
    // originDupFiles keeps scan order (small first), while dupFiles is sorted by size descending
    // (big first).
    ASSERT_EQ(h.model->originDupFiles()->size(), 2u);
    EXPECT_EQ((*h.model->originDupFiles())[0]->fileName(), "small.txt");
    ASSERT_EQ(h.model->dupFiles()->size(), 2u);
    EXPECT_EQ((*h.model->dupFiles())[0]->fileName(), "big.mp4");
    EXPECT_EQ(h.model->filterDataArray().size(), 2u);
    EXPECT_EQ(h.model->progress(), 1.0);
    EXPECT_FALSE(h.model->isScanNoDupFiles());
    // Nothing is selected after a scan.
    EXPECT_EQ(h.model->selectedCount(), 0);
    EXPECT_TRUE(h.model->selectedFiles()->empty());

    // Setting the same status again does not call pageStatusChanged.
    h.model->setPageStatus(Status::scanned);
    EXPECT_EQ(h.previous.size(), 2u);
}

TEST(PLDupFileViewModel, SearchChangedDuringTheBuildStillApplies) {
    Harness h;
    h.task->setState(PLTaskStatus::running);
    h.task->setResults(ResultGroups{{copyAt(kJan1, "/a/keep.txt"), copyAt(kJan1, "/b/keep.txt")},
                                    {copyAt(kJan1, "/a/drop.txt"), copyAt(kJan1, "/b/drop.txt")}});
    h.task->setState(PLTaskStatus::finished);
    auto search = h.model->searchType();
    // The keyword is set after finished but before the queued publication runs, and the published
    // list must honour it.
    search.setKeyWord("KEEP");
    h.model->setSearchType(search);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return h.model->pageStatus() == Status::scanned; }));
    ASSERT_EQ(h.model->dupFiles()->size(), 1u);
    EXPECT_EQ((*h.model->dupFiles())[0]->fileName(), "keep.txt");
    // The unfiltered list still holds both groups.
    EXPECT_EQ(h.model->originDupFiles()->size(), 2u);
}

TEST(PLDupFileViewModel, ScanWithoutDuplicatesIsEmptyAndResetForgetsIt) {
    Harness h;
    h.finishScan({});
    // An empty, successful scan counts as "nothing found"; a forced reset clears it.
    EXPECT_TRUE(h.model->isScanNoDupFiles());
    ASSERT_TRUE(h.model->dupFiles());
    EXPECT_TRUE(h.model->dupFiles()->empty());
    h.model->reset(true);
    EXPECT_FALSE(h.model->isScanNoDupFiles());
}

TEST(PLDupFileViewModel, FailedScanIsNotReportedAsNothingFound) {
    Harness h;
    // An exception with no results is kept as scanException and not shown as "nothing found".
    h.finishScan({}, std::make_shared<PLTaskException>(PLTaskErrorCode::unknown, "The location cannot be read."));
    EXPECT_FALSE(h.model->isScanNoDupFiles());
    ASSERT_TRUE(h.model->scanException());
    EXPECT_EQ(h.model->scanException()->code(), PLTaskErrorCode::unknown);
}

TEST(PLDupFileViewModel, ScanWithoutResultsChangesNothing) {
    Harness h;
    h.task->setState(PLTaskStatus::running);
    // finished without results publishes nothing, so after draining the page stays scanning.
    h.task->setState(PLTaskStatus::finished);
    kxptest::MainQueue::drain();
    EXPECT_EQ(h.model->pageStatus(), Status::scanning);
    EXPECT_TRUE(h.model->originDupFiles()->empty());
}

TEST(PLDupFileViewModel, RealScanGroupsIdenticalFilesOnly) {
    // No scan task is passed; scanDupFiles is expected to run the scan on its own.
    auto model = PLDupFileViewModel::create(nullptr, std::make_shared<FakeRemoveTask>(), [](int) {});
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().tmp() / "scan");
    // The folders differ, so the files are reported rather than their folders.
    tree.file("a/same.txt", "identical content").file("a/only-a.txt", "first");
    tree.file("b/same.txt", "identical content").file("b/only-b.txt", "second");
    // Same size as the others, but the last letter differs in case, so this copy must not join the
    // group.
    tree.file("c/same.txt", "identical contenT");
    model->setScanPath(tree.root().string());
    model->scanDupFiles(model->scanPath());
    // A second start while the first runs is refused and changes nothing.
    model->scanDupFiles(model->scanPath());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return model->pageStatus() == Status::scanned; }));
    ASSERT_EQ(model->originDupFiles()->size(), 1u);
    std::vector<std::string> found = paths((*model->originDupFiles())[0]->items());
    // The order inside a group follows dates, so the paths are sorted before comparing.
    std::sort(found.begin(), found.end());
    EXPECT_THAT(found, ElementsAre(tree.path("a/same.txt").string(), tree.path("b/same.txt").string()));
}

TEST(PLDupFileViewModel, RemovalMarksGoneCopiesAndPruningKeepsGroupsOfTwoOrMore) {
    Harness h;
    DiskGroups disk;
    const auto a1 = disk.add("a1/three.txt", "AAAA", kJan1 + 2 * kDay);
    const auto a2 = disk.add("a2/three.txt", "AAAA", kJan1 + kDay);
    const auto a3 = disk.add("a3/three.txt", "AAAA", kJan1);
    const auto b1 = disk.add("b1/two.txt", "BB", kJan1 + kDay);
    const auto b2 = disk.add("b2/two.txt", "BB", kJan1);
    // Groups are given in mixed order; parsing orders them newest first, giving a1, a2, a3 and b1,
    // b2.
    disk.group({a3, a1, a2});
    disk.group({b2, b1});
    h.finishScan(disk.results);
    auto three = (*h.model->originDupFiles())[0];
    auto two = (*h.model->originDupFiles())[1];
    // Selects the newest copy in each group: 4 + 2 bytes.
    select(*three, {0});
    select(*two, {0});
    // Hand selection does not update the totals, so they are recomputed here.
    h.model->selectedSizeChanged();
    EXPECT_EQ(h.model->selectedCount(), 2);

    std::vector<std::string> heard;
    h.model->addObserver(Property::removedSize, [&] { heard.push_back("size"); });
    h.model->addObserver(Property::removedCount, [&] { heard.push_back("count"); });
    std::vector<double> progress;
    h.model->setRemoveProgressChanged([&progress](double value) { progress.push_back(value); });
    bool completed = false;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException> exception) {
        EXPECT_FALSE(exception);
        completed = true;
    });
    // Starting the removal reports one event, value 15, before anything runs on the main queue.
    EXPECT_THAT(h.events, ElementsAre(15));
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return completed; }));
    // The default edition takes the finder route.
    EXPECT_THAT(h.removeTask->methods, ElementsAre("finder"));
    EXPECT_THAT(progress, ElementsAre(1.0));
    EXPECT_EQ(h.model->removedCount(), 2u);
    // 4 + 2 = 6 bytes moved.
    EXPECT_EQ(h.model->removedSize(), 6u);
    // removedSize notifies before removedCount.
    EXPECT_THAT(heard, ElementsAre("size", "count"));
    EXPECT_TRUE(three->items()[0]->isRemoved());
    EXPECT_FALSE(three->items()[1]->isRemoved());

    bool pruned = false;
    // removeData prunes on the main queue: moved copies leave their groups, and a group left with
    // one copy is dropped.
    h.model->removeData([&] { pruned = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return pruned; }));
    ASSERT_EQ(h.model->originDupFiles()->size(), 1u);
    ASSERT_EQ(h.model->dupFiles()->size(), 1u);
    EXPECT_EQ((*h.model->dupFiles())[0], three);
    EXPECT_THAT(paths(three->items()), ElementsAre(a2, a3));
    // The group now describes its new first copy, a2, dated a day after kJan1.
    EXPECT_EQ(three->filePath(), a2);
    EXPECT_EQ(three->file(), three->items()[0]);
    EXPECT_EQ(three->lastUsedDate().secondsSince1970, kJan1 + kDay);
    EXPECT_TRUE(three->selectedFiles().empty());
}

TEST(PLDupFileViewModel, CopyStillOnDiskKeepsItsSelectionAndIsNotCounted) {
    Harness h;
    DiskGroups disk;
    const auto a1 = disk.add("a1/x.txt", "XYZ", kJan1 + kDay);
    const auto a2 = disk.add("a2/x.txt", "XYZ", kJan1);
    const auto b1 = disk.add("b1/y.txt", "QQ", kJan1 + kDay);
    const auto b2 = disk.add("b2/y.txt", "QQ", kJan1);
    disk.group({a1, a2});
    disk.group({b1, b2});
    h.finishScan(disk.results);
    h.model->autoSelectFiles();
    // b1, selected by auto-select, stays on disk although the task runs and reports success.
    h.removeTask->keep = {b1};
    bool completed = false;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException>) { completed = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return completed; }));
    // Only the moved copy counts: one copy, 3 bytes.
    EXPECT_EQ(h.model->removedCount(), 1u);
    EXPECT_EQ(h.model->removedSize(), 3u);
    const auto kept = (*h.model->originDupFiles())[1]->items()[0];
    EXPECT_EQ(kept->filePath(), b1);
    EXPECT_TRUE(kept->isSelected());
    EXPECT_FALSE(kept->isRemoved());
    // Success reported by the task gives the copy that stayed no error; it only keeps its
    // selection.
    EXPECT_FALSE(kept->removeError());
}

TEST(PLDupFileViewModel, PartialFailureGivesTheStayingCopiesTheError) {
    Harness h;
    DiskGroups disk;
    const auto a1 = disk.add("a1/x.txt", "XYZ", kJan1 + kDay);
    const auto a2 = disk.add("a2/x.txt", "XYZ", kJan1);
    const auto a3 = disk.add("a3/x.txt", "XYZ", kJan1 - kDay);
    disk.group({a1, a2, a3});
    h.finishScan(disk.results);
    h.model->autoSelectFiles();
    // Newest first a1, a2, a3: auto-select picks a1 and a2, and a2 stays on disk.
    h.removeTask->keep = {a2};
    auto failure = std::make_shared<PLTaskException>(PLTaskErrorCode::removeFailed, "some failed");
    failure->setError(platform::Error{"NSCocoaErrorDomain", 513, "denied"});
    h.removeTask->outcome = failure;
    std::shared_ptr<PLTaskException> received;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException> exception) { received = exception; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return received != nullptr; }));
    EXPECT_EQ(received, failure);
    EXPECT_EQ(h.model->removedCount(), 1u);
    auto group = (*h.model->originDupFiles())[0];
    EXPECT_TRUE(group->items()[0]->isRemoved());
    ASSERT_TRUE(group->items()[1]->removeError());
    // The copy that stayed carries the task error's code.
    EXPECT_EQ(group->items()[1]->removeError()->code, 513);

    bool pruned = false;
    h.model->removeData([&] { pruned = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return pruned; }));
    EXPECT_THAT(paths(group->items()), ElementsAre(a2, a3));
    // After pruning, a2 remains in the selection list.
    EXPECT_THAT(paths(group->selectedFiles()), ElementsAre(a2));
}

TEST(PLDupFileViewModel, EveryOutcomeIsJudgedByTheDisk) {
    struct Case {
        const char* what;
        PLTaskErrorCode code;
        // When moved is false, the selected copy is kept on disk so it looks untouched.
        bool moved;  // whether the selected copy left its place before the task reported
    };
    for (const Case& c : {Case{"script failed after moving", PLTaskErrorCode::scriptFailed, true},
                          Case{"script could not run", PLTaskErrorCode::scriptFailed, false},
                          Case{"access refused", PLTaskErrorCode::authCancelled, false},
                          Case{"some files failed", PLTaskErrorCode::removeFailed, false}}) {
        Harness h;
        DiskGroups disk;
        scanSelectedPair(h, disk);
        const auto selected = (*h.model->originDupFiles())[0]->items()[0];
        if (!c.moved) h.removeTask->keep = {selected->filePath()};
        auto outcome = std::make_shared<PLTaskException>(c.code, c.what);
        // Each case's message goes into the error, to be found on the copy that stayed.
        outcome->setError(platform::Error{"PLTaskException", 7, c.what});
        h.removeTask->outcome = outcome;
        std::shared_ptr<PLTaskException> received;
        h.model->startRemoveTask([&](std::shared_ptr<PLTaskException> exception) { received = exception; });
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return received != nullptr; })) << c.what;
        EXPECT_EQ(received->code(), c.code) << c.what;
        // Whatever the error code, a copy gone from disk counts as removed, and one still there
        // gets the error and stays selected.
        EXPECT_EQ(h.model->removedCount(), c.moved ? 1u : 0u) << c.what;
        EXPECT_EQ(h.model->removedSize(), c.moved ? 3u : 0u) << c.what;
        EXPECT_EQ(selected->isRemoved(), c.moved) << c.what;
        if (!c.moved) {
            ASSERT_TRUE(selected->removeError()) << c.what;
            EXPECT_EQ(selected->removeError()->message, c.what);
            EXPECT_TRUE(selected->isSelected()) << c.what;
        }
    }
}

TEST(PLDupFileViewModel, AppStoreEditionMovesToTheTrashMethod) {
    Harness h;
    DiskGroups disk;
    scanSelectedPair(h, disk);
    // The edition flag is set only around this run and restored before asserting.
    PLMacroDefines::setIsAppStoreVersion(true);
    bool completed = false;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException>) { completed = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return completed; }));
    PLMacroDefines::setIsAppStoreVersion(false);
    EXPECT_EQ(h.removeTask->appStoreRemoveType(), PLAppStoreFileRemoveType::trashItem);
    EXPECT_THAT(h.removeTask->methods, ElementsAre("trash"));
    EXPECT_EQ(h.model->removedCount(), 1u);
}

TEST(PLDupFileViewModel, RemovalNeedsAResultAndOneRunAtATime) {
    Harness h;
    DiskGroups disk;
    scanSelectedPair(h, disk);
    int completions = 0;
    std::shared_ptr<PLTaskException> first, refused;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException> exception) {
        ++completions;
        first = exception;
    });
    // The first run has not finished yet: its completion happens on the main queue. The second
    // start is refused, and its caller is told so.
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException> exception) {
        completions += 100;
        refused = exception;
    });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return completions == 101; }));
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->code(), PLTaskErrorCode::unknown);
    ASSERT_TRUE(refused->error().has_value());
    // The refusal carries EBUSY as its error code.
    EXPECT_EQ(refused->error()->code, EBUSY);
    EXPECT_EQ(h.removeTask->starts, 1);
    completions = 1;

    // After a forced reset there is no result: start does nothing, with no task start and no
    // completion call.
    h.model->reset(true);
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException>) { completions += 1000; });
    kxptest::MainQueue::drain();
    EXPECT_EQ(h.removeTask->starts, 1);
    EXPECT_EQ(completions, 1);
}

TEST(PLDupFileViewModel, ResetWithoutForceKeepsTheResult) {
    Harness h;
    h.finishScan({{copyAt(kJan1, "/a/photo.jpg"), copyAt(kJan1, "/b/photo.jpg")},
                  {copyAt(kJan1, "/a/notes.txt"), copyAt(kJan1, "/b/notes.txt")}});
    h.model->autoSelectFiles();
    auto search = h.model->searchType();
    search.type = PLDupFileViewModel::SearchType::Case::pic;
    search.setKeyWord("photo");
    h.model->setSearchType(search);
    EXPECT_EQ(h.model->dupFiles()->size(), 1u);

    // reset(false) keeps the lists and the selection but sends the page back to unscanned and the
    // search to its default, showing both groups again.
    h.model->reset(false);
    EXPECT_EQ(h.model->pageStatus(), Status::unscanned);
    EXPECT_EQ(h.model->searchType(), PLDupFileViewModel::SearchType{});
    EXPECT_EQ(h.model->dupFiles()->size(), 2u);
    EXPECT_EQ(h.model->originDupFiles()->size(), 2u);
    EXPECT_EQ(h.model->filterDataArray().size(), 2u);
    EXPECT_EQ(h.model->selectedCount(), 2);
}

TEST(PLDupFileViewModel, ForcedResetDropsEverythingAndZeroesTheTotals) {
    Harness h;
    h.finishScan({{copyAt(kJan1, "/a/photo.jpg"), copyAt(kJan1, "/b/photo.jpg")}});
    h.model->autoSelectFiles();
    // A non-default sort, to show that the forced reset restores the default.
    h.model->setSortType({PLDupFileViewModel::SortType::Key::name, PLDupFileViewModel::SortType::SortOrder::ascend});
    std::vector<std::string> heard;
    h.model->addObserver(Property::selectedSize, [&] { heard.push_back("selectedSize"); });
    h.model->addObserver(Property::selectedCount, [&] { heard.push_back("selectedCount"); });
    h.model->addObserver(Property::removedSize, [&] { heard.push_back("removedSize"); });
    h.model->addObserver(Property::removedCount, [&] { heard.push_back("removedCount"); });

    h.model->reset(true);
    EXPECT_FALSE(h.model->originDupFiles());
    EXPECT_FALSE(h.model->dupFiles());
    EXPECT_TRUE(h.model->filterDataArray().empty());
    EXPECT_FALSE(h.model->selectedFiles());
    EXPECT_EQ(h.model->selectedCount(), 0);
    EXPECT_EQ(h.model->selectedSize(), 0u);
    // The totals fire in this order: selected size, selected count, removed size, removed count.
    EXPECT_THAT(heard, ElementsAre("selectedSize", "selectedCount", "removedSize", "removedCount"));
    EXPECT_EQ(h.model->sortType(), PLDupFileViewModel::SortType{});
    // The check-mark refresh tolerates the missing type section.
    h.model->refreshFilFilterTypeStatus();
    h.model->autoSelectFiles();
    // With no list left, auto-select notifies nothing more.
    EXPECT_EQ(heard.size(), 4u);
}

namespace {

// Starts the removal of what is selected and waits for its end.
void removeSelected(Harness& h) {
    bool completed = false;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException>) { completed = true; });
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return completed; }));
}

// Empty when the copy has no error.
std::string reasonOf(const PLFileObject& file) { return file.removeError() ? file.removeError()->message : ""; }

// A real scan through the view model's own task, for copies that carry the scan's record.
void scanTree(Harness& h, const fs::path& root) {
    // The path is set as well as passed, as a page would do before scanning.
    h.model->setScanPath(root.string());
    h.model->scanDupFiles(root.string());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return h.model->pageStatus() == Status::scanned; }));
}

}  // namespace

TEST(PLDupFileViewModel, EveryCopyChosenByTheUserGoesToTheTrash) {
    Harness h;
    DiskGroups disk;
    scanSelectedPair(h, disk);
    auto group = (*h.model->originDupFiles())[0];
    // The last copy is marked only after the user said Yes to the question.
    h.model->setFileSelected(*group, group->items()[1], true);
    removeSelected(h);
    EXPECT_TRUE(h.model->changedFiles().empty());
    EXPECT_EQ(h.model->removedCount(), 2u);
    for (const auto& copy : group->items()) EXPECT_FALSE(fs::exists(copy->filePath()));
}

TEST(PLDupFileViewModel, EachHeldBackCopyNamesWhatHappened) {
    struct Case {
        const char* what;
        int edited;   // copy whose content changes after the scan, -1 none
        int deleted;  // copy removed after the scan, -1 none
        const char* reason;
    };
    // Copy 0 is selected, copy 1 is the one kept.
    for (const Case& c : {Case{"the selected copy changed", 0, -1, "changed since the scan"},
                          Case{"the selected copy is gone", -1, 0, "gone"},
                          Case{"the kept copy changed", 1, -1, "no unchanged copy kept"},
                          Case{"the kept copy is gone", -1, 1, "no unchanged copy kept"}}) {
        Harness h;
        DiskGroups disk;
        scanSelectedPair(h, disk);
        const auto copies = (*h.model->originDupFiles())[0]->items();
        if (c.edited >= 0) {
            // "XY" is shorter than the scanned "XYZ", so size alone shows the edit.
            std::ofstream(copies[static_cast<std::size_t>(c.edited)]->filePath()) << "XY";
        }
        if (c.deleted >= 0) fs::remove(copies[static_cast<std::size_t>(c.deleted)]->filePath());
        removeSelected(h);
        // One held-back copy stops the run before the task starts.
        EXPECT_EQ(h.removeTask->starts, 0) << c.what;
        ASSERT_EQ(h.model->changedFiles().size(), 1u) << c.what;
        // The reason lands on the selected copy 0, even when it is the kept copy that changed or
        // vanished.
        EXPECT_EQ(reasonOf(*copies[0]), c.reason) << c.what;
        // Nothing was moved: a copy gone before the removal is not counted as moved by it.
        EXPECT_EQ(h.model->removedCount(), 0u) << c.what;
        EXPECT_FALSE(copies[0]->isRemoved()) << c.what;
    }
}

TEST(PLDupFileViewModel, AFolderCopyEditedBelowItsTopLevelIsHeldBack) {
    Harness h;
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().tmp() / "scan");
    tree.file("A/sub/deep/f.txt", "abc").file("A/g.txt", "g");
    tree.file("B/sub/deep/f.txt", "abc").file("B/g.txt", "g");
    // Dated in the past, so the edit below gives the file another time whatever the clock's grain.
    for (const char* rel : {"A/sub/deep/f.txt", "B/sub/deep/f.txt"})
        tree.modified(rel, platform::Clock::WallTime(std::chrono::seconds(1'700'000'000)));
    scanTree(h, tree.root());
    ASSERT_EQ(h.model->originDupFiles()->size(), 1u);
    auto group = (*h.model->originDupFiles())[0];
    // Folders A and B match as a whole, so the group lists the two folders, not their files.
    ASSERT_EQ(group->items().size(), 2u);
    h.model->autoSelectFiles();
    const auto selected = group->items()[0];
    ASSERT_TRUE(selected->isSelected());
    // Same size, same tree total, the folder's own entry untouched: only the file tells.
    std::ofstream(tree.path(fs::path(selected->filePath()).filename().string() + "/sub/deep/f.txt")) << "xyz";
    removeSelected(h);
    EXPECT_EQ(h.removeTask->starts, 0);
    EXPECT_EQ(reasonOf(*selected), "changed since the scan");
    // The held-back folder stays on disk.
    EXPECT_TRUE(fs::exists(selected->filePath()));
}

TEST(PLDupFileViewModel, AnUnchangedFolderCopyIsMoved) {
    Harness h;
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().tmp() / "scan");
    // Matching folders, each with an untouched relative symlink inside, pass the check and are
    // moved.
    tree.file("A/sub/f.txt", "abc").symlink("A/l", "sub/f.txt");
    tree.file("B/sub/f.txt", "abc").symlink("B/l", "sub/f.txt");
    scanTree(h, tree.root());
    ASSERT_EQ(h.model->originDupFiles()->size(), 1u);
    h.model->autoSelectFiles();
    const auto selected = (*h.model->originDupFiles())[0]->items()[0];
    removeSelected(h);
    EXPECT_TRUE(h.model->changedFiles().empty());
    EXPECT_EQ(h.removeTask->starts, 1);
    EXPECT_FALSE(fs::exists(selected->filePath()));
}

TEST(PLDupFileViewModel, AFileReplacedAfterTheScanListedItIsHeldBack) {
    Harness h;
    kxptest::FixtureTree tree(kxptest::TestEnvironment::current().tmp() / "scan");
    // The "other" files differ, so the folders do not match and the x.txt files form the group.
    tree.file("a/x.txt", "same bytes").file("b/x.txt", "same bytes").file("a/other", "1").file("b/other", "2");
    scanTree(h, tree.root());
    ASSERT_EQ(h.model->originDupFiles()->size(), 1u);
    h.model->autoSelectFiles();
    const auto selected = (*h.model->originDupFiles())[0]->items()[0];
    // The same name and size, another file: a download that came again (another inode).
    const std::string path = selected->filePath();
    std::ofstream(path + ".part") << "same bytes";
    // rename puts a different file at the old path, with the same bytes and size.
    fs::rename(path + ".part", path);
    removeSelected(h);
    EXPECT_EQ(h.removeTask->starts, 0);
    EXPECT_EQ(reasonOf(*selected), "changed since the scan");
    EXPECT_TRUE(fs::exists(path));
}

namespace {

// A copy that notes on which thread, and how often, the disk is asked about it.
class WatchedCopy : public PLFileObject {
public:
    using PLFileObject::PLFileObject;
    // Counts every existence check and the ones made on the main thread; the counters are atomic
    // because checks may run on another thread.
    bool exists() const override {
        ++asked;
        if (platform::dispatch::isMainThread()) ++askedOnMain;
        return PLFileObject::exists();
    }
    mutable std::atomic<int> asked{0};
    mutable std::atomic<int> askedOnMain{0};
};

}  // namespace

TEST(PLDupFileViewModel, TheDiskIsAskedOffTheMainThreadAndOnlyForSelectedGroups) {
    Harness h;
    DiskGroups disk;
    std::vector<std::shared_ptr<WatchedCopy>> chosen, untouched;
    ResultGroups results;
    for (const char* name : {"a", "b"}) {
        std::vector<std::shared_ptr<PLFileInterface>> group;
        for (int i = 0; i < 2; ++i) {
            auto copy = std::make_shared<WatchedCopy>(disk.add(std::string(name) + std::to_string(i) + "/x", name, kJan1));
            // Without a record of the scan the copy is asked whether it is still there.
            copy->setFileAttributes(std::nullopt);
            (std::string(name) == "a" ? chosen : untouched).push_back(copy);
            group.push_back(copy);
        }
        results.push_back(group);
    }
    h.finishScan(results);
    auto group = (*h.model->originDupFiles())[0];
    // Both groups are named x and are one byte each, so which comes first is not fixed; the test
    // works out which one it got.
    ASSERT_EQ(group->items()[0]->fileName(), "x");
    h.model->setFileSelected(*group, group->items()[0], true);
    const auto selectedGroupPath = group->items()[0]->filePath();
    // The selected copy's path decides which set of copies to watch.
    auto& watched = selectedGroupPath.find("/a") != std::string::npos ? chosen : untouched;
    auto& other = &watched == &chosen ? untouched : chosen;
    // Checks made during the scan and publication are discarded.
    for (const auto& copy : chosen) copy->asked = copy->askedOnMain = 0;
    for (const auto& copy : untouched) copy->asked = copy->askedOnMain = 0;
    removeSelected(h);
    int asked = 0;
    for (const auto& copy : watched) {
        asked += copy->asked;
        // Every check for the selected group happens off the main thread.
        EXPECT_EQ(copy->askedOnMain, 0);
    }
    EXPECT_GT(asked, 0);
    // Copies of the group with nothing selected are never checked.
    for (const auto& copy : other) EXPECT_EQ(copy->asked, 0);
}
