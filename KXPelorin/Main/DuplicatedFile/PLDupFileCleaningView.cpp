/*
 * Builds the dialog pages shown around a duplicate-file removal and after an empty scan, all on
 * one frame. PLDupFileDialogFrame lays out a 720 x 560 column: a translated title, a `body` layout
 * that each subclass fills, and a bottom bar holding one Confirm button. The cleaning page shows a
 * looping animation and a progress bar, keeps Confirm disabled, and calls cleanFinished when the
 * bar reports completion. The cleaned page shows the count and size moved, and setNotMoved
 * switches its title, picture and headline through updateLook. The not-found page shows a picture
 * and two lines, and its Confirm calls sureAction.
 */
#include "PLDupFileCleaningView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLDupFileText.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"

namespace {

// White at alpha 173 of 255, used for secondary text here and in the spans that setCount writes.
const QColor kDimmed(255, 255, 255, 173);
const QColor kGreen(0x00, 0xB7, 0x43);

// Makes a translated-or-not label with centred text; the caller still adds it to a layout.
PLLabel* centred(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = PLLabel::pl_label(parent);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(colour);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Starts playing at once, so the animation runs from the moment its page is built.
PLAnimationView* animation(const QString& name, PLAnimationView::LoopMode mode, QWidget* parent) {
    auto* view = new PLAnimationView(name, parent);
    view->setObjectName(name);
    view->setFixedSize(200, 200);
    view->setLoopMode(mode);
    view->play();
    return view;
}

// Scaled contents stretch the named image to the full 200 x 200 box.
QLabel* picture(const QString& name, QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setFixedSize(200, 200);
    view->setScaledContents(true);
    view->setPixmap(QPixmap::fromImage(PLImage::named(name)));
    return view;
}

}  // namespace

// titleKey is a lookup key passed through dupfile::text, not shown as is.
PLDupFileDialogFrame::PLDupFileDialogFrame(const QString& titleKey, const QString& background, QWidget* parent)
    : QWidget(parent) {
    resize(720, 560);
    setObjectName(QStringLiteral("dialogContainer"));
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground. The selector
    // names the object, so children do not inherit the colour.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#dialogContainer { background: %1; }").arg(background));
    auto* page = new QVBoxLayout(this);
    // The 24-point top margin puts the 30-high title 24 points below the top edge. The title's own
    // left margin matches the body's 24-point sides.
    page->setContentsMargins(0, 24, 0, 0);
    page->setSpacing(0);
    titleLabel = PLLabel::pl_label(this);
    titleLabel->setText(dupfile::text(titleKey.toStdString()));
    titleLabel->setFont(PLFont::systemFont(20, QFont::DemiBold));
    titleLabel->setTextColor(Qt::white);
    titleLabel->setFixedHeight(30);
    titleLabel->setContentsMargins(24, 0, 0, 0);
    page->addWidget(titleLabel);
    // Subclasses add their content to body; its stretch of 1 gives it all height the title and the
    // 76-high bar leave.
    body = new QVBoxLayout;
    body->setContentsMargins(24, 0, 24, 0);
    body->setSpacing(0);
    page->addLayout(body, 1);
    // The bar is given this frame as parent. The layout returned with it is already installed on
    // the bar.
    auto [bar, barLayout] = buttonBar(this);
    confirmButton = PLPrimaryButton::greyButtonWithTitle(dupfile::text("Confirm"), bar);
    confirmButton->setNormalFont(PLFont::systemFont(16));
    confirmButton->setFixedSize(240, 44);
    confirmButton->setFocusPolicy(Qt::NoFocus);
    barLayout->addWidget(confirmButton, 0, Qt::AlignCenter);
    page->addWidget(bar);
}

// Returns the bar and its layout together, so callers can add their buttons without looking the
// layout up.
std::pair<QWidget*, QHBoxLayout*> PLDupFileDialogFrame::buttonBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("buttonBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#buttonBar { background: #3B5470; }"));
    bar->setFixedHeight(76);
    return {bar, new QHBoxLayout(bar)};
}

