/*
 * These tests cover a popover window that hosts a PLPopoverViewController's view and places it
 * against one edge of an anchor rect, centred on the anchor. Showing loads the controller's view,
 * so tips set afterwards appear while tips set earlier are lost. An optional frame gives the
 * content its size. A press outside closes the popover. Pixels from grab check the background
 * colour and that the tip text sits vertically centred.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "KXPelorin/Main/Common/View/PLPopover.h"
#include "KXPelorin/Main/Common/View/PLPopoverViewController.h"

namespace {

class PLPopoverTest : public testing::Test {
protected:
    void SetUp() override {
        // A 500 by 300 window with a 16 by 16 anchor at (100, 100).
        window.setGeometry(50, 50, 500, 300);
        anchor.setParent(&window);
        anchor.setGeometry(100, 100, 16, 16);
        window.show();
    }
    QWidget window;
    QWidget anchor;
};

}  // namespace

TEST_F(PLPopoverTest, ShowsBelowItsAnchorOnTheTipBackground) {
    auto controller = std::make_shared<PLPopoverViewController>();
    PLPopover popover(controller);
    popover.showRelativeTo(anchor.rect(), &anchor, PLRectEdge::minY);
    // Tips are set after showing, once the view exists, so the label picks them up.
    controller->setTips("Memory released");
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.geometry().top(), anchor.mapToGlobal(QPoint(0, 16)).y());
    // Doubled centres again, so odd widths compare exactly.
    EXPECT_EQ(2 * popover.x() + popover.width(), 2 * anchor.mapToGlobal(QPoint(0, 0)).x() + anchor.width());
    // Well inside, clear of the icon and the text.
    EXPECT_EQ(popover.grab().toImage().pixelColor(4, popover.height() - 4), QColor("#2D3A53"));
    EXPECT_TRUE(controller->tipsLabel()->text().contains("Memory released"));
}

TEST_F(PLPopoverTest, AClickOutsideClosesIt) {
    auto controller = std::make_shared<PLPopoverViewController>();
    PLPopover popover(controller);
    popover.showRelativeTo(anchor.rect(), &anchor, PLRectEdge::minY);
    ASSERT_TRUE(popover.isShown());
    // (−20, −20) is above and to the left of the popover in its own coordinates, so the press is
    // outside it.
    const QPointF outside(-20, -20);
    QMouseEvent press(QEvent::MouseButtonPress, outside, popover.mapToGlobal(outside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&popover, &press);
    EXPECT_FALSE(popover.isShown());
}

TEST_F(PLPopoverTest, TipsSetBeforeTheViewIsLoadedAreNotSeen) {
    auto controller = std::make_shared<PLPopoverViewController>();
    // Set before the view is loaded, so the label created later at show does not carry it.
    controller->setTips("early");
    PLPopover popover(controller);
    popover.showRelativeTo(anchor.rect(), &anchor, PLRectEdge::minY);
    EXPECT_FALSE(controller->tipsLabel()->text().contains("early"));
}

TEST_F(PLPopoverTest, AFrameGivesTheContentItsSize) {
    auto controller = std::make_shared<PLPopoverViewController>();
    // The frame's size, 300 by 90, becomes the popover's size; only the size is checked.
    PLPopover popover(QRect(30, 40, 300, 90), controller);
    popover.showRelativeTo(anchor.rect(), &anchor, PLRectEdge::maxY);
    EXPECT_EQ(popover.size(), QSize(300, 90));
    // With maxY the popover sits above the anchor: its last row is directly over the anchor's top
    // row.
    EXPECT_EQ(popover.geometry().bottom() + 1, anchor.mapToGlobal(QPoint(0, 0)).y());
}

TEST_F(PLPopoverTest, TheTipTextIsCentredVerticallyInItsBox) {
    // Two box heights, so that the centring check does not hold for one size only.
    for (const QSize size : {QSize(260, 64), QSize(300, 120)}) {
        SCOPED_TRACE(size.height());
        auto controller = std::make_shared<PLPopoverViewController>();
        PLPopover popover(QRect(QPoint(), size), controller);
        popover.showRelativeTo(anchor.rect(), &anchor, PLRectEdge::minY);
        controller->setTips("Memory released");
        QApplication::processEvents();
        const QImage image = popover.grab().toImage();
        // The rows holding light text pixels.
        int top = -1, bottom = -1;
        // For each row, the first pixel with lightness above 160 marks the row as text and the
        // break moves on to the next row; top and bottom end as the first and last such rows.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() > 160) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
        ASSERT_GE(top, 0);
        // Centred text gives top + bottom ≈ height − 1: for a height of 64, rows 24 to 39 give 63;
        // the tolerance of 4 allows about 2 pixels of offset.
        EXPECT_LE(std::abs((top + bottom) - (image.height() - 1)), 4) << top << ".." << bottom;
    }
}
