#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "KXPelorin/Main/Common/PLViewController.h"
#include "KXPelorinMenu/Popover/PLTrayCollectionItem.h"
#include "Platform/NotificationCenter.h"

class PLTrayCpuView;
class PLTrayDiskView;
class PLTrayMemoryView;
class PLTrayNetworkView;
class PLTrayRubbishView;

namespace menu {

// The popover's content: the statistic cards fed by the sampling loop (also while the popover is
// closed), the day counter, the action grid, the settings menu and the open button.
class PLTrayMainViewController : public PLViewController, public PLTrayCollectionItemDelegate {
    Q_OBJECT
public:
    // How long quitting waits for its report to go out.
    static constexpr int kQuitReportWaitMilliseconds = 2000;

    PLTrayMainViewController();
    ~PLTrayMainViewController() override;

    const std::vector<PLTrayAction>& actions() const { return actions_; }
    // The day counter's characters, units first; "0" alone when no first launch is known.
    static std::vector<QString> protectedDays();
    void handleProtectedDay();

    int numberOfItems() const { return static_cast<int>(actions_.size()); }
    PLTrayCollectionItem* item(int index) const;
    void didSelectItem(int index);

    // The settings menu, popped up at the settings button.
    void clickSettingBtn();
    QMenu* settingsMenu() const { return settingsMenu_; }
    void checkFeedbackAction();
    void checkUpdateAction();
    void bbsAction();
    void quitAction();
    void openAppStoreDownloadPageWithAppId(const std::string& appId);
    void clickOpenOrb();
    // The popover's context menu (a right click anywhere on it) holds the about item.
    void rightAboutAction();
    QMenu* aboutMenu() const { return aboutMenu_; }
    void trayStatusShow(bool) {}

    // Opens the check-update window; the update window's own entry point by default.
    static void setCheckUpdateOpener(std::function<void()> opener);

    // PLTrayCollectionItemDelegate
    void collectionViewItemQuestionActionPoint(PLTrayCollectionItem& item, const QPoint& point) override;
    void collectionViewItemCloseActionBtn(PLTrayCollectionItem& item, QPushButton* button) override;
    void collectionViewDidSelectItem(PLTrayCollectionItem& item) override;

    QWidget* mainView() const { return mainView_; }
    QWidget* headerView() const { return headerView_; }
    const std::array<QPointer<QWidget>, 4>& daysViews() const { return daysViews_; }
    const std::array<QPointer<QLabel>, 4>& daysLabels() const { return daysLabels_; }
    QPushButton* settingBtn() const { return settingBtn_; }
    QPushButton* openOrbBtn() const { return openOrbBtn_; }
    PLTrayDiskView* diskView() const { return diskView_; }
    PLTrayNetworkView* networkView() const { return networkView_; }
    PLTrayMemoryView* memoryView() const { return memoryView_; }
    PLTrayCpuView* cpuProportionView() const { return cpuProportionView_; }
    PLTrayRubbishView* rubbishView() const { return rubbishView_; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void initData();
    void initView();
    void addObserver();
    void showAboutMenu(const QPoint& at);

    std::vector<PLTrayAction> actions_;
    std::vector<platform::ObserverToken> observers_;
    QPointer<QWidget> mainView_;
    QPointer<QWidget> headerView_;
    std::array<QPointer<QWidget>, 4> daysViews_;
    std::array<QPointer<QLabel>, 4> daysLabels_;
    QPointer<QPushButton> settingBtn_;
    QPointer<QPushButton> openOrbBtn_;
    QPointer<QMenu> settingsMenu_;
    QPointer<QMenu> aboutMenu_;
    // The action tiles go here; loadView builds it, initView fills it.
    QPointer<QGridLayout> tilesGrid_;
    std::vector<QPointer<PLTrayCollectionItem>> items_;
    PLTrayDiskView* diskView_ = nullptr;
    PLTrayNetworkView* networkView_ = nullptr;
    PLTrayMemoryView* memoryView_ = nullptr;
    PLTrayCpuView* cpuProportionView_ = nullptr;
    PLTrayRubbishView* rubbishView_ = nullptr;
};

}  // namespace menu
