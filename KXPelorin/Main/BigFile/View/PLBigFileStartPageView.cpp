/*
 * Drives the large-file start page from idle to scanning and back. startScan, guarded by
 * scanning_, switches to the scanning look and then calls the owner. reset returns to idle.
 * showFailure is reset plus a reason line. setProgress feeds the bar. The location picker writes
 * its path straight into the shared view model. hideEvent stops only the button's spinner when the
 * page is swapped out, leaving the rest for reset.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileStartPageView.h"

#include <QHideEvent>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/Main/Common/View/PLAnimationView.h"
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"
#include "KXPelorin/Main/Common/View/PLFilePathPickerView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/PLMacroDefines.h"

namespace {

// Looks the key up in the large-files string table.
QString text(const char* key) { return QString::fromStdString(StringExtension::localized(key, StringExtension::largeFiles())); }

}  // namespace

PLBigFileStartPageView::PLBigFileStartPageView(QWidget* parent) : QWidget(parent) {
    tipView_ = new PLBigTipView(this);
    animation_ = new PLAnimationView(QStringLiteral("file_scan"));
    animation_->setLoopMode(PLAnimationView::LoopMode::loop);
    // setImageView re-parents the animation into the tip view and shows it.
    tipView_->setImageView(animation_);
    tipView_->title()->setText(text("Click Scan to start your computer journey"));

    scanButton_ = new PLLoadingButton(
        [](PLLoadingButton* button) {
            button->setPrimaryButtonType(0);
            button->setNormalTitle(text("Start scanning"));
            button->setText(text("Start scanning"));
            button->setBorderWidth(1);
            button->setNormalFont(PLFont::systemFont(16));
            button->setCornerRadius(8);
            button->setLoadingTitle(text("Scanning..."));
        },
        this);
    // Clicks go through startScan, so its one-scan guard applies to the button as well.
    connect(scanButton_, &QAbstractButton::clicked, this, [this] { startScan(); });

    pickerView_ = new PLFilePathPickerView(QRect(), this);
    // Nothing is stored here; the chosen path lands in the shared view model.
    pickerView_->callback = [](const PLFilePathModel& model) { PLBigFileViewModel::sharedInstance().setScanPath(model.path); };
    // App Store builds start the picker at selection type 1.
    if (PLMacroDefines::isAppStoreVersion()) pickerView_->setSelectedType(1);
}

void PLBigFileStartPageView::resizeEvent(QResizeEvent*) {
    // The tip view fills everything above the 76-pixel bottom bar; for example, a height of 600
    // gives 524.
    tipView_->setGeometry(0, 0, width(), std::max(0, height() - 76));
    // The button is 240 by 40, 16 from the right edge and 20 from the bottom. For example, in 800
    // by 600 it sits at x 544, y 540.
    scanButton_->setGeometry(width() - 16 - 240, height() - 20 - 40, 240, 40);
    // The picker spans from the left edge to 40 pixels short of the button. The clamp keeps its
    // width at zero or more on a narrow page.
    pickerView_->setGeometry(0, height() - 80, std::max(0, scanButton_->x() - 40), 80);
}

void PLBigFileStartPageView::startScan() {
    if (scanning_) return;  // one scan at a time
    scanning_ = true;
    tipView_->title()->setText(text("Full scan, please wait..."));
    tipView_->setTipType(PLBigTipView::TipViewType::iconTitleWithProgress);
    // The bar restarts from 0 on every scan.
    tipView_->progressBar()->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::real(0));
    animation_->play();
    scanButton_->startAnimation();
    pickerView_->hide();
    // The owner is called last, once the page already looks busy and isScanning is true.
    if (startScanClicked) startScanClicked();
}

void PLBigFileStartPageView::reset() {
    // Clearing the flag lets the next click start a new scan.
    scanning_ = false;
    tipView_->title()->setText(text("Click Scan to start your computer journey"));
    tipView_->setTipType(PLBigTipView::TipViewType::iconWithTitle);
    animation_->stop();
    scanButton_->stopAnimation();
    pickerView_->show();
}

void PLBigFileStartPageView::showFailure(const std::string& reason) {
    reset();
    // The reason is shown as it is, never read as a format.
    const std::string format = StringExtension::localized("The scan could not run: %@", StringExtension::largeFiles());
    std::string line = format;
    // Only the first "%@" is replaced. If the translation has none, the line shows without the
    // reason.
    if (const auto at = line.find("%@"); at != std::string::npos) line.replace(at, 2, reason);
    tipView_->title()->setText(QString::fromStdString(line));
}

void PLBigFileStartPageView::setProgress(double value) {
    tipView_->progressBar()->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::real(value));
}

void PLBigFileStartPageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Taken off the screen for the result page: the spinner stops, the rest waits for reset().
    // Hidden with the whole page (another module shown), the scanning look stays as it is.
    const bool pageSwapped = parentWidget() && parentWidget()->isVisible();
    // Spontaneous hides, which come from the window system, leave everything running. scanning_ is
    // untouched here either way.
    if (!event->spontaneous() && pageSwapped && scanButton_->isLoading()) scanButton_->stopAnimation();
}
