/*
 * Implements closePlainWindows in two passes. The first walks every top-level widget and skips the
 * kept one, hidden ones, tooltips, the status item's window and anything holding the notification
 * panel. The second closes the collected windows.
 */
#include "KXPelorinMenu/Views/PlainWindows.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "KXPelorinMenu/CustomViews/PLNotificationContainer.h"
#include "KXPelorinMenu/CustomViews/PLNotificationContainerView.h"
#include "KXPelorinMenu/Popover/PLStatusItem.h"

namespace menu {

void closePlainWindows(const QWidget* keep) {
    // Collected first: closing one window may delete another.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == keep || !window->isVisible() || window->windowType() == Qt::ToolTip) continue;
        if (PLStatusItem::isStatusItemWindow(window)) continue;
        // The notification panel stays up whatever else closes.
        if (PLNotificationContainer::containerOf(window) ||
            !window->findChildren<PLNotificationContainerView*>(Qt::FindDirectChildrenOnly).isEmpty())
            continue;
        windows.append(window);
    }
    for (const auto& window : windows)
        if (window) window->close();
}

}  // namespace menu
