/*
 * Drives the check-update window through a string state machine. setupViewForState repaints the
 * labels, status line and button for a state and records it in UIState_, and checkUpdate picks the
 * next step from that recorded state. A check runs the update manager's manualUpdate on the global
 * queue, and the answer comes back on the main queue. Installing uses startUpdate the same way.
 * Network changes arrive as a notification that lays the no-network state over the view without
 * replacing UIState_, so the recorded state is shown again when the network returns. window()
 * builds the window lazily, and show() makes the window the controller's parent.
 */
#include "KXPelorinMenu/Update/PLCheckUpdateController.h"

#include <QApplication>
#include <QList>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <utility>

#include "KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.h"
#include "KXPelorin/Main/About/PLAboutWindowController.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorinMenu/Update/PLNetworkReachability.h"
#include "KXPelorinMenu/Views/PlainWindows.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 224;
// The version label ends at y 108. The button sits kGap or kGapWithStatus below it; the wider gap
// clears the 26-high status line placed 12 below, from y 120 to 146, leaving 10 points above a
// button at 156.
constexpr int kVersionBottom = 108;
constexpr int kButtonWidth = 220;
constexpr int kButtonHeight = 36;
constexpr int kGap = 24;
constexpr int kGapWithStatus = 48;
// kGood colours the new-version line; kBad colours the failure and no-network lines.
constexpr std::int64_t kGood = 0x00FA73;
constexpr std::int64_t kBad = 0xED6A5F;

// A QPointer, so current() reads null once the window and its child controller are deleted.
QPointer<PLCheckUpdateController> gCurrent;

// Looks a key up through StringExtension::localized with StringExtension::tessarin() and converts
// the result to a QString.
QString text(const char* key) {
    return QString::fromStdString(StringExtension::localized(key, StringExtension::tessarin()));
}

}  // namespace

bool PLCheckUpdateController::show(PLUpdateManager& manager) {
    // Other plain windows are closed before the new window is built.
    menu::closePlainWindows();
    auto* controller = new PLCheckUpdateController(manager);
    // The first window() call builds the views, subscribes to network notifications and applies
    // kInit.
    QWidget* window = controller->window();
    // The window owns its controller: closing it ends both.
    controller->setParent(window);
    // Closing now deletes the window and its child controller, which clears gCurrent.
    window->setAttribute(Qt::WA_DeleteOnClose);
    gCurrent = controller;
    controller->setupViewForState(kInit);
    // A change comes as a notification; the state at opening has to be asked for.
    if (!PLNetworkReachability::isReachable(PLNetworkReachability::current())) controller->setupViewForState(kNoNet);
    PLAboutWindowController::presentCentred(window);
    return true;
}

PLCheckUpdateController* PLCheckUpdateController::current() { return gCurrent; }

PLCheckUpdateController& PLCheckUpdateController::checkUpdatePanel() {
    // Kept for the process's life, as its window is.
    static auto* panel = new PLCheckUpdateController(PLUpdateManager::shareInstance());
    return *panel;
}

PLCheckUpdateController::PLCheckUpdateController(PLUpdateManager& manager) : manager_(manager) {}

PLCheckUpdateController::~PLCheckUpdateController() {
    // A window that owns this controller is being destroyed already.
    if (window_ && parent() != window_) delete window_.data();
}

QWidget* PLCheckUpdateController::window() {
    // Built on first request only.
    if (!window_) loadWindow();
    return window_;
}

void PLCheckUpdateController::closeAction() {
    // close() on a WA_DeleteOnClose window deletes it. The QPointer check skips a window never
    // built or already gone.
    if (window_) window_->close();
}

