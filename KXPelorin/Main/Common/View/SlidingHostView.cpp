/*
 * Keeps every direct child over the host's whole rectangle on each resize, and animates a child in
 * from the right edge. The `sliding` flag pauses that layout while the animation owns the child's
 * position. The finish handler clears the flag and snaps the child to the host's full size.
 */
#include "SlidingHostView.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "KXPelorin/Main/Common/AnimationScale.h"

void SlidingHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While a child slides, laying it out here would jump it to its end position.
    if (sliding) return;
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
}

void SlidingHostView::slideIn(QWidget* shown, int milliseconds, std::function<void()> inPlace) {
    const int ms = AnimationScale::scaled(milliseconds);
    // A zero or negative scaled time skips the animation and leaves `sliding` as it was.
    if (ms <= 0) {
        if (inPlace) inPlace();
        return;
    }
    sliding = true;
    // The animation is a child of `shown`, so it is deleted with it.
    auto* reveal = new QPropertyAnimation(shown, "pos", shown);
    reveal->setDuration(ms);
    reveal->setStartValue(QPoint(width(), 0));
    reveal->setEndValue(QPoint(0, 0));
    // Host or child may be destroyed before the slide ends; these guards let the handler notice.
    QPointer<SlidingHostView> guard = this;
    QPointer<QWidget> revealed = shown;
    connect(reveal, &QAbstractAnimation::finished, shown, [guard, revealed, inPlace = std::move(inPlace)] {
        if (!guard) return;
        guard->sliding = false;
        // A child that was deleted or reparented during the slide gets no geometry, and `inPlace`
        // does not run.
        if (!revealed || revealed->parentWidget() != guard) return;
        revealed->setGeometry(guard->rect());
        if (inPlace) inPlace();
    });
    reveal->start(QAbstractAnimation::DeleteWhenStopped);
}
