#pragma once

#include <QPushButton>
#include <QString>

#include <memory>

class QEnterEvent;
class QEvent;
class PLPopover;
class PLPopoverViewController;

// An information button that shows its tip in a popover below it while the pointer is over it.
// Main thread only.
class PLPoperButton : public QPushButton {
    Q_OBJECT
public:
    explicit PLPoperButton(QWidget* parent = nullptr);
    ~PLPoperButton() override;

    bool isHovered() const { return isHovered_; }
    // Only a change shows or hides the tip.
    void setIsHovered(bool hovered);

    // Read when the popover opens; a later change leaves a shown tip as it is.
    QString tip;

    // The popover while the tip shows, else null.
    PLPopover* popover() const { return popover_.get(); }
    PLPopoverViewController* popoverController() const { return controller_.get(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showTips();
    void hiddenTips();

    bool isHovered_ = false;
    std::shared_ptr<PLPopoverViewController> controller_;
    std::unique_ptr<PLPopover> popover_;
    // Kept until the next close so its fade-out can finish.
    std::unique_ptr<PLPopover> closing_;
};
