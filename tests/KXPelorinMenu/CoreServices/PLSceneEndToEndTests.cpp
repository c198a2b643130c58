/*
 * Runs the low-disk warning end to end across two processes. A forked child plays the main
 * application: it registers that bundle identifier and waits for the scene's low-disk message sent
 * from the companion's identifier. The parent points the cloud URL at a local TLS server that
 * serves a rule enabling the low-disk scene, registers as the companion, sets free space right at
 * the limit, and lets the scene pop. Clicking the release-space button must hide the panel and
 * deliver the message, so the child exits with 0.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorinMenu/CoreServices/PLSceneNotificationCenter.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Workspace.h"
#include "support/ChildProcess.h"
#include "support/TlsTestServer.h"
#include "tests/KXPelorin/CoreServices/CloudConfig/CloudReplyFixture.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

using kxptest::ChildProcess;
using platform::DistributedNotificationCenter;
using platform::Workspace;

namespace {

// The rule that switches the low-disk scene on, as the cloud service sends it.
const std::string kRules =
    R"({"total_popinterval":"10","PopUps":[{"type":"1","enable":"1","percent":"20","memory":"1.5",)"
    R"("overtime":"1","popinterval":"1440","title":"电脑空间不足"}]})";

class SceneEndToEndTest : public menutest::SceneTest {};

}  // namespace

TEST_F(SceneEndToEndTest, CloudRuleAndFullDiskBringTheMainApplicationToTheCleaner) {
    // A stand-in main application: owns its name and waits for the scene's message from the
    // companion's name. Forked before this process opens the bus.
    ChildProcess mainApp([](ChildProcess& self) {
        // Each failing step returns its own exit code (10, 11, 12), so the parent's check shows
        // where the child stopped.
        if (!self.awaitParent()) return 10;
        std::atomic<bool> received = false;
        DistributedNotificationCenter::defaultCenter().addObserver(
            PLMacroDefines::IPCKey().SceneLowDiskSpace(), PLMacroDefines::trayBundleIdentifer(),
            [&](const std::string&) { received = true; });
        if (!Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {})) return 11;
        self.tellParent();
        if (!kxptest::MainQueue::runUntil([&] { return received.load(); })) return 12;
        return 0;
    });

    kxptest::TlsTestServer::bypassProxies();
    kxptest::TlsTestServer server;
    server.onPost("/client/query2", [](const kxptest::TlsTestServer::Request&) {
        return kxptest::TlsTestServer::Reply{
            200, cloudtest::wrap(cloudtest::document("MainConfig", cloudtest::mainSelf(R"({"enable":"1"})", kRules)))};
    });
    server.start();
    server.trustCertificate();
    ::setenv("KXP_SETTING_CLOUD_URL", server.url("/client/query2?").c_str(), 1);
    // Clearing the override makes the scenes use the real shared configuration, which now fetches
    // from the test server.
    PLSceneSupport::setCloudConfig(nullptr);
    ASSERT_TRUE(Workspace::registerApplication(PLMacroDefines::trayBundleIdentifer(), {}, {}));
    mainApp.tell();
    // The child is told to go only after the companion has registered, then the parent waits until
    // the child has registered and is listening.
    ASSERT_TRUE(mainApp.await());

    // Exactly the limit: 1.5 × 16 GiB, which counts as low.
    available = 25'769'803'776;
    PLSceneNotificationCenter::registerNotifation(PLSceneType::lowDiskSpace);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([] { return PLCloudConfig::sharedInstance().mainConfig() != nullptr; }));
    // The scene's first check comes 10 s after registration.
    advance(10);
    auto* panel = menutest::shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(menutest::plainText(panel->detailLabel()), QStringLiteral("您的电脑空间 低于20%，快来释放空间吧～"));

    panel->buttonForTitle(QStringLiteral("释放空间"))->click();
    kxptest::MainQueue::drain();
    // Clicking hides the panel; the child's exit code shows whether the message reached it.
    EXPECT_EQ(menutest::shownPanel(), nullptr);
    EXPECT_EQ(mainApp.finish(), 0);
}
