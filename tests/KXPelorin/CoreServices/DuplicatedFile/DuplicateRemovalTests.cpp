#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DuplicateFixtures.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"
#include "KXPelorin/CoreServices/Tasks/PLFileInterface.h"
#include "KXPelorin/CoreServices/Tasks/PLFileRemoveTask.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/FileManager.h"
#include "Platform/Trash.h"
#include "support/BtrfsMount.h"
#include "support/FakeClock.h"
#include "support/FixtureTree.h"
#include "support/MainQueue.h"
#include "support/OverlayMount.h"
#include "support/RealTimeWait.h"
#include "support/SshfsShare.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

// The duplicate page's whole road: a scan of a folder the user reaches through a link, then the
// chosen copies to the Trash (or deleted), by every removal method, the script helper included.

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using kxptest::TestEnvironment;
using kxptest::namesIn;

namespace {

constexpr const char* kNeedsRoot = "needs root to mount; scripts/test.sh runs it in its root pass";

class Finished : public PLTaskProgressListener {
public:
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    void taskProgress(PLTaskAction&, double) override {}
    void taskFinished(PLTaskAction&, const std::shared_ptr<PLTaskException>& exception) override {
        last = exception;
        ++count;
    }
    std::shared_ptr<PLTaskException> last;
    std::atomic<int> count{0};
};

struct Method {
    const char* name;
    bool appStore;
    PLAppStoreFileRemoveType appStoreType;
    PLWebSiteFileRemoveType websiteType;
    bool trashes;
};

const Method kMethods[] = {
    {"trashItem", true, PLAppStoreFileRemoveType::trashItem, PLWebSiteFileRemoveType::viaCombine, true},
    {"removeItem", true, PLAppStoreFileRemoveType::removeItem, PLWebSiteFileRemoveType::viaCombine, false},
    // Through the script helper, as the website edition removes.
    {"viaFinder", false, PLAppStoreFileRemoveType::removeItem, PLWebSiteFileRemoveType::viaFinder, true},
    {"viaCombine", false, PLAppStoreFileRemoveType::removeItem, PLWebSiteFileRemoveType::viaCombine, false},
};

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool isThere(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The groups a duplicate scan of `folder` found.
PLDuplicateFileTask::Groups scanned(const fs::path& folder) {
    PLMacroDefines::setIsAppStoreVersion(false);
    auto finished = std::make_shared<Finished>();
    auto task = std::make_shared<PLDuplicateFileTask>();
    task->addListener(finished);
    task->setPath(folder.string());
    task->startTask();
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return finished->count > 0; }));
    EXPECT_EQ(finished->last, nullptr);
    return task->results().value_or(PLDuplicateFileTask::Groups{});
}

// The copies the user ticked: those in `folder`.
PLFileRemoveTask::FileList copiesIn(const PLDuplicateFileTask::Groups& groups, const fs::path& folder) {
    PLFileRemoveTask::FileList ticked;
    for (const auto& group : groups)
        for (const auto& copy : group)
            if (fs::path(copy->filePath()).parent_path() == folder) ticked.push_back(copy);
    return ticked;
}

class DuplicateRemoval : public testing::TestWithParam<Method> {
protected:
    void TearDown() override { PLMacroDefines::setIsAppStoreVersion(false); }

    // Runs the removal of `files` by the method under test; the exception it finished with.
    std::shared_ptr<PLTaskException> remove(const PLFileRemoveTask::FileList& files) {
        kxptest::FakeClock clock;
        const Method& method = GetParam();
        PLMacroDefines::setIsAppStoreVersion(method.appStore);
        auto task = std::make_shared<PLFileRemoveTask>();
        auto finished = std::make_shared<Finished>();
        task->addListener(finished);
        task->setAppStoreRemoveType(method.appStoreType);
        task->setWebsiteRemoveType(method.websiteType);
        task->setFiles(files);
        task->startTask();
        EXPECT_TRUE(kxptest::RealTimeWait(std::chrono::seconds(60))
                        .until(
                            [&] {
                                kxptest::MainQueue::drain();
                                return finished->count != 0;
                            },
                            kxptest::paceSleepers(clock, platform::seconds(1.0 / 60))))
            << "the removal never finished";
        kxptest::MainQueue::drain();
        EXPECT_EQ(finished->count, 1);
        return finished->last;
    }

    fs::path home = TestEnvironment::current().home();
    fs::path pictures = home / "Pictures";
    fs::path homeTrash = home / ".local/share/Trash";
};

std::string methodName(const testing::TestParamInfo<Method>& info) { return info.param.name; }

}  // namespace

