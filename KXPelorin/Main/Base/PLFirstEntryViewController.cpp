/*
 * Builds the first-run agreement page and decides whether the user may leave it. loadView creates
 * the translucent root, the rounded panel and its widgets, and wires their signals. viewDidLoad
 * needs those widgets, so it runs after them: it fills in the texts and sets the check box from
 * the stored privacy status. Ticking the box flips that stored status. The enter button either
 * runs the closure given through setShowMainView at once or first asks for acceptance in a confirm
 * dialog. Each time, the stored status decides, not the box.
 */
#include "PLFirstEntryViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/CheckBox.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLAgreementLinks.h"
#include "PLFirstEntryText.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLProtocolConfirmView.h"

PLFirstEntryViewController::PLFirstEntryViewController(QObject* parent) : PLBaseViewController(parent) {}

PLFirstEntryViewController::~PLFirstEntryViewController() = default;

QWidget* PLFirstEntryViewController::loadView() {
    auto* root = new QWidget;
    // The stretches above and below the panel keep it centred vertically, and the translucent root
    // lets what is behind it show through.
    root->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(root);
    outer->addStretch(1);

    // The frosted panel behind the agreement area.
    QColor ground = PLColor::pl_color("#1D2B40");
    // With alpha 0.85 the panel is mostly opaque: 85 percent dark blue over 15 percent of whatever
    // lies behind.
    ground.setAlphaF(0.85);
    auto* panel = new RoundedPanel(nullptr, ground, 12);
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
    selectBtn_ = new CheckBox;
    selectBtn_->setFixedSize(20, 20);
    agreement->addWidget(selectBtn_, 0, Qt::AlignTop);
    descriptionLabel_ = PLLabel::pl_label();
    descriptionLabel_->setFont(PLFont::systemFont(14));
    descriptionLabel_->setTextColor(PLColor::pl_color("#C9D1DC"));
    descriptionLabel_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    descriptionLabel_->setWordWrap(true);
    // Rich text makes the description's links clickable. With external opening off, a click only
    // emits linkActivated for the handler below.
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
    // The activated link is compared with the two known link constants; any other link does
    // nothing.
    QObject::connect(descriptionLabel_, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link == PLFirstEntryText::userAgreementLink) clickUserProtocolBtn();
        if (link == PLFirstEntryText::privacyPolicyLink) clickPrivacyProtocolBtn();
    });
    return root;
}

void PLFirstEntryViewController::viewDidLoad() {
    titleLabel_->setText(PLFirstEntryText::pageTitle());
    descriptionLabel_->setText(PLFirstEntryText::pageDescription());
    // The box starts from what is stored, so a user who accepted earlier sees it ticked.
    selectBtn_->setOn(UserDefaultsExtension::getUserPrivacyStatus());
    // Enabled whatever the box shows: entering without acceptance asks for it.
    enterAPPBtn_->setEnabled(true);
    enterAPPBtn_->setStyleSheet(QStringLiteral("QPushButton { background-color: #00B743; border: 1px solid #1D2B40;"
                                               " border-radius: 8px; color: #FFFFFF; }"));
}

QString PLFirstEntryViewController::selectBtnImageName() const {
    // Before loadView the box is null and the name is empty.
    return selectBtn_ ? QString::fromLatin1(CheckBox::imageName(selectBtn_->isOn())) : QString();
}

void PLFirstEntryViewController::setButtonImage(QPushButton* button, bool on) {
    // A CheckBox switches its own state, any other button only gets the matching icon, and a null
    // button is left alone.
    if (auto* box = dynamic_cast<CheckBox*>(button)) box->setOn(on);
    else if (button) button->setIcon(CheckBox::iconFor(on));
}

void PLFirstEntryViewController::clickSelectBtn(QPushButton* sender) {
    // Reads the stored status rather than the box, and writes the box and the store together.
    // Stored false gives a ticked box and stores true; the next click undoes both.
    const bool accepted = UserDefaultsExtension::getUserPrivacyStatus();
    setButtonImage(sender, !accepted);
    UserDefaultsExtension::setUserPrivacyStatus(!accepted);
}

void PLFirstEntryViewController::clickUserProtocolBtn() { PLAgreementLinks::openUserAgreement(); }

void PLFirstEntryViewController::clickPrivacyProtocolBtn() { PLAgreementLinks::openPrivacyPolicy(); }

void PLFirstEntryViewController::showMainView(QObject*) {
    // If the user has already accepted, the page is left at once without the dialog.
    if (UserDefaultsExtension::getUserPrivacyStatus()) {
        toMainView();
        return;
    }
    // Cancel only closes the dialog; the box and the stored status stay unchanged.
    auto* confirm = new PLProtocolConfirmView(QRect(0, 0, 400, 294));
    confirm->cancelEvent = [] { PLDialogBox::dismiss(); };
    // The page may be gone by the time the user confirms. The guard then skips the box and the
    // leaving, but the acceptance is still stored.
    QPointer<PLFirstEntryViewController> weakSelf = this;
    confirm->confirmEvent = [weakSelf] {
        PLDialogBox::dismiss();
        if (weakSelf) weakSelf->selectBtn_->setOn(true);
        UserDefaultsExtension::setUserPrivacyStatus(true);
        if (weakSelf) weakSelf->toMainView();
    };
    PLDialogBox::show(confirm);
}

void PLFirstEntryViewController::toMainView() {
    // Without a closure from the owner, entering does nothing.
    if (!showMainView_) return;
    // The closure may replace what shows this page; keep it alive while it runs.
    auto leave = showMainView_;
    leave();
}
