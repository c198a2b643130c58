#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

// Keeps a floating window (a popover, a popup) with the window it belongs to: moved by as much as
// that window moves, hidden while it is minimised and shown again when it comes back, and hidden
// for good (then `closed` runs) when that window is hidden or closed. The window manager does none
// of this for a frameless tool window. Main thread only.
class WindowFollower : public QObject {
public:
    WindowFollower(QWidget* follower, std::function<void()> closed = {});

    // The top-level window to follow from now on; null follows none.
    void follow(QWidget* window);
    QWidget* followed() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideUntilRestored();

    QPointer<QWidget> follower_;
    QPointer<QWidget> window_;
    std::function<void()> closed_;
    QPoint lastPosition_;
    bool hiddenWhileMinimised_ = false;
};