TEST_P(DuplicateRemoval, CopiesInAFolderReachedThroughALinkGoWhereTheUserKnowsThem) {
    // ~/Pictures is a link to a folder elsewhere, as when it lives on a second disk.
    FixtureTree disk(TestEnvironment::current().root() / "second-disk");
    disk.file("pics/beach.jpg", "sand and sea").file("pics/copies/beach.jpg", "sand and sea");
    disk.file("pics/my cat.png", "whiskers").file("pics/copies/my cat.png", "whiskers");
    fs::create_directory_symlink(disk.path("pics"), pictures);

    const auto groups = scanned(pictures);
    ASSERT_EQ(groups.size(), 2u);
    const auto ticked = copiesIn(groups, pictures / "copies");
    ASSERT_EQ(ticked.size(), 2u) << "the scan lists its copies through the link";

    const auto exception = remove(ticked);
    EXPECT_EQ(exception, nullptr) << (exception ? exception->desc() : "");
    for (const char* name : {"beach.jpg", "my cat.png"}) {
        EXPECT_FALSE(isThere(disk.path(std::string("pics/copies/") + name))) << name;
        EXPECT_TRUE(isThere(disk.path(std::string("pics/") + name))) << name;
    }
    if (!GetParam().trashes) {
        EXPECT_FALSE(isThere(homeTrash / "files/beach.jpg"));
        return;
    }
    EXPECT_EQ(contentOf(homeTrash / "files/beach.jpg"), "sand and sea");
    EXPECT_EQ(contentOf(homeTrash / "files/my cat.png"), "whiskers");
    const std::string info = contentOf(homeTrash / "info/my cat.png.trashinfo");
    EXPECT_THAT(info, testing::StartsWith("[Trash Info]\nPath=" + (pictures / "copies/my%20cat.png").string() +
                                          "\nDeletionDate="))
        << info;
}

// The link to the scanned folder is switched to another folder while the scan runs (after the
// folder was opened, before its walk). The scan lists the folder it opened; whatever it offers is a
// file of that folder, never the file the link now leads to under the same name. The folder now
// behind the link holds other files under the names of the "beach" pair and hard links to the
// "shells" pair: the shells pair is offered however its files are read; the beach pair is offered
// only when read from the folder the scan opened (a reader by path through the link finds
// another file and leaves it out). The copies go from the folder the scan opened; their names in
// the folder now behind the link, and every other file there, stay.
TEST_P(DuplicateRemoval, ALinkSwitchedDuringTheScanLeavesTheCopiesOfTheFolderItOpened) {
    FixtureTree disk(TestEnvironment::current().root() / "second-disk");
    disk.file("pics/beach.jpg", "sand and sea").file("pics/copies/beach.jpg", "sand and sea");
    disk.file("pics/shells.jpg", "shells and stones").file("pics/copies/shells.jpg", "shells and stones");
    disk.file("other/beach.jpg", "other pair").file("other/copies/beach.jpg", "other pair");
    fs::create_hard_link(disk.path("pics/shells.jpg"), disk.path("other/shells.jpg"));
    fs::create_hard_link(disk.path("pics/copies/shells.jpg"), disk.path("other/copies/shells.jpg"));
    fs::create_directory_symlink(disk.path("pics"), pictures);
    // The scan reads the user database once its location is open: a FIFO there holds it there.
    const fs::path database = TestEnvironment::current().systemRoot() / "etc/passwd";
    fs::create_directories(database.parent_path());
    ASSERT_EQ(::mkfifo(database.c_str(), 0644), 0);

    PLMacroDefines::setIsAppStoreVersion(false);
    auto task = std::make_shared<PLDuplicateFileTask>();
    task->setPath(pictures.string());
    std::optional<PLDuplicateFileTask::Groups> groups;
    task->searchDuplicateFileOrDirs([&groups](PLDuplicateFileTask::Groups found, std::optional<platform::Error> failure) {
        EXPECT_FALSE(failure) << failure->description();
        groups = std::move(found);
    });
    // Opening the FIFO's other end succeeds once the scan waits on it, its location opened (the
    // bound only stops a hang); the link is switched then.
    int writer = -1;
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] {
        if (writer < 0) writer = ::open(database.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }, std::chrono::seconds(60)));
    fs::remove(pictures);
    fs::create_directory_symlink(disk.path("other"), pictures);
    ::close(writer);
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return groups.has_value(); }));
    fs::remove(database);

    std::vector<std::vector<fs::path>> found;
    for (const auto& group : *groups) {
        std::vector<fs::path> paths;
        for (const auto& item : group) {
            paths.emplace_back(item->filePath());
            // What the user is shown is the opened folder's file of that name, by its identity.
            const auto record = item->scanRecord();
            ASSERT_TRUE(record) << item->filePath();
            struct stat opened {};
            const fs::path inOpened = disk.path("pics") / fs::path(item->filePath()).lexically_relative(pictures);
            ASSERT_EQ(::lstat(inOpened.c_str(), &opened), 0) << inOpened;
            EXPECT_TRUE(record->identity.matches(opened)) << item->filePath() << " is not " << inOpened;
        }
        std::sort(paths.begin(), paths.end());
        found.push_back(std::move(paths));
    }
    std::sort(found.begin(), found.end());
    const std::vector<fs::path> beach = {pictures / "beach.jpg", pictures / "copies/beach.jpg"};
    const std::vector<fs::path> shells = {pictures / "copies/shells.jpg", pictures / "shells.jpg"};
    const bool beachOffered = found == std::vector<std::vector<fs::path>>{beach, shells};
    ASSERT_TRUE(beachOffered || found == std::vector<std::vector<fs::path>>{shells})
        << testing::PrintToString(found);
    const auto ticked = copiesIn(*groups, pictures / "copies");
    ASSERT_EQ(ticked.size(), beachOffered ? 2u : 1u);

    const auto exception = remove(ticked);
    EXPECT_EQ(exception, nullptr) << (exception ? exception->desc() : "");
    EXPECT_FALSE(isThere(disk.path("pics/copies/shells.jpg")));
    EXPECT_EQ(isThere(disk.path("pics/copies/beach.jpg")), !beachOffered);
    if (!beachOffered) {
        EXPECT_EQ(contentOf(disk.path("pics/copies/beach.jpg")), "sand and sea");
    }
    EXPECT_EQ(contentOf(disk.path("pics/shells.jpg")), "shells and stones");
    EXPECT_EQ(contentOf(disk.path("pics/beach.jpg")), "sand and sea");
    EXPECT_EQ(contentOf(disk.path("other/copies/shells.jpg")), "shells and stones");
    EXPECT_EQ(contentOf(disk.path("other/shells.jpg")), "shells and stones");
    EXPECT_EQ(contentOf(disk.path("other/copies/beach.jpg")), "other pair");
    EXPECT_EQ(contentOf(disk.path("other/beach.jpg")), "other pair");
}

