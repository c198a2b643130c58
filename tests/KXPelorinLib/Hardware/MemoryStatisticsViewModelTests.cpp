/*
 * Tests how MemoryStatisticsModel turns /proc/meminfo kilobyte figures into page counts and swap
 * bytes. It also tests how MemoryStatisticsViewModel derives byte sizes and percentages from its
 * current sample. Further cases feed counters that contradict each other or overflow, whose
 * figures must stay between zero and the installed memory. A failed reading must empty the view
 * model until the next update succeeds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "HostFixture.h"
#include "KXPelorinLib/Hardware/MemoryStatisticsModel.h"
#include "KXPelorinLib/Hardware/MemoryStatisticsViewModel.h"

using kxptest::HostFixture;

namespace {

constexpr std::int64_t KiB = 1024;

// 8 GiB; every figure a whole number of 4 KiB pages.
const char* const meminfo =
    "MemTotal:        8388608 kB\n"
    "MemFree:         1048576 kB\n"
    "MemAvailable:    3407872 kB\n"
    "Buffers:          131072 kB\n"
    "Cached:          2228224 kB\n"
    "Active:          3145728 kB\n"
    "Inactive:        1572864 kB\n"
    "Active(anon):    2097152 kB\n"
    "Inactive(anon):   524288 kB\n"
    "Active(file):    1048576 kB\n"
    "Inactive(file):  1048576 kB\n"
    "Unevictable:       65536 kB\n"
    "SwapTotal:       2097152 kB\n"
    "SwapFree:        1572864 kB\n"
    "Zswap:             32768 kB\n"
    "Shmem:            262144 kB\n"
    "SReclaimable:     262144 kB\n"
    "SUnreclaim:       131072 kB\n"
    "KernelStack:       16384 kB\n"
    "PageTables:        49152 kB\n";

// This is null when the view model holds no sample, or a sample of another type.
std::shared_ptr<MemoryStatisticsModel> sampleOf(const MemoryStatisticsViewModel& viewModel) {
    return std::dynamic_pointer_cast<MemoryStatisticsModel>(viewModel.statistics());
}

}  // namespace

TEST(MemoryStatisticsViewModel, SamplerMapsLinuxCountersToPageCategories) {
    HostFixture host;
    host.meminfo(meminfo);
    // sample() is called directly, with no view model; with 4 KiB pages, each kB figure divided by
    // 4 gives pages.
    auto sample = std::dynamic_pointer_cast<MemoryStatisticsModel>(MemoryStatisticsModel().sample());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->pageSize, 4096);
    EXPECT_EQ(sample->freeCount, 1048576 / 4);
    EXPECT_EQ(sample->activeCount, (2097152 + 1048576) / 4);
    EXPECT_EQ(sample->inactiveCount, (524288 + 1048576) / 4);
    // Wired pages add Unevictable, SUnreclaim, KernelStack and PageTables: 262144 kB, or 65536
    // pages.
    EXPECT_EQ(sample->wireCount, (65536 + 131072 + 16384 + 49152) / 4);
    EXPECT_EQ(sample->purgeableCount, 0);
    EXPECT_EQ(sample->speculativeCount, 0);
    EXPECT_EQ(sample->compressorPageCount, 32768 / 4);
    // File-backed pages are the active and inactive file memory plus Shmem.
    EXPECT_EQ(sample->externalPageCount, (1048576 + 1048576 + 262144) / 4);
    EXPECT_EQ(sample->internalPageCount, (2097152 + 524288) / 4);
    EXPECT_EQ(sample->xsuTotal, 2097152 * KiB);
    EXPECT_EQ(sample->xsuAvailable, 1572864 * KiB);
    // Swap in use is SwapTotal less SwapFree, kept in bytes.
    EXPECT_EQ(sample->xsuUsed, 524288 * KiB);
    EXPECT_FALSE(sample->timestamp().has_value()) << "the memory sampler sets no timestamp";
}

TEST(MemoryStatisticsViewModel, FiguresComeFromTheCurrentSample) {
    HostFixture host;
    host.meminfo(meminfo);
    MemoryStatisticsViewModel viewModel;
    viewModel.update();
    EXPECT_EQ(viewModel.memorySize(), 8388608 * KiB);
    // App memory is the anonymous memory (2097152 + 524288 kB); cached files are the file-backed
    // memory (2359296 kB).
    EXPECT_EQ(viewModel.appMemorySize(), 2621440 * KiB);
    EXPECT_EQ(viewModel.wiredMemorySize(), 262144 * KiB);
    EXPECT_EQ(viewModel.compressedMemorySize(), 32768 * KiB);
    EXPECT_EQ(viewModel.cachedFileSize(), 2359296 * KiB);
    // 8 GiB less the free (1 GiB) and the cached (2.25 GiB) pages.
    EXPECT_EQ(viewModel.memoryUsed(), 4980736 * KiB);
    // 4980736 kB out of 8388608 kB is 59.375 percent.
    EXPECT_DOUBLE_EQ(viewModel.memoryUsage(), 59.375);
    // Pressure is wired plus compressed memory, 262144 + 32768 = 294912 kB, as a percentage of the
    // total: about 3.5.
    EXPECT_DOUBLE_EQ(viewModel.memoryPressure(), 294912.0 * 100 / 8388608);
    EXPECT_EQ(viewModel.swapUsed(), 524288 * KiB);
    EXPECT_EQ(viewModel.swapSize(), 2097152 * KiB);
    EXPECT_DOUBLE_EQ(viewModel.swapUsage(), 25.0);
}

TEST(MemoryStatisticsViewModel, CountersThatDoNotAddUpNeverWrapTheFigures) {
    // Read at different moments, free and cached memory together exceed the total; anonymous
    // memory alone does too, and the swap area shrank between its two lines.
    HostFixture host;
    host.meminfo(
        "MemTotal:        1048576 kB\n"
        "MemFree:          900000 kB\n"
        "Active(anon):    1200000 kB\n"
        "Active(file):     300000 kB\n"
        "Unevictable:     2000000 kB\n"
        "SwapTotal:        100000 kB\n"
        "SwapFree:         200000 kB\n");
    MemoryStatisticsViewModel viewModel;
    viewModel.update();
    const std::int64_t total = 1048576 * KiB;
    // Free memory (900000 kB) plus file memory (300000 kB) exceeds the 1048576 kB total, so used
    // memory stops at zero. App and wired memory (1200000 and 2000000 kB) are capped at the total.
    // SwapFree above SwapTotal gives zero swap in use.
    EXPECT_EQ(viewModel.memoryUsed(), 0) << "unsigned arithmetic would give almost 2^64";
    EXPECT_EQ(viewModel.memoryUsage(), 0);
    EXPECT_EQ(viewModel.appMemorySize(), total);
    EXPECT_EQ(viewModel.wiredMemorySize(), total);
    EXPECT_EQ(viewModel.cachedFileSize(), 300000 * KiB);
    EXPECT_DOUBLE_EQ(viewModel.memoryPressure(), 100.0);
    EXPECT_EQ(viewModel.swapUsed(), 0);
    EXPECT_EQ(viewModel.swapUsage(), 0);
}

TEST(MemoryStatisticsViewModel, FiguresStayWithinTheInstalledMemory) {
    // A sample whose page size times its counts overflows 64 bits.
    HostFixture host;
    host.meminfo(meminfo);
    MemoryStatisticsViewModel viewModel;
    auto huge = std::make_shared<MemoryStatisticsModel>();
    huge->pageSize = INT64_MAX / 2;
    huge->internalPageCount = 1000;
    huge->purgeableCount = -1000;
    huge->freeCount = -INT64_MAX / 4;
    viewModel.setStatistics(huge);
    // setStatistics swaps in the sample without rereading meminfo, yet the figures stop at its 8
    // GiB. The negative free count pushes used memory up to that cap, and the cached size does not
    // drop below zero.
    EXPECT_EQ(viewModel.appMemorySize(), 8388608 * KiB);
    EXPECT_EQ(viewModel.memoryUsed(), 8388608 * KiB);
    EXPECT_EQ(viewModel.cachedFileSize(), 0);
}

TEST(MemoryStatisticsViewModel, WithoutSwapTheSwapUsageIsZero) {
    HostFixture host;
    host.meminfo("MemTotal: 1024 kB\nMemFree: 512 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    MemoryStatisticsViewModel viewModel;
    viewModel.update();
    EXPECT_EQ(viewModel.swapSize(), 0);
    // A zero swap size gives zero usage rather than a division by zero; 512 of 1024 kB free leaves
    // 50 percent used.
    EXPECT_EQ(viewModel.swapUsage(), 0);
    EXPECT_DOUBLE_EQ(viewModel.memoryUsage(), 50.0);
}

TEST(MemoryStatisticsViewModel, AFailedReadingEmptiesTheViewModelUntilTheNextGoodOne) {
    HostFixture host;
    host.meminfo(meminfo);
    MemoryStatisticsViewModel viewModel;
    viewModel.update();
    ASSERT_NE(sampleOf(viewModel), nullptr);
    const auto used = viewModel.memoryUsed();
    const auto usage = viewModel.memoryUsage();
    ASSERT_GT(used, 0);
    // A value that is not a number makes the reading fail.
    host.meminfo("MemTotal: lots\n");
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
    EXPECT_EQ(viewModel.memoryUsed(), 0);
    EXPECT_EQ(viewModel.appMemorySize(), 0);
    EXPECT_EQ(viewModel.memoryPressure(), 0);
    EXPECT_EQ(viewModel.swapUsage(), 0);

    // The next good reading restores exactly the figures of the first one.
    host.meminfo(meminfo);
    viewModel.update();
    ASSERT_NE(viewModel.statistics(), nullptr);
    EXPECT_EQ(viewModel.memoryUsed(), used);
    EXPECT_DOUBLE_EQ(viewModel.memoryUsage(), usage);
}
