/*
 * Keeps one process-wide PopoverWindow, built with false, and reuses a single PLViewController as
 * its container, swapping in each new content view. show toggles: on an open box it closes it
 * instead of opening. dismiss only closes, and a mouse press that reaches the box also closes it.
 */
#include "PLPopoverBox.h"

PLPopoverBox::PLPopoverBox() : PopoverWindow(false) {}

PLPopoverBox& PLPopoverBox::popover() {
    static PLPopoverBox* box = new PLPopoverBox;  // never released
    return *box;
}

void PLPopoverBox::show(QWidget* contentView, const QRect& rect, QWidget* anchor, PLRectEdge preferredEdge,
                        bool animation) {
    auto& box = popover();
    // Set before either branch, so the flag also governs the close.
    box.setAnimates(animation);
    if (box.isShown()) {
        box.performClose();
        delete contentView;  // never shown: nothing else holds it
        return;
    }
    // Created on the first show and reused afterwards.
    if (!box.container_) box.container_ = std::make_shared<PLViewController>();
    box.setContentViewController(box.container_);
    // A null contentView keeps the view shown last time.
    if (contentView) box.container_->setView(contentView);
    box.showRelativeTo(rect, anchor, preferredEdge);
}

void PLPopoverBox::dismiss() {
    auto& box = popover();
    if (box.isShown()) box.performClose();
}

void PLPopoverBox::mousePressEvent(QMouseEvent* event) {
    PopoverWindow::mousePressEvent(event);
    // Runs after the base has handled the press.
    if (isShown()) performClose();
}
