#include <gtest/gtest.h>

#include <QApplication>

#include <optional>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinMenu/AppDelegate.h"
#include "KXPelorinMenu/PopupBox/PLPopBoxWndController.h"
#include "KXPelorinMenu/Popover/PLTrayMainWndController.h"
#include "KXPelorinMenu/Views/PlainWindows.h"
#include "support/FakeClock.h"
#include "tests/KXPelorinMenu/Popover/PopoverFixture.h"
#include "support/MainQueue.h"

using menu::PLTrayMainWndController;

namespace {

const QRect kScreen(0, 0, 1920, 1080);
constexpr QSize kWindow = PLTrayMainWndController::kWindowSize;
constexpr int kWidth = kWindow.width();
constexpr int kHalfWidth = kWidth / 2;
constexpr int kHeight = kWindow.height();

QPoint origin(std::optional<QRect> icon, const QRect& available, QPoint cursor = {960, 540}) {
    return PLTrayMainWndController::popoverOrigin(icon, kWindow, kScreen, available, cursor);
}

TEST(PLTrayMainWndControllerPlacement, ByTheIconsPlaceOnAFullHdScreen) {
    const QRect topPanel(0, 28, 1920, 1052);
    const QRect bottomPanel(0, 0, 1920, 1040);
    const struct {
        const char* name;
        QRect icon;
        QRect available;
        QPoint expected;
    } cases[] = {
        // Centred under the icon, 3 below it; pushed back inside at the left edge.
        {"top left", QRect(4, 2, 24, 24), topPanel, QPoint(0, 29)},
        {"top middle", QRect(948, 2, 24, 24), topPanel, QPoint(960 - kHalfWidth, 29)},
        // Clamped at the right edge instead of hanging off the screen.
        {"top right", QRect(1890, 2, 24, 24), topPanel, QPoint(1920 - kWidth, 29)},
        // In the lower half it opens above the icon.
        {"bottom right", QRect(1890, 1042, 24, 24), bottomPanel, QPoint(1920 - kWidth, 1042 - 3 - kHeight)},
        // Never over the panel.
        {"bottom right, low icon", QRect(1890, 1054, 24, 24), bottomPanel, QPoint(1920 - kWidth, 1040 - kHeight)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(origin(c.icon, c.available), c.expected);
    }
}

TEST(PLTrayMainWndControllerPlacement, WithoutIconGeometryAtThePanelsSide) {
    const struct {
        const char* name;
        QRect available;
        QPoint cursor;
        QPoint expected;
    } cases[] = {
        // No panel seen: at the cursor.
        {"no panel, cursor", kScreen, QPoint(700, 300), QPoint(700 - kHalfWidth, 303)},
        {"no panel, cursor near the corner", kScreen, QPoint(1910, 1070), QPoint(1920 - kWidth, 1080 - kHeight)},
        // A top panel: its right end, unless the cursor is on the panel.
        {"top panel, cursor elsewhere", QRect(0, 28, 1920, 1052), QPoint(500, 500), QPoint(1920 - kWidth - 3, 31)},
        {"top panel, cursor on it", QRect(0, 28, 1920, 1052), QPoint(1000, 10), QPoint(1000 - kHalfWidth, 31)},
        {"bottom panel, cursor on it", QRect(0, 0, 1920, 1040), QPoint(1700, 1060), QPoint(1700 - kHalfWidth, 1040 - 3 - kHeight)},
        {"left panel, cursor elsewhere", QRect(48, 0, 1872, 1080), QPoint(900, 100), QPoint(51, 1080 - kHeight - 3)},
        {"right panel, cursor on it", QRect(0, 0, 1872, 1080), QPoint(1900, 600), QPoint(1872 - 3 - kWidth, 600 - kHeight / 2)},
        {"right panel, cursor at its top", QRect(0, 0, 1872, 1080), QPoint(1900, 20), QPoint(1872 - 3 - kWidth, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(origin(std::nullopt, c.available, c.cursor), c.expected);
    }
}

class PLTrayMainWndControllerTest : public testing::Test {
protected:
    void SetUp() override { AnimationScale::set(0); }
    void TearDown() override {
        PLTrayMainWndController::releaseAll();
        kxptest::MainQueue::drain();
        AnimationScale::set(0);
    }

    static PLTrayMainWndController& current() { return *PLTrayMainWndController::mainWnd(); }
    static bool shown() { return current().window()->isVisible(); }
    static void click() { PLTrayMainWndController::showAtSender(QRect(100, 0, 24, 24)); }
    static void clickOutside(Qt::MouseButton button = Qt::LeftButton) {
        menutest::mouseButton(current().window(), QEvent::MouseButtonPress, QPoint(-20, -20), button);
    }

    kxptest::FakeClock clock;
};

TEST_F(PLTrayMainWndControllerTest, TheIconsClicksToggleIt) {
    const struct {
        const char* step;
        void (*act)();
        bool isShow;
        bool visible;
    } steps[] = {
        {"first click shows", [] { click(); }, true, true},
        {"second click dismisses", [] { click(); }, false, false},
        {"third click shows again", [] { click(); }, true, true},
        // A tile closes the window directly: the state still says shown...
        {"closed directly", [] { current().window()->close(); }, true, false},
        // ...so the next click only resets it,
        {"a click only resets", [] { click(); }, false, false},
        // and the one after opens it.
        {"the next click shows", [] { click(); }, true, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(current().isShow(), s.isShow);
        EXPECT_EQ(shown(), s.visible);
    }
}

TEST_F(PLTrayMainWndControllerTest, AClickOnTheIconRightAfterAnOutsideCloseLeavesItClosed) {
    click();
    ASSERT_TRUE(shown());

    // The press on the icon reaches the popup first as an outside click, then the icon's Trigger.
    clickOutside();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(current().isShow());
    click();
    EXPECT_FALSE(shown());

    // A later click opens it.
    clock.advanceSeconds(2);
    click();
    EXPECT_TRUE(shown());
}

TEST_F(PLTrayMainWndControllerTest, ATriggerLongAfterAnOutsideCloseOpensIt) {
    click();
    clickOutside(Qt::RightButton);
    EXPECT_FALSE(shown());
    clock.advanceSeconds(1);

    click();

    EXPECT_TRUE(shown());
    EXPECT_TRUE(current().isShow());
}

TEST_F(PLTrayMainWndControllerTest, AClickInsideKeepsItOpen) {
    click();
    menutest::mouseClick(current().window(), QPoint(10, 10));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(current().isShow());
}

TEST_F(PLTrayMainWndControllerTest, OpensAtTheIconOnTheScreen) {
    const QRect available = QApplication::primaryScreen()->availableGeometry();
    PLTrayMainWndController::showAtSender(QRect(available.center().x() - 12, available.top(), 24, 24));
    EXPECT_EQ(current().window()->x(), available.center().x() - kHalfWidth);
    EXPECT_GE(current().window()->y(), available.top() + 24 + 3);
}

TEST_F(PLTrayMainWndControllerTest, FadesNeverOverlap) {
    AnimationScale::set(1);
    click();
    ASSERT_NE(current().showAnimation(), nullptr);
    EXPECT_EQ(current().showAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(current().runningFades(), 1);

    click();  // dismiss mid fade-in
    EXPECT_EQ(current().showAnimation(), nullptr);
    ASSERT_NE(current().dismissAnimation(), nullptr);
    EXPECT_EQ(current().runningFades(), 1);

    click();  // show mid fade-out: the fade-out stops and the window stays
    EXPECT_EQ(current().dismissAnimation(), nullptr);
    EXPECT_EQ(current().runningFades(), 1);
    ASSERT_NE(current().showAnimation(), nullptr);
    current().showAnimation()->setCurrentTime(PLTrayMainWndController::kFadeMilliseconds);
    EXPECT_EQ(current().runningFades(), 0);
    EXPECT_TRUE(shown());
    EXPECT_DOUBLE_EQ(current().window()->windowOpacity(), 1.0);
}

TEST_F(PLTrayMainWndControllerTest, TheFadeOutEndsClosed) {
    click();
    AnimationScale::set(1);
    click();
    ASSERT_NE(current().dismissAnimation(), nullptr);
    EXPECT_TRUE(shown());

    current().dismissAnimation()->setCurrentTime(PLTrayMainWndController::kFadeMilliseconds);

    EXPECT_FALSE(shown());
    EXPECT_FALSE(current().isShow());
    EXPECT_DOUBLE_EQ(current().window()->windowOpacity(), 1.0);
}

TEST_F(PLTrayMainWndControllerTest, ALanguageChangeReplacesTheWindow) {
    menu::AppDelegate delegate;
    click();
    PLTrayMainWndController* before = &current();
    QPointer<QWidget> formerWindow = before->window();

    delegate.languageChanged();

    EXPECT_NE(&current(), before);
    kxptest::MainQueue::drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(formerWindow.isNull());
    click();
    EXPECT_TRUE(shown());
    EXPECT_TRUE(current().isShow());
}

TEST_F(PLTrayMainWndControllerTest, ThePopoverIsAPlainWindowTheBoxesClose) {
    click();

    menu::closePlainWindows();

    EXPECT_FALSE(shown());
    // Closed directly: the next click on the icon only resets.
    click();
    EXPECT_FALSE(shown());
    click();
    EXPECT_TRUE(shown());
}

}  // namespace
