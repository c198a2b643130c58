/*
 * Shows a pointing hand while the pointer is inside the button's tracking area and an arrow once
 * it leaves. Enter, move and leave events feed track, which acts only when inside_ changes. The
 * cursor is then set on a later main-queue turn. The area is taken once, at the first show; a
 * parent change while parented stops tracking for good.
 */
#include "PLLinkButton.h"

#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QShowEvent>

#include "Platform/Dispatch.h"

namespace {

void setCursorLater(QWidget* widget, Qt::CursorShape shape) {
    // If the button is gone by the time the queued call runs, the QPointer drops the change.
    QPointer<QWidget> guard(widget);
    platform::dispatch::mainQueue()->async([guard, shape] {
        if (guard) guard->setCursor(shape);
    });
}

}  // namespace

PLLinkButton::PLLinkButton(QWidget* parent) : QPushButton(parent) { setMouseTracking(true); }

void PLLinkButton::updateTrackingAreas() {
    // The first area stays: later size changes do not move it.
    if (!trackingArea_) trackingArea_ = rect();
}

void PLLinkButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    updateTrackingAreas();
}

void PLLinkButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    // Before the first show there is no area, so the pointer counts as outside.
    track(trackingArea_ && trackingArea_->contains(event->position().toPoint()));
}

void PLLinkButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    track(false);
}

void PLLinkButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    track(trackingArea_ && trackingArea_->contains(event->position().toPoint()));
}

bool PLLinkButton::event(QEvent* event) {
    // Taken out of its parent, the button loses its area for good.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget() && trackingArea_) trackingRemoved_ = true;
    return QPushButton::event(event);
}

void PLLinkButton::track(bool inside) {
    // Repeated inside or outside reports do nothing, so each crossing schedules exactly one cursor
    // change.
    if (trackingRemoved_ || inside == inside_) return;
    inside_ = inside;
    if (inside) {
        mouseEntered();
    } else {
        mouseExited();
    }
}

void PLLinkButton::mouseEntered() { setCursorLater(this, Qt::PointingHandCursor); }

void PLLinkButton::mouseExited() { setCursorLater(this, Qt::ArrowCursor); }
