/*
 * Tests a processor usage view model against counters planted with HostFixture. Each test plants
 * counters, calls update, then reads userUsage, systemUsage and totalUsage, which are percentages
 * of the change in total ticks between the held sample and the new one. The sampler folds nice
 * into user, irq, softirq and steal into system, and iowait into idle. Before any update the view
 * model holds an all-zero sample, so the first update measures from start-up.
 */
#include <gtest/gtest.h>

#include <memory>

#include "HostFixture.h"
#include "KXPelorinLib/Hardware/ProcessorStatisticsModel.h"
#include "KXPelorinLib/Hardware/ProcessorStatisticsViewModel.h"
#include "support/FakeClock.h"

using kxptest::HostFixture;

namespace {

// Casts the held statistics to the processor sample; the first test asserts the cast is not null,
// so a new view model holds a processor sample and not the base type.
std::shared_ptr<ProcessorStatisticsModel> sampleOf(const ProcessorStatisticsViewModel& viewModel) {
    return std::dynamic_pointer_cast<ProcessorStatisticsModel>(viewModel.statistics());
}

}  // namespace

TEST(ProcessorStatisticsViewModel, StartsWithAnAllZeroSample) {
    ProcessorStatisticsViewModel viewModel;
    auto sample = sampleOf(viewModel);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->userTicks, 0);
    EXPECT_EQ(sample->systemTicks, 0);
    EXPECT_EQ(sample->idleTicks, 0);
    EXPECT_FALSE(sample->timestamp().has_value());
    EXPECT_EQ(viewModel.totalUsage(), 0) << "zero over zero reads as 0";
}

TEST(ProcessorStatisticsViewModel, SamplerFoldsLinuxStatesIntoUserSystemAndIdle) {
    kxptest::FakeClock clock;
    HostFixture host;
    host.cpu(/*user*/ 4705, /*nice*/ 356, /*system*/ 584, /*idle*/ 3699176, /*iowait*/ 2396, /*irq*/ 12,
             /*softirq*/ 31, /*steal*/ 7);
    // Samples from a fresh model with no view model, so the tick sums and the timestamp come from
    // this one reading; the timestamp is the fake clock's current time.
    auto sample = std::dynamic_pointer_cast<ProcessorStatisticsModel>(ProcessorStatisticsModel().sample());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->userTicks, 4705 + 356);
    EXPECT_EQ(sample->systemTicks, 584 + 12 + 31 + 7);
    EXPECT_EQ(sample->idleTicks, 3699176 + 2396);
    ASSERT_TRUE(sample->timestamp().has_value());
    EXPECT_EQ(sample->timestamp()->secondsSince1970, 1'767'225'600.0);
}

TEST(ProcessorStatisticsViewModel, FirstUpdateGivesTheAveragesSinceStartUp) {
    HostFixture host;
    // User 600, system 300 and idle 9000 plus iowait 100 make 10000 ticks against the all-zero
    // start, so user reads 6%, system 3% and total 9%.
    host.cpu(600, 0, 300, 9000, 100);
    ProcessorStatisticsViewModel viewModel;
    viewModel.update();
    EXPECT_DOUBLE_EQ(viewModel.userUsage(), 6.0);
    EXPECT_DOUBLE_EQ(viewModel.systemUsage(), 3.0);
    EXPECT_DOUBLE_EQ(viewModel.totalUsage(), 9.0);
}

