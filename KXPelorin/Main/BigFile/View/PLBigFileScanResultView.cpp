/*
 * Assembles the result page. The split view fills all but the bottom 76 px. That bar holds Rescan
 * on the left, "Clean up now" on the right, the selection summary just left of it, and the
 * unreadable-folder notice in between. The split view calls updateSelectedInfo on every tick, and
 * that method reads totals from the shared PLBigFileViewModel instance rather than viewModel_.
 * clean and restart first run the owner's callbacks, then post usage events through postEvent.
 */
#include "KXPelorin/Main/BigFile/View/PLBigFileScanResultView.h"

#include <QStringList>
#include <QTextDocument>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileSplitView.h"
#include "KXPelorin/Main/BigFile/View/PLSelectedDataLabel.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"

namespace {

QString largeFiles(const char* key) { return QString::fromStdString(StringExtension::localized(key, StringExtension::largeFiles())); }

}  // namespace

PLBigFileScanResultView::PLBigFileScanResultView(QWidget* parent) : QWidget(parent) {
    // By default events go to PLAppEventTrack; owners can replace postEvent.
    postEvent = [](int event) { PLAppEventTrack::postEvent(event); };
    splitView_ = new PLBigFileSplitView(this);
    restartButton_ = PLPrimaryButton::greyButtonWithTitle(largeFiles("Rescan"), this);
    cleanButton_ = PLPrimaryButton::greenButtonWithTitle(largeFiles("Clean up now"), this);
    // Stays disabled until updateSelectedInfo sees a nonzero selection.
    cleanButton_->setEnabled(false);
    selectedInfoView_ = new PLSelectedDataLabel(this);
    selectedInfoView_->hide();
    unreadableLabel_ = PLLabel::pl_label(this);
    unreadableLabel_->setTextFormat(Qt::PlainText);
    unreadableLabel_->setFont(PLFont::systemFont(12));
    unreadableLabel_->setTextColor(PLColor::pl_color("#FFFFFFAD"));
    unreadableLabel_->setLineBreakMode(PLLabel::LineBreakMode::TruncatingTail);
    unreadableLabel_->hide();
    connect(cleanButton_, &QAbstractButton::clicked, this, [this] { clean(); });
    connect(restartButton_, &QAbstractButton::clicked, this, [this] { restart(); });
    splitView_->didCellSelectedStateChanged = [this] { updateSelectedInfo(); };
}

void PLBigFileScanResultView::resizeEvent(QResizeEvent*) {
    // The buttons are 44 high with an 18 px bottom margin. Example: a height of 600 gives a
    // 524-high split view and buttons at y 538.
    splitView_->setGeometry(0, 0, width(), std::max(0, height() - 76));
    restartButton_->setGeometry(16, height() - 18 - 44, 112, 44);
    cleanButton_->setGeometry(width() - 16 - 240, height() - 18 - 44, 240, 44);
    // The summary and the notice are positioned from the buttons' geometry, so they are placed
    // after the buttons.
    placeSummary();
}

void PLBigFileScanResultView::setUnreadableFolders(std::size_t count, const std::vector<std::string>& firstPaths) {
    // A count of 0 hides the label and leaves its old text and tip untouched.
    unreadableLabel_->setVisible(count != 0);
    if (count == 0) return;
    unreadableLabel_->setText(QString::fromStdString(StringExtension::localizedFormat(
        "%lu folders could not be read, so large files may remain there.", {count}, StringExtension::largeFiles())));
    QStringList paths;
    for (const auto& path : firstPaths) paths << QString::fromStdString(path);
    // The paths are joined one per line and converted from plain text, so characters in a path
    // show literally in the tip.
    unreadableLabel_->setToolTip(Qt::convertFromPlainText(paths.join(QLatin1Char('\n'))));
    placeSummary();
}

void PLBigFileScanResultView::placeSummary() {
    // The summary is as wide as its content, sits 12 px left of the clean button and is centred on
    // it vertically. Example: with the clean button at x 544 and a content width of 150, it lands
    // at x 382.
    const int w = selectedInfoView_->contentWidth();
    selectedInfoView_->setGeometry(cleanButton_->x() - 12 - w, cleanButton_->geometry().center().y() - 21, w, 44);
    const int left = restartButton_->geometry().right() + 1 + 16;
    // The notice spans from 16 px right of Rescan to 16 px before whichever widget is next.
    // Example: left 144 and a summary at 382 give a width of 222; a negative width is clamped to
    // 0.
    const int right = selectedInfoView_->isVisible() ? selectedInfoView_->x() - 16 : cleanButton_->x() - 16;
    unreadableLabel_->setGeometry(left, restartButton_->geometry().center().y() - 9, std::max(0, right - left), 18);
}

void PLBigFileScanResultView::setViewModel(PLBigFileViewModel* model) {
    viewModel_ = model;
    splitView_->setViewModel(model);
    updateSelectedInfo();
}

void PLBigFileScanResultView::updateSelectedInfo() {
    const auto& model = PLBigFileViewModel::sharedInstance();
    // Totals come from the singleton even when a different model was passed to setViewModel.
    const bool any = model.totalSelected() != 0;
    cleanButton_->setEnabled(any);
    selectedInfoView_->setVisible(any);
    // With nothing selected the summary keeps its last size and count, but it is hidden.
    if (!any) return;
    selectedInfoView_->setSelectedSize(model.totalSelected());
    selectedInfoView_->setSelectedCount(model.totalSelectedCount());
    placeSummary();
}

void PLBigFileScanResultView::clean() {
    if (cleanClicked) cleanClicked();
    if (postEvent) postEvent(PLEvent::rawValue(PLEvent::LargeFiles::clean));
}

void PLBigFileScanResultView::restart() {
    // The view model is reset before the split view, so the split view resets against cleared data
    // before the owner and tracking are told.
    if (viewModel_) viewModel_->reset();
    splitView_->reset();
    if (restartClicked) restartClicked();
    if (postEvent) postEvent(PLEvent::rawValue(PLEvent::LargeFiles::rescan));
}

void PLBigFileScanResultView::resetSearchKey() {
    // Clears the model's search key and then resets the split view so that it shows the unfiltered
    // data.
    if (viewModel_) viewModel_->resetSearchKey();
    splitView_->reset();
}
