/*
 * Tests the process manager's table of running applications, keyed by pid, against a fixture
 * directory tree that stands in as the host's process files and desktop entries. Entries arrive in
 * two ways. One is registering with a RunningApplications workspace, whose refreshes then report
 * insertions and removals. The other is passing change reports to observeValueForKeyPath by hand.
 * Each entry is a process view model with figures from the moment it is entered. The tests read
 * the table under the manager's lock and check how topNProcesses filters, orders and cuts. The
 * manager is one shared instance, so tests that register end with unregisterObservation.
 */
#include "KXPelorinLib/Hardware/ProcessManager.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "KXPelorinLib/Hardware/ProcessStatisticsModel.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "Platform/HostStatistics.h"
#include "support/FixtureTree.h"
#include "support/ProcFixture.h"
#include "support/TestEnvironment.h"

namespace {

using platform::RunningApplication;
using platform::RunningApplications;
using ViewModelPtr = ProcessManager::ViewModelPtr;

// The fixture host's page size and tick rate. Resident pages and ticks below convert with them: 10
// pages read as 40960 bytes and 250 ticks as 2.5 s.
constexpr std::int64_t pageSize = 4096;
constexpr std::int64_t ticksPerSecond = 100;

class ProcessManagerFixture : public ::testing::Test {
protected:
    // Two desktop entries, Editor and Viewer, whose Exec names match the fixture processes of
    // those names. The host statistics read the same tree with the page size and tick rate above.
    ProcessManagerFixture() : tree(kxptest::TestEnvironment::current().root() / "fs") {
        tree.file("data/applications/editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nIcon=editor\nExec=editor\n");
        tree.file("data/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=viewer\nExec=viewer\n");
        platform::HostStatistics::setCurrent(
            std::make_shared<platform::HostStatistics>(tree.root(), pageSize, ticksPerSecond));
    }

    // Uninstalls the host statistics so no later test reads this fixture's tree.
    ~ProcessManagerFixture() override { platform::HostStatistics::setCurrent(nullptr); }

    // Workspace options that point at the fixture root and data directory and look up executables
    // in /usr/bin, for the current user.
    RunningApplications::Options options() const {
        RunningApplications::Options o;
        o.root = tree.root();
        o.dataDirs = {tree.path("data")};
        o.pathDirs = {"/usr/bin"};
        o.uid = ::getuid();
        return o;
    }

    // Writes one process to the tree with /usr/bin/<exe> as its executable. startTime tells a
    // restarted process with the same pid apart, and the default 1000 matches the start time of
    // applications built by application().
    void process(pid_t pid, const std::string& exe, std::uint64_t startTime = 1000, std::int64_t userTicks = 0,
                 std::int64_t residentPages = 0) {
        kxptest::FixtureProcess p;
        p.pid = pid;
        p.comm = exe;
        p.startTime = startTime;
        p.argv = {exe};
        p.exe = "/usr/bin/" + exe;
        p.userTicks = userTicks;
        p.residentPages = residentPages;
        kxptest::writeFixtureProcess(tree, p);
    }

    // Copies the table while holding the manager's lock, so the test sees one consistent state.
    static std::map<pid_t, ViewModelPtr> table(ProcessManager& manager) {
        std::lock_guard guard(manager.lock());
        return manager.processes();
    }

    // Builds an application from a description directly, with no process scan; its policy decides
    // whether the manager enters it.
    static platform::RunningApplicationPtr application(pid_t pid, platform::ActivationPolicy policy,
                                                       const std::string& name = "App") {
        RunningApplication::Description d;
        d.processIdentifier = pid;
        d.localizedName = name;
        d.activationPolicy = policy;
        d.startTime = 1000;
        return std::make_shared<RunningApplication>(d, kxptest::TestEnvironment::current().root() / "fs");
    }

