/*
 * Lays views over a container and keeps them covering it. layOver reparents a view, marks it with
 * the fills-parent property and may slide it in. followSize installs a resize filter on the
 * container that stretches every marked direct child to the container's rect.
 */
#include "LayeredContent.h"

#include <QEvent>
#include <QPropertyAnimation>
#include <QWidget>

#include "KXPelorin/Main/Common/AnimationScale.h"

namespace {

const char* const fillsParent = LayeredContent::kFillsParent;
const char* const followsSize = "pl_followsSize";

class FollowSize : public QObject {
public:
    using QObject::QObject;

protected:
    // Only direct children carrying the property follow the container. Returning false lets the
    // resize still reach the container itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* view = static_cast<QWidget*>(watched);
            for (auto* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->property(fillsParent).toBool()) child->setGeometry(view->rect());
        }
        return false;
    }
};

}  // namespace

void LayeredContent::followSize(QWidget* container) {
    // The property guards against a second filter. The filter is parented to the container, so it
    // goes when the container goes.
    if (container->property(followsSize).toBool()) return;
    container->installEventFilter(new FollowSize(container));
    container->setProperty(followsSize, true);
}

void LayeredContent::layOver(QWidget* container, QWidget* view, std::optional<QRect> frame) {
    view->setParent(container);
    view->setProperty(fillsParent, true);
    if (frame) view->setGeometry(*frame);
    view->raise();
    view->show();
    // At a zero scaled duration the view simply appears in place. Otherwise an animation owned by
    // the view moves it from x equal to the container's width to its set position, keeping y.
    if (int ms = AnimationScale::scaledSeconds(0.35); ms > 0) {
        auto* slide = new QPropertyAnimation(view, "pos", view);
        slide->setDuration(ms);
        slide->setStartValue(QPoint(container->width(), view->y()));
        slide->setEndValue(view->pos());
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}
