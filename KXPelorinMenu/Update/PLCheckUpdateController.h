#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

#include "Platform/NotificationCenter.h"

class PLLabel;
class PLPrimaryButton;
class PLUpdateConfig;
class PLUpdateManager;
class QPushButton;
class QWidget;
class RoundedPanel;

// The companion's check-update window: one button walks through check, checking, update now and
// installing; the update manager does the work, the window shows its answers. A failed check or
// installation shows a failure line and leaves the button usable. Main thread only.
class PLCheckUpdateController : public QObject {
    Q_OBJECT
public:
    // State names.
    static constexpr const char* kInit = "init";
    static constexpr const char* kIsChecking = "isChecking";
    static constexpr const char* kHasNew = "hasNew";
    static constexpr const char* kLatest = "latest";
    static constexpr const char* kNoNet = "noNet";
    static constexpr const char* kIsDownloading = "isDownloading";
    static constexpr const char* kInstalling = "installing";
    static constexpr const char* kCheckFailed = "checkFailed";
    static constexpr const char* kInstallFailed = "installFailed";
    // In-process; its user information holds "isReachable", 1 or 0.
    static constexpr const char* kNetworkStatusChangedNotification = "PLNetworkStatusChangedNotification";

    // Closes every plain window of the companion (the popover among them) and any earlier
    // check-update window, then opens a new one in "init", centred and in front; "no network"
    // lies over it at once when the network is down as it opens. Always true.
    static bool show(PLUpdateManager& manager);
    // The controller of the window opened last; null once that window is closed.
    static PLCheckUpdateController* current();
    // One controller for the process, on the shared update manager, made on first use and never
    // shown by the companion itself.
    static PLCheckUpdateController& checkUpdatePanel();

    explicit PLCheckUpdateController(PLUpdateManager& manager);
    ~PLCheckUpdateController() override;

    // Made on first use.
    QWidget* window();
    // The button's action.
    void checkUpdate();
    void closeAction();
    void setupViewForState(const std::string& state);
    void checkNewVersion();
    // A fraction from 0 to 1.
    void onDownloadProgress(double fraction);

    const std::string& UIState() const { return UIState_; }
    const std::shared_ptr<const PLUpdateConfig>& updateConfig() const { return updateConfig_; }
    // The button's distance from the text above it.
    int btnTopPadding() const { return btnTopPadding_; }

    QPointer<PLLabel> titleLabel;
    QPointer<PLLabel> versionLabel;
    QPointer<PLPrimaryButton> checkBtn;
    QPointer<PLLabel> versionFetchStatuslabel;
    QPointer<RoundedPanel> versionFetchStatusBackgroundView;
    QPointer<QPushButton> closeBtn;

private:
    void loadWindow();
    void windowDidLoad();
    void initNotification();
    void initView();
    void layoutButton();

    PLUpdateManager& manager_;
    QPointer<QWidget> window_;
    std::string UIState_;
    std::shared_ptr<const PLUpdateConfig> updateConfig_;
    int btnTopPadding_ = 24;
    platform::ObserverToken observer_;
};
