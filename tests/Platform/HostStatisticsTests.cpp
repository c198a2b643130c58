/*
 * Tests HostStatistics, which reads CPU, memory, network, power-supply, per-process, mount and
 * volume figures from procfs- and sysfs-style files below a chosen root. Most tests use
 * FixtureTree to build such files in the test's temporary folder, point an instance at that root,
 * and check either the parsed values or that a missing or malformed file gives a failed result.
 * Page size and clock ticks can be passed in so byte and second conversions are deterministic.
 * setCurrent and current swap a process-wide instance, and a few tests read the running system
 * itself.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/HostStatistics.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

using kxptest::FixtureTree;
using platform::HostStatistics;

namespace {

// Each call returns a tree over the same host folder; tests chain file calls on it to lay out
// fixture files.
FixtureTree hostTree() { return FixtureTree(kxptest::TestEnvironment::current().tmp() / "host"); }

// The aggregate cpu line comes first, then one line per processor, then unrelated lines the parser
// must skip. The last two counters on each cpu line are never asserted.
const char* const procStat =
    "cpu  4705 356 584 3699176 2396 12 31 7 0 0\n"
    "cpu0 2000 100 300 1800000 1000 6 15 3 0 0\n"
    "cpu1 2705 256 284 1899176 1396 6 16 4 0 0\n"
    "intr 114930548 113199788 3 0 5 263 0 4 [...]\n"
    "ctxt 1990473\n"
    "btime 1062191376\n"
    "processes 2915\n";

// Values are in kB, so every expected byte count is the kB figure times 1024. Some lines here are
// never asserted, and lines such as zswap are absent on purpose.
const char* const meminfo =
    "MemTotal:       16305312 kB\n"
    "MemFree:         1210444 kB\n"
    "MemAvailable:    9912620 kB\n"
    "Buffers:          412344 kB\n"
    "Cached:          8096012 kB\n"
    "SwapCached:         1024 kB\n"
    "Active:          7422132 kB\n"
    "Inactive:        6054536 kB\n"
    "Active(anon):    4601512 kB\n"
    "Inactive(anon):   356716 kB\n"
    "Active(file):    2820620 kB\n"
    "Inactive(file):  5697820 kB\n"
    "Unevictable:       64548 kB\n"
    "Mlocked:           18204 kB\n"
    "SwapTotal:       2097148 kB\n"
    "SwapFree:        1835004 kB\n"
    "Shmem:            629504 kB\n"
    "SReclaimable:     517980 kB\n"
    "SUnreclaim:       151588 kB\n"
    "KernelStack:       21376 kB\n"
    "PageTables:        61992 kB\n"
    "HugePages_Total:       0\n";

// These are the two column-header lines of /proc/net/dev. A file without them is rejected, as the
// "no header" case shows.
const char* const netDevHeader =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n";

}  // namespace

// States are read in the order user, nice, system, idle, iowait, irq, softirq, steal. For the
// total line that gives 4705, 356, 584, 3699176, 2396, 12, 31, 7. Each cpuN line becomes one
// processors entry in file order.
TEST(HostStatistics, CpuLoadReadsTheTotalAndEveryProcessor) {
    auto tree = hostTree().file("proc/stat", procStat);
    auto load = HostStatistics(tree.root()).cpuLoad();
    ASSERT_TRUE(load.ok()) << load.error().description();
    EXPECT_EQ(load->total.user, 4705);
    EXPECT_EQ(load->total.nice, 356);
    EXPECT_EQ(load->total.system, 584);
    EXPECT_EQ(load->total.idle, 3699176);
    EXPECT_EQ(load->total.iowait, 2396);
    EXPECT_EQ(load->total.irq, 12);
    EXPECT_EQ(load->total.softirq, 31);
    EXPECT_EQ(load->total.steal, 7);
    ASSERT_EQ(load->processors.size(), 2u);
    EXPECT_EQ(load->processors[0].user, 2000);
    EXPECT_EQ(load->processors[1].idle, 1899176);
    EXPECT_EQ(load->processors[1].steal, 4);
}

TEST(HostStatistics, CpuLoadOfAnOldKernelWithFourStatesLeavesTheRestZero) {
    // Only four states are given; this is accepted with the rest set to zero, while the two-state
    // line in the next test is rejected.
    auto tree = hostTree().file("proc/stat", "cpu 10 20 30 40\ncpu0 10 20 30 40\n");
    auto load = HostStatistics(tree.root()).cpuLoad();
    ASSERT_TRUE(load.ok());
    EXPECT_EQ(load->total.idle, 40);
    EXPECT_EQ(load->total.iowait, 0);
    EXPECT_EQ(load->total.steal, 0);
}

TEST(HostStatistics, CpuLoadFailsOnAMissingOrGarbledFile) {
    struct Case {
        const char* what;
        const char* content;  // nullptr: no file
    } cases[] = {
        {"missing", nullptr},
        {"no cpu line", "intr 1 2 3\nctxt 5\n"},
        {"letters", "cpu  12 x 4 5\n"},
        {"too few states", "cpu  12 3\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder named after it, so fixtures from earlier cases cannot leak
        // in. The proc folder is always created, so the "missing" case checks an absent file
        // rather than an absent folder.
        auto tree = FixtureTree(kxptest::TestEnvironment::current().tmp() / c.what);
        tree.dir("proc");
        if (c.content) tree.file("proc/stat", c.content);
        EXPECT_FALSE(HostStatistics(tree.root()).cpuLoad().ok());
    }
}

TEST(HostStatistics, MemoryReadsTheCountersInBytes) {
    auto tree = hostTree().file("proc/meminfo", meminfo);
    auto memory = HostStatistics(tree.root()).memory();
    ASSERT_TRUE(memory.ok()) << memory.error().description();
    // For example, 16305312 kB times 1024 is 16696639488 bytes.
    EXPECT_EQ(memory->memTotal, 16305312LL * 1024);
    EXPECT_EQ(memory->memFree, 1210444LL * 1024);
    EXPECT_EQ(memory->activeAnon, 4601512LL * 1024);
    EXPECT_EQ(memory->inactiveAnon, 356716LL * 1024);
    EXPECT_EQ(memory->activeFile, 2820620LL * 1024);
    EXPECT_EQ(memory->inactiveFile, 5697820LL * 1024);
    EXPECT_EQ(memory->unevictable, 64548LL * 1024);
    EXPECT_EQ(memory->sReclaimable, 517980LL * 1024);
    EXPECT_EQ(memory->sUnreclaim, 151588LL * 1024);
    EXPECT_EQ(memory->kernelStack, 21376LL * 1024);
    EXPECT_EQ(memory->pageTables, 61992LL * 1024);
    EXPECT_EQ(memory->swapTotal, 2097148LL * 1024);
    EXPECT_EQ(memory->swapFree, 1835004LL * 1024);
    EXPECT_EQ(memory->zswap, 0) << "a line this kernel lacks reads 0";
}

TEST(HostStatistics, MemoryFailsOnAMissingOrGarbledFile) {
    struct Case {
        const char* what;
        const char* content;
    } cases[] = {
        {"missing", nullptr},
        {"no total", "MemFree: 100 kB\n"},
        {"letters", "MemTotal: 100 kB\nMemFree: lots kB\n"},
        {"negative", "MemTotal: 100 kB\nMemFree: -5 kB\n"},
        {"overflow", "MemTotal: 9223372036854775807 kB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = FixtureTree(kxptest::TestEnvironment::current().tmp() / c.what);
        tree.dir("proc");
        if (c.content) tree.file("proc/meminfo", c.content);
        HostStatistics host(tree.root());
        EXPECT_FALSE(host.memory().ok());
    }
}

TEST(HostStatistics, PhysicalMemoryIsMemTotalAndZeroWhenUnreadable) {
    auto tree = hostTree().file("proc/meminfo", meminfo);
    EXPECT_EQ(HostStatistics(tree.root()).physicalMemory(), 16305312LL * 1024);
    // A root with no meminfo gives 0 from physicalMemory, not an error result.
    EXPECT_EQ(HostStatistics(tree.path("nowhere")).physicalMemory(), 0);
}

TEST(HostStatistics, NetworkListsEveryInterfaceButLoopback) {
    // The interface name ends at the colon, so "wlan0:42" parses with no space after it. Received
    // bytes and packets are the first two numbers and sent bytes and packets the ninth and tenth;
    // for eth0 that gives 123456789, 100200, 9876543 and 80100. Loopback is dropped, leaving eth0
    // and wlan0 in file order.
    auto tree = hostTree().file(
        "proc/net/dev",
        std::string(netDevHeader) +
            "    lo: 5000000   40000    0    0    0     0          0         0  5000000   40000    0    0    0     0       0          0\n"
            "  eth0: 123456789 100200   1    2    0     0          0        17   9876543   80100    0    0    0     0       0          0\n"
            "wlan0:42 7 0 0 0 0 0 0 24 3 0 0 0 0 0 0\n");
    auto interfaces = HostStatistics(tree.root()).networkInterfaces();
    ASSERT_TRUE(interfaces.ok()) << interfaces.error().description();
    ASSERT_EQ(interfaces->size(), 2u);
    const auto& eth = (*interfaces)[0];
    EXPECT_EQ(eth.name, "eth0");
    EXPECT_EQ(eth.receivedBytes, 123456789);
    EXPECT_EQ(eth.receivedPackets, 100200);
    EXPECT_EQ(eth.sentBytes, 9876543);
    EXPECT_EQ(eth.sentPackets, 80100);
    const auto& wlan = (*interfaces)[1];
    EXPECT_EQ(wlan.name, "wlan0");
    EXPECT_EQ(wlan.receivedBytes, 42);
    EXPECT_EQ(wlan.receivedPackets, 7);
    EXPECT_EQ(wlan.sentBytes, 24);
    EXPECT_EQ(wlan.sentPackets, 3);
}

TEST(HostStatistics, NetworkWithOnlyLoopbackHasNoInterfaces) {
    auto tree = hostTree().file("proc/net/dev", std::string(netDevHeader) +
                                                    "lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    auto interfaces = HostStatistics(tree.root()).networkInterfaces();
    ASSERT_TRUE(interfaces.ok());
    EXPECT_TRUE(interfaces->empty());
}

TEST(HostStatistics, NetworkFailsOnAMissingOrGarbledFile) {
    struct Case {
        const char* what;
        const char* content;
    } cases[] = {
        {"missing", nullptr},
        {"no header", "eth0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"},
        {"short line", "a|b\nc|d\neth0: 1 1 0 0 0 0 0 0 1 1\n"},
        {"letters", "a|b\nc|d\neth0: 1 1 0 0 0 0 0 0 x 1 0 0 0 0 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tree = FixtureTree(kxptest::TestEnvironment::current().tmp() / c.what);
        tree.dir("proc/net");
        if (c.content) tree.file("proc/net/dev", c.content);
        EXPECT_FALSE(HostStatistics(tree.root()).networkInterfaces().ok());
    }
}

TEST(HostStatistics, PowerSourcesReadTheBatteryAndTheAdapter) {
    auto tree = hostTree();
    // sysfs values are kept in their raw units. serial_number is trimmed to "4711". Files not
    // provided, such as charge_now, current_now and health, come back as empty optionals or empty
    // strings. AC/online of 1 sets externalPowerOnline.
    tree.file("sys/class/power_supply/AC/type", "Mains\n")
        .file("sys/class/power_supply/AC/online", "1\n")
        .file("sys/class/power_supply/BAT0/type", "Battery\n")
        .file("sys/class/power_supply/BAT0/present", "1\n")
        .file("sys/class/power_supply/BAT0/status", "Charging\n")
        .file("sys/class/power_supply/BAT0/capacity", "57\n")
        .file("sys/class/power_supply/BAT0/energy_now", "28500000\n")
        .file("sys/class/power_supply/BAT0/energy_full", "50000000\n")
        .file("sys/class/power_supply/BAT0/energy_full_design", "57000000\n")
        .file("sys/class/power_supply/BAT0/cycle_count", "312\n")
        .file("sys/class/power_supply/BAT0/voltage_now", "12600000\n")
        .file("sys/class/power_supply/BAT0/power_now", "15000000\n")
        .file("sys/class/power_supply/BAT0/temp", "312\n")
        .file("sys/class/power_supply/BAT0/serial_number", "  4711 \n")
        .file("sys/class/power_supply/BAT0/model_name", "5B10W13930\n")
        .file("sys/class/power_supply/BAT0/manufacturer", "SMP\n");
    auto sources = HostStatistics(tree.root()).powerSources();
    ASSERT_EQ(sources.batteries.size(), 1u);
    EXPECT_EQ(sources.externalPowerOnline, true);
    const auto& b = sources.batteries[0];
    EXPECT_EQ(b.name, "BAT0");
    EXPECT_EQ(b.type, "Battery");
    EXPECT_EQ(b.status, "Charging");
    EXPECT_EQ(b.present, true);
    EXPECT_EQ(b.capacity, 57);
    EXPECT_EQ(b.energyNow, 28500000);
    EXPECT_EQ(b.energyFull, 50000000);
    EXPECT_EQ(b.energyFullDesign, 57000000);
    EXPECT_EQ(b.cycleCount, 312);
    EXPECT_EQ(b.voltageNow, 12600000);
    EXPECT_EQ(b.powerNow, 15000000);
    EXPECT_EQ(b.temperature, 312);
    EXPECT_EQ(b.serialNumber, "4711");
    EXPECT_EQ(b.modelName, "5B10W13930");
    EXPECT_EQ(b.manufacturer, "SMP");
    EXPECT_FALSE(b.chargeNow.has_value());
    EXPECT_FALSE(b.currentNow.has_value());
    EXPECT_TRUE(b.health.empty());
}

TEST(HostStatistics, PowerSourcesListBatteriesByNameAndAnyOnlineAdapterCounts) {
    auto tree = hostTree();
    tree.file("sys/class/power_supply/BAT1/type", "Battery\n")
        .file("sys/class/power_supply/BAT0/type", "Battery\n")
        .file("sys/class/power_supply/AC/type", "Mains\n")
        .file("sys/class/power_supply/AC/online", "0\n")
        .file("sys/class/power_supply/ucsi-source-psy-USBC000:001/type", "USB\n")
        .file("sys/class/power_supply/ucsi-source-psy-USBC000:001/online", "1\n")
        .file("sys/class/power_supply/hidpp_battery_0/type", "Battery\n");
    // Batteries are chosen by their type file and sorted by name, so BAT0 comes before BAT1 even
    // though BAT1 was created first, and hidpp_battery_0 comes third. AC is offline but the USB
    // supply is online, and one online adapter is enough for true.
    auto sources = HostStatistics(tree.root()).powerSources();
    ASSERT_EQ(sources.batteries.size(), 3u);
    EXPECT_EQ(sources.batteries[0].name, "BAT0");
    EXPECT_EQ(sources.batteries[1].name, "BAT1");
    EXPECT_EQ(sources.externalPowerOnline, true);
}

TEST(HostStatistics, PowerSourcesWithoutBatteryOrPowerSupplyClassAreEmpty) {
    auto adapterOnly = FixtureTree(kxptest::TestEnvironment::current().tmp() / "desktop");
    adapterOnly.file("sys/class/power_supply/AC/type", "Mains\n").file("sys/class/power_supply/AC/online", "0\n");
    auto desktop = HostStatistics(adapterOnly.root()).powerSources();
    EXPECT_TRUE(desktop.batteries.empty());
    // A folder with only an offline adapter gives false. A root with no power_supply class at all,
    // checked next, leaves externalPowerOnline unset, so "no adapter information" stays distinct
    // from "offline".
    EXPECT_EQ(desktop.externalPowerOnline, false);

    auto bare = FixtureTree(kxptest::TestEnvironment::current().tmp() / "bare");
    auto none = HostStatistics(bare.root()).powerSources();
    EXPECT_TRUE(none.batteries.empty());
    EXPECT_FALSE(none.externalPowerOnline.has_value());
}

TEST(HostStatistics, ProcessSampleReadsTheTaskFigures) {
    // The command name holds blanks and a parenthesis; rsslim (field 25) exceeds the signed range.
    auto tree = hostTree().file(
        "proc/4242/stat",
        "4242 (Web Content) (2)) S 4100 4242 4100 0 -1 4194560 57012 0 12 0 1234 567 0 0 20 0 27 0 "
        "987654 3563708416 51200 18446744073709551615 1 1 0 0 0 0 0 4096 1260 0 0 0 17 3 0 0 0 0 0\n");
    // The command name runs from the first '(' to the last ')'. Counting fields after it: 3 is S,
    // 4 is 4100, 14 and 15 are 1234 and 567, 20 is 27 threads, 22 is 987654 and 24 is 51200 pages.
    // With a 16384-byte page and 250 ticks per second, that gives 838860800 resident bytes, 4.936
    // s user time and 2.268 s system time.
    HostStatistics host(tree.root(), 16384, 250);
    auto sample = host.processSample(4242);
    ASSERT_TRUE(sample.ok()) << sample.error().description();
    EXPECT_EQ(sample->pid, 4242);
    EXPECT_EQ(sample->name, "Web Content) (2)");
    EXPECT_EQ(sample->state, 'S');
    EXPECT_EQ(sample->parent, 4100);
    EXPECT_EQ(sample->userTicks, 1234);
    EXPECT_EQ(sample->systemTicks, 567);
    EXPECT_EQ(sample->threads, 27);
    EXPECT_EQ(sample->startTicks, 987654);
    EXPECT_EQ(sample->residentSize, 51200LL * 16384);
    EXPECT_DOUBLE_EQ(sample->userTime, 1234.0 / 250);
    EXPECT_DOUBLE_EQ(sample->systemTime, 567.0 / 250);
}

TEST(HostStatistics, ProcessSampleFailsForAGoneOrGarbledProcess) {
    auto tree = hostTree()
                    .file("proc/10/stat", "10 (x) S 1 2 3\n")
                    .file("proc/11/stat", "11 no name S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 1 1\n")
                    .file("proc/12/stat", "12 (x) S 1 1 1 0 -1 0 0 0 0 0 one 1 0 0 20 0 1 0 5 1 1\n");
    HostStatistics host(tree.root());
    // 0 and -3 are not valid pids. 9 has no stat file. 10 has too few fields. 11 has no
    // parenthesized name. 12 has a word where user ticks should be.
    for (pid_t pid : {0, -3, 9, 10, 11, 12}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(host.processSample(pid).ok());
    }
}

TEST(HostStatistics, PageSizeAndClockTicksDefaultToTheRunningSystem) {
    // With no arguments the root is "/", and page size and tick rate come from sysconf.
    HostStatistics host;
    EXPECT_EQ(host.root(), "/");
    EXPECT_EQ(host.pageSize(), sysconf(_SC_PAGESIZE));
    EXPECT_EQ(host.clockTicksPerSecond(), sysconf(_SC_CLK_TCK));
    HostStatistics injected("/", 65536, 1000);
    EXPECT_EQ(injected.pageSize(), 65536);
    EXPECT_EQ(injected.clockTicksPerSecond(), 1000);
}

TEST(HostStatistics, CurrentIsTheInstalledInstanceOrTheRealSystem) {
    auto fixture = std::make_shared<HostStatistics>("/fixture");
    HostStatistics::setCurrent(fixture);
    EXPECT_EQ(HostStatistics::current(), fixture);
    // Installing nullptr does not leave current empty; it falls back to an instance rooted at "/".
    HostStatistics::setCurrent(nullptr);
    EXPECT_EQ(HostStatistics::current()->root(), "/");
}

// This reads the real host, so it needs a procfs-style system with at least one processor and a
// readable stat file for the test process.
TEST(HostStatistics, ReadsTheRunningSystem) {
    HostStatistics host;
    auto load = host.cpuLoad();
    ASSERT_TRUE(load.ok()) << load.error().description();
    EXPECT_GE(load->processors.size(), 1u);
    EXPECT_GT(host.physicalMemory(), 0);
    EXPECT_TRUE(host.networkInterfaces().ok());
    auto self = host.processSample(getpid());
    ASSERT_TRUE(self.ok()) << self.error().description();
    EXPECT_GT(self->residentSize, 0);
    EXPECT_GE(self->threads, 1);
}

namespace {

// Each line follows the mountinfo layout: mount id, parent id, major:minor, root, mount point,
// options, optional fields, a dash, file system type, source and super options. "\040" is an
// escaped space, so entry 31 mounts on "/home/shared data". /home is mounted twice, and the last
// line has too few fields to parse.
const char* const kMountTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "30 22 8:2 / /home rw,relatime shared:7 - ext4 /dev/sda2 rw\n"
    "31 30 8:3 / /home/shared\\040data rw - ext4 /dev/sda3 rw\n"
    "32 22 8:4 / /homework rw - ext4 /dev/sda4 rw\n"
    "40 22 254:0 / /home rw - btrfs /dev/mapper/vg-home rw\n"
    "garbled line\n";

}  // namespace

TEST(HostStatistics, TheMountHoldingAPathIsTheDeepestAndTheLastOnItsPoint) {
    auto tree = hostTree();
    tree.file("proc/self/mountinfo", kMountTable);
    const platform::HostStatistics host(tree.root());
    const auto mounts = host.mounts();
    ASSERT_TRUE(mounts);
    EXPECT_EQ(mounts->size(), 6u) << "the garbled line is left out";

    const struct {
        const char* path;
        const char* mountPoint;
        const char* source;
        unsigned major, minor;
    } cases[] = {
        {"/", "/", "/dev/sda1", 8, 1},
        {"/usr/bin", "/", "/dev/sda1", 8, 1},
        // The later mount on /home hides the earlier one.
        {"/home/user", "/home", "/dev/mapper/vg-home", 254, 0},
        {"/home", "/home", "/dev/mapper/vg-home", 254, 0},
        {"/home/user/../shared data/x", "/home/shared data", "/dev/sda3", 8, 3},
        // A name that only starts like a mount point is not below it.
        {"/homework2/user", "/", "/dev/sda1", 8, 1},
        {"/homework/user", "/homework", "/dev/sda4", 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Matching goes by whole path components and picks the longest matching mount point, with
        // a later entry winning over an earlier one on the same point. ".." is resolved first, so
        // "/home/user/../shared data/x" lands on "/home/shared data". "/homework2" only shares a
        // prefix with "/homework" and so falls back to "/".
        const auto mount = host.mountHolding(c.path);
        ASSERT_TRUE(mount.has_value());
        EXPECT_EQ(mount->mountPoint, c.mountPoint);
        EXPECT_EQ(mount->source, c.source);
        EXPECT_EQ(mount->major, c.major);
        EXPECT_EQ(mount->minor, c.minor);
    }
}

TEST(HostStatistics, NoMountTableHoldsNothing) {
    auto tree = hostTree();
    tree.dir("proc");
    const platform::HostStatistics host(tree.root());
    // With no mountinfo file the table read fails, and every lookup finds no mount.
    EXPECT_FALSE(host.mounts());
    EXPECT_FALSE(host.mountHolding("/home/user").has_value());
}

TEST(HostStatistics, VolumeSpaceIsTheFileSystemsSizeAndWhatAUserMayStillWrite) {
    const auto folder = kxptest::TestEnvironment::current().tmp();
    struct statvfs info {};
    ASSERT_EQ(::statvfs(folder.c_str(), &info), 0);
    const platform::HostStatistics host;
    const auto space = host.volumeSpace(folder);
    ASSERT_TRUE(space);
    // The expected total is recomputed from statvfs as fragment count times fragment size.
    // Available space may be less than the total because part of it can be reserved.
    EXPECT_EQ(space->totalBytes, static_cast<std::int64_t>(info.f_blocks * info.f_frsize));
    EXPECT_GT(space->totalBytes, 0);
    EXPECT_LE(space->availableBytes, space->totalBytes);
    // A folder that does not exist gives no result rather than the space of an enclosing volume.
    EXPECT_FALSE(host.volumeSpace(folder / "no/such/folder"));
}
