/*
 * Tests the overview page controller in the same live Qt setting. Pure helpers choose the header
 * picture and title from the machine name. Other tests cover content margins and their animators
 * around the 1496-wide limit, the page-view event gated by the activity callback, opening the
 * hardware page once, the battery card following only the machine's own battery, force-quitting a
 * forked child from the memory table, and a full sampling loop over a fixture machine. SetUp turns
 * animation off, gives the fake profiler a machine name and empties the shared process list.
 * loadedPage builds the controller with injected dependencies and waits for the header.
 */
#include "KXPelorin/Main/Home/Controllers/PLOverviewController.h"
#include "KXPelorinLib/Hardware/AppleSpecificationsViewModel.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KXPelorin/Main/Common/AnimationScale.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLLayoutConstraint.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "KXPelorin/Main/Common/View/PLProgressIndicatorBar.h"
#include "KXPelorin/Main/Home/Controllers/PLHardwareDetailController.h"
#include "KXPelorin/Main/Home/FakeProfiler.h"
#include "KXPelorin/Main/Home/Views/PLBatteryView.h"
#include "KXPelorin/Main/Home/Views/PLCpuView.h"
#include "KXPelorin/Main/Home/Views/PLMemoryView.h"
#include "KXPelorin/Main/Home/Views/PLNetworkView.h"
#include "KXPelorinLib/Hardware/BatteryStatisticsViewModel.h"
#include "KXPelorinLib/Hardware/HostFixture.h"
#include "KXPelorinLib/Hardware/Observer.h"
#include "KXPelorinLib/Hardware/ProcessManager.h"
#include "KXPelorinLib/Hardware/ProcessStatisticsViewModel.h"
#include "PLLib/Extension/StringExtension.h"
#include "Platform/RunningApplications.h"
#include "support/FakeClock.h"
#include "support/MainQueue.h"
#include "support/ProcFixture.h"
#include "support/TestEnvironment.h"

using kxptest::FakeClock;
using kxptest::HostFixture;
using kxptest::MainQueue;

namespace {

// A plain 1152×702 view registered as the root controller, so the hardware page has somewhere to
// open.
class Host : public PLViewController {
protected:
    QWidget* loadView() override {
        auto* view = new QWidget;
        view->resize(1152, 702);
        return view;
    }
};

class PLOverviewControllerTest : public testing::Test {
protected:
    void SetUp() override {
        // Scale 0 makes layout changes land at once; the margin test sets it back to 1 to watch
        // the animators.
        AnimationScale::set(0);
        profiler.records("SPHardwareDataType", platform::Array{platform::Dict{{"machine_name", "MacBook Air"}}});
        // The process list is shared across tests, so it is cleared under the manager's own lock
        // before each one.
        std::lock_guard lock(ProcessManager::sharedInstance().lock());
        ProcessManager::sharedInstance().processes().clear();
    }
    void TearDown() override {
        AnimationScale::set(1);
        // Clears the root so a Host destroyed at the end of a test is not left registered.
        MainWindowRegistry::setRootController(nullptr);
    }

    // A controller whose page is loaded, with the header filled.
    std::unique_ptr<PLOverviewController> loadedPage() {
        // Dependencies are the activity callback (reads the fixture's active flag), an event sink
        // appending to events, and the fake profiler's path.
        auto page = std::make_unique<PLOverviewController>(PLOverviewController::Dependencies{
            [this] { return active; }, [this](int event) { events.push_back(event); }, profiler.program()});
        page->view()->resize(1000, 702);
        // The header is filled asynchronously from the profiler run. EXPECT rather than ASSERT
        // lets a timeout still return the page.
        EXPECT_TRUE(MainQueue::runUntil([&] { return page->headerFilled(); }));
        return page;
    }

    // Posts one cycle's notifications with what the view models hold now.
    static void announceCycle() {
        // One cycle: refresh the battery model, let an Observer with no process hooks post its
        // notifications, then drain so the page handles them.
        BatteryStatisticsViewModel::sharedInstance().update();
        Observer observer(Observer::ProcessHooks{});
        observer.reportObservationResults();
        MainQueue::drain();
    }

    kxptest::FakeProfiler profiler;
    std::vector<int> events;
    bool active = true;
};

}  // namespace

