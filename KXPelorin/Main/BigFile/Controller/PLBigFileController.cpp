/*
 * Drives the large-file page. loadView builds a root holding a title, a subtitle, a content area
 * and a bottom bar, and a resize filter lays them out. viewDidLoad puts the start page in the
 * content area, wires the operation manager's callbacks and listens for the companion's check
 * request. The manager's callbacks reach the page only through main-queue blocks that hold a
 * QPointer to it, plus a heap-held Shared carrying the event poster and the coalesced scan
 * progress. A scan moves pageStatus_ from start to scanning and ends in either the not-found
 * dialog or the result page. Removal runs through the confirm, cleaning, then failed or cleaned
 * dialogs.
 */
#include "KXPelorin/Main/BigFile/Controller/PLBigFileController.h"

#include <QEvent>
#include <QLabel>

#include <atomic>
#include <mutex>

#include "KXPelorin/CoreServices/BigFile/PLBigFileViewModel.h"
#include "KXPelorin/CoreServices/BigFile/bigFileOperationManager.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileCleanedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileCleaningView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileConfirmView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFailedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileNotFoundView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileScanResultView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileStartPageView.h"
#include "KXPelorin/Main/Common/View/PLAutoLinearProgressBar.h"
#include "KXPelorin/Main/Common/View/LayeredContent.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLSatisfactionView.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"

namespace {

// Looks the key up in the large-files localisation table and converts the result to a QString.
QString largeFiles(const char* key) { return QString::fromStdString(StringExtension::localized(key, StringExtension::largeFiles())); }

// Paints the Window role in the given colour; autoFillBackground is needed, or a plain QWidget
// does not paint its palette background.
void fill(QWidget* w, const char* colour) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, PLColor::pl_color(colour));
    w->setPalette(p);
}

}  // namespace

// What the manager's callbacks share with the page: they run on its threads and may outlive it.
struct PLBigFileController::Shared {
    // Guards poster only: setEventPoster replaces it on the main thread while post may read it on
    // the manager's threads.
    std::mutex mutex;
    // By default events go to the app's usage tracking; setEventPoster replaces this.
    std::function<void(int)> poster = [](int event) { PLAppEventTrack::postEvent(event); };
    // Scan progress is coalesced: the latest fraction waits here for one main-queue turn.
    std::atomic<float> progress{0};
    // True while one progress block waits on the main queue; reports that arrive meanwhile only
    // overwrite progress.
    std::atomic<bool> progressQueued{false};

    // Copies the poster under the lock and calls the copy outside it, so a slow poster never holds
    // the mutex. An empty poster drops the event.
    void post(int event) {
        std::function<void(int)> send;
        {
            std::lock_guard lock(mutex);
            send = poster;
        }
        if (send) send(event);
    }
};

// Shared is held by shared_ptr so that closures given to the manager can keep it alive after this
// page is gone.
PLBigFileController::PLBigFileController(QObject* parent)
    : PLBaseViewController(parent),
      manager_(bigFileOperationManager::sharedManager()),
      viewModel_(PLBigFileViewModel::sharedInstance()),
      shared_(std::make_shared<Shared>()),
      satisfactionPrompt_([] { PLSatisfactionView::show(); }) {
    setObjectName(QStringLiteral("PLBigFileController"));
}

// Clears all six callbacks that handleAction gave the shared manager, so it keeps no closures made
// by this page.
PLBigFileController::~PLBigFileController() {
    manager_->setScanProgress(nullptr);
    manager_->setScanComplete(nullptr);
    manager_->setScanCancel(nullptr);
    manager_->setScanFailed(nullptr);
    manager_->setCleanProgress(nullptr);
    manager_->setCleanComplete(nullptr);
}

// Locks because post may be copying poster on another thread at the same moment.
void PLBigFileController::setEventPoster(std::function<void(int)> poster) {
    std::lock_guard lock(shared_->mutex);
    shared_->poster = std::move(poster);
}

