/*
 * Builds the two dialogs that follow the confirm step: one shown while the removal runs and one
 * that reports its result. Each is a content area above a bottom bar with a centred Finish button,
 * placed by layoutFrame on every resize. The rest is stacked below the title at fixed offsets. The
 * cleaning dialog's bar is driven from outside. resetStartProgressStatus is called before the
 * removal, and setProgress or resetEndProgressStatus after it. progressFinisedWithCompletion
 * learns when the bar is done. Both dialogs report Finish only through cleanFinished.
 */
#include "KXPelorin/Main/Cleaner/PLCleanerCleaningView.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"

namespace {

constexpr int kBarHeight = 76;
constexpr int kButtonWidth = 240;
constexpr int kButtonHeight = 44;
constexpr int kTitleInset = 24;
constexpr int kTitleHeight = 26;
constexpr int kAnimationGap = 83;

// A bold white label with the given text and point size, used for both titles and the cleaned
// headline.
PLLabel* makeTitle(QWidget* parent, const QString& text, double size) {
    auto* label = PLLabel::pl_label(parent);
    label->setFont(PLFont::boldSystemFont(size));
    label->setTextColor(PLColor::pl_colorWithHex("#FFFFFF"));
    label->setText(text);
    return label;
}

// The frame shared by both dialogs: the content area above a 76-point bar with Finish centred.
void layoutFrame(QWidget* dialog, QWidget* content, QWidget* bar, QWidget* finish) {
    // Example: a 560-high dialog gives barTop 484, so the content fills 0 to 484 and the bar 484
    // to 560.
    const int barTop = dialog->height() - kBarHeight;
    content->setGeometry(0, 0, dialog->width(), barTop);
    bar->setGeometry(0, barTop, dialog->width(), kBarHeight);
    // Centred in the bar: in a 720-wide dialog Finish sits at x 240, y 16, 240 × 44.
    finish->setGeometry((dialog->width() - kButtonWidth) / 2, (kBarHeight - kButtonHeight) / 2, kButtonWidth,
                        kButtonHeight);
}

PLPrimaryButton* makeFinish(QWidget* bar) {
    auto* button = PLPrimaryButton::greyButtonWithTitle(cleanerui::text("Finish"), bar);
    // The button never takes keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

PLCleanerCleaningView::PLCleanerCleaningView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PLCleanerCleaningView"));
    setGeometry(frame);
    setupUI();
}

void PLCleanerCleaningView::setupUI() {
    content_ = new QWidget(this);
    cleanerui::fill(content_, PLColor::pl_colorWithHex("#1D2B40"));
    titleLabel_ = makeTitle(content_, cleanerui::text("Cleaning junk files"), 20);
    animation_ = new PLAnimationView(QStringLiteral("file_removing"), content_);
    animation_->setLoopMode(PLAnimationView::LoopMode::loop);
    // Looping starts at construction and is never stopped in this file.
    animation_->play();
    hintLabel_ = PLLabel::pl_label(content_);
    hintLabel_->setFont(PLFont::systemFont(14));
    hintLabel_->setTextColor(PLColor::pl_colorWithHex("#FFFFFFAD"));
    hintLabel_->setAlignment(Qt::AlignCenter);
    hintLabel_->setText(cleanerui::text("Cleaning up, please wait"));
    // Made with an empty rect; resizeEvent gives it its real geometry.
    progressBar_ = new PLAutoLinearProgressBar(QRect(), content_);

    bottomBar_ = new QWidget(this);
    cleanerui::fill(bottomBar_, PLColor::pl_colorWithHex("#3B5470"));
    finishButton_ = makeFinish(bottomBar_);
    // Finish starts disabled and nothing in this file enables it; finishButton() exposes it to the
    // owner.
    finishButton_->setEnabled(false);
    // With no cleanFinished set, a click does nothing.
    connect(finishButton_, &PLPrimaryButton::clicked, this, [this] {
        if (cleanFinished) cleanFinished();
    });
    PLLog::info("junk page: cleaning");
}

void PLCleanerCleaningView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutFrame(this, content_, bottomBar_, finishButton_);
    const int w = width();
    titleLabel_->setGeometry(kTitleInset, kTitleInset, w - 2 * kTitleInset, kTitleHeight);
    // The animation starts at 24 + 26 + 83 = 133 and is 200 square and centred. The hint sits 12
    // below it at 345, and the 359 × 22 bar sits 24 below the hint at 389.
    const int animationTop = kTitleInset + kTitleHeight + kAnimationGap;
    animation_->setGeometry((w - 200) / 2, animationTop, 200, 200);
    hintLabel_->setGeometry(0, animationTop + 200 + 12, w, 20);
    progressBar_->setGeometry((w - 359) / 2, animationTop + 200 + 12 + 20 + 24, 359, 22);
}

void PLCleanerCleaningView::setProgress(double value) {
    // Replaces the bar's status with an explicit value.
    progressBar_->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::real(value));
}

// Both cases pass 2.0 as the second argument; only the first argument, 0.6 or 0, depends on the
// sandbox.
void PLCleanerCleaningView::resetStartProgressStatus() {
    using Status = PLAutoLinearProgressBar::ProgressStatus;
    // Outside the sandbox the bar waits at 0 % for the removal; inside it climbs to 60 % first.
    if (PLFilePaths::shared().isSandboxed())
        progressBar_->setProgressStatus(Status::start(0.6, 2.0));
    else
        progressBar_->setProgressStatus(Status::start(0, 2.0));
}

