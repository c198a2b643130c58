/*
 * Builds the agreement confirmation dialog: a dark container holding a logo, a title, a rich-text
 * description and two buttons. Links in the description open the agreement pages. The buttons only
 * call cancelEvent or confirmEvent, when those are set. layoutSubviews positions every child from
 * the current size; setupUI runs it once and each resize runs it again.
 */
#include "PLProtocolConfirmView.h"

#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLAgreementLinks.h"
#include "PLFirstEntryText.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// Layout measures in points: logo position and size, side insets, and button size.
constexpr int logoTop = 36;
constexpr int logoSide = 64;
constexpr int descriptionInset = 24;
constexpr int buttonInset = 44;
constexpr int buttonWidth = 117;
constexpr int buttonHeight = 44;

}  // namespace

// setGeometry runs before any child exists. The container_ check in layoutSubviews covers a resize
// that arrives that early.
PLProtocolConfirmView::PLProtocolConfirmView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setupUI();
}

void PLProtocolConfirmView::setupUI() {
    container_ = new QWidget(this);
    container_->setAutoFillBackground(true);
    QPalette palette = container_->palette();
    palette.setColor(QPalette::Window, PLColor::pl_color("#25354d"));
    container_->setPalette(palette);

    logo_ = new QLabel(container_);
    logo_->setScaledContents(true);
    logo_->setPixmap(QPixmap::fromImage(PLImage::named("first_logo")));

    title_ = PLLabel::pl_label(container_);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setFont(PLFont::systemFont(16, QFont::Bold));
    title_->setTextColor(PLColor::pl_color("#FFFFFF"));
    title_->setText(PLFirstEntryText::text("prompt.title"));

    description_ = PLLabel::pl_label(container_);
    description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description_->setFont(PLFont::systemFont(14, QFont::Bold));
    description_->setTextColor(PLColor::pl_color("#FFFFFF"));
    description_->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    description_->setWordWrap(true);
    description_->setTextFormat(Qt::RichText);
    description_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With external opening off, clicks emit linkActivated, so links are routed through
    // PLAgreementLinks.
    description_->setOpenExternalLinks(false);
    description_->setText(PLFirstEntryText::dialogDescription());
    connect(description_, &QLabel::linkActivated, this, [this](const QString& link) {
        // Any link other than these two is ignored.
        if (link == PLFirstEntryText::userAgreementLink) clickUserProtocolBtn();
        if (link == PLFirstEntryText::privacyPolicyLink) clickPrivacyProtocolBtn();
    });

    confirm_ = PLPrimaryButton::greenButtonWithTitle(PLFirstEntryText::text("btn.sure"), container_);
    confirm_->setFocusPolicy(Qt::NoFocus);
    connect(confirm_, &QAbstractButton::clicked, this, [this] { confirmClicked(confirm_); });

    cancel_ = PLPrimaryButton::greyButtonWithTitle(PLFirstEntryText::text("btn.think"), container_);
    cancel_->setFocusPolicy(Qt::NoFocus);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancelClicked(cancel_); });

    layoutSubviews();
}

void PLProtocolConfirmView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void PLProtocolConfirmView::layoutSubviews() {
    if (!container_) return;
    container_->setGeometry(rect());
    const int w = container_->width();
    const int h = container_->height();
    // At width 400 the logo is 64 square at x 168, from y 36 to 100.
    logo_->setGeometry((w - logoSide) / 2, logoTop, logoSide, logoSide);
    const int logoBottom = logoTop + logoSide;

    const QSize titleSize = title_->sizeHint();
    // The title takes its natural size, centred, 17 below the logo (y 117 at the sizes above).
    title_->setGeometry((w - titleSize.width()) / 2, logoBottom + 17, titleSize.width(), titleSize.height());

    // The insets govern the width; at most four lines.
    const int descriptionWidth = std::max(0, w - 2 * descriptionInset);
    const int lineHeight = description_->fontMetrics().lineSpacing();
    // The description is capped at four lines. heightForWidth can return -1, which the max with
    // zero covers. At width 400 the description is 352 wide, starting 50 below the logo.
    const int descriptionHeight = std::min(description_->heightForWidth(descriptionWidth), 4 * lineHeight);
    description_->setGeometry(descriptionInset, logoBottom + 50, descriptionWidth, std::max(descriptionHeight, 0));

    // Buttons sit 36 above the bottom edge. At 400 by 294 the top is 214, confirm spans x 44 to
    // 161 and cancel spans x 239 to 356.
    const int buttonTop = h - 36 - buttonHeight;
    confirm_->setGeometry(buttonInset, buttonTop, buttonWidth, buttonHeight);
    cancel_->setGeometry(w - buttonInset - buttonWidth, buttonTop, buttonWidth, buttonHeight);
}

void PLProtocolConfirmView::cancelClicked(QObject*) {
    // An unset closure makes the click do nothing; the sender argument is not used.
    if (cancelEvent) cancelEvent();
}

void PLProtocolConfirmView::confirmClicked(QObject*) {
    if (confirmEvent) confirmEvent();
}

void PLProtocolConfirmView::clickUserProtocolBtn() { PLAgreementLinks::openUserAgreement(); }

void PLProtocolConfirmView::clickPrivacyProtocolBtn() { PLAgreementLinks::openPrivacyPolicy(); }
