#pragma once

#include <QRect>
#include <QWidget>

#include "KXPelorin/Main/Common/PopoverWindow.h"

// The one shared popover of the pages. Showing while it is open closes it instead, so the same
// button toggles it. It stays until the program closes it. Main thread only.
class PLPopoverBox : public PopoverWindow {
    Q_OBJECT
public:
    static PLPopoverBox& popover();

    // The box takes `contentView` over; `rect` is in `anchor`'s coordinates.
    static void show(QWidget* contentView, const QRect& rect, QWidget* anchor, PLRectEdge preferredEdge,
                     bool animation = true);
    static void dismiss();

    std::shared_ptr<PLViewController> container() const { return container_; }

protected:
    // A click that no view inside handles closes it.
    void mousePressEvent(QMouseEvent* event) override;

private:
    PLPopoverBox();
    std::shared_ptr<PLViewController> container_;
};
