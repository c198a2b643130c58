/*
 * Checks that NoScrollerScrollView keeps both scroll bars hidden and gives the viewport the full
 * 300 by 200 view, yet still scrolls a 600 by 2000 content widget down with the mouse wheel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include "KXPelorin/Main/Common/View/NoScrollerScrollView.h"

TEST(NoScrollerScrollView, ScrollsByWheelWithoutShowingOrSizingScrollers) {
    NoScrollerScrollView view;
    auto* content = new QWidget;
    content->setFixedSize(600, 2000);
    view.setWidget(content);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();

    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
    EXPECT_EQ(view.viewport()->width(), 300);
    EXPECT_EQ(view.viewport()->height(), 200);

    const QPointF at(10, 10);
    // The first event carries only an angle delta, with an empty pixel delta; the second carries a
    // pixel delta as well. A negative y in both means scrolling down, so each event must raise the
    // vertical value.
    for (const auto& [angle, pixel] : {std::pair{QPoint(0, -120), QPoint()}, std::pair{QPoint(0, -40), QPoint(0, -40)}}) {
        const int before = view.verticalScrollBar()->value();
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), pixel, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
        EXPECT_GT(view.verticalScrollBar()->value(), before);
    }
}
