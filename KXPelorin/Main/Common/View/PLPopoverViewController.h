#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include "KXPelorin/Main/Common/PLViewController.h"

// The tip shown in a PLPopover: an icon and a wrapped white text. The setters act only once the
// view is loaded (callers show the popover first).
class PLPopoverViewController : public PLViewController {
    Q_OBJECT
public:
    using PLViewController::PLViewController;

    void setTips(const QString& tips);
    void setIcon(const QString& imageName);

    QLabel* tipsLabel() const { return tipsLabel_; }
    QLabel* iconImageView() const { return iconImageView_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QLabel> tipsLabel_;
    QPointer<QLabel> iconImageView_;
};
