#pragma once

#include <functional>

#include "KXPelorin/Main/Common/View/CheckBox.h"
#include "PLBaseViewController.h"

class PLLabel;
class QPushButton;

// The first-run agreement page: the welcome title, the text with the links to the user agreement
// and the privacy policy, the acceptance check box and the enter button. The box always mirrors
// "PrivacyStatus"; entering needs the acceptance. Main thread only.
class PLFirstEntryViewController : public PLBaseViewController {
    Q_OBJECT
public:
    explicit PLFirstEntryViewController(QObject* parent = nullptr);
    ~PLFirstEntryViewController() override;

    CheckBox* selectBtn() const { return selectBtn_; }
    QWidget* userProtocolBgView() const { return userProtocolBgView_; }
    QPushButton* enterAPPBtn() const { return enterAPPBtn_; }
    PLLabel* titleLabel() const { return titleLabel_; }
    PLLabel* descriptionLabel() const { return descriptionLabel_; }

    // Leaves the page; set by the main window's root.
    void setShowMainView(std::function<void()> showMainView) { showMainView_ = std::move(showMainView); }
    bool hasShowMainView() const { return static_cast<bool>(showMainView_); }

    // The image the check box shows: "icon_common_checkbox_on" or "icon_common_checkbox_off".
    QString selectBtnImageName() const;

    void clickSelectBtn(QPushButton* sender);
    void clickUserProtocolBtn();
    void clickPrivacyProtocolBtn();
    void showMainView(QObject* sender = nullptr);
    void toMainView();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    static void setButtonImage(QPushButton* button, bool on);

    // Parts of the view, which lives as long as the controller.
    CheckBox* selectBtn_ = nullptr;
    QWidget* userProtocolBgView_ = nullptr;
    QPushButton* enterAPPBtn_ = nullptr;
    PLLabel* titleLabel_ = nullptr;
    PLLabel* descriptionLabel_ = nullptr;
    std::function<void()> showMainView_;
};
