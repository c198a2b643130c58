/*
 * Builds the overview page: a header with the machine's picture, name and system description above
 * disk, network and battery cards and a row of memory and CPU cards. viewDidLoad fills the system
 * description, fetches the model name from the system profiler on a background queue and fills the
 * header back on the main queue, registers for the hardware statistics notifications that refresh
 * the cards, and runs profiler calls to fill its cache. Page resizes go through viewWillLayout to
 * the three layout constraints, then placeContentView sizes the content block, whose own resize
 * lays out the cards. Clicking the model name opens the hardware detail page over the main
 * window's root controller. Event posting and the application-state check come from Dependencies,
 * with defaults filled in by the constructor.
 */
#include "PLOverviewController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>

#include <memory>
#include <utility>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLLayoutConstraint.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Home/Controllers/PLHardwareDetailController.h"
#include "KXPelorin/Main/Home/Model/SystemProfiler.h"
#include "KXPelorin/Main/Home/Views/PLBatteryView.h"
#include "KXPelorin/Main/Home/Views/PLCardLabels.h"
#include "KXPelorin/Main/Home/Views/PLCpuView.h"
#include "KXPelorin/Main/Home/Views/PLDiskView.h"
#include "KXPelorin/Main/Home/Views/PLMemoryView.h"
#include "KXPelorin/Main/Home/Views/PLNetworkView.h"
#include "KXPelorinLib/Hardware/AppleSpecificationsViewModel.h"
#include "KXPelorinLib/Hardware/BatteryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "PLLib/Appearance/PLColor.h"
#include "PLLib/Appearance/PLFont.h"
#include "PLLib/Appearance/PLImage.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

namespace {

// The numbers handed to postEvent: show from viewDidAppear, hardwareDetail after a detail page was
// opened.
enum OverviewEvent { show = 0, hardwareDetail = 1 };

// The page's root view: tells the controller when it is laid out and when it appears.
class PageView : public QWidget {
public:
    std::function<void()> onLayout;
    std::function<void()> onAppear;

protected:
    // A resize, and so every page layout, triggers viewWillLayout.
    void resizeEvent(QResizeEvent*) override {
        if (onLayout) onLayout();
    }
    void showEvent(QShowEvent*) override {
        if (onAppear) onAppear();
    }
};

// The header and the cards inside the centred block.
class ContentView : public QWidget {
public:
    std::function<void()> onLayout;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onLayout) onLayout();
    }
};

}  // namespace

// Matches the lowercased name in this order; "MacBook Pro 14-inch" gives the MacBook Pro picture.
// No name, or a name matching none, gives the plain MacBook picture.
QString PLOverviewController::modelPicture(const std::optional<std::string>& machineName) {
    const QString name = QString::fromStdString(machineName.value_or("")).toLower();
    if (name.contains("imac")) return "icon_overview_imac";
    if (name.contains("mac mini")) return "icon_overview_macmini";
    if (name.contains("macbook pro")) return "icon_overview_macbook_pro";
    if (name.contains("macbook air")) return "icon_overview_macbook_air";
    return "icon_overview_macbook";
}

// No name or an empty one shows the localized "Unknown model"; two spaces are always appended.
QString PLOverviewController::modelTitle(const std::optional<std::string>& machineName) {
    const QString name = machineName && !machineName->empty() ? QString::fromStdString(*machineName)
                                                              : PLCardLabels::overview("Unknown model");
    return name + QStringLiteral("  ");
}

PLOverviewController::PLOverviewController(QObject* parent) : PLOverviewController(Dependencies{}, parent) {}

// Any dependency left empty gets its default, so later calls to both never meet an empty function.
PLOverviewController::PLOverviewController(Dependencies dependencies, QObject* parent)
    : PLBaseViewController(parent), dependencies_(std::move(dependencies)) {
    if (!dependencies_.isApplicationActive)
        dependencies_.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!dependencies_.postEvent) dependencies_.postEvent = [](int event) { PLAppEventTrack::postEvent(event); };
    setObjectName("PLOverviewController");
}

// A profiler run still under way is not waited for: its blocks hold nothing of the page (the
// window goes at exit), and the exit ends the run itself.
PLOverviewController::~PLOverviewController() = default;