// A name containing a longer listed text gets that text's picture, not the picture of a shorter
// text it also contains. Unmatched, empty and absent names fall back to icon_overview_macbook.
TEST(PLOverviewControllerHeader, PictureByTheFirstTextTheNameContains) {
    struct Case {
        std::optional<std::string> name;
        const char* picture;
    } cases[] = {
        {"Mac mini", "icon_overview_macmini"},   {"MacBook Pro", "icon_overview_macbook_pro"},
        {"MacBook", "icon_overview_macbook"},    {"iMac Pro", "icon_overview_imac"},
        {"MacBook Air", "icon_overview_macbook_air"}, {"ThinkPad X1", "icon_overview_macbook"},
        {"", "icon_overview_macbook"},           {std::nullopt, "icon_overview_macbook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)"));
        EXPECT_EQ(PLOverviewController::modelPicture(c.name), c.picture);
    }
    // The title is the name followed by two spaces; an absent or empty name uses the localized
    // unknown text instead.
    EXPECT_EQ(PLOverviewController::modelTitle("MacBook Air"), "MacBook Air  ");
    const QString unknown =
        QString::fromStdString(StringExtension::localized("Unknown model", StringExtension::overview()));
    EXPECT_EQ(PLOverviewController::modelTitle(std::nullopt), unknown + "  ");
    EXPECT_EQ(PLOverviewController::modelTitle(""), unknown + "  ");
}

// The header comes from the profiler run at load. The OS label must equal osDescription() exactly,
// with no doubled or edge blanks.
TEST_F(PLOverviewControllerTest, HeaderFromTheProfilerRunEveryLoad) {
    auto page = loadedPage();
    EXPECT_EQ(page->modelNameBtn()->text(), "MacBook Air  ");
    EXPECT_EQ(page->contentImageName(), "icon_overview_macbook_air");
    EXPECT_FALSE(page->osName()->text().trimmed().isEmpty());
    // The running system names no marketing name: its empty part leaves no second blank.
    EXPECT_EQ(page->osName()->text(), QString::fromStdString(AppleSpecificationsViewModel::osDescription()));
    EXPECT_FALSE(page->osName()->text().contains("  ")) << page->osName()->text().toStdString();
    EXPECT_EQ(page->osName()->text(), page->osName()->text().trimmed());
}

// Empty profiler output leaves no machine name, so the header shows the unknown title and the
// fallback picture.
TEST_F(PLOverviewControllerTest, NoMachineNameShowsTheUnknownText) {
    profiler.output("SPHardwareDataType", "");
    auto page = loadedPage();
    EXPECT_TRUE(page->modelNameBtn()->text().endsWith("  "));
    EXPECT_EQ(page->modelNameBtn()->text(),
              QString::fromStdString(StringExtension::localized("Unknown model", StringExtension::overview())) + "  ");
    EXPECT_EQ(page->contentImageName(), "icon_overview_macbook");
}

// Up to 1496 wide the content keeps 24-point sides and a 40-point top. At 1497 the sides become
// (1497 − 1446) / 2 = 25, giving width 1447, and the top centres the block vertically.
TEST_F(PLOverviewControllerTest, FixedMarginsUpTo1496AndCentredAbove) {
    auto page = loadedPage();
    page->view()->show();
    page->view()->resize(1496, 800);
    EXPECT_EQ(page->contentView()->geometry(), QRect(24, 40, 1496 - 48, PLOverviewController::contentHeight));
    page->view()->resize(1497, 800);
    const int leading = (1497 - 1446) / 2;
    EXPECT_EQ(page->contentView()->geometry(),
              QRect(leading, (800 - PLOverviewController::contentHeight) / 2, 1497 - 2 * leading,
                    PLOverviewController::contentHeight));
}

// Shows that the three margin constraints move differently: the sides jump at once when widening,
// the top animates, and all three animate on the way back.
TEST_F(PLOverviewControllerTest, MarginsMoveThroughTheirAnimatorsAndWideLeadingJumps) {
    AnimationScale::set(1);
    auto page = loadedPage();
    page->view()->resize(1000, 800);
    page->view()->show();
    // The page was resized while hidden, so it took its margins without animating.
    ASSERT_EQ(page->contentView()->geometry().topLeft(), QPoint(24, 40)) << "a hidden page takes its margins at once";

    // Wide: the sides jump to the centred block, the top moves there.
    page->view()->resize(1600, 800);
    // (1600 − 1446) / 2 = 77, so the block is 1600 − 154 = 1446 wide, while the top starts its
    // move from 40.
    const int leading = (1600 - 1446) / 2;
    const int centredTop = (800 - PLOverviewController::contentHeight) / 2;
    EXPECT_EQ(page->contentView()->x(), leading);
    EXPECT_EQ(page->contentView()->width(), 1600 - 2 * leading);
    EXPECT_EQ(page->contentView()->y(), 40);
    QVariantAnimation* top = page->topConstraint()->animation();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(page->leadingConstraint()->animation(), nullptr);
    // Setting the animation's time directly drives it without any clock. Halfway, the top lies
    // strictly between 40 and the centred value; at the end the constraint drops its animator.
    top->setCurrentTime(top->duration() / 2);
    EXPECT_GT(page->contentView()->y(), 40);
    EXPECT_LT(page->contentView()->y(), centredTop);
    top->setCurrentTime(top->duration());
    EXPECT_EQ(page->contentView()->y(), centredTop);
    EXPECT_EQ(page->topConstraint()->animation(), nullptr);

    // Narrow again: every distance moves back through its animator.
    page->view()->resize(1200, 800);
    // The side still reads 77 until its animator runs; finishing all three lands back on the 24/40
    // margins.
    EXPECT_EQ(page->contentView()->x(), leading);
    for (auto* constraint : {page->topConstraint(), page->leadingConstraint(), page->trailingConstraint()}) {
        ASSERT_NE(constraint->animation(), nullptr);
        constraint->animation()->setCurrentTime(constraint->animation()->duration());
    }
    EXPECT_EQ(page->contentView()->geometry(), QRect(24, 40, 1200 - 48, PLOverviewController::contentHeight));
}

