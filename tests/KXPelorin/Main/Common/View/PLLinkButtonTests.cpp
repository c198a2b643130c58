/*
 * Checks that the link button shows a pointing hand while the pointer is inside its tracking area,
 * that the area keeps the button's first size, and that the hand stops once the button moves to
 * another parent. Scene builds a shown host with an 80x30 button. Its cursor() drains the main
 * queue first, so queued work runs before the cursor is read.
 */
#include "KXPelorin/Main/Common/View/PLLinkButton.h"

#include <gtest/gtest.h>

#include <memory>

#include "KXPelorin/Main/Common/View/ButtonTestSupport.h"
#include "support/MainQueue.h"

using namespace kxptest::buttons;

namespace {

struct Scene {
    std::unique_ptr<QWidget> host{makeHost(300, 100)};
    PLLinkButton* button = new PLLinkButton(host.get());
    Scene() {
        button->setGeometry(0, 0, 80, 30);
        host->show();
    }
    Qt::CursorShape cursor() {
        kxptest::MainQueue::drain();
        return button->cursor().shape();
    }
};

}  // namespace

TEST(PLLinkButton, ShowsThePointingHandWhileThePointerIsOverIt) {
    Scene scene;
    EXPECT_EQ(scene.button->trackingArea(), QRect(0, 0, 80, 30));
    enter(scene.button, {10, 10});
    EXPECT_EQ(scene.cursor(), Qt::PointingHandCursor);
    leave(scene.button);
    EXPECT_EQ(scene.cursor(), Qt::ArrowCursor);
}

TEST(PLLinkButton, KeepsTheAreaOfItsFirstSize) {
    Scene scene;
    scene.button->resize(200, 60);
    EXPECT_EQ(scene.button->trackingArea(), QRect(0, 0, 80, 30));
    // (150,40) lies inside the resized button but outside the 80x30 area.
    enter(scene.button, {150, 40});
    EXPECT_NE(scene.cursor(), Qt::PointingHandCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), scene.button->mapToGlobal(QPointF(20, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(scene.button, &move);
    EXPECT_EQ(scene.cursor(), Qt::PointingHandCursor);
}

TEST(PLLinkButton, TakenOutOfItsParentItNoLongerChangesTheCursor) {
    Scene scene;
    auto other = std::unique_ptr<QWidget>(makeHost(100, 40));
    // Moving the button to another host leaves it without hand-cursor tracking.
    scene.button->setParent(nullptr);
    scene.button->setParent(other.get());
    other->show();
    scene.button->show();
    enter(scene.button, {10, 10});
    EXPECT_NE(scene.cursor(), Qt::PointingHandCursor);
}
