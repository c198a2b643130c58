/*
 * A push button that sets its hover flag when the pointer enters or leaves, after the base
 * handling. Each change goes to mouseEnterOrExited when that is set.
 */
#include "PLHoverButton.h"

#include <QEnterEvent>
#include <QEvent>

PLHoverButton::PLHoverButton(QWidget* parent) : QPushButton(parent) { setAttribute(Qt::WA_Hover); }

void PLHoverButton::setIsHover(bool hover) {
    isHover_ = hover;
    if (mouseEnterOrExited) mouseEnterOrExited(hover);
}

void PLHoverButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    setIsHover(true);
}

void PLHoverButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    setIsHover(false);
}