void PLCheckUpdateController::loadWindow() {
    QWidget* window = PLAboutWindowController::makeTitleLessWindow();
    window->setFixedSize(kWidth, kHeight);
    window->setWindowTitle(text("main app name"));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, PLColor::pl_color(0x293D57));
    window->setPalette(palette);
    window->setAutoFillBackground(true);

    titleLabel = PLLabel::pl_label(window);
    titleLabel->setTextColor(Qt::white);
    titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    titleLabel->setGeometry(20, 56, kWidth - 40, 26);

    versionLabel = PLLabel::pl_label(window);
    versionLabel->setTextColor(PLColor::pl_color(QStringLiteral("#FFFFFF99")));
    versionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Height 22 runs from y 86 down to kVersionBottom, 108.
    versionLabel->setGeometry(20, 86, kWidth - 40, kVersionBottom - 86);

    versionFetchStatusBackgroundView = new RoundedPanel(window, Qt::transparent, 4);
    versionFetchStatusBackgroundView->setGeometry(20, kVersionBottom + 12, kWidth - 40, 26);
    versionFetchStatuslabel = PLLabel::pl_label(versionFetchStatusBackgroundView);
    versionFetchStatuslabel->setAlignment(Qt::AlignCenter);
    versionFetchStatuslabel->setFont(PLFont::systemFont(12));
    // The label is inset 6 points on each side of the panel: (kWidth - 40) - 12 gives kWidth - 52.
    versionFetchStatuslabel->setGeometry(6, 0, kWidth - 52, 26);
    versionFetchStatuslabel->setLineBreakMode(PLLabel::LineBreakMode::TruncatingTail);

    // No geometry here; layoutButton places the button after each state change.
    checkBtn = PLPrimaryButton::greenButtonWithTitle(text("Check for updates"), window);
    connect(checkBtn, &QAbstractButton::clicked, this, &PLCheckUpdateController::checkUpdate);

    closeBtn = PLAboutWindowController::makeCloseButton(window, kWidth);
    connect(closeBtn, &QPushButton::clicked, this, &PLCheckUpdateController::closeAction);

    // window_ must be set before windowDidLoad, because setupViewForState, called from initView,
    // returns early without a window.
    window_ = window;
    windowDidLoad();
}

void PLCheckUpdateController::windowDidLoad() {
    initNotification();
    initView();
}

void PLCheckUpdateController::initNotification() {
    // The callback holds only a QPointer, so a notification after the controller is deleted does
    // nothing.
    QPointer<PLCheckUpdateController> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    observer_ = platform::ObserverToken(
        center, center.addObserver(
                    kNetworkStatusChangedNotification,
                    [self](const platform::Notification& notification) {
                        if (!self) return;
                        // A missing key leaves reachable false. The value is read either as an
                        // integer or as a bool: {"isReachable": 1} gives true.
                        auto it = notification.userInfo.find("isReachable");
                        bool reachable = false;
                        if (it != notification.userInfo.end()) {
                            if (auto number = it->second.get<std::int64_t>()) reachable = *number != 0;
                            if (auto flag = it->second.get<bool>()) reachable = *flag;
                        }
                        // Reachable applies the recorded state again, which removes the no-network
                        // line. Unreachable applies kNoNet, which is never recorded.
                        self->setupViewForState(reachable ? self->UIState_ : std::string(kNoNet));
                    },
                    nullptr, platform::dispatch::mainQueue()));
}

void PLCheckUpdateController::initView() {
    closeBtn->setFocusPolicy(Qt::NoFocus);
    // Green gradient while enabled, 20 % white while disabled.
    checkBtn->setNormalBackgrond(PLPrimaryButton::Gradient{PLColor::pl_color(0x00DA4A), PLColor::pl_color(0x00B743)});
    checkBtn->setDisableBackground(PLColor::pl_color(0xFFFFFF, 0.2));
    setupViewForState(kInit);
}