TEST_P(DuplicateRemoval, ACopyThatIsNoLongerWhatTheScanSawStays) {
    using platform::removal::Status;
    struct Change {
        const char* name;
        bool throughLink;  // the folder scanned is reached through a link
        std::function<void(FixtureTree&)> between;
        platform::removal::Status reason;  // what the user reads of the copy left in place
    };
    auto swapForSameSize = [](FixtureTree& t) {
        t.file("pics/copies/new.jpg", "SAND AND SEA");
        fs::rename(t.path("pics/copies/new.jpg"), t.path("pics/copies/beach.jpg"));
    };
    const Change changes[] = {
        // Another file of the same size takes the copy's name.
        {"swappedForSameSize", false, swapForSameSize, Status::changed},
        {"swappedForSameSizeBelowALinkedRoot", true, swapForSameSize, Status::changed},
        {"touchedInPlace", false,
         [](FixtureTree& t) {
             const auto when = fs::last_write_time(t.path("pics/copies/beach.jpg"));
             fs::last_write_time(t.path("pics/copies/beach.jpg"), when - std::chrono::hours(1));
         },
         Status::changed},
        // The copy's folder becomes a link to another folder holding the same name.
        {"folderBecameLink", true,
         [](FixtureTree& t) {
             fs::rename(t.path("pics/copies"), t.path("moved-aside"));
             t.file("elsewhere/beach.jpg", "sand and sea");
             t.symlink("pics/copies", t.path("elsewhere").string());
         },
         Status::linkInPath},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const fs::path base = TestEnvironment::current().root() / change.name;
        FixtureTree disk(base);
        disk.file("pics/beach.jpg", "sand and sea").file("pics/copies/beach.jpg", "sand and sea");
        const fs::path linked = change.throughLink ? base / "Pictures" : disk.path("pics");
        if (change.throughLink) fs::create_directory_symlink(disk.path("pics"), linked);
        const auto groups = scanned(linked);
        ASSERT_EQ(groups.size(), 1u);
        const auto ticked = copiesIn(groups, linked / "copies");
        ASSERT_EQ(ticked.size(), 1u);

        change.between(disk);
        const std::string there = contentOf(linked / "copies/beach.jpg");
        const auto exception = remove(ticked);

        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->code(), PLTaskErrorCode::removeFailed);
        const auto own = exception->errorForFile(ticked[0].get());
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(platform::removalReason(*own), platform::removal::describe({change.reason, 0, {}})) << own->description();
        EXPECT_EQ(contentOf(linked / "copies/beach.jpg"), there);
        EXPECT_EQ(contentOf(disk.path("pics/beach.jpg")), "sand and sea");
        EXPECT_FALSE(isThere(homeTrash / "files/beach.jpg"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, DuplicateRemoval, testing::ValuesIn(kMethods), methodName);

class DuplicateRemovalAsRoot : public DuplicateRemoval {};

TEST_P(DuplicateRemovalAsRoot, CopiesOnAnotherFileSystemGoToItsOwnTrash) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path disk = TestEnvironment::current().root() / "second-disk";
    kxptest::ScopedMount mount({}, disk, "tmpfs");
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    FixtureTree(disk).file("pics/beach.jpg", "sand and sea").file("pics/copies/beach.jpg", "sand and sea");
    fs::create_directory_symlink(disk / "pics", pictures);

    const auto groups = scanned(pictures);
    ASSERT_EQ(groups.size(), 1u);
    const auto ticked = copiesIn(groups, pictures / "copies");
    ASSERT_EQ(ticked.size(), 1u);

    const auto exception = remove(ticked);
    EXPECT_EQ(exception, nullptr) << (exception ? exception->desc() : "");
    EXPECT_FALSE(isThere(disk / "pics/copies/beach.jpg"));
    EXPECT_EQ(contentOf(disk / "pics/beach.jpg"), "sand and sea");
    if (!GetParam().trashes) return;
    const fs::path topTrash = disk / (".Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(contentOf(topTrash / "files/beach.jpg"), "sand and sea");
    // Relative to the top of the other file system; nothing went to the home Trash.
    const std::string info = contentOf(topTrash / "info/beach.jpg.trashinfo");
    EXPECT_THAT(info, testing::StartsWith("[Trash Info]\nPath=pics/copies/beach.jpg\nDeletionDate=")) << info;
    EXPECT_FALSE(isThere(homeTrash / "files/beach.jpg"));
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, DuplicateRemovalAsRoot, testing::ValuesIn(kMethods), methodName);

namespace {

// The methods that move to the Trash: in the program (the store edition) and through the script
// helper (the website edition).
std::vector<Method> trashingMethods() {
    std::vector<Method> methods;
    for (const auto& method : kMethods)
        if (method.trashes) methods.push_back(method);
    return methods;
}

}  // namespace

// A real sshfs share of a folder of this machine, mounted in the home, its top folder the user's:
// there a hard link shows its own inode number and one link, and no rename refuses to replace.
class DuplicateRemovalOnSshfsAsRoot : public DuplicateRemoval {};

// Three copies go to the share's own Trash, each with one entry and its information. Where the
// share's Trash cannot be made, or the copies' folder does not let them go (a link of each into the
// Trash could still be made), every copy stays, the Trash holds nothing more than before, and the
// log counts each copy as failed.
TEST_P(DuplicateRemovalOnSshfsAsRoot, CopiesGoToTheSharesTrashOrStayLeavingNothingThere) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path root = TestEnvironment::current().root();
    // The server runs as an unprivileged user, which passes through the test's folder to its own.
    fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
    kxptest::SshfsShare share(root / "served", home / "far", root / "sshfs");
    if (!share.mounted()) GTEST_SKIP() << share.why();
    // Looked at where the server keeps it, past any cache of the share.
    const fs::path trash = share.served() / (".Trash-" + std::to_string(::geteuid()));
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"beach.jpg", "sand and sea"}, {"my cat.png", "whiskers"}, {"notes.txt", "three lines"}};

    enum class Refusal { none, trashCannotBeMade, copiesFolderReadOnly };
    struct Row {
        const char* name;
        Refusal refusal;
    };
    // The share's Trash is first made by the move that succeeds.
    const Row rows[] = {{"trashCannotBeMade", Refusal::trashCannotBeMade},
                        {"moved", Refusal::none},
                        {"copiesFolderReadOnly", Refusal::copiesFolderReadOnly}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kxptest::FixtureTree far(share.target() / row.name);
        for (const auto& [name, content] : copies) far.file("pics/" + name, content).file("pics/copies/" + name, content);
        const auto groups = scanned(far.path("pics"));
        ASSERT_EQ(groups.size(), copies.size());
        const auto ticked = copiesIn(groups, far.path("pics/copies"));
        ASSERT_EQ(ticked.size(), copies.size());

        const fs::path readOnly = row.refusal == Refusal::trashCannotBeMade      ? share.served()
                                  : row.refusal == Refusal::copiesFolderReadOnly ? share.served() / row.name / "pics/copies"
                                                                                 : fs::path();
        if (!readOnly.empty()) fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::remove);
        const auto filesBefore = namesIn(trash / "files");
        const auto infoBefore = namesIn(trash / "info");
        const std::size_t logged = kxptest::mainLogText().size();
        const auto exception = remove(ticked);
        const std::string log = kxptest::mainLogText().substr(logged);
        if (!readOnly.empty()) fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);

        const fs::path served = share.served() / row.name / "pics";
        for (const auto& [name, content] : copies) {
            SCOPED_TRACE(name);
            EXPECT_EQ(contentOf(served / name), content);
            if (row.refusal != Refusal::none) {
                EXPECT_EQ(contentOf(served / "copies" / name), content);
                continue;
            }
            EXPECT_FALSE(isThere(served / "copies" / name));
            EXPECT_EQ(contentOf(trash / "files" / name), content);
            std::string encoded = name;
            if (const auto space = encoded.find(' '); space != std::string::npos) encoded.replace(space, 1, "%20");
            const std::string info = contentOf(trash / "info" / (name + ".trashinfo"));
            EXPECT_THAT(info, testing::MatchesRegex("\\[Trash Info\\]\nPath=" + std::string(row.name) +
                                                    "/pics/copies/" + encoded +
                                                    "\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n"))
                << info;
        }
        if (row.refusal == Refusal::none) {
            EXPECT_EQ(exception, nullptr) << (exception ? exception->desc() : "");
            std::vector<std::string> entries, information;
            for (const auto& copy : copies) {
                entries.push_back(copy.first);
                information.push_back(copy.first + ".trashinfo");
            }
            EXPECT_EQ(namesIn(trash / "files"), entries);
            EXPECT_EQ(namesIn(trash / "info"), information);
            EXPECT_THAT(log, testing::HasSubstr("⏳文件移除操作完成，失败 0 个"));
            if (!GetParam().appStore) {
                EXPECT_THAT(log, testing::HasSubstr("👌文件移除成功"));
            }
            continue;
        }
        // Nothing of the move is left in the Trash: no second link, no information.
        EXPECT_EQ(namesIn(trash / "files"), filesBefore);
        EXPECT_EQ(namesIn(trash / "info"), infoBefore);
        EXPECT_THAT(log, testing::HasSubstr("⏳文件移除操作完成，失败 3 个"));
        EXPECT_THAT(log, testing::Not(testing::HasSubstr("失败 0 个")));
        if (!GetParam().appStore) {
            EXPECT_THAT(log, testing::HasSubstr("⚡️文件移除失败"));
            EXPECT_THAT(log, testing::Not(testing::HasSubstr("👌文件移除成功")));
        }
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->code(), PLTaskErrorCode::removeFailed);
        for (const auto& copy : ticked) EXPECT_TRUE(exception->errorForFile(copy.get())) << copy->filePath();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTrashingMethod, DuplicateRemovalOnSshfsAsRoot, testing::ValuesIn(trashingMethods()),
                         methodName);

