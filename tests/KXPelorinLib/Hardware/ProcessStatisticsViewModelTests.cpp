/*
 * Tests one process view model against a fixture host and a fake clock. Each test builds a running
 * application for a fixture pid, attaches it to the view model's initial sample as the process
 * manager does, and calls update() to take readings. The checks cover how task figures become
 * seconds and bytes, and how CPU usage comes from two readings over the fake interval. They also
 * check that each sample links only to the one before it, and how an ended, replaced or unreadable
 * process empties the view model. The last test terminates a real forked child.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "HostFixture.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsModel.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "Platform/RunningApplications.h"
#include "support/FakeClock.h"
#include "support/ProcFixture.h"

using kxptest::HostFixture;

namespace {

// The fixture pid and start time. An update treats the application as running only while the
// process at this pid has this start time.
constexpr pid_t editorPid = 4242;
constexpr std::int64_t editorStart = 987654;

// Builds the application named Editor with an icon at the given pid and start time, reading the
// host's files under root.
platform::RunningApplicationPtr applicationAt(const std::filesystem::path& root, pid_t pid, std::uint64_t start) {
    platform::RunningApplication::Description description;
    description.processIdentifier = pid;
    description.localizedName = "Editor";
    description.icon = "accessories-text-editor";
    description.startTime = start;
    return std::make_shared<platform::RunningApplication>(description, root);
}

// A view model set up as the process manager does: the application on the initial sample.
std::shared_ptr<ProcessStatisticsViewModel> viewModelFor(const platform::RunningApplicationPtr& application) {
    auto viewModel = std::make_shared<ProcessStatisticsViewModel>();
    std::dynamic_pointer_cast<ProcessStatisticsModel>(viewModel->statistics())->application = application;
    return viewModel;
}

// Null when the view model holds no sample or a sample of another type.
std::shared_ptr<ProcessStatisticsModel> sampleOf(const ProcessStatisticsViewModel& viewModel) {
    return std::dynamic_pointer_cast<ProcessStatisticsModel>(viewModel.statistics());
}

}  // namespace

TEST(ProcessStatisticsViewModel, SamplerReadsTheApplicationsTaskFigures) {
    kxptest::FakeClock clock;
    HostFixture host;
    // 1000 user and 500 system ticks at 100 per second give 10 s and 5 s; 2560 pages of 4096 bytes
    // give the resident size.
    host.process(editorPid, "editor", 1000, 500, editorStart, 2560);
    auto application = applicationAt(host.tree().root(), editorPid, editorStart);
    auto viewModel = viewModelFor(application);
    auto initial = viewModel->statistics();
    viewModel->update();

    auto sample = sampleOf(*viewModel);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->application, application);
    EXPECT_EQ(sample->userTicks, 1000);
    EXPECT_EQ(sample->systemTicks, 500);
    EXPECT_DOUBLE_EQ(sample->userTime, 10.0);
    EXPECT_DOUBLE_EQ(sample->systemTime, 5.0);
    EXPECT_EQ(sample->residentSize, 2560 * 4096);
    EXPECT_EQ(sample->timestamp()->secondsSince1970, 1'767'225'600.0);
    // The new sample links back to the initial one it replaced.
    EXPECT_EQ(sample->lastStatistics(), initial);
    EXPECT_EQ(viewModel->pid(), editorPid);
    EXPECT_EQ(viewModel->name(), "Editor");
    EXPECT_EQ(viewModel->icon(), "accessories-text-editor");
    EXPECT_EQ(viewModel->memoryUsage(), 2560 * 4096);
    // Paired with the all-zero first sample: 15 s over the seconds since the reference date.
    EXPECT_DOUBLE_EQ(viewModel->cpuUsage(), 15.0 * 100 / (1'767'225'600.0 - 978'307'200.0));
}

TEST(ProcessStatisticsViewModel, CpuUsageIsTheProcessorTimeOverTheInterval) {
    struct Case {
        const char* what;
        std::int64_t utime, stime;
        double usage;
    } cases[] = {
        {"one busy core", 1150, 550, 100.0},
        {"idle", 1000, 500, 0.0},
        {"three cores", 1500, 600, 300.0},
        {"quarter of a core", 1040, 510, 25.0},
    };
    // Each case reads 1000 user and 500 system ticks, then the case's figures after 2 fake
    // seconds. One busy core adds 150 + 50 = 200 ticks, 2 s of processor time in 2 s, so 100.
    // Three cores add 500 + 100 = 600 ticks, so 300. A quarter core adds 40 + 10 = 50 ticks, so
    // 25.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxptest::FakeClock clock;
        HostFixture host;
        host.process(editorPid, "editor", 1000, 500, editorStart, 2560);
        auto viewModel = viewModelFor(applicationAt(host.tree().root(), editorPid, editorStart));
        viewModel->update();
        clock.advanceSeconds(2);
        host.process(editorPid, "editor", c.utime, c.stime, editorStart, 3000);
        viewModel->update();
        EXPECT_DOUBLE_EQ(viewModel->cpuUsage(), c.usage);
        EXPECT_EQ(viewModel->memoryUsage(), 3000 * 4096);
        // The chain keeps one step: the latest sample links to the previous one, whose own link is
        // cut.
        EXPECT_EQ(sampleOf(*viewModel)->lastStatistics()->lastStatistics(), nullptr);
    }
}

TEST(ProcessStatisticsViewModel, TerminatedApplicationLeavesTheViewModelEmpty) {
    kxptest::FakeClock clock;
    HostFixture host;
    host.process(editorPid, "editor", 1000, 500, editorStart, 2560);
    auto viewModel = viewModelFor(applicationAt(host.tree().root(), editorPid, editorStart));
    viewModel->update();
    // Removing the process directory ends the application. The next update leaves no sample, every
    // accessor reads empty or zero, and both termination calls fail.
    host.remove("proc/" + std::to_string(editorPid));
    clock.advanceSeconds(1.5);
    viewModel->update();
    EXPECT_EQ(viewModel->statistics(), nullptr);
    EXPECT_EQ(viewModel->pid(), 0);
    EXPECT_EQ(viewModel->name(), std::nullopt);
    EXPECT_EQ(viewModel->icon(), std::nullopt);
    EXPECT_EQ(viewModel->cpuUsage(), 0);
    EXPECT_EQ(viewModel->memoryUsage(), 0);
    EXPECT_FALSE(viewModel->terminate());
    EXPECT_FALSE(viewModel->forceTerminate());
}

TEST(ProcessStatisticsViewModel, PidReusedByAnotherProcessCountsAsTerminated) {
    HostFixture host;
    host.process(editorPid, "editor", 1000, 500, editorStart, 2560);
    auto viewModel = viewModelFor(applicationAt(host.tree().root(), editorPid, editorStart));
    viewModel->update();
    // Same pid with a later start time means another process, so the view model drops its sample.
    host.process(editorPid, "intruder", 5, 5, editorStart + 100, 10);
    viewModel->update();
    EXPECT_EQ(viewModel->statistics(), nullptr);
}

TEST(ProcessStatisticsViewModel, UnreadableTaskFiguresGiveAnUnfilledSample) {
    // The process is still there (its start time matches) but its figures cannot be read.
    kxptest::FakeClock clock;
    HostFixture host;
    host.process(editorPid, "editor", 1000, 500, editorStart, 2560);
    auto application = applicationAt(host.tree().root(), editorPid, editorStart);
    auto viewModel = viewModelFor(application);
    viewModel->update();
    auto previous = viewModel->statistics();
    // The user ticks field is not a number while the start time still matches, so the application
    // counts as running but the reading fails.
    host.tree().file("proc/4242/stat", "4242 (editor) S 1 4242 4242 0 -1 4194560 100 0 0 0 lots 500 0 0 20 0 4 0 " +
                                           std::to_string(editorStart) + " 100000000 2560\n");
    ASSERT_FALSE(application->isTerminated());
    clock.advanceSeconds(1);
    viewModel->update();

    auto unfilled = sampleOf(*viewModel);
    ASSERT_NE(unfilled, nullptr);
    // The unfilled sample keeps its timestamp, one fake second later, and its link to the previous
    // sample, but drops the application and every figure.
    EXPECT_EQ(unfilled->application, nullptr);
    EXPECT_EQ(unfilled->userTicks, 0);
    EXPECT_EQ(unfilled->systemTicks, 0);
    EXPECT_EQ(unfilled->userTime, 0);
    EXPECT_EQ(unfilled->residentSize, 0);
    EXPECT_EQ(unfilled->timestamp()->secondsSince1970, 1'767'225'601.0);
    EXPECT_EQ(unfilled->lastStatistics(), previous);
    // By now the previous sample's own link is cut, keeping the chain at one step.
    EXPECT_EQ(previous->lastStatistics(), nullptr);
    EXPECT_EQ(viewModel->pid(), 0);
    EXPECT_EQ(viewModel->name(), std::nullopt);
    EXPECT_EQ(viewModel->memoryUsage(), 0);

    // Without its application the next reading is unfilled as well, not absent.
    viewModel->update();
    // With no application on the latest sample, a further update again yields an unfilled sample
    // rather than none.
    ASSERT_NE(sampleOf(*viewModel), nullptr);
    EXPECT_EQ(sampleOf(*viewModel)->application, nullptr);
}

TEST(ProcessStatisticsViewModel, TerminateReachesTheRunningApplication) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child waits in pause() forever, so only a signal ends it.
    if (child == 0) {
        for (;;) pause();
    }
    // The real root and the child's live start time make the application match the running child.
    auto viewModel = viewModelFor(applicationAt("/", child, kxptest::liveStartTime(child)));
    viewModel->update();
    ASSERT_EQ(viewModel->pid(), child);
    EXPECT_TRUE(viewModel->terminate());
    int status = 0;
    // Reaping the child shows it was killed by SIGTERM, the signal terminate() sent.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
