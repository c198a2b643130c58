/*
 * These tests cover a shared popover box reached through static show, dismiss and popover(). show
 * reparents content into the box, sizes the box to it and places it next to an anchor rect,
 * centred on it. A show while the box is open closes it instead, so the next show opens the new
 * content. The box follows its window, hides while the window is minimised and closes with it. The
 * box is one object for every test, so the teardown closes it and restores its animation settings.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/PLPopoverBox.h"

namespace {

class PLPopoverBoxTest : public testing::Test {
protected:
    void SetUp() override {
        // The window is 600 by 400 at (100, 100) and holds two anchor widgets.
        window.setGeometry(100, 100, 600, 400);
        button.setParent(&window);
        button.setGeometry(200, 50, 40, 20);
        other.setParent(&window);
        other.setGeometry(400, 300, 30, 30);
        window.show();
    }
    void TearDown() override {
        // The box outlives each test, so it must be left closed, animating and at scale zero for
        // the next one.
        PLPopoverBox::dismiss();
        PLPopoverBox::popover().setAnimates(true);
        AnimationScale::set(0);
    }
    // A plain widget whose size becomes the box size, 120 by 60 by default.
    static QWidget* content(int w = 120, int h = 60) {
        auto* view = new QWidget;
        view->resize(w, h);
        return view;
    }
    QWidget window;
    QWidget button;
    QWidget other;
};

}  // namespace

TEST_F(PLPopoverBoxTest, OpensBelowTheAnchorCentredOnIt) {
    QWidget* view = content();
    PLPopoverBox::show(view, button.rect(), &button, PLRectEdge::minY);
    auto& box = PLPopoverBox::popover();
    ASSERT_TRUE(box.isShown());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->window(), &box);
    const QRect anchor(button.mapToGlobal(QPoint(0, 0)), button.size());
    // For a QRect built from a point and a size, bottom() is the last row, so bottom() + 1 is the
    // first row below the anchor.
    EXPECT_EQ(box.geometry().top(), anchor.bottom() + 1);
    // Doubling both sides compares centres without halving odd widths: an anchor at x 300 with
    // width 40 gives 640, matched by a box at x 260 with width 120.
    EXPECT_EQ(2 * box.x() + box.width(), 2 * anchor.x() + anchor.width()) << "centred on the anchor";
    EXPECT_EQ(box.size(), QSize(120, 60));
}

TEST_F(PLPopoverBoxTest, TwoShowsInARowOpenThenClose) {
    PLPopoverBox::show(content(), button.rect(), &button, PLRectEdge::minY);
    QPointer<QWidget> second = content();
    // A show while open only closes; the second content may be deleted or simply not shown, which
    // the QPointer allows for.
    PLPopoverBox::show(second, button.rect(), &button, PLRectEdge::minY);
    EXPECT_FALSE(PLPopoverBox::popover().isShown());
    EXPECT_TRUE(second.isNull() || !second->isVisible()) << "the second content is not shown";
}

TEST_F(PLPopoverBoxTest, AShowFromAnotherControlClosesAndAThirdOpensTheNewContent) {
    PLPopoverBox::show(content(), button.rect(), &button, PLRectEdge::minY);
    // A show from a different anchor while open also only closes; the third show then opens with
    // the new content.
    PLPopoverBox::show(content(), other.rect(), &other, PLRectEdge::minY);
    EXPECT_FALSE(PLPopoverBox::popover().isShown());
    QWidget* third = content(80, 40);
    PLPopoverBox::show(third, other.rect(), &other, PLRectEdge::minY);
    ASSERT_TRUE(PLPopoverBox::popover().isShown());
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(PLPopoverBox::popover().container()->view(), third);
    // The anchor is 30 pixels tall, so y 30 in its coordinates is the first row below it.
    EXPECT_EQ(PLPopoverBox::popover().geometry().top(), other.mapToGlobal(QPoint(0, 30)).y());
}

TEST_F(PLPopoverBoxTest, DismissWhileClosedDoesNothing) {
    PLPopoverBox::dismiss();
    EXPECT_FALSE(PLPopoverBox::popover().isShown());
}

TEST_F(PLPopoverBoxTest, StaysOpenOnAClickOutsideButClosesOnAnUnhandledClickInside) {
    PLPopoverBox::show(content(), button.rect(), &button, PLRectEdge::minY);
    auto& box = PLPopoverBox::popover();
    // A press on the main window does not reach the box's closing logic; the box stays open.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &outside);
    EXPECT_TRUE(box.isShown()) << "the program closes it, not an outside click";
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), box.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A press on the box that its content does not handle closes it.
    QApplication::sendEvent(&box, &press);
    EXPECT_FALSE(box.isShown());
}

TEST_F(PLPopoverBoxTest, AShowWithoutAnimationAlsoClosesWithoutAnimation) {
    AnimationScale::set(1);
    // The fifth argument turns animation off for this showing: opacity is 1 at once, and the
    // following dismiss also hides at once even at scale one.
    PLPopoverBox::show(content(), button.rect(), &button, PLRectEdge::minY, false);
    EXPECT_DOUBLE_EQ(PLPopoverBox::popover().windowOpacity(), 1.0);
    PLPopoverBox::dismiss();
    EXPECT_FALSE(PLPopoverBox::popover().isShown()) << "closed at once, no fade";
}

TEST_F(PLPopoverBoxTest, AnimatedCloseFadesOutBeforeHiding) {
    AnimationScale::set(1);
    PLPopoverBox::show(content(), button.rect(), &button, PLRectEdge::minY, true);
    PLPopoverBox::dismiss();
    // An animated dismiss keeps the box shown while it fades; the scale is reset so the fade can
    // end.
    EXPECT_TRUE(PLPopoverBox::popover().isShown()) << "still fading";
    AnimationScale::set(0);
}

// The box floats over the main window: it goes where the window goes, leaves while the window is
// minimised and comes back with it, and goes for good when the window closes.
TEST_F(PLPopoverBoxTest, FollowsItsWindowAndHidesWhileTheWindowIsAway) {
    // Without animation, moves, hides and reshows take effect within a single event-processing
    // pass.
    PLPopoverBox::popover().setAnimates(false);
    PLPopoverBox::show(content(), button.rect(), &button, PLRectEdge::minY);
    auto& box = PLPopoverBox::popover();
    ASSERT_TRUE(box.isShown());
    const QPoint before = box.pos();

    window.move(window.pos() + QPoint(150, 80));
    QApplication::processEvents();
    // The box moves by exactly the window's move of (150, 80).
    EXPECT_EQ(box.pos(), before + QPoint(150, 80));

    window.showMinimized();
    QApplication::processEvents();
    EXPECT_FALSE(box.isShown());
    window.showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(box.isShown());
    EXPECT_EQ(box.pos(), before + QPoint(150, 80));

    // Closing the window hides the box.
    window.close();
    QApplication::processEvents();
    EXPECT_FALSE(box.isShown());
}
