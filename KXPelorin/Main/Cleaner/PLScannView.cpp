/*
 * Shows the junk page's scan state: a looping animation, a hint line and, from the first scan on,
 * a progress bar that runs to a random target and then to its end. startScann makes the bar and
 * starts it. endScannWithComplete sends the bar to its end and stores a callback. The bar's
 * completion then calls scanEnded, which hides the view, resets the hint and runs that callback.
 * PLScannEmptyView is a separate fixed layout shown when nothing was found.
 */
#include "KXPelorin/Main/Cleaner/PLScannView.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>

#include <random>

#include "KXPelorin/Main/Cleaner/CleanerViewKit.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Logs/PLLog.h"

namespace {

constexpr int kAnimationWidth = 245;
constexpr int kAnimationHeight = 220;
constexpr int kHintGap = 14;
constexpr int kHintWidth = 380;
constexpr int kHintHeight = 16;
constexpr int kBarGap = 20;
constexpr int kBarHeight = 22;
constexpr int kBarInset = 122;

// This is a test hook; when it is set, draw uses it instead of the system random device.
PLScannView::RandomSource& randomSource() {
    static PLScannView::RandomSource source;
    return source;
}

std::uint32_t draw() {
    if (randomSource()) return randomSource()();
    static std::random_device device;
    return device();
}

}  // namespace

// Passing an empty function sends draw back to the system random device.
void PLScannView::setRandomSourceForTesting(RandomSource source) { randomSource() = std::move(source); }

PLScannView::PLScannView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PLScannView"));
    setupUI();
}

PLScannView::~PLScannView() = default;

void PLScannView::setupUI() {
    tipsLabel_ = PLLabel::pl_label(this);
    tipsLabel_->setText(cleanerui::text("Click Scan to start your computer journey"));
    tipsLabel_->setFont(PLFont::systemFont(14));
    tipsLabel_->setAlignment(Qt::AlignCenter);
    tipsLabel_->setTextColor(cleanerui::white(0.68));

    placeholdView_ = new PLAnimationView(QStringLiteral("file_scan"), this);
    placeholdView_->setLoopMode(PLAnimationView::LoopMode::loop);

    layoutSubviews();
}

void PLScannView::makeProgressIndicator() {
    // Made by the first scan: a new bar starts a run of its own at once, which must not end the
    // start view while it waits for the user.
    if (progrssIndicator_) return;
    // The bar starts with an empty rectangle, and layoutSubviews gives it its real geometry.
    progrssIndicator_ = new PLAutoLinearProgressBar(QRect(), this);
    // The completion checks that the view still exists before calling scanEnded.
    QPointer<PLScannView> self(this);
    progrssIndicator_->setCompletion([self](double) {
        if (self) self->scanEnded();
    });
}

void PLScannView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void PLScannView::layoutSubviews() {
    const int w = width();
    // The centre line sits 40 above mid-height; for example, a height of 600 gives 260 and an
    // animation top of 150.
    const int centreY = height() / 2 - 40;
    placeholdView_->setGeometry((w - kAnimationWidth) / 2, centreY - kAnimationHeight / 2, kAnimationWidth,
                                kAnimationHeight);
    const int hintTop = placeholdView_->geometry().bottom() + 1 + kHintGap;
    // The hint is at least 380 wide and grows with the width minus both insets; a width of 800
    // gives 556, centred at x = 122.
    const int hintWidth = std::max(kHintWidth, w - 2 * kBarInset);
    tipsLabel_->setGeometry((w - hintWidth) / 2, hintTop, hintWidth, kHintHeight);
    // The bar is placed only once it exists, 122 in from each side, with its width clamped at
    // zero.
    if (progrssIndicator_)
        progrssIndicator_->setGeometry(kBarInset, hintTop + kHintHeight + kBarGap, std::max(0, w - 2 * kBarInset),
                                       kBarHeight);
}

void PLScannView::startScann() {
    makeProgressIndicator();
    progrssIndicator_->show();
    // The bar may have just been made, so it is laid out again here.
    layoutSubviews();
    // Playback has no completion to react to, since the animation loops.
    placeholdView_->play([](bool) {});
    tipsLabel_->setText(cleanerui::text("Full scan, please wait."));
    // One of 0.60, 0.61 … 0.84.
    lastTarget_ = 0.6 + static_cast<double>(draw() % 25) / 100.0;
    progrssIndicator_->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::start(lastTarget_, 2.5));
    PLLog::info("junk page: scanning");
}

void PLScannView::endScannWithComplete(std::function<void()> complete) {
    // Without a bar, meaning no scan was ever started, the callback is only stored and nothing
    // here triggers scanEnded.
    if (progrssIndicator_) progrssIndicator_->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::end(1.5));
    scannComplete = std::move(complete);
}

void PLScannView::stopAnimation() { placeholdView_->stop(); }

void PLScannView::scanEnded() {
    // The hint goes back to the idle prompt so the next showing starts from it.
    hide();
    if (progrssIndicator_) progrssIndicator_->hide();
    tipsLabel_->setText(cleanerui::text("Click Scan to start your computer journey"));
    if (scannComplete) scannComplete();
}

PLScannEmptyView::PLScannEmptyView(QWidget* parent) : QWidget(parent) {
    auto* image = new QLabel(this);
    image->setPixmap(QPixmap::fromImage(PLImage::named(QStringLiteral("sacnn_empty_placehold"))));
    image->setScaledContents(true);
    placeholdView_ = image;
    tipsLabel_ = PLLabel::pl_label(this);
    tipsLabel_->setText(cleanerui::text("There no items to clean"));
    tipsLabel_->setFont(PLFont::systemFont(14));
    tipsLabel_->setAlignment(Qt::AlignCenter);
    tipsLabel_->setTextColor(PLColor::pl_colorWithHexValue(0xFFFFFF, 0.4));
}

void PLScannEmptyView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Fixed layout: a 200-pixel square image 57 from the top, and the hint 24 below it at y = 281,
    // spanning the full width.
    placeholdView_->setGeometry((width() - 200) / 2, 57, 200, 200);
    tipsLabel_->setGeometry(0, 57 + 200 + 24, width(), 16);
}
