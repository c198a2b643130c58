#pragma once

#include <QPushButton>

#include <memory>

#include "Platform/Dispatch.h"

class QMouseEvent;

// A push button that emits clicked() once the presses have stopped for debounceInterval. The
// delay runs on the main queue's timer, so tests drive it with a fake clock. Main thread only.
class PLDebounceButton : public QPushButton {
    Q_OBJECT
public:
    explicit PLDebounceButton(QWidget* parent = nullptr);
    ~PLDebounceButton() override;

    double debounceInterval = 0.25;  // seconds

    bool hasPendingAction() const { return debounceWorkItem_ && debounceWorkItem_->isValid(); }

protected:
    // Replaces the usual click handling: no pressed look, no release tracking.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<platform::dispatch::Timer> debounceWorkItem_;
};