QWidget* PLOverviewController::loadView() {
    auto* page = new PageView;
    page->onLayout = [this] { viewWillLayout(); };
    page->onAppear = [this] { viewDidAppear(); };
    auto* content = new ContentView;
    content->setParent(page);
    contentView_ = content;
    // The starting distances are the ones viewWillLayout uses for narrow pages; each later change
    // places the content block again.
    topConstraint_ = new PLLayoutConstraint(40, content);
    leadingConstraint_ = new PLLayoutConstraint(24, content);
    trailingConstraint_ = new PLLayoutConstraint(24, content);
    for (auto* constraint : {topConstraint_, leadingConstraint_, trailingConstraint_})
        constraint->onChange = [this] { placeContentView(); };

    contentImageView_ = new QLabel(content);
    contentImageView_->setScaledContents(true);
    modelNameBtn_ = new QPushButton(content);
    modelNameBtn_->setFlat(true);
    modelNameBtn_->setCursor(Qt::PointingHandCursor);
    modelNameBtn_->setFont(PLFont::boldSystemFont(24));
    modelNameBtn_->setStyleSheet("QPushButton { color: white; border: none; text-align: left; }");
    connect(modelNameBtn_, &QPushButton::clicked, this, [this] { navigateToHardwareInfo(); });
    osName_ = PLCardLabels::label(content, PLFont::systemFont(14), PLColor::pl_color(0xFFFFFF, 0.6));

    diskView_ = new PLDiskView(content);
    networkView_ = new PLNetworkView(content);
    memoryView_ = new PLMemoryView(content);
    cpuView_ = new PLCpuView(content);
    batteryView_ = new PLBatteryView(content);
    // Three cards share the top row when the battery card is shown, otherwise two. With w = 1000
    // and the battery shown, small = (1000 - 32) / 3 = 322, giving x 0, 338 and 676; the second
    // row sits 16 below the first, with half = 492 and the CPU card at x 508. A hidden battery
    // card is still given its place.
    content->onLayout = [this] {
        const int w = contentView_->width();
        contentImageView_->setGeometry(0, 10, 140, 100);
        modelNameBtn_->setGeometry(160, 24, w - 160, 40);
        osName_->setGeometry(160, 70, w - 160, 22);
        const int top = 136;
        const int cards = batteryView_->isHidden() ? 2 : 3;
        const int small = (w - 16 * (cards - 1)) / cards;
        diskView_->setGeometry(0, top, small, 180);
        networkView_->setGeometry(small + 16, top, small, 180);
        batteryView_->setGeometry(2 * (small + 16), top, small, 180);
        const int half = (w - 16) / 2;
        memoryView_->setGeometry(0, top + 196, half, 280);
        cpuView_->setGeometry(half + 16, top + 196, w - half - 16, 280);
    };
    return page;
}

void PLOverviewController::viewDidLoad() {
    initData();
    addObserver();
    preloadProfilerCache();
}

// Runs three profiler data types at once on a concurrent queue and discards their output. The
// program path is captured by copy for each task.
void PLOverviewController::preloadProfilerCache() {
    // Only fills the cache files the hardware page reads; nothing waits for the runs.
    auto queue = platform::dispatch::makeConcurrentQueue("preloadQueue");
    for (const char* type : {"SPHardwareDataType", "SPMemoryDataType", "SPDisplaysDataType"})
        background_.async(queue, [type, program = dependencies_.profilerProgram] {
            (void)SystemProfiler::callSystemProfilerEx(type, program);
        });
}

// The system description is set at once; the profiler call runs on the global queue and only its
// result is brought back.
void PLOverviewController::initData() {
    osName_->setText(QString::fromStdString(AppleSpecificationsViewModel::osDescription()));
    QPointer<PLOverviewController> self(this);
    background_.async(platform::dispatch::globalQueue(), [self, program = dependencies_.profilerProgram] {
        std::optional<std::string> name;
        const auto records = SystemProfiler::parseSystemProfilerOutputData(
            SystemProfiler::callSystemProfiler("SPHardwareDataType", program));
        // If any step is missing (no records, no dictionary, no machine_name, or a non-string) the
        // name stays empty, and the header shows "Unknown model" with the default picture.
        if (!records.empty())
            if (const auto* record = records.front().get<platform::Dict>())
                if (auto it = record->find("machine_name"); it != record->end())
                    if (const auto* text = it->second.get<std::string>()) name = *text;
        platform::dispatch::mainQueue()->async([self, name] {
            // The page may have been deleted while the profiler ran; then nothing is touched.
            if (!self) return;
            self->modelNameBtn_->setText(modelTitle(name));
            self->contentImageName_ = modelPicture(name);
            self->contentImageView_->setPixmap(QPixmap::fromImage(PLImage::named(self->contentImageName_)));
            // Read by the process handler below to decide when the page counts as live.
            self->headerFilled_ = true;
        });
    });
}