// Only creates the widgets; their geometry comes from the Frame filter on resize events. For
// example, at 860×640 the title sits at (24,20,812,28), the content area at (0,84,860,556) and the
// bar at (0,564,860,76).
QWidget* PLBigFileController::loadView() {
    auto* root = new QWidget;
    root->resize(860, 640);
    fill(root, "#1D2B40");
    bottomView_ = new QWidget(root);
    fill(bottomView_, "#293D57");
    titleLabel_ = new QLabel(root);
    titleLabel_->setFont(PLFont::boldSystemFont(20));
    subTitleLabel_ = new QLabel(root);
    subTitleLabel_->setFont(PLFont::systemFont(12));
    QPalette sub = subTitleLabel_->palette();
    sub.setColor(QPalette::WindowText, PLColor::pl_color("#FFFFFFAD"));
    subTitleLabel_->setPalette(sub);
    mainView_ = new QWidget(root);
    // The frame: title and subtitle above the content area, the bar under the content's bottom.
    class Frame : public QObject {
    public:
        // Owned by the controller through QObject parenting.
        Frame(PLBigFileController* owner) : QObject(owner), owner_(owner) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Returns false for every event, so the watched widgets still handle their own
            // resizes.
            if (event->type() != QEvent::Resize) return false;
            // The root lays out the frame; the content area's pages follow the content area.
            if (watched == owner_->mainView_) {
                for (QWidget* page : owner_->mainView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    page->setGeometry(owner_->mainView_->rect());
                return false;
            }
            // The filter is installed only on the root and on the content area, so anything that
            // is not the content area is the root.
            auto* root = static_cast<QWidget*>(watched);
            owner_->titleLabel_->setGeometry(24, 20, root->width() - 48, 28);
            owner_->subTitleLabel_->setGeometry(24, 52, root->width() - 48, 18);
            // std::max keeps the heights at zero when the root is shorter than the frame's fixed
            // rows.
            owner_->mainView_->setGeometry(0, 84, root->width(), std::max(0, root->height() - 84));
            owner_->bottomView_->setGeometry(0, std::max(0, root->height() - 76), root->width(), 76);
            return false;
        }

    private:
        PLBigFileController* owner_;
    };
    // One filter serves both widgets and tells them apart by the watched pointer.
    auto* frame = new Frame(this);
    root->installEventFilter(frame);
    mainView_->installEventFilter(frame);
    return root;
}

// Order: texts first, then the start page placed full size in the content area, then handleAction
// wires the manager callbacks and the start button, and last the CheckLargeFiles subscription.
void PLBigFileController::viewDidLoad() {
    PLBaseViewController::viewDidLoad();
    titleLabel_->setText(largeFiles("Scan large, infrequently used files"));
    setTitleColorForTextField(titleLabel_);
    subTitleLabel_->setText(
        largeFiles("Accurately identify useless files and never delete them accidentally. File organization becomes easier"));
    startPage()->setParent(mainView_);
    // Sets the first geometry by hand; later resizes reach the page through the Frame filter.
    startPage()->setGeometry(mainView_->rect());
    startPage()->show();
    handleAction();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer captures only a QPointer, so a notification that arrives after the page is
    // deleted does nothing.
    QPointer<PLBigFileController> self = this;
    sceneObserver_ = platform::ObserverToken(
        center, center.addObserver(PLMacroDefines::NotificationName().CheckLargeFiles, [self](const platform::Notification&) {
            if (self) self->handleSceneNotification();
        }));
}

// Created on first use without a parent; viewDidLoad reparents it into the content area.
PLBigFileStartPageView* PLBigFileController::startPage() {
    if (!startPage_) startPage_ = new PLBigFileStartPageView;
    return startPage_;
}

// Created on first use. Its usage events go through Shared so that they follow the current poster,
// and restart resets the start page and slides it back in.
PLBigFileScanResultView* PLBigFileController::detailPage() {
    if (!detailPage_) {
        detailPage_ = new PLBigFileScanResultView;
        const auto shared = shared_;
        detailPage_->postEvent = [shared](int event) { shared->post(event); };
        detailPage_->cleanClicked = [this] { clean(); };
        detailPage_->restartClicked = [this] {
            startPage()->reset();
            showViewForPageStatus(PageStatus::start);
        };
    }
    return detailPage_;
}

// Kept for every removal while the sheet keeps it; a sheet that closed took it along.
PLBigFileFailedView* PLBigFileController::failedView() {
    if (!failedView_) failedView_ = new PLBigFileFailedView;
    return failedView_;
}

// Created once and reused. The force-removal path shows it, and its Finish dismisses the dialog
// and reloads the result page.
PLBigFileCleaningView* PLBigFileController::cleaningView() {
    if (!cleaningView_) {
        cleaningView_ = new PLBigFileCleaningView;
        cleaningView_->cleanFinished = [this] {
            PLDialogBox::dismiss();
            refreshDetailPage();
        };
    }
    return cleaningView_;
}

