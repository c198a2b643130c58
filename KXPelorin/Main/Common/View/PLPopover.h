#pragma once

#include <QRect>
#include <QWidget>

#include <memory>

#include "KXPelorin/Main/Common/PopoverWindow.h"

// A small transient popover (a click outside closes it) on the dark blue ground of the tips.
class PLPopover : public PopoverWindow {
    Q_OBJECT
public:
    explicit PLPopover(std::shared_ptr<PLViewController> controller);
    // Always dark; the content takes the frame's size, its origin is ignored.
    PLPopover(const QRect& frame, std::shared_ptr<PLViewController> controller);

    void showRelativeTo(const QRect& rect, QWidget* view, PLRectEdge preferredEdge) override;
};
