#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>

class PLNotificationContainerView;
class QVariantAnimation;
struct xcb_connection_t;

// The window that hosts one panel at a time at the top right of the primary screen's available
// area: frameless, above other windows, never focused. Between notifications it is hidden, so
// it catches no clicks. Main thread only.
class PLNotificationContainer {
public:
    static constexpr int margin = 16;
    // Room around the panel for its shadow: the panel keeps its place on the screen.
    static constexpr int shadowLeft = 30;
    static constexpr int shadowBottom = 46;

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
    // Puts a window on every desktop and above the others (_NET_WM_DESKTOP 0xFFFFFFFF,
    // _NET_WM_STATE_STICKY and _ABOVE): as properties for the next map, and as requests to the
    // window manager for a window already shown.
    static void makeSticky(xcb_connection_t* connection, std::uint32_t window);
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