// Every callback below may run off the main thread. UI work goes through onMain, which queues it
// on the main queue and drops it if the page is gone by the time it runs.
void PLBigFileController::handleAction() {
    const QPointer<PLBigFileController> self = this;
    const auto shared = shared_;
    const auto onMain = [self](auto work) {
        platform::dispatch::mainQueue()->async([self, work] {
            if (self) work(self.data());
        });
    };
    manager_->setScanProgress([shared, onMain](const std::string&, std::uint64_t index, std::uint64_t total) {
        // A report with total 0 is dropped, which also avoids dividing by zero.
        if (total == 0) return;
        // Worked example: index 30 of total 120 stores 0.25.
        shared->progress = static_cast<float>(index) / static_cast<float>(total);
        // exchange returns the old flag, so only the report that flips it from false to true
        // queues a block. At most one progress update is ever pending.
        if (shared->progressQueued.exchange(true)) return;
        onMain([shared](PLBigFileController* page) {
            // Cleared before progress is read, so a report landing after the read queues a fresh
            // block rather than being lost.
            shared->progressQueued = false;
            page->setProgress(shared->progress);
        });
    });
    manager_->setScanComplete([onMain] {
        PLLog::info("bigfile complete");
        // The companion times its weekly reminder by this date: every scan that ran counts.
        if (auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName()))
            suite->set(PLMacroDefines::UserDefaultKey().LastTimeForLargeFileUsage,
                       platform::Date{platform::Clock::current().secondsSince1970()});
        // Posted only after the date is stored.
        onMain([](PLBigFileController* page) { page->scanCompleted(); });
    });
    // A cancelled scan returns the status to start and resets the start page without any slide.
    manager_->setScanCancel([onMain] {
        onMain([](PLBigFileController* page) {
            page->pageStatus_ = PageStatus::start;
            page->startPage()->reset();
        });
    });
    manager_->setScanFailed([onMain](const platform::Error& error) {
        // The error's own message is preferred and its description is the fallback. Only the
        // string is copied into the main-queue block.
        const std::string reason = error.message.empty() ? error.description() : error.message;
        onMain([reason](PLBigFileController* page) { page->scanFailed(reason); });
    });
    // Not coalesced: each report queues its own block, and the block updates the cached cleaning
    // view only when one exists.
    manager_->setCleanProgress([onMain](const std::string&, std::uint64_t index, std::uint64_t total) {
        if (total == 0) return;
        const double value = static_cast<double>(index) / static_cast<double>(total);
        onMain([value](PLBigFileController* page) {
            if (page->cleaningView_)
                page->cleaningView_->progressBar()->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::real(value));
        });
    });
    manager_->setCleanComplete([onMain, shared] {
        onMain([](PLBigFileController* page) { page->cleanCompleted(); });
        // Posted straight from the manager's thread through Shared, whether or not the page still
        // exists.
        shared->post(PLEvent::rawValue(PLEvent::LargeFiles::cleanComplete));
    });
    startPage()->startScanClicked = [this] { startScan(); };
}

// Ignored unless the status is still scanning, so a progress block that runs late after
// completion, cancel or failure leaves the start page alone.
void PLBigFileController::setProgress(double value) {
    if (pageStatus_ == PageStatus::scanning) startPage()->setProgress(value);
}

void PLBigFileController::startScan() {
    pageStatus_ = PageStatus::scanning;
    PLLog::info("large-file page: scanning");
    manager_->setScanPath(viewModel_.scanPath());
    // The engine refuses a second scan; the one that runs reports to this page.
    if (!manager_->scanBigFile()) return;
    // The scan event is posted only when scanBigFile accepts the scan.
    shared_->post(PLEvent::rawValue(PLEvent::LargeFiles::scan));
}

void PLBigFileController::scanCompleted() {
    shared_->post(PLEvent::rawValue(PLEvent::LargeFiles::scanComplete));
    // No results: the page goes back to start and the not-found dialog shows how many folders
    // could not be read.
    if (manager_->isScanNoResult()) {
        pageStatus_ = PageStatus::start;
        startPage()->reset();
        auto* notFound = new PLBigFileNotFoundView;
        notFound->setUnreadableFolderCount(manager_->unreadableFolderCount());
        notFound->btnClicked = [] { PLDialogBox::dismiss(); };
        PLDialogBox::show(notFound);
        return;
    }
    // The model is filled before the result page slides in and receives it.
    viewModel_.initData();
    showViewForPageStatus(PageStatus::scanned);
    detailPage()->setViewModel(&viewModel_);
    detailPage()->setUnreadableFolders(manager_->unreadableFolderCount(), manager_->unreadableFolders());
    PLLog::info("large-file page: result");
}

