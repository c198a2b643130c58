/*
 * Builds and drives the tray popover's content. loadView creates the widget tree: a header with
 * the main app's name, four digit boxes and a settings button, a grid of five statistic cards, an
 * empty grid for the action tiles and an open button. viewDidLoad then fills the tiles from the
 * fixed action list, styles buttons, shows the day counter and subscribes the cards to the
 * sampling notifications. Tiles report back through the delegate interface, and selecting any tile
 * closes the surrounding window. The settings menu lists only the entries whose site settings are
 * available, and quitting posts a report before terminating.
 */
#include "KXPelorinMenu/Popover/PLTrayMainViewController.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cmath>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/Main/Common/View/RoundedPanel.h"
#include "KXPelorin/Main/Common/WebPage.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinMenu/Popover/QuitAppTipsView.h"
#include "KXPelorinMenu/PopupBox/PLPopBoxWndController.h"
#include "KXPelorinMenu/Update/PLCheckUpdateController.h"
#include "KXPelorinMenu/Views/PLTrayCpuView.h"
#include "KXPelorinMenu/Views/PLTrayDiskView.h"
#include "KXPelorinMenu/Views/PLTrayMemoryView.h"
#include "KXPelorinMenu/Views/PLTrayNetworkView.h"
#include "KXPelorinMenu/Views/PLTrayRubbishView.h"
#include "KXPelorinMenu/Views/PlainWindows.h"
#include "KXPelorin/Main/Update/PLUpdateManager.h"
#include "KXPelorin/Utils/Extension/UserDefaultsExtension.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLAppHandleUtil.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/Settings.h"

namespace menu {

namespace {

// Seconds in one day, for turning the time since first launch into a day count.
constexpr double kSecondsPerDay = 86400.0;

// Event ids passed to PLAppEventTrack::postEvent by the settings menu actions.
enum MenuEvent { feedbackEvent = 24, checkUpdateEvent = 25, forumEvent = 26, quitEvent = 27 };

// A function-local static, so the opener is shared by every controller and can be replaced before
// or after any exists; by default it shows the check-update window for the shared update manager.
std::function<void()>& checkUpdateOpener() {
    static std::function<void()> opener = [] { PLCheckUpdateController::show(PLUpdateManager::shareInstance()); };
    return opener;
}

QString lookup(const char* key) { return QString::fromStdString(Localize::localizedString(key)); }

}  // namespace

// view() is called here so the content exists as soon as the controller does.
PLTrayMainViewController::PLTrayMainViewController() { view(); }

PLTrayMainViewController::~PLTrayMainViewController() = default;

// Replaces the opener for all controllers; an empty function makes checkUpdateAction open nothing
// outside the store build.
void PLTrayMainViewController::setCheckUpdateOpener(std::function<void()> opener) {
    checkUpdateOpener() = std::move(opener);
}

// The root is a translucent holder without margins, so only the rounded panel inside it is
// painted. The QPointer members only observe these widgets; each belongs to its Qt parent.
QWidget* PLTrayMainViewController::loadView() {
    auto* root = new QWidget;
    root->setAttribute(Qt::WA_TranslucentBackground);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);

