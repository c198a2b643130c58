/*
 * Drives the large-file page in a window, over a shared operation manager whose shred handler the
 * fixture supplies. That handler records every list of paths it is handed, deletes them only when
 * shredRemoves is set, then calls done and reports success. Each test scans the fixture's four
 * sparse files on the driving clock, then ticks and removes files through the confirm, failed,
 * cleaned and not-found dialogs. Removal is made to fail by rewriting a file after the scan or by
 * locking its folder. The page's event poster and satisfaction prompt are captured, so tests can
 * check event ids, the thread each was posted on, and prompt counts.
 */
#include "KXPelorin/Main/BigFile/Controller/PLBigFileController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListView>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "KXPelorin/CoreServices/BigFile/PLBigFileFilterModel.h"
#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileCleanedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileConfirmView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileDetailCollectionViewItem.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileFailedView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileNotFoundView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileScanResultView.h"
#include "KXPelorin/Main/BigFile/View/PLBigFileStartPageView.h"
#include "KXPelorin/Main/BigFile/View/PLBigTipView.h"
#include "KXPelorin/Main/Common/MainWindowRegistry.h"
#include "KXPelorin/Main/Common/View/PLDialogBox.h"
#include "KXPelorin/Main/Common/View/PLLoadingButton.h"
#include "KXPelorin/Main/Common/View/PLPrimaryButton.h"
#include "PLLib/Appearance/PLLabel.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Layout.h"
#include "Platform/UserDefaults.h"
#include "support/FormFields.h"
#include "support/ScriptedFolderPrompt.h"
#include "support/StatisticsServer.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"
#include "tests/KXPelorin/Main/BigFile/BigFilePageFixture.h"