PLDupFileCleaningView::PLDupFileCleaningView(QWidget* parent)
    : PLDupFileDialogFrame(QStringLiteral("Cleaning up duplicate files"), QStringLiteral("#1D2B40"), parent) {
    // The body starts 83 points below the title, putting the animation near the dialog's vertical
    // centre.
    body->addSpacing(83);
    animationView = animation(QStringLiteral("file_removing"), PLAnimationView::LoopMode::loop, this);
    body->addWidget(animationView, 0, Qt::AlignHCenter);
    body->addSpacing(12);
    auto* waiting = centred(dupfile::text("Cleaning up, please wait..."), PLFont::systemFont(14), kDimmed, this);
    waiting->setFixedHeight(22);
    body->addWidget(waiting);
    body->addSpacing(24);
    // The null QRect leaves placement to the layout; the fixed size below sets its extent.
    progressBar = new PLAutoLinearProgressBar(QRect(), this);
    progressBar->setTrackColor(PLColor::pl_color(QStringLiteral("#1D2B40")));
    progressBar->setFixedSize(359, 22);
    // The completion callback holds a QPointer, so a completion after this view is destroyed does
    // nothing.
    QPointer<PLDupFileCleaningView> weak = this;
    progressBar->setCompletion([weak](double) {
        if (weak && weak->cleanFinished) weak->cleanFinished();
    });
    body->addWidget(progressBar, 0, Qt::AlignHCenter);
    body->addStretch(1);
    // Confirm stays disabled while cleaning; nothing in this page enables it again.
    confirmButton->setEnabled(false);
    // The first argument is 0.60 plus a random count of hundredths from 0 to 24, since bounded(25)
    // yields 0 to 24, so it lies in 0.60 to 0.84. For example, a draw of 17 gives 0.77.
    progressBar->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::start(
        0.60 + QRandomGenerator::global()->bounded(25) / 100.0, 2.0));
}

PLDupFileCleanedView::PLDupFileCleanedView(QWidget* parent)
    : PLDupFileDialogFrame(QStringLiteral("Cleanup completed"), QStringLiteral("#1D2B40"), parent) {
    // The three labels sit on one centred line. They are made before updateLook and the setters
    // run, since those write into them.
    countlabel = centred(QString(), PLFont::systemFont(16), kGreen, this);
    sizeLabel = centred(QString(), PLFont::systemFont(16), kGreen, this);
    descLabel = centred(dupfile::text(" files cleaned"), PLFont::systemFont(16), kDimmed, this);
    // Rich text is needed because setCount fills this label with two coloured HTML spans.
    countlabel->setTextFormat(Qt::RichText);
    // The same 134 - 54 = 80 points of top space is used on the not-found page, so both pages
    // place their picture alike.
    body->addSpacing(134 - 54);
    animationView = animation(QStringLiteral("file_removed"), PLAnimationView::LoopMode::playOnce, this);
    body->addWidget(animationView, 0, Qt::AlignHCenter);
    // In the check's place when not every chosen copy went.
    warningPicture = new QLabel(this);
    // The 120 x 120 warning icon sits centred in a 200 x 200 box, the same footprint as the
    // animation it replaces, so the text below does not move when the two swap.
    warningPicture->setFixedSize(200, 200);
    warningPicture->setAlignment(Qt::AlignCenter);
    warningPicture->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("icon_common_file_warning"), QSize(120, 120))));
    warningPicture->hide();
    body->addWidget(warningPicture, 0, Qt::AlignHCenter);
    body->addSpacing(12);
    headline = centred(QString(), PLFont::systemFont(28, QFont::DemiBold), Qt::white, this);
    headline->setMinimumWidth(400);
    headline->setFixedHeight(42);
    body->addWidget(headline, 0, Qt::AlignHCenter);
    body->addSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    line->addStretch(1);
    line->addWidget(countlabel);
    line->addWidget(sizeLabel);
    line->addWidget(descLabel);
    line->addStretch(1);
    body->addLayout(line);
    body->addSpacing(8);
    // The failure line is amber and wraps, since the reason text can be long. It stays hidden
    // until setNotMoved gets a non-zero count.
    failureLabel = centred(QString(), PLFont::systemFont(14), QColor(0xFF, 0xB3, 0x19), this);
    failureLabel->setWordWrap(true);
    failureLabel->hide();
    body->addWidget(failureLabel);
    body->addStretch(1);
    // Here Confirm is enabled and ends the flow through cleanFinished; an empty callback is
    // skipped.
    connect(confirmButton, &QAbstractButton::clicked, this, [this] {
        if (cleanFinished) cleanFinished();
    });
    // Fills the size and count labels with their zero text so they are never blank. notMoved_
    // starts at 0, so the first look is "completed".
    setSize(0);
    setCount(0);
    updateLook();
}