    auto* main = new RoundedPanel(root, PLColor::pl_color(0x1A2940), 12);
    mainView_ = main;
    rootLayout->addWidget(main);
    // A right click anywhere on the main panel opens the about menu at the click's global
    // position.
    main->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(main, &QWidget::customContextMenuRequested, this,
            [this, main](const QPoint& at) { showAboutMenu(main->mapToGlobal(at)); });
    auto* layout = new QVBoxLayout(main);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new RoundedPanel(main, PLColor::pl_color(0x2D3A53), 8);
    headerView_ = header;
    header->setFixedHeight(48);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 0, 8, 0);
    headerLayout->setSpacing(4);
    // Without a known app name the title is empty text.
    auto* title = new QLabel(QString::fromStdString(NSBundleExtension::pl_mainAppName().value_or("")), header);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 14px; background: transparent;"));
    headerLayout->addWidget(title);
    headerLayout->addStretch();
    // Units first in the array, so the boxes are laid out from the last to the first.
    for (int i = 3; i >= 0; --i) {
        auto* box = new RoundedPanel(header, PLColor::pl_color(0x1A2940), 4);
        box->setFixedSize(20, 28);
        auto* boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        auto* digit = new QLabel(box);
        digit->setAlignment(Qt::AlignCenter);
        digit->setStyleSheet(QStringLiteral("color: #00DA4A; font-size: 16px; background: transparent;"));
        boxLayout->addWidget(digit);
        // Boxes are stored from index 3 down to 0 while being added left to right, so index 0 ends
        // up rightmost: for 127 days, indices 0, 1, 2 hold 7, 2, 1 and the boxes read 1 2 7.
        daysViews_[static_cast<std::size_t>(i)] = box;
        daysLabels_[static_cast<std::size_t>(i)] = digit;
        headerLayout->addWidget(box);
    }
    headerLayout->addSpacing(8);
    settingBtn_ = PLTrayCollectionItem::imageButton(header, QStringLiteral("icon_tray_setting"), QStringLiteral("⋯"));
    settingBtn_->setFixedSize(28, 28);
    connect(settingBtn_, &QPushButton::clicked, this, &PLTrayMainViewController::clickSettingBtn);
    headerLayout->addWidget(settingBtn_);
    layout->addWidget(header);

    // Memory spans both columns of the first row. Row stretches 18:15:9 share spare height, so 420
    // spare pixels split as 180, 150 and 90.
    auto* cards = new QGridLayout;
    cards->setSpacing(8);
    memoryView_ = new PLTrayMemoryView(main);
    cpuProportionView_ = new PLTrayCpuView(main);
    diskView_ = new PLTrayDiskView(main);
    networkView_ = new PLTrayNetworkView(main);
    rubbishView_ = new PLTrayRubbishView(main);
    cards->addWidget(memoryView_, 0, 0, 1, 2);
    cards->addWidget(cpuProportionView_, 1, 0);
    cards->addWidget(diskView_, 1, 1);
    cards->addWidget(networkView_, 2, 0);
    cards->addWidget(rubbishView_, 2, 1);
    cards->setRowStretch(0, 18);
    cards->setRowStretch(1, 15);
    cards->setRowStretch(2, 9);
    // Stretch 1 gives all extra height to the cards, so the tiles and the open button keep their
    // own heights.
    layout->addLayout(cards, 1);

    tilesGrid_ = new QGridLayout;
    tilesGrid_->setSpacing(8);
    tilesGrid_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(tilesGrid_);

    openOrbBtn_ = new QPushButton(QString::fromStdString(NSBundleExtension::pl_mainAppName().value_or("")), main);
    openOrbBtn_->setFixedHeight(36);
    openOrbBtn_->setCursor(Qt::PointingHandCursor);
    connect(openOrbBtn_, &QPushButton::clicked, this, &PLTrayMainViewController::clickOpenOrb);
    layout->addWidget(openOrbBtn_);
    return root;
}

// Order matters: initView builds one tile per entry of actions_, so initData has to run first, and
// the subscriptions are made only once the view is complete.
void PLTrayMainViewController::viewDidLoad() {
    initData();
    initView();
    addObserver();
}

void PLTrayMainViewController::initData() {
    // Fixed texts of the tiles, not looked up.
    actions_ = {
        {QStringLiteral("打开"), QStringLiteral("open"), QStringLiteral("icon_tray_open")},
        {QStringLiteral("快速扫描"), QStringLiteral("fastscan"), QStringLiteral("icon_tray_fastscan")},
        {QStringLiteral("全盘扫描"), QStringLiteral("fullscan"), QStringLiteral("icon_tray_fullscan")},
        {QStringLiteral("卸载"), QStringLiteral("uninstall"), QStringLiteral("icon_tray_uninstall")},
        {QStringLiteral("关于"), QStringLiteral("about"), QStringLiteral("icon_tray_about")},
        {QStringLiteral("检查更新"), QStringLiteral("update"), QStringLiteral("icon_tray_update")},
    };
    trayStatusShow(false);
}

void PLTrayMainViewController::initView() {
    auto* main = mainView_.data();
    constexpr int kColumns = 3;
    // Six actions in three columns make two rows: index 4 goes to row 1, column 1. Each tile is
    // recorded in items_ so a delegate callback can be mapped back to its index.
    for (int index = 0; index < numberOfItems(); ++index) {
        auto* tile = new PLTrayCollectionItem(main);
        tile->setData(actions_[static_cast<std::size_t>(index)]);
        tile->setDelegate(this);
        tilesGrid_->addWidget(tile, index / kColumns, index % kColumns, Qt::AlignCenter);
        items_.emplace_back(tile);
    }
    openOrbBtn_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2D3A53; border-radius: 8px; border: 1px solid rgba(255, 255, 255, 18);"
        " color: white; font-size: 14px; }"));
    handleProtectedDay();
    settingBtn_->setStyleSheet(
        QStringLiteral("QPushButton { background: #1A2940; border: none; border-radius: 4px; color: white; }"));
}