void PLOverviewController::addObserver() {
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto add = [&](const std::string& name, std::function<void()> handler) {
        // Each registration's result is kept in observers_ together with the centre.
        observers_.emplace_back(center, center.addObserver(name, [handler](const platform::Notification&) { handler(); }));
    };
    add(Observer::heartBeatNotification, [this] { diskView_->updateData(QString()); });
    add(Observer::networkStatsNotification, [this] { networkView_->updateData(QString()); });
    add(Observer::memoryStatsNotification, [this] { memoryView_->updateData(QString()); });
    add(Observer::processorStatsNotification, [this] { cpuView_->updateData(QString()); });
    add(Observer::batteryStatsNotification, [this] { updateBattery(); });
    add(Observer::processStatsNotification, [this] {
        memoryView_->updateProcess(QString());
        cpuView_->updateProcess(QString());
        // Once: every card and list has had its figures.
        if (headerFilled_ && !liveLogged_) {
            liveLogged_ = true;
            PLLog::info("overview page: live");
        }
    });
}

// Acts only when the battery's presence and the card's visibility disagree: a battery found while
// the card is hidden shows it and lays out again, so the top row goes from two cards to three.
void PLOverviewController::updateBattery() {
    // Shown while the machine has a battery of its own, hidden while it has none.
    const bool present = BatteryStatisticsViewModel::sharedInstance().statistics() != nullptr;
    if (present) batteryView_->updateData(QString());
    if (batteryView_->isHidden() == present) {
        batteryView_->setVisible(present);
        // Runs the content layout directly, since showing or hiding a child does not resize the
        // content block.
        if (auto* content = static_cast<ContentView*>(contentView_.data()); content && content->onLayout)
            content->onLayout();
    }
}

// Nothing is logged or posted while the application is not active.
void PLOverviewController::viewDidAppear() {
    if (!dependencies_.isApplicationActive()) return;
    PLLog::info("🔥: 概览 Overview viewDidAppear func");
    dependencies_.postEvent(show);
}

// Without a root controller nothing opens. The card builder captures the profiler program by copy,
// since it runs later on a worker.
void PLOverviewController::navigateToHardwareInfo() {
    PLViewController* root = MainWindowRegistry::rootController();
    if (!root) return;
    HardwareSpecification::Sources sources;
    sources.profiler = dependencies_.profilerProgram;
    const auto cards = [sources] { return HardwareSpecification::availableSpecificationCardsFrom(sources); };
    // Null while a page is already there: then nothing is posted either.
    if (!PLHardwareDetailController::open(root, cards)) return;
    dependencies_.postEvent(hardwareDetail);
}

void PLOverviewController::viewWillLayout() {
    // Wide pages centre a block of 1,446 points; narrower ones keep fixed margins.
    QWidget* page = view();
    if (!contentView_) return;
    const int width = page->width();
    const int height = page->height();
    const bool visible = page->isVisible();
    if (width > centringWidth) {
        // The top distance centres the block vertically, never below 0, and is animated with the
        // page's visibility passed on. The leading distance is set without animation and the
        // trailing one copies it, so both margins are (width - contentWidth) / 2.
        topConstraint_->animateConstant(std::max(0, (height - contentHeight) / 2), visible);
        const int leading = (width - contentWidth) / 2;
        leadingConstraint_->setConstant(leading);
        trailingConstraint_->setConstant(leadingConstraint_->constant());
    } else {
        topConstraint_->animateConstant(40, visible);
        leadingConstraint_->animateConstant(24, visible);
        trailingConstraint_->animateConstant(24, visible);
    }
    // The width follows the page even when no distance changed.
    placeContentView();
}

// The width is the page width minus both margins, never below 0, and the height is always
// contentHeight. A 1000-wide page with 24-point margins gets a block at x 24, 952 wide.
void PLOverviewController::placeContentView() {
    QWidget* page = view();
    if (!contentView_) return;
    const int leading = leadingConstraint_->constant();
    contentView_->setGeometry(leading, topConstraint_->constant(),
                              std::max(0, page->width() - leading - trailingConstraint_->constant()), contentHeight);
}