// Chooses the title, picture and headline from notMoved_ and count_. setCount and setNotMoved both
// call it, so they may be called in either order.
void PLDupFileCleanedView::updateLook() {
    // The check and "completed" only for a removal that moved every chosen copy.
    const bool whole = notMoved_ == 0;
    titleLabel->setText(dupfile::text(whole ? "Cleanup completed" : "Cleanup not completed"));
    animationView->setVisible(whole);
    warningPicture->setVisible(!whole);
    // For example, notMoved 2 with count 0 gives "No copy was moved", and notMoved 2 with count 5
    // gives "Not every copy was moved".
    headline->setText(dupfile::text(whole ? "Cleanup task completed!"
                                          : count_ == 0 ? "No copy was moved" : "Not every copy was moved"));
}

// Only stores and shows the size; the look does not depend on it.
void PLDupFileCleanedView::setSize(std::uint64_t size) {
    size_ = size;
    sizeLabel->setText(dupfile::sizeText(size));
}

void PLDupFileCleanedView::setCount(std::uint64_t count) {
    count_ = count;
    // The number is escaped before going into the markup, so localized digits or separators cannot
    // break the spans.
    const QString number = QString::fromStdString(StringExtension::localizedFormat(
        "count", {PLFormatArgument(count)}, StringExtension::dupFile()));
    // The count in green, then a dimmed full-width comma.
    countlabel->setText(QStringLiteral("<span style=\"color:#00B743\">%1</span>"
                                       "<span style=\"color:rgba(255,255,255,173)\">\uFF0C</span>")
                            .arg(number.toHtmlEscaped()));
    // A count change can turn the headline between "No copy was moved" and "Not every copy was
    // moved", so the look is redone.
    updateLook();
}

void PLDupFileCleanedView::setNotMoved(std::uint64_t count, const QString& reason) {
    notMoved_ = count;
    // The look is updated before the early return, so setting 0 also restores the completed title,
    // animation and headline.
    updateLook();
    if (count == 0) {
        failureLabel->clear();
        failureLabel->hide();
        return;
    }
    // The key is chosen by count, singular for exactly 1. Both keys take the count and then the
    // reason in their two %@ slots.
    failureLabel->setText(QString::fromStdString(StringExtension::localizedFormat(
        count == 1 ? "%@ copy was not moved: %@" : "%@ copies were not moved: %@", {PLFormatArgument(std::to_string(count)), PLFormatArgument(reason.toStdString())},
        StringExtension::dupFile())));
    failureLabel->show();
}

// Uses a lighter background than the two cleaning pages. It has no state; only sureAction is
// wired.
PLDupFileNotFoundView::PLDupFileNotFoundView(QWidget* parent)
    : PLDupFileDialogFrame(QStringLiteral("Scan completed"), QStringLiteral("#293D57"), parent) {
    body->addSpacing(134 - 54);
    // A still picture, not an animation, stands in the same 200 x 200 spot the cleaning pages use.
    body->addWidget(picture(QStringLiteral("icon_dupfile_scan_none"), this), 0, Qt::AlignHCenter);
    body->addSpacing(12);
    auto* headline = centred(dupfile::text("No duplicate files found"), PLFont::systemFont(28, QFont::DemiBold),
                             Qt::white, this);
    headline->setMinimumWidth(400);
    headline->setFixedHeight(42);
    body->addWidget(headline, 0, Qt::AlignHCenter);
    body->addSpacing(8);
    auto* sentence =
        centred(dupfile::text("It means you have good file cleaning habits, please continue to maintain it~"),
                PLFont::systemFont(16), kDimmed, this);
    sentence->setMinimumWidth(360);
    sentence->setFixedHeight(34);
    body->addWidget(sentence, 0, Qt::AlignHCenter);
    body->addStretch(1);
    // Confirm here reports through sureAction, not cleanFinished.
    connect(confirmButton, &QAbstractButton::clicked, this, [this] {
        if (sureAction) sureAction();
    });
}
