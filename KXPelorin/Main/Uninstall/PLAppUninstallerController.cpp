/*
 * Drives the app uninstaller page and its dialogs from the view model's state. The page area shows
 * one of three views: a start view, a scanning view or a result view, chosen by the model's page
 * status. Views taken off the page are kept without a parent and freed by the destructor.
 * Uninstalling runs through a chain of dialogs: confirmation, then a progress view while the
 * removal task runs, then either a list of apps with files left over or a removal summary, and
 * finally a satisfaction view. Callbacks given to views and the model hold guarded pointers, and
 * removing_ allows one removal at a time.
 */
#include "KXPelorin/Main/Uninstall/PLAppUninstallerController.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLSatisfactionView.h"
#include "KXPelorin/Main/Common/View/SlidingHostView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUBottomView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUConfirmView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUContentView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAUEmptyView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemoveExceptionView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovedView.h"
#include "KXPelorin/Main/Uninstall/Views/PLAURemovingView.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"

using Bar = PLAutoLinearProgressBar::ProgressStatus;
using Process = PLAUViewModel::UninstallProcessStatus;

namespace {
// Length of the slide when a page view is shown.
constexpr int kRevealMilliseconds = 350;
constexpr double kCornerRadius = 16;

// Keeps the page area's corners rounded at every size.
class RoundedCorners : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* view = static_cast<QWidget*>(watched);
            QPainterPath path;
            path.addRoundedRect(QRectF(view->rect()), kCornerRadius, kCornerRadius);
            // The mask is the rounded path turned into a polygon, so the page and its children are
            // clipped at the corners after every resize.
            view->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
        // Returning false lets the resize event carry on to the view.
        return false;
    }
};

// Being sandboxed changes where the removal progress bar starts and ends.
bool sandboxed() { return PLFilePaths::shared().isSandboxed(); }
}  // namespace

PLAppUninstallerController::PLAppUninstallerController(std::shared_ptr<PLAUViewModel> viewModel, QObject* parent)
    : PLBaseViewController(parent), model_(std::move(viewModel)) {
    setObjectName(QStringLiteral("PLAppUninstallerController"));
}

PLAppUninstallerController::~PLAppUninstallerController() {
    // The views off screen have no parent: they are the page's to release.
    for (QWidget* view : {static_cast<QWidget*>(emptyView_), static_cast<QWidget*>(scanningView_), contentView_.data()})
        if (view && !view->parent()) delete view;
}

const std::shared_ptr<PLAUViewModel>& PLAppUninstallerController::viewModel() {
    // The status callback is registered only on the first call; later calls return the same
    // pointer.
    if (viewModel_) return viewModel_;
    viewModel_ = model_;
    QPointer<PLAppUninstallerController> weak = this;
    // The callback reaches the controller through a guarded pointer, so a status change after the
    // controller is destroyed does nothing.
    viewModel_->setPageStatusChanged([weak](Status previous) {
        if (weak) weak->pageStatusChanged(previous);
    });
    return viewModel_;
}

QWidget* PLAppUninstallerController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    mainView_ = new SlidingHostView(root);
    mainView_->setObjectName(QStringLiteral("mainView"));
    // The filter is parented to mainView_, so it lives as long as the view it watches.
    mainView_->installEventFilter(new RoundedCorners(mainView_));
    layout->addWidget(mainView_);
    return root;
}

void PLAppUninstallerController::viewDidLoad() {
    showViewForPageStatus(viewModel()->pageStatus(), true);
    const auto& apps = viewModel()->apps();
    // When the model has already scanned and found apps, the list is filled here, because no later
    // status change will fill it.
    if (viewModel()->pageStatus() == Status::scanned && apps && !apps->empty()) splitContentView()->setApps(apps);
}

PLAUConfirmView* PLAppUninstallerController::confirmView() const { return confirmView_; }

PLAUEmptyView* PLAppUninstallerController::emptyView() {
    if (!emptyView_) {
        emptyView_ = new PLAUEmptyView;
        // The start button begins the scan through the model.
        emptyView_->startScanClicked = [this] { startAppsScanTask(); };
    }
    return emptyView_;
}

PLAUScanningView* PLAppUninstallerController::scanningView() {
    if (!scanningView_) scanningView_ = new PLAUScanningView;
    return scanningView_;
}

PLAUContentView* PLAppUninstallerController::splitContentView() {
    // The list and bottom bar are made only inside contentView, so asking for either one builds
    // the whole result page.
    if (!splitContentView_) contentView();
    return splitContentView_;
}

PLAUBottomView* PLAppUninstallerController::bottomView() {
    if (!bottomView_) contentView();
    return bottomView_;
}

