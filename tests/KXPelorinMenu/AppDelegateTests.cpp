#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorinMenu/AppDelegate.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "support/FormFields.h"
#include "support/MainQueue.h"
#include "support/TlsTestServer.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

using Server = kxptest::TlsTestServer;
using testing::UnorderedElementsAreArray;

// A local time of 2026-03-10 (the test's time zone, as the day comparison uses it).
std::chrono::system_clock::time_point localMarch10(int hour, int minute) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 10;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// The launch and daily reports under fake time, sent to a 127.0.0.1 statistics host.
class AppDelegateReportTest : public menutest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Server::bypassProxies();
        const auto ok = [](const Server::Request&) { return Server::Reply{200, "ok"}; };
        server.onGet("/orbwell/tray.html", ok);
        server.onGet("/reg/orbwell_ins.htm", ok);
        server.start();
        server.trustCertificate();
        ::setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);
        // The edition the launch selects, so the plan's flag is read where the test writes it.
        PLMacroDefines::macroDefinesForWebsite(true);
        joinPlan(true);
        clock.setWallTime(localMarch10(23, 45));
        delegate = std::make_unique<menu::AppDelegate>();
        delegate->setExitHandler([this](int code) { exitCodes.push_back(code); });
    }
    void TearDown() override {
        delegate->applicationWillTerminate();
        delegate.reset();
        SceneTest::TearDown();
    }

    static void joinPlan(bool joined) {
        platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName())
            ->set(PLMacroDefines::UserDefaultKey().UXPlan, joined);
    }

    // The companion's reports so far, "launch" or "daily" each, once at least
    // `expected` of them and an install report (never held back by the plan) sent last have come:
    // requests travel side by side, so the marker alone may overtake a report sent before it.
    std::vector<std::string> reports(std::size_t expected) {
        PLAppEventTrack::post(PLAppEventTrack::EventTackType::install);
        const auto kinds = [this] {
            std::vector<std::string> found;
            for (const auto& request : server.requests()) {
                if (request.path != "/orbwell/tray.html") continue;
                found.push_back(kxptest::formFields(request.query)["24h"] == "1" ? "daily" : "launch");
            }
            return found;
        };
        const auto arrived = [&] {
            bool marker = false;
            for (const auto& request : server.requests())
                if (request.path == "/reg/orbwell_ins.htm") marker = true;
            return marker && kinds().size() >= expected;
        };
        EXPECT_TRUE(kxptest::MainQueue::runUntil(arrived));
        return kinds();
    }

    Server server;
    std::unique_ptr<menu::AppDelegate> delegate;
    std::vector<int> exitCodes;
};

using Kinds = std::vector<std::string>;

}  // namespace

TEST_F(AppDelegateReportTest, TicksOnTheLaunchDaySendNoDailyReport) {
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(delegate->hasNextDayTimer());

    advance(599);  // 23:54:59
    advance(1);    // the first tick, 23:55

    EXPECT_THAT(reports(1), UnorderedElementsAreArray(Kinds{"launch"}));
}

TEST_F(AppDelegateReportTest, MidnightSendsExactlyOneDailyReportAtTheNextTick) {
    delegate->applicationDidFinishLaunching();
    advance(600);  // 23:55: same day
    advance(599);  // 00:04:59: after midnight, before the tick
    EXPECT_THAT(reports(1), UnorderedElementsAreArray(Kinds{"launch"}));

    advance(1);    // 00:05: the tick after midnight
    advance(600);  // 00:15: same day as the last report
    advance(600);

    EXPECT_THAT(reports(2), UnorderedElementsAreArray(Kinds{"launch", "daily"}));
}

TEST_F(AppDelegateReportTest, ClockSetBackToAnEarlierDayAlsoReports) {
    delegate->applicationDidFinishLaunching();
    clock.setWallTime(localMarch10(23, 45) - std::chrono::hours(48));

    advance(600);

    EXPECT_THAT(reports(2), UnorderedElementsAreArray(Kinds{"launch", "daily"}));
}

TEST_F(AppDelegateReportTest, WithoutThePlanNeitherLaunchNorDailyReport) {
    joinPlan(false);
    delegate->applicationDidFinishLaunching();
    advance(1200);  // across midnight, two ticks

    EXPECT_THAT(reports(0), UnorderedElementsAreArray(Kinds{}));
}

TEST_F(AppDelegateReportTest, TerminationStopsTheTimerOnceAndEndsTheLoop) {
    delegate->applicationDidFinishLaunching();

    delegate->terminate();
    delegate->terminate();

    EXPECT_FALSE(delegate->hasNextDayTimer());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    advance(1200);
    EXPECT_THAT(reports(1), UnorderedElementsAreArray(Kinds{"launch"}));
}
