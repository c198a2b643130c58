/*
 * Hosts either the first-run agreement page or the module view inside a root that paints the
 * window background. viewDidLoad picks the first-run page only for the store edition when no first
 * entry has been recorded; otherwise it shows the module view. showContentUIForState detaches the
 * shown child's view, attaches the chosen one to fill the root and slides it in from the right.
 * While the slide runs, RootView stops stretching its children. The first-run page's leave closure
 * calls back here with false and records the first entry.
 */
#include "PLMainViewController.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QWidget>

#include "KXPelorin/CoreServices/CloudConfig/PLCloudConfig.h"
#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Update/PLUpdateDialog.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLContentViewController.h"
#include "PLFirstEntryViewController.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Dispatch.h"

namespace {

// This is the unscaled reveal time. The scaled value is what runs, and a scaled time of zero or
// less skips the slide.
constexpr int revealMilliseconds = 500;

// Draws "bg_common_window" scaled to fill, aspect kept; keeps the shown child over all of it.
class RootView : public QWidget {
public:
    RootView() : background_(PLImage::named("bg_common_window")) {}
    bool revealing = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (background_.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF image = background_.deviceIndependentSize();
        // Scaling by expanding fills the whole view and crops the overflow evenly on both sides. A
        // 1000x500 picture in a 1152x702 view becomes 1404x702 and is drawn from x = -126.
        const QSizeF filled = image.scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled);
        painter.drawImage(target, background_);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // During the reveal the animation owns the child's position; setting the geometry here
        // would snap the child back into place.
        if (revealing) return;
        for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
    }

private:
    QImage background_;
};

}  // namespace

PLMainViewController::PLMainViewController(QObject* parent) : PLBaseViewController(parent) {}

// Clears the non-owning pointer first, then destroys the module view before the first-run page.
PLMainViewController::~PLMainViewController() {
    shownChild_ = nullptr;
    contentViewController_.reset();
    firstEntryCtrl_.reset();
}

PLContentViewController* PLMainViewController::contentViewController() {
    if (!contentViewController_) contentViewController_ = std::make_unique<PLContentViewController>();
    return contentViewController_.get();
}

PLFirstEntryViewController* PLMainViewController::firstEntryCtrl() {
    if (!firstEntryCtrl_) firstEntryCtrl_ = std::make_unique<PLFirstEntryViewController>();
    return firstEntryCtrl_.get();
}

QWidget* PLMainViewController::loadView() { return new RootView; }

void PLMainViewController::viewDidLoad() {
    setupUI();
    // The store edition on a launch with no recorded first entry gets the agreement page; the
    // other edition always gets the module view.
    showContentUIForState(PLMacroDefines::isAppStoreVersion() && !UserDefaultsExtension::getFirstEnterAPP());
}

void PLMainViewController::setupUI() {
    view()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PLMainViewController::showContentUIForState(bool firstUsing) {
    auto* root = static_cast<RootView*>(view());
    // The old child's view is unparented rather than deleted, so its controller can show it again
    // later. A view that was never loaded is left alone.
    if (shownChild_) {
        if (shownChild_->isViewLoaded()) {
            QWidget* old = shownChild_->view();
            old->hide();
            old->setParent(nullptr);
        }
        shownChild_ = nullptr;
    }

    if (firstUsing) {
        // The leave closure is installed only when the page is first made, so every later showing
        // reuses that one closure.
        const bool made = static_cast<bool>(firstEntryCtrl_);
        PLFirstEntryViewController* page = firstEntryCtrl();
        if (!made) {
            QPointer<PLMainViewController> weakSelf = this;
            page->setShowMainView([weakSelf] {
                // Switches to the module view first, then records the first entry. If the root is
                // gone, the entry is still recorded.
                if (weakSelf) weakSelf->showContentUIForState(false);
                UserDefaultsExtension::setFirstEnterAPPStatus(true);
            });
        }
        shownChild_ = page;
    } else {
        shownChild_ = contentViewController();
    }
    QWidget* child = shownChild_->view();
    child->setParent(root);
    child->setGeometry(root->rect());
    child->show();

    // Only the non-store edition starts the website services, and only once the module view is
    // shown; each such call requests again.
    if (!firstUsing && !PLMacroDefines::isAppStoreVersion()) startWebsiteServices();

    // Records the unscaled 500 even when the scaled time turns the slide off.
    lastRevealMilliseconds_ = revealMilliseconds;
    const int ms = AnimationScale::scaled(revealMilliseconds);
    if (ms <= 0) {
        PLLog::info("main window: shown");
        return;
    }
    root->revealing = true;
    // The animation is a child of the view it moves, so it goes away with that view;
    // DeleteWhenStopped frees it once it ends.
    auto* reveal = new QPropertyAnimation(child, "pos", child);
    reveal->setDuration(ms);
    // The child starts one root width to the right and slides in to (0,0).
    reveal->setStartValue(QPoint(root->width(), 0));
    reveal->setEndValue(QPoint(0, 0));
    QPointer<RootView> guard = root;
    QPointer<QWidget> revealed = child;
    QObject::connect(reveal, &QAbstractAnimation::finished, child, [guard, revealed] {
        // Before the slide ends, the root or the child may be gone, or a later call may have
        // swapped the child out. Each check then stops short of touching it.
        if (!guard) return;
        guard->revealing = false;
        if (!revealed || revealed->parentWidget() != guard) return;
        revealed->setGeometry(guard->rect());
        // Everything stands where it ends: what a click at a point of the window now reaches.
        PLLog::info("main window: shown");
    });
    reveal->start(QAbstractAnimation::DeleteWhenStopped);
}

void PLMainViewController::startWebsiteServices() {
    PLCloudConfig::sharedInstance().request(PLCloudConfig::ConfigType::main);
    PLUpdateManager::shareInstance().checkUpdate([](bool offer, std::shared_ptr<const PLUpdateConfig> config) {
        // Without an offer or a config, no dialog is shown.
        if (!offer || !config) return;
        // The dialog caches its pictures first, which must not hold up the main thread; a
        // throttled answer arrives on it.
        platform::dispatch::globalQueue()->async([config] { PLUpdateDialog::shareInstance().showUpdateDlg(*config); });
    });
}
