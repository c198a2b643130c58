/*
 * Both constructors pass true to PopoverWindow and install the given controller as content; the
 * framed one also resizes the controller's view to the frame's size. Each showRelativeTo lets the
 * base show the window first, then sets its background colour.
 */
#include "PLPopover.h"

#include "PLLib/Appearance/PLColor.h"

PLPopover::PLPopover(std::shared_ptr<PLViewController> controller) : PopoverWindow(true) {
    setContentViewController(std::move(controller));
}

PLPopover::PLPopover(const QRect& frame, std::shared_ptr<PLViewController> controller) : PopoverWindow(true) {
    setContentViewController(std::move(controller));
    if (auto c = contentViewController()) c->view()->resize(frame.size());
}

void PLPopover::showRelativeTo(const QRect& rect, QWidget* view, PLRectEdge preferredEdge) {
    PopoverWindow::showRelativeTo(rect, view, preferredEdge);
    setBackgroundColor(PLColor::pl_color("#2D3A53"));
}
