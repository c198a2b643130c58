#pragma once

#include <QPushButton>
#include <QRect>

#include <optional>

class QEnterEvent;
class QEvent;
class QMouseEvent;
class QShowEvent;

// A push button that shows the pointing hand while the pointer is over it. The area that counts
// is the button's rectangle when it was first shown; a button once taken out of its parent stops
// changing the cursor. Main thread only.
class PLLinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit PLLinkButton(QWidget* parent = nullptr);

    // The area that changes the cursor, once made.
    std::optional<QRect> trackingArea() const { return trackingArea_; }
    void updateTrackingAreas();

protected:
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void track(bool inside);
    void mouseEntered();
    void mouseExited();

    std::optional<QRect> trackingArea_;
    bool trackingRemoved_ = false;
    bool inside_ = false;
};
