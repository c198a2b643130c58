#include "SlidingHostView.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "KXPelorin/Main/Common/AnimationScale.h"

void SlidingHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (sliding) return;
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}

void SlidingHostView::slideIn(QWidget* shown, int milliseconds) {
    const int ms = AnimationScale::scaled(milliseconds);
    if (ms <= 0) return;
    sliding = true;
    auto* reveal = new QPropertyAnimation(shown, "pos", shown);
    reveal->setDuration(ms);
    reveal->setStartValue(QPoint(width(), 0));
    reveal->setEndValue(QPoint(0, 0));
    QPointer<SlidingHostView> guard = this;
    QPointer<QWidget> revealed = shown;
    connect(reveal, &QAbstractAnimation::finished, shown, [guard, revealed] {
        if (!guard) return;
        guard->sliding = false;
        if (revealed && revealed->parentWidget() == guard) revealed->setGeometry(guard->rect());
    });
    reveal->start(QAbstractAnimation::DeleteWhenStopped);
}
