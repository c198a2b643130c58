/*
 * Stores a per-view backdrop widget in a dynamic property that holds a QPointer, so the lookup
 * returns null once the backdrop is destroyed. applyVisualEffect creates the backdrop on demand.
 * The backdrop sizes itself to the view and is raised above the children the view already has.
 * Hiding deletes the backdrop and clears the property.
 */
#include "ViewExtension.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// The name of the dynamic property that carries the backdrop.
const char* const key = "visualEffectView";

// A dark heads-up-display ground, nearly opaque, that keeps the size of its parent.
class VisualEffectView : public QWidget {
public:
    explicit VisualEffectView(QWidget* parent) : QWidget(parent) {
        setGeometry(parent->rect());
        // Watches the parent so that the parent's resizes resize the backdrop.
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Returns false, so the parent still receives every event.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(0.97);
        painter.fillRect(rect(), QColor(0x1F, 0x22, 0x28, 0xE6));
    }
};

}  // namespace

QWidget* ViewExtension::visualEffectView(const QWidget* view) {
    // A view without the property yields an empty variant, and so a null pointer.
    return view->property(key).value<QPointer<QWidget>>().data();
}

void ViewExtension::setVisualEffectView(QWidget* view, QWidget* effect) {
    view->setProperty(key, effect ? QVariant::fromValue(QPointer<QWidget>(effect)) : QVariant());
}

void ViewExtension::applyVisualEffect(QWidget* view, bool show) {
    QWidget* effect = visualEffectView(view);
    if (show) {
        // A backdrop already exists: a second show neither adds another nor raises it again.
        if (effect) return;
        effect = new VisualEffectView(view);
        setVisualEffectView(view, effect);
        effect->raise();
        effect->show();
        return;
    }
    if (effect && effect->parentWidget()) {
        delete effect;
        setVisualEffectView(view, nullptr);
    }
}