QWidget* PLAppUninstallerController::contentView() {
    if (contentView_) return contentView_;
    contentView_ = new QWidget;
    auto* column = new QVBoxLayout(contentView_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    splitContentView_ = new PLAUContentView(viewModel(), contentView_);
    bottomView_ = new PLAUBottomView(viewModel(), contentView_);
    // Stretch 1 gives the list all spare height; the bottom bar keeps its own size.
    column->addWidget(splitContentView_, 1);
    column->addWidget(bottomView_);
    QPointer<PLAppUninstallerController> weak = this;
    bottomView_->rescanEvent = [weak] {
        if (weak) weak->rescan();
    };
    bottomView_->uninstallEvent = [weak] {
        if (weak) weak->uninstall();
    };
    return contentView_;
}

// The dialog box takes over what it shows and releases it with its sheet: these views are made
// again when a later uninstall needs them.
PLAURemovingView* PLAppUninstallerController::removingView() {
    if (!removingView_) {
        removingView_ = new PLAURemovingView;
        QPointer<PLAppUninstallerController> weak = this;
        removingView_->removeFinished = [weak] {
            if (weak) weak->removeFinished();
        };
    }
    return removingView_;
}

PLAURemovedView* PLAppUninstallerController::removedView() {
    if (!removedView_) {
        removedView_ = new PLAURemovedView;
        QPointer<PLAppUninstallerController> weak = this;
        removedView_->cleanFinished = [weak] {
            if (weak) weak->done();
        };
    }
    return removedView_;
}

PLAURemoveExceptionView* PLAppUninstallerController::removedExceptionView() {
    if (!removedExceptionView_) {
        removedExceptionView_ = new PLAURemoveExceptionView(viewModel());
        QPointer<PLAppUninstallerController> weak = this;
        removedExceptionView_->confirmEvent = [weak] {
            if (weak) weak->exceptionConfirmed();
        };
    }
    return removedExceptionView_;
}

QWidget* PLAppUninstallerController::viewForPageStatus(Status status) {
    switch (status) {
    // none has no view, so showViewForPageStatus only takes the old view off.
    case Status::none: return nullptr;
    case Status::unscanned: return emptyView();
    case Status::scanning: return scanningView();
    case Status::scanned: return contentView();
    }
    return nullptr;
}

void PLAppUninstallerController::showViewForPageStatus(Status status, bool animated) {
    view();
    if (pageStatus_ != Status::none) {
        QWidget* old = viewForPageStatus(pageStatus_);
        // The old view is hidden and detached rather than deleted, so returning to that status
        // shows the same widget again.
        old->hide();
        old->setParent(nullptr);
    }
    QWidget* shown = viewForPageStatus(status);
    // `none` empties the page and keeps the stored status.
    if (!shown) return;
    shown->setParent(mainView_);
    // The new view fills the page area at its current size.
    shown->setGeometry(mainView_->rect());
    shown->show();
    // Once the view stands where it ends: what a click at a point of the window now reaches.
    auto inPlace = [status] {
        PLLog::info(std::string("uninstaller page: ") +
                    (status == Status::unscanned ? "start" : status == Status::scanning ? "scanning" : "result"));
    };
    if (animated) {
        lastTransitionMilliseconds_ = kRevealMilliseconds;
        // lastTransitionMilliseconds_ keeps the duration of the last animated switch.
        mainView_->slideIn(shown, kRevealMilliseconds, inPlace);
    } else {
        inPlace();
    }
    // Stored last, so the next call knows which view to take off.
    pageStatus_ = status;
}

void PLAppUninstallerController::pageStatusChanged(Status previous) {
    const Status now = viewModel()->pageStatus();
    // Only the step from scanning to scanned waits for the progress bar; every other change
    // switches the view at once.
    if (now != Status::scanned || previous != Status::scanning) {
        showViewForPageStatus(now, true);
        return;
    }
    PLLog::info("uninstaller: scan finished");
    // The list is filled before the bar runs out, so it is ready when the slide brings it in.
    splitContentView()->setApps(viewModel()->apps());
    PLAutoLinearProgressBar* bar = scanningView()->progressBar();
    // A bar that is not running toward its target (the view was never put on the page) has no
    // end to run: the list shows at once.
    if (bar->progressStatus().kind != Bar::Kind::Start) {
        showViewForPageStatus(now, true);
        return;
    }
    QPointer<PLAppUninstallerController> weak = this;
    // On completion, the page shows whatever status the model has at that moment, which may no
    // longer be scanned.
    scanningView()->progressCompletion = [weak] {
        if (weak) weak->showViewForPageStatus(weak->viewModel()->pageStatus(), true);
    };
    // The running bar is sent to 1.0. The progressCompletion set just above is what then switches
    // the page.
    bar->setProgressStatus(Bar::end(1.0));
}

void PLAppUninstallerController::startAppsScanTask() {
    PLLog::info("uninstaller: scan starts");
    viewModel()->startLoadTask();
}

void PLAppUninstallerController::rescan() {
    PLLog::info("uninstaller: rescan");
    // The model is reset before the new load starts, and the list view is reset after it.
    viewModel()->reset(true);
    viewModel()->startLoadTask();
    splitContentView()->reset(true);
}

void PLAppUninstallerController::uninstall() {
    PLLog::info("uninstaller: uninstall asked");
    // The model is marked as processing while the confirmation is open; cancel sets it back to
    // idle.
    viewModel()->setUninstallProcess(Process::Processing);
    // A new confirmation view is made each time and handed to the dialog box; confirmView_ points
    // at the latest one.
    confirmView_ = new PLAUConfirmView;
    confirmView_->setSelectedApps(viewModel()->selectedApps());
    QPointer<PLAppUninstallerController> weak = this;
    confirmView_->cancelEvent = [weak] {
        if (weak) weak->cancel();
    };
    confirmView_->confirmEvent = [weak] {
        if (weak) weak->confirm();
    };
    PLDialogBox::show(confirmView_);
}

void PLAppUninstallerController::cancel() {
    PLDialogBox::dismiss();
    viewModel()->setUninstallProcess(Process::Idle);
}

void PLAppUninstallerController::confirm() {
    // One removal at a time: a second confirmation adds nothing.
    if (removing_) return;
    PLLog::info("uninstaller: removal confirmed");
    removing_ = true;
    PLDialogBox::show(removingView());
    // The start value follows the sandbox, as the end value in removalCompleted does: 0.6 and 1.0
    // inside it, 0.0 and 2.0 outside.
    removingView()->progressBar()->setProgressStatus(Bar::start(sandboxed() ? 0.6 : 0.0, 2.0));
    QPointer<PLAppUninstallerController> weak = this;
    // The task reports its exception, or null when there was none.
    viewModel()->startRemoveTask([weak](std::shared_ptr<PLTaskException> exception) {
        if (weak) weak->removalCompleted(exception);
    });
}

void PLAppUninstallerController::removalCompleted(const std::shared_ptr<PLTaskException>& exception) {
    PLLog::info(exception ? "uninstaller: removal ended with code " + std::to_string(static_cast<int>(exception->code()))
                          : std::string("uninstaller: removal ended"));
    // Both editions alike: only a refused access ends the flow here; every other outcome shows
    // what is left, since the engine marks what is still on disk as failed.
    if (exception && exception->code() == PLTaskErrorCode::authCancelled) {
        // removeFinished will not run on this path, so removing_ is cleared here to let a later
        // confirmation start again.
        removing_ = false;
        PLDialogBox::dismiss();
        viewModel()->setUninstallProcess(Process::Idle);
        return;
    }
    // Without its dialog (the sheet went meanwhile) there is no bar to wait for.
    if (!removingView_) {
        removeFinished();
        return;
    }
    // Once the bar ends, the flow continues through the removing view's removeFinished callback,
    // set in removingView.
    removingView_->progressBar()->setProgressStatus(Bar::end(sandboxed() ? 1.0 : 2.0));
}

void PLAppUninstallerController::removeFinished() {
    // The bar completes once per removal.
    if (!removing_) return;
    removing_ = false;
    // Apps with files left over go to the exception dialog; an empty or missing list counts as
    // everything removed.
    const auto failed = viewModel()->removeExceptionApps();
    if (failed && !failed->empty()) {
        PLLog::info("uninstaller: some files were not removed");
        removedExceptionView()->setSelectedApps(failed);
        PLDialogBox::show(removedExceptionView());
        return;
    }
    PLLog::info("uninstaller: every file was removed");
    showRemoved();
}

void PLAppUninstallerController::showRemoved() {
    // The summary is filled with the model's figures each time it is shown.
    removedView()->setCount(viewModel()->removedAppCount());
    removedView()->setSize(viewModel()->removedSize());
    removedView()->startAnimating();
    PLDialogBox::show(removedView());
}

void PLAppUninstallerController::exceptionConfirmed() {
    // When some files were removed, the summary follows; when none were, the flow closes as
    // processed and the satisfaction view opens.
    if (viewModel()->someFileHasRemoved()) {
        PLLog::info("uninstaller: showing what was removed");
        showRemoved();
        return;
    }
    viewModel()->setUninstallProcess(Process::Processed);
    PLDialogBox::dismiss();
    PLSatisfactionView::show();
}

void PLAppUninstallerController::done() {
    PLLog::info("uninstaller: uninstall done");
    viewModel()->setUninstallProcess(Process::Processed);
    // Unlike the path in exceptionConfirmed, finishing through the summary also clears the model's
    // data.
    viewModel()->removeData();
    PLDialogBox::dismiss();
    PLSatisfactionView::show();
}
