/*
 * Swallows mouse presses, releases and double clicks by accepting them. It makes each widget child
 * added later transparent to the mouse, so that child's clicks arrive here instead.
 */
#include "BlockView.h"

#include <QChildEvent>
#include <QMouseEvent>

void BlockView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Clicks on a child land on the view itself.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BlockView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void BlockView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void BlockView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
