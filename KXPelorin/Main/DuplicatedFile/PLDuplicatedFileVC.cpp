/*
 * Drives the duplicate-file page from a view model that reports status changes and progress
 * through callbacks. The controller swaps one of three lazily built views (start, scanning,
 * results) into a sliding host to match the status. A scanning-to-scanned change goes to the
 * results, back to the start view with a failure message, or to a not-found dialog. Removal runs
 * as confirm, cleaning and cleaned dialogs. The model prunes its data only after the removal task
 * has ended and the cleaning bar has finished. Analytics events go through an injectable poster.
 */
#include "PLDuplicatedFileVC.h"

#include <QEvent>

#include <algorithm>
#include <set>
#include <string>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLSatisfactionView.h"
#include "KXPelorin/Main/Common/View/SlidingHostView.h"
#include "KXPelorin/Utils/Tools/PLRemovalReason.h"
#include "PLDupFileBottomView.h"
#include "PLDupFileCleaningView.h"
#include "PLDupFileConfirmView.h"
#include "PLDupFileContentView.h"
#include "PLDupFileStartView.h"
#include "PLDupFileText.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

using Status = PLDupFileViewModel::PageStatus;
using Bar = PLAutoLinearProgressBar::ProgressStatus;

namespace {
// This is the nominal slide-in length. AnimationScale::scaled may bring it to zero or below, and
// then no animation runs.
constexpr int kRevealMilliseconds = 350;
using Event = PLEvent::DuplicateFiles;
}  // namespace

// Null arguments fall back to the shared view model and to PLAppEventTrack. The callbacks capture
// a QPointer, so one that fires after the controller is gone does nothing.
PLDuplicatedFileVC::PLDuplicatedFileVC(std::shared_ptr<PLDupFileViewModel> viewModel, EventPoster postEvent,
                                       QObject* parent)
    : PLViewController(parent),
      viewModel_(viewModel ? std::move(viewModel) : PLDupFileViewModel::shared()),
      postEvent_(postEvent ? std::move(postEvent) : EventPoster([](int event) { PLAppEventTrack::postEvent(event); })) {
    setObjectName(QStringLiteral("PLDuplicatedFileVC"));
    QPointer<PLDuplicatedFileVC> weak = this;
    viewModel_->setPageStatusChanged([weak](Status previous) {
        if (weak) weak->pageStatusChanged(previous);
    });
    viewModel_->setProgressChanged([weak](double progress) {
        // Progress is moved onto the main queue before the bar is touched. scanningView_ is
        // checked because that view is built only on first use.
        platform::dispatch::mainQueue()->async([weak, progress] {
            if (weak && weak->scanningView_) weak->scanningView_->progressBar->setProgressStatus(Bar::real(progress));
        });
    });
}

// The model may be shared and may outlive this controller, so all three of its callbacks are
// cleared here. The removal-progress callback is set only while a removal runs.
PLDuplicatedFileVC::~PLDuplicatedFileVC() {
    viewModel_->setPageStatusChanged(nullptr);
    viewModel_->setProgressChanged(nullptr);
    viewModel_->setRemoveProgressChanged(nullptr);
}

QWidget* PLDuplicatedFileVC::loadView() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    mainView = new SlidingHostView(root);
    mainView->setObjectName(QStringLiteral("mainView"));
    layout->addWidget(mainView);
    // The filter turns the root's show and hide events into viewDidAppear and viewDidDisappear.
    root->installEventFilter(this);
    return root;
}

bool PLDuplicatedFileVC::eventFilter(QObject* watched, QEvent* event) {
    // Spontaneous events come from the window system. Only the host's own show and hide count as
    // the page appearing or leaving.
    if (isViewLoaded() && watched == view() && !event->spontaneous()) {
        if (event->type() == QEvent::Show) viewDidAppear();
        else if (event->type() == QEvent::Hide) viewDidDisappear();
    }
    return PLViewController::eventFilter(watched, event);
}

// The first view matches whatever status the model already has, so a model that is already
// scanning or has results is shown as such.
void PLDuplicatedFileVC::viewDidLoad() { showViewForPageStatus(viewModel_->pageStatus(), true); }

void PLDuplicatedFileVC::viewDidAppear() {
    // Before any scan the lists are empty, not absent: only a finished scan has results.
    const bool finished = viewModel_->pageStatus() == Status::scanned;
    if (viewModel_->pageStatus() == Status::unscanned) PLLog::info("duplicate page: start");
    if (!finished) return;
    // Path access is held while the results are on screen. viewDidDisappear pairs it with
    // endAccessingPath.
    PLFilePermission::beginAccessingPath(viewModel_->scanPath());
    splitContentView()->refreshDetailPreView();
}

