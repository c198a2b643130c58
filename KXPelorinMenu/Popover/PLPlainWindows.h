#pragma once

class QWidget;

namespace menu {

// The companion's "plain" windows: the popover, the popup boxes and the check-update window, all
// closed before one of the boxes or the update window shows. The notification panel is not one.
class PLPlainWindows {
public:
    PLPlainWindows() = delete;

    static void mark(QWidget* window);
    static bool isPlain(const QWidget* window);
    // Closes every visible plain window.
    static void closeAll();
};

}  // namespace menu
