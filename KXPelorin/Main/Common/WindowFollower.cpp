/*
 * Watches the followed top-level window through an event filter and mirrors its moves, minimising
 * and closing onto the follower. `lastPosition_` holds the window's previous position, so each
 * Move applies only the difference. `hiddenWhileMinimised_` marks a follower hidden by a minimise.
 * On restore, only a follower with that mark is shown again.
 */
#include "WindowFollower.h"

#include <QEvent>

// Parented to the follower, so the filter object is deleted with it.
WindowFollower::WindowFollower(QWidget* follower, std::function<void()> closed)
    : QObject(follower), follower_(follower), closed_(std::move(closed)) {}

void WindowFollower::follow(QWidget* window) {
    // Stops watching the previous window before switching.
    if (window_) window_->removeEventFilter(this);
    // Any widget passed in is replaced by its top-level window.
    window_ = window ? window->window() : nullptr;
    hiddenWhileMinimised_ = false;
    if (!window_) return;
    // The position is recorded now, so the first Move shifts the follower by the change since this
    // call.
    lastPosition_ = window_->pos();
    window_->installEventFilter(this);
}

bool WindowFollower::eventFilter(QObject* watched, QEvent* event) {
    // The filter never consumes an event, so the window behaves as it would without it.
    if (watched != window_ || !follower_) return false;
    switch (event->type()) {
    case QEvent::Move: {
        // A window moved from (100,100) to (130,90) moves the follower by (30,-10).
        const QPoint moved = window_->pos() - lastPosition_;
        lastPosition_ = window_->pos();
        if (!moved.isNull()) follower_->move(follower_->pos() + moved);
        break;
    }
    case QEvent::WindowStateChange:
        if (window_->isMinimized()) {
            hideUntilRestored();
        } else if (hiddenWhileMinimised_) {
            hiddenWhileMinimised_ = false;
            follower_->show();
        }
        break;
    case QEvent::Hide:
        // A window system's own hide is the minimising; the program's is a close.
        if (event->spontaneous()) {
            hideUntilRestored();
            break;
        }
        [[fallthrough]];
    case QEvent::Close:
        hiddenWhileMinimised_ = false;
        // A follower that is already hidden is left alone, and `closed` does not run.
        if (follower_->isVisible()) {
            follower_->hide();
            if (closed_) closed_();
        }
        break;
    case QEvent::Show:
        if (event->spontaneous() && hiddenWhileMinimised_) {
            hiddenWhileMinimised_ = false;
            follower_->show();
        }
        break;
    default:
        break;
    }
    return false;
}

void WindowFollower::hideUntilRestored() {
    // A follower that was already hidden is not marked, so restoring the window does not show it.
    if (!follower_->isVisible()) return;
    hiddenWhileMinimised_ = true;
    follower_->hide();
}
