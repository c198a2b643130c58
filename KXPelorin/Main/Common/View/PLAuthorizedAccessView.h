#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QResizeEvent;
class PLLabel;
class PLPrimaryButton;

// The full-disk-access guide: a dark panel with a close button, a title, one line of
// instructions, an illustration and a green button opening the privacy settings' list (in the
// linux layout the HELP_URL page; no button when that setting is empty).
class PLAuthorizedAccessView : public QWidget {
    Q_OBJECT
public:
    explicit PLAuthorizedAccessView(const QRect& frame, QWidget* parent = nullptr);
    explicit PLAuthorizedAccessView(QWidget* parent = nullptr);

    const std::function<void()>& cancelEvent() const { return cancelEvent_; }
    void setCancelEvent(std::function<void()> event) { cancelEvent_ = std::move(event); }

    void cancelClicked();
    void goToSettingsClicked();
    void openSystemPrivace();

    QPushButton* closeButton() const { return closeButton_; }
    PLLabel* titleLabel() const { return titleLabel_; }
    PLLabel* instructionLabel() const { return instructionLabel_; }
    QLabel* imageView() const { return imageView_; }
    QWidget* contentView() const { return contentView_; }
    QWidget* bottomBar() const { return bottomBar_; }
    PLPrimaryButton* settingsButton() const { return settingsButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutSubviews();

    std::function<void()> cancelEvent_;
    QWidget* contentView_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    PLLabel* instructionLabel_ = nullptr;
    QLabel* imageView_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    PLPrimaryButton* settingsButton_ = nullptr;
};
