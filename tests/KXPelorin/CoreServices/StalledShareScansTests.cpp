// Each scan, whole, over a place that holds another machine's share whose server stopped
// answering: it ends without the share and offers what it offers without it. A scan that waits on
// the share goes on only when the share's bound lets the server go, and then fails here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"
#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningTask.h"
#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanupTask.h"
#include "KXPelorin/CoreServices/DataTrack/PLEvent.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUViewModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "KXPelorin/CoreServices/Uninstaller/UninstallFixtures.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/FileSystemEvents.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/StalledShare.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::StalledShare;
using kxptest::TestEnvironment;
using testing::IsSupersetOf;

namespace {

// Far above a loaded sanitizer build's scan of these few files; a scan that waits on the share
// ends only after it, within the test's own time limit.
constexpr auto kBound = std::chrono::seconds(30);
constexpr auto kScanLimit = std::chrono::seconds(90);

fs::path home() { return TestEnvironment::current().home(); }
fs::path systemRoot() { return TestEnvironment::current().systemRoot(); }

// The shares of one test, mounted and then all stopped together. Declared before the scan's
// objects, they go last: let go and unmounted before the test's folder is removed.
class Shares {
public:
    // Every server runs again before any share is unmounted.
    ~Shares() {
        for (const auto& share : shares_) share->release();
    }
    // A share at `target` showing what `fill` writes; its source and scratch folders lie outside
    // every folder a scan walks.
    void add(const fs::path& target, const std::function<void(FixtureTree&)>& fill) {
        const fs::path own = TestEnvironment::current().root() / ("share" + std::to_string(shares_.size()));
        FixtureTree source(own / "source");
        fill(source);
        shares_.push_back(std::make_unique<StalledShare>(source.root(), own / "scratch", target));
    }
    // Why a share could not be mounted (no root, no fuse-overlayfs), or empty.
    std::string why() const {
        for (const auto& share : shares_)
            if (!share->mounted()) return share->why();
        return {};
    }
    void stall() {
        for (const auto& share : shares_) share->stall(kBound);
    }
    std::vector<fs::path> releasedByBound() const {
        std::vector<fs::path> waited;
        for (const auto& share : shares_)
            if (share->releasedByBound()) waited.push_back(share->target());
        return waited;
    }
    // Whether `path` is a share's mount point or lies below one (by text: it is never looked up).
    bool holds(const fs::path& path) const {
        return std::any_of(shares_.begin(), shares_.end(), [&](const auto& share) {
            const auto rel = fs::path(path).lexically_normal().lexically_relative(share->target());
            return !rel.empty() && *rel.begin() != "..";
        });
    }
    std::vector<std::string> heldOf(const std::vector<std::string>& paths) const {
        std::vector<std::string> held;
        for (const auto& path : paths)
            if (holds(path)) held.push_back(path);
        return held;
    }

private:
    std::vector<std::unique_ptr<StalledShare>> shares_;
};

class Finish : public PLTaskListener {
public:
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>&) override { ++finished; }
    int finished = 0;
};

// ---- The junk scan, as the junk page runs it.

// "key path" of every offered item, and the paths alone.
struct Offered {
    std::set<std::string> lines;
    std::vector<std::string> paths;
};

std::string line(PLJunkGroupType group, const fs::path& path) {
    return std::to_string(rawValue(group)) + " " + path.string();
}

Offered junkScan(PLFilePathType type) {
    setenv("KXP_SETTING_LAYOUT", "linux", 1);
    PLMacroDefines::setIsAppStoreVersion(false);
    Offered offered;
    auto task = std::make_shared<PLCleanupTask>();
    auto finish = std::make_shared<Finish>();
    task->addListener(finish);
    task->setScannType(type);
    task->setPath(task->scopes().front().resolved().string());
    task->startTask();
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return finish->finished > 0; }, kScanLimit));
    const auto add = [&](std::uint64_t key, const std::string& path) {
        offered.lines.insert(std::to_string(key) + " " + path);
        offered.paths.push_back(path);
    };
    for (const auto& [key, items] : task->results()) {
        for (const auto& item : items) {
            if (auto category = std::dynamic_pointer_cast<PLCategoryItem>(item)) {
                for (const auto& sub : category->subItems()) add(key, sub->path());
            } else {
                add(key, item->path());
            }
        }
    }
    task.reset();
    // The task and its scanners are released on the main queue.
    kxptest::MainQueue::drain();
    return offered;
}

