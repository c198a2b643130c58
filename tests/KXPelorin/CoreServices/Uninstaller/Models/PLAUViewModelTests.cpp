/*
 * Tests the uninstaller view model against real folders under each test's home: discovery and
 * merging of applications, search and sort, selection sizes, removal outcomes, Trash watching and
 * Flatpak uninstalls. A Harness builds the model from a real discovery task, a FakeRemoveTask that
 * deletes paths itself, and a FakeElevator. It records the model's events, the page statuses that
 * were replaced and each removal's completion. Most tests fill the model through setOriginApps or
 * scan(), start one operation, then pump the main queue until a condition holds before asserting.
 * Trash tests move files with platform::Trash and either wait for the model's own watcher or hand
 * it a batch of FileEvent values directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../Flatpak/FakeFlatpak.h"
#include "../UninstallFixtures.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakUninstaller.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFilesLoad.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "PLLib/Utility/Localize.h"
#include "PLLib/Utility/PLFSWatcher.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/FileManager.h"
#include "Platform/FileSystemEvents.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Trash.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FakeElevator;
using kxptest::FakeFlatpakProgram;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using testing::ElementsAre;
using testing::IsEmpty;
using Status = PLAUViewModel::PageStatus;
using Process = PLAUViewModel::UninstallProcessStatus;
using SearchType = PLAUViewModel::SearchType;
using SortType = PLAUViewModel::SortType;
using Order = SortType::SortOrder;
using AppList = PLAUViewModel::AppList;
using Type = PLRelatedFileType;

namespace {

// Home folder of the current TestEnvironment; the fixture helpers below build every path they
// write from it.
fs::path home() { return TestEnvironment::current().home(); }

// Removes, in the test's folders, every handed file but the kept ones, and finishes with the
// exception the test chose (or one computed from the list).
class FakeRemoveTask : public PLFileRemoveTask {
public:
    // Paths that are handed in but left on disk, so a test can act out files the task could not
    // delete.
    std::set<std::string> keep;
    // Gives the exception passed to the completion, computed from the handed list; when unset, the
    // run reports success with nullptr.
    std::function<std::shared_ptr<PLTaskException>(const FileList&)> outcome;
    // One vector per call, holding the paths in the order the model handed them; tests compare
    // these to check what the selection produced.
    std::vector<std::vector<std::string>> runs;

private:
    // Both removal routes go to run, so the fake behaves the same whichever route the model picks.
    void removeFilesByRemoveItem(const FileList& list, Completion done) override { run(list, std::move(done)); }
    void removeFilesViaCombine(const FileList& list, Completion done) override { run(list, std::move(done)); }
    // Deletes synchronously but posts the completion to the main queue, so the model sees the
    // result only once a test pumps that queue, as remove() does.
    void run(const FileList& list, Completion done) {
        std::vector<std::string> paths;
        for (const auto& file : list) {
            paths.push_back(file->filePath());
            // remove_all takes whole folders and reports no error for a missing path, so handing a
            // file that is already gone does not throw.
            if (!keep.count(file->filePath())) fs::remove_all(file->filePath());
        }
        runs.push_back(paths);
        // The outcome is built after the deletions, so it may look at the disk state they left.
        auto exception = outcome ? outcome(list) : nullptr;
        platform::dispatch::mainQueue()->async([done = std::move(done), exception] { done(exception); });
    }
};

// Builds an exception with the given code and an optional failed-file list, plus a fixed platform
// error with code 513. OutcomePerExceptionCode expects that code to reappear on each failed file's
// removeError.
std::shared_ptr<PLTaskException> failure(PLTaskErrorCode code, std::optional<PLTaskException::FileList> failed = {}) {
    auto exception = std::make_shared<PLTaskException>(code, "it failed");
    exception->setFailedFiles(std::move(failed));
    exception->setError(platform::Error{"Test", 513, "no permission"});
    return exception;
}

// Records each notification of the three names the model posts, as the part after the name's last
// dot, a space, then the userInfo bundleId. This yields entries such as "Removed com.x.gone".
struct Notifications {
    std::vector<std::string> posted;
    // One registration per notification name, each stored together with the center it was made on.
    std::vector<platform::ObserverToken> tokens;
    Notifications() {
        for (const char* name : {PLAUViewModel::kAppRemovedNotification, PLAUViewModel::kAppListRemovedNotification,
                                 PLAUViewModel::kAppDetailRefreshNotification}) {
            auto& center = platform::NotificationCenter::defaultCenter();
            // The observer captures this, so a Notifications object must keep its address for as
            // long as its observers can fire.
            tokens.emplace_back(center, center.addObserver(name, [this](const platform::Notification& note) {
                // With no dot in the name, rfind gives npos, and npos + 1 wraps to 0, so the whole
                // name is kept.
                posted.push_back(note.name.substr(note.name.rfind('.') + 1) + " " +
                                 note.userInfo.at("bundleId").toString());
            }));
        }
    }
};

// Owns one view model and everything it reports. Tests read the recorded statuses, events and
// completions instead of hooking the model themselves.
struct Harness {
    // A real discovery task; tests drive it through startLoadTask or call setState on it directly.
    std::shared_ptr<PLAppBundleTask> bundleTask = std::make_shared<PLAppBundleTask>();
    std::shared_ptr<FakeRemoveTask> removeTask = std::make_shared<FakeRemoveTask>();
    // Handed to the Flatpak uninstaller; tests set its outcome and read its calls to check
    // requests for administrator rights.
    std::shared_ptr<FakeElevator> elevator = std::make_shared<FakeElevator>();
    // Before the model, which posts into them until it is gone; read through events().
    mutable std::mutex eventsMutex;
    // Raw event codes, in arrival order; read them only through events(), which copies them under
    // the lock.
    std::vector<int> eventList;
    // The status that each reported change replaced, in order; a full scan yields unscanned, then
    // scanning.
    std::vector<Status> previous;
    std::shared_ptr<PLAUViewModel> model;
    // Each removal's exception in completion order; nullptr marks a run that reported success.
    std::vector<std::shared_ptr<PLTaskException>> completions;
    // Counts completions so remove() can wait for the one its own call started.
    int completed = 0;

    // A null remover selects the FakeRemoveTask. Passing a real PLFileRemoveTask makes removals
    // delete for real, and removeTask then sees no runs.
    explicit Harness(std::shared_ptr<PLFileRemoveTask> remover = nullptr) {
        // The store-version flag is forced on for every harness and reset in the destructor, so a
        // test wanting the other edition must clear it after construction.
        PLMacroDefines::setIsAppStoreVersion(true);
        // English, so that messages compared as text in the tests match.
        Localize::setCurrentLanguage("en");
        // The event callback can run off the main thread, which is why it takes eventsMutex before
        // appending.
        model = PLAUViewModel::create(bundleTask, remover ? remover : removeTask,
                                      [this](int event) {
                                          std::lock_guard lock(eventsMutex);
                                          eventList.push_back(event);
                                      },
                                      std::make_shared<PLFlatpakUninstaller>(elevator));
        // Records only the replaced status; the new one is read from pageStatus() when needed.
        model->setPageStatusChanged([this](Status before) { previous.push_back(before); });
        // The model's Trash watch takes hold on its stream's own thread: a move before that goes unseen.
        EXPECT_TRUE(platform::FileSystemEventStream::waitUntilWatching());
    }
    ~Harness() { PLMacroDefines::setIsAppStoreVersion(false); }

    // The related-file load posts its event from its own queue.
    std::vector<int> events() const {
        std::lock_guard lock(eventsMutex);
        return eventList;
    }
    void clearEvents() {
        std::lock_guard lock(eventsMutex);
        eventList.clear();
    }
    // Counts event 21, the code scan() waits for together with the scanned status before it treats
    // the related files as loaded.
    long filesLoadedEvents() const {
        const auto seen = events();
        return std::count(seen.begin(), seen.end(), 21);
    }

    // Discovery and every application's related files, as the page starts them.
    void scan() {
        // Starts discovery; the related-file load follows on its own queue, so both conditions
        // below must be met.
        model->startLoadTask();
        // An ASSERT inside this helper only returns from the helper, so the calling test continues
        // and later checks may fail as a result.
        ASSERT_TRUE(kxptest::MainQueue::runUntil([this] {
            return model->pageStatus() == Status::scanned && filesLoadedEvents() == 1;
        }));
        // Runs whatever main-queue work is still pending so that assertions see a settled list.
        kxptest::MainQueue::drain();
    }
    // Removes what is selected and waits for the completion.
    void remove() {
        // Snapshot of the count, so a second call waits for its own completion rather than
        // returning on the first run's completion.
        const int before = completed;
        // The completion is recorded even when it carries nullptr, so completions also counts the
        // successful runs.
        model->startRemoveTask([this](std::shared_ptr<PLTaskException> exception) {
            completions.push_back(exception);
            ++completed;
        });
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return completed > before; }));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // apps() is the filtered and sorted view; when it is absent, the result is an empty
        // vector, not a failure.
        for (const auto& app : model->apps().value_or(AppList{})) out.push_back(app->displayName());
        return out;
    }
    // Looks in originApps, the unfiltered list, so a search or filter does not hide the
    // application; the first match by display name wins.
    std::shared_ptr<PLAUModel> app(const std::string& name) const {
        for (const auto& each : model->originApps().value_or(AppList{}))
            if (each->displayName() == name) return each;
        // A non-fatal failure, so callers must check the returned pointer before using it.
        ADD_FAILURE() << "no " << name;
        return nullptr;
    }
};

std::shared_ptr<PLAUModel> appAt(const fs::path& bundle) {
    // Wraps an existing bundle folder; nothing about the bundle is loaded here.
    return PLAUModel::create(std::make_shared<PLAppBundleFile>(bundle.string()));
}

std::shared_ptr<PLAUModel> app(const std::string& name, const std::string& id, const std::string& folder = "Applications") {
    // Writes a bundle named name with the identifier id under home/folder (home/Applications by
    // default) and wraps it.
    return appAt(kxptest::writeApp(home() / folder, name, id));
}

std::shared_ptr<PLFileObject> fileAt(const std::string& rel, std::size_t size = 10) {
    // Writes size bytes of 'x', so fileAt("x/pref") gives a 10-byte file; later tests rely on that
    // 10 in their arithmetic.
    FixtureTree(home()).file(rel, std::string(size, 'x'));
    return std::make_shared<PLFileObject>((home() / rel).string());
}

// Display names in list order, for comparison with ElementsAre.
std::vector<std::string> displayNames(const AppList& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app->displayName());
    return out;
}

// Three applications in the macos layout, each with files of its own.
void writeScanHome() {
    kxptest::writeApp(home() / "Applications", "Editor", "com.example.Editor");
    kxptest::writeApp(home() / "Downloads", "Editor", "com.example.Editor");  // a second copy
    kxptest::writeApp(home() / "Applications", "Viewer", "net.example.Viewer");
    kxptest::writeApp(TestEnvironment::current().systemRoot() / "Applications", "Appstore", "com.example.appstore");
    FixtureTree(TestEnvironment::current().systemRoot() / "Applications/Appstore.app").file("Contents/_MASReceipt/receipt");
    FixtureTree(home())
        .file("Library/Preferences/com.example.Editor.plist", std::string(100, 'p'))
        .file("Library/Logs/Viewer/v.log", std::string(50, 'l'));
}

}  // namespace

// Before any scan, originApps is present but empty while apps() is absent; reset(true) later makes
// both absent.
TEST(PLAUViewModel, StartsUnscannedWithAnEmptyList) {
    Harness h;
    EXPECT_EQ(h.model->pageStatus(), Status::unscanned);
    ASSERT_TRUE(h.model->originApps().has_value());
    EXPECT_TRUE(h.model->originApps()->empty());
    EXPECT_FALSE(h.model->apps().has_value());
    EXPECT_EQ(h.model->selectedSize(), 0u);
    EXPECT_EQ(h.model->uninstallProcess(), Process::Idle);
    EXPECT_EQ(h.model->searchType(), SearchType::all());
    // The default sort is checked by its raw value; later tests compare sort types by value
    // instead.
    EXPECT_EQ(h.model->sortType().rawValue(), 0x40);
    EXPECT_EQ(h.model->filesLoadTask(), nullptr);
}

TEST(PLAUViewModel, ScanMergesSortsLoadsAndReportsTheStatusWithThePreviousOne) {
    // The macos layout decides where discovery looks and where the Library/Preferences fixture
    // counts as a preference.
    kxptest::useLayout("macos");
    writeScanHome();
    Harness h;
    h.scan();
    // Two reported changes: unscanned to scanning, then scanning to scanned.
    EXPECT_THAT(h.previous, ElementsAre(Status::unscanned, Status::scanning));
    // One event when discovery delivers its list and one when the related-file load finishes.
    EXPECT_THAT(h.events(), ElementsAre(20, 21));
    // Sorted by name, with the two Editor copies shown as one row.
    EXPECT_THAT(h.names(), ElementsAre("Appstore", "Editor", "Viewer"));
    const auto editor = h.app("Editor");
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isLoaded());
    // The second copy is an extra bundle of the first, which came first in discovery.
    ASSERT_EQ(editor->fileGroups()[0]->files().size(), 2u);
    EXPECT_EQ(editor->file()->filePath(), (home() / "Applications/Editor.app").string());
    EXPECT_EQ(editor->fileGroups()[0]->files()[1]->filePath(), (home() / "Downloads/Editor.app").string());
    ASSERT_EQ(editor->fileGroups().size(), 2u);
    EXPECT_EQ(editor->fileGroups()[1]->groupType(), Type::preference);
    // A status assigned again is not reported again.
    h.model->setPageStatus(Status::scanned);
    EXPECT_EQ(h.previous.size(), 2u);
    // A rescan cancels nothing finished and reloads.
    h.model->reset(true);
    EXPECT_FALSE(h.model->apps().has_value());
    // Events are cleared so the rescan's pair can be compared on its own.
    h.clearEvents();
    h.scan();
    EXPECT_THAT(h.events(), ElementsAre(20, 21));
    EXPECT_THAT(h.names(), ElementsAre("Appstore", "Editor", "Viewer"));
}

TEST(PLAUViewModel, DiscoveryWithoutResultsChangesNothing) {
    Harness h;
    // The task is driven straight to finished without running discovery, so it delivers no
    // applications.
    h.bundleTask->setState(PLTaskStatus::running);
    h.bundleTask->setState(PLTaskStatus::finished);
    // The status stays at scanning and no related-file load is created when discovery brings
    // nothing.
    EXPECT_EQ(h.model->pageStatus(), Status::scanning);
    EXPECT_TRUE(h.model->originApps()->empty());
    EXPECT_EQ(h.model->filesLoadTask(), nullptr);
}

// The page's views follow the model's state: in a debug build a task reporting from a worker stops
// the program where the fault is, instead of letting widgets be touched there.
TEST(PLAUViewModelDeathTest, ATaskReportingOffTheMainThreadIsCaughtInDebugBuilds) {
#ifdef NDEBUG
    // GTEST_SKIP returns from the test, so nothing below runs in a release build.
    GTEST_SKIP() << "assertions are compiled out of this build";
#endif
    // The threadsafe style re-runs the test in a child process, which is needed because the
    // statement under test starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Harness h;
    auto task = h.bundleTask;
    // The second argument is matched against the child's error output, which must name
    // isMainThread.
    EXPECT_DEATH(std::thread([task] { task->setState(PLTaskStatus::running); }).join(), "isMainThread");
    // On the main thread the same report is taken.
    task->setState(PLTaskStatus::running);
    EXPECT_EQ(h.model->pageStatus(), Status::scanning);
}

// Only a leading "com" or "net" segment, matched case-sensitively and followed by a dot or the
// end, is stripped. "com" and "com." give an empty key; "company.x", "Com.vendor" and an empty id
// give none.
TEST(PLAUViewModel, BundleIdKeyWord) {
    struct Case {
        const char* id;
        std::optional<std::string> key;
    } cases[] = {
        {"com.vendor.Editor", "vendor.Editor"}, {"net.vendor.Editor", "vendor.Editor"}, {"org.vendor.Editor", std::nullopt},
        {"com", ""}, {"net", ""}, {"com.", ""}, {"", std::nullopt}, {"Com.vendor", std::nullopt}, {"company.x", std::nullopt},
    };
    // The case's id is streamed after each check so a failure names the identifier that broke.
    for (const auto& c : cases) EXPECT_EQ(PLAUViewModel::bundleIdKeyWord(c.id), c.key) << c.id;
}

// a and b share an id. c keys to "vendor.Editor" as a does. d and e have no key and share the name
// Tool. g and h both key to "". The expected result is that the first of each group survives and
// the others' bundles join its first group in list order.
TEST(PLAUViewModel, MergeByKey) {
    auto a = app("Editor", "com.vendor.Editor"), b = app("Editor", "com.vendor.Editor", "Other");
    auto c = app("Editor Net", "net.vendor.Editor");
    auto d = app("Tool", "org.one.Tool"), e = app("Tool", "org.two.Tool", "Other"), f = app("Thing", "org.three.Thing");
    auto g = app("Com", "com"), h = app("Net", "net");
    // f keeps its own row: it has no key and no other application shares its name.
    const auto merged = PLAUViewModel::mergedSameApps({a, b, c, d, e, f, g, h});
    EXPECT_THAT(merged, ElementsAre(a, d, f, g));
    EXPECT_THAT(a->fileGroups()[0]->files(), ElementsAre(a->file(), b->file(), c->file()));
    EXPECT_THAT(d->fileGroups()[0]->files(), ElementsAre(d->file(), e->file()));
    EXPECT_THAT(g->fileGroups()[0]->files(), ElementsAre(g->file(), h->file()));
}

// Flatpak fixtures give one application installed for both the user and the system; the two
// installations merge into one row.
TEST(PLAUViewModel, FlatpakApplicationsMergeOnlyByTheirIdentifier) {
    kxptest::useLayout("linux");
    Localize::setCurrentLanguage("en");
    kxptest::installFlatpakFixtures();
    const auto installations = PLFlatpakInstallation::installations();
    AppList apps;
    for (const auto& installation : installations)
        for (const auto& each : installation.applications()) apps.push_back(PLAUModel::create(each));
    // A bundle named like a Flatpak application, or with a key equal to its name, stays apart.
    apps.push_back(app("Hello Store", "org.other.Hello"));
    const auto merged = PLAUViewModel::mergedSameApps(apps);
    EXPECT_THAT(displayNames(merged), ElementsAre("Branches", "Hello Store", "org.kxp.Bundled", "System Tool", "Hello Store"));
    const auto& hello = merged[1];
    ASSERT_EQ(hello->fileGroups()[0]->files().size(), 2u);
    // The second file of the merged row is the system installation's copy, which follows the
    // user's.
    EXPECT_EQ(std::dynamic_pointer_cast<PLFlatpakApp>(hello->fileGroups()[0]->files()[1])->installation(),
              PLFlatpakApp::Installation::system);
    EXPECT_EQ(hello->storeName(), "KXP Test Repo");
    EXPECT_TRUE(hello->isStoreApp());
    // The other Flatpak row has no store, unlike the merged one.
    EXPECT_FALSE(merged[2]->isStoreApp());
}

TEST(PLAUViewModel, Search) {
    Harness h;
    auto editor = app("Editor", "com.vendor.Editor"), viewer = app("Straße", "com.other.viewer");
    auto store = app("Store Tool", "com.vendor.storetool");
    // A receipt inside the bundle is what places Store Tool under the appStore filter.
    FixtureTree(home() / "Applications/Store Tool.app").file("Contents/_MASReceipt/receipt");
    h.model->setOriginApps(AppList{editor, viewer, store});
    struct Case {
        SearchType search;
        std::vector<std::string> names;
    } cases[] = {
        {SearchType::all(), {"Editor", "Store Tool", "Straße"}},
        {SearchType::all("VENDOR"), {"Editor", "Store Tool"}},  // the identifier, any case
        {SearchType::all("to"), {"Editor", "Store Tool"}},
        {SearchType::all("STRASSE"), {"Straße"}},              // case folding
        {SearchType::all(" "), {"Store Tool"}},                // blanks are a keyword
        {SearchType::appStore(), {"Store Tool"}},
        {SearchType::appStore("editor"), {}},
        {SearchType::other(), {"Editor", "Straße"}},
        {SearchType::other("viewer"), {"Straße"}},
    };
    for (const auto& c : cases) {
        h.model->setSearchType(c.search);
        // The keyword is streamed so a failing row names its case.
        EXPECT_EQ(h.names(), c.names) << c.search.keyword();
    }
    auto search = SearchType::all("x");
    // changeSelf takes the other value's category but keeps its own keyword, so "x" survives and
    // "ignored" is dropped.
    search.changeSelf(SearchType::appStore("ignored"));
    EXPECT_EQ(search, SearchType::appStore("x"));
    search.setKeyWord("y");
    EXPECT_EQ(search, SearchType::appStore("y"));
}

TEST(PLAUViewModel, Sort) {
    // The fake clock fixes "now", so the dates below are exact offsets from it.
    kxptest::FakeClock clock;  // "now" for the ages
    const double now = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    Harness h;
    // Names differ only in case ("Alpha", "alpha") to show that name order is byte order:
    // uppercase sorts before lowercase.
    auto a = app("beta", "com.x.a"), b = app("Alpha", "com.x.b"), c = app("alpha", "com.x.c"), d = app("Gamma", "com.x.d");
    a->setTotalSize(30), b->setTotalSize(10), c->setTotalSize(30), d->setTotalSize(20);
    a->file()->setLastUsedDate(platform::Date{now - 100});
    b->file()->setLastUsedDate(platform::Date{now - 300});
    c->file()->setLastUsedDate(platform::Date{now + 50});  // a clock set back
    d->file()->setLastUsedDate(platform::Date{now - 1000});
    // A path with no bundle on disk: its display name is the file name, and it has no last-used
    // date.
    auto never = PLAUModel::create(std::make_shared<PLFileObject>("/nonexistent/Never.app"));
    never->setTotalSize(20);
    h.model->setOriginApps(AppList{a, b, c, d, never});
    struct Case {
        SortType sort;
        std::vector<std::string> names;
    } cases[] = {
        {SortType::name(Order::ascend), {"Alpha", "Gamma", "Never.app", "alpha", "beta"}},
        {SortType::name(Order::descend), {"beta", "alpha", "Never.app", "Gamma", "Alpha"}},
        // Equal sizes keep the order they had (here: by name).
        {SortType::size(Order::ascend), {"Alpha", "Gamma", "Never.app", "alpha", "beta"}},
        {SortType::size(Order::descend), {"alpha", "beta", "Gamma", "Never.app", "Alpha"}},
    };
    for (const auto& c : cases) {
        // The sort is set to name ascending before each case so every case starts from the same
        // order, which the stability checks depend on.
        h.model->setSortType(SortType::name(Order::ascend));
        h.model->setSortType(c.sort);
        EXPECT_EQ(h.names(), c.names) << static_cast<int>(c.sort.rawValue());
    }
    // By last use: the undated one counts as now.
    h.model->setSortType(SortType::name(Order::ascend));
    h.model->setSortType(SortType::lastUsedDate(Order::ascend));
    // Ascending runs oldest first: Gamma at now-1000, Alpha at now-300, beta at now-100, Never.app
    // at now, and alpha at now+50 last.
    EXPECT_EQ(h.names(), (std::vector<std::string>{"Gamma", "Alpha", "beta", "Never.app", "alpha"}));
    h.model->setSortType(SortType::lastUsedDate(Order::descend));
    EXPECT_EQ(h.names(), (std::vector<std::string>{"alpha", "Never.app", "beta", "Alpha", "Gamma"}));

    auto sort = SortType::name(Order::descend);
    // changeSelf takes the other value's kind but keeps its own order, so a descending name sort
    // becomes a descending size sort.
    sort.changeSelf(SortType::size(Order::ascend));
    EXPECT_EQ(sort, SortType::size(Order::descend));
    EXPECT_EQ(sort.rawValue(), 0x01);
    EXPECT_EQ(SortType::lastUsedDate(Order::descend).rawValue(), 0x81);
}

TEST(PLAUViewModel, ResetClearsTheSearchAndWithForceTheList) {
    Harness h;
    auto a = app("A", "com.x.a"), b = app("B", "com.x.b");
    h.model->setOriginApps(AppList{a, b});
    h.model->setSearchType(SearchType::other("A"));
    h.model->setSortType(SortType::size(Order::descend));
    h.model->setSelectedSize(5);
    // reset(false) clears only the search; the sort, the list and the selected size stay.
    h.model->reset(false);
    EXPECT_EQ(h.model->searchType(), SearchType::all());
    EXPECT_EQ(h.model->sortType(), SortType::size(Order::descend));
    EXPECT_EQ(h.model->apps()->size(), 2u);
    int told = 0;
    // Registered after the first reset, so told counts only what reset(true) reports.
    h.model->addObserver(PLAUViewModel::kSelectedSize, [&] { ++told; });
    h.model->reset(true);
    // reset(true) drops the list itself (an absent optional, not an empty one), zeroes the
    // selection with exactly one notification, and returns to name ascending and unscanned.
    EXPECT_FALSE(h.model->originApps().has_value());
    EXPECT_FALSE(h.model->apps().has_value());
    EXPECT_EQ(h.model->selectedSize(), 0u);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(h.model->sortType(), SortType::name(Order::ascend));
    EXPECT_EQ(h.model->pageStatus(), Status::unscanned);
}

TEST(PLAUViewModel, UninstallFlowPostsItsEvents) {
    Harness h;
    // Setting Processing twice posts its event twice. Going to Idle posts nothing, and Processed
    // posts a different code.
    h.model->setUninstallProcess(Process::Processing);
    h.model->setUninstallProcess(Process::Processing);
    h.model->setUninstallProcess(Process::Idle);
    h.model->setUninstallProcess(Process::Processed);
    EXPECT_THAT(h.events(), ElementsAre(22, 22, 23));
    EXPECT_EQ(h.model->uninstallProcess(), Process::Processed);
}

// An application with its bundle, a preference and a log, all selected.
struct Selected {
    std::shared_ptr<PLAUModel> model;
    std::shared_ptr<PLFileObject> pref, log;
    Selected(const std::string& name, const std::string& id) {
        model = app(name, id);
        pref = fileAt(name + "/pref", 100);
        log = fileAt(name + "/log", 1000);
        model->addRelatedFile(pref, Type::preference);
        model->addRelatedFile(log, Type::logs);
        // Set last, so the flag also reaches the two groups just added.
        model->setSelectFlag(1);
    }
};

TEST(PLAUViewModel, SuccessfulRemovalMarksWhatWasShownAndCountsThisRun) {
    Harness h;
    // Three applications; viewer has its log unselected and idle is unselected after listing, so
    // only two take part.
    Selected editor("Editor", "com.x.editor"), viewer("Viewer", "com.x.viewer"), idle("Idle", "com.x.idle");
    viewer.model->group(Type::logs)->setSelectFlag(0);  // viewer: mixed
    h.model->setOriginApps(AppList{editor.model, viewer.model, idle.model});
    // Done after setOriginApps to show that a change of flag made later is still respected by
    // selectedApps.
    idle.model->setSelectFlag(0);
    ASSERT_THAT(displayNames(*h.model->selectedApps()), ElementsAre("Editor", "Viewer"));
    h.remove();
    ASSERT_EQ(h.removeTask->runs.size(), 1u);
    // Paths go application by application, bundle first, then each group's selected files;
    // viewer's unselected log is absent.
    EXPECT_EQ(h.removeTask->runs[0],
              (std::vector<std::string>{editor.model->file()->filePath(), editor.pref->filePath(), editor.log->filePath(),
                                        viewer.model->file()->filePath(), viewer.pref->filePath()}));
    EXPECT_TRUE(editor.log->isRemoved());
    EXPECT_FALSE(viewer.log->isRemoved());
    EXPECT_TRUE(fs::exists(viewer.log->filePath()));
    EXPECT_THAT(h.completions, ElementsAre(nullptr));
    EXPECT_EQ(h.model->removedAppCount(), 2);
    // The size adds the bundles, both 100-byte preferences (200) and editor's 1000-byte log.
    EXPECT_EQ(h.model->removedSize(), editor.model->file()->fileSize() + 200 + 1000 + viewer.model->file()->fileSize());
    EXPECT_TRUE(h.model->someFileHasRemoved());
    EXPECT_THAT(*h.model->removeExceptionApps(), IsEmpty());
    // A second run counts only its own removals; what is already removed is not handed again.
    viewer.log->setIsSelected(true);
    h.remove();
    EXPECT_EQ(h.removeTask->runs[1], (std::vector<std::string>{viewer.log->filePath()}));
    // Viewer was already counted in the first run, so the second run adds no application and
    // exactly 1000 bytes.
    EXPECT_EQ(h.model->removedAppCount(), 0);
    EXPECT_EQ(h.model->removedSize(), 1000u);
}

TEST(PLAUViewModel, OutcomePerExceptionCode) {
    // Indexes into files below, so each case can name the bundle, the preference and the log.
    enum Part { bundle, pref, log };
    struct Case {
        const char* name;
        std::optional<PLTaskErrorCode> code;
        bool withFailedFiles;
        // kept decides what the fake leaves on disk; removed and failed are the marks the model is
        // expected to set.
        std::set<Part> kept;  // left on disk by the task
        std::set<Part> removed, failed;
    } cases[] = {
        {"success", std::nullopt, false, {}, {bundle, pref, log}, {}},
        {"some failed", PLTaskErrorCode::removeFailed, true, {pref}, {bundle, log}, {pref}},
        {"some failed, unnamed", PLTaskErrorCode::removeFailed, false, {pref}, {}, {}},
        // The whole run failed, but the disk shows what went.
        {"script failed", PLTaskErrorCode::scriptFailed, false, {bundle, log}, {pref}, {bundle, log}},
        {"refused", PLTaskErrorCode::authCancelled, false, {bundle, pref, log}, {}, {}},
    };
    // A fresh Harness per case, so counts and completions do not carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        Selected editor("Editor", "com.x.editor");
        const std::shared_ptr<PLFileObject> files[] = {editor.model->file(), editor.pref, editor.log};
        h.model->setOriginApps(AppList{editor.model});
        for (auto part : c.kept) h.removeTask->keep.insert(files[part]->filePath());
        // The lambda reads c by reference, which holds because the Harness and its task end with
        // this iteration.
        h.removeTask->outcome = [&](const PLFileRemoveTask::FileList&) -> std::shared_ptr<PLTaskException> {
            if (!c.code) return nullptr;
            if (!c.withFailedFiles) return failure(*c.code);
            return failure(*c.code, PLTaskException::FileList{editor.pref});
        };
        h.remove();
        std::uint64_t removedSize = 0;
        for (auto part : {bundle, pref, log}) {
            EXPECT_EQ(files[part]->isRemoved(), c.removed.count(part) == 1) << part;
            EXPECT_EQ(files[part]->removeError().has_value(), c.failed.count(part) == 1) << part;
            if (c.removed.count(part)) removedSize += files[part]->fileSize();
        }
        // Each failed file carries the platform error that failure() attached, code 513.
        for (auto part : c.failed) EXPECT_EQ(files[part]->removeError()->code, 513) << part;
        EXPECT_EQ(h.model->removeExceptionFileCount(), static_cast<std::int64_t>(c.failed.size()));
        EXPECT_EQ(h.model->removeExceptionApps()->size(), c.failed.empty() ? 0u : 1u);
        EXPECT_EQ(h.model->someFileHasRemoved(), !c.removed.empty());
        EXPECT_EQ(h.model->removedSize(), removedSize);
        // An application counts as removed only when its bundle is.
        EXPECT_EQ(h.model->removedAppCount(), c.removed.count(bundle) ? 1 : 0);
        ASSERT_EQ(h.completions.size(), 1u);
        // The completion passes on the task's exception, compared here by code, or nullptr on
        // success.
        EXPECT_EQ(h.completions[0] ? std::optional(h.completions[0]->code()) : std::nullopt, c.code);
    }
}

TEST(PLAUViewModel, EntirelySelectedApplicationIsSizedByWhatIsLeft) {
    Harness h;
    Selected editor("Editor", "com.x.editor");
    h.model->setOriginApps(AppList{editor.model});
    // Only the preference survives, so after the run the application's total is that file's 100
    // bytes.
    h.removeTask->keep = {editor.pref->filePath()};
    h.removeTask->outcome = [&](const PLFileRemoveTask::FileList&) {
        return failure(PLTaskErrorCode::removeFailed, PLTaskException::FileList{editor.pref});
    };
    h.remove();
    // Recomputing the selection after the failed run must count only what is left, not the full
    // original size.
    h.model->selectedSizeChanged();
    EXPECT_EQ(editor.model->totalSize(), 100u);
    EXPECT_EQ(h.model->selectedSize(), 100u);
}

TEST(PLAUViewModel, MergedCopiesBothRemovedCountTwo) {
    Harness h;
    auto editor = app("Editor", "com.x.editor");
    auto copy = app("Editor", "com.x.editor", "Other");
    const auto merged = PLAUViewModel::mergedSameApps({editor, copy});
    h.model->setOriginApps(merged);
    // Selecting the merged row selects both bundles in its first group.
    editor->setSelectFlag(1);
    h.remove();
    // Each removed bundle of a merged row counts as an application, so two copies give two.
    EXPECT_EQ(h.model->removedAppCount(), 2);
}

TEST(PLAUViewModel, RemovalWithoutAListDoesNothing) {
    Harness h;
    // With no list, startRemoveTask returns before starting the task, so the completion never
    // runs.
    h.model->setOriginApps(std::nullopt);
    bool called = false;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException>) { called = true; });
    kxptest::MainQueue::drain();
    EXPECT_FALSE(called);
    EXPECT_TRUE(h.removeTask->runs.empty());
    // Another user's run of the shared task is not ours to mark.
    h.removeTask->setFiles(PLFileRemoveTask::FileList{});
    h.removeTask->startTask();
    kxptest::MainQueue::drain();
    EXPECT_FALSE(called);
}

TEST(PLAUViewModel, RemoveDataDropsWhatWentAndRecomputesTheFlags) {
    Harness h;
    Notifications notes;
    Selected gone("Gone", "com.x.gone"), partly("Partly", "com.x.partly");
    auto sameIdUnselected = app("Gone", "com.x.gone", "Elsewhere");
    h.model->setOriginApps(AppList{gone.model, partly.model, sameIdUnselected});
    // Gone loses all its files, and Partly loses its log; Partly's preference is given an error
    // instead.
    for (const auto& file : {gone.model->file(), gone.pref, gone.log, partly.log}) file->setIsRemoved(true);
    partly.pref->setRemoveError(platform::Error{"Test", 1, "failed"});
    h.model->removeData();
    // Gone leaves the list, while its unselected copy with the same identifier stays and ends up
    // last.
    EXPECT_THAT(displayNames(*h.model->originApps()), ElementsAre("Partly", "Gone"));
    EXPECT_EQ(h.model->originApps()->back(), sameIdUnselected);
    // Partly: its log group went whole; the bundle and the failed preference stay selected.
    std::vector<Type> types;
    for (const auto& group : partly.model->fileGroups()) types.push_back(group->groupType());
    // A group whose files have all been removed is dropped; the group with the failed file
    // remains.
    EXPECT_THAT(types, ElementsAre(Type::binary, Type::preference));
    EXPECT_EQ(partly.model->selectFlag(), 1);
    EXPECT_TRUE(partly.pref->isSelected());
    // Gone posts a removal and Partly a detail refresh, in list order.
    EXPECT_THAT(notes.posted, ElementsAre("Removed com.x.gone", "Refresh com.x.partly"));
}

TEST(PLAUViewModel, FileChangesForTheInterfaceDropEveryCopyOfAGoneApplication) {
    Harness h;
    Notifications notes;
    auto gone = app("Gone", "com.x.gone"), copy = app("Gone", "com.x.gone", "Elsewhere"), stays = app("Stays", "com.x.stays");
    auto pref = fileAt("stays/pref");
    stays->addRelatedFile(pref, Type::preference);
    h.model->setOriginApps(AppList{gone, copy, stays});
    // Only one copy's bundle is removed, yet every copy sharing the identifier leaves the list.
    gone->file()->setIsRemoved(true);
    pref->setIsRemoved(true);
    stays->group(Type::preference)->setSelectFlag(1);
    // Called without an identifier, it posts only the list reload and no separate refresh.
    h.model->listenFileChangeForUI();
    EXPECT_THAT(displayNames(*h.model->originApps()), ElementsAre("Stays"));
    EXPECT_EQ(stays->group(Type::preference)->selectFlag(), 0);  // all its files are gone
    // One reload of the list, which shows the detail afresh too.
    EXPECT_THAT(notes.posted, ElementsAre("Removed com.x.gone"));
    notes.posted.clear();
    // Nothing left the list: one detail reload.
    pref->setIsRemoved(false);
    // With an identifier and nothing leaving the list, the only thing posted is a refresh for that
    // application.
    h.model->listenFileChangeForUI("com.x.stays");
    EXPECT_THAT(notes.posted, ElementsAre("Refresh com.x.stays"));
}

// The Trash module of the linux layout, for real: moves into the Trash and back.
struct TrashScene {
    Harness h;
    Notifications notes;
    std::shared_ptr<PLAUModel> editor = app("Editor", "com.x.editor");
    std::shared_ptr<PLFileObject> pref = fileAt("editor/pref");
    fs::path trash;

    TrashScene() {
        kxptest::useLayout("linux");
        // The Trash folder of the layout now in use; tests do not read it, but its value fixes
        // where trashIt's moves land.
        trash = PLFilePaths::shared().systemTrash();
        editor->addRelatedFile(pref, Type::preference);
        h.model->setOriginApps(AppList{editor});
    }
    // Returns where the item landed in the Trash, or an empty path with a failed expectation.
    fs::path trashIt(const fs::path& path) {
        auto moved = platform::Trash::trash(path);
        EXPECT_TRUE(moved) << path;
        return moved ? *moved : fs::path();
    }
    // Builds one batch from the paths, each with flag 0x800 and ids counting up from 1, and
    // delivers it as the watcher would.
    void events(const std::vector<fs::path>& paths) {
        std::vector<FileEvent> batch;
        std::uint64_t id = 1;
        for (const auto& path : paths) batch.emplace_back(path.string(), 0x800, id++);
        h.model->trashEventsReceived(batch);
    }
};

TEST(PLAUViewModel, TrashWatcherMarksAnApplicationMovedToTheTrashAndBack) {
    TrashScene s;
    // The move is real, so the model's own watcher reports it; the test waits for the bundle's
    // mark.
    const fs::path inTrash = s.trashIt(s.editor->file()->filePath());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return s.editor->file()->isRemoved(); }));
    // A moved bundle with related files left only refreshes the detail; the row stays.
    EXPECT_THAT(s.notes.posted, ElementsAre("Refresh com.x.editor"));
    EXPECT_THAT(displayNames(*s.h.model->originApps()), ElementsAre("Editor"));
    // Renaming back out of the Trash must clear the mark again.
    fs::rename(inTrash, s.editor->file()->filePath());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !s.editor->file()->isRemoved(); }));
    s.trashIt(s.editor->file()->filePath());
    s.trashIt(s.pref->filePath());
    // Once both the bundle and the preference are gone, the application leaves the list.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return s.h.model->originApps()->empty(); }));
    EXPECT_EQ(s.notes.posted.back(), "Removed com.x.editor");
}

TEST(PLAUViewModel, AnUnrelatedRenameDoesNotHideTheNextEventOfItsBatch) {
    TrashScene s;
    // An unrelated file enters the Trash first, so its event comes before the editor's in the
    // batch.
    const fs::path unrelated = s.trashIt(fileAt("notes.txt")->filePath());
    // Another "Editor.app" was trashed before: ours enters the Trash under another name.
    s.trashIt(kxptest::writeApp(home() / "old", "Editor", "com.x.old"));
    const fs::path renamed = s.trashIt(s.editor->file()->filePath());
    ASSERT_NE(renamed.filename(), "Editor.app");
    kxptest::MainQueue::drain();
    // The watcher already handled the move; the mark is undone so the batch below must set it
    // again on its own.
    s.editor->file()->setIsRemoved(false);  // as if the watcher had not run yet
    s.notes.posted.clear();
    // The unrelated event must not stop the batch from reaching the renamed bundle's event.
    s.events({unrelated, renamed});
    EXPECT_TRUE(s.editor->file()->isRemoved());
    // Only the item matching the event is marked; the editor's preference stays on disk.
    EXPECT_FALSE(s.pref->isRemoved());
    EXPECT_THAT(s.notes.posted, ElementsAre("Refresh com.x.editor"));
}

TEST(PLAUViewModel, ATrashEventBatchRecomputesOnceAndReloadsTheDetailOnce) {
    TrashScene s;
    // Four more applications, all listed and selected; as the list's rows do, a change of an
    // application's flag resizes the selection.
    AppList apps{s.editor};
    std::vector<std::shared_ptr<PLFileObject>> prefs{s.pref};
    for (const std::string name : {"Alpha", "Beta", "Gamma", "Delta"}) {
        auto other = app(name, "com.x." + name);
        prefs.push_back(fileAt(name + "/" + name + ".conf"));
        other->addRelatedFile(prefs.back(), Type::preference);
        apps.push_back(other);
    }
    s.h.model->setOriginApps(apps);
    std::weak_ptr<PLAUViewModel> page = s.h.model;
    for (const auto& each : apps)
        each->setSelectStateChanged([page](std::int64_t) {
            if (auto model = page.lock()) model->selectedSizeChanged();
        });
    // The editor's preference and Gamma's settings go to the Trash; the watcher's own handling
    // of the moves runs first and is undone, then the two arrive as one batch.
    const fs::path editorPref = s.trashIt(s.pref->filePath());
    const fs::path gammaSettings = s.trashIt(prefs[3]->filePath());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return s.pref->isRemoved() && prefs[3]->isRemoved(); }));
    kxptest::MainQueue::drain();
    // Both marks and all selections are undone so the batch's effects can be counted from a clean
    // start.
    for (const auto& each : prefs) each->setIsRemoved(false);
    for (const auto& each : apps) each->setSelectFlag(1);
    s.notes.posted.clear();
    int sized = 0;
    // Counts selected-size notifications; one batch must give exactly one, however many
    // applications it touches.
    const auto token = s.h.model->addObserver(PLAUViewModel::kSelectedSize, [&sized] { ++sized; });

    // The batch must print nothing to standard output.
    testing::internal::CaptureStdout();
    s.events({editorPref, gammaSettings});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    s.h.model->removeObserver(token);

    EXPECT_THAT(s.notes.posted, ElementsAre("Refresh com.x.editor"));
    EXPECT_EQ(sized, 1);
    std::uint64_t left = 0;
    for (const auto& each : apps) {
        const bool touched = each == s.editor || each->displayName() == "Gamma";
        EXPECT_EQ(each->group(Type::preference)->selectFlag(), touched ? 0 : 1) << each->displayName();
        // Touched applications show the mixed flag 2: their bundles stay selected while the
        // preference group drops to 0.
        EXPECT_EQ(each->selectFlag(), touched ? 2 : 1) << each->displayName();
        for (const auto& group : each->fileGroups())
            for (const auto& file : group->files())
                if (file->isSelected() && !file->isRemoved()) left += file->fileSize();
    }
    // The selection equals the sum of what is selected and not removed, checked against each
    // file's own size.
    EXPECT_EQ(s.h.model->selectedSize(), left);
    // Neither application leaves the list, because each still has its bundle.
    EXPECT_THAT(displayNames(*s.h.model->originApps()), ElementsAre("Editor", "Alpha", "Beta", "Gamma", "Delta"));
}

TEST(PLAUViewModel, DuringAnUninstallTheTrashOnlyMarksOrTellsTheSandboxedEdition) {
    TrashScene s;
    // While an uninstall is processing, a move into the Trash is marked but no notification is
    // posted.
    s.h.model->setUninstallProcess(Process::Processing);
    const fs::path inTrash = s.trashIt(s.pref->filePath());
    s.events({inTrash});
    EXPECT_TRUE(s.pref->isRemoved());
    EXPECT_THAT(s.notes.posted, IsEmpty());
    fs::rename(inTrash, s.pref->filePath());
    // The test expects that with this variable set the item is not marked and a removal is posted;
    // the variable is unset right after so later tests are unaffected.
    setenv("APP_SANDBOX_CONTAINER_ID", "com.orb.solvane.store", 1);
    s.events({inTrash});
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_FALSE(s.pref->isRemoved());
    EXPECT_THAT(s.notes.posted, ElementsAre("Removed com.x.editor"));
    // Events without the rename flag are not looked at.
    s.notes.posted.clear();
    s.h.model->setUninstallProcess(Process::Idle);
    // Flag 0x100 lacks the rename flag, so this event is ignored even with the model idle.
    s.h.model->trashEventsReceived({FileEvent(inTrash.string(), 0x100, 9)});
    EXPECT_THAT(s.notes.posted, IsEmpty());
}

// Counts the openings of the watched folders: a walk opens each folder it reads.
class FolderOpens {
public:
    // Nonblocking, so taken() can read until the queue is empty instead of waiting for more
    // events.
    explicit FolderOpens(const std::vector<fs::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        for (const auto& folder : folders) EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0) << folder;
    }
    ~FolderOpens() { ::close(fd_); }
    FolderOpens(const FolderOpens&) = delete;
    FolderOpens& operator=(const FolderOpens&) = delete;

    // The openings since the last call (the kernel queues them as they happen).
    int taken() {
        // Aligned for inotify_event so the cast below reads from a properly aligned address.
        alignas(inotify_event) char buffer[4096];
        int opens = 0;
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++opens;
                // Each record is a fixed header plus len bytes of padded name, so the next record
                // starts right after both.
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int fd_;
};

// What the application adds to the selection's size now, every item measured afresh.
std::uint64_t measuredAfresh(const PLAUModel& app) {
    std::uint64_t size = 0;
    for (const auto& group : app.fileGroups())
        for (const auto& file : group->files())
            if (file->isSelected() && !file->isRemoved())
                size += NSFileManagerExtension::pl_fileSizeAtPath(file->filePath());
    return size;
}

TEST(PLAUViewModel, AnItemBackFromTheTrashIsMeasuredAgain) {
    TrashScene s;
    struct Case {
        std::shared_ptr<PLFileObject> item;
        std::function<void(const fs::path& inTrash)> grow;
        std::uint64_t before, after;
    };
    FixtureTree(home()).dir("editor/data");
    // A data folder that grows from 0 to 300 bytes while it is in the Trash, and a 10-byte file
    // replaced there by a 1000-byte one.
    const std::vector<Case> cases{
        {std::make_shared<PLFileObject>((home() / "editor/data").string()),
         [](const fs::path& inTrash) { FixtureTree(inTrash).file("cache.bin", std::string(300, 'c')); }, 0, 300},
        {fileAt("editor/settings", 10),
         [](const fs::path& inTrash) { FixtureTree(inTrash.parent_path()).file(inTrash.filename().string(), std::string(1000, 's')); },
         10, 1000},
    };
    for (const auto& c : cases) s.editor->addRelatedFile(c.item, Type::applicationSupport);
    s.h.model->setOriginApps(AppList{s.editor});
    s.editor->setSelectFlag(1);
    // Sizes the selection once, as a load does, so the starting total matches a fresh measure.
    s.h.model->selectedSizeChanged();  // measured, as a load does
    ASSERT_EQ(s.h.model->selectedSize(), measuredAfresh(*s.editor));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->filePath());
        EXPECT_EQ(c.item->fileSize(), c.before);
        // Into the Trash, filled there, and put back by hand.
        const fs::path inTrash = s.trashIt(c.item->filePath());
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return c.item->isRemoved(); }));
        c.grow(inTrash);
        // Moving it back must measure it again, not reuse the size taken before it left.
        fs::rename(inTrash, c.item->filePath());
        ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !c.item->isRemoved(); }));
        EXPECT_EQ(c.item->fileSize(), c.after);
        EXPECT_EQ(s.h.model->selectedSize(), measuredAfresh(*s.editor));
    }
}

TEST(PLAUViewModel, AnEmptyDataFolderThatFillsCountsInTheSelectionAndTheRemoval) {
    TrashScene s;
    // The editor and an application the event does not name, each with an empty data folder.
    auto alpha = app("Alpha", "com.x.alpha");
    // Alpha's folder holds only an empty subfolder, so both folders measure 0 after the first
    // sizing.
    FixtureTree(home()).dir("editor/data").dir("alpha/data/cache");
    const auto editorData = std::make_shared<PLFileObject>((home() / "editor/data").string());
    const auto alphaData = std::make_shared<PLFileObject>((home() / "alpha/data").string());
    s.editor->addRelatedFile(editorData, Type::applicationSupport);
    alpha->addRelatedFile(alphaData, Type::applicationSupport);
    const AppList apps{s.editor, alpha};
    s.h.model->setOriginApps(apps);
    for (const auto& each : apps) each->setSelectFlag(1);
    s.h.model->selectedSizeChanged();  // measured, as a load does
    ASSERT_EQ(editorData->fileSize(), 0u);
    ASSERT_EQ(alphaData->fileSize(), 0u);
    const std::uint64_t before = s.h.model->selectedSize();

    // The programs write their data while the page is open; then the editor's preference goes
    // to the Trash, and the selection is summed again.
    FixtureTree(home()).file("editor/data/state.db", std::string(120, 'd')).file("alpha/data/cache/blob", std::string(300, 'b'));
    s.trashIt(s.pref->filePath());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return s.pref->isRemoved(); }));
    EXPECT_EQ(editorData->fileSize(), 120u);  // what the detail's row shows
    EXPECT_EQ(alphaData->fileSize(), 300u);
    EXPECT_EQ(alpha->totalSize(), measuredAfresh(*alpha));  // what the list's row shows
    const std::uint64_t selected = measuredAfresh(*s.editor) + measuredAfresh(*alpha);
    EXPECT_EQ(s.h.model->selectedSize(), selected);
    // The total drops by the 10-byte preference and gains 120 + 300 = 420 bytes of new data.
    EXPECT_EQ(selected, before - 10 + 420);

    // The removal takes the folders with their data, and says so.
    s.h.remove();
    EXPECT_TRUE(editorData->isRemoved());
    EXPECT_TRUE(alphaData->isRemoved());
    EXPECT_FALSE(fs::exists(alphaData->filePath()));
    // Removal reports the sizes measured afresh, so the new data is counted in the removed size.
    EXPECT_EQ(s.h.model->removedSize(), selected);
}

TEST(PLAUViewModel, ATrashEventWalksTheEmptyFoldersOfUnchangedApplicationsOnce) {
    TrashScene s;
    // Three applications whose data folders are empty, all selected and measured, as a load does.
    AppList apps{s.editor};
    std::vector<fs::path> folders;
    for (const std::string name : {"Alpha", "Beta", "Gamma"}) {
        auto other = app(name, "com.x." + name);
        // Each folder has an empty child, so one walk opens two folders: the folder and its child.
        folders.push_back(home() / ".local/share" / ("com.x." + name));
        FixtureTree(home()).dir(".local/share/com.x." + name).dir(".local/share/com.x." + name + "/empty");
        other->addRelatedFile(std::make_shared<PLFileObject>(folders.back().string()), Type::applicationSupport);
        apps.push_back(other);
    }
    s.h.model->setOriginApps(apps);
    for (const auto& each : apps) each->setSelectFlag(1);
    s.h.model->selectedSizeChanged();
    // Started after the first sizing, so only the openings caused by the Trash events are counted.
    FolderOpens opens(folders);

    // The editor's preference goes to the Trash and comes back: each time the whole selection
    // is summed again, each empty folder walked once (a size of 0 is not kept).
    const int perWalk = 2;  // the folder and the empty one inside it
    const fs::path inTrash = s.trashIt(s.pref->filePath());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return s.pref->isRemoved(); }));
    // Moving the preference out gives one walk of each folder: three folders, two openings each.
    EXPECT_EQ(opens.taken(), perWalk * static_cast<int>(folders.size()));
    fs::rename(inTrash, s.pref->filePath());
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return !s.pref->isRemoved(); }));
    // Moving it back gives exactly one more walk of each folder.
    EXPECT_EQ(opens.taken(), perWalk * static_cast<int>(folders.size()));
    std::uint64_t expected = 0;
    for (const auto& each : apps) expected += measuredAfresh(*each);
    EXPECT_EQ(s.h.model->selectedSize(), expected);
    // The counting itself sees one walk (and, before it, the measuring above).
    EXPECT_EQ(opens.taken(), perWalk * static_cast<int>(folders.size()));
    NSFileManagerExtension::pl_fileSizeAtPath(folders.front().string());
    // A direct measure of one folder opens that folder and its empty child.
    EXPECT_EQ(opens.taken(), perWalk);
}

TEST(PLAUViewModel, TrashEventsDuringLoadingAreSafe) {
    kxptest::useLayout("linux");
    for (int i = 0; i < 40; ++i) {
        const std::string name = "App" + std::to_string(i);
        // Each application gets a preference and a cached blob, giving each three groups once its
        // files are loaded.
        kxptest::writeApp(home() / "Applications", name, "com.load." + name);
        FixtureTree(home()).file(".config/com.load." + name + ".conf", "x").file(".cache/" + name + "/blob", "y");
    }
    Harness h;
    h.model->startLoadTask();
    // Waits only for discovery, so the Trash moves below overlap the related-file load.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return h.model->pageStatus() == Status::scanned; }));
    // While the related files load, applications go to the Trash and some come back.
    for (int i = 0; i < 40; i += 2) {
        const fs::path bundle = home() / "Applications" / ("App" + std::to_string(i) + ".app");
        auto moved = platform::Trash::trash(bundle);
        ASSERT_TRUE(moved);
        // Items at multiples of 4 come back, so those at i % 4 == 2 stay in the Trash: 10 of the
        // 40.
        if (i % 4 == 0) fs::rename(*moved, bundle);
        kxptest::MainQueue::drain();
    }
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return h.filesLoadedEvents() == 1; }));
    // Every load published and every move into the Trash told.
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] {
        const auto apps = h.model->originApps().value_or(AppList{});
        return std::all_of(apps.begin(), apps.end(), [](const auto& a) {
            // Waits until every listed application is loaded and each one left in the Trash is
            // marked.
            return a->isLoaded() && (std::stoi(a->displayName().substr(3)) % 4 != 2 || a->file()->isRemoved());
        });
    }));
    // A trashed application left the list when the Trash told of it before its files were in;
    // otherwise it stays, with its bundle marked, for its related files.
    std::size_t listed = 0;
    for (const auto& each : *h.model->originApps()) {
        const auto number = std::stoi(each->displayName().substr(3));
        EXPECT_EQ(each->file()->isRemoved(), number % 4 == 2) << each->displayName();
        EXPECT_EQ(each->fileGroups().size(), 3u) << each->displayName();
        listed += number % 4 == 2 ? 0 : 1;
    }
    // Forty applications minus the ten left in the Trash gives thirty unmarked rows.
    EXPECT_EQ(listed, 30u);
}

// Flatpak removal: Hello (user and system copies merged) and a bundle application, all selected.
struct FlatpakScene {
    FakeFlatpakProgram flatpak;
    // Held by pointer so the harness, and with it the scan, is built only after the fixtures
    // exist.
    std::unique_ptr<Harness> h;
    std::shared_ptr<PLAUModel> hello, editor;
    // Hello's per-user data folder; tests check whether it survives the uninstall.
    fs::path data = home() / ".var/app/org.kxp.Hello";

    explicit FlatpakScene(std::shared_ptr<PLFileRemoveTask> remover = nullptr) {
        kxptest::useLayout("linux");
        Localize::setCurrentLanguage("en");
        kxptest::installFlatpakFixtures();
        FixtureTree(data).file("config/settings", "s");
        kxptest::writeApp(home() / "Applications", "Editor", "com.x.editor");
        FixtureTree(home()).file(".config/com.x.editor.conf", "c");
        // The remover is forwarded, so a null one keeps the fake and a real task deletes for real.
        h = std::make_unique<Harness>(std::move(remover));
        h->scan();
        hello = h->app("Hello Store");
        editor = h->app("Editor");
        hello->setSelectFlag(1);
        editor->setSelectFlag(1);
    }
};

TEST(PLAUViewModel, FlatpakUninstallRunsFirstAndARefusalFailsThatBundleAlone) {
    FlatpakScene s;
    ASSERT_TRUE(s.hello && s.editor);
    ASSERT_EQ(s.hello->fileGroups().size(), 2u);  // the bundles, then its data
    // The elevator is given exit status 126; the test expects this to map to the dismissed code on
    // the system copy.
    s.h->elevator->outcome = platform::Elevator::Outcome{126, ""};
    s.h->remove();
    // The user's copy is uninstalled by the flatpak program itself, with --user and without
    // prompting.
    EXPECT_THAT(s.flatpak.calls(),
                ElementsAre(std::vector<std::string>{s.flatpak.program().string(), "uninstall", "--noninteractive", "--user",
                                                     "app/org.kxp.Hello/x86_64/stable"}));
    // The system copy goes through the elevator, as one request naming the reference.
    EXPECT_THAT(s.h->elevator->calls,
                ElementsAre(std::vector<std::string>{"flatpak-uninstall", "app/org.kxp.Hello/x86_64/stable"}));
    const auto& bundles = s.hello->fileGroups()[0]->files();
    EXPECT_TRUE(bundles[0]->isRemoved());
    // The user copy is removed while the refused system copy keeps its error.
    EXPECT_FALSE(bundles[1]->isRemoved());
    ASSERT_TRUE(bundles[1]->removeError());
    EXPECT_EQ(bundles[1]->removeError()->code, PLFlatpakUninstaller::kDismissed);
    // Its data waits for an uninstall that worked; the other application is removed.
    EXPECT_TRUE(fs::exists(s.data / "config/settings"));
    EXPECT_FALSE(s.hello->fileGroups()[1]->files()[0]->isRemoved());
    EXPECT_TRUE(s.editor->file()->isRemoved());
    ASSERT_EQ(s.h->removeTask->runs.size(), 1u);
    // No path handed to the remove task names flatpak, because the bundles are left to flatpak
    // itself.
    for (const auto& path : s.h->removeTask->runs[0]) EXPECT_THAT(path, testing::Not(testing::HasSubstr("flatpak")));
    EXPECT_THAT(*s.h->model->removeExceptionApps(), ElementsAre(s.hello));
    EXPECT_EQ(s.h->model->removeExceptionFileCount(), 1);
    // Hello's removed user copy and Editor give two, and the refused system copy adds none.
    EXPECT_EQ(s.h->model->removedAppCount(), 2);  // Hello's user copy and Editor
    // The run as a whole reports success; the failure stays on the file and on
    // removeExceptionApps.
    EXPECT_THAT(s.h->completions, ElementsAre(nullptr));
    // The bundles themselves are flatpak's to remove, never ours.
    EXPECT_TRUE(fs::exists(platform::Layout::xdgDataHome() / "flatpak/app/org.kxp.Hello/current"));
}

// Two applications of the system installation in one run: one request for administrator
// rights carries both references, and each application keeps its own outcome.
TEST(PLAUViewModel, TwoSystemFlatpakApplicationsAskForRightsOnce) {
    FlatpakScene s;
    auto system = s.h->app("System Tool");
    ASSERT_TRUE(system);
    system->setSelectFlag(1);
    // The elevator's output has one line per reference in order: "failed: " plus a reason, then
    // "ok". The reason without the prefix becomes the first reference's message.
    s.h->elevator->outcome = platform::Elevator::Outcome{1, "failed: error: org.kxp.Hello is running\nok\n"};
    s.h->remove();
    // In the order of the list: Hello Store, then System Tool.
    EXPECT_THAT(s.h->elevator->calls,
                ElementsAre(std::vector<std::string>{"flatpak-uninstall", "app/org.kxp.Hello/x86_64/stable",
                                                     "app/org.kxp.System/x86_64/stable"}));
    const auto& systemBundle = system->fileGroups()[0]->files()[0];
    EXPECT_TRUE(systemBundle->isRemoved());
    EXPECT_FALSE(systemBundle->removeError());
    const auto& helloBundles = s.hello->fileGroups()[0]->files();
    ASSERT_EQ(helloBundles.size(), 2u);
    EXPECT_TRUE(helloBundles[0]->isRemoved()) << "the user's copy";
    ASSERT_TRUE(helloBundles[1]->removeError());
    EXPECT_EQ(helloBundles[1]->removeError()->message, "error: org.kxp.Hello is running");
}

TEST(PLAUViewModel, FailedUserUninstallLeavesTheDataInPlace) {
    FlatpakScene s;
    s.flatpak.fail(1, "error: org.kxp.Hello is running");
    // Only Hello is selected, so the remove task's single run is empty.
    s.editor->setSelectFlag(0);
    s.h->remove();
    EXPECT_EQ(s.hello->file()->removeError()->message, "error: org.kxp.Hello is running");
    EXPECT_TRUE(fs::exists(s.data / "config/settings"));
    // The data is not handed, since the user's copy failed to uninstall.
    EXPECT_THAT(s.h->removeTask->runs, ElementsAre(std::vector<std::string>{}));
    // The system's copy went; the data stays for the user's, which is still installed.
    EXPECT_TRUE(s.hello->fileGroups()[0]->files()[1]->isRemoved());
    EXPECT_THAT(*s.h->model->removeExceptionApps(), ElementsAre(s.hello));
}

namespace {

// Runs the real removal task to its end: fake time moves only while its worker paces.
void removeWithRealTask(Harness& h, kxptest::FakeClock& clock, bool expectSuccess = true) {
    int done = 0;
    h.model->startRemoveTask([&](std::shared_ptr<PLTaskException> exception) {
        if (expectSuccess) {
            EXPECT_EQ(exception, nullptr);
        }
        ++done;
    });
    ASSERT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(60))
                    .until(
                        [&] {
                            // Draining inside the wait delivers the completion, which is posted to
                            // the main queue.
                            kxptest::MainQueue::drain();
                            return done != 0;
                        },
                        kxptest::paceSleepers(clock, platform::seconds(1.0 / 60))));
    // Exactly one completion is expected for one call.
    ASSERT_EQ(done, 1);
}

}  // namespace

TEST(PLAUViewModel, SuccessfulUninstallHandsTheDataToTheAppStoreMethod) {
    kxptest::FakeClock clock;
    FlatpakScene s(std::make_shared<PLFileRemoveTask>());
    removeWithRealTask(*s.h, clock);
    EXPECT_FALSE(fs::exists(s.data));
    // The data folder is deleted outright, not moved to the Trash.
    EXPECT_FALSE(fs::exists(platform::Layout::xdgDataHome() / "Trash/files/org.kxp.Hello"));
    EXPECT_TRUE(s.hello->fileGroups()[1]->files()[0]->isRemoved());
    // Hello's two copies and Editor give three removed applications.
    EXPECT_EQ(s.h->model->removedAppCount(), 3);
    EXPECT_THAT(*s.h->model->removeExceptionApps(), IsEmpty());
}

TEST(PLAUViewModel, SuccessfulUninstallHandsTheDataToTheWebsiteMethod) {
    kxptest::FakeClock clock;
    FlatpakScene s(std::make_shared<PLFileRemoveTask>());
    // Cleared after the scene is built, because the Harness forces the flag on.
    PLMacroDefines::setIsAppStoreVersion(false);
    s.editor->setSelectFlag(0);  // the website method also quits removed bundles: none here
    removeWithRealTask(*s.h, clock);
    EXPECT_FALSE(fs::exists(s.data));
    EXPECT_TRUE(s.hello->fileGroups()[1]->files()[0]->isRemoved());
    // Hello's user and system copies give two.
    EXPECT_EQ(s.h->model->removedAppCount(), 2);
}

// A bundle the user saw listed, swapped for another of the same name before the click, stays
// and says why; what did not change goes.
TEST(PLAUViewModel, WhatChangedSinceTheScanStaysWithItsReason) {
    kxptest::FakeClock clock;
    kxptest::useLayout("linux");
    const fs::path bundle = kxptest::writeApp(home() / "Applications", "Editor", "com.x.editor");
    FixtureTree(home()).file(".config/com.x.editor.conf", "c");
    Harness h(std::make_shared<PLFileRemoveTask>());
    h.scan();
    const auto editor = h.app("Editor");
    ASSERT_TRUE(editor);
    editor->setSelectFlag(1);
    // The scanned bundle is moved aside and a new one with the same name and identifier is written
    // in its place.
    fs::rename(bundle, home() / "Applications/Editor-old.app");
    kxptest::writeApp(home() / "Applications", "Editor", "com.x.editor");

    // The run is expected to fail, so the completion's exception is not checked.
    removeWithRealTask(h, clock, false);

    // The bundle at the scanned path is the new one and stays, while the unchanged preference
    // goes.
    EXPECT_TRUE(fs::exists(bundle / "Contents/Info.plist"));
    EXPECT_FALSE(fs::exists(home() / ".config/com.x.editor.conf"));
    const auto& file = editor->file();
    EXPECT_FALSE(file->isRemoved());
    ASSERT_TRUE(file->removeError());
    // The reason is read from the file's error, not from the run's exception.
    EXPECT_EQ(platform::removalReason(*file->removeError()), "changed since the scan");
    EXPECT_THAT(*h.model->removeExceptionApps(), ElementsAre(editor));
}

// Each failed file keeps the reason of its own failure, not the run's last one.
TEST(PLAUViewModel, EachFailedFileTellsItsOwnReason) {
    Harness h;
    Selected editor("Editor", "com.x.editor");
    h.model->setOriginApps(AppList{editor.model});
    // Both related files stay on disk and the bundle goes.
    h.removeTask->keep = {editor.pref->filePath(), editor.log->filePath()};
    const platform::Error changed{platform::kRemovalErrorDomain,
                                  static_cast<std::int64_t>(platform::removal::Status::changed), "changed since the scan"};
    const platform::Error denied{"Test", 513, "no permission"};
    h.removeTask->outcome = [&](const PLFileRemoveTask::FileList&) {
        auto exception = failure(PLTaskErrorCode::removeFailed);
        // Per-file failures replace the plain failed-file list, each file carrying its own error.
        exception->setFailures({{editor.pref, changed}, {editor.log, denied}});
        return exception;
    };
    h.remove();
    ASSERT_TRUE(editor.pref->removeError());
    EXPECT_EQ(*editor.pref->removeError(), changed);
    ASSERT_TRUE(editor.log->removeError());
    EXPECT_EQ(*editor.log->removeError(), denied);
    // The bundle, named in neither failure, is marked removed.
    EXPECT_TRUE(editor.model->file()->isRemoved());
}
