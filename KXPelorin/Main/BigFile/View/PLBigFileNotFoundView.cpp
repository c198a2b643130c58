/*
 * Builds the no-results dialog inside the content area of PLBigFileDialogFrame. It holds a
 * picture, a headline, an explanatory text and a centred Finish button that calls btnClicked.
 * setUnreadableFolderCount replaces the default text with a count of unreadable folders.
 * layoutContent stacks the three parts below the frame's title.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileNotFoundView.h"

#include <QLabel>

#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"

PLBigFileNotFoundView::PLBigFileNotFoundView(QWidget* parent)
    : PLBigFileDialogFrame("#293D57", largeFiles("Scan completed"), parent) {
    auto* picture = new QLabel(contentArea());
    picture->setPixmap(QPixmap::fromImage(PLImage::named("icon_bigfile_scan_none")));
    picture->setAlignment(Qt::AlignCenter);
    picture_ = picture;
    headline_ = PLLabel::pl_label(contentArea());
    headline_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    headline_->setFont(PLFont::boldSystemFont(28));
    headline_->setTextColor(PLColor::pl_color("#FFFFFF"));
    headline_->setText(largeFiles("No large files found"));
    text_ = PLLabel::pl_label(contentArea());
    // Plain text format, so the translated or formatted text is never read as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_->setFont(PLFont::systemFont(14));
    text_->setTextColor(PLColor::pl_color("#FFFFFFAD"));
    text_->setText(largeFiles("It means you have good file cleaning habits, please continue to maintain it~"));
    finish_ = addCentreButton(largeFiles("Finish"));
    connect(finish_, &QAbstractButton::clicked, this, [this] {
        if (btnClicked) btnClicked();
    });
}

void PLBigFileNotFoundView::setUnreadableFolderCount(std::size_t count) {
    // A count of 0 keeps the current text; it does not bring back the default after a nonzero
    // call.
    if (count == 0) return;
    text_->setText(QString::fromStdString(StringExtension::localizedFormat(
        "%lu folders could not be read, so large files may remain there.", {count}, StringExtension::largeFiles())));
}

void PLBigFileNotFoundView::layoutContent() {
    const int cx = contentArea()->width() / 2;
    // Everything hangs 83 px below the title. Example: a title bottom of 47 gives top 131, picture
    // rows 131 to 330, headline at 343 and text at 387.
    const int top = titleLabel()->geometry().bottom() + 1 + 83;
    picture_->setGeometry(cx - 100, top, 200, 200);
    headline_->setGeometry(0, top + 200 + 12, contentArea()->width(), 36);
    text_->setGeometry(0, top + 200 + 12 + 36 + 8, contentArea()->width(), 20);
}
