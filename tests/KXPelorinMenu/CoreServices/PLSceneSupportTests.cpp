#include <gtest/gtest.h>

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Workspace.h"
#include "support/AppBundleFixture.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

namespace {

// A stand-in main application in the application folder; the test claims its bus name itself
// whenever the stand-in would be ready.
class MainAppTest : public menutest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Not the built bundle: its real main application must not start.
        const auto runner = kxptest::TestEnvironment::current().root() / "Runner.app";
        std::filesystem::create_directories(runner);
        platform::Bundle::setMainForTesting(runner);
        marker = kxptest::TestEnvironment::current().root() / "started";
    }
    void TearDown() override {
        SceneTest::TearDown();
        platform::Bundle::setMainForTesting({});
    }
    void installStandIn() {
        const auto applications = kxptest::TestEnvironment::current().systemRoot() / "Applications";
        std::filesystem::create_directories(applications);
        kxptest::makeAppBundle(applications, "KXPelorin", PLMacroDefines::mainBundleIdentifer(), marker);
    }
    static bool claimName() {
        return platform::Workspace::registerApplication(PLMacroDefines::mainBundleIdentifer(), {}, {});
    }
    std::filesystem::path marker;
};

}  // namespace

TEST_F(MainAppTest, RunningApplicationGetsTheMessageAtOnce) {
    ASSERT_TRUE(claimName());
    bool ran = false;
    PLSceneSupport::activeMainAppIfNeed([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(MainAppTest, AMissingApplicationNeverGetsIt) {
    bool ran = false;
    PLSceneSupport::activeMainAppIfNeed([&] { ran = true; });
    advance(30);
    EXPECT_FALSE(ran);
}

TEST_F(MainAppTest, ASlowStartStillGetsTheMessageOnceItOwnsItsName) {
    installStandIn();
    bool ran = false;
    PLSceneSupport::activeMainAppIfNeed([&] { ran = true; });
    ASSERT_TRUE(kxptest::waitForFile(marker));
    // Two seconds to become ready: a blind one-second delay would have lost the message.
    advance(1.9);
    EXPECT_FALSE(ran);
    ASSERT_TRUE(claimName());
    advance(0.1);
    EXPECT_TRUE(ran);
}

TEST_F(MainAppTest, WaitsAtMostFifteenSeconds) {
    installStandIn();
    bool ran = false;
    PLSceneSupport::activeMainAppIfNeed([&] { ran = true; });
    ASSERT_TRUE(kxptest::waitForFile(marker));
    advance(14.8);
    EXPECT_FALSE(ran);
    advance(0.2);
    EXPECT_TRUE(ran);
}
