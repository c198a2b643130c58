/*
 * Holds the five module pages and shows one at a time in a host pane. Setting a row with another
 * index records its key in a process-wide store. It then detaches the current page's view,
 * attaches the new one to fill the host and slides it in vertically. module_ is replaced only
 * after the switch, so during it module_ still names the page that is leaving. That page decides
 * both which view is hidden and the slide direction.
 */
#include "PLModuleContentController.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <string>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/View/SlidingHostView.h"
#include "PLLib/Logs/PLLog.h"
#include "PLModulePages.h"
#include "PLNavigationController.h"

namespace {

PLModule& storedModuleKey() {
    // As a function-local static there is one value for the process, starting at the overview
    // before any switch.
    static PLModule key = PLModule::overview;
    return key;
}

constexpr int pushMilliseconds = 250;

// Keeps the page over the whole pane, except while it slides in.
using PageHostView = SlidingHostView;

std::shared_ptr<PLModuleInfo> overviewRecord() {
    // The initial row: the overview key at index 0, selected, with no name.
    return std::make_shared<PLModuleInfo>(PLModule::overview, 0, QString(), true, "icon_entry_overview_on",
                                          "icon_entry_overview_off");
}

}  // namespace

PLModuleContentController::PLModuleContentController(QObject* parent)
    : PLViewController(parent),
      module_(overviewRecord()),
      overview_(std::make_shared<PLNavigationController>(PLModulePages::makeOverviewController())),
      cleaner_(std::make_shared<PLNavigationController>(PLModulePages::makeCleanerPageViewController())),
      uninstall_(std::make_shared<PLNavigationController>(PLModulePages::makeAppUninstallerController())),
      bigfile_(std::make_shared<PLNavigationController>(PLModulePages::makeBigFileController())),
      duplicatedfile_(std::make_shared<PLNavigationController>(PLModulePages::makeDuplicatedFileVC())) {}

PLModuleContentController::~PLModuleContentController() = default;

PLModule PLModuleContentController::moduleKey() { return storedModuleKey(); }

void PLModuleContentController::setModuleKey(PLModule key) { storedModuleKey() = key; }

QWidget* PLModuleContentController::loadView() { return new PageHostView; }

void PLModuleContentController::viewDidLoad() { showViewControllerForModule(module_, true); }

void PLModuleContentController::setModule(std::shared_ptr<PLModuleInfo> module) {
    if (!module) return;
    // Only the index is compared. A row with the same index but another key does not switch pages,
    // yet it still replaces module_.
    if (module->index != module_->index) {
        setModuleKey(module->key);
        showViewControllerForModule(module, true);
    }
    module_ = std::move(module);
}

void PLModuleContentController::showViewControllerForModule(const std::shared_ptr<PLModuleInfo>& info, bool animated) {
    if (!info) return;
    auto* host = static_cast<PageHostView*>(view());
    // Only a loaded view is detached. It is unparented, not deleted, so the page keeps its state
    // for the next time it is shown.
    if (auto current = viewControllerForModule(*module_); current && current->isViewLoaded()) {
        QWidget* old = current->view();
        old->hide();
        old->setParent(nullptr);
    }
    auto page = viewControllerForModule(*info);
    QWidget* pageView = page->view();
    pageView->setParent(host);
    pageView->setGeometry(host->rect());
    pageView->show();

    const std::string shown = "module page shown: " + std::to_string(PLModuleRawValue(info->key));
    if (!animated) {
        host->setWindowOpacity(1.0);
        lastTransition_ = {};
        PLLog::info(shown);
        return;
    }
    // Leaving index 3 for index 1 comes from the top, starting one host height above at (0,
    // -height); a higher index comes from below.
    const bool fromTop = info->index < module_->index;
    // Records the unscaled 250 ms even when the scaled time turns the slide off.
    lastTransition_ = {fromTop ? TransitionSubtype::fromTop : TransitionSubtype::fromBottom, pushMilliseconds};
    const int ms = AnimationScale::scaled(pushMilliseconds);
    if (ms <= 0) {
        PLLog::info(shown);
        return;
    }
    const int height = host->height();
    // Marks the slide, so the host leaves the page's position to the animation until finished
    // clears the flag.
    host->sliding = true;
    auto* push = new QPropertyAnimation(pageView, "pos", pageView);
    push->setDuration(ms);
    push->setStartValue(QPoint(0, fromTop ? -height : height));
    push->setEndValue(QPoint(0, 0));
    QPointer<PageHostView> guard = host;
    QPointer<QWidget> pushed = pageView;
    QObject::connect(push, &QAbstractAnimation::finished, pageView, [guard, pushed, shown] {
        if (!guard) return;
        guard->sliding = false;
        // Before the slide ends, the host or the page may be gone, or a later switch may have
        // replaced the page.
        if (!pushed || pushed->parentWidget() != guard) return;
        pushed->setGeometry(guard->rect());
        // The page stands where it ends: what a click at a point of it now reaches.
        PLLog::info(shown);
    });
    push->start(QAbstractAnimation::DeleteWhenStopped);
}

std::shared_ptr<PLNavigationController> PLModuleContentController::viewControllerForModule(const PLModuleInfo& moudle) const {
    switch (static_cast<int>(moudle.key)) {
    case 2:
        return cleaner_;
    case 3:
        return uninstall_;
    case 4:
        return bigfile_;
    case 5:
        return duplicatedfile_;
    default:  // 0 and 1
        return overview_;
    }
}
