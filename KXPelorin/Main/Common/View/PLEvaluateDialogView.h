#pragma once

#include <QWidget>

class PLPrimaryButton;
class QLabel;

// The invitation to rate the application in the store, after a satisfied answer in the
// sandboxed edition.
class PLEvaluateDialogView : public QWidget {
    Q_OBJECT
public:
    explicit PLEvaluateDialogView(const QRect& frame, QWidget* parent = nullptr);

    // As a sheet in the dialog box.
    static void show();
    // Centred in the popup window.
    static void showView();

    void cancelClick();
    void gotoAppStoreClick();

    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    PLPrimaryButton* cancelButton() const { return cancelButton_; }
    PLPrimaryButton* reviewButton() const { return reviewButton_; }

private:
    void setupUI();

    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    PLPrimaryButton* cancelButton_ = nullptr;
    PLPrimaryButton* reviewButton_ = nullptr;
};
