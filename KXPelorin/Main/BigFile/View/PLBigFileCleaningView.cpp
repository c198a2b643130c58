/*
 * Builds the dialog shown during a removal: a looping animation started at once, a wait text, and
 * a progress bar that starts in auto mode. A Finish button starts disabled and forwards to
 * cleanFinished.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileCleaningView.h"

#include <QMouseEvent>

#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

PLBigFileCleaningView::PLBigFileCleaningView(QWidget* parent)
    : PLBigFileDialogFrame("#1D2B40", largeFiles("Cleaning large files"), parent) {
    animation_ = new PLAnimationView(QStringLiteral("file_removing"), contentArea());
    animation_->setLoopMode(PLAnimationView::LoopMode::loop);
    animation_->play();
    text_ = PLLabel::pl_label(contentArea());
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_->setFont(PLFont::systemFont(14));
    text_->setTextColor(PLColor::pl_color("#FFFFFFAD"));
    text_->setText(largeFiles("Cleaning up, please wait..."));
    progressBar_ = new PLAutoLinearProgressBar(QRect(), contentArea());
    progressBar_->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::autoStatus(0.5));
    finish_ = addCentreButton(largeFiles("Finish"));
    finish_->setEnabled(false);
    connect(finish_, &QAbstractButton::clicked, this, [this] {
        if (cleanFinished) cleanFinished();
    });
}

// Worked example: if the title ends at y 40, top is 124, the animation fills 124 to 324, the text
// sits at 336 and the 359-wide bar at 380, centred around cx.
void PLBigFileCleaningView::layoutContent() {
    const int cx = contentArea()->width() / 2;
    const int top = titleLabel()->geometry().bottom() + 1 + 83;
    animation_->setGeometry(cx - 100, top, 200, 200);
    text_->setGeometry(0, top + 200 + 12, contentArea()->width(), 20);
    progressBar_->setGeometry(cx - 180, top + 200 + 12 + 20 + 24, 359, 22);
}

// Accepts every press so that clicks on the dialog do not propagate to its parent.
void PLBigFileCleaningView::mousePressEvent(QMouseEvent* event) { event->accept(); }
