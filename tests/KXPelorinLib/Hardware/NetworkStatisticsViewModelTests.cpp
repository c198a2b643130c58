#include <gtest/gtest.h>

#include <memory>

#include "HostFixture.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsModel.h"
#include "KXPelorinLib/Hardware/NetworkStatisticsViewModel.h"
#include "support/FakeClock.h"

using kxptest::HostFixture;

TEST(NetworkStatisticsViewModel, SamplerAddsUpEveryInterfaceButLoopback) {
    kxptest::FakeClock clock;
    HostFixture host;
    host.netDev(HostFixture::interface("lo", 9'000'000, 90'000, 9'000'000, 90'000) +
                HostFixture::interface("eth0", 1000, 10, 500, 5) +
                HostFixture::interface("wlan0", 200, 2, 100, 1) +
                HostFixture::interface("docker0", 30, 3, 40, 4));
    auto sample = std::dynamic_pointer_cast<NetworkStatisticsModel>(NetworkStatisticsModel().sample());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->receivedBytes, 1230);
    EXPECT_EQ(sample->receivedPackets, 15);
    EXPECT_EQ(sample->sentBytes, 640);
    EXPECT_EQ(sample->sentPackets, 10);
    ASSERT_TRUE(sample->timestamp().has_value());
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
    host.netDev(HostFixture::interface("lo", 905000, 950, 905000, 950) +
                HostFixture::interface("eth0", 6000, 60, 1500, 15) + HostFixture::interface("wlan0", 1200, 12, 100, 1));
    viewModel.update();
    EXPECT_DOUBLE_EQ(viewModel.averageDownloadSpeed(), 6000.0 / 2.5);
    EXPECT_DOUBLE_EQ(viewModel.averageUploadSpeed(), 1000.0 / 2.5);
}

TEST(NetworkStatisticsViewModel, FirstSpeedsDivideByTheSecondsSinceTheReferenceDate) {
    kxptest::FakeClock clock;
    HostFixture host;
    host.netDev(HostFixture::interface("eth0", 7'890'000'000, 10, 1'234'567, 5));
    NetworkStatisticsViewModel viewModel;
    viewModel.update();
    const double sinceReference = 1'767'225'600.0 - 978'307'200.0;
    EXPECT_DOUBLE_EQ(viewModel.averageDownloadSpeed(), 7'890'000'000.0 / sinceReference);
    EXPECT_DOUBLE_EQ(viewModel.averageUploadSpeed(), 1'234'567.0 / sinceReference);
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
        {"interface went away", 2, 200, 100, -400, -200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kxptest::FakeClock clock;
        HostFixture host;
        host.netDev(HostFixture::interface("eth0", 1000, 10, 500, 5));
        NetworkStatisticsViewModel viewModel;
        viewModel.update();
        clock.advanceSeconds(c.seconds);
        host.netDev(HostFixture::interface("eth0", c.rx, 10, c.tx, 5));
        viewModel.update();
        EXPECT_DOUBLE_EQ(viewModel.averageDownloadSpeed(), c.download);
        EXPECT_DOUBLE_EQ(viewModel.averageUploadSpeed(), c.upload);
    }
}

TEST(NetworkStatisticsViewModel, FailedReadingEmptiesTheViewModelForTheRestOfTheRun) {
    HostFixture host;
    host.netDev(HostFixture::interface("eth0", 1000, 10, 500, 5));
    NetworkStatisticsViewModel viewModel;
    viewModel.update();
    host.remove("proc/net/dev");
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
    EXPECT_EQ(viewModel.averageDownloadSpeed(), 0);
    EXPECT_EQ(viewModel.averageUploadSpeed(), 0);
    host.netDev(HostFixture::interface("eth0", 2000, 10, 900, 5));
    viewModel.update();
    EXPECT_EQ(viewModel.statistics(), nullptr);
}
