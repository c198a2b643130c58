/*
 * Builds the full-disk-access prompt: a picture, a bold title, a wrapped subtitle naming the
 * program and a button to settings. The constructor calls setupUI, which makes every child once.
 * After that, resizeEvent only places them in a fixed vertical stack, so the children must exist
 * before the first resize. The button hands the click to PLFDAManager, which decides where the
 * user is sent.
 */
#include "KXPelorin/Main/Cleaner/PLFDAView.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>

#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Utils/Tools/PLFDAManager.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/PLFilePaths.h"

PLFDAView::PLFDAView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PLFDAView"));
    setupUI();
}

void PLFDAView::setupUI() {
    // The picture depends on whether the build runs sandboxed, and imageName() reports which one
    // was chosen.
    imageName_ = PLFilePaths::shared().isSandboxed() ? QStringLiteral("bg_cleaner_fda")
                                                     : QStringLiteral("website_bg_cleaner_fda");
    iconImageView_ = new QLabel(this);
    iconImageView_->setPixmap(QPixmap::fromImage(PLImage::named(imageName_)));
    // The pixmap is stretched to the 242 by 180 box that resizeEvent gives it, not shown at its
    // own size.
    iconImageView_->setScaledContents(true);

    titleLabel_ = PLLabel::pl_label(this);
    titleLabel_->setFont(PLFont::boldSystemFont(14));
    titleLabel_->setTextColor(Qt::white);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setText(cleanerui::text("Grant full disk access to scan Trash files"));

    subTitleLabel_ = PLLabel::pl_label(this);
    subTitleLabel_->setFont(PLFont::systemFont(12));
    subTitleLabel_->setTextColor(cleanerui::white(0.68));
    subTitleLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    subTitleLabel_->setWordWrap(true);
    // The program's display name comes from the InfoPlist string table and fills the "Fda Auth"
    // format.
    const std::string appName = StringExtension::localized("CFBundleDisplayName_M", "InfoPlist");
    subTitleLabel_->setText(cleanerui::format("Fda Auth", appName));

    gotoPrivace_ = new QPushButton(cleanerui::text("Go to settings"), this);
    gotoPrivace_->setFont(PLFont::systemFont(14));
    gotoPrivace_->setFocusPolicy(Qt::NoFocus);
    gotoPrivace_->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; border-radius: 8px; background: #476380; color: white; padding: 0 16px; }"));
    // Passing this as the context breaks the connection when the view is destroyed.
    connect(gotoPrivace_, &QPushButton::clicked, this, [this] { openSystemPrivace(); });
    // Without a place to send the user (no help page set in the linux layout) there is no button.
    gotoPrivace_->setVisible(!PLFDAManager::fdaPreferenceAddress().empty());
}

void PLFDAView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    // The picture is centred horizontally, 30 pixels from the top; for example, a width of 400
    // gives x = 79.
    iconImageView_->setGeometry((w - 242) / 2, 30, 242, 180);
    titleLabel_->setGeometry(0, 30 + 180 + 12, w, 22);
    // 30 + 180 + 12 + 22 + 12 = 256, which is the title's bottom plus a 12-pixel gap.
    const int subTop = 30 + 180 + 12 + 22 + 12;
    // The subtitle's height follows its wrapped text at the width it will actually get, with at
    // least 16, so a long program name pushes the button down.
    const int subHeight = subTitleLabel_->heightForWidth(w - 24);
    subTitleLabel_->setGeometry(12, subTop, w - 24, std::max(16, subHeight));
    // The button is at least 100 wide. bottom() is the subtitle's last pixel row, so +1 + 24
    // leaves a 24-pixel gap; a subtitle at 256 and 32 high gives bottom 287 and a button top of
    // 312.
    const int buttonWidth = std::max(100, gotoPrivace_->sizeHint().width());
    gotoPrivace_->setGeometry((w - buttonWidth) / 2, subTitleLabel_->geometry().bottom() + 1 + 24, buttonWidth, 32);
}

// This is the button's click handler and only forwards to PLFDAManager.
void PLFDAView::openSystemPrivace() { PLFDAManager::openFDAPreference(); }