// Each subscription's token is kept in observers_ together with its center. The handlers capture
// this and call the card views with an empty string.
void PLTrayMainViewController::addObserver() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto add = [&](const std::string& name, std::function<void()> handler) {
        observers_.emplace_back(center,
                                center.addObserver(name, [handler](const platform::Notification&) { handler(); }));
    };
    add(Observer::heartBeatNotification, [this] { diskView_->updateData(QString()); });
    add(Observer::networkStatsNotification, [this] { networkView_->updateData(QString()); });
    add(Observer::memoryStatsNotification, [this] { memoryView_->updateData(QString()); });
    add(Observer::processorStatsNotification, [this] { cpuProportionView_->updateData(QString()); });
    add(Observer::processStatsNotification, [this] { memoryView_->updateProcess(QString()); });
}

// Days are rounded up, so any part of a day counts: 103680 seconds since first launch is 1.2 days
// and reads "2". The characters are reversed so index 0 is the units digit, matching daysViews_.
std::vector<QString> PLTrayMainViewController::protectedDays() {
    // Unusable values (not finite, absurdly large) read as none.
    const std::optional<double> firstLaunch = UserDefaultsExtension::getFirstLaunchAppTime();
    // No known first launch shows a single "0".
    if (!firstLaunch) return {QStringLiteral("0")};
    const double now = platform::Clock::current().secondsSince1970();
    const auto days = static_cast<long long>(std::ceil((now - *firstLaunch) / kSecondsPerDay));
    const QString text = QString::number(days);
    std::vector<QString> characters;
    for (auto it = text.crbegin(); it != text.crend(); ++it) characters.emplace_back(*it);
    return characters;
}

// All four boxes are hidden first, then one is shown per character. With more than four characters
// only the lowest four show: 12345 days reads 2345.
void PLTrayMainViewController::handleProtectedDay() {
    for (const auto& box : daysViews_) box->hide();
    const std::vector<QString> days = protectedDays();
    for (std::size_t i = 0; i < days.size() && i < daysViews_.size(); ++i) {
        daysViews_[i]->show();
        daysLabels_[i]->setText(days[i]);
    }
}

// Out-of-range indices give null, and a deleted tile also reads as null through its QPointer.
PLTrayCollectionItem* PLTrayMainViewController::item(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

// The index is not used. The window is closed only when the view sits inside another window; if
// the view is its own top level, nothing closes.
void PLTrayMainViewController::didSelectItem(int) {
    // Every tile only closes the popover.
    if (QWidget* window = view()->window(); window && window != view()) window->close();
}

// A linear search maps the tile to its index; a tile not in items_ is ignored.
void PLTrayMainViewController::collectionViewDidSelectItem(PLTrayCollectionItem& item) {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == &item) return didSelectItem(static_cast<int>(i));
}

// The tips view covers the content's whole rect and is parented to the view, so it is deleted
// along with it.
void PLTrayMainViewController::collectionViewItemQuestionActionPoint(PLTrayCollectionItem&, const QPoint& point) {
    auto* tips = new QuitAppTipsView(view()->rect(), view());
    tips->setTapPoint(point);
    tips->show();
    tips->raise();
}

void PLTrayMainViewController::collectionViewItemCloseActionBtn(PLTrayCollectionItem&, QPushButton*) {}