void PLDuplicatedFileVC::viewDidDisappear() { PLFilePermission::endAccessingPath(viewModel_->scanPath()); }

PLDupFileStartView* PLDuplicatedFileVC::startView() {
    // The view is built once and kept across status changes. The QPointer reads null if the widget
    // is deleted, and the next call builds a new one.
    if (!startView_) {
        startView_ = new PLDupFileStartView(viewModel_);
        startView_->startScanClicked = [this] { startScan(); };
    }
    return startView_;
}

PLDupFileScanningView* PLDuplicatedFileVC::scanningView() {
    if (!scanningView_) scanningView_ = new PLDupFileScanningView;
    return scanningView_;
}

PLDupFileContentView* PLDuplicatedFileVC::splitContentView() {
    // contentView() builds the split view and the bottom view together, so either accessor creates
    // both.
    if (!splitContentView_) contentView();
    return splitContentView_;
}

PLDupFileBottomView* PLDuplicatedFileVC::bottomView() {
    if (!bottomView_) contentView();
    return bottomView_;
}

QWidget* PLDuplicatedFileVC::contentView() {
    if (contentView_) return contentView_;
    contentView_ = new QWidget;
    // The split list takes all spare height (stretch 1) and the bottom bar keeps its natural
    // height. Both are children of contentView_.
    auto* column = new QVBoxLayout(contentView_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    splitContentView_ = new PLDupFileContentView(viewModel_, contentView_);
    bottomView_ = new PLDupFileBottomView(viewModel_, contentView_);
    column->addWidget(splitContentView_, 1);
    column->addWidget(bottomView_);
    QPointer<PLDuplicatedFileVC> weak = this;
    bottomView_->rescanEvent = [weak] {
        if (weak) weak->rescan();
    };
    bottomView_->moveToTrashEvent = [weak] {
        if (weak) weak->moveToTrash();
    };
    return contentView_;
}

QWidget* PLDuplicatedFileVC::viewForPageStatus(Status status) {
    // Each status maps to its view, which is built on first use. none has no view.
    switch (status) {
    case Status::none: return nullptr;
    case Status::unscanned: return startView();
    case Status::scanning: return scanningView();
    case Status::scanned: return contentView();
    }
    return nullptr;
}

void PLDuplicatedFileVC::showViewForPageStatus(Status status, bool animated) {
    // view() makes sure the root and mainView exist before anything is parented to them.
    view();
    // The outgoing view is unparented rather than deleted, so it is reused when its status comes
    // back. At this point pageStatus_ still names the old status.
    if (QWidget* old = viewForPageStatus(pageStatus_)) {
        old->hide();
        old->setParent(nullptr);
    }
    QWidget* shown = viewForPageStatus(status);
    // For none, the old view is removed and pageStatus_ keeps its old value.
    if (!shown) return;
    shown->setParent(mainView);
    shown->setGeometry(mainView->rect());
    shown->show();
    if (status == Status::scanning) scanningView()->prepareForScan();
    pageStatus_ = status;
    if (!animated) return;
    // The length is recorded before scaling, so it is kept even when the scale brings it to zero.
    lastTransitionMilliseconds_ = kRevealMilliseconds;
    const int ms = AnimationScale::scaled(kRevealMilliseconds);
    if (ms <= 0) return;
    auto* host = static_cast<SlidingHostView*>(mainView);
    // sliding stays true until the finish handler runs. That handler also fits the widget to the
    // host again in case mainView was resized during the slide.
    host->sliding = true;
    // The animation is a child of the shown widget and deletes itself when stopped.
    auto* reveal = new QPropertyAnimation(shown, "pos", shown);
    reveal->setDuration(ms);
    reveal->setStartValue(QPoint(mainView->width(), 0));
    reveal->setEndValue(QPoint(0, 0));
    QPointer<SlidingHostView> guard = host;
    QPointer<QWidget> revealed = shown;
    // By the time the slide ends, the host or the widget may be gone, or a later status change may
    // have given the widget another parent.
    connect(reveal, &QAbstractAnimation::finished, shown, [guard, revealed] {
        if (!guard) return;
        guard->sliding = false;
        if (revealed && revealed->parentWidget() == guard) revealed->setGeometry(guard->rect());
    });
    reveal->start(QAbstractAnimation::DeleteWhenStopped);
}

// previous is the model's status before the change. Only the scanning-to-scanned step looks at the
// results; every other change just shows the view for the new status.
void PLDuplicatedFileVC::pageStatusChanged(Status previous) {
    const Status now = viewModel_->pageStatus();
    if (now == Status::scanning) {
        // This clears any failure message left by an earlier failed scan.
        startView()->setFailureMessage(QString());
        PLLog::info("duplicate page: scanning");
    }
    if (now != Status::scanned || previous != Status::scanning) {
        showViewForPageStatus(now, true);
        return;
    }
    // An exception is checked first, so it wins over an empty result.
    if (const auto failure = viewModel_->scanException()) {
        // A location that could not be read is no empty result.
        showViewForPageStatus(Status::unscanned, true);
        startView()->setFailureMessage(dupfile::text("The scan could not read this location.") + QLatin1Char(' ') +
                                       QString::fromStdString(failure->desc()));
    } else if (viewModel_->isScanNoDupFiles()) {
        showViewForPageStatus(Status::unscanned, true);
        // The not-found dialog sits over the start view, and its button only dismisses the box.
        notFoundView = new PLDupFileNotFoundView;
        PLDialogBox::show(notFoundView);
        notFoundView->sureAction = [] { PLDialogBox::dismiss(); };
    } else {
        showViewForPageStatus(now, true);
        splitContentView()->setDupFiles(viewModel_->dupFiles());
        PLLog::info("duplicate page: result");
    }
    // This event is posted for every scanning-to-scanned change, whatever the outcome.
    postEvent_(PLEvent::rawValue(Event::scanResult));
}

void PLDuplicatedFileVC::startScan() {
    // A scan that runs already keeps running; Start adds nothing.
    if (viewModel_->pageStatus() == Status::scanning) return;
    // The scan starts on a later main-loop turn through a weak_ptr, so a model released in the
    // meantime is not scanned.
    std::weak_ptr<PLDupFileViewModel> weak = viewModel_;
    platform::dispatch::mainQueue()->async([weak] {
        auto viewModel = weak.lock();
        if (!viewModel) return;
        PLLog::info("duplicate scan of " + viewModel->scanPath());
        viewModel->scanDupFiles(viewModel->scanPath());
    });
    // The event is posted at once, before the queued scan has run.
    postEvent_(PLEvent::rawValue(Event::scan));
}

void PLDuplicatedFileVC::rescan() {
    viewModel_->reset(true);
    splitContentView()->reset();
    // The view comes from the model's status after the reset, not from a fixed start view.
    showViewForPageStatus(viewModel_->pageStatus(), true);
    postEvent_(PLEvent::rawValue(Event::rescan));
}

void PLDuplicatedFileVC::moveToTrash() {
    // One removal at a time: a second confirm would take the running one's dialog, and with it
    // the only way its result is shown and its copies pruned.
    if (removalRunning_) {
        PLLog::info("duplicate removal already running, Move to Trash ignored");
        return;
    }
    confirmView = new PLDupFileConfirmView;
    // A null selection leaves the confirm view with no files set.
    if (const auto files = viewModel_->selectedFiles()) confirmView->setSelectedFiles(*files);
    PLDialogBox::show(confirmView);
    QPointer<PLDuplicatedFileVC> weak = this;
    // The box releases the confirm view when the next one goes up: not from its own click.
    confirmView->sureAction = [weak] {
        // Queued, so confirmRemoval, which dismisses and replaces the box's content, runs after
        // this click handler has returned rather than inside it.
        platform::dispatch::mainQueue()->async([weak] {
            if (weak) weak->confirmRemoval();
        });
    };
    confirmView->cancelAction = [] { PLDialogBox::dismiss(); };
    PLLog::info("duplicate page: confirm");
}

void PLDuplicatedFileVC::confirmRemoval() {
    PLDialogBox::dismiss();
    // The box owns what it shows, so each removal gets its own dialog.
    cleaningView = new PLDupFileCleaningView;
    PLDialogBox::show(cleaningView);
    cleaningView->progressBar->setProgressStatus(Bar::start(0, 2.0));
    PLLog::info("duplicate page: cleaning");
    QPointer<PLDuplicatedFileVC> weak = this;
    // These flags are reset for each removal. removalDone_ gates the bar's finish, removalRunning_
    // blocks a second Move to Trash, and removalException_ feeds the summary.
    removalDone_ = false;
    removalRunning_ = true;
    removalException_ = nullptr;
    // A negative count becomes 0. This start count is later compared with removedCount to find the
    // copies left in place.
    removalStarted_ = static_cast<std::uint64_t>(std::max<std::int64_t>(viewModel_->selectedCount(), 0));
    // Only this removal's outcome is told: a reason an earlier one left on a copy goes.
    if (const auto files = viewModel_->selectedFiles())
        for (const auto& file : *files) file->setRemoveError(std::nullopt);
    // Only the task's end completes the bar: nothing is pruned before the task has finished.
    cleaningView->cleanFinished = [weak] {
        if (!weak || !weak->removalDone_) return;
        // removalDone_ is cleared before removeData, so a second finish from the bar cannot prune
        // twice.
        weak->removalDone_ = false;
        auto vm = weak->viewModel_;
        vm->removeData([weak] {
            if (weak) weak->showCleaned();
        });
    };
    viewModel_->setRemoveProgressChanged([weak](double fraction) {
        // A fraction of 1.0 or more is dropped, because only removalFinished fills the bar, after
        // removalDone_ is set.
        if (fraction >= 1.0) return;
        platform::dispatch::mainQueue()->async([weak, fraction] {
            // The removalDone_ check stops a late queued fraction from pulling a full bar back
            // down.
            if (weak && weak->cleaningView && !weak->removalDone_)
                weak->cleaningView->progressBar->setProgressStatus(Bar::real(fraction));
        });
    });
    viewModel_->startRemoveTask([weak](std::shared_ptr<PLTaskException> exception) {
        // The completion is queued to the main loop before any member is changed.
        platform::dispatch::mainQueue()->async([weak, exception] {
            if (weak) weak->removalFinished(exception);
        });
    });
}

void PLDuplicatedFileVC::removalFinished(std::shared_ptr<PLTaskException> exception) {
    removalException_ = std::move(exception);
    // removalDone_ is set before the bar reaches 1.0, so the bar's finish callback sees the task
    // as done.
    removalDone_ = true;
    removalRunning_ = false;
    if (cleaningView) cleaningView->progressBar->setProgressStatus(Bar::real(1.0));
}

QString PLDuplicatedFileVC::failureReason(const PLTaskException* exception) {
    // No exception while copies still stayed gives the generic text.
    if (!exception) return dupfile::text("files failed");
    switch (exception->code()) {
    case PLTaskErrorCode::removeFailed: return dupfile::text("refused by the Trash");
    case PLTaskErrorCode::authCancelled: return dupfile::text("access refused");
    default: return dupfile::text("removal could not run");
    }
}

void PLDuplicatedFileVC::showCleaned() {
    PLDialogBox::dismiss();
    // This runs after removeData has pruned the model, so the list shows only what is left.
    splitContentView()->setDupFiles(viewModel_->dupFiles());
    cleanedView = new PLDupFileCleanedView;
    cleanedView->setSize(viewModel_->removedSize());
    cleanedView->setCount(viewModel_->removedCount());
    // The copies asked for minus the copies removed, never below 0. For example, 5 selected and 3
    // removed leaves 2.
    const std::uint64_t left = removalStarted_ > viewModel_->removedCount() ? removalStarted_ - viewModel_->removedCount() : 0;
    QStringList reasons;
    // Each held-back copy's own reason, once each: changed, gone, or no unchanged copy kept.
    const std::uint64_t changed = viewModel_->changedFiles().size();
    // The set keeps each held-back message once: three copies with the same message add a single
    // reason.
    std::set<std::string> heldBack;
    for (const auto& file : viewModel_->changedFiles())
        if (file->removeError() && heldBack.insert(file->removeError()->message).second)
            reasons << dupfile::text(file->removeError()->message);
    // A general reason is added only when more copies stayed than were held back. For example, 2
    // left and 2 changed adds none, while 3 left and 2 changed adds one.
    if (left > changed) {
        reasons << failureReason(removalException_.get());
        // Each copy keeps its own error (a read-only mount, no usable Trash, no rights), in words.
        QStringList own;
        if (const auto files = viewModel_->selectedFiles())
            for (const auto& file : *files) {
                const auto& error = file->removeError();
                // Copies without an error, and messages already given as held-back reasons, are
                // skipped.
                if (!error || heldBack.count(error->message)) continue;
                const QString words = QString::fromStdString(PLRemovalReason::text(*error));
                // At most three distinct texts are kept, and they are added in parentheses to the
                // general reason.
                if (!own.contains(words) && own.size() < 3) own << words;
            }
        if (!own.isEmpty()) reasons.last() += QStringLiteral(" (") + own.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // The reasons are joined with "; " into one line of the summary.
    cleanedView->setNotMoved(left, reasons.join(QStringLiteral("; ")));
    cleanedView->cleanFinished = [] {
        PLDialogBox::dismiss();
        PLSatisfactionView::show();
    };
    PLDialogBox::show(cleanedView);
    PLLog::info("duplicate page: cleaned");
    // One event covers 0 or 1 removed copies, and another covers more.
    postEvent_(PLEvent::rawValue(viewModel_->removedCount() <= 1 ? Event::cleanedOne : Event::cleanedMany));
}
