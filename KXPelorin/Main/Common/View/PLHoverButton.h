#pragma once

#include <QPushButton>

#include <functional>

class QEnterEvent;
class QEvent;

// A push button that reports the pointer entering and leaving it. Main thread only.
class PLHoverButton : public QPushButton {
    Q_OBJECT
public:
    explicit PLHoverButton(QWidget* parent = nullptr);

    bool isHover() const { return isHover_; }
    // Reports every set to the callback, also when the value does not change.
    void setIsHover(bool hover);
    std::function<void(bool)> mouseEnterOrExited;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isHover_ = false;
};
