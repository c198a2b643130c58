#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"


// Asks whether the user really wants to quit. The presenter sets the closures and dismisses the
// dialog inside them. Made in code only.
class PLAppExitConfirmView : public QWidget {
    Q_OBJECT
public:
    explicit PLAppExitConfirmView(const QRect& frame, QWidget* parent = nullptr);

    std::function<void()> cancelEvent;
    std::function<void()> confirmEvent;
    // The localisation key of the question (table "Popovers").
    QString descTips = QStringLiteral("Are you sure to exit Orb?");

    QWidget* containerView() const { return container_; }
    QLabel* logoView() const { return logo_; }
    QLabel* descLabel() const { return desc_; }
    PLPrimaryButton* confirmButton() const { return confirm_; }
    PLPrimaryButton* cancelButton() const { return cancel_; }

    void cancelClicked();
    void confirmClicked();

private:
    void setupUI();

    QPointer<QWidget> container_;
    QPointer<QLabel> logo_;
    QPointer<QLabel> desc_;
    QPointer<PLPrimaryButton> confirm_;
    QPointer<PLPrimaryButton> cancel_;
};