// The previous menu is deleted later rather than at once, since this can run while that menu is
// still handling its own events; settingsMenu_ then tracks the new one.
void PLTrayMainViewController::clickSettingBtn() {
    PLLog::info("onLaunchSettings enter.");
    if (settingsMenu_) settingsMenu_->deleteLater();
    auto* menu = new QMenu(view());
    settingsMenu_ = menu;
    // Entries that lead to a page of the maker's sites are left out while that site is not set.
    if (WebPage::available("WEB_URL"))
        menu->addAction(lookup("menu.fb"), this, &PLTrayMainViewController::checkFeedbackAction);
    // The update entry is always there outside the store build; in the store build only while a
    // store page is configured.
    if (!PLMacroDefines::isAppStoreVersion() || WebPage::available("STORE_URL"))
        menu->addAction(lookup("menu.cu"), this, &PLTrayMainViewController::checkUpdateAction);
    if (WebPage::available("FORUM_URL"))
        menu->addAction(lookup("menu.forum"), this, &PLTrayMainViewController::bbsAction);
    // The table's "Quit %@", with the companion's own name: only the companion ends.
    menu->addAction(lookup("menu.quit").replace(QStringLiteral("%@"), QApplication::applicationName()), this,
                    &PLTrayMainViewController::quitAction);
    // The anchor is 85 pixels left of the button's right edge and 30 below its top, in the
    // header's coordinates, which is why the button's parent maps it to global.
    const QRect frame = settingBtn_->geometry();
    const QPoint anchor(frame.x() + frame.width() - 85, frame.y() + 30);
    menu->popup(settingBtn_->parentWidget()->mapToGlobal(anchor));
}

void PLTrayMainViewController::checkFeedbackAction() {
    PLLog::info("checkFeedbackAction");
    WebPage::open("Feedback page", "WEB_URL", "/mac/feedback.html");
    PLAppEventTrack::postEvent(feedbackEvent);
}

// The store build opens the store page for the configured app id; otherwise the replaceable opener
// runs if set. The event is posted in both cases.
void PLTrayMainViewController::checkUpdateAction() {
    PLLog::info("checkUpdateAction");
    if (PLMacroDefines::isAppStoreVersion()) {
        openAppStoreDownloadPageWithAppId(platform::Settings::string("STORE_APP_ID"));
    } else if (checkUpdateOpener()) {
        checkUpdateOpener()();
    }
    PLAppEventTrack::postEvent(checkUpdateEvent);
}

void PLTrayMainViewController::bbsAction() {
    PLLog::info("bbsAction");
    WebPage::open("Forum page", "FORUM_URL", "/forum-140-1.html");
    PLAppEventTrack::postEvent(forumEvent);
}

// quit runs at most once: whichever comes first, the report's completion or the timer, terminates,
// and the atomic exchange makes the later call return. The completion is moved onto the main
// queue, so both paths terminate from the main thread.
void PLTrayMainViewController::quitAction() {
    PLLog::info("quitAction");
    // The report goes first: the quit request ends this process too. Waited for, within bounds.
    auto done = std::make_shared<std::atomic<bool>>(false);
    const auto quit = [done] {
        if (done->exchange(true)) return;
        PLAppHandleUtil::terminateWithBundleIdentifer(PLMacroDefines::trayBundleIdentifer());
    };
    PLAppEventTrack::postEvent(quitEvent, [quit] { platform::dispatch::mainQueue()->async(quit); });
    platform::dispatch::mainQueue()->after(std::chrono::milliseconds(kQuitReportWaitMilliseconds), quit);
}

// The page address is STORE_URL followed by "/app/id" and the id; a failed open is only logged.
void PLTrayMainViewController::openAppStoreDownloadPageWithAppId(const std::string& appId) {
    if (!WebPage::open("App Store page", "STORE_URL", "/app/id" + appId)) PLLog::info("Failed to open App Store");
}

// The plain windows are closed before the main app is started.
void PLTrayMainViewController::clickOpenOrb() {
    menu::closePlainWindows();
    PLAppHandleUtil::startAppWithBundleIdentifer(PLMacroDefines::mainBundleIdentifer());
}

// Same pattern as the settings menu. The "%@" in the localised text is replaced by the main app's
// name.
void PLTrayMainViewController::showAboutMenu(const QPoint& at) {
    if (aboutMenu_) aboutMenu_->deleteLater();
    auto* menu = new QMenu(view());
    aboutMenu_ = menu;
    menu->addAction(lookup("menu.about").replace(QStringLiteral("%@"), QString::fromStdString(
                                                                            NSBundleExtension::pl_mainAppName().value_or(""))),
                    this, &PLTrayMainViewController::rightAboutAction);
    menu->popup(at);
}

void PLTrayMainViewController::rightAboutAction() {
    PLLog::info("rightAboutAction");
    PLPopBoxWndController::showAboutBox();
}

}  // namespace menu