// Event 0 is sent only when the view is shown while the callback reports active; a show while
// inactive sends nothing and is not sent late.
TEST_F(PLOverviewControllerTest, PageViewEventOnlyWhileActive) {
    auto page = loadedPage();
    active = false;
    page->view()->show();
    EXPECT_TRUE(events.empty());
    page->view()->hide();
    active = true;
    page->view()->show();
    EXPECT_EQ(events, std::vector<int>{0});
}

// The first click opens the hardware page and sends event 1. The second finds that page still
// open, so no second event follows.
TEST_F(PLOverviewControllerTest, HardwarePageOpensOncePerClickWithItsEvent) {
    Host host;
    host.view()->show();
    MainWindowRegistry::setRootController(&host);
    auto page = loadedPage();
    page->modelNameBtn()->click();
    page->modelNameBtn()->click();
    EXPECT_NE(PLHardwareDetailController::openedIn(&host), nullptr);
    EXPECT_EQ(events, std::vector<int>{1}) << "the second click finds the page open";
}

// A device-scope battery (hidpp_battery_0) does not count as the machine's battery, so the card
// stays hidden. A BAT0 battery shows it at 41230000 / 50000000 = 82.46 %, shown as "82%", and
// removing BAT0 hides it again.
TEST_F(PLOverviewControllerTest, BatteryCardFollowsTheMachinesOwnBattery) {
    HostFixture host;
    host.remove("sys/class/power_supply");
    host.supply("hidpp_battery_0", "type", "Battery").supply("hidpp_battery_0", "scope", "Device");
    host.supply("hidpp_battery_0", "capacity", "40");
    auto page = loadedPage();
    page->view()->show();
    announceCycle();
    EXPECT_TRUE(page->batteryView()->isHidden()) << "a mouse is not the machine's battery";

    host.supply("BAT0", "type", "Battery").supply("BAT0", "status", "Discharging");
    host.supply("BAT0", "energy_now", "41230000").supply("BAT0", "energy_full", "50000000");
    announceCycle();
    EXPECT_FALSE(page->batteryView()->isHidden()) << "the card comes back with a battery";
    EXPECT_EQ(page->batteryView()->progressIndicatorBar()->text(), "82%");

    host.remove("sys/class/power_supply/BAT0");
    announceCycle();
    EXPECT_TRUE(page->batteryView()->isHidden());
}

TEST_F(PLOverviewControllerTest, ForceQuitEndsTheChildAndTakesItsRowOut) {
    // The child only pauses, so it ends only by a signal. It enters the manager as an inserted
    // running application with its live start time.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) pause();
    }
    platform::RunningApplication::Description d;
    d.processIdentifier = child;
    d.localizedName = "Child";
    d.startTime = kxptest::liveStartTime(child);
    platform::RunningApplications::Change change;
    change.kind = platform::RunningApplications::ChangeKind::insertion;
    change.newValue.push_back(std::make_shared<platform::RunningApplication>(d, "/"));
    ProcessManager::sharedInstance().observeValueForKeyPath("runningApplications", change);

    auto page = loadedPage();
    // Filling the table with an empty filter must yield exactly the one child row.
    page->memoryView()->updateProcess(QString());
    ASSERT_EQ(page->memoryView()->tableView()->rows().size(), 1u);
    auto* row = page->memoryView()->tableView()->rows().front();
    ASSERT_TRUE(row->killProcess);
    row->closeAppTask();
    int status = 0;
    // Blocks until the child ends and reaps it; the status must show it was killed by SIGKILL.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // After the kill, the row must be gone from both the table and the view's data array.
    EXPECT_TRUE(page->memoryView()->tableView()->rows().empty());
    EXPECT_TRUE(page->memoryView()->dataArray().empty());
}

