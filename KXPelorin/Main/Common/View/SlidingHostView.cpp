#include "SlidingHostView.h"

#include <QResizeEvent>

void SlidingHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (sliding) return;
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}
