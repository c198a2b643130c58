/*
 * Tests that NetworkStatisticsModel sums /proc/net/dev counters over physical interfaces only and
 * stamps the sample with the FakeClock time. It also tests how NetworkStatisticsViewModel turns
 * two consecutive samples into download and upload speeds. A speed is the sum of each counter's
 * increase over interfaces present in both samples, divided by the seconds between the samples.
 * Interfaces that appear or vanish, and counters that fall, add nothing. A first reading, zero
 * elapsed time or a failed reading gives zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "HostFixture.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsModel.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsViewModel.h"
#include "support/FakeClock.h"

using kxptest::HostFixture;

TEST(NetworkStatisticsViewModel, SamplerAddsUpThePhysicalInterfacesOnly) {
    kxptest::FakeClock clock;
    HostFixture host;
    // lo is left out even though, like usb0, it has no sysfs link here. docker0 and tun0 are left
    // out because their links lead below devices/virtual.
    host.netDev(HostFixture::interface("lo", 9'000'000, 90'000, 9'000'000, 90'000) +
                HostFixture::interface("eth0", 1000, 10, 500, 5) +
                HostFixture::interface("wlan0", 200, 2, 100, 1) +
                HostFixture::interface("docker0", 30, 3, 40, 4) +
                HostFixture::interface("tun0", 70'000, 7, 80'000, 8) +
                HostFixture::interface("usb0", 4, 1, 6, 1));
    // As sysfs links them: physical devices below their bus, the others below devices/virtual.
    host.tree()
        .dir("sys/devices/pci0000:00/0000:00:1f.6/net/eth0")
        .dir("sys/devices/pci0000:00/0000:00:14.3/net/wlan0")
        .dir("sys/devices/virtual/net/docker0")
        .dir("sys/devices/virtual/net/tun0")
        .symlink("sys/class/net/eth0", "../../devices/pci0000:00/0000:00:1f.6/net/eth0")
        .symlink("sys/class/net/wlan0", "../../devices/pci0000:00/0000:00:14.3/net/wlan0")
        .symlink("sys/class/net/docker0", "../../devices/virtual/net/docker0")
        .symlink("sys/class/net/tun0", "../../devices/virtual/net/tun0");
    auto sample = std::dynamic_pointer_cast<NetworkStatisticsModel>(NetworkStatisticsModel().sample());
    ASSERT_NE(sample, nullptr);
    // usb0 has no sysfs entry here: it counts as physical.
    EXPECT_EQ(sample->receivedBytes, 1204);
    EXPECT_EQ(sample->receivedPackets, 13);
    EXPECT_EQ(sample->sentBytes, 606);
    EXPECT_EQ(sample->sentPackets, 7);
    // The totals above come from eth0, wlan0 and usb0. Received: 1000 + 200 + 4 = 1204 bytes and
    // 10 + 2 + 1 = 13 packets. Sent: 500 + 100 + 6 = 606 bytes and 5 + 1 + 1 = 7 packets.
    EXPECT_EQ(sample->interfaces.size(), 3u);
    EXPECT_EQ(sample->interfaces.count("tun0"), 0u);
    ASSERT_TRUE(sample->timestamp().has_value());
    // The timestamp is the FakeClock's starting time, in seconds.
    EXPECT_EQ(sample->timestamp()->secondsSince1970, 1'767'225'600.0);
}

TEST(NetworkStatisticsViewModel, SpeedsAreByteDeltasOverTheInterval) {
    kxptest::FakeClock clock;
    HostFixture host;
    host.netDev(HostFixture::interface("lo", 5000, 50, 5000, 50) + HostFixture::interface("eth0", 1000, 10, 500, 5) +
                HostFixture::interface("wlan0", 200, 2, 100, 1));
    NetworkStatisticsViewModel viewModel;
    viewModel.update();

    clock.advanceSeconds(2.5);
    // lo grows by 900000 bytes each way but is ignored. eth0 and wlan0 add 5000 + 1000 = 6000
    // bytes down and 1000 + 0 up over 2.5 seconds, which gives 2400 and 400 bytes a second.
    host.netDev(HostFixture::interface("lo", 905000, 950, 905000, 950) +
                HostFixture::interface("eth0", 6000, 60, 1500, 15) + HostFixture::interface("wlan0", 1200, 12, 100, 1));
    viewModel.update();
    EXPECT_DOUBLE_EQ(viewModel.averageDownloadSpeed(), 6000.0 / 2.5);
    EXPECT_DOUBLE_EQ(viewModel.averageUploadSpeed(), 1000.0 / 2.5);
}

TEST(NetworkStatisticsViewModel, TheFirstReadingHasNoSpeedYet) {
    kxptest::FakeClock clock;
    HostFixture host;
    host.netDev(HostFixture::interface("eth0", 7'890'000'000, 10, 1'234'567, 5));
    NetworkStatisticsViewModel viewModel;
    viewModel.update();
    // Every interface appeared since the empty start: nothing to pair it with.
    EXPECT_EQ(viewModel.averageDownloadSpeed(), 0);
    EXPECT_EQ(viewModel.averageUploadSpeed(), 0);
}

TEST(NetworkStatisticsViewModel, InterfacesThatAppearVanishOrResetAddNothingThatCycle) {
    using Lines = std::string;
    // Neither interface has a sysfs entry here, so both count as physical.
    const auto eth0 = [](std::int64_t rx, std::int64_t tx) { return HostFixture::interface("eth0", rx, 10, tx, 5); };
    const auto wg0 = [](std::int64_t rx, std::int64_t tx) { return HostFixture::interface("wg0", rx, 10, tx, 5); };
    struct Case {
        const char* what;
        Lines before;
        Lines after;
        double download;  // bytes over the 2-second cycle, per second
        double upload;
    };
    // In the vanished and appeared cases only eth0's increase counts. In the reset case, wg0's
    // received counter falls and adds nothing, while its sent counter still adds 100, so each
    // direction of an interface is judged on its own.
    const Case cases[] = {
        {"both grow", eth0(1000, 500) + wg0(100, 50), eth0(3000, 900) + wg0(300, 150), (2000 + 200) / 2.0,
         (400 + 100) / 2.0},
        {"no traffic", eth0(1000, 500), eth0(1000, 500), 0, 0},
        {"an interface vanished (a tunnel stopped)", eth0(1000, 500) + wg0(2'000'000'000, 900'000),
         eth0(5000, 700), 4000 / 2.0, 200 / 2.0},
        {"an interface appeared", eth0(1000, 500), eth0(1600, 900) + wg0(8'000'000, 4'000'000), 600 / 2.0,
         400 / 2.0},
        {"a counter went down (the driver reset it)", eth0(1000, 500) + wg0(900'000, 800'000),
         eth0(1200, 500) + wg0(100, 800'100), 200 / 2.0, 100 / 2.0},
        {"one interface gone, another new under a new name", wg0(5000, 5000), eth0(9000, 9000), 0, 0},
        {"every interface gone", eth0(1000, 500), "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own clock and host tree, installed afresh and uninstalled at the end
        // of the iteration.
        kxptest::FakeClock clock;
        HostFixture host;
        host.netDev(c.before);
        NetworkStatisticsViewModel viewModel;
        viewModel.update();
        clock.advanceSeconds(2);
        host.netDev(c.after);
        viewModel.update();
        EXPECT_DOUBLE_EQ(viewModel.averageDownloadSpeed(), c.download);
        EXPECT_DOUBLE_EQ(viewModel.averageUploadSpeed(), c.upload);
    }
}

TEST(NetworkStatisticsViewModel, EdgeCasesOfTwoSamples) {
    struct Case {
        const char* what;
        double seconds;
        std::int64_t rx, tx;
        double download, upload;
    } cases[] = {
        {"no traffic", 1.5, 1000, 500, 0, 0},
        {"no time passed", 0, 4000, 900, 0, 0},
        {"the counter went down", 2, 200, 100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxptest::FakeClock clock;
        HostFixture host;
        host.netDev(HostFixture::interface("eth0", 1000, 10, 500, 5));
        NetworkStatisticsViewModel viewModel;
        viewModel.update();
        // Zero seconds gives zero speed rather than a division by zero. Counters below the first
        // reading give zero each way.
        clock.advanceSeconds(c.seconds);
        host.netDev(HostFixture::interface("eth0", c.rx, 10, c.tx, 5));
        viewModel.update();
        EXPECT_DOUBLE_EQ(viewModel.averageDownloadSpeed(), c.download);
        EXPECT_DOUBLE_EQ(viewModel.averageUploadSpeed(), c.upload);
    }
}

TEST(NetworkStatisticsViewModel, AFailedReadingEmptiesTheViewModelUntilTheNextGoodOne) {
    kxptest::FakeClock clock;
    HostFixture host;
    host.netDev(HostFixture::interface("eth0", 1000, 10, 500, 5));
    NetworkStatisticsViewModel viewModel;
    viewModel.update();
    // Without the file, the next update fails.
    host.remove("proc/net/dev");
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
    EXPECT_EQ(viewModel.averageDownloadSpeed(), 0);
    EXPECT_EQ(viewModel.averageUploadSpeed(), 0);

    host.netDev(HostFixture::interface("eth0", 2000, 10, 900, 5));
    viewModel.update();
    ASSERT_NE(viewModel.statistics(), nullptr);
    // After the failure, the speed pairs the last two good readings: 3000 bytes down and 300 bytes
    // up over 1.5 seconds give 2000 and 200 bytes a second.
    clock.advanceSeconds(1.5);
    host.netDev(HostFixture::interface("eth0", 5000, 10, 1200, 5));
    viewModel.update();
    EXPECT_DOUBLE_EQ(viewModel.averageDownloadSpeed(), 2000.0);
    EXPECT_DOUBLE_EQ(viewModel.averageUploadSpeed(), 200.0);
}