namespace {

// A path as a Trash information file spells it: this test's names need only their spaces encoded.
std::string asInformationPath(std::string path) {
    for (std::size_t at = 0; (at = path.find(' ', at)) != std::string::npos; at += 3) path.replace(at, 1, "%20");
    return path;
}

// The information file of a copy moved now from `path`.
testing::Matcher<std::string> informationOf(const std::string& path) {
    return testing::MatchesRegex("\\[Trash Info\\]\nPath=" + asInformationPath(path) +
                                 "\nDeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
}

// XDG_DATA_HOME for one row, back as it was when the row ends.
class DataHome {
public:
    explicit DataHome(const fs::path& folder) : before_(std::getenv("XDG_DATA_HOME")) {
        if (!folder.empty()) ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~DataHome() {
        if (before_) ::setenv("XDG_DATA_HOME", before_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace

// A live session's home: an overlay whose layers lie on two file systems, a folder showing the
// overlay's device and each file its layer's. Copies from the lower layer, and one written through
// the overlay into the upper, go to the Trash of the overlay's mount, each with one entry and its
// information: the home's Trash when the data home lies on the overlay, else the overlay's own.
class DuplicateRemovalOnOverlayAsRoot : public DuplicateRemoval {};

TEST_P(DuplicateRemovalOnOverlayAsRoot, CopiesGoToTheTrashOfTheOverlaysMount) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path root = TestEnvironment::current().root();
    const std::vector<std::pair<std::string, std::string>> lowerCopies = {
        {"beach.jpg", "sand and sea"}, {"my cat.png", "whiskers"}, {"notes.txt", "three lines"}};
    struct Row {
        const char* name;
        bool dataHomeOnOverlay;
    };
    for (const Row& row : {Row{"overlaysOwnTrash", false}, Row{"homeTrashOnTheOverlay", true}}) {
        SCOPED_TRACE(row.name);
        const fs::path live = home / "live" / row.name;
        kxptest::OverlayMount overlay(root / "layers" / row.name, live, [&](const fs::path& lower) {
            FixtureTree tree(lower);
            for (const auto& [name, content] : lowerCopies) tree.file("pics/" + name, content).file("pics/copies/" + name, content);
            tree.file("pics/drawing.svg", "<svg/>");
        });
        if (!overlay.mounted()) GTEST_SKIP() << overlay.why();
        // The one copy written now lies in the upper layer.
        FixtureTree(live).file("pics/copies/drawing.svg", "<svg/>");
        ASSERT_TRUE(isThere(overlay.upper() / "pics/copies/drawing.svg"));
        struct stat folder {}, file {};
        ASSERT_EQ(::stat((live / "pics/copies").c_str(), &folder), 0);
        ASSERT_EQ(::stat((live / "pics/copies/beach.jpg").c_str(), &file), 0);
        ASSERT_NE(folder.st_dev, file.st_dev) << "the overlay shows its files its own device";

        const DataHome dataHome(row.dataHomeOnOverlay ? live / ".local/share" : fs::path());
        const fs::path trash = row.dataHomeOnOverlay ? live / ".local/share/Trash"
                                                     : live / (".Trash-" + std::to_string(::geteuid()));
        const auto groups = scanned(live / "pics");
        ASSERT_EQ(groups.size(), lowerCopies.size() + 1);
        const auto ticked = copiesIn(groups, live / "pics/copies");
        ASSERT_EQ(ticked.size(), lowerCopies.size() + 1);

        const auto exception = remove(ticked);
        EXPECT_EQ(exception, nullptr) << (exception ? exception->desc() : "");
        auto copies = lowerCopies;
        copies.emplace_back("drawing.svg", "<svg/>");
        std::vector<std::string> entries, information;
        for (const auto& [name, content] : copies) {
            SCOPED_TRACE(name);
            entries.push_back(name);
            information.push_back(name + ".trashinfo");
            EXPECT_EQ(contentOf(live / "pics" / name), content);
            EXPECT_FALSE(isThere(live / "pics/copies" / name));
            EXPECT_EQ(contentOf(trash / "files" / name), content);
            // The home Trash keeps the path the user knows; the overlay's, the place below its top.
            const fs::path shown = row.dataHomeOnOverlay ? live / "pics/copies" / name : fs::path("pics/copies") / name;
            EXPECT_THAT(contentOf(trash / "info" / (name + ".trashinfo")), informationOf(shown.string()));
        }
        std::sort(entries.begin(), entries.end());
        std::sort(information.begin(), information.end());
        EXPECT_EQ(namesIn(trash / "files"), entries);
        EXPECT_EQ(namesIn(trash / "info"), information);
        // Nothing went to the other Trash.
        EXPECT_EQ(namesIn(row.dataHomeOnOverlay ? live / (".Trash-" + std::to_string(::geteuid())) / "files"
                                                : homeTrash / "files"),
                  std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTrashingMethod, DuplicateRemovalOnOverlayAsRoot, testing::ValuesIn(trashingMethods()),
                         methodName);

// A btrfs subvolume that is not mounted on its own: its folders share the mount of the folder above
// but show a device of their own, and no rename crosses its edge. Copies scanned in it go to the
// Trash at the subvolume's top, each with one entry and its information, whether the data home lies
// on that btrfs or elsewhere; a copy of the home's own subvolume still goes to the home's Trash.
class DuplicateRemovalOnBtrfsAsRoot : public DuplicateRemoval {};

TEST_P(DuplicateRemovalOnBtrfsAsRoot, CopiesInASubvolumeGoToItsOwnTrash) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path root = TestEnvironment::current().root();
    const std::string trashName = ".Trash-" + std::to_string(::geteuid());
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"beach.jpg", "sand and sea"}, {"my cat.png", "whiskers"}, {"notes.txt", "three lines"}};
    struct Row {
        const char* name;
        bool dataHomeOnBtrfs;
    };
    for (const Row& row : {Row{"dataHomeElsewhere", false}, Row{"dataHomeOnBtrfs", true}}) {
        SCOPED_TRACE(row.name);
        const fs::path disk = home / "disk" / row.name;
        kxptest::BtrfsMount btrfs(root / "images" / row.name, disk);
        if (!btrfs.mounted()) GTEST_SKIP() << btrfs.why();
        ASSERT_TRUE(btrfs.makeSubvolume("sub")) << btrfs.why();
        const fs::path sub = disk / "sub";
        FixtureTree subTree(sub);
        for (const auto& [name, content] : copies) subTree.file("pics/" + name, content).file("pics/copies/" + name, content);
        FixtureTree(disk).file("drawings/plan.svg", "<svg/>").file("drawings/copies/plan.svg", "<svg/>");
        struct stat top {}, inner {};
        ASSERT_EQ(::stat(disk.c_str(), &top), 0);
        ASSERT_EQ(::stat((sub / "pics/copies").c_str(), &inner), 0);
        ASSERT_NE(top.st_dev, inner.st_dev) << "the subvolume shows a device of its own";

        const DataHome dataHome(row.dataHomeOnBtrfs ? disk / ".local/share" : fs::path());
        const fs::path dataHomeTrash = row.dataHomeOnBtrfs ? disk / ".local/share/Trash" : homeTrash;
        auto ticked = copiesIn(scanned(sub / "pics"), sub / "pics/copies");
        ASSERT_EQ(ticked.size(), copies.size());
        // A copy of the home's own file system, where the data home lies there.
        if (row.dataHomeOnBtrfs) {
            const auto homeCopies = copiesIn(scanned(disk / "drawings"), disk / "drawings/copies");
            ASSERT_EQ(homeCopies.size(), 1u);
            ticked.push_back(homeCopies.front());
        }

        const auto exception = remove(ticked);
        EXPECT_EQ(exception, nullptr) << (exception ? exception->desc() : "");
        const fs::path trash = sub / trashName;
        std::vector<std::string> entries, information;
        for (const auto& [name, content] : copies) {
            SCOPED_TRACE(name);
            entries.push_back(name);
            information.push_back(name + ".trashinfo");
            EXPECT_EQ(contentOf(sub / "pics" / name), content);
            EXPECT_FALSE(isThere(sub / "pics/copies" / name));
            EXPECT_EQ(contentOf(trash / "files" / name), content);
            EXPECT_THAT(contentOf(trash / "info" / (name + ".trashinfo")), informationOf("pics/copies/" + name));
        }
        EXPECT_EQ(namesIn(trash / "files"), entries);
        EXPECT_EQ(namesIn(trash / "info"), information);
        // Nothing went to the Trash at the top of the btrfs, nor, but the home's copy, to the home's.
        EXPECT_FALSE(isThere(disk / trashName));
        if (row.dataHomeOnBtrfs) {
            EXPECT_FALSE(isThere(disk / "drawings/copies/plan.svg"));
            EXPECT_EQ(contentOf(dataHomeTrash / "files/plan.svg"), "<svg/>");
            EXPECT_THAT(contentOf(dataHomeTrash / "info/plan.svg.trashinfo"),
                        informationOf((disk / "drawings/copies/plan.svg").string()));
            EXPECT_EQ(namesIn(dataHomeTrash / "files"), std::vector<std::string>{"plan.svg"});
        } else {
            EXPECT_EQ(namesIn(dataHomeTrash / "files"), std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTrashingMethod, DuplicateRemovalOnBtrfsAsRoot, testing::ValuesIn(trashingMethods()),
                         methodName);

// A file bind-mounted onto the overlay is not moved, and is told as what it is.
TEST(TrashOnOverlayAsRoot, AFileMountedThereStaysToldAsAMountPoint) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path root = TestEnvironment::current().root();
    const fs::path live = TestEnvironment::current().home() / "live";
    kxptest::OverlayMount overlay(root / "layers", live, [](const fs::path& lower) {
        FixtureTree(lower).file("pics/beach.jpg", "sand and sea");
    });
    if (!overlay.mounted()) GTEST_SKIP() << overlay.why();
    for (const bool dataHomeOnOverlay : {false, true}) {
        SCOPED_TRACE(dataHomeOnOverlay ? "homeTrashOnTheOverlay" : "overlaysOwnTrash");
        const DataHome dataHome(dataHomeOnOverlay ? live / ".local/share" : fs::path());
        FixtureTree(root).file("elsewhere/notes.txt", "three lines");
        const fs::path bound = live / "pics/beach.jpg";
        ASSERT_EQ(::mount((root / "elsewhere/notes.txt").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        const auto moved = platform::Trash::trash(bound);
        ::umount2(bound.c_str(), MNT_DETACH);

        ASSERT_FALSE(moved);
        EXPECT_EQ(platform::removalReason(moved.error()),
                  platform::removal::describe({platform::removal::Status::mountPoint, 0, {}}))
            << moved.error().description();
        EXPECT_EQ(contentOf(bound), "sand and sea");
        EXPECT_EQ(contentOf(root / "elsewhere/notes.txt"), "three lines");
        EXPECT_FALSE(isThere(live / (".Trash-" + std::to_string(::geteuid())) / "files/beach.jpg"));
        EXPECT_FALSE(isThere(live / ".local/share/Trash/files/beach.jpg"));
    }
}

// On a share that shows every file as the server's user's (sshfs unless told otherwise), the
// share's Trash a move makes is not shown as ours: it is taken, by that removal and by a later one,
// which the script helper runs in a process of its own. One that another user of the server made
// first is refused, and every copy stays. Nothing the judging makes is left on the share.
TEST_P(DuplicateRemovalOnSshfsAsRoot, OnAShareShowingTheServersOwnerTheTrashTheMoveMadeIsTaken) {
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << kNeedsRoot;
    const fs::path root = TestEnvironment::current().root();
    fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"beach.jpg", "sand and sea"}, {"my cat.png", "whiskers"}, {"notes.txt", "three lines"}};
    struct Row {
        const char* name;
        bool madeByAnotherUser;
        std::vector<std::string> removals;  // a folder of copies each, removed one after the other
    };
    for (const Row& row : {Row{"madeByTheMove", false, {"pics", "later"}}, Row{"madeByAnotherUser", true, {"pics"}}}) {
        SCOPED_TRACE(row.name);
        kxptest::SshfsShare share(root / row.name / "served", home / "far" / row.name, root / row.name / "sshfs", 65534,
                                  false);
        if (!share.mounted()) GTEST_SKIP() << share.why();
        struct stat top {};
        ASSERT_EQ(::stat(share.target().c_str(), &top), 0);
        ASSERT_NE(top.st_uid, ::geteuid()) << "the share shows the server's user, not ours";
        const std::string trashName = ".Trash-" + std::to_string(::geteuid());
        const fs::path trash = share.served() / trashName;
        if (row.madeByAnotherUser) {
            for (const fs::path& folder : {trash, trash / "files", trash / "info"}) {
                fs::create_directory(folder);
                ASSERT_EQ(::chown(folder.c_str(), 65533, 65533), 0) << std::strerror(errno);
            }
        }
        std::vector<std::string> entries, information;
        for (const std::string& folder : row.removals) {
            SCOPED_TRACE(folder);
            FixtureTree far(share.target());
            for (const auto& [name, content] : copies)
                far.file(folder + "/" + name, content).file(folder + "/copies/" + folder + " " + name, content);
            const auto groups = scanned(far.path(folder));
            ASSERT_EQ(groups.size(), copies.size());
            const auto ticked = copiesIn(groups, far.path(folder + "/copies"));
            ASSERT_EQ(ticked.size(), copies.size());

            const auto exception = remove(ticked);

            for (const auto& [original, content] : copies) {
                const std::string name = folder + " " + original;
                SCOPED_TRACE(name);
                EXPECT_EQ(contentOf(share.served() / folder / original), content);
                const fs::path copy = share.served() / folder / "copies" / name;
                if (row.madeByAnotherUser) {
                    EXPECT_EQ(contentOf(copy), content);
                    continue;
                }
                EXPECT_FALSE(isThere(copy));
                EXPECT_EQ(contentOf(trash / "files" / name), content);
                EXPECT_THAT(contentOf(trash / "info" / (name + ".trashinfo")),
                            informationOf(folder + "/copies/" + name));
                entries.push_back(name);
                information.push_back(name + ".trashinfo");
            }
            std::sort(entries.begin(), entries.end());
            std::sort(information.begin(), information.end());
            EXPECT_EQ(namesIn(trash / "files"), entries);
            EXPECT_EQ(namesIn(trash / "info"), information);
            if (!row.madeByAnotherUser) {
                EXPECT_EQ(exception, nullptr) << (exception ? exception->desc() : "");
                continue;
            }
            ASSERT_NE(exception, nullptr);
            EXPECT_EQ(exception->code(), PLTaskErrorCode::removeFailed);
            for (const auto& copy : ticked) {
                const auto error = exception->errorForFile(copy.get());
                ASSERT_TRUE(error) << copy->filePath();
                EXPECT_THAT(error->description(), testing::HasSubstr("owned or writable by others"));
            }
        }
        std::vector<std::string> atTop = row.removals;
        atTop.push_back(trashName);
        std::sort(atTop.begin(), atTop.end());
        EXPECT_EQ(namesIn(share.served()), atTop);
    }
}
