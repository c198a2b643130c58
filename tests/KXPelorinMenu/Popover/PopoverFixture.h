#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace menutest {

// One mouse button going down or up at `at`, in `w`'s coordinates.
inline void mouseButton(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void mouseClick(QWidget* w, QPoint at) {
    mouseButton(w, QEvent::MouseButtonPress, at);
    mouseButton(w, QEvent::MouseButtonRelease, at);
}

}  // namespace menutest
