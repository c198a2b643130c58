#pragma once

#include <QWidget>

#include <functional>

class PLLabel;
class PLPrimaryButton;
class QLabel;

// The agreement confirmation dialog of the first-run page, 400 by 294 points; it reports the
// user's choice through the two closures and leaves dismissing to its presenter. Main thread only.
class PLProtocolConfirmView : public QWidget {
    Q_OBJECT
public:
    explicit PLProtocolConfirmView(const QRect& frame, QWidget* parent = nullptr);

    std::function<void()> cancelEvent;
    std::function<void()> confirmEvent;

    QWidget* containerView() const { return container_; }
    QLabel* logoImageView() const { return logo_; }
    PLLabel* titleLabel() const { return title_; }
    PLLabel* descriptionLabel() const { return description_; }
    PLPrimaryButton* confirmButton() const { return confirm_; }
    PLPrimaryButton* cancelButton() const { return cancel_; }

    void cancelClicked(QObject* sender = nullptr);
    void confirmClicked(QObject* sender = nullptr);
    void clickUserProtocolBtn();
    void clickPrivacyProtocolBtn();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    void layoutSubviews();

    QWidget* container_ = nullptr;
    QLabel* logo_ = nullptr;
    PLLabel* title_ = nullptr;
    PLLabel* description_ = nullptr;
    PLPrimaryButton* confirm_ = nullptr;
    PLPrimaryButton* cancel_ = nullptr;
};
