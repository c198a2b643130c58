/*
 * Builds the 440×300 rating prompt with absolute geometry: a dark background, a logo, a title, a
 * wrapped message and two buttons side by side. show places it as a dialog-box sheet and showView
 * centres it in the popup window. Cancel dismisses the dialog box, and the review button opens the
 * store's review page first.
 */
#include "KXPelorin/Main/Common/View/PLEvaluateDialogView.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include <string>

#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLPopupWinC.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/WebPage.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "Platform/Settings.h"

namespace {

constexpr int kTextWidth = 392;
constexpr int kButtonWidth = 174;
constexpr int kButtonHeight = 44;

// Looks up the localized text for the key.
QString lookup(const std::string& key) { return QString::fromStdString(NSStringExtension::localized(key)); }

void openReviewPage() {
    // The page is the "STORE_URL" base with an app path built from the STORE_APP_ID setting and a
    // write-review action.
    WebPage::open("Review page", "STORE_URL",
                  "/app/id" + platform::Settings::string("STORE_APP_ID") + "?action=write-review");
}

}  // namespace

PLEvaluateDialogView::PLEvaluateDialogView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setupUI();
}

void PLEvaluateDialogView::show() { PLDialogBox::show(new PLEvaluateDialogView(QRect(0, 0, 440, 300))); }

void PLEvaluateDialogView::showView() {
    PLPopupWinC::shared()->showInCenter(new PLEvaluateDialogView(QRect(0, 0, 440, 300)));
}

// Each element's top is the previous bottom() + 1 + gap, since QRect::bottom is top + height − 1.
// The logo spans 36–99, so the title starts at 120, the message at 156 and the buttons at 220,
// ending at 263, inside the 300 height.
void PLEvaluateDialogView::setupUI() {
    auto* background = new QWidget(this);
    background->setAutoFillBackground(true);
    QPalette palette = background->palette();
    palette.setColor(QPalette::Window, PLColor::pl_colorWithHex("#293D57"));
    background->setPalette(palette);
    // Takes the size at construction only; the later layout assumes the 440 width, with its centre
    // at 220.
    background->setGeometry(rect());

    const int centre = width() / 2;
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap::fromImage(PLImage::named("first_logo")));
    logo->setScaledContents(true);
    logo->setGeometry(centre - 32, 36, 64, 64);

    PLLabel* title = PLLabel::pl_label(this);
    title->setText(lookup("Thank you for your review"));
    title->setFont(PLFont::boldSystemFont(16));
    title->setTextColor(Qt::white);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The 392-wide text is centred: x = 220 − 196 = 24.
    title->setGeometry(centre - kTextWidth / 2, logo->geometry().bottom() + 1 + 20, kTextWidth, 24);
    titleLabel_ = title;

    PLLabel* message = PLLabel::pl_label(this);
    message->setText(QStringLiteral(
        "Welcome to leave a review for us on the App Store. Your praise is our motivation to move forward."));
    QColor dimmed(Qt::white);
    dimmed.setAlphaF(0.68f);
    message->setTextColor(dimmed);
    message->setFont(PLFont::systemFont(14));
    message->setLineBreakMode(PLLabel::LineBreakMode::WordWrapping);
    message->setWordWrap(true);
    message->setGeometry(centre - kTextWidth / 2, title->geometry().bottom() + 1 + 12, kTextWidth, 44);
    messageLabel_ = message;

    const int buttonTop = message->geometry().bottom() + 1 + 20;
    cancelButton_ = PLPrimaryButton::greyButtonWithTitle(lookup("Cancel"), this);
    // Marks it as the button that Escape presses in the sheet.
    PLDialogBox::setCancelButton(cancelButton_);
    // Neither button takes focus, so the sheet's Tab cycle finds no stop and the overlay holds the
    // focus; Escape still reaches Cancel through the property.
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    // The buttons sit 12 px apart around the centre: Cancel spans 40–213 and the review button
    // 226–399.
    cancelButton_->setGeometry(centre - 6 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    connect(cancelButton_, &PLPrimaryButton::clicked, this, [this] { cancelClick(); });

    reviewButton_ = PLPrimaryButton::greenButtonWithTitle(lookup("Go to App Store to rate"), this);
    reviewButton_->setFocusPolicy(Qt::NoFocus);
    reviewButton_->setGeometry(centre + 6, buttonTop, kButtonWidth, kButtonHeight);
    connect(reviewButton_, &PLPrimaryButton::clicked, this, [this] { gotoAppStoreClick(); });
}

// Closes the dialog-box sheet, whichever view is on top.
void PLEvaluateDialogView::cancelClick() { PLDialogBox::dismiss(); }

void PLEvaluateDialogView::gotoAppStoreClick() {
    openReviewPage();
    // The page opens before the sheet goes.
    PLDialogBox::dismiss();
}
