#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include "KXPelorin/Main/Common/PLViewController.h"
#include "KXPelorin/Main/Common/View/CheckBox.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLLabel.h"

// The first-exit dialog: asks once whether the menu-bar companion should start at login. Every
// answer sets the login item, stores the choice when the item could be set, then calls clExit
// (the presenter quits there).
class PLQuitAppShowController : public PLViewController {
    Q_OBJECT
public:
    using PLViewController::PLViewController;

    std::function<void()> clExit;

    QWidget* contentView() const { return contentView_; }
    PLPrimaryButton* exitBtn() const { return exitBtn_; }
    CheckBox* autoSelectBtn() const { return autoSelectBtn_; }
    QWidget* startupBackgroudView() const { return startupBackgroudView_; }
    PLLabel* titleLabel() const { return titleLabel_; }
    PLPrimaryButton* sureBtn() const { return sureBtn_; }
    PLPrimaryButton* cancelBtn() const { return cancelBtn_; }
    bool autoStartStatus() const { return autoStartStatus_; }

    // The check box: flips it; nothing is stored.
    void clickSelect(QPushButton* sender);
    // Honours the check box.
    void clickExit();
    // Login item off, then quit.
    void clickCancelBtn();
    // Login item on, then quit.
    void clickSureBtn();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void answer(bool on);

    QPointer<QWidget> contentView_;
    QPointer<PLPrimaryButton> exitBtn_;
    QPointer<CheckBox> autoSelectBtn_;
    QPointer<QWidget> startupBackgroudView_;
    QPointer<PLLabel> titleLabel_;
    QPointer<PLPrimaryButton> sureBtn_;
    QPointer<PLPrimaryButton> cancelBtn_;
    bool autoStartStatus_ = false;
};