void PLCheckUpdateController::setupViewForState(const std::string& state) {
    // kNoNet is only laid over the view. UIState_ keeps the state underneath, so both the restore
    // in the network callback and checkUpdate still see it.
    if (state != kNoNet) UIState_ = state;
    // Without a window, only UIState_ changes.
    if (!window_) return;
    // The version text and title are reset on every call, so the kLatest suffix disappears in any
    // other state.
    versionLabel->setText(QString::fromStdString(PLAboutWindowController::versionText()));
    titleLabel->setFont(PLFont::kstFont(16));
    titleLabel->setText(text("main app name"));

    // status tints the panel at 20 % of the line colour and widens the gap. button hides the panel
    // and uses the narrow gap. Each branch calls button before status, so the shown panel and
    // kGapWithStatus win.
    auto status = [this](std::int64_t colour, const QString& line) {
        versionFetchStatusBackgroundView->setFill(PLColor::pl_color(colour, 0.2));
        versionFetchStatuslabel->setTextColor(PLColor::pl_color(colour));
        versionFetchStatuslabel->setText(line);
        versionFetchStatusBackgroundView->show();
        btnTopPadding_ = kGapWithStatus;
    };
    auto button = [this](const QString& title, bool enabled) {
        checkBtn->setNormalTitle(title);
        checkBtn->setEnabled(enabled);
        versionFetchStatusBackgroundView->hide();
        btnTopPadding_ = kGap;
    };

    if (state == kInit) {
        button(text("Check for updates"), true);
    } else if (state == kIsChecking) {
        button(text("Checking version information..."), false);
    } else if (state == kHasNew) {
        button(text("Update Now"), true);
        // Without a config, the line ends after "New version:" with no number.
        const std::string version = updateConfig_ ? updateConfig_->updateVersion() : std::string();
        status(kGood, text("New version:") + QStringLiteral(" ") + QString::fromStdString(version));
    } else if (state == kLatest) {
        button(text("Check for updates"), true);
        versionLabel->setText(QString::fromStdString(PLAboutWindowController::versionText()) + QStringLiteral("（") +
                              text("It's the latest version") + QStringLiteral("）"));
    } else if (state == kNoNet) {
        // While offline, the disabled button keeps the title of the step it offered: "Update Now"
        // after a found version or a failed install.
        const bool offered = UIState_ == kHasNew || UIState_ == kInstallFailed;
        button(offered ? text("Update Now") : text("Check for updates"), false);
        status(kBad, text("The current network is unavailable!"));
    } else if (state == kIsDownloading) {
        // Starts at 0 %; onDownloadProgress rewrites the title later.
        button(text("Updating") + QStringLiteral(" ( 0% )"), false);
    } else if (state == kInstalling) {
        button(text("Installing"), false);
    } else if (state == kCheckFailed) {
        button(text("Check for updates"), true);
        status(kBad, text("The update check failed. Please try again later."));
    } else if (state == kInstallFailed) {
        button(text("Update Now"), true);
        status(kBad, text("The update could not be installed."));
    }
    // btnTopPadding_ comes from whichever helper ran last. A state matching no branch keeps the
    // previous padding and views.
    layoutButton();
}

void PLCheckUpdateController::layoutButton() {
    // x = (360 - 220) / 2 = 70; y is 108 + 24 = 132, or 108 + 48 = 156 with a status line.
    checkBtn->setGeometry((kWidth - kButtonWidth) / 2, kVersionBottom + btnTopPadding_, kButtonWidth, kButtonHeight);
}

void PLCheckUpdateController::checkUpdate() {
    // init, latest and checkFailed start a check. hasNew and installFailed install when a config
    // is held. Every other state ignores the click.
    if (UIState_ == kInit || UIState_ == kLatest || UIState_ == kCheckFailed) {
        setupViewForState(kIsChecking);
        checkNewVersion();
    } else if ((UIState_ == kHasNew || UIState_ == kInstallFailed) && updateConfig_) {
        // kInstalling disables the button before startUpdate, so a second click cannot start
        // another install.
        setupViewForState(kInstalling);
        QPointer<PLCheckUpdateController> self(this);
        // The result is moved to the main queue before any view is touched.
        manager_.startUpdate(*updateConfig_, [self](bool installed) {
            platform::dispatch::mainQueue()->async([self, installed] {
                // Success ends this program through the installer; only a failure is left to show.
                if (self && !installed && self->UIState_ == kInstalling) self->setupViewForState(kInstallFailed);
            });
        });
    }
}

void PLCheckUpdateController::checkNewVersion() {
    QPointer<PLCheckUpdateController> self(this);
    // A raw pointer to the referenced manager is captured, so the manager must outlive any check
    // started here, even after the controller is gone.
    PLUpdateManager* manager = &manager_;
    // manualUpdate is called from the global queue, off the main thread.
    platform::dispatch::globalQueue()->async([self, manager] {
        manager->manualUpdate([self](PLUpdateManager::CheckResult result, std::shared_ptr<const PLUpdateConfig> config) {
            platform::dispatch::mainQueue()->async([self, result, config = std::move(config)] {
                // A window closed during the check drops the answer.
                if (!self || self->UIState_ != kIsChecking) return;
                // A newer result without a config falls to the last branch and shows kLatest.
                if (result == PLUpdateManager::CheckResult::newer && config) {
                    self->updateConfig_ = config;
                    self->setupViewForState(kHasNew);
                } else if (result == PLUpdateManager::CheckResult::failed) {
                    PLLog::info("check for updates failed");
                    self->setupViewForState(kCheckFailed);
                } else {
                    self->setupViewForState(kLatest);
                }
            });
        });
    });
}

// Null before the window is built or after it is deleted.
void PLCheckUpdateController::onDownloadProgress(double fraction) {
    if (!checkBtn) return;
    char percent[32];
    // "%0.0f" rounds: 0.456 becomes " ( 46% )".
    std::snprintf(percent, sizeof percent, " ( %0.0f%% )", fraction * 100);
    checkBtn->setNormalTitle(text("Updating") + QString::fromUtf8(percent));
}
