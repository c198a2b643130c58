/*
 * These tests cover a popup-window controller reached through PLPopupWinC::shared() that places
 * content relative to the main window registered in MainWindowRegistry. Content can be placed at
 * an offset from the lower-right corner, centred, or at a point. A plain view goes into a rounded
 * container, while a view controller's view goes straight into the window. A click or key press
 * outside closes the popup and runs winClose, dismiss fades it out without winClose, and after
 * either a new controller replaces the shared one. The teardown destroys the shared controller and
 * flushes deferred deletions so that each test starts fresh.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLPopupWinC.h"

namespace {

// Counts presses to prove an event actually reached the widget.
class ClickTarget : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class PLPopupWinCTest : public testing::Test {
protected:
    void SetUp() override {
        // A 1152 by 702 main window, registered so the popup can measure from it.
        main.setGeometry(100, 100, 1152, 702);
        target.setParent(&main);
        target.setGeometry(10, 10, 50, 50);
        main.show();
        MainWindowRegistry::setMainWindow(&main);
    }
    void TearDown() override {
        PLPopupWinC::destroy();
        AnimationScale::set(0);
        // Runs pending deleteLater calls now so that windows from this test are gone before the
        // next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QWidget* prompt() {
        auto* view = new QWidget;
        view->resize(340, 140);
        return view;
    }
    // Delivers a press straight to the receiver, converting the global point to its local
    // coordinates.
    static void press(QWidget* receiver, QPoint global) {
        QPointF local = receiver->mapFromGlobal(QPointF(global));
        QMouseEvent e(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(receiver, &e);
    }
    ClickTarget main;
    ClickTarget target;
};

}  // namespace

TEST_F(PLPopupWinCTest, PutsThePromptSixteenPointsFromTheLowerRightCorner) {
    // With a 340 pixel wide prompt, a left edge 356 in from the right leaves its right edge 16 in;
    // the y value is the gap between the two bottom edges.
    PLPopupWinC::shared()->show(prompt(), QPoint(356, 16));
    QWidget* window = PLPopupWinC::shared()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const QRect mainFrame = main.frameGeometry();
    // The main window's frame, title bar and borders included, is what it is measured from.
    EXPECT_EQ(window->geometry(), QRect(mainFrame.x() + mainFrame.width() - 356,
                                        mainFrame.y() + mainFrame.height() - 16 - 140, 340, 140));
    EXPECT_EQ(window->parentWidget(), &main) << "it floats over the main window";
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
}

TEST_F(PLPopupWinCTest, ShowsItsContentInTheRoundedDarkBlueContainer) {
    QWidget* content = prompt();
    PLPopupWinC::shared()->show(content, QPoint(356, 16));
    QWidget* container = PLPopupWinC::shared()->containerView();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(content->parentWidget(), container);
    EXPECT_EQ(container->size(), QSize(340, 140));
    // The pixel at the centre of the container.
    EXPECT_EQ(container->grab().toImage().pixelColor(170, 70), QColor("#293D57"));
}

TEST_F(PLPopupWinCTest, CentresOnTheMainWindow) {
    auto* view = new QWidget;
    view->resize(440, 300);
    // Half of 440 by 300 is 220 by 150, subtracted from the centre of the main frame using integer
    // division.
    PLPopupWinC::shared()->showInCenter(view);
    const QRect mainFrame = main.frameGeometry();
    EXPECT_EQ(PLPopupWinC::shared()->window()->geometry().topLeft(),
              QPoint(mainFrame.x() + mainFrame.width() / 2 - 220, mainFrame.y() + mainFrame.height() / 2 - 150));
}

TEST_F(PLPopupWinCTest, DoesNothingWithoutAMainWindow) {
    MainWindowRegistry::setMainWindow(nullptr);
    QPointer<QWidget> content = prompt();
    // With no main window, show does nothing and does not take the content, so the test deletes
    // the content itself.
    PLPopupWinC::shared()->show(content, QPoint(356, 16));
    EXPECT_EQ(PLPopupWinC::shared()->window(), nullptr);
    EXPECT_EQ(PLPopupWinC::shared()->containerView(), nullptr);
    delete content.data();
}

TEST_F(PLPopupWinCTest, AClickInsideClosesNothingAndReachesThePopup) {
    bool closed = false;
    auto* popup = PLPopupWinC::shared();
    popup->winClose = [&] { closed = true; };
    auto* content = new ClickTarget;
    content->resize(340, 140);
    popup->show(content, QPoint(356, 16));
    // The press is aimed at the popup window's global centre and sent to the content directly.
    press(content, popup->window()->geometry().center());
    EXPECT_EQ(content->presses, 1);
    EXPECT_FALSE(closed);
    // The same controller is still shared, so nothing was closed.
    EXPECT_EQ(PLPopupWinC::shared(), popup);
    EXPECT_TRUE(popup->window()->isVisible());
}

TEST_F(PLPopupWinCTest, AClickOutsideClosesAtOnceRunsWinCloseAndStillReachesItsTarget) {
    int closed = 0;
    auto* popup = PLPopupWinC::shared();
    popup->winClose = [&] { ++closed; };
    popup->show(prompt(), QPoint(356, 16));
    QPointer<QWidget> window = popup->window();
    // A press on a child of the main window, outside the popup.
    press(&target, target.mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(closed, 1);
    // The target still gets the press; closing does not swallow it.
    EXPECT_EQ(target.presses, 1);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    // The closed controller is replaced, so shared() now returns one with a different window.
    EXPECT_NE(PLPopupWinC::shared()->window(), window.data()) << "the next shared() is a new controller";
}

TEST_F(PLPopupWinCTest, AKeyPressWithThePointerOutsideClosesIt) {
    int closed = 0;
    auto* popup = PLPopupWinC::shared();
    popup->winClose = [&] { ++closed; };
    popup->show(prompt(), QPoint(356, 16));
    // The cursor is moved to the main window's top-left area, far from the popup at the lower
    // right.
    QCursor::setPos(main.frameGeometry().topLeft() + QPoint(5, 5));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&target, &key);
    EXPECT_EQ(closed, 1);
}

TEST_F(PLPopupWinCTest, DismissFadesOutWithoutWinCloseThenDropsTheController) {
    int closed = 0;
    auto* popup = PLPopupWinC::shared();
    popup->winClose = [&] { ++closed; };
    popup->show(prompt(), QPoint(356, 16));
    QPointer<QWidget> window = popup->window();
    // With scale zero the fade ends at once, so the window is already hidden or deleted.
    popup->dismiss();
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    // The replacement controller starts with an empty winClose.
    EXPECT_FALSE(PLPopupWinC::shared()->winClose) << "a new controller without winClose";
}

TEST_F(PLPopupWinCTest, FadesInOverHalfASecondWhenAnimationsRun) {
    AnimationScale::set(1);
    PLPopupWinC::shared()->show(prompt(), QPoint(356, 16));
    // With scale one, opacity is still below 1 right after show because the fade has only begun.
    EXPECT_LT(PLPopupWinC::shared()->window()->windowOpacity(), 1.0);
}

// The prompt floats over the main window: it goes where the window goes, leaves while the window is
// minimised and comes back with it, and closes with the window.
TEST_F(PLPopupWinCTest, FollowsTheMainWindowAndHidesWhileItIsAway) {
    int closed = 0;
    PLPopupWinC::shared()->winClose = [&] { ++closed; };
    PLPopupWinC::shared()->show(prompt(), QPoint(356, 16));
    QPointer<QWidget> window = PLPopupWinC::shared()->window();
    ASSERT_TRUE(window && window->isVisible());
    const QPoint before = window->pos();

    main.move(main.pos() + QPoint(-60, 120));
    QApplication::processEvents();
    // The popup moves by the main window's exact move of (−60, 120).
    EXPECT_EQ(window->pos(), before + QPoint(-60, 120));

    main.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    main.showNormal();
    QApplication::processEvents();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());

    main.close();
    QApplication::processEvents();
    // Flushes deferred deletions so that a window deleted on close is gone before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_EQ(closed, 0) << "closing with the window is not the user's answer";
}

namespace {

// A controller whose view is a plain 300 x 120 panel.
class PanelController : public PLViewController {
protected:
    // WA_StyledBackground lets the style sheet paint the background of a plain QWidget, so the
    // green is visible in a grab.
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->resize(300, 120);
        view->setAttribute(Qt::WA_StyledBackground);
        view->setStyleSheet(QStringLiteral("background: #00B743;"));
        return view;
    }
};

}  // namespace

TEST_F(PLPopupWinCTest, AViewControllerIsPlacedLikeAViewWithoutTheContainer) {
    const QRect mainFrame = main.frameGeometry();
    // Each case pairs a way of showing a controller with the top-left corner its 300 by 120 view
    // should get.
    const struct {
        const char* name;
        std::function<void(std::shared_ptr<PLViewController>)> show;
        QPoint topLeft;
    } cases[] = {
        // Its bottom edge 16 below the main window's bottom edge, where a view's is 16 above.
        {"offset", [](auto c) { PLPopupWinC::shared()->show(std::move(c), QPoint(356, 16)); },
         QPoint(mainFrame.x() + mainFrame.width() - 356, mainFrame.y() + mainFrame.height() + 16 - 120)},
        {"centre", [](auto c) { PLPopupWinC::shared()->showInCenter(std::move(c)); },
         QPoint(mainFrame.x() + mainFrame.width() / 2 - 150, mainFrame.y() + mainFrame.height() / 2 - 60)},
        {"point", [this](auto c) { PLPopupWinC::shared()->show(std::move(c), QPoint(400, 500), &main); },
         QPoint(400, 500 - 120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A view shown before: its container is kept, out of sight.
        PLPopupWinC::shared()->show(prompt(), QPoint(356, 16));
        QPointer<QWidget> container = PLPopupWinC::shared()->containerView();
        auto controller = std::make_shared<PanelController>();
        c.show(controller);
        QWidget* window = PLPopupWinC::shared()->window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->geometry(), QRect(c.topLeft, QSize(300, 120)));
        EXPECT_EQ(PLPopupWinC::shared()->contentViewController(), controller.get());
        // The container is kept and hidden, while the controller's view is put directly in the
        // window.
        EXPECT_EQ(PLPopupWinC::shared()->containerView(), container.data());
        EXPECT_FALSE(container->isVisible());
        EXPECT_EQ(controller->view()->parentWidget(), window);
        EXPECT_EQ(window->grab().toImage().pixelColor(150, 60), QColor("#00B743")) << "the controller's view is what shows";
        // Each case tears down and flushes deletions so that the next case gets a new shared
        // controller.
        PLPopupWinC::destroy();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
