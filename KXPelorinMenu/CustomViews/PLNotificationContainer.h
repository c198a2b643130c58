#pragma once

#include <QPointer>
#include <QWidget>

class PLNotificationContainerView;
class QVariantAnimation;
struct xcb_connection_t;

// The window that hosts one panel at a time at the top right of the primary screen's available
// area: frameless, above other windows, never focused. Between notifications it is hidden, so
// it catches no clicks. Main thread only.
class PLNotificationContainer {
public:
    static constexpr int margin = 16;

    PLNotificationContainer();
    ~PLNotificationContainer();

    // Shows the panel in place of any other; false (and nothing changes) without a screen or
    // while the active window is fullscreen.
    bool showNotification(PLNotificationContainerView* contentView);
    void hideNotification();

    static bool canShow();
    // Whether the window the X server names active (_NET_ACTIVE_WINDOW) is fullscreen
    // (_NET_WM_STATE_FULLSCREEN): a film or a game is not interrupted.
    static bool isActiveWindowFullscreen(xcb_connection_t* connection);
    // The container whose window that is, if any.
    static PLNotificationContainer* containerOf(QWidget* window);
    QWidget* window() const { return window_; }

private:
    void setupWindow();
    // Takes down every panel: its timer stops and its dismissed closure runs.
    void removePanels();

    QPointer<QWidget> window_;
    QPointer<QVariantAnimation> animation_;
};