// The sampling loop on a fixture machine: /proc and /sys trees, desktop entries, a fake clock.
TEST_F(PLOverviewControllerTest, SamplingLoopFillsTheCardsAndLeavesUsOut) {
    FakeClock clock;
    HostFixture host;
    // Half of the 1048576 kB is free, so the memory card must read 50.0%.
    host.cpu(1000, 0, 400, 20000)
        .meminfo("MemTotal: 1048576 kB\nMemFree: 524288 kB\n")
        .netDev(HostFixture::interface("eth0", 1000, 10, 500, 5));
    host.remove("sys/class/power_supply");
    auto& tree = host.tree();
    // The test's own program gets a desktop entry with a localized name. Since the workspace
    // language is zh_CN, any row for this process would show that name, which the CPU check below
    // rules out.
    tree.file("data/applications/kxpelorin.desktop",
              "[Desktop Entry]\nType=Application\nName=KXPelorin\nName[zh_CN]=概览\nExec=kxpelorin\n");
    const auto addProcess = [&](pid_t pid, const std::string& exe, std::int64_t pages) {
        kxptest::FixtureProcess p;
        p.pid = pid;
        p.comm = exe;
        p.argv = {exe};
        p.exe = "/usr/bin/" + exe;
        p.residentPages = pages;
        kxptest::writeFixtureProcess(tree, p);
    };
    // At 900 pages this process would top the memory ranking, yet the expected list starts with
    // App 6, so the page leaves it out.
    addProcess(::getpid(), "kxpelorin", 900);  // the largest: would rank first
    for (int n = 1; n <= 6; ++n) {
        const std::string exe = "app" + std::to_string(n);
        tree.file("data/applications/" + exe + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=App " + std::to_string(n) + "\nExec=" + exe + "\n");
        // Pids 101–106 hold 10 to 60 pages. Memory rows run largest first and stop at five: App 6
        // down to App 2, with App 1 left off.
        addProcess(100 + n, exe, n * 10);
    }
    // Running applications are read under the fixture root, with desktop entries from its data
    // folder, Exec names resolved in /usr/bin, the current uid and the zh_CN language.
    platform::RunningApplications::Options options;
    options.root = tree.root();
    options.dataDirs = {tree.path("data")};
    options.pathDirs = {"/usr/bin"};
    options.uid = ::getuid();
    options.language = "zh_CN.UTF-8";
    platform::RunningApplications workspace(options);

    auto hooks = Observer::processManagerHooks();
    // The manager registers with the fixture workspace instead of whatever the default hook would
    // use.
    hooks.registerObservation = [&] { ProcessManager::sharedInstance().registerObservation(workspace); };
    auto page = loadedPage();
    page->view()->show();
    int heartBeats = 0;
    // Counts heart-beat notifications, so the wait below lasts at least two sampling cycles.
    platform::ObserverToken counting(platform::NotificationCenter::defaultCenter(),
                                     platform::NotificationCenter::defaultCenter().addObserver(
                                         Observer::heartBeatNotification, [&](const platform::Notification&) { ++heartBeats; }));
    {
        // Scoped so the observer is destroyed once two beats have passed and the queue is drained,
        // before the assertions read the cards.
        Observer observer(hooks);
        observer.startObservation();
        ASSERT_TRUE(MainQueue::runUntil([&] { return heartBeats >= 2; }));
        MainQueue::drain();
    }
    clock.advanceSeconds(10);

    EXPECT_EQ(page->memoryView()->progressValueLabel()->text(), "50.0%");
    EXPECT_EQ(page->networkView()->uploadUnitLabel()->text(), "KB/S");
    EXPECT_TRUE(page->batteryView()->isHidden()) << "no battery in the fixture";
    QStringList memoryNames;
    for (auto* row : page->memoryView()->tableView()->rows()) memoryNames << row->nameLabel()->text();
    EXPECT_EQ(memoryNames, (QStringList{"App 6", "App 5", "App 4", "App 3", "App 2"}));
    ASSERT_EQ(page->cpuView()->tableView()->rows().size(), 5u);
    for (auto* row : page->cpuView()->tableView()->rows()) EXPECT_NE(row->nameLabel()->text(), "概览");
    // Unregisters before the local workspace the manager was registered with goes out of scope.
    ProcessManager::sharedInstance().unregisterObservation();
}