    kxptest::FixtureTree tree;
};

TEST_F(ProcessManagerFixture, RegistrationEntersEveryRunningApplicationWithARealSample) {
    // 250 user ticks and 10 pages give 2.5 s and 40960 bytes below. Pid 300 has no desktop entry
    // and stays out, leaving two entries.
    process(100, "editor", 1000, 250, 10);
    process(200, "viewer", 1000, 50, 3);
    process(300, "unrelated");
    RunningApplications workspace(options());
    auto& manager = ProcessManager::sharedInstance();
    manager.registerObservation(workspace);

    const auto entries = table(manager);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries.count(100));
    const auto& editor = entries.at(100);
    EXPECT_EQ(editor->pid(), 100);
    EXPECT_EQ(editor->name(), "Editor");
    EXPECT_EQ(editor->icon(), "editor");
    EXPECT_EQ(editor->memoryUsage(), 10 * pageSize);
    const auto sample = std::dynamic_pointer_cast<ProcessStatisticsModel>(editor->statistics());
    ASSERT_TRUE(sample);
    EXPECT_TRUE(sample->timestamp().has_value()) << "a real sample, not the initial zero one";
    EXPECT_DOUBLE_EQ(sample->userTime, 2.5);
    EXPECT_EQ(entries.at(200)->memoryUsage(), 3 * pageSize);
    manager.unregisterObservation();
}

TEST_F(ProcessManagerFixture, FollowsApplicationsThatEndAndStartAgain) {
    process(100, "editor", 1000, 10, 1);
    RunningApplications workspace(options());
    auto& manager = ProcessManager::sharedInstance();
    manager.registerObservation(workspace);
    const auto first = table(manager).at(100);

    // A refresh after the new process appears reports it as an insertion, adding a second entry.
    process(200, "viewer");
    workspace.refresh();
    EXPECT_EQ(table(manager).size(), 2u);

    // Removing pid 100's process files makes the next refresh report its removal.
    kxptest::removeFixtureProcess(tree, 100);
    workspace.refresh();
    auto entries = table(manager);
    EXPECT_FALSE(entries.count(100));
    EXPECT_EQ(entries.size(), 1u);
    const auto firstSample = std::dynamic_pointer_cast<ProcessStatisticsModel>(first->statistics());
    ASSERT_TRUE(firstSample);
    EXPECT_FALSE(firstSample->lastStatistics()) << "the removed entry's chain is cut";

    // The same pid with a later start time, 5000, is a different application.
    process(100, "editor", 5000, 7, 2);
    workspace.refresh();
    entries = table(manager);
    ASSERT_TRUE(entries.count(100));
    EXPECT_NE(entries.at(100), first) << "a restarted application gets a fresh entry";
    EXPECT_EQ(entries.at(100)->memoryUsage(), 2 * pageSize);

    manager.unregisterObservation();
    // Pid 200 vanishes after unregistering, yet both entries remain.
    kxptest::removeFixtureProcess(tree, 200);
    workspace.refresh();
    EXPECT_EQ(table(manager).size(), 2u) << "outside observation the table keeps what it held";
}

TEST_F(ProcessManagerFixture, IgnoresAccessoryApplicationsAndOtherChanges) {
    auto& manager = ProcessManager::sharedInstance();
    RunningApplications::Change change;
    // One insertion report with all three policies. The accessory and prohibited applications are
    // skipped, and only the regular pid 12 is entered.
    change.kind = RunningApplications::ChangeKind::insertion;
    change.newValue = {application(10, platform::ActivationPolicy::accessory),
                       application(11, platform::ActivationPolicy::prohibited),
                       application(12, platform::ActivationPolicy::regular)};
    manager.observeValueForKeyPath("runningApplications", change);
    auto entries = table(manager);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.count(12));

    // A replacement report and a report on another key path both leave the table as it was, with
    // pid 12 still the only entry.
    change.kind = RunningApplications::ChangeKind::replacement;
    change.newValue = {application(13, platform::ActivationPolicy::regular)};
    change.oldValue = {application(12, platform::ActivationPolicy::regular)};
    manager.observeValueForKeyPath("runningApplications", change);
    change.kind = RunningApplications::ChangeKind::insertion;
    manager.observeValueForKeyPath("frontmostApplication", change);
    entries = table(manager);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.count(12));
}

