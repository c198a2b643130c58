/*
 * Ties the junk page's subviews to the PLCleanerViewModel. It registers itself as the model's
 * three delegates, fills in the bottom bar's and model's callbacks, and reacts to scan, auth and
 * removal reports. A scan goes from taskStart's animations to taskFinished, which waits for the
 * scanner view's closing animation before showing the result view and marking the model scanned. A
 * clean goes from the confirm dialog to the cleaning dialog while the model removes files on a
 * serial queue, then to the cleaned or remove-fail dialog. Callbacks capture a QPointer, so they
 * do nothing once the view is gone.
 */
#include "KXPelorin/Main/Cleaner/PLCleanContentView.h"

#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/Main/Cleaner/PLCleanBottomView.h"
#include "KXPelorin/Main/Cleaner/PLCleanSplitView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerCleaningView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerConfirmView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerPageItemView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerRemoveFailView.h"
#include "KXPelorin/Main/Cleaner/PLCleanerViewModel.h"
#include "KXPelorin/Main/Cleaner/PLScannView.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLSatisfactionView.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"

PLCleanContentView::PLCleanContentView(PLCleanerViewModel& model, QWidget* parent)
    : PLOpcityGradientView(parent), model_(model) {
    setObjectName(QStringLiteral("PLCleanContentView"));
    scannerView_ = new PLScannView(this);
    bottomView_ = new PLCleanBottomView(model_, this);
    // The model reports scan progress, authorisation and removal results back to this view through
    // these three delegates.
    model_.setDelegate(this);
    model_.setAuthDelegate(this);
    model_.setRemoveDelegate(this);
    handleAction();
    layoutSubviews();
}

PLCleanContentView::~PLCleanContentView() {
    // A delegate is cleared only while it still points here, so another view registered since
    // keeps its place.
    if (model_.delegate() == this) model_.setDelegate(nullptr);
    if (model_.authDelegate() == this) model_.setAuthDelegate(nullptr);
    if (model_.removeDelegate() == this) model_.setRemoveDelegate(nullptr);
    // The model keeps no callbacks into a destroyed view.
    model_.changeSize = nullptr;
    model_.removedChanged = nullptr;
}

void PLCleanContentView::postEvent(int event) { PLAppEventTrack::postEvent(event); }

void PLCleanContentView::handleAction() {
    QPointer<PLCleanContentView> self(this);
    bottomView_->scanJunk = [self] {
        if (!self) return;
        self->model_.startTask();
        postEvent(PLEvent::rawValue(PLEvent::Cleaner::scan));
    };
    // The status goes back to idle before the data is dropped and the start view returns.
    bottomView_->restartJunk = [self] {
        if (!self) return;
        postEvent(PLEvent::rawValue(PLEvent::Cleaner::rescan));
        self->model_.setStatus(PLCleanerStatus::idle);
        self->model_.resetAllData();
        self->changeViewWithView(0);
    };
    bottomView_->cleanJunk = [self] {
        if (self) self->clean();
    };
    // The group type is ignored; any size change refreshes the whole total.
    model_.changeSize = [self](PLJunkGroupType) {
        if (self) self->refreshAfterChange();
    };
    model_.removedChanged = [self] {
        if (!self) return;
        self->refreshAfterChange();
        if (self->removeFailView_) self->removeFailView_->refresh();
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    // Checking or unchecking any page item recomputes the selected total and the button's enabled
    // state.
    checkedObserver_ = platform::ObserverToken(
        center, center.addObserver(PLCleanerPageItemView::kItemChecked, [self](const platform::Notification&) {
            if (self) self->updateSize();
        }));
}

void PLCleanContentView::refreshAfterChange() {
    // Sizes that arrive while the scan view finishes are shown when the result comes in.
    if (model_.status() != PLCleanerStatus::scanned) return;
    updateSize();
    splitView()->reloadSplitView();
}

// Built lazily; going back to the start view deletes it, and the next call builds a fresh one.
PLCleanSplitView* PLCleanContentView::splitView() {
    if (!splitView_) {
        splitView_ = new PLCleanSplitView(model_, QRect(), this);
        QPointer<PLCleanContentView> self(this);
        splitView_->updateSize = [self] {
            if (self) self->updateSize();
        };
        layoutSubviews();
        splitView_->show();
    }
    return splitView_;
}

void PLCleanContentView::resizeEvent(QResizeEvent* event) {
    PLOpcityGradientView::resizeEvent(event);
    layoutSubviews();
}

void PLCleanContentView::layoutSubviews() {
    // Everything inside keeps to the card's rounded corners.
    QPainterPath card;
    // The mask follows the current size, so it is rebuilt on every resize.
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(card.toFillPolygon().toPolygon()));
    // The bar sits in the bottom 80 pixels: at height 600 it starts at 520, and the scanner and
    // result views fill the 520 above it.
    const int barTop = height() - PLCleanBottomView::kHeight;
    bottomView_->setGeometry(0, barTop, width(), PLCleanBottomView::kHeight);
    scannerView_->setGeometry(0, 0, width(), barTop);
    if (splitView_) splitView_->setGeometry(0, 0, width(), barTop);
}