// ---- The uninstaller's scan: discovery, then every application's related files.

std::vector<std::string> pathsOf(const PLAUModel& app) {
    std::vector<std::string> paths;
    for (const auto& group : app.fileGroups())
        for (const auto& file : group->files()) paths.push_back(file->filePath());
    return paths;
}

}  // namespace

TEST(PLJunkScanAsRoot, AHomeHoldingAStalledShareIsScannedWithoutIt) {
    Shares shares;
    shares.add(home() / "server", [](FixtureTree& t) {
        t.file("disc.iso", "x").file("cache-folder/blob", "x").file("Downloads/other.iso", "x");
    });
    if (const auto why = shares.why(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree(home())
        .file("Downloads/outside.iso", "x")
        .file(".cache/some.app/blob", "x")
        // A cache entry that links onto the share: offered as the link, never followed.
        .symlink(".cache/on-share", (home() / "server/cache-folder").string());
    shares.stall();
    const Offered offered = junkScan(PLFilePathType::home);
    EXPECT_THAT(shares.releasedByBound(), testing::IsEmpty()) << "the scan waited on the share";
    EXPECT_THAT(offered.lines, IsSupersetOf({line(PLJunkGroupType::cache, home() / ".cache/some.app"),
                                             line(PLJunkGroupType::cache, home() / ".cache/on-share"),
                                             line(PLJunkGroupType::dmg, home() / "Downloads/outside.iso")}));
    EXPECT_THAT(shares.heldOf(offered.paths), testing::IsEmpty());
}

TEST(PLJunkScanAsRoot, AWholeComputerScanPassesStalledSharesInTheHomeAndUnderMnt) {
    Shares shares;
    shares.add(home() / "server", [](FixtureTree& t) { t.file("disc.iso", "x"); });
    shares.add(systemRoot() / "mnt/share", [](FixtureTree& t) { t.file("backup/disc.iso", "x"); });
    if (const auto why = shares.why(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree(systemRoot()).file("data/outside.iso", "x");
    FixtureTree(home()).file(".cache/some.app/blob", "x");
    shares.stall();
    const Offered offered = junkScan(PLFilePathType::root);
    EXPECT_THAT(shares.releasedByBound(), testing::IsEmpty()) << "the scan waited on a share";
    EXPECT_THAT(offered.lines, IsSupersetOf({line(PLJunkGroupType::cache, home() / ".cache/some.app"),
                                             line(PLJunkGroupType::dmg, systemRoot() / "data/outside.iso")}));
    EXPECT_THAT(shares.heldOf(offered.paths), testing::IsEmpty());
}

// The disk root goes to the metadata search, a folder under /mnt to the walker.
struct LargeFileStart {
    const char* name;
    const char* start;  // under the system root
    const char* share;  // under the start
    const char* outside;
};

void PrintTo(const LargeFileStart& start, std::ostream* out) { *out << start.name; }

class PLLargeFileScanningTaskAsRoot : public testing::TestWithParam<LargeFileStart> {};

TEST_P(PLLargeFileScanningTaskAsRoot, AStartHoldingAStalledShareIsScannedWithoutIt) {
    const auto& c = GetParam();
    const fs::path start = *c.start ? systemRoot() / c.start : systemRoot();
    Shares shares;
    shares.add(start / c.share, [](FixtureTree& t) { t.sparseFile("inside.bin", 60'000'000); });
    if (const auto why = shares.why(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree(start).sparseFile(c.outside, 60'000'000);
    setenv("KXP_SETTING_LAYOUT", "linux", 1);
    auto task = std::make_shared<PLLargeFileScanningTask>();
    task->setQueryTargetDirectory(start.string());
    shares.stall();
    // start() returns when the run has ended.
    EXPECT_TRUE(task->start());
    EXPECT_THAT(shares.releasedByBound(), testing::IsEmpty()) << "the scan waited on the share";
    std::vector<std::string> found;
    for (const auto& entry : task->queryResults()) found.push_back(entry->filePath());
    EXPECT_THAT(found, testing::ElementsAre((start / c.outside).string()));
    EXPECT_THAT(shares.heldOf(found), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Starts, PLLargeFileScanningTaskAsRoot,
                         testing::Values(LargeFileStart{"DiskRoot", "", "mnt/share", "data/outside.bin"},
                                         LargeFileStart{"FolderUnderMnt", "mnt/data", "server", "local/outside.bin"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PLDuplicateFileTaskAsRoot, AFolderHoldingAStalledShareIsScannedWithoutIt) {
    const fs::path location = TestEnvironment::current().root() / "scan";
    Shares shares;
    shares.add(location / "server", [](FixtureTree& t) {
        t.file("x", "the same").file("twin1", "twins").file("twin2", "twins");
    });
    if (const auto why = shares.why(); !why.empty()) GTEST_SKIP() << why;
    FixtureTree(location).file("a/x", "the same").file("b/x", "the same");
    PLMacroDefines::setIsAppStoreVersion(false);
    auto task = std::make_shared<PLDuplicateFileTask>();
    auto finish = std::make_shared<Finish>();
    task->addListener(finish);
    task->setPath(location.string());
    shares.stall();
    task->startTask();
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return finish->finished > 0; }, kScanLimit));
    EXPECT_THAT(shares.releasedByBound(), testing::IsEmpty()) << "the scan waited on the share";
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : task->results().value_or(PLDuplicateFileTask::Groups{})) {
        groups.emplace_back();
        for (const auto& file : group) groups.back().push_back(file->filePath());
    }
    // The two folders are copies of each other, whole.
    EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{(location / "a").string(), (location / "b").string()}}));
}

TEST(PLUninstallerScanAsRoot, DiscoveryAndRelatedFilesPassStalledShares) {
    Shares shares;
    // A share in the home that discovery walks, holding an application of its own, and one among
    // the folders the related-file search lists, named like the found application.
    shares.add(home() / "server", [](FixtureTree& t) {
        kxptest::writeApp(t.root() / "Applications", "Inside", "org.example.Inside");
    });
    shares.add(home() / ".local/share/Outside", [](FixtureTree& t) { t.file("data", "x"); });
    if (const auto why = shares.why(); !why.empty()) GTEST_SKIP() << why;
    kxptest::useLayout("linux");
    kxptest::writeApp(home() / "Applications", "Outside", "org.example.Outside");
    FixtureTree(home()).file(".config/Outside/settings.ini", "x");
    PLMacroDefines::setIsAppStoreVersion(false);
    // Posted by the related-file load's last operation, on its own thread.
    auto loaded = std::make_shared<std::atomic<int>>(0);
    auto model = PLAUViewModel::create(std::make_shared<PLAppBundleTask>(), std::make_shared<PLFileRemoveTask>(),
                                       [loaded](int event) {
                                           if (event == PLEvent::rawValue(PLEvent::Uninstall::filesLoaded)) ++*loaded;
                                       });
    // The model's Trash watch takes hold on its stream's own thread.
    ASSERT_TRUE(platform::FileSystemEventStream::waitUntilWatching());
    shares.stall();
    model->startLoadTask();
    EXPECT_TRUE(kxptest::MainQueue::runUntil(
        [&] {
            if (model->pageStatus() != PLAUViewModel::PageStatus::scanned || *loaded == 0) return false;
            const auto apps = model->originApps().value_or(PLAUViewModel::AppList{});
            return std::all_of(apps.begin(), apps.end(), [](const auto& app) { return app->isLoaded(); });
        },
        kScanLimit));
    kxptest::MainQueue::drain();
    EXPECT_THAT(shares.releasedByBound(), testing::IsEmpty()) << "the scan waited on a share";
    std::vector<std::string> names, paths;
    for (const auto& app : model->originApps().value_or(PLAUViewModel::AppList{})) {
        names.push_back(app->displayName());
        for (const auto& path : pathsOf(*app)) paths.push_back(path);
    }
    EXPECT_THAT(names, testing::ElementsAre("Outside"));
    EXPECT_THAT(paths, IsSupersetOf({(home() / "Applications/Outside.app").string(), (home() / ".config/Outside").string()}));
    EXPECT_THAT(shares.heldOf(paths), testing::IsEmpty());
}