void PLCleanerCleaningView::resetEndProgressStatus() {
    using Status = PLAutoLinearProgressBar::ProgressStatus;
    // The argument depends on the sandbox, as in resetStartProgressStatus: 1.0 inside it, 2.0
    // outside.
    progressBar_->setProgressStatus(Status::end(PLFilePaths::shared().isSandboxed() ? 1.0 : 2.0));
}

void PLCleanerCleaningView::progressFinisedWithCompletion(std::function<void(double)> completion) {
    // The completion is handed to the bar, which decides when to call it and with what value.
    progressBar_->setCompletion(std::move(completion));
}

PLCleanerCleanedView::PLCleanerCleanedView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PLCleanerCleanedView"));
    setGeometry(frame);
    setupUI();
}

void PLCleanerCleanedView::setupUI() {
    content_ = new QWidget(this);
    cleanerui::fill(content_, PLColor::pl_colorWithHex("#1D2B40"));
    titleLabel_ = makeTitle(content_, cleanerui::text("Cleanup completed"), 20);
    animationView_ = new PLAnimationView(QStringLiteral("file_removed"), content_);
    // Plays once, and only when startAnimating is called; setupUI does not start it.
    animationView_->setLoopMode(PLAnimationView::LoopMode::playOnce);
    headlineLabel_ = makeTitle(content_, cleanerui::text("Cleanup completed"), 28);
    headlineLabel_->setAlignment(Qt::AlignCenter);
    sizelabel_ = PLLabel::pl_label(content_);
    sizelabel_->setFont(PLFont::systemFont(16));
    sizelabel_->setTextColor(PLColor::pl_colorWithHex("#00B743"));
    countlabel_ = PLLabel::pl_label(content_);
    countlabel_->setFont(PLFont::systemFont(14));
    countlabel_->setTextColor(PLColor::pl_colorWithHex("#FFFFFFAD"));
    countlabel_->setText(cleanerui::text("files has been cleaned"));
    // Plain text to begin with; setCount switches to rich text when there is a count to show.
    countlabel_->setTextFormat(Qt::PlainText);

    bottomBar_ = new QWidget(this);
    cleanerui::fill(bottomBar_, PLColor::pl_colorWithHex("#3B5470"));
    finishButton_ = makeFinish(bottomBar_);
    connect(finishButton_, &PLPrimaryButton::clicked, this, [this] {
        if (cleanFinished) cleanFinished();
    });
    // Puts an initial size text in place and lays out once before any resize arrives.
    setSize(0);
    PLLog::info("junk page: cleaned");
}

void PLCleanerCleanedView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Runs on every resize and after each setSize and setCount, because the size and count labels are
// sized by their current text.
void PLCleanerCleanedView::layoutSubviews() {
    layoutFrame(this, content_, bottomBar_, finishButton_);
    const int w = width();
    titleLabel_->setGeometry(kTitleInset, kTitleInset, w - 2 * kTitleInset, kTitleHeight);
    const int animationTop = kTitleInset + kTitleHeight + kAnimationGap;
    // The animation is 143 × 200, centred, at the same top as the cleaning dialog's.
    animationView_->setGeometry((w - 143) / 2, animationTop, 143, 200);
    const int headlineTop = animationTop + 200 + 12;
    headlineLabel_->setGeometry(0, headlineTop, w, 36);
    // The size and the text after it, side by side and centred together.
    const int sizeWidth = sizelabel_->sizeHint().width();
    const int countWidth = countlabel_->sizeHint().width();
    // The pair is centred as one. Example: with width 720, a 80-wide size and a 200-wide text, the
    // size starts at 220 and the text at 300.
    const int left = (w - sizeWidth - countWidth) / 2;
    const int rowTop = headlineTop + 36 + 8;
    sizelabel_->setGeometry(left, rowTop, sizeWidth, 22);
    countlabel_->setGeometry(left + sizeWidth, rowTop, countWidth, 22);
}

void PLCleanerCleanedView::setSize(std::uint64_t size) {
    size_ = size;
    // The trailing space separates the size from the text beside it.
    sizelabel_->setText(cleanerui::diskSize(size) + ' ');
    layoutSubviews();
}

void PLCleanerCleanedView::setCount(std::uint64_t count) {
    count_ = count;
    // A zero count empties the label, so only the size stays centred. Any setCount replaces the
    // text set in setupUI.
    if (count == 0) {
        countlabel_->setText({});
    } else {
        // A full-width comma, the count in green, then the text.
        countlabel_->setTextFormat(Qt::RichText);
        // Only the localized text is HTML-escaped, since it lands inside rich text; the count is a
        // number and needs no escaping.
        countlabel_->setText(QStringLiteral("<span style=\"color:rgba(255,255,255,173)\">，</span>"
                                            "<span style=\"color:#00B743\">%1</span>"
                                            "<span style=\"color:#ffffffad\">%2</span>")
                                 .arg(count)
                                 .arg(cleanerui::text("cleanups failed").toHtmlEscaped()));
    }
    layoutSubviews();
}

// Starts the play-once animation set up in setupUI.
void PLCleanerCleanedView::startAnimating() { animationView_->play(); }
