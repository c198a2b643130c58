/*
 * Shows a hover tip for a push button. Enter and leave events go through setIsHovered, which acts
 * only on a change. Entering builds a new PLPopoverViewController and PLPopover and shows them
 * against the button. Leaving closes that popover and drops the controller.
 */
#include "PLPoperButton.h"

#include <QEnterEvent>
#include <QEvent>

#include "PLPopover.h"
#include "PLPopoverViewController.h"

// Asks Qt for hover events and hover repaints on this button.
PLPoperButton::PLPoperButton(QWidget* parent) : QPushButton(parent) { setAttribute(Qt::WA_Hover); }

PLPoperButton::~PLPoperButton() = default;

void PLPoperButton::setIsHovered(bool hovered) {
    if (hovered == isHovered_) return;
    isHovered_ = hovered;
    if (hovered) {
        showTips();
    } else {
        hiddenTips();
    }
}

void PLPoperButton::enterEvent(QEnterEvent*) { setIsHovered(true); }

void PLPoperButton::leaveEvent(QEvent*) { setIsHovered(false); }

void PLPoperButton::showTips() {
    // A fresh controller and popover are made for every hover.
    controller_ = std::make_shared<PLPopoverViewController>();
    popover_ = std::make_unique<PLPopover>(controller_);
    // The button must keep seeing the pointer, to close the tip when it leaves.
    popover_->setHoverTip();
    if (QWidget* superview = parentWidget()) {
        // geometry() is in the parent's coordinates, so it is paired with the parent; without one,
        // the button's own rect and coordinates are used.
        popover_->showRelativeTo(geometry(), superview, PLRectEdge::minY);
    } else {
        popover_->showRelativeTo(rect(), this, PLRectEdge::minY);
    }
    // Set after showing, since the controller's setters act only once its view is loaded; a null
    // tip leaves the text empty.
    if (!tip.isNull()) controller_->setTips(tip);
}

void PLPoperButton::hiddenTips() {
    if (!popover_) return;
    popover_->performClose();
    // Moving into closing_ destroys the popover kept from the previous close.
    closing_ = std::move(popover_);
    controller_.reset();
}