TEST(ProcessorStatisticsViewModel, UsagesComeFromTheTickDeltasOfTwoSamples) {
    struct Case {
        const char* what;
        std::int64_t user, nice, system, idle, iowait, irq, softirq, steal;
        double userUsage, systemUsage, totalUsage;
    } cases[] = {
        // From (1000, 50, 400, 20000, 100, 10, 20, 5): +340 user (300 + nice 40), +160 system (100 + irq 20 +
        // softirq 30 + steal 10), +500 idle (450 + iowait 50).
        {"busy", 1300, 90, 500, 20450, 150, 30, 50, 15, 34.0, 16.0, 50.0},
        {"identical counters", 1000, 50, 400, 20000, 100, 10, 20, 5, 0.0, 0.0, 0.0},
        {"only idle", 1000, 50, 400, 21000, 100, 10, 20, 5, 0.0, 0.0, 0.0},
        {"only niced work", 1000, 150, 400, 20100, 100, 10, 20, 5, 50.0, 0.0, 50.0},
        {"only stolen time", 1000, 50, 400, 20100, 100, 10, 20, 105, 0.0, 50.0, 50.0},
        // A counter that goes down is not clamped.
        {"user counter went down", 900, 50, 400, 20300, 100, 10, 20, 5, -50.0, 0.0, -50.0},
    };
    // Each case gets its own host and view model; the first update takes the shared baseline, the
    // second the case's counters. Only idle: +1000 idle and nothing else gives 0%. Niced: +100
    // nice and +100 idle give 100 of 200 ticks, so 50% user.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostFixture host;
        host.cpu(1000, 50, 400, 20000, 100, 10, 20, 5);
        ProcessorStatisticsViewModel viewModel;
        viewModel.update();
        host.cpu(c.user, c.nice, c.system, c.idle, c.iowait, c.irq, c.softirq, c.steal);
        viewModel.update();
        // Stolen time: +100 steal and +100 idle give 50% system. User went down: -100 user against
        // +300 idle is -100 of 200 ticks, so -50%.
        EXPECT_DOUBLE_EQ(viewModel.userUsage(), c.userUsage);
        EXPECT_DOUBLE_EQ(viewModel.systemUsage(), c.systemUsage);
        EXPECT_DOUBLE_EQ(viewModel.totalUsage(), c.totalUsage);
    }
}

// One of four processors busy with a niced build for one second (100 ticks) while the others idle.
TEST(ProcessorStatisticsViewModel, NicedWorkOnOneOfFourProcessorsReadsAQuarter) {
    HostFixture host;
    host.cpu(5000, 2000, 1000, 80000);
    ProcessorStatisticsViewModel viewModel;
    viewModel.update();
    // Nice +100 and idle +300 make 400 ticks, so 100 of 400 is 25% for user and total.
    host.cpu(5000, 2100, 1000, 80300);
    viewModel.update();
    EXPECT_DOUBLE_EQ(viewModel.totalUsage(), 25.0);
    EXPECT_DOUBLE_EQ(viewModel.userUsage(), 25.0);
    EXPECT_DOUBLE_EQ(viewModel.systemUsage(), 0.0);
}

TEST(ProcessorStatisticsViewModel, AFailedReadingEmptiesTheViewModelUntilTheNextGoodOne) {
    HostFixture host;
    host.cpu(1000, 0, 400, 20000);
    ProcessorStatisticsViewModel viewModel;
    viewModel.update();
    // A cpu line with no numbers makes the sample fail; the view model then holds no statistics
    // and every usage reads 0.
    host.tree().file("proc/stat", "cpu  garbled\n");
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
    EXPECT_EQ(viewModel.userUsage(), 0);
    EXPECT_EQ(viewModel.systemUsage(), 0);
    EXPECT_EQ(viewModel.totalUsage(), 0);

    // The next good reading shows figures again: first since start-up, then over the cycle.
    host.cpu(2000, 0, 800, 40000);
    // Unlike the base view model, this one samples again after a failure and measures from zero:
    // 2000 user plus 800 system of 42800 ticks.
    viewModel.update();
    ASSERT_NE(viewModel.statistics(), nullptr);
    EXPECT_DOUBLE_EQ(viewModel.totalUsage(), 2800.0 * 100 / 42800);
    host.cpu(2600, 0, 1000, 40200);
    // Deltas of +600 user, +200 system and +200 idle make 1000 ticks, so 80% total and 60% user.
    viewModel.update();
    EXPECT_DOUBLE_EQ(viewModel.totalUsage(), 80.0);
    EXPECT_DOUBLE_EQ(viewModel.userUsage(), 60.0);
}

TEST(ProcessorStatisticsViewModel, SharedInstanceIsOneObject) {
    // sharedInstance hands back the same object on each call.
    EXPECT_EQ(&ProcessorStatisticsViewModel::sharedInstance(), &ProcessorStatisticsViewModel::sharedInstance());
}
