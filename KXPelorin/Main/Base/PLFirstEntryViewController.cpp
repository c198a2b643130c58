#include "PLFirstEntryViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLAgreementLinks.h"
#include "PLFirstEntryText.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLProtocolConfirmView.h"

namespace {

const char* const checkboxOn = "icon_common_checkbox_on";
const char* const checkboxOff = "icon_common_checkbox_off";
const char* const imageNameProperty = "pl_imageName";

// The frosted panel behind the agreement area, its corners rounded by 12.
class ProtocolPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        QColor ground = PLColor::pl_color("#1D2B40");
        ground.setAlphaF(0.85);
        painter.fillPath(path, ground);
    }
};

}  // namespace

PLFirstEntryViewController::PLFirstEntryViewController(QObject* parent) : PLBaseViewController(parent) {}

PLFirstEntryViewController::~PLFirstEntryViewController() = default;

QWidget* PLFirstEntryViewController::loadView() {
    auto* root = new QWidget;
    root->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(root);
    outer->addStretch(1);

    auto* panel = new ProtocolPanel;
    panel->setFixedSize(640, 420);
    userProtocolBgView_ = panel;
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(48, 40, 48, 40);
    inner->setSpacing(20);

    auto* logo = new QLabel;
    logo->setFixedSize(80, 80);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap::fromImage(PLImage::named("first_logo")));
    inner->addWidget(logo, 0, Qt::AlignHCenter);

    titleLabel_ = PLLabel::pl_label();
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setFont(PLFont::boldSystemFont(28));
    titleLabel_->setTextColor(PLColor::pl_color("#FFFFFF"));
    inner->addWidget(titleLabel_);

    auto* agreement = new QHBoxLayout;
    agreement->setSpacing(8);
    selectBtn_ = new QPushButton;
    selectBtn_->setFlat(true);
    selectBtn_->setFixedSize(20, 20);
    selectBtn_->setIconSize(QSize(16, 16));
    selectBtn_->setFocusPolicy(Qt::NoFocus);
    selectBtn_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    agreement->addWidget(selectBtn_, 0, Qt::AlignTop);
    descriptionLabel_ = PLLabel::pl_label();
    descriptionLabel_->setFont(PLFont::systemFont(14));
    descriptionLabel_->setTextColor(PLColor::pl_color("#C9D1DC"));
    descriptionLabel_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    descriptionLabel_->setWordWrap(true);
    descriptionLabel_->setTextFormat(Qt::RichText);
    descriptionLabel_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    descriptionLabel_->setOpenExternalLinks(false);
    agreement->addWidget(descriptionLabel_, 1);
    inner->addLayout(agreement);
    inner->addStretch(1);

    enterAPPBtn_ = new QPushButton(PLFirstEntryText::text("btn.enter"));
    enterAPPBtn_->setFixedSize(240, 48);
    enterAPPBtn_->setFont(PLFont::boldSystemFont(16));
    enterAPPBtn_->setFocusPolicy(Qt::NoFocus);
    inner->addWidget(enterAPPBtn_, 0, Qt::AlignHCenter);

    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    QObject::connect(selectBtn_, &QPushButton::clicked, this, [this] { clickSelectBtn(selectBtn_); });
    QObject::connect(enterAPPBtn_, &QPushButton::clicked, this, [this] { showMainView(enterAPPBtn_); });
    QObject::connect(descriptionLabel_, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link == PLFirstEntryText::userAgreementLink) clickUserProtocolBtn();
        if (link == PLFirstEntryText::privacyPolicyLink) clickPrivacyProtocolBtn();
    });
    return root;
}

void PLFirstEntryViewController::viewDidLoad() {
    titleLabel_->setText(PLFirstEntryText::pageTitle());
    descriptionLabel_->setText(PLFirstEntryText::pageDescription());
    setButtonImage(selectBtn_, UserDefaultsExtension::getUserPrivacyStatus() ? checkboxOn : checkboxOff);
    // Enabled whatever the box shows: entering without acceptance asks for it.
    enterAPPBtn_->setEnabled(true);
    enterAPPBtn_->setStyleSheet(QStringLiteral("QPushButton { background-color: #00B743; border: 1px solid #1D2B40;"
                                               " border-radius: 8px; color: #FFFFFF; }"));
}

QString PLFirstEntryViewController::selectBtnImageName() const {
    return selectBtn_ ? selectBtn_->property(imageNameProperty).toString() : QString();
}

void PLFirstEntryViewController::setButtonImage(QPushButton* button, const char* name) {
    if (!button) return;
    button->setIcon(QIcon(QPixmap::fromImage(PLImage::named(QString::fromLatin1(name)))));
    button->setProperty(imageNameProperty, QString::fromLatin1(name));
}

void PLFirstEntryViewController::clickSelectBtn(QPushButton* sender) {
    const bool accepted = UserDefaultsExtension::getUserPrivacyStatus();
    setButtonImage(sender, accepted ? checkboxOff : checkboxOn);
    UserDefaultsExtension::setUserPrivacyStatus(!accepted);
}

void PLFirstEntryViewController::clickUserProtocolBtn() { PLAgreementLinks::openUserAgreement(); }

void PLFirstEntryViewController::clickPrivacyProtocolBtn() { PLAgreementLinks::openPrivacyPolicy(); }

void PLFirstEntryViewController::showMainView(QObject*) {
    if (UserDefaultsExtension::getUserPrivacyStatus()) {
        toMainView();
        return;
    }
    auto* confirm = new PLProtocolConfirmView(QRect(0, 0, 400, 294));
    confirm->cancelEvent = [] { PLDialogBox::dismiss(); };
    QPointer<PLFirstEntryViewController> weakSelf = this;
    confirm->confirmEvent = [weakSelf] {
        PLDialogBox::dismiss();
        if (weakSelf) setButtonImage(weakSelf->selectBtn_, checkboxOn);
        UserDefaultsExtension::setUserPrivacyStatus(true);
        if (weakSelf) weakSelf->toMainView();
    };
    PLDialogBox::show(confirm);
}

void PLFirstEntryViewController::toMainView() {
    if (!showMainView_) return;
    // The closure may replace what shows this page; keep it alive while it runs.
    auto leave = showMainView_;
    leave();
}
