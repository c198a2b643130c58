/*
 * Checks the status that each popup reports to the stats server. SetUp starts a local TLS server
 * that answers GET on the report path, trusts its certificate, points KXP_SETTING_STATS_URL at it
 * and turns on the UXPlan default, all before any scene runs. statusOfOnlyReport waits for exactly
 * one request and returns that request's status form field.
 */
#include <gtest/gtest.h>

#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/UserDefaults.h"
#include "support/FormFields.h"
#include "support/TlsTestServer.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

using Pop = PLBasePopConfig::PopType;

class SceneReportTest : public menutest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        kxptest::TlsTestServer::bypassProxies();
        server.onGet("/orbwell/instcomp.htm",
                     [](const kxptest::TlsTestServer::Request&) { return kxptest::TlsTestServer::Reply{200, "ok"}; });
        server.start();
        server.trustCertificate();
        ::setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);
        platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName())
            ->set(PLMacroDefines::UserDefaultKey().UXPlan, true);
    }
    // It returns a marker string instead of asserting, so a failing EXPECT_EQ shows whether no
    // report came or how many came.
    std::string statusOfOnlyReport() {
        if (!server.waitForRequests(1)) return "(no report)";
        const auto requests = server.requests();
        if (requests.size() != 1) return "(" + std::to_string(requests.size()) + " reports)";
        return kxptest::formFields(requests.front().query)["status"];
    }
    kxptest::TlsTestServer server;
};

}  // namespace

TEST_F(SceneReportTest, LowDiskPopupReportsThirtyFour) {
    useRules({rule(Pop::lowDiskSpace)});
    // One unit of free space together with the low-disk rule is enough for a single tick to show
    // the panel.
    available = 1;
    PLSceneLowDiskSpace scene;
    scene.tick();
    ASSERT_NE(menutest::shownPanel(), nullptr);
    EXPECT_EQ(statusOfOnlyReport(), "34");
}

TEST_F(SceneReportTest, LargeFilePopupReportsThirtySix) {
    auto r = rule(Pop::largeFileCheck);
    // A day count of 0 makes the large-file scene due at once. The ten advanced seconds give the
    // registered scene time to tick and show its panel.
    r.setDay(0);
    useRules({r});
    PLSceneNotificationCenter::registerNotifation(PLSceneType::periodicLargeFileCheck);
    advance(10);
    ASSERT_NE(menutest::shownPanel(), nullptr);
    EXPECT_EQ(statusOfOnlyReport(), "36");
}
