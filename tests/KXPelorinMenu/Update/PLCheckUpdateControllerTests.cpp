/*
 * Drives the check-update window mostly through a fake update manager, which records checks and
 * installs and answers only when a test calls it. Some tests use the real manager against a local
 * update server. Each state of the window is summed up as a Look: the button title, whether the
 * button is enabled, the status line if shown, the version text and the gap between version and
 * button. Reachability reaches the window either as notifications or through the testing override.
 * The last tests tie the versions in the bundle, the about box and the package together.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorin/Main/Update/UpdateTestSupport.h"
#include "KXPelorinMenu/CustomViews/PLNotification.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "KXPelorinMenu/PopupBox/PLPopBoxWndController.h"
#include "KXPelorinMenu/Update/PLCheckUpdateController.h"
#include "KXPelorinMenu/Update/PLNetworkReachability.h"
#include "KXPelorinMenu/Views/PlainWindows.h"
#include "PLLib/Appearance/PLLabel.h"
#include "Platform/Bundle.h"
#include "Platform/BuildVersion.h"
#include "Platform/NotificationCenter.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"

namespace {

using Result = PLUpdateManager::CheckResult;
using kxptest::MainQueue;

// Answers what the test tells it; the window calls it from a background queue.
class FakeUpdateManager : public PLUpdateManager {
public:
    // Each call counts a check and keeps only the newest completion, which the test answers later
    // through answerCheck.
    void manualUpdate(ManualCompletion completion) override {
        std::lock_guard lock(mutex_);
        ++checks_;
        check_ = std::move(completion);
    }
    // Records the offered version and keeps the completion for answerInstall.
    void startUpdate(const PLUpdateConfig& config, UpdateCompletion completion) override {
        std::lock_guard lock(mutex_);
        installed_.push_back(config.updateVersion());
        install_ = std::move(completion);
    }

    // Pumps the main queue until a check completion is held, since the window reaches the manager
    // from a background queue.
    bool waitForCheck() {
        return MainQueue::runUntil([this] {
            std::lock_guard lock(mutex_);
            return static_cast<bool>(check_);
        });
    }
    // The completion is taken under the lock but called after the lock is released, so the
    // window's reaction can call back into the manager without locking the mutex twice. Taking it
    // also clears check_, so a second answer without a new check fails the assertion.
    void answerCheck(Result result, std::shared_ptr<const PLUpdateConfig> config = nullptr) {
        ManualCompletion completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::exchange(check_, nullptr);
        }
        ASSERT_TRUE(completion);
        completion(result, std::move(config));
    }
    void answerInstall(bool installed) {
        UpdateCompletion completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::exchange(install_, nullptr);
        }
        ASSERT_TRUE(completion);
        completion(installed);
    }
    int checks() {
        std::lock_guard lock(mutex_);
        return checks_;
    }
    std::vector<std::string> installed() {
        std::lock_guard lock(mutex_);
        return installed_;
    }

private:
    // Guards every field below; the window's background queue and the test thread both touch them.
    std::mutex mutex_;
    int checks_ = 0;
    ManualCompletion check_;
    UpdateCompletion install_;
    std::vector<std::string> installed_;
};

// Builds a configuration that offers only a version, 1.0.1081 unless another is given.
std::shared_ptr<const PLUpdateConfig> newer(const std::string& version = "1.0.1081") {
    auto config = std::make_shared<PLUpdateConfig>();
    config->setUpdateVersion(version);
    return config;
}

// What the user sees of the window.
struct Look {
    std::string button;
    bool enabled;
    std::optional<std::string> status;  // the status line when shown
    std::string version;
    // The gap is the number of pixels between the version label's last row and the button's top.
    // QRect::bottom() is the last row, hence the extra 1 in lookOf. The cases show 24 with no
    // status line and 48 with one.
    int gap;

    bool operator==(const Look&) const = default;
};

// Lets gtest print a Look when an EXPECT_EQ fails.
std::ostream& operator<<(std::ostream& out, const Look& look) {
    return out << "{" << look.button << (look.enabled ? ", enabled" : ", disabled") << ", status "
               << look.status.value_or("hidden") << ", version " << look.version << ", gap " << look.gap << "}";
}

Look lookOf(PLCheckUpdateController* controller) {
    std::optional<std::string> status;
    // isVisibleTo asks relative to the window, so the status counts as shown even if the window
    // itself is not mapped yet.
    if (controller->versionFetchStatusBackgroundView->isVisibleTo(controller->window()))
        status = controller->versionFetchStatuslabel->text().toStdString();
    return {controller->checkBtn->normalTitle().toStdString(), controller->checkBtn->isEnabled(), status,
            controller->versionLabel->text().toStdString(),
            controller->checkBtn->geometry().top() - controller->versionLabel->geometry().bottom() - 1};
}

const std::string kVersion = "1.0.1080.814121";
const std::string kFailedCheck = "The update check failed. Please try again later.";

class PLCheckUpdateControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // English texts from the companion's own table.
        ::setenv("LANG", "en_US.UTF-8", 1);
        platform::Bundle::setMainForTesting(kxptest::TestEnvironment::bundleDir() /
                                            "KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app");
    }
    void TearDown() override {
        PLNetworkReachability::setReachabilityForTesting(std::nullopt);
        menu::closePlainWindows();
        MainQueue::drain();
    }

    PLCheckUpdateController* open(PLUpdateManager& manager) {
        // show reports whether the window opened; current() is the controller of the window just
        // opened.
        EXPECT_TRUE(PLCheckUpdateController::show(manager));
        return PLCheckUpdateController::current();
    }
    // Presses the button and waits until the manager has the check.
    void startCheck(PLCheckUpdateController* controller, FakeUpdateManager& manager) {
        controller->checkBtn->click();
        ASSERT_TRUE(manager.waitForCheck());
    }
    // Pumps the main queue until the state name matches, and returns false if runUntil gives up.
    static bool settlesIn(PLCheckUpdateController* controller, const std::string& state) {
        return MainQueue::runUntil([&] { return controller->UIState() == state; });
    }

    FakeUpdateManager manager;
};

// A new window waits for the user: state init, the version shown, and nothing asked of the
// manager.
TEST_F(PLCheckUpdateControllerTest, OpensInItsStartState) {
    auto* controller = open(manager);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->UIState(), "init");
    EXPECT_EQ(lookOf(controller), (Look{"Check for updates", true, std::nullopt, kVersion, 24}));
    EXPECT_EQ(controller->titleLabel->text().toStdString(), "KXPelorin");
    EXPECT_FALSE(controller->closeBtn->icon().isNull()) << "the companion's bundle holds the close picture";
    EXPECT_EQ(manager.checks(), 0) << "the user starts the check";
}

// Each case uses its own fake manager, so checks() counts only that case's check, and the windows
// are closed between cases. Checking disables the button. A newer result without a configuration
// ends as latest, with the latest note appended to the version.
TEST_F(PLCheckUpdateControllerTest, ACheckEndsInTheStateOfItsAnswer) {
    const struct {
        const char* name;
        Result result;
        std::shared_ptr<const PLUpdateConfig> config;
        std::string state;
        Look look;
    } cases[] = {
        {"newer", Result::newer, newer(), "hasNew", {"Update Now", true, "New version: 1.0.1081", kVersion, 48}},
        {"none", Result::latest, nullptr, "latest",
         {"Check for updates", true, std::nullopt, kVersion + "（It's the latest version）", 24}},
        {"error", Result::failed, nullptr, "checkFailed", {"Check for updates", true, kFailedCheck, kVersion, 48}},
        // A newer flag without a configuration has nothing to install.
        {"newer without configuration", Result::newer, nullptr, "latest",
         {"Check for updates", true, std::nullopt, kVersion + "（It's the latest version）", 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUpdateManager fake;
        auto* controller = open(fake);
        startCheck(controller, fake);
        EXPECT_EQ(lookOf(controller), (Look{"Checking version information...", false, std::nullopt, kVersion, 24}));
        // Pressing while checking does nothing.
        controller->checkUpdate();
        EXPECT_EQ(controller->UIState(), "isChecking");

        fake.answerCheck(c.result, c.config);
        ASSERT_TRUE(settlesIn(controller, c.state));
        EXPECT_EQ(lookOf(controller), c.look);
        EXPECT_EQ(fake.checks(), 1);
        menu::closePlainWindows();
        MainQueue::drain();
    }
}

// A failed check leaves the button enabled, so a second press asks the manager again and its
// answer replaces the failure.
TEST_F(PLCheckUpdateControllerTest, AFailedCheckCanBeRepeated) {
    auto* controller = open(manager);
    startCheck(controller, manager);
    manager.answerCheck(Result::failed);
    ASSERT_TRUE(settlesIn(controller, "checkFailed"));

    startCheck(controller, manager);
    EXPECT_EQ(manager.checks(), 2);
    manager.answerCheck(Result::newer, newer("2.0.1"));
    ASSERT_TRUE(settlesIn(controller, "hasNew"));
    EXPECT_EQ(lookOf(controller).status, "New version: 2.0.1");
}

// Pressing Update Now hands the offered version to startUpdate and disables the button. A failed
// install brings back Update Now with the failure line; a successful one leaves the state at
// installing.
TEST_F(PLCheckUpdateControllerTest, InstallingEndsWithTheFailureLineOrStaysForTheInstaller) {
    auto* controller = open(manager);
    startCheck(controller, manager);
    manager.answerCheck(Result::newer, newer());
    ASSERT_TRUE(settlesIn(controller, "hasNew"));

    controller->checkBtn->click();
    EXPECT_EQ(manager.installed(), std::vector<std::string>{"1.0.1081"});
    EXPECT_EQ(lookOf(controller), (Look{"Installing", false, std::nullopt, kVersion, 24}));
    controller->checkUpdate();
    EXPECT_EQ(manager.installed().size(), 1u) << "pressing while installing does nothing";

    manager.answerInstall(false);
    ASSERT_TRUE(settlesIn(controller, "installFailed"));
    EXPECT_EQ(lookOf(controller), (Look{"Update Now", true, "The update could not be installed.", kVersion, 48}));

    // Another try; an installed update leaves the window to the installer, which ends the programs.
    controller->checkBtn->click();
    EXPECT_EQ(manager.installed().size(), 2u);
    manager.answerInstall(true);
    MainQueue::drain();
    EXPECT_EQ(controller->UIState(), "installing");
}

TEST_F(PLCheckUpdateControllerTest, TheFailureLineIsTintedRed) {
    auto* controller = open(manager);
    startCheck(controller, manager);
    manager.answerCheck(Result::failed);
    ASSERT_TRUE(settlesIn(controller, "checkFailed"));

    const QImage image = controller->window()->grab().toImage();
    const QRect line = controller->versionFetchStatusBackgroundView->geometry();
    // 0xED6A5F at alpha 0.2 over the window's 0x293D57, above the text.
    const QColor pixel = image.pixelColor(line.center().x(), line.top() + 2);
    // Trace: 0.2 × 0xED + 0.8 × 0x29 = 47.4 + 32.8 ≈ 80, 0.2 × 0x6A + 0.8 × 0x3D = 21.2 + 48.8 =
    // 70, and 0.2 × 0x5F + 0.8 × 0x57 = 19 + 69.6 ≈ 89, each with 3 levels of slack.
    EXPECT_NEAR(pixel.red(), 80, 3);
    EXPECT_NEAR(pixel.green(), 70, 3);
    EXPECT_NEAR(pixel.blue(), 89, 3);
    EXPECT_EQ(controller->versionFetchStatuslabel->textColor(), QColor(0xED, 0x6A, 0x5F));
}

// Posting isReachable 0 overlays the network line and disables the button while UIState stays
// hasNew. Posting 1 restores the hasNew look exactly.
TEST_F(PLCheckUpdateControllerTest, NoNetworkOverlaysTheStateUntilTheNetworkReturns) {
    auto* controller = open(manager);
    startCheck(controller, manager);
    manager.answerCheck(Result::newer, newer());
    ASSERT_TRUE(settlesIn(controller, "hasNew"));

    auto post = [](std::int64_t reachable) {
        platform::NotificationCenter::defaultCenter().post(PLCheckUpdateController::kNetworkStatusChangedNotification,
                                                           nullptr, {{"isReachable", reachable}});
        MainQueue::drain();
    };
    post(0);
    EXPECT_EQ(controller->UIState(), "hasNew");
    EXPECT_EQ(lookOf(controller), (Look{"Update Now", false, "The current network is unavailable!", kVersion, 48}));
    post(1);
    EXPECT_EQ(lookOf(controller), (Look{"Update Now", true, "New version: 1.0.1081", kVersion, 48}));
}

TEST_F(PLCheckUpdateControllerTest, ProgressTexts) {
    auto* controller = open(manager);
    controller->setupViewForState("isDownloading");
    EXPECT_EQ(lookOf(controller), (Look{"Updating ( 0% )", false, std::nullopt, kVersion, 24}));
    // Trace: a progress of 0.456 is 45.6 %, shown rounded as 46 %.
    controller->onDownloadProgress(0.456);
    EXPECT_EQ(controller->checkBtn->normalTitle().toStdString(), "Updating ( 46% )");
    // An unknown name changes only the state.
    controller->setupViewForState("elsewhere");
    EXPECT_EQ(controller->UIState(), "elsewhere");
    EXPECT_EQ(controller->checkBtn->normalTitle().toStdString(), "Updating ( 46% )");
}

// Opening a second window closes the plain windows and deletes the earlier window once deferred
// deletes are delivered. The shared notification panel stays shown, and the new window starts at
// init.
TEST_F(PLCheckUpdateControllerTest, EachOpeningClosesThePlainWindowsAndStartsAfresh) {
    auto* first = open(manager);
    startCheck(first, manager);
    manager.answerCheck(Result::newer, newer());
    ASSERT_TRUE(settlesIn(first, "hasNew"));
    QPointer<QWidget> firstWindow = first->window();

    QWidget popover;
    popover.show();
    QWidget* panel = PLNotification::sharedContainer().window();
    ASSERT_NE(panel, nullptr);
    panel->show();

    auto* second = open(manager);
    MainQueue::drain();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstWindow.isNull()) << "the earlier window and its controller are gone";
    EXPECT_FALSE(popover.isVisible());
    EXPECT_TRUE(panel->isVisible()) << "the notification panel is never closed";
    EXPECT_EQ(second->UIState(), "init");
    EXPECT_EQ(lookOf(second), (Look{"Check for updates", true, std::nullopt, kVersion, 24}));
    panel->hide();
}

// The window is closed while its check is pending, then the check is answered. current() stays
// null, and the late completion must not reach the closed window.
TEST_F(PLCheckUpdateControllerTest, AnAnswerAfterTheWindowClosedIsDropped) {
    auto* controller = open(manager);
    startCheck(controller, manager);
    controller->closeBtn->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PLCheckUpdateController::current(), nullptr);
    manager.answerCheck(Result::newer, newer());
    MainQueue::drain();
    EXPECT_EQ(PLCheckUpdateController::current(), nullptr);
}

// Reads each language's table straight from the assembled companion bundle and checks that every
// key the window uses is present.
TEST_F(PLCheckUpdateControllerTest, BothLanguagesHoldEveryTextOfTheWindow) {
    const char* keys[] = {"main app name", "Check for updates", "Checking version information...", "Update Now",
                          "New version:", "It's the latest version", "The current network is unavailable!",
                          "Updating", "Installing", "The update check failed. Please try again later.",
                          "The update could not be installed.", "osascript.title"};
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        std::ifstream file(kxptest::TestEnvironment::bundleDir() /
                           "KXPelorin.app/Contents/Library/LoginItems/KXPelorinMenu.app/Contents/Resources/Localization" /
                           language / "Tessarin.json");
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        bool ok = false;
        const platform::Value table = platform::Value::fromJson(text, &ok);
        ASSERT_TRUE(ok);
        const auto* entries = table.get<platform::Dict>();
        ASSERT_NE(entries, nullptr);
        for (const char* key : keys) EXPECT_TRUE(entries->count(key)) << key;
    }
}

TEST_F(PLCheckUpdateControllerTest, ShowsTheChineseTextsInChinese) {
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    auto* controller = open(manager);
    EXPECT_EQ(controller->checkBtn->normalTitle().toStdString(), "检查更新");
    startCheck(controller, manager);
    manager.answerCheck(Result::failed);
    ASSERT_TRUE(settlesIn(controller, "checkFailed"));
    EXPECT_EQ(lookOf(controller).status, "检查更新失败，请稍后再试。");
}

// The real update manager against a cloud service on 127.0.0.1.
TEST_F(PLCheckUpdateControllerTest, TheRealManagersFailedRequestShowsTheFailureLine) {
    // The server fails the request, and exactly one request must reach it.
    updatetest::UpdateServer server;
    server.fail();
    auto* controller = open(PLUpdateManager::shareInstance());
    controller->checkBtn->click();
    ASSERT_TRUE(settlesIn(controller, "checkFailed"));
    EXPECT_EQ(lookOf(controller), (Look{"Check for updates", true, kFailedCheck, kVersion, 48}));
    EXPECT_EQ(server.requestCount(), 1u);
}

// With an empty cloud address and no server, the check still ends in the failure line.
TEST_F(PLCheckUpdateControllerTest, TheRealManagerWithoutAServiceAddressShowsTheFailureLine) {
    ::setenv("KXP_SETTING_CLOUD_URL", "", 1);
    auto* controller = open(PLUpdateManager::shareInstance());
    controller->checkBtn->click();
    ASSERT_TRUE(settlesIn(controller, "checkFailed"));
    EXPECT_EQ(lookOf(controller).status, kFailedCheck);
}

TEST_F(PLCheckUpdateControllerTest, TheRealManagersNewerVersionIsOffered) {
    updatetest::UpdateServer server;
    server.answer({{"enable", "1"}, {"updateversion", "1.0.1090"}});
    auto* controller = open(PLUpdateManager::shareInstance());
    controller->checkBtn->click();
    ASSERT_TRUE(settlesIn(controller, "hasNew"));
    EXPECT_EQ(lookOf(controller).status, "New version: 1.0.1090");
}

}  // namespace

// Only Disconnected counts as no network. Each posted reachability changes the look but never the
// init state underneath.
TEST_F(PLCheckUpdateControllerTest, TheNetworksReachabilityDrivesTheNoNetworkState) {
    using R = QNetworkInformation::Reachability;
    auto* controller = open(manager);
    const struct {
        R reachability;
        bool noNet;
    } cases[] = {
        {R::Disconnected, true}, {R::Online, false}, {R::Local, false},
        {R::Site, false},        {R::Unknown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        EXPECT_EQ(PLNetworkReachability::isReachable(c.reachability), !c.noNet);
        PLNetworkReachability::post(c.reachability);
        MainQueue::drain();
        EXPECT_EQ(controller->UIState(), "init") << "the state underneath is kept";
        if (c.noNet) {
            EXPECT_EQ(lookOf(controller), (Look{"Check for updates", false, "The current network is unavailable!", kVersion, 48}));
        } else {
            EXPECT_EQ(lookOf(controller), (Look{"Check for updates", true, std::nullopt, kVersion, 24}));
        }
    }
}

namespace {

std::string infoText(const char* key) {
    return platform::Bundle::main()->objectForInfoDictionaryKey(key).toString();
}

// The version the Debian package of this build carries.
std::string packageVersion() {
    // Reads the build tree's CPackConfig.cmake beside the bundle directory. If the version line is
    // not found, the empty result fails the comparison.
    std::ifstream file(kxptest::TestEnvironment::bundleDir().parent_path() / "CPackConfig.cmake");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"re(set\(CPACK_PACKAGE_VERSION "([^"]*)"\))re"))) return {};
    return match[1];
}

// "a.b.c" with c one higher.
std::string nextPatch(const std::string& release) {
    // Trace: for 1.0.1080 the last dot splits off the prefix 1.0. and 1080 + 1, giving 1.0.1081.
    // std::stoul throws if the last part is not a number.
    const auto dot = release.rfind('.');
    return release.substr(0, dot + 1) + std::to_string(std::stoul(release.substr(dot + 1)) + 1);
}

}  // namespace

TEST_F(PLCheckUpdateControllerTest, TheBundleThePackageAndEveryWindowNameOneVersion) {
    const std::string full = platform::BuildVersion::full();
    const std::string release = platform::BuildVersion::release();
    // rfind(release + ".", 0) == 0 is a prefix test: the full version must be the release followed
    // by further parts.
    EXPECT_EQ(full.rfind(release + ".", 0), 0u) << full << " starts with the release " << release;

    auto* controller = open(manager);
    EXPECT_EQ(controller->versionLabel->text().toStdString(), full);
    ASSERT_TRUE(PLPopBoxWndController::showAboutBox());
    EXPECT_EQ(PLPopBoxWndController::popBox().versionLabel()->text().toStdString(), full);
    PLPopBoxWndController::popBox().window()->close();

    EXPECT_EQ(infoText("Product Version String"), full);
    EXPECT_EQ(infoText("CFBundleVersion"), full);
    EXPECT_EQ(infoText("CFBundleShortVersionString"), release);
    EXPECT_EQ(PLUpdateManager::runningVersion(), release);
    EXPECT_EQ(packageVersion(), full) << "the package the privileged helper compares versions of";
}

// The real update manager against the cloud service: the release after the one the bundle
// carries is an update, the bundle's own release is the latest.
TEST_F(PLCheckUpdateControllerTest, TheReleaseAfterTheBundlesOwnIsOfferedAndItsOwnIsTheLatest) {
    // Each case runs its own server. The wait ends on any state other than isChecking, so a wrong
    // state is reported rather than timing out.
    const std::string own = infoText("CFBundleShortVersionString");
    ASSERT_FALSE(own.empty());
    const struct {
        std::string offered;
        const char* state;
    } cases[] = {{nextPatch(own), "hasNew"}, {own, "latest"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        updatetest::UpdateServer server;
        server.answer({{"enable", "1"}, {"updateversion", c.offered}});
        auto* controller = open(PLUpdateManager::shareInstance());
        controller->checkBtn->click();
        ASSERT_TRUE(MainQueue::runUntil([&] { return controller->UIState() != "isChecking"; }));
        EXPECT_EQ(controller->UIState(), c.state);
        menu::closePlainWindows();
        MainQueue::drain();
    }
}

// The override is set before opening, so the first look already reflects it: only Disconnected
// disables the button and shows the network line.
TEST_F(PLCheckUpdateControllerTest, AWindowOpenedOfflineShowsNoNetworkAtOnce) {
    using R = QNetworkInformation::Reachability;
    const Look offline{"Check for updates", false, "The current network is unavailable!", kVersion, 48};
    const Look ready{"Check for updates", true, std::nullopt, kVersion, 24};
    const struct {
        R reachability;
        Look look;
    } cases[] = {
        {R::Disconnected, offline},
        // A proxy-only office or a blocked connectivity check: the request may still get through.
        {R::Local, ready},
        {R::Site, ready},
        {R::Online, ready},
        {R::Unknown, ready},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        PLNetworkReachability::setReachabilityForTesting(c.reachability);
        auto* controller = open(manager);
        EXPECT_EQ(lookOf(controller), c.look);
        EXPECT_EQ(controller->UIState(), "init");
        EXPECT_EQ(manager.checks(), 0) << "nothing is asked before the button is pressed";
        menu::closePlainWindows();
        MainQueue::drain();
    }
}

// A click on the disabled button must not reach the manager. After Online is posted the button is
// enabled, and a real click starts a check.
TEST_F(PLCheckUpdateControllerTest, AWindowOpenedOfflineComesBackWithTheNetwork) {
    PLNetworkReachability::setReachabilityForTesting(QNetworkInformation::Reachability::Disconnected);
    auto* controller = open(manager);
    ASSERT_FALSE(controller->checkBtn->isEnabled());
    QTest::mouseClick(controller->checkBtn, Qt::LeftButton);
    MainQueue::drain();
    EXPECT_EQ(manager.checks(), 0) << "a disabled button starts nothing";

    PLNetworkReachability::post(QNetworkInformation::Reachability::Online);
    MainQueue::drain();
    EXPECT_EQ(lookOf(controller), (Look{"Check for updates", true, std::nullopt, kVersion, 24}));
    QTest::mouseClick(controller->checkBtn, Qt::LeftButton);
    ASSERT_TRUE(manager.waitForCheck());
    EXPECT_EQ(controller->UIState(), "isChecking");
}

// checkUpdatePanel hands back the same object on every call; it is distinct from the controller of
// an opened window, and its window stays hidden.
TEST_F(PLCheckUpdateControllerTest, TheSharedPanelIsMadeOnceAndNotShown) {
    PLCheckUpdateController& panel = PLCheckUpdateController::checkUpdatePanel();
    EXPECT_EQ(&PLCheckUpdateController::checkUpdatePanel(), &panel);
    EXPECT_NE(PLCheckUpdateController::current(), &panel) << "not an opened window";
    EXPECT_FALSE(panel.window()->isVisible());
}
