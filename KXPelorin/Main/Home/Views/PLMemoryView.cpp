/*
 * The memory card shows usage as a bar and as text, and lists processes by resident memory with a
 * close action on each row. Pressing the release button disables it, lays a spinner over it and
 * runs purge on a worker queue. Back on the main queue the button is enabled again, the spinner is
 * removed, and a popover shows the result and closes itself after three seconds. Every deferred
 * callback holds the card through QPointer, so a card destroyed meanwhile is skipped.
 */
#include "PLMemoryView.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <chrono>

#include "KXPelorin/Main/Common/View/PLLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLPopover.h"
#include "KXPelorin/Main/Common/View/PLPopoverViewController.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorinLib/Hardware/MemoryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

namespace {

// The spinning picture laid over the release button while it works.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), image_(PLImage::named("icon_overview_clean_memory_disable")) {
        // Clicks pass through the spinner to the button beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setAngle(double degrees) {
        angle_ = degrees;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Rotates about the centre: the origin moves to the middle, turns, then moves back, so the
        // picture spins in place rather than around its corner.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle_);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.drawImage(rect(), image_);
    }

private:
    QImage image_;
    double angle_ = 0;
};

}  // namespace

PLMemoryView::PLMemoryView(QWidget* parent) : PLMemoryView(32, parent) {}

