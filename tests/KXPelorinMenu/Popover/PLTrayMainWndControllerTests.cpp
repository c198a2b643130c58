/*
 * Checks the tray popover's controller in two ways: the pure placement functions popoverOrigin and
 * fittingSize on fixed rectangles, and the live window through a fixture that toggles it with
 * simulated icon clicks and outside presses. The toggle tests compare isShow with the window's
 * real visibility, because a direct close leaves the two out of step until the next click. The
 * fade tests raise the animation scale and drive the show and dismiss animations by hand. The
 * layout tests call fitInto before showAtPosition and flush posted events, so the cards and the
 * scroll area are measured at their final geometry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <optional>
#include <vector>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorinMenu/AppDelegate.h"
#include "KXPelorinMenu/PopupBox/PLPopBoxWndController.h"
#include "KXPelorinMenu/Popover/PLTrayMainViewController.h"
#include "KXPelorinMenu/Popover/PLTrayMainWndController.h"
#include "KXPelorinMenu/Views/PLTrayCpuView.h"
#include "KXPelorinMenu/Views/PLTrayDiskView.h"
#include "KXPelorinMenu/Views/PLTrayMemoryView.h"
#include "KXPelorinMenu/Views/PLTrayNetworkView.h"
#include "KXPelorinMenu/Views/PLTrayRubbishView.h"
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

// Wraps popoverOrigin with the fixed screen and window size. The cursor defaults to the centre of
// kScreen.
QPoint origin(std::optional<QRect> icon, const QRect& available, QPoint cursor = {960, 540}) {
    return PLTrayMainWndController::popoverOrigin(icon, kWindow, kScreen, available, cursor);
}

// Trace for the top left icon: QRect(4, 2, 24, 24) ends at y 2 + 24 = 26, so y is 26 + 3 = 29. Its
// centre x of 16 minus half the window width is negative, so x is pushed to 0. Trace for the low
// icon: 1054 - 3 - kHeight would put the window's bottom at 1051, below the available bottom of
// 1040, so the window is lifted until its bottom meets 1040.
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
        // SCOPED_TRACE tags any failure with the case name, since every case runs through the same
        // EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(origin(c.icon, c.available), c.expected);
    }
}

// Trace with no panel: y is 3 below the cursor, 300 + 3 = 303. Near the corner both axes clamp, so
// the window ends at 1920 and 1080. A top panel appears as available.top() of 28, giving y 28 + 3
// = 31. A left panel appears as available.left() of 48, giving x 48 + 3 = 51. On a right panel the
// window is centred on the cursor vertically at 600 - kHeight / 2. With the cursor at y 20 that
// value is negative and clamps to 0.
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

// Every test on the live controller starts with the animation scale at 0. Each one ends by
// releasing all controllers and draining the main queue, so no window, fade or queued task carries
// into the next test. The outside-close tests advance the fake clock.
class PLTrayMainWndControllerTest : public testing::Test {
protected:
    void SetUp() override { AnimationScale::set(0); }
    void TearDown() override {
        PLTrayMainWndController::releaseAll();
        kxptest::MainQueue::drain();
        AnimationScale::set(0);
    }

    // Each helper reads whatever controller mainWnd() returns at the moment of the call, so after
    // a language change they follow the replacement.
    static PLTrayMainWndController& current() { return *PLTrayMainWndController::mainWnd(); }
    static bool shown() { return current().window()->isVisible(); }
    // Simulates a click on the tray icon by passing its geometry, QRect(100, 0, 24, 24), to
    // showAtSender.
    static void click() { PLTrayMainWndController::showAtSender(QRect(100, 0, 24, 24)); }
    // (-20, -20) lies outside the window's own rectangle in its coordinates, so the press counts
    // as an outside click.
    static void clickOutside(Qt::MouseButton button = Qt::LeftButton) {
        menutest::mouseButton(current().window(), QEvent::MouseButtonPress, QPoint(-20, -20), button);
    }

    kxptest::FakeClock clock;
};

// Each step acts, then checks both the controller's isShow flag and the window's visibility. The
// direct close makes the two differ, and the next click brings them back in step.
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

// The fake clock is not advanced, so the click right after an outside close is swallowed. Two
// seconds later a click opens the window again.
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

// A right-button outside press also closes the window. One second on the fake clock is already
// enough for the next click to open it.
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
    // (10, 10) lies inside the window, so this press and release must not be treated as an outside
    // click.
    menutest::mouseClick(current().window(), QPoint(10, 10));
    EXPECT_TRUE(shown());
    EXPECT_TRUE(current().isShow());
}

// Uses the real primary screen's work area. An icon centred on its top edge must give a window
// centred under it, at least the icon's 24 points plus the 3-point gap below the top.
TEST_F(PLTrayMainWndControllerTest, OpensAtTheIconOnTheScreen) {
    const QRect available = QApplication::primaryScreen()->availableGeometry();
    PLTrayMainWndController::showAtSender(QRect(available.center().x() - 12, available.top(), 24, 24));
    EXPECT_EQ(current().window()->x(), available.center().x() - kHalfWidth);
    EXPECT_GE(current().window()->y(), available.top() + 24 + 3);
}

// Scale 1 makes the fades real animations. runningFades stays at 1 through each reversal, which
// shows the old fade stops before the new one starts. Jumping the show animation to
// kFadeMilliseconds finishes it, leaving no running fade and full opacity.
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

// The first click runs at scale 0, so only the dismissal fades. Finishing that fade must hide the
// window, clear isShow and put the opacity back to 1.0.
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

// languageChanged replaces the controller at once. The old window is only deleted after the main
// queue is drained and deferred deletes are delivered, which is what the QPointer going null
// checks.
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

// closePlainWindows counts the popover among the windows it closes. Like any direct close, this
// leaves isShow set, so one click resets the state and the next one shows the window.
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

// Trace: 746 is 740 plus 3 above and 3 below, so the full height just fits. 688 - 3 - 3 = 682 is
// the shrunk height. The width is capped at the available width, 300 in the narrow case, with no
// margin taken off.
TEST(PLTrayMainWndControllerPlacement, TheWindowKeepsItsSizeWhereItFitsAndShrinksWhereNot) {
    const struct {
        const char* name;
        QRect available;
        QSize expected;
    } cases[] = {
        {"full HD with a top bar", QRect(0, 28, 1920, 1052), QSize(360, 740)},
        {"just enough", QRect(0, 0, 1280, 746), QSize(360, 740)},
        // 1920 x 1080 at 150 %: 1280 x 720, less a 32-point panel; 3 points kept on each side.
        {"scaled laptop", QRect(0, 32, 1280, 688), QSize(360, 682)},
        {"narrow", QRect(0, 0, 300, 1000), QSize(300, 740)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PLTrayMainWndController::fittingSize(c.available), c.expected);
    }
}

namespace {

// Maps the widget's top-left corner into its window's coordinates and checks that its whole
// rectangle lies within the window's. A widget pushed partly past an edge fails.
bool insideWindow(QWidget* widget) {
    QWidget* window = widget->window();
    return window->rect().contains(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

}  // namespace

TEST_F(PLTrayMainWndControllerTest, OnAShortWorkAreaTheCardsShrinkAndTheOpenButtonStaysInSight) {
    // A 1080p laptop at 150 %: 1280 x 720 points, less a 32-point top bar.
    const QRect available(0, 32, 1280, 688);
    // Fits the window to the area first, then shows it. sendPostedEvents flushes the queued layout
    // so the geometry read below is final.
    current().fitInto(available);
    current().showAtPosition(QPoint(900, 35));
    QCoreApplication::sendPostedEvents();
    QWidget* window = current().window();
    EXPECT_EQ(window->size(), QSize(360, 682));
    EXPECT_TRUE(available.contains(window->geometry()));
    EXPECT_FALSE(current().scrollArea()->verticalScrollBar()->isVisible()) << "the cards shrink instead";
    auto* vc = current().mainVc();
    QWidget* open = vc->openOrbBtn();
    EXPECT_TRUE(insideWindow(open));
    EXPECT_FALSE(open->visibleRegion().isEmpty());
    // The button is drawn where it is: its fill beside its title.
    const QImage image = window->grab().toImage();
    // Samples a point 6 in from the button's left edge at mid height. grab() yields device pixels,
    // so the point is scaled by the image's devicePixelRatio before the pixel is read.
    const QPoint fill = open->mapTo(window, QPoint(6, open->height() / 2));
    EXPECT_EQ(QColor(image.pixel(fill * image.devicePixelRatio())).name(), QStringLiteral("#2d3a53"));
    // The cards share the space without overlapping.
    const std::vector<QWidget*> cards{vc->memoryView(), vc->cpuProportionView(), vc->diskView(), vc->networkView(),
                                      vc->rubbishView()};
    // Checks every pair of cards once, with j starting after i.
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_TRUE(insideWindow(cards[i])) << i;
        for (std::size_t j = i + 1; j < cards.size(); ++j)
            EXPECT_FALSE(cards[i]->geometry().intersects(cards[j]->geometry())) << i << " " << j;
    }
}

// At 400 points high the cards reach kMinimumContentHeight and the scroll area takes over. Each
// wheel event is one downward notch of -120 sent to the viewport. The loop stops as soon as the
// button is wholly visible, or after 20 notches.
TEST_F(PLTrayMainWndControllerTest, BelowTheCardsSmallestTheContentScrolls) {
    current().fitInto(QRect(0, 0, 800, 400));
    current().showAtPosition(QPoint(10, 10));
    QCoreApplication::sendPostedEvents();
    QScrollArea* scroll = current().scrollArea();
    ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(current().mainVc()->view()->height(), PLTrayMainWndController::kMinimumContentHeight);
    QWidget* open = current().mainVc()->openOrbBtn();
    EXPECT_TRUE(open->visibleRegion().isEmpty()) << "below the fold";
    // The wheel, turned down far enough, brings the open button into sight.
    const auto wholeInSight = [open] { return open->visibleRegion().boundingRect() == open->rect(); };
    for (int i = 0; i < 20 && !wholeInSight(); ++i) {
        QWheelEvent wheel(QPointF(100, 100), scroll->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
    }
    EXPECT_TRUE(wholeInSight());
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
}

// On a full HD work area the window keeps kWindow, no scroll bar shows and the content view takes
// the whole height.
TEST_F(PLTrayMainWndControllerTest, WhereItFitsItOpensAtItsFullSizeWithoutScrolling) {
    current().fitInto(QRect(0, 28, 1920, 1052));
    current().showAtPosition(QPoint(0, 31));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(current().window()->size(), kWindow);
    EXPECT_FALSE(current().scrollArea()->verticalScrollBar()->isVisible());
    EXPECT_EQ(current().mainVc()->view()->height(), kHeight);
}
