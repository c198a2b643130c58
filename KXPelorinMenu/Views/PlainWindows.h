#pragma once

class QWidget;

namespace menu {

// Closes every plain window of the companion (popover, popup boxes, update window) except `keep`;
// the notification panel, the tray icon's own window and tooltips stay.
void closePlainWindows(const QWidget* keep = nullptr);

}  // namespace menu
