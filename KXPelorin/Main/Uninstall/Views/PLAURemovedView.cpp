/*
 * Builds the result dialog: an animation, a headline, one line made of two rich-text labels (bytes
 * cleaned, then applications removed), and a finish button that calls cleanFinished. setSize and
 * setCount each store their value and rewrite only their own label. setupUI ends with both at 0,
 * so the size part shows from the start and the count part starts empty. Nothing here starts the
 * animation; a caller plays it through startAnimating.
 */
#include "KXPelorin/Main/Uninstall/Views/PLAURemovedView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUFlowKit.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"

PLAURemovedView::PLAURemovedView(QWidget* parent) : QWidget(parent) { setupUI(); }

void PLAURemovedView::setupUI() {
    const auto parts = auflow::dialogFrame(this, "#1D2B40", "Remove.Complete");
    parts.body->addSpacing(83);
    imageView_ = new PLAnimationView(QStringLiteral("uninstall_removed"), parts.content);
    imageView_->setFixedSize(142, 199);
    // Plays once on each startAnimating call instead of looping.
    imageView_->setLoopMode(PLAnimationView::LoopMode::playOnce);
    parts.body->addWidget(imageView_, 0, Qt::AlignHCenter);
    parts.body->addSpacing(12);
    auto* headline = auflow::label(parts.content, PLFont::boldSystemFont(28), "#FFFFFF", Qt::AlignHCenter);
    headline->setText(auflow::text("Remove.Complete"));
    parts.body->addWidget(headline, 0, Qt::AlignHCenter);
    parts.body->addSpacing(8);
    // The two labels sit side by side with no spacing, so size and count read as one sentence
    // centred under the headline.
    auto* line = new QWidget(parts.content);
    line->setMinimumWidth(10);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sizelabel_ = auflow::label(line, PLFont::systemFont(14), "#00B743", Qt::AlignHCenter);
    countlabel_ = auflow::label(line, PLFont::systemFont(14), "#FFFFFFAD", Qt::AlignHCenter);
    sizelabel_->setTextFormat(Qt::RichText);
    countlabel_->setTextFormat(Qt::RichText);
    row->addWidget(sizelabel_);
    row->addWidget(countlabel_);
    parts.body->addWidget(line, 0, Qt::AlignHCenter);
    parts.body->addStretch(1);

    finishButton_ = auflow::dialogButton(false, "Remove.Finish", parts.bar);
    connect(finishButton_, &QAbstractButton::clicked, this, [this] {
        if (cleanFinished) cleanFinished();
    });
    parts.barLayout->addWidget(finishButton_, 0, Qt::AlignCenter);
    // Fills the labels at once; without these calls both would stay blank until a caller set them.
    setSize(0);
    setCount(0);
}

void PLAURemovedView::setSize(std::uint64_t size) {
    size_ = size;
    // The size goes through sizeText in green, followed by the muted phrase.
    sizelabel_->setText(auflow::run(auflow::sizeText(size), "#00B743", 16) +
                        auflow::run(auflow::text("Files were cleaned"), "#ffffffad", 16));
}

void PLAURemovedView::setCount(std::int64_t count) {
    count_ = count;
    // At 0 the count part is blank, so the line shows only the size.
    if (count == 0) {
        countlabel_->setText(QString());
        return;
    }
    // Exactly 1 picks the singular unit and phrase; 2, or any negative count, takes the plural
    // keys.
    countlabel_->setText(auflow::run(auflow::text("Remove.and"), "#ffffffad", 16) +
                         auflow::run(auflow::format(count == 1 ? "remove.appUnit.one" : "remove.appUnit", count), "#00B743", 16) +
                         auflow::run(auflow::text(count == 1 ? "App was Removed" : "Apps were Removed"), "#ffffffad", 16));
}

void PLAURemovedView::startAnimating() { imageView_->play(); }

// Accepting the press keeps it from reaching the widgets behind the dialog.
void PLAURemovedView::mousePressEvent(QMouseEvent* event) { event->accept(); }
