/*
 * Turns every mouse press into a one-shot main-queue delay that then emits clicked(false); a new
 * press invalidates the pending one, so only the last press of a burst emits.
 */
#include "PLDebounceButton.h"

#include <QMouseEvent>
#include <QPointer>

#include <chrono>

PLDebounceButton::PLDebounceButton(QWidget* parent) : QPushButton(parent) {}

PLDebounceButton::~PLDebounceButton() {
    if (debounceWorkItem_) debounceWorkItem_->invalidate();
}

void PLDebounceButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (debounceWorkItem_) debounceWorkItem_->invalidate();
    QPointer<PLDebounceButton> weak(this);
    const auto delay = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(debounceInterval));
    debounceWorkItem_ = platform::dispatch::Timer::schedule(platform::dispatch::mainQueue(), delay, false, [weak] {
        // A button destroyed before the delay ends emits nothing.
        if (weak) emit weak->clicked(false);
    });
}

void PLDebounceButton::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
