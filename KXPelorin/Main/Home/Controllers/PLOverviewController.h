#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/Main/Base/PLBaseViewController.h"
#include "Platform/Dispatch.h"
#include "Platform/NotificationCenter.h"

class PLBatteryView;
class PLLayoutConstraint;
class PLCpuView;
class PLDiskView;
class PLMemoryView;
class PLNetworkView;

// The overview page: a header naming the machine and five cards fed by the statistics sampling
// loop's notifications. It warms the profiler cache when it loads and opens the hardware page on
// request. Main thread only.
class PLOverviewController : public PLBaseViewController {
    Q_OBJECT
public:
    static constexpr int contentWidth = 1446;
    static constexpr int centringWidth = 1496;  // wider pages centre the block
    static constexpr int contentHeight = 612;

    // The picture for a machine name; the first text the lower-cased name contains wins.
    static QString modelPicture(const std::optional<std::string>& machineName);
    // "<name>  ", or the "Unknown model" text with the same two blanks.
    static QString modelTitle(const std::optional<std::string>& machineName);

    struct Dependencies {
        // Whether the program is the active application; Qt's application state when empty.
        std::function<bool()> isApplicationActive;
        // Where usage events go; the event tracker when empty.
        std::function<void(int)> postEvent;
        // The profiler program of this page and of the hardware page it opens; empty: the bundled one.
        std::filesystem::path profilerProgram;
    };

    explicit PLOverviewController(QObject* parent = nullptr);
    explicit PLOverviewController(Dependencies dependencies, QObject* parent = nullptr);
    ~PLOverviewController() override;

    QWidget* contentView() const { return contentView_; }
    // The content block's distances from the page's top, leading and trailing edges.
    PLLayoutConstraint* topConstraint() const { return topConstraint_; }
    PLLayoutConstraint* leadingConstraint() const { return leadingConstraint_; }
    PLLayoutConstraint* trailingConstraint() const { return trailingConstraint_; }
    PLDiskView* diskView() const { return diskView_; }
    PLNetworkView* networkView() const { return networkView_; }
    PLMemoryView* memoryView() const { return memoryView_; }
    PLCpuView* cpuView() const { return cpuView_; }
    PLBatteryView* batteryView() const { return batteryView_; }
    QLabel* osName() const { return osName_; }
    QLabel* contentImageView() const { return contentImageView_; }
    QString contentImageName() const { return contentImageName_; }
    QPushButton* modelNameBtn() const { return modelNameBtn_; }
    // True once the header's profiler run has been shown.
    bool headerFilled() const { return headerFilled_; }

    void initData();
    void navigateToHardwareInfo();
    void viewDidAppear();
    void viewWillLayout();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void addObserver();
    void preloadProfilerCache();
    void updateBattery();
    void placeContentView();

    Dependencies dependencies_;
    QPointer<QWidget> contentView_;
    PLLayoutConstraint* topConstraint_ = nullptr;
    PLLayoutConstraint* leadingConstraint_ = nullptr;
    PLLayoutConstraint* trailingConstraint_ = nullptr;
    PLDiskView* diskView_ = nullptr;
    PLNetworkView* networkView_ = nullptr;
    PLMemoryView* memoryView_ = nullptr;
    PLCpuView* cpuView_ = nullptr;
    PLBatteryView* batteryView_ = nullptr;
    QLabel* osName_ = nullptr;
    QLabel* contentImageView_ = nullptr;
    QString contentImageName_;
    QPushButton* modelNameBtn_ = nullptr;
    bool headerFilled_ = false;
    bool liveLogged_ = false;
    std::vector<platform::ObserverToken> observers_;
    // The header's and the preload's profiler runs; the page never waits for them.
    platform::dispatch::Group background_;
};
