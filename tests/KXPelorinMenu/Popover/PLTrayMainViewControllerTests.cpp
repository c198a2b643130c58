/*
 * Tests for the tray popover's view controller, run against a fixed wall time so first-launch ages
 * and quit timeouts come out the same on every run. They cover the day counter read from the
 * stored first-launch time, the six tiles and their hover state, the settings and about menus,
 * card updates while the popover is closed, the quit tips bubble, and the quit flow that sends a
 * report to a local TLS server before asking every running copy to quit. Each test gets the
 * fixture's setup, and teardown releases the popover windows and drains the main queue.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "KXPelorinMenu/Popover/PLTrayMainViewController.h"
#include "KXPelorinMenu/Popover/PLTrayMainWndController.h"
#include "KXPelorinMenu/Popover/QuitAppTipsView.h"
#include "KXPelorinMenu/PopupBox/PLPopBoxWndController.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "KXPelorinMenu/Views/PLTrayCpuView.h"
#include "KXPelorinMenu/Views/PLTrayMemoryView.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "PLLib/Utility/Localize.h"
#include "support/FakeClock.h"
#include "support/FormFields.h"
#include "support/MainQueue.h"
#include "support/TlsTestServer.h"
#include "tests/KXPelorinMenu/Popover/PopoverFixture.h"
#include "tests/KXPelorinMenu/SceneFixture.h"

using menu::PLTrayMainViewController;
using menu::PLTrayMainWndController;

namespace {

// Seconds in a day, used to place first-launch times relative to the fixed clock.
constexpr double kDay = 86400;

class PLTrayMainViewControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // Every test starts from the same state: animation scale zero, the website edition and the
        // fixed wall time.
        AnimationScale::set(0);
        // Website edition; the last test switches to the store edition per case and sets this back
        // at its end.
        PLMacroDefines::macroDefinesForWebsite(true);
        // 1,800,000,000 seconds is the same instant as `now` in the day-counter test, so its day
        // counts are measured against it.
        clock.setWallTime(std::chrono::system_clock::from_time_t(1'800'000'000));
    }
    void TearDown() override {
        // Windows released and queued main-queue work drained, so nothing posted by one test runs
        // during the next.
        PLTrayMainWndController::releaseAll();
        kxptest::MainQueue::drain();
    }
    // The counter's digits as plain strings so whole vectors compare in one EXPECT_EQ.
    static std::vector<std::string> days() {
        std::vector<std::string> texts;
        for (const QString& day : PLTrayMainViewController::protectedDays()) texts.push_back(day.toStdString());
        return texts;
    }
    // The digits the popover shows, units first; hidden boxes left out.
    static std::vector<std::string> shownDigits(const PLTrayMainViewController& controller) {
        // Only four digit boxes exist, so a fifth digit from protectedDays is never shown: 10,000
        // days gives {"0","0","0","0","1"} but shows {"0","0","0","0"}.
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < 4; ++i)
            if (!controller.daysViews()[i]->isHidden())
                shown.push_back(controller.daysLabels()[i]->text().toStdString());
        return shown;
    }

    kxptest::FakeClock clock;
};

using Texts = std::vector<std::string>;

// Started days are counted, so 2.1 days gives 3 and half a day gives 1. A launch time in the
// future keeps its count and adds "-" after the units digit. A missing, infinite or huge time
// falls back to "0".
TEST_F(PLTrayMainViewControllerTest, TheDayCounterCountsStartedDaysUnitsFirst) {
    const double now = 1'800'000'000;
    const struct {
        const char* name;
        std::optional<double> firstLaunch;
        Texts days;
        Texts shown;
    } cases[] = {
        {"missing", std::nullopt, {"0"}, {"0"}},
        {"just now", now, {"0"}, {"0"}},
        {"2.1 days ago", now - 2.1 * kDay, {"3"}, {"3"}},
        {"12 days ago", now - 12 * kDay, {"2", "1"}, {"2", "1"}},
        {"10,000 days ago", now - 10'000 * kDay, {"0", "0", "0", "0", "1"}, {"0", "0", "0", "0"}},
        {"3 days ahead", now + 3 * kDay, {"3", "-"}, {"3", "-"}},
        {"not finite", std::numeric_limits<double>::infinity(), {"0"}, {"0"}},
        {"huge", 1e300, {"0"}, {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is removed first so a value from the previous case never carries over; the
        // "missing" case relies on that.
        auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
        suite->remove(PLMacroDefines::UserDefaultKey().FirstLaunchAppTime);
        if (c.firstLaunch) suite->set(PLMacroDefines::UserDefaultKey().FirstLaunchAppTime, *c.firstLaunch);
        EXPECT_EQ(days(), c.days);
        // Built after the default is written, because the controller reads the counter when it is
        // made (see the next test).
        PLTrayMainViewController controller;
        EXPECT_EQ(shownDigits(controller), c.shown);
    }
}

// Half a day ago shows "1". Moving the clock two days on and draining the queue leaves it at "1",
// so the digits are not refreshed while the controller lives.
TEST_F(PLTrayMainViewControllerTest, TheCounterDoesNotAdvanceWhileTheViewLives) {
    UserDefaultsExtension::setFirstLaunchAppTime(1'800'000'000 - 0.5 * kDay);
    PLTrayMainViewController controller;
    clock.advanceSeconds(2 * kDay);
    kxptest::MainQueue::drain();
    EXPECT_EQ(shownDigits(controller), Texts{"1"});
}

// Tile order, Chinese labels and keys are fixed. Clicking any tile must close the popover and
// leave no other top-level window visible.
TEST_F(PLTrayMainViewControllerTest, SixTilesInOrderEachOnlyClosingThePopover) {
    PLTrayMainWndController::showAtSender(QRect(100, 0, 24, 24));
    PLTrayMainViewController& controller = *PLTrayMainWndController::mainWnd()->mainVc();
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"打开", "open"}, {"快速扫描", "fastscan"}, {"全盘扫描", "fullscan"},
        {"卸载", "uninstall"}, {"关于", "about"}, {"检查更新", "update"},
    };
    ASSERT_EQ(controller.numberOfItems(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[static_cast<std::size_t>(i)].second);
        menu::PLTrayCollectionItem* tile = controller.item(i);
        EXPECT_EQ(tile->label()->text().toStdString(), expected[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(tile->data().key.toStdString(), expected[static_cast<std::size_t>(i)].second);

        // If this call leaves the window hidden, the next call shows it, so the click below always
        // starts from an open popover.
        PLTrayMainWndController::showAtSender(QRect(100, 0, 24, 24));  // resets after the last close
        if (!PLTrayMainWndController::mainWnd()->window()->isVisible())
            PLTrayMainWndController::showAtSender(QRect(100, 0, 24, 24));
        ASSERT_TRUE(PLTrayMainWndController::mainWnd()->window()->isVisible());
        menutest::mouseClick(tile, tile->rect().center());
        EXPECT_FALSE(PLTrayMainWndController::mainWnd()->window()->isVisible());
        // Nothing else came up.
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
    }
}

// Hover shows the question tag and close button and tints the tile. The pixel 4 in from the right
// edge at mid-height must have some green while hovered.
TEST_F(PLTrayMainViewControllerTest, ATileShowsItsButtonsAndTintWhileHovered) {
    PLTrayMainViewController controller;
    controller.view()->resize(PLTrayMainWndController::kWindowSize);
    menu::PLTrayCollectionItem* tile = controller.item(0);
    EXPECT_TRUE(tile->questionTag()->isHidden());

    tile->setHovered(true);
    EXPECT_FALSE(tile->questionTag()->isHidden());
    EXPECT_FALSE(tile->closeBtn()->isHidden());
    const QImage hovered = tile->grab().toImage();
    EXPECT_EQ(hovered.pixelColor(tile->width() - 4, tile->height() / 2).green() > 0, true);

    tile->setHovered(false);
    EXPECT_TRUE(tile->questionTag()->isHidden());
    EXPECT_TRUE(tile->closeBtn()->isHidden());
}

// Web and forum addresses are set so Feedback and Forum appear; the last test shows that empty
// ones drop these entries.
TEST_F(PLTrayMainViewControllerTest, TheSettingsMenuOffersFourItemsAtTheButton) {
    menutest::useCompanionBundle();
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::setenv("KXP_SETTING_WEB_URL", "https://127.0.0.1:9", 1);
    ::setenv("KXP_SETTING_FORUM_URL", "https://127.0.0.1:9", 1);
    // Language reloaded after LANG changes, so the titles compared below are English.
    Localize::onLanguageChanged();
    PLTrayMainViewController controller;
    controller.view()->resize(PLTrayMainWndController::kWindowSize);
    controller.view()->show();
    controller.clickSettingBtn();
    QMenu* menu = controller.settingsMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    for (QAction* action : menu->actions()) titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (Texts{"Feedback", "Check for Updates", "Forum", "Quit " +
                                                                     QApplication::applicationName().toStdString()}));
    // At the button's frame moved by (width - 85, 30).
    const QRect frame = controller.settingBtn()->geometry();
    // Expected top-left in global coordinates: the button's frame moved by (width - 85, 30) in its
    // parent. A frame at x 300, width 30, y 10 gives (245, 40) before mapping.
    const QPoint anchor =
        controller.settingBtn()->parentWidget()->mapToGlobal(QPoint(frame.x() + frame.width() - 85, frame.y() + 30));
    EXPECT_TRUE(menu->isVisible());
    // A Manhattan distance of one pixel is allowed for rounding.
    EXPECT_LE((menu->pos() - anchor).manhattanLength(), 1) << menu->pos().x() << "," << menu->pos().y();
    menu->close();
}

// The CPU label is cleared and the view is hidden. The check comes right after the post with no
// queue run, so the memory card must be filled by the time post returns, popover closed or not.
TEST_F(PLTrayMainViewControllerTest, CardsFollowTheSamplingLoopWhileThePopoverIsClosed) {
    PLTrayMainViewController controller;
    controller.memoryView()->cpuLabel()->clear();
    ASSERT_FALSE(controller.view()->isVisible());

    platform::NotificationCenter::defaultCenter().post(Observer::memoryStatsNotification);

    EXPECT_TRUE(controller.memoryView()->cpuLabel()->text().endsWith('%'))
        << controller.memoryView()->cpuLabel()->text().toStdString();
}

// Quitting sends its report first and waits for it, at most two seconds.
class PLTrayQuitTest : public PLTrayMainViewControllerTest {
protected:
    using Server = kxptest::TlsTestServer;

    // Proxies bypassed so the request reaches the local server. The handler records that the
    // report arrived and, when stall is set, blocks until TearDown fulfils the promise.
    void SetUp() override {
        PLTrayMainViewControllerTest::SetUp();
        Server::bypassProxies();
        server.onGet("/orbwell/instcomp.htm", [this](const Server::Request&) {
            reportArrived = true;
            if (stall) released.get_future().wait();
            return Server::Reply{200, "ok"};
        });
        server.start();
        server.trustCertificate();
        ::setenv("KXP_SETTING_STATS_URL", server.url("").c_str(), 1);
        // UXPlan on makes quitting send the report first; the last quit test turns it off.
        platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName())
            ->set(PLMacroDefines::UserDefaultKey().UXPlan, true);
        // This test plays every running copy of the companion.
        ASSERT_TRUE(platform::Workspace::registerApplication(PLMacroDefines::trayBundleIdentifer(), {},
                                                             [this] { quitAsked = true; }));
    }
    void TearDown() override {
        // The stalled handler is released before the server goes away; set_value runs only when
        // stall is set, so the promise is fulfilled at most once.
        if (stall) released.set_value();
        PLTrayMainViewControllerTest::TearDown();
    }

    Server server;
    // Atomic because the server handler and the quit callback set these while runUntil predicates
    // read them.
    std::atomic<bool> reportArrived{false};
    std::atomic<bool> quitAsked{false};
    bool stall = false;
    std::promise<void> released;
};

// The quit request must come only after the report arrived, with exactly one request whose status
// field is "27".
TEST_F(PLTrayQuitTest, TheQuitRequestFollowsTheReport) {
    PLTrayMainViewController controller;
    controller.quitAction();

    ASSERT_TRUE(kxptest::MainQueue::runUntil([this] { return quitAsked.load(); }));
    EXPECT_TRUE(reportArrived);
    const auto& requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(kxptest::formFields(requests[0].query)["status"], "27");
}

// With the handler stalled, 1.9 s of fake time is not enough to quit; the extra 0.1 s reaches the
// two-second limit and the quit goes ahead without the reply.
TEST_F(PLTrayQuitTest, AStalledReportHoldsTheQuitForTwoSecondsAtMost) {
    stall = true;
    PLTrayMainViewController controller;
    controller.quitAction();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([this] { return reportArrived.load(); }));

    clock.advanceSeconds(1.9);
    kxptest::MainQueue::drain();
    EXPECT_FALSE(quitAsked);

    clock.advanceSeconds(0.1);
    EXPECT_TRUE(kxptest::MainQueue::runUntil([this] { return quitAsked.load(); }));
}

// With UXPlan off no report is sent and the quit is asked for directly.
TEST_F(PLTrayQuitTest, WithoutThePlanItQuitsAtOnce) {
    platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName())
        ->set(PLMacroDefines::UserDefaultKey().UXPlan, false);
    PLTrayMainViewController controller;
    controller.quitAction();

    EXPECT_TRUE(kxptest::MainQueue::runUntil([this] { return quitAsked.load(); }));
    EXPECT_FALSE(reportArrived);
}

}  // namespace

namespace {

// The tips view covers the whole view; the bubble sits 20 in from the trailing edge with its top
// 10 below the point. A 200 y gives 210, and x is the window width minus 20 minus the 280 width.
TEST_F(PLTrayMainViewControllerTest, TheQuitTipsBubbleSitsAtTheTapPointAndGoesOnAPressOutsideIt) {
    PLTrayMainViewController controller;
    controller.view()->resize(PLTrayMainWndController::kWindowSize);
    controller.collectionViewItemQuestionActionPoint(*controller.item(0), QPoint(100, 200));
    auto* tips = controller.view()->findChild<menu::QuitAppTipsView*>();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->geometry(), controller.view()->rect());
    // 20 in from the trailing edge, its top 10 below the point.
    EXPECT_EQ(tips->bubble()->geometry(),
              QRect(QPoint(PLTrayMainWndController::kWindowSize.width() - 20 - 280, 210), QSize(280, 100)));
    EXPECT_EQ(tips->textLabel()->text(), QStringLiteral("直接关闭进程可能造成数据丢失，请先保存数据！"));

    // A press inside the bubble keeps the tips.
    menutest::mouseButton(tips, QEvent::MouseButtonPress, tips->bubble()->geometry().center());
    EXPECT_FALSE(tips->isHidden());

    QPointer<menu::QuitAppTipsView> watched = tips;
    // A press outside schedules deletion; posted DeferredDelete events are flushed so the QPointer
    // can show the view is gone.
    menutest::mouseButton(tips, QEvent::MouseButtonPress, QPoint(5, 5));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

}  // namespace

// The right click goes through the window handle, as a real click would, so the window produces
// the context menu request. Its single About entry opens the pop box on the about view.
TEST_F(PLTrayMainViewControllerTest, ARightClickOnThePopoverOffersTheAboutBox) {
    menutest::useCompanionBundle();
    ::setenv("LANG", "en_US.UTF-8", 1);
    Localize::onLanguageChanged();
    PLTrayMainWndController::mainWnd()->showAtPosition(QPoint(100, 40));
    PLTrayMainViewController& controller = *PLTrayMainWndController::mainWnd()->mainVc();
    QWidget* header = controller.headerView();
    // Through the window, as the platform delivers a click: the window turns it into a context menu request.
    QWidget* window = header->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, header->mapTo(window, QPoint(40, header->height() / 2)));
    QMenu* menu = controller.aboutMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text().toStdString(),
              "About " + NSBundleExtension::pl_mainAppName().value_or(""));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().front()).center());
    auto& box = PLPopBoxWndController::popBox();
    EXPECT_TRUE(box.window()->isVisible());
    EXPECT_EQ(box.shownBox(), PLPopBoxWndController::Box::about);
    EXPECT_TRUE(box.aboutView()->isVisible());
    box.window()->close();
}

TEST_F(PLTrayMainViewControllerTest, EntriesLeadingToAnUnsetSiteAreLeftOut) {
    menutest::useCompanionBundle();
    ::setenv("LANG", "en_US.UTF-8", 1);
    Localize::onLanguageChanged();
    const std::string quit = "Quit " + QApplication::applicationName().toStdString();
    const struct {
        const char* name;
        bool appStore;
        const char* web;
        const char* forum;
        const char* store;
        Texts titles;
    } cases[] = {
        {"nothing set", false, "", "", "", {"Check for Updates", quit}},
        {"feedback only", false, "https://127.0.0.1:9", "", "", {"Feedback", "Check for Updates", quit}},
        {"forum only", false, "", "https://127.0.0.1:9/", "", {"Check for Updates", "Forum", quit}},
        {"not an address", false, "127.0.0.1", "", "", {"Check for Updates", quit}},
        {"store edition without a store", true, "", "", "", {quit}},
        {"store edition with a store", true, "", "", "https://127.0.0.1:9", {"Check for Updates", quit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PLMacroDefines::macroDefinesForWebsite(!c.appStore);
        ::setenv("KXP_SETTING_WEB_URL", c.web, 1);
        ::setenv("KXP_SETTING_FORUM_URL", c.forum, 1);
        ::setenv("KXP_SETTING_STORE_URL", c.store, 1);
        PLTrayMainViewController controller;
        controller.view()->resize(PLTrayMainWndController::kWindowSize);
        controller.view()->show();
        QTest::mouseClick(controller.settingBtn(), Qt::LeftButton);
        QMenu* menu = controller.settingsMenu();
        ASSERT_NE(menu, nullptr);
        Texts titles;
        for (QAction* action : menu->actions()) titles.push_back(action->text().toStdString());
        EXPECT_EQ(titles, c.titles);
        menu->close();
    }
    // Website edition restored for the tests that follow.
    PLMacroDefines::macroDefinesForWebsite(true);
}