std::uint64_t PLCleanContentView::updateSize() {
    const auto totals = model_.selectionTotals();
    bottomView_->updateWithSize(totals.size);
    bottomView_->scanJunkBtnEnableWithFileWithCount(static_cast<std::uint64_t>(totals.count));
    return totals.size;
}

void PLCleanContentView::changeViewWithView(int view) {
    // The result is built only after the scanner's end animation completes. The model becomes
    // scanned last, so size changes before that are skipped by refreshAfterChange and covered by
    // the updateSize call here.
    if (view == 2) {
        QPointer<PLCleanContentView> self(this);
        scannerView_->endScannWithComplete([self] {
            if (!self) return;
            self->scannerView_->stopAnimation();
            self->splitView()->reloadSplitView();
            // Raised above the scanner view, which shares the same rectangle.
            self->splitView()->raise();
            postEvent(PLEvent::rawValue(PLEvent::Cleaner::scanResult));
            self->bottomView_->showBottomViewWith(self->updateSize());
            self->model_.setStatus(PLCleanerStatus::scanned);
            PLLog::info("junk page: result");
        });
    } else if (view == 0) {
        // deleteLater because the split view may be inside its own event handling; clearing the
        // pointer makes splitView() build anew.
        if (splitView_) {
            splitView_->hide();
            splitView_->deleteLater();
            splitView_ = nullptr;
        }
        scannerView_->show();
        bottomView_->resetBottomView();
        PLLog::info("junk page: start");
    }
}

// Shows an existing result directly, without the scan's end animation.
void PLCleanContentView::restoreUIWithData() {
    scannerView_->stopAnimation();
    scannerView_->hide();
    splitView()->reloadSplitView();
    bottomView_->showBottomViewWith(updateSize());
}

void PLCleanContentView::taskStart() {
    scannerView_->startScann();
    bottomView_->startAnimation();
}

void PLCleanContentView::taskFinished() {
    PLLog::info("taskFinished");
    changeViewWithView(2);
}

void PLCleanContentView::taskAuthed(bool authed) {
    // A refused authorisation puts the bar back to idle so the user can scan again.
    if (!authed) bottomView_->resetBottomView();
}

void PLCleanContentView::clean() {
    // With nothing selected no dialog opens.
    if (model_.selectedFileCount() == 0) return;
    cleanerConfirmView_ = new PLCleanerConfirmView(QRect(QPoint(), kDialogSize));
    cleanerConfirmView_->cancelEvent = [] { PLDialogBox::dismiss(); };
    QPointer<PLCleanContentView> self(this);
    // The next sheet frees this one: it goes up from the main queue, not inside its own click.
    cleanerConfirmView_->confirmEvent = [self] {
        platform::dispatch::mainQueue()->async([self] {
            if (self) self->confirmed();
        });
    };
    PLDialogBox::show(cleanerConfirmView_);
    cleanerConfirmView_->setSelectedFiles(model_.selectedGroup());
}