PLMemoryView::PLMemoryView(int rowHeight, QWidget* parent)
    : PLProcessListCard(0, rowHeight, parent),
      progressView_(new PLLinearProgressBar(this)),
      progressValueLabel_(PLCardLabels::label(this, PLFont::kstFontOf(24), PLColor::pl_color(0xFFFFFF))),
      titleLabel_(PLCardLabels::label(this, PLFont::boldSystemFont(16), PLColor::pl_color(0xFFFFFF))),
      releaseButton_(new PLPrimaryButton(this)) {
    releaseButton_->setNormalBackgrond(PLImage::named("icon_overview_clean_memory"));
    releaseButton_->setHlightBackgrond(PLImage::named("icon_overview_clean_memory_hlight"));
    releaseButton_->setDisableBackground(PLImage::named("icon_overview_clean_memory_disable"));
    connect(releaseButton_, &QAbstractButton::clicked, this, [this] { releaseMemory(); });
    progressView_->setIsGradientProgressBar(true);
    titleLabel_->setText(PLCardLabels::overview("overview.memorytitle"));
    // Right-aligned so the percentage sits against the release button.
    progressValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

PLMemoryView::~PLMemoryView() = default;

// One decimal, e.g. 63.27 gives "63.3%".
QString PLMemoryView::usageText(double usage) { return QString::asprintf("%.1lf%%", usage); }

void PLMemoryView::resizeEvent(QResizeEvent*) {
    const int w = width();
    titleLabel_->setGeometry(20, 20, w - 180, 24);
    progressValueLabel_->setGeometry(w - 160, 14, 90, 32);
    releaseButton_->setGeometry(w - 56, 14, 36, 36);
    progressView_->setGeometry(20, 56, w - 40, 8);
    // Starts below the progress bar, spans the full card width and is as tall as listLength rows.
    tableView_->setGeometry(0, 76, w, tableView_->rowHeight() * static_cast<int>(listLength));
}

void PLMemoryView::updateData(const QString&) {
    const double usage = MemoryStatisticsViewModel::sharedInstance().memoryUsage();
    progressView_->setProgress(usage / 100);
    progressValueLabel_->setText(usageText(usage));
}

bool PLMemoryView::ranksBefore(const Model& a, const Model& b) const { return a->memoryUsage() > b->memoryUsage(); }

void PLMemoryView::configureRow(PLSoftItemCellView* row) {
    PLProcessListCard::configureRow(row);
    QPointer<PLMemoryView> card(this);
    // The handler captures a guarded pointer, so a row that calls it after the card is gone does
    // nothing; a null model is ignored too.
    row->killProcess = [card](const Model& model) {
        if (card && model) card->killProcess(model);
    };
}

void PLMemoryView::killProcess(const Model& model) {
    PLLog::info("软件：" + model->name().value_or("") + "被关闭");
    // The library signals through the process's pidfd (or re-checks its start), so a pid that
    // another process took over is never hit.
    model->forceTerminate();
    // The process is terminated even if its model is no longer listed; only a listed model has a
    // row to remove.
    auto it = std::find(dataArray_.begin(), dataArray_.end(), model);
    if (it == dataArray_.end()) return;
    const int row = static_cast<int>(it - dataArray_.begin());
    // Erasing from dataArray_ and removing the table row at the same index keeps both in step.
    dataArray_.erase(it);
    tableView_->removeRow(row);
}

QString PLMemoryView::purge() {
    auto& observer = Observer::sharedInstance();
    // The memory observation flag is removed around the read and added back after it; the fixed
    // "0" returned becomes the popover's amount.
    observer.removeObservationFlags(Observer::memoryFlag);
    (void)MemoryStatisticsViewModel::sharedInstance().memoryUsed();
    observer.addObservationFlags(Observer::memoryFlag);
    return QStringLiteral("0");
}

void PLMemoryView::releaseMemory() {
    startAnimation();
    // Disabled while the worker runs, so a second press cannot start an overlapping release.
    releaseButton_->setEnabled(false);
    QPointer<PLMemoryView> card(this);
    platform::dispatch::globalQueue()->async([card] {
        QString result = purge();
        platform::dispatch::mainQueue()->async([card, result] {
            if (!card) return;
            card->releaseMemory_ = result;
            card->releaseButton_->setEnabled(true);
            card->stopAnimation();
            // The popover opens from the button once the button is enabled again.
            card->showPopover(card->releaseButton_);
        });
    });
}

QString PLMemoryView::releasedTips(const QString& amount) const {
    return QString::fromStdString(StringExtension::format(
        StringExtension::localized("overview.memory", StringExtension::overview()), {amount.toStdString()}));
}

void PLMemoryView::startAnimation() {
    // Removes any earlier spinner first, so repeated starts never stack spinners.
    stopAnimation();
    auto* spinner = new Spinner(releaseButton_);
    spinner->setGeometry(releaseButton_->rect());
    spinner->show();
    loadingLayer_ = spinner;
    // Parented to the spinner, so deleting the spinner also deletes the animation.
    auto* rotation = new QVariantAnimation(spinner);
    rotation->setStartValue(0.0);
    rotation->setEndValue(360.0);
    rotation->setDuration(1000);
    // A loop count of -1 runs without end: one full turn per second until stopAnimation.
    rotation->setLoopCount(-1);
    connect(rotation, &QVariantAnimation::valueChanged, spinner,
            [spinner](const QVariant& value) { spinner->setAngle(value.toDouble()); });
    rotation->start();
    rotation_ = rotation;
}

void PLMemoryView::stopAnimation() {
    if (rotation_) rotation_->stop();
    // Deleting through the guarded pointer does nothing when the spinner is already gone.
    delete loadingLayer_.data();
}

void PLMemoryView::showPopover(QWidget* sender) {
    // Each call builds a new controller and popover; replacing popover_ destroys the previous
    // popover.
    contentvc_ = std::make_shared<PLPopoverViewController>();
    popover_ = std::make_unique<PLPopover>(contentvc_);
    popover_->resize(209, 54);
    // geometry is in the parent's coordinates, so it is paired with the parent; a sender without a
    // parent uses its own rect.
    if (sender->parentWidget())
        popover_->showRelativeTo(sender->geometry(), sender->parentWidget(), PLRectEdge::maxY);
    else
        popover_->showRelativeTo(sender->rect(), sender, PLRectEdge::maxY);
    contentvc_->setIcon("icon_overview_purge_icon");
    contentvc_->setTips(releasedTips(releaseMemory_));
    QPointer<PLPopover> shown(popover_.get());
    // The guard skips the close when the popover has been replaced or destroyed within the three
    // seconds.
    platform::dispatch::after(std::chrono::seconds(3), platform::dispatch::mainQueue(), [shown] {
        if (shown) shown->performClose();
    });
}
