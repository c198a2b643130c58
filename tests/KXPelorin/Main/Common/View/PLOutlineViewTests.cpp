/*
 * These tests cover a tree view that serves as its own scroll view, uses a PLScroller as its
 * vertical scroll bar, has no horizontal bar and no root decoration, and lays out rows by nesting
 * depth. A scrollEnable flag decides whether the view consumes wheel events or lets them reach the
 * page around it. The tests fill a QStandardItemModel, show the view and read visualRect, scroll
 * bar values and a wheel counter.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "KXPelorin/Main/Common/View/PLOutlineView.h"
#include "KXPelorin/Main/Common/View/PLScroller.h"

namespace {

class WheelCounter : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* event) override {
        ++wheels;
        event->accept();
    }
};

// Sends a purely vertical wheel event, angle delta dy and no pixel delta, straight to the target
// at local point (10, 10); −120 is one notch downwards.
void wheel(QWidget* target, int dy) {
    const QPointF at(10, 10);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Ten parents of ten children, each child with one grandchild.
void fill(QStandardItemModel& model, int parents = 10) {
    for (int i = 0; i < parents; ++i) {
        auto* parent = new QStandardItem(QString("App %1").arg(i));
        for (int j = 0; j < 10; ++j) {
            auto* child = new QStandardItem(QString("File %1").arg(j));
            child->appendRow(new QStandardItem("Part"));
            parent->appendRow(child);
        }
        model.appendRow(parent);
    }
}

}  // namespace

TEST(PLOutlineView, ScrollsWithAnOverlayScrollerAndNoHorizontalOne) {
    PLOutlineView outline;
    // scrollView returns the view itself, so callers add the view directly to layouts.
    EXPECT_EQ(outline.scrollView(), &outline);
    EXPECT_NE(qobject_cast<PLScroller*>(outline.verticalScrollBar()), nullptr);
    EXPECT_EQ(outline.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(outline.rootIsDecorated());
    EXPECT_TRUE(outline.scrollEnable());
}

TEST(PLOutlineView, TopRowsSpanTheWidthAndChildrenStartOneStepIn) {
    QStandardItemModel model;
    // Two parents are enough to have all three depths on screen.
    fill(model, 2);
    PLOutlineView outline;
    outline.setModel(&model);
    outline.resize(300, 400);
    outline.expandAll();
    outline.show();
    const QModelIndex top = model.index(0, 0);
    const QModelIndex child = model.index(0, 0, top);
    const QModelIndex grandchild = model.index(0, 0, child);
    EXPECT_EQ(outline.visualRect(top).left(), 0);
    EXPECT_EQ(outline.visualRect(top).width(), outline.viewport()->width());
    // A child starts 16 pixels in and loses those 16 pixels of width.
    EXPECT_EQ(outline.visualRect(child).left(), 16);
    EXPECT_EQ(outline.visualRect(child).width(), outline.viewport()->width() - 16);
    // A grandchild starts at twice indentation() from the left.
    EXPECT_EQ(outline.visualRect(grandchild).left(), 2 * outline.indentation());
}

TEST(PLOutlineView, WheelScrollsItselfOrThePageAroundIt) {
    QStandardItemModel model;
    fill(model);
    WheelCounter page;
    auto* layout = new QVBoxLayout(&page);
    auto* outline = new PLOutlineView;
    layout->addWidget(outline->scrollView());
    outline->setModel(&model);
    outline->expandAll();
    page.resize(300, 200);
    page.show();
    // The 210 rows must be taller than the 200 pixel page, or the wheel would have nothing to
    // scroll.
    ASSERT_GT(outline->verticalScrollBar()->maximum(), 0);

    // With scrolling on, the view moves its own bar and the page sees no wheel event.
    wheel(outline->viewport(), -120);
    EXPECT_GT(outline->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page.wheels, 0);

    outline->verticalScrollBar()->setValue(0);
    // With scrolling off, the bar stays at 0 and the event reaches the surrounding page exactly
    // once.
    outline->setScrollEnable(false);
    wheel(outline->viewport(), -120);
    EXPECT_EQ(outline->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page.wheels, 1);
}

TEST(PLOutlineView, ManyRowsStayResponsive) {
    QStandardItemModel model;
    // 20000 flat rows, with no children.
    for (int i = 0; i < 20000; ++i) model.appendRow(new QStandardItem(QString("Row %1").arg(i)));
    PLOutlineView outline;
    outline.setModel(&model);
    outline.resize(300, 400);
    outline.show();
    outline.scrollToBottom();
    // Lets the pending layout and scroll work finish before reading row positions.
    QApplication::processEvents();
    const QModelIndex last = model.index(19999, 0);
    EXPECT_TRUE(outline.viewport()->rect().intersects(outline.visualRect(last)));
    // Hit-testing the centre of the last row maps back to that row, so the geometry reported after
    // scrolling is consistent.
    EXPECT_EQ(outline.indexAt(outline.visualRect(last).center()), last);
}
