/*
 * Builds the dialog shown after a removal: a play-once animation, a headline and one centred line
 * made of the removed size and, when nonzero, the failure count. setSize and setCount each rewrite
 * their label and re-lay the line, because its width depends on both texts. Finish forwards to
 * cleanFinished.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileCleanedView.h"

#include <QLabel>
#include <QMouseEvent>

#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/NSStringExtension.h"

PLBigFileCleanedView::PLBigFileCleanedView(QWidget* parent)
    : PLBigFileDialogFrame("#1D2B40", largeFiles("Cleanup completed"), parent) {
    imageView_ = new PLAnimationView(QStringLiteral("file_removed"), contentArea());
    imageView_->setLoopMode(PLAnimationView::LoopMode::playOnce);
    headline_ = PLLabel::pl_label(contentArea());
    headline_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    headline_->setFont(PLFont::boldSystemFont(28));
    headline_->setTextColor(PLColor::pl_color("#FFFFFF"));
    headline_->setText(largeFiles("Cleanup completed"));
    sizelabel_ = new QLabel(contentArea());
    sizelabel_->setTextFormat(Qt::RichText);
    countlabel_ = new QLabel(contentArea());
    countlabel_->setTextFormat(Qt::RichText);
    setSize(0);
    finish_ = addCentreButton(largeFiles("Finish"));
    connect(finish_, &QAbstractButton::clicked, this, [this] {
        if (cleanFinished) cleanFinished();
    });
}

void PLBigFileCleanedView::setSize(std::uint64_t bytes) {
    size_ = bytes;
    // Both parts are HTML-escaped. The suffix's spaces become &nbsp;, so rich text keeps its
    // leading gap instead of collapsing it.
    const QString size = QString::fromStdString(NSStringExtension::pl_stringFromDiskSize(static_cast<double>(bytes)));
    sizelabel_->setText(QStringLiteral("<span style=\"color:#00B743;font-size:16px\">%1</span>"
                                       "<span style=\"color:#ffffffad;font-size:16px\">%2</span>")
                            .arg(size.toHtmlEscaped(), largeFiles("  files cleaned").toHtmlEscaped().replace(
                                                           QLatin1Char(' '), QStringLiteral("&nbsp;"))));
    layoutContent();
}

void PLBigFileCleanedView::setCount(std::uint64_t failed) {
    count_ = failed;
    // A zero count blanks the label, and layoutContent then gives it width 0.
    countlabel_->setText(failed == 0 ? QString()
                                     : numberLine("failed to clean up", failed, QStringLiteral("，"),
                                                  PLColor::pl_color("#ffffffad"), PLColor::pl_color("#00B743"), true, 16));
    layoutContent();
}

// Worked example: with a content width of 600, cx is 300 and the animation spans x 229 to 371. A
// 120-wide size text with no count gives lineWidth 120 and lineLeft 240; the count label then sits
// at 360 with width 0. The max keeps the line at least 10 wide.
void PLBigFileCleanedView::layoutContent() {
    const int cx = contentArea()->width() / 2;
    const int top = titleLabel()->geometry().bottom() + 1 + 83;
    imageView_->setGeometry(cx - 71, top, 142, 199);
    const int headTop = top + 199 + 12;
    headline_->setGeometry(0, headTop, contentArea()->width(), 36);
    const int sizeWidth = sizelabel_->sizeHint().width();
    const int countWidth = countlabel_->text().isEmpty() ? 0 : countlabel_->sizeHint().width();
    const int lineWidth = std::max(10, sizeWidth + countWidth);
    const int lineLeft = cx - lineWidth / 2;
    const int lineTop = headTop + 36 + 8;
    sizelabel_->setGeometry(lineLeft, lineTop, sizeWidth, 22);
    countlabel_->setGeometry(lineLeft + sizeWidth, lineTop, countWidth, 22);
}

// Accepts every press so that clicks on the dialog do not propagate to its parent.
void PLBigFileCleanedView::mousePressEvent(QMouseEvent* event) { event->accept(); }

bool PLBigFileCleanedView::event(QEvent* event) {
    // Each time the view is laid into the dialog, the end animation plays from its start.
    if (event->type() == QEvent::ParentChange) imageView_->play();
    return PLBigFileDialogFrame::event(event);
}
