#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <optional>

class PLNotificationContainerView;
class QVariantAnimation;
struct xcb_connection_t;

// The window that hosts one panel at a time at the top right of the primary screen's available
// area: frameless, above other windows, never focused. Only the card takes clicks: under a
// compositing manager the window leaves room for the card's shadow, which lets clicks through;
// without one the window is the card alone. Between notifications it is hidden, so it catches no
// clicks. Main thread only.
class PLNotificationContainer {
public:
    static constexpr int margin = 16;
    // Room around the panel for its shadow under a compositing manager: the panel keeps its place
    // on the screen either way.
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
    // Whether a compositing manager runs for that screen (it owns the _NET_WM_CM_S<screen>
    // selection): only then does a translucent margin show what lies below.
    static bool hasCompositingManager(xcb_connection_t* connection, int screen);
    // Limits where a window takes pointer input (its X input shape) to one rectangle in its own
    // coordinates; clicks elsewhere reach the windows below. False without the SHAPE extension.
    static bool setInputShape(xcb_connection_t* connection, std::uint32_t window, const QRect& rect);
    // Stands in for the compositing check; nullopt gives it back.
    static void setCompositingForTesting(std::optional<bool> composited);
    // The part of the window that takes clicks, in its coordinates: the card's place at rest.
    QRect inputRegion() const { return inputRegion_; }

    // The container whose window that is, if any.
    static PLNotificationContainer* containerOf(QWidget* window);
    QWidget* window() const { return window_; }

private:
    void setupWindow();
    // Takes down every panel: its timer stops and its dismissed closure runs.
    void removePanels();

    QPointer<QWidget> window_;
    QPointer<QVariantAnimation> animation_;
    QRect inputRegion_;
};