TEST_F(ProcessManagerFixture, AnInitialReportAddsWithoutClearing) {
    auto& manager = ProcessManager::sharedInstance();
    RunningApplications::Change change;
    // A setting report enters pid 42 without any workspace.
    change.kind = RunningApplications::ChangeKind::setting;
    change.newValue = {application(42, platform::ActivationPolicy::regular)};
    manager.observeValueForKeyPath("runningApplications", change);

    process(100, "editor");
    RunningApplications workspace(options());
    // Registering adds the workspace's pid 100 beside pid 42 instead of replacing the table.
    manager.registerObservation(workspace);
    const auto entries = table(manager);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.count(42));
    EXPECT_TRUE(entries.count(100));
    manager.unregisterObservation();
}

TEST_F(ProcessManagerFixture, ARemovalReportForAnOlderApplicationKeepsTheNewerEntry) {
    auto& manager = ProcessManager::sharedInstance();
    process(100, "editor");
    // Two distinct application objects share pid 100; only the one whose removal is reported
    // should lose its entry.
    const auto older = application(100, platform::ActivationPolicy::regular, "Older");
    const auto newer = application(100, platform::ActivationPolicy::regular, "Newer");
    RunningApplications::Change change;
    change.kind = RunningApplications::ChangeKind::insertion;
    change.newValue = {newer};
    manager.observeValueForKeyPath("runningApplications", change);
    change.kind = RunningApplications::ChangeKind::removal;
    change.newValue = {};
    change.oldValue = {older};
    // Reporting the older object's removal leaves the newer object's entry under the same pid.
    manager.observeValueForKeyPath("runningApplications", change);
    ASSERT_TRUE(table(manager).count(100));
    EXPECT_EQ(table(manager).at(100)->name(), "Newer");

    // Reporting the newer object's removal empties the table.
    change.oldValue = {newer};
    manager.observeValueForKeyPath("runningApplications", change);
    EXPECT_TRUE(table(manager).empty());
}

TEST_F(ProcessManagerFixture, AnApplicationThatEndedBeforeItsRemovalReadsZero) {
    process(100, "editor", 1000, 500, 4);
    RunningApplications workspace(options());
    auto& manager = ProcessManager::sharedInstance();
    manager.registerObservation(workspace);
    const auto editor = table(manager).at(100);
    EXPECT_EQ(editor->pid(), 100);

    // The pid now names another process: the application has ended.
    process(100, "editor", 7000, 900, 8);
    {
        // Updates every entry under the manager's lock. The new start time, 7000, tells the view
        // model its application has ended, so it reads as empty: pid 0, no name, zero figures and
        // a failing forced termination.
        std::lock_guard guard(manager.lock());
        for (const auto& [pid, viewModel] : manager.processes())
            viewModel->update();
    }
    EXPECT_EQ(editor->pid(), 0);
    EXPECT_FALSE(editor->name().has_value());
    EXPECT_EQ(editor->cpuUsage(), 0);
    EXPECT_EQ(editor->memoryUsage(), 0);
    EXPECT_FALSE(editor->forceTerminate());
    manager.unregisterObservation();
}