void PLCleanContentView::confirmed() {
    PLDialogBox::dismiss();
    cleaningView_ = new PLCleanerCleaningView(QRect(QPoint(), kDialogSize));
    cleanedView_ = nullptr;
    removeFailView_ = nullptr;
    PLDialogBox::show(cleaningView_);
    cleaningView_->resetStartProgressStatus();
    // A queue of its own for every clean.
    auto queue = platform::dispatch::makeSerialQueue("com.removeSelectedFiles.thread");
    // The queued work holds shared ownership of the model, so it stays alive through the removal
    // even if this view goes away.
    auto model = model_.shared_from_this();
    queue->async([model] {
        // A removal under way ends before the program does.
        const platform::dispatch::ExitHold removing;
        platform::dispatch::nameExitHold(removing, "the clean of the selected junk");
        postEvent(PLEvent::rawValue(PLEvent::Cleaner::clean));
        model->removeSelectedFiles();
    });
}

void PLCleanContentView::taskRemoveSuccess(std::uint64_t size) {
    // A success report with no cleaning dialog is ignored.
    if (!cleaningView_) return;
    cleaningView_->resetEndProgressStatus();
    QPointer<PLCleanContentView> self(this);
    // The cleaned dialog appears only after the cleaning progress finishes. It shows the removed
    // size reported here, while the bar shows what is still selected.
    cleaningView_->progressFinisedWithCompletion([self, size](double) {
        if (!self) return;
        self->splitView()->reloadSplitView();
        self->bottomView_->updateWithSize(self->model_.selectedGroupSize());
        self->cleanedView_ = new PLCleanerCleanedView(QRect(QPoint(), kDialogSize));
        self->cleanedView_->setSize(size);
        self->cleanedView_->startAnimating();
        PLDialogBox::show(self->cleanedView_);
        if (self->reloadDeleteSize) self->reloadDeleteSize();
        // The close event is posted even if the page is gone; only the model call needs the view.
        self->cleanedView_->cleanFinished = [self] {
            postEvent(PLEvent::rawValue(PLEvent::Cleaner::resultClose));
            if (self) self->model_.endClean();
            PLDialogBox::dismiss();
            PLSatisfactionView::show();
        };
    });
}

void PLCleanContentView::taskRemoveFail(std::int64_t count) {
    // A retry that left files behind: the open dialog says what is left.
    if (removeFailView_ && removeFailView_->isVisible()) {
        removeFailView_->setTitle(count);
        removeFailView_->refresh();
        return;
    }
    // What went leaves the lists first: the dialog and the page show only what remains.
    model_.removeCache();
    refreshAfterChange();
    removeFailView_ = new PLCleanerRemoveFailView(model_, QRect(QPoint(), kDialogSize));
    removeFailView_->setTitle(count);
    removeFailView_->setSelectedFiles(model_.selectedGroup());
    PLDialogBox::show(removeFailView_);
    QPointer<PLCleanContentView> self(this);
    // The model's next report returns here while this dialog is visible, and only updates its
    // title and list.
    removeFailView_->retryEvent = [self] {
        if (self) self->model_.retryRefusedWithScript();
    };
    removeFailView_->confirmEvent = [self] {
        postEvent(PLEvent::rawValue(PLEvent::Cleaner::resultClose));
        if (!self) return;
        // Runs again so files removed by retries also leave the lists before the clean ends.
        self->model_.removeCache();
        self->model_.endClean();
        self->splitView()->reloadSplitView();
        self->updateSize();
        if (self->reloadDeleteSize) self->reloadDeleteSize();
        PLDialogBox::dismiss();
        PLSatisfactionView::show();
    };
}