void PLBigFileController::scanFailed(const std::string& reason) {
    PLLog::error("large-file scan failed: " + reason);
    pageStatus_ = PageStatus::start;
    startPage()->showFailure(reason);
}

// The companion's request is honoured only on an idle start page.
void PLBigFileController::handleSceneNotification() {
    // Only an idle start page takes the request: during a scan or on the results it is ignored.
    if (pageStatus_ != PageStatus::start || startPage()->isScanning()) return;
    // An inaccessible scan path ignores the request without any message.
    if (!manager_->isPathAccessible(viewModel_.scanPath())) return;
    PLLog::info("large-file check requested by the companion");
    startPage()->startScan();
}

// Start and scanning share the start page; cleaning, result and any other status give null.
QWidget* PLBigFileController::viewForPageStatus(PageStatus status) {
    switch (status) {
    case PageStatus::start:
    case PageStatus::scanning: return startPage();
    case PageStatus::scanned: return detailPage();
    default: return nullptr;
    }
}

void PLBigFileController::showViewForPageStatus(PageStatus status) {
    // When both statuses map to the same page, as from start to scanning, that page is hidden and
    // then laid over again.
    if (QWidget* current = viewForPageStatus(pageStatus_)) current->hide();
    // The new page slides in from the right (0.35 s).
    if (QWidget* next = viewForPageStatus(status)) LayeredContent::layOver(mainView_, next, mainView_->rect());
    pageStatus_ = status;
}

// Each removal builds a fresh confirm dialog. Confirming replaces it with a new cleaning view and
// only then asks the manager to remove the files.
void PLBigFileController::clean() {
    auto* confirm = new PLBigFileConfirmView;
    confirm->cancelEvent = [] { PLDialogBox::dismiss(); };
    confirm->confirmEvent = [this] {
        auto* cleaning = new PLBigFileCleaningView;
        cleaning->cleanFinished = [this] {
            PLDialogBox::dismiss();
            refreshDetailPage();
        };
        PLDialogBox::show(cleaning);
        PLLog::info("large-file page: cleaning");
        manager_->removeBigFile();
    };
    PLDialogBox::show(confirm);
    PLLog::info("large-file page: confirm");
}

// With no failures it goes straight to the cleaned view. Otherwise the reused failed view is reset
// and rewired. For example, with 5 selected and 5 failed, confirming closes the dialog and
// reloads; with 2 of 5 failed it shows the cleaned view. Force delete calls forceRemoveBigFile,
// whose completion comes back here.
void PLBigFileController::cleanCompleted() {
    if (manager_->cleanFailedCount() == 0) return showCleanedView();
    PLBigFileFailedView* failed = failedView();
    failed->reset();
    failed->confirmEvent = [this] {
        if (manager_->cleanFailedCount() == manager_->selectedCount()) {
            PLDialogBox::dismiss();
            refreshDetailPage();
            if (satisfactionPrompt_) satisfactionPrompt_();
        } else {
            showCleanedView();
        }
    };
    failed->forceDeleteEvent = [this] {
        cleaningView()->progressBar()->setProgressStatus(PLAutoLinearProgressBar::ProgressStatus::start(0.0, 2.5));
        PLDialogBox::show(cleaningView());
        PLLog::info("large-file page: cleaning");
        manager_->forceRemoveBigFile();
    };
    PLDialogBox::show(failed);
    PLLog::info("large-file page: remove failed");
}

void PLBigFileController::showCleanedView() {
    auto* cleaned = new PLBigFileCleanedView;
    cleaned->setSize(manager_->cleanedSize());
    // The count passed is the number of failures; the view shows it only when it is nonzero.
    cleaned->setCount(manager_->cleanFailedCount());
    cleaned->cleanFinished = [this] {
        PLDialogBox::dismiss();
        refreshDetailPage();
        if (satisfactionPrompt_) satisfactionPrompt_();
    };
    PLDialogBox::show(cleaned);
    PLLog::info("large-file page: cleaned");
}

// The manager refreshes first. When any removal failed, the search key is cleared and the selected
// filter forced before the model is reloaded, reselected and handed back to the result page.
void PLBigFileController::refreshDetailPage() {
    manager_->refreshBigFile();
    if (manager_->cleanFailedCount() != 0) {
        detailPage()->resetSearchKey();
        viewModel_.forceSelectedFilter();
    }
    viewModel_.reloadData();
    viewModel_.refreshSelectedData();
    detailPage()->setViewModel(&viewModel_);
}