namespace {

using namespace bigpagetest;
using Status = PLBigFileController::PageStatus;

// One posted event: its id, and whether it was posted on the application's main thread.
struct Event {
    int id;
    bool onMain;
};

// The page in a window, over a manager whose retry handler the test writes.
class PLBigFileControllerTest : public testing::Test {
protected:
    void SetUp() override {
        PLMacroDefines::setIsAppStoreVersion(false);
        bigFileOperationManager::setSharedManager(bigFileOperationManager::create(
            [this](const std::vector<std::string>& paths, std::function<void()> done) {
                {
                    // The mutex guards handed and events, which are written from the handler and
                    // the poster; one event is expected off the main thread.
                    std::lock_guard lock(mutex);
                    handed.push_back(paths);
                }
                // Files are deleted only when a test sets shredRemoves; otherwise the handler only
                // records the paths and reports success.
                if (shredRemoves)
                    for (const auto& p : paths) fs::remove(p);
                done();
                return true;
            }));
        window.resize(1000, 720);
        window.show();
        MainWindowRegistry::setMainWindow(&window);
        page = std::make_unique<PLBigFileController>();
        page->setEventPoster([this](int id) {
            std::lock_guard lock(mutex);
            // Records whether the post happened on the main thread; one test expects that for
            // every id except 11.
            events.push_back({id, QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
        page->setSatisfactionPrompt([this] { ++prompts; });
        page->view()->setParent(&window);
        page->view()->setGeometry(window.rect());
        page->view()->show();
        // Four sparse files are made before each test, and the view model points at their folder.
        makeFiles(scanFolder(), fourFiles());
        PLBigFileViewModel::sharedInstance().setScanPath(scanFolder().string());
    }
    void TearDown() override {
        PLDialogBox::dismiss();
        page.reset();
    }

    std::vector<int> eventIds() {
        std::lock_guard lock(mutex);
        std::vector<int> ids;
        for (const auto& e : events) ids.push_back(e.id);
        return ids;
    }
    // Keeps the last visible match in findChildren order rather than the first.
    template <class T> T* dialog() {
        QWidget* overlay = PLDialogBox::dialog().sheetOverlay();
        if (!overlay || !PLDialogBox::dialog().isUp()) return nullptr;
        T* found = nullptr;
        for (T* v : overlay->findChildren<T*>())
            if (v->isVisible()) found = v;
        return found;
    }
    bool until(const std::function<bool()>& done) { return clock.runUntil(done); }

    void scan() {
        // Clicks scan directly and waits on the driving clock until the page reports scanned.
        page->startPage()->scanButton()->click();
        ASSERT_TRUE(until([&] { return page->pageStatus() == Status::scanned; }));
    }
    // Ticks every file and changes those named after the scan, so their removal fails.
    void tickAllAndChange(const std::set<std::string>& changed) {
        // Ticks every scanned entry; a named file is then rewritten with the same size but one day
        // old, so it no longer matches what the scan saw.
        for (const auto& e : PLBigFileViewModel::sharedInstance().dataArray()) {
            PLBigFileDetailCollectionViewItem::setChecked(e, true);
            if (changed.count(e->fileName())) makeFiles(scanFolder(), {{e->fileName(), e->fileSize(), 1}});
        }
    }
    // Waits for either a failed or a cleaned dialog, so a run where nothing fails also ends; in
    // that case it returns null.
    PLBigFileFailedView* removeUntilFailed() {
        page->detailPage()->cleanButton()->click();
        EXPECT_TRUE(until([&] { return dialog<PLBigFileConfirmView>() != nullptr; }));
        dialog<PLBigFileConfirmView>()->removeButton()->click();
        EXPECT_TRUE(until([&] { return dialog<PLBigFileFailedView>() || dialog<PLBigFileCleanedView>(); }));
        return dialog<PLBigFileFailedView>();
    }

    DrivingClock clock;
    QWidget window;
    std::unique_ptr<PLBigFileController> page;
    std::mutex mutex;
    std::vector<Event> events;
    std::vector<std::vector<std::string>> handed;
    bool shredRemoves = false;
    int prompts = 0;
};

}  // namespace

// movie.mp4 and song.mp3 are changed and fail; the cleaned view's count is those 2, and its size
// is 1,500,000,000, the 300,000,000 and 1,200,000,000 bytes of backup.zip and manual.pdf that were
// removed.
TEST_F(PLBigFileControllerTest, TwoOfFourFailThenCancelShowsTheCleanedViewWithTwoFailed) {
    scan();
    tickAllAndChange({"movie.mp4", "song.mp3"});
    PLBigFileFailedView* failed = removeUntilFailed();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->model()->rowCount(), 2);
    failed->cancelButton()->click();
    ASSERT_TRUE(until([&] { return dialog<PLBigFileCleanedView>() != nullptr; }));
    auto* cleaned = dialog<PLBigFileCleanedView>();
    EXPECT_EQ(cleaned->count(), 2u);
    EXPECT_EQ(cleaned->size(), 1'500'000'000u);
    cleaned->finishButton()->click();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(PLBigFileViewModel::sharedInstance().curFilter()->title(), "Selected") << "the files still on disk";
    EXPECT_EQ(PLBigFileViewModel::sharedInstance().dataArray().size(), 2u);

    // Restart takes the page back to its start state and start page.
    page->detailPage()->restartButton()->click();
    EXPECT_EQ(page->pageStatus(), Status::start);
    EXPECT_TRUE(page->startPage()->isVisible());
    // Five events in order, 8 to 12; every one is posted on the main thread except 11.
    EXPECT_EQ(eventIds(), (std::vector<int>{8, 9, 10, 11, 12}));
    std::lock_guard lock(mutex);
    for (const auto& e : events) EXPECT_EQ(e.onMain, e.id != 11) << e.id;
}

TEST_F(PLBigFileControllerTest, ShredFilesThatRemovesBothShowsTheCleanedViewWithNoneFailed) {
    if (kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "root may delete from a read-only folder";
    const fs::path locked = scanFolder() / "locked";
    makeFiles(locked, {{"film.mkv", 80'000'000, 3}, {"disk.iso", 90'000'000, 3}});
    scan();
    // The folder is made read-only after the scan, so its files are listed but cannot be removed.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    tickAllAndChange({});
    PLBigFileFailedView* failed = removeUntilFailed();
    // Write access is restored before Shred Files, so the handler can delete the files once
    // shredRemoves is set.
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->model()->rowCount(), 2);
    shredRemoves = true;
    // Shred Files hands both failed paths to the handler in one call, which deletes them; none
    // fails, and the size is all six files: 1,630,000,000 plus 170,000,000.
    failed->forceDeleteBtn()->click();
    ASSERT_TRUE(until([&] { return dialog<PLBigFileCleanedView>() != nullptr; }));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(std::set<std::string>(handed[0].begin(), handed[0].end()),
              (std::set<std::string>{(locked / "film.mkv").string(), (locked / "disk.iso").string()}));
    EXPECT_EQ(dialog<PLBigFileCleanedView>()->count(), 0u);
    EXPECT_EQ(dialog<PLBigFileCleanedView>()->size(), 1'800'000'000u);
}

TEST_F(PLBigFileControllerTest, ThePageLogsEachStateItShowsAlsoTheCleaningOfAShredding) {
    // Only log text written after this point is examined.
    const std::size_t before = kxptest::mainLogText().size();
    const auto logged = [&] { return kxptest::mainLogText().substr(before); };
    scan();
    tickAllAndChange({"movie.mp4"});
    PLBigFileFailedView* failed = removeUntilFailed();
    ASSERT_NE(failed, nullptr);
    failed->forceDeleteBtn()->click();  // the changed file is not handed over: failed again
    // Waits for the second remove failed line, the one from the Shred Files attempt.
    ASSERT_TRUE(until([&] { return kxptest::occurrences(logged(), "large-file page: remove failed") == 2; }));
    dialog<PLBigFileFailedView>()->cancelButton()->click();
    ASSERT_TRUE(until([&] { return dialog<PLBigFileCleanedView>() != nullptr; }));
    const std::string log = logged();
    std::size_t at = 0;
    // Each line is searched from just past the previous match, so the lines must appear in this
    // order, with cleaning and remove failed twice; scanning must appear only once.
    for (const char* line : {"large-file page: scanning", "large-file page: result", "large-file page: confirm",
                             "large-file page: cleaning", "large-file page: remove failed", "large-file page: cleaning",
                             "large-file page: remove failed", "large-file page: cleaned"}) {
        const auto found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after " << at;
        at = found + 1;
    }
    EXPECT_EQ(kxptest::occurrences(log, "large-file page: scanning"), 1u);
}

// When every file fails, cancel closes the dialog with no cleaned view and asks for the prompt
// once; all four entries stay ticked, and none is marked failed.
TEST_F(PLBigFileControllerTest, EveryFileFailingCancelClosesTheDialogAndAsksForThePrompt) {
    scan();
    tickAllAndChange({"movie.mp4", "song.mp3", "backup.zip", "manual.pdf"});
    PLBigFileFailedView* failed = removeUntilFailed();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->model()->rowCount(), 4);
    failed->cancelButton()->click();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    EXPECT_EQ(prompts, 1);
    const auto& model = PLBigFileViewModel::sharedInstance();
    EXPECT_EQ(model.dataArray().size(), 4u);
    for (const auto& e : model.dataArray()) {
        EXPECT_TRUE(e->isChecked());
        EXPECT_FALSE(e->isFailed());
    }
}

TEST_F(PLBigFileControllerTest, CompanionRequestStartsAScanOnlyFromTheIdleStartPage) {
    // Posting CheckLargeFiles is how the companion's request reaches the page.
    const auto request = [] { platform::NotificationCenter::defaultCenter().post(PLMacroDefines::NotificationName().CheckLargeFiles); };
    request();
    // The scan has already started when the post returns.
    EXPECT_EQ(page->pageStatus(), Status::scanning);
    EXPECT_TRUE(page->startPage()->isScanning());
    request();  // during the scan: ignored
    ASSERT_TRUE(until([&] { return page->pageStatus() == Status::scanned; }));
    request();  // on the result page: ignored
    EXPECT_EQ(page->pageStatus(), Status::scanned);
    // Only the single scan's events, 8 and 9, are posted; the ignored requests add none.
    EXPECT_EQ(eventIds(), (std::vector<int>{8, 9}));
}

TEST_F(PLBigFileControllerTest, CompanionRequestForAnInaccessibleLocationIsIgnored) {
    // With the sandbox container set and the folder prompt scripted to cancel, the request is
    // dropped: the page stays on start and no event is posted.
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    platform::Layout::setContainerIdentifier("com.orb.solvane.store");
    auto prompt = kxptest::ScriptedFolderPrompt::install();
    prompt->willCancel();
    platform::NotificationCenter::defaultCenter().post(PLMacroDefines::NotificationName().CheckLargeFiles);
    EXPECT_EQ(page->pageStatus(), Status::start);
    EXPECT_FALSE(page->startPage()->isScanning());
    EXPECT_TRUE(eventIds().empty());
    unsetenv("APP_SANDBOX_CONTAINER_ID");
}

TEST_F(PLBigFileControllerTest, AnEmptyScanStoresTheDateAndShowsNotFoundAFailedOneStoresNothing) {
    const auto suite = platform::UserDefaults::suite(PLMacroDefines::userDefaultsSuiteName());
    const std::string key = PLMacroDefines::UserDefaultKey().LastTimeForLargeFileUsage;
    const fs::path empty = kxptest::TestEnvironment::current().home() / "empty";
    fs::create_directories(empty);

    // A missing folder: the scan cannot run, so no date is stored, the tip names the path, and no
    // dialog opens.
    PLBigFileViewModel::sharedInstance().setScanPath((empty / "missing").string());
    page->startPage()->scanButton()->click();
    ASSERT_TRUE(until([&] { return !page->startPage()->isScanning(); }));
    EXPECT_TRUE(suite->object(key).isNull()) << "a scan that could not run is no scan";
    EXPECT_NE(page->startPage()->tipView()->title()->text().toStdString().find("missing"), std::string::npos);
    EXPECT_FALSE(PLDialogBox::dialog().isUp());

    // An existing empty folder scans to nothing: the date stored is within the last 60 seconds of
    // the clock, the not-found dialog opens, and the page stays on start.
    PLBigFileViewModel::sharedInstance().setScanPath(empty.string());
    page->startPage()->scanButton()->click();
    ASSERT_TRUE(until([&] { return dialog<PLBigFileNotFoundView>() != nullptr; }));
    const platform::Value stored = suite->object(key);
    ASSERT_TRUE(stored.is<platform::Date>());
    EXPECT_LE(stored.get<platform::Date>()->secondsSince1970, platform::Clock::current().secondsSince1970());
    EXPECT_GT(stored.get<platform::Date>()->secondsSince1970, platform::Clock::current().secondsSince1970() - 60);
    EXPECT_EQ(page->pageStatus(), Status::start);
    EXPECT_FALSE(page->startPage()->isScanning());
    dialog<PLBigFileNotFoundView>()->finishButton()->click();
    EXPECT_FALSE(PLDialogBox::dialog().isUp());
    // 8 is posted for each of the two scans, and 9 once, after them.
    EXPECT_EQ(eventIds(), (std::vector<int>{8, 8, 9}));
}

TEST_F(PLBigFileControllerTest, WithThePlanJoinedTheFiveEventsReachTheStatisticsHost) {
    kxptest::StatisticsServer statistics;
    kxptest::TlsTestServer& server = statistics.server;
    // Each report's answer is logged on a worker, reading the clock: the test ends after the last,
    // not while one still runs beside the clock's end.
    auto answered = std::make_shared<std::atomic<int>>(0);
    // Events go through the real tracker; the callback holds its own copy of the shared counter,
    // so a late answer still has a live counter to bump.
    page->setEventPoster([answered](int id) { PLAppEventTrack::postEvent(id, [answered] { ++*answered; }); });

    scan();
    // Only the first entry is ticked and none is changed, so removal goes straight to the cleaned
    // view.
    PLBigFileDetailCollectionViewItem::setChecked(PLBigFileViewModel::sharedInstance().dataArray().front(), true);
    page->detailPage()->cleanButton()->click();
    ASSERT_TRUE(until([&] { return dialog<PLBigFileConfirmView>() != nullptr; }));
    dialog<PLBigFileConfirmView>()->removeButton()->click();
    ASSERT_TRUE(until([&] { return dialog<PLBigFileCleanedView>() != nullptr; }));
    dialog<PLBigFileCleanedView>()->finishButton()->click();
    page->detailPage()->restartButton()->click();

    // Five requests, one per event; their status fields must be 8 to 12 in any order.
    ASSERT_TRUE(server.waitForRequests(5));
    std::multiset<std::string> statuses;
    for (const auto& request : server.requests()) statuses.insert(kxptest::formFields(request.query)["status"]);
    EXPECT_EQ(statuses, (std::multiset<std::string>{"8", "9", "10", "11", "12"}));
    EXPECT_TRUE(until([&] { return answered->load() == 5; }));
}

TEST_F(PLBigFileControllerTest, TheContentAreaRunsFromUnderTheTitlesToTheBottomAtEverySize) {
    for (const QSize size : {QSize(1000, 720), QSize(900, 640), QSize(1152, 702)}) {
        page->view()->resize(size);
        // The main view starts 84 pixels down and fills the rest; at 1000 by 720 that is (0, 84,
        // 1000, 636). The scan button's bottom row ends 20 pixels above the bottom, with plus 1
        // because bottomLeft is the last row inside.
        EXPECT_EQ(page->mainView()->geometry(), QRect(0, 84, size.width(), size.height() - 84));
        EXPECT_EQ(page->startPage()->geometry(), page->mainView()->rect());
        const QRect button = page->startPage()->scanButton()->geometry();
        EXPECT_EQ(page->startPage()->mapTo(page->view(), button.bottomLeft()).y() + 1, size.height() - 20);
    }
    scan();
    // After a scan the detail page takes the same rect as the start page.
    EXPECT_EQ(page->detailPage()->geometry(), page->mainView()->rect());
}
