/*
 * Drives a linear bar and a percent label, either stepping the value towards a target with a
 * main-queue timer or showing a value given directly. setProgressStatus picks the mode: Auto and
 * Start reset to zero and animate, End carries a finished Start run on to 1.0, and Real shows its
 * value and stops any timer. startAnimation derives the tick delay and step size from the
 * remaining distance, and updateProgress advances the value, clamps it at the target and drops the
 * timer there. The completion receives 1.0 whenever a step or a real value reaches 100 percent.
 */
#include "PLAutoLinearProgressBar.h"

#include <QHBoxLayout>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLinearProgressBar.h"

namespace {

// Two decimals, so 0.5 gives "50.00%".
QString percentText(double fraction) { return QString::asprintf("%.2f%%", fraction * 100.0); }

}  // namespace

PLAutoLinearProgressBar::PLAutoLinearProgressBar(const QRect&, QWidget* parent)
    : QWidget(parent),
      linearProgressBar_(new PLLinearProgressBar(QRect(), this)),
      valueLabel_(PLLabel::pl_label(this)),
      trackColor_(PLColor::pl_color("#1D2B40")),
      progressColor_(PLColor::pl_color("#00B743")) {
    valueLabel_->setTextColor(PLColor::pl_color("#00B743"));
    valueLabel_->setFont(PLFont::systemFont(14));
    valueLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    valueLabel_->setText(QString());
    // With the default status, autoStatus(4.0), this starts a 4 s run from zero at once.
    setupUI();
}

// Qt owns the widget, so a pending step must not outlive it.
PLAutoLinearProgressBar::~PLAutoLinearProgressBar() { invalidateTimer(); }

void PLAutoLinearProgressBar::setTrackColor(const QColor& color) {
    trackColor_ = color;
    linearProgressBar_->setTrackColor(color);
}

void PLAutoLinearProgressBar::setProgressColor(const QColor& color) {
    progressColor_ = color;
    linearProgressBar_->setProgressColor(color);
}

void PLAutoLinearProgressBar::setupUI() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    linearProgressBar_->setMinimumWidth(100);
    valueLabel_->setFixedWidth(64);
    layout->addWidget(linearProgressBar_, 1);
    layout->addWidget(valueLabel_, 0, Qt::AlignVCenter);

    // Only the status held at construction is seen here.
    switch (progressStatus_.kind) {
    case ProgressStatus::Kind::Auto:
        // With 4.0 and a distance of 100 percent, the tick delay is 4.0 / 100 = 40 ms.
        animationDuration_ = progressStatus_.first;
        startAnimation();
        break;
    case ProgressStatus::Kind::Real: {
        const double v = progressStatus_.first;
        invalidateTimer();
        // Whole percent, truncated: 0.456 gives "45%", unlike showValue's "45.60%".
        valueLabel_->setText(QString::number(static_cast<long long>(std::trunc(v * 100.0))) + "%");
        linearProgressBar_->setProgress(v);
        if (v >= 1.0 && completion_) completion_(1.0);
        break;
    }
    case ProgressStatus::Kind::Start:
    case ProgressStatus::Kind::End:
        break;
    }
}

void PLAutoLinearProgressBar::setProgressStatus(const ProgressStatus& status) {
    // Taken before the overwrite so that End can check it follows a Start.
    const auto previous = progressStatus_.kind;
    progressStatus_ = status;
    switch (status.kind) {
    case ProgressStatus::Kind::Auto:
        targetValue_ = 1.0;
        currentValue_ = 0.0;
        valueLabel_->setText("0%");
        linearProgressBar_->setProgress(0.0);
        animationDuration_ = status.first;
        startAnimation();
        break;
    case ProgressStatus::Kind::Real:
        targetValue_ = 1.0;
        currentValue_ = 0.0;
        invalidateTimer();
        showValue(status.first);
        if (status.first >= 1.0 && completion_) completion_(1.0);
        break;
    case ProgressStatus::Kind::Start:
        currentValue_ = 0.0;
        valueLabel_->setText("0%");
        linearProgressBar_->setProgress(0.0);
        invalidateTimer();
        // Example: start(0.8, 8) gives 80 percent to cover, a 0.1 s tick and a step of 1/80 =
        // 0.0125, so 64 ticks in 6.4 s; the run stops at 0.8 without a completion.
        targetValue_ = status.first;
        animationDuration_ = status.second;
        startAnimation();
        break;
    case ProgressStatus::Kind::End:
        // Ignored unless it directly follows a Start, though progressStatus_ already holds this
        // End.
        if (previous != ProgressStatus::Kind::Start) return;
        // No reset: the run continues from currentValue_. After stopping at 0.8, end(2) covers 20
        // percent with a 0.1 s tick.
        targetValue_ = 1.0;
        animationDuration_ = status.first;
        startAnimation();
        break;
    }
}

void PLAutoLinearProgressBar::startAnimation() {
    invalidateTimer();
    // Remaining distance in percent. The tick delay is duration / valueInterval_ and each tick
    // adds 1 / valueInterval_, so the step is one percent only when the distance is 100.
    valueInterval_ = (targetValue_ - currentValue_) * 100.0;
    // Nothing left to cover (say `end` after a run that already reached 100 percent): the run ends
    // here, without a zero-length timer and without a second completion.
    if (!(valueInterval_ > 0.0) || !std::isfinite(valueInterval_)) return;
    // A negative duration counts as zero and gives a zero delay.
    const double seconds = std::max(animationDuration_, 0.0) / valueInterval_;
    const auto interval = std::chrono::round<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
    // A tick arriving after the widget is gone does nothing.
    QPointer<PLAutoLinearProgressBar> self(this);
    animationTimer_ = platform::dispatch::Timer::schedule(
        platform::dispatch::mainQueue(), std::max(interval, platform::Clock::Duration(1)), true, [self] {
            if (self) self->updateProgress();
        });
}

void PLAutoLinearProgressBar::updateProgress() {
    // Floating-point steps can pass the target; the clamp below lands exactly on it.
    currentValue_ += 1.0 / valueInterval_;
    if (currentValue_ >= targetValue_) {
        currentValue_ = targetValue_;
        invalidateTimer();
    }
    showValue(currentValue_);
    // The timer is dropped on the same step that reaches 1.0, so one run calls the completion
    // once.
    if (currentValue_ >= 1.0 && completion_) completion_(1.0);
}

QString PLAutoLinearProgressBar::valueText() const { return valueLabel_->text(); }

// invalidateTimer also resets the pointer, so this is false after any stop.
bool PLAutoLinearProgressBar::isRunning() const { return animationTimer_ && animationTimer_->isValid(); }

void PLAutoLinearProgressBar::showValue(double value) {
    valueLabel_->setText(percentText(value));
    linearProgressBar_->setProgress(value);
}

void PLAutoLinearProgressBar::invalidateTimer() {
    // Does nothing when no timer is held.
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_.reset();
}
