/*
 * Lays out a centred placeholder: an optional image, a plain-text title and, by type, a button or
 * progress bar. Both are created lazily and hidden until layoutUI shows the one for the current
 * type. layoutUI resets the image offset to the type's default and then calls place. place
 * computes every frame from the current size, so it runs again on resize and whenever the image or
 * offset changes.
 */
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"

#include <QPushButton>

#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"

// Defaults to the image-and-title type.
PLBigTipView::PLBigTipView(QWidget* parent) : PLBigTipView(TipViewType::iconWithTitle, parent) {}

PLBigTipView::PLBigTipView(TipViewType type, QWidget* parent) : QWidget(parent), tipType_(type) { setupUI(); }

// Vertical shifts of the image from centre, in pixels; negative moves it up to make room for the
// extra part.
int PLBigTipView::offsetFor(TipViewType type) {
    switch (type) {
    case TipViewType::iconTitleWithButton: return -39;
    case TipViewType::iconTitleWithProgress: return -40;
    default: return -17;
    }
}

void PLBigTipView::setupUI() {
    title_ = PLLabel::pl_label(this);
    // Plain text shows titles such as a failure reason literally, with no markup read.
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_->setFont(PLFont::systemFont(14));
    title_->setTextColor(PLColor::pl_color("#FFFFFFAD"));
    layoutUI();
}

QPushButton* PLBigTipView::button() {
    // Built on first use and hidden; only layoutUI shows it, for the button type.
    if (!button_) {
        button_ = new QPushButton(QString::fromStdString(
                                      StringExtension::localized("Show all files", StringExtension::largeFiles())),
                                  this);
        button_->setFlat(true);
        button_->setFont(PLFont::systemFont(14));
        button_->setCursor(Qt::PointingHandCursor);
        button_->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; border-radius: 8px;"
                                              " background: rgb(71, 99, 128); }"));
        button_->hide();
        connect(button_, &QPushButton::clicked, this, [this] { btnClicked(); });
    }
    return button_;
}

PLAutoLinearProgressBar* PLBigTipView::progressBar() {
    if (!progressBar_) {
        progressBar_ = new PLAutoLinearProgressBar(QRect(), this);
        progressBar_->hide();
    }
    return progressBar_;
}

void PLBigTipView::setTipType(TipViewType type) {
    // Returning for the same type keeps an offset set through setImageViewYOffset, which layoutUI
    // would overwrite.
    if (type == tipType_) return;
    // layoutUI only shows parts, so the outgoing type's part is hidden here.
    if (tipType_ == TipViewType::iconTitleWithButton && button_) button_->hide();
    if (tipType_ == TipViewType::iconTitleWithProgress && progressBar_) progressBar_->hide();
    tipType_ = type;
    layoutUI();
}

void PLBigTipView::setImageViewYOffset(int offset) {
    imageViewYOffset_ = offset;
    place();
}

void PLBigTipView::setImageView(QWidget* view) {
    // The old view is deleted unless it is handed in again. QPointer goes null if the view is
    // deleted elsewhere.
    if (imageView_ && imageView_ != view) imageView_->deleteLater();
    imageView_ = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    place();
}

void PLBigTipView::layoutUI() {
    ++layoutCount_;
    imageViewYOffset_ = offsetFor(tipType_);
    if (tipType_ == TipViewType::iconTitleWithButton) button()->show();
    if (tipType_ == TipViewType::iconTitleWithProgress) progressBar()->show();
    place();
}

void PLBigTipView::place() {
    const int cx = width() / 2;
    // With no image the title sits at mid-height; for example, a height of 400 puts it at 191.
    int titleTop = height() / 2 - 9;
    if (imageView_) {
        // A 240 by 220 image is centred horizontally. For example, height 400 with offset -40
        // gives top 50, bottom 269, and a title at 284.
        const QRect image(cx - 120, height() / 2 + imageViewYOffset_ - 110, 240, 220);
        imageView_->setGeometry(image);
        titleTop = image.bottom() + 1 + 14;
    }
    title_->setGeometry(cx - 300, titleTop, 600, 18);
    // The button sits 14 below the 18-pixel title, and the bar 34 below it; with the title at 284
    // that is 316 and 336.
    if (button_) button_->setGeometry(cx - 58, titleTop + 18 + 14, 116, 32);
    if (progressBar_) progressBar_->setGeometry(cx - 190, titleTop + 18 + 34, 380, 22);
}

void PLBigTipView::resizeEvent(QResizeEvent*) { place(); }

void PLBigTipView::btnClicked() {
    if (didBtnClicked) didBtnClicked();
}