TEST_F(ProcessManagerFixture, TopProcessesFilterSortAndCut) {
    auto& manager = ProcessManager::sharedInstance();
    // Resident pages are the pid times ten, so memory rises with the pid: pid 5 has 50 pages,
    // 204800 bytes.
    for (pid_t pid : {1, 2, 3, 4, 5})
        process(pid, "editor", 1000, 0, pid * 10);
    RunningApplications::Change change;
    change.kind = RunningApplications::ChangeKind::insertion;
    for (pid_t pid : {1, 2, 3, 4, 5})
        change.newValue.push_back(
            application(pid, platform::ActivationPolicy::regular, pid == 2 ? "KXPelorin" : "App"));
    manager.observeValueForKeyPath("runningApplications", change);

    const auto notOurs = [](const ViewModelPtr& model) { return model->name() != "KXPelorin"; };
    const auto byMemory = [](const ViewModelPtr& a, const ViewModelPtr& b) {
        return a->memoryUsage() > b->memoryUsage();
    };
    const auto pids = [](const std::vector<ViewModelPtr>& models) {
        std::vector<pid_t> list;
        for (const auto& model : models)
            list.push_back(model->pid());
        return list;
    };

    // Five candidates minus pid 2 leave four. Asking for three keeps the largest three; asking for
    // five returns only the four there are.
    EXPECT_EQ(pids(manager.topNProcesses(3, notOurs, byMemory)), (std::vector<pid_t>{5, 4, 3}));
    EXPECT_EQ(pids(manager.topNProcesses(5, notOurs, byMemory)), (std::vector<pid_t>{5, 4, 3, 1}));
    const auto onlyThree = [](const ViewModelPtr& model) { return model->pid() >= 3; };
    // Only pids 3, 4 and 5 pass this filter, so asking for five still gives three.
    EXPECT_EQ(manager.topNProcesses(5, onlyThree, byMemory).size(), 3u);
    // Asking for none gives an empty list.
    EXPECT_TRUE(manager.topNProcesses(0, notOurs, byMemory).empty());

    // The view models handed out are the live entries.
    const auto top = manager.topNProcesses(1, notOurs, byMemory);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0], table(manager).at(5));
}

TEST_F(ProcessManagerFixture, TopProcessesAreSortedOnFiguresTakenBeforeTheSort) {
    auto& manager = ProcessManager::sharedInstance();
    RunningApplications::Change change;
    change.kind = RunningApplications::ChangeKind::insertion;
    for (pid_t pid : {1, 2, 3, 4, 5}) {
        process(pid, "editor", 1000, 0, pid * 10);
        change.newValue.push_back(application(pid, platform::ActivationPolicy::regular));
    }
    manager.observeValueForKeyPath("runningApplications", change);

    // The sampling loop writes every entry while the list is being sorted: the order in which the
    // figures went in, largest memory first, no mix of old and new figures.
    bool sampled = false;
    // On its first call the comparator rewrites every process with reversed memory, (6 - pid) * 10
    // pages, and updates all entries, so during the sort pid 1 becomes the largest.
    const auto byMemoryWhileSampling = [&](const ViewModelPtr& a, const ViewModelPtr& b) {
        if (!sampled) {
            sampled = true;
            for (pid_t pid : {1, 2, 3, 4, 5})
                process(pid, "editor", 1000, 0, (6 - pid) * 10);
            for (const auto& [pid, viewModel] : table(manager)) viewModel->update();
        }
        return a->memoryUsage() > b->memoryUsage();
    };
    // A null filter lets all five through.
    const auto top = manager.topNProcesses(5, nullptr, byMemoryWhileSampling);
    ASSERT_TRUE(sampled);
    std::vector<pid_t> pids;
    for (const auto& model : top) pids.push_back(model->pid());
    // The order follows the figures from before the rewrite, with pid 5 largest, and no entry is
    // compared on new figures against another's old ones.
    EXPECT_EQ(pids, (std::vector<pid_t>{5, 4, 3, 2, 1}));
    // What is handed out is the live entry, with the newest figures.
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0], table(manager).at(5));
    // Pid 5 now holds (6 - 5) * 10 = 10 pages, so the list order is the old one while the entries'
    // figures are current.
    EXPECT_EQ(top[0]->memoryUsage(), 10 * pageSize);
}

}  // namespace
