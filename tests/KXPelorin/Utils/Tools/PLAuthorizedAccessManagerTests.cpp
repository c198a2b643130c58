/*
 * Checks the gate that runs a callback only when full disk access looks granted, and otherwise
 * shows a guide through an injectable presenter. In the macos layout, which each test selects
 * through KXP_SETTING_LAYOUT, access is probed as a readable Trash folder. The presenter counts
 * into shown and the callbacks count into ran, so each test asserts on both counters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KXPelorin/Utils/Tools/PLAuthorizedAccessManager.h"
#include "Platform/Layout.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using kxptest::TestEnvironment;
using testing::HasSubstr;
using kxptest::mainLogText;

namespace {

constexpr const char* kContainerId = "com.orb.solvane.store";

fs::path macosTrash() { return TestEnvironment::current().home() / ".Trash"; }

// macos layout, so the Trash is only there when the test makes it.
class PLAuthorizedAccessManagerTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("KXP_SETTING_LAYOUT", "macos", 1);
        // The presenter captures this, so TearDown clears it before the fixture is destroyed.
        PLAuthorizedAccessManager::setAuthorizedAlertPresenter([this] { ++shown; });
    }
    void TearDown() override { PLAuthorizedAccessManager::setAuthorizedAlertPresenter({}); }

    // Creating the Trash stands for access granted; nothing else is changed.
    void grantAccess() { fs::create_directories(macosTrash()); }

    int shown = 0;
    int ran = 0;
};

}  // namespace

TEST_F(PLAuthorizedAccessManagerTest, IsAuthorizedFollowsAFreshProbe) {
    EXPECT_FALSE(PLAuthorizedAccessManager::isAuthorized());
    grantAccess();
    EXPECT_TRUE(PLAuthorizedAccessManager::isAuthorized());
    fs::remove(macosTrash());
    EXPECT_FALSE(PLAuthorizedAccessManager::isAuthorized());
}

TEST_F(PLAuthorizedAccessManagerTest, FreshLinuxAccountIsAuthorized) {
    setenv("KXP_SETTING_LAYOUT", "linux", 1);
    EXPECT_TRUE(PLAuthorizedAccessManager::isAuthorized());
}

TEST_F(PLAuthorizedAccessManagerTest, AuthorizedRunsTheCallbackAtOnceWithoutTheGuide) {
    grantAccess();
    PLAuthorizedAccessManager::shouldAuthorizedInWebsite([this] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(shown, 0);
}

TEST_F(PLAuthorizedAccessManagerTest, DeniedShowsTheGuideAndNeverRunsTheCallback) {
    PLAuthorizedAccessManager::shouldAuthorizedInWebsite([this] { ++ran; });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ran, 0);
    // Granting access later does not run the callback that was turned away.
    grantAccess();
    EXPECT_EQ(ran, 0);
    // This variant runs the callback now that access is there, without showing the guide a second
    // time.
    PLAuthorizedAccessManager::shouldAuthorizedInWebsiteWithAuthorized([this] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(shown, 1);
}

TEST_F(PLAuthorizedAccessManagerTest, SandboxedRunsTheCallbackWithoutProbing) {
    setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
    // The sandbox is marked both in the environment and in the layout. The callback then runs
    // without any probe, which the Trash, still missing, bears out.
    platform::Layout::setContainerIdentifier(kContainerId);
    ASSERT_FALSE(fs::exists(macosTrash()));

    PLAuthorizedAccessManager::shouldAuthorizedInWebsite([this] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(shown, 0);

    // A probe in the linux layout would leave the Trash folders behind.
    setenv("KXP_SETTING_LAYOUT", "linux", 1);
    PLAuthorizedAccessManager::shouldAuthorizedInWebsite([this] { ++ran; });
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(fs::exists(platform::Layout::xdgDataHome() / "Trash"));
}

TEST_F(PLAuthorizedAccessManagerTest, ShowAuthorizedAlertCallsTheInstalledPresenter) {
    PLAuthorizedAccessManager::showAuthorizedAlert();
    PLAuthorizedAccessManager::showAuthorizedAlert();
    EXPECT_EQ(shown, 2);
}

TEST_F(PLAuthorizedAccessManagerTest, WithoutAPresenterNothingIsShownAndAWarningIsLogged) {
    PLAuthorizedAccessManager::setAuthorizedAlertPresenter({});
    PLAuthorizedAccessManager::shouldAuthorizedInWebsite([this] { ++ran; });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(shown, 0);
    // The warning is matched by its text, so rewording the log line breaks this test.
    EXPECT_THAT(mainLogText(), HasSubstr("No full disk access guide to show"));
}

TEST_F(PLAuthorizedAccessManagerTest, EmptyCallbackIsHarmless) {
    grantAccess();
    // Calling an empty std::function would throw, so passing here means the empty callback was not
    // invoked.
    PLAuthorizedAccessManager::shouldAuthorizedInWebsite({});
    EXPECT_EQ(shown, 0);
}
