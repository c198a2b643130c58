#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/CleanerFixture.h"
#include "KXPelorin/CoreServices/Cleaner/PLScanDMG.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Dispatch.h"
#include "Platform/MountTable.h"
#include "support/FixtureTree.h"
#include "support/LoopDevice.h"
#include "support/MainQueue.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using cleanertest::asSubItem;
using cleanertest::home;
using cleanertest::namesInOrder;
using cleanertest::useLayout;
using kxptest::FixtureTree;
using platform::MetadataSearchScope;

namespace {

struct Delivery {
    std::mutex mutex;
    std::vector<PLJunkItemList> lists;
    std::atomic<int> calls{0};
    std::atomic<bool> onMainThread{false};
};

PLJunkScanCompletion recordInto(const std::shared_ptr<Delivery>& delivery) {
    return [delivery](PLJunkItemList items, PLUnreadablePlaces) {
        std::lock_guard lock(delivery->mutex);
        delivery->lists.push_back(std::move(items));
        if (platform::dispatch::isMainThread()) delivery->onMainThread = true;
        ++delivery->calls;
    };
}

PLJunkItemList scan(PLScanDMG& scanner, const PLSearchScopes& scopes) {
    auto delivery = std::make_shared<Delivery>();
    scanner.startWithComplete(home().string(), scopes, recordInto(delivery));
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return delivery->calls.load() == 1; }));
    EXPECT_FALSE(delivery->onMainThread.load());
    std::lock_guard lock(delivery->mutex);
    return delivery->lists.empty() ? PLJunkItemList{} : delivery->lists.front();
}

PLSearchScopes homeScope() { return {MetadataSearchScope::inFolder(PLFilePaths::shared().userHome())}; }

// What each layout must find in the home folder, and what it must never offer.
void homeFixture() {
    FixtureTree tree(home());
    tree.sparseFile("Downloads/Tool 1.dmg", 5000)
        .sparseFile("Downloads/setup.pkg", 7000)
        .sparseFile("Documents/disc.iso", 1000)
        .sparseFile("Downloads/app.deb", 200)
        .file("Downloads/notes.txt", "text")
        .dir("Downloads/Player.app/Contents")
        .sparseFile(".cache/hidden-folder.dmg", 9000)
        .sparseFile(".secret.dmg", 9000)
        .sparseFile(".Trash/old.dmg", 9000)
        .sparseFile(".local/share/Trash/files/old.iso", 9000);
    FixtureTree outside(kxptest::TestEnvironment::current().root() / "outside");
    outside.sparseFile("far.dmg", 9000).sparseFile("folder/inner.iso", 9000);
    tree.symlink("Downloads/link.dmg", outside.path("far.dmg").string())
        .symlink("Downloads/linked-folder", outside.path("folder").string());
}

}  // namespace

class PLScanDMGLayouts : public testing::TestWithParam<const char*> {};

TEST_P(PLScanDMGLayouts, HomeScopeFindsImagesAndPackagesUnselectedLargestFirst) {
    useLayout(GetParam());
    homeFixture();
    PLScanDMG scanner;
    const auto items = scan(scanner, homeScope());
    ASSERT_EQ(namesInOrder(items), (std::vector<std::string>{"setup.pkg", "Tool 1.dmg", "disc.iso", "app.deb"}));
    for (const auto& item : items) {
        ASSERT_TRUE(asSubItem(item)) << item->name();
        EXPECT_FALSE(item->selected()) << item->name();
        EXPECT_EQ(asSubItem(item)->stateValue(), 0u);
    }
    EXPECT_EQ(items[0]->path(), (home() / "Downloads/setup.pkg").string());
    EXPECT_EQ(items[0]->size(), 7000u);
    EXPECT_EQ(items[1]->path(), (home() / "Downloads/Tool 1.dmg").string());
    EXPECT_TRUE(cleanertest::waitForSizes(items));
    EXPECT_EQ(items[2]->size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, PLScanDMGLayouts, testing::Values("linux", "macos"));

TEST(PLScanDMG, EqualSizesKeepTheDisplayNameOrder) {
    useLayout("macos");
    FixtureTree tree(home());
    tree.sparseFile("x/b.dmg", 30).sparseFile("y/A.iso", 30).sparseFile("c.img", 10).sparseFile("z/d.pkg", 30);
    PLScanDMG scanner;
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"A.iso", "b.dmg", "d.pkg", "c.img"}));
}

TEST(PLScanDMG, LocalComputerScopeAlsoSearchesOtherVolumesButNoPseudoFolders) {
    FixtureTree sys(kxptest::TestEnvironment::current().systemRoot());
    sys.sparseFile("media/usb/Installer.dmg", 100).sparseFile("proc/2/x.dmg", 100).sparseFile("sys/y.iso", 100);
    PLScanDMG scanner;
    const auto items = scan(scanner, {MetadataSearchScope::localComputer()});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->path(), sys.path("media/usb/Installer.dmg").string());
}

TEST(PLScanDMG, ASecondScanSearchesOnlyTheNewScopesAndCallsTheNewCompletion) {
    FixtureTree tree(home());
    tree.sparseFile("first/one.dmg", 10).sparseFile("second/two.iso", 20).sparseFile("second/三 #3 100%.pkg", 30);
    PLScanDMG scanner;
    auto first = std::make_shared<Delivery>();
    scanner.startWithComplete("", {MetadataSearchScope::inFolder(home() / "first")}, recordInto(first));
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return first->calls.load() == 1; }));
    ASSERT_EQ(first->lists[0].size(), 1u);

    auto second = std::make_shared<Delivery>();
    scanner.startWithComplete("", {MetadataSearchScope::inFolder(home() / "second")}, recordInto(second));
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return second->calls.load() == 1; }));
    EXPECT_EQ(first->calls.load(), 1);
    EXPECT_EQ(namesInOrder(second->lists[0]), (std::vector<std::string>{"三 #3 100%.pkg", "two.iso"}));
}

TEST(PLScanDMG, NothingFoundStillCompletesOnceWithAnEmptyList) {
    FixtureTree tree(home());
    tree.file("Downloads/readme.txt", "x");
    PLScanDMG scanner;
    EXPECT_TRUE(scan(scanner, homeScope()).empty());
    EXPECT_TRUE(scan(scanner, {MetadataSearchScope::inFolder(home() / "missing")}).empty());
}

// No operation of the search waits for another: one slot on its queue is enough, so the search
// never holds a worker for work queued behind it (which never runs once the program exits).
TEST(PLScanDMG, OneSlotOnItsQueueIsEnough) {
    FixtureTree tree(home());
    tree.sparseFile("Downloads/one.dmg", 10).sparseFile("Downloads/two.iso", 20);
    PLScanDMG scanner;
    scanner.queryQueue()->setMaxConcurrentOperationCount(1);
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"two.iso", "one.dmg"}));
}

TEST(PLScanDMG, TheQueryIsMadeOnceAndReused) {
    PLScanDMG scanner;
    auto* query = &scanner.query();
    EXPECT_EQ(&scanner.query(), query);
    EXPECT_EQ(scanner.queryQueue(), scanner.queryQueue());
    EXPECT_EQ(scanner.queryQueue()->maxConcurrentOperationCount(), -1);
}

TEST(PLScanDMG, DescSortedArrayItemsIsStableAndLargestFirst) {
    PLJunkItemList items;
    for (auto [name, size] : std::vector<std::pair<std::string, std::uint64_t>>{{"a", 10}, {"b", 30}, {"c", 30}, {"d", 40}}) {
        auto item = std::make_shared<PLCategorySubItem>();
        item->setName(name);
        item->setSize(size);
        items.push_back(item);
    }
    PLScanDMG scanner;
    EXPECT_EQ(namesInOrder(scanner.descSortedArrayItems(items)), (std::vector<std::string>{"d", "b", "c", "a"}));
    EXPECT_TRUE(scanner.descSortedArrayItems({}).empty());
}

TEST(PLScanDMG, MachineDisksAreLeftOutOnlyInTheLinuxLayout) {
    struct Case {
        const char* layout;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"linux", {"Debian.iso"}},
        {"macos", {"disk.img", "DISK2.IMG", "Debian.iso"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        useLayout(c.layout);
        FixtureTree tree(home());
        tree.sparseFile("VMs/disk.img", 5000)
            .sparseFile("VMs/DISK2.IMG", 5000)
            .sparseFile("VMs/disk.qcow2", 5000)
            .sparseFile("VMs/disk.vdi", 5000)
            .sparseFile("VMs/disk.vmdk", 5000)
            .sparseFile("Downloads/Debian.iso", 3000);
        PLScanDMG scanner;
        EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), c.expected);
        fs::remove_all(home() / "VMs");
        fs::remove_all(home() / "Downloads");
    }
}

TEST(PLScanDMG, NeverOffersAnImageARunningProgramHoldsOpen) {
    FixtureTree tree(home());
    tree.sparseFile("Downloads/in use.iso", 3000).sparseFile("Downloads/idle.iso", 2000);
    // This test is the running program: it holds the first image open, as an emulator would.
    const int fd = ::open(tree.path("Downloads/in use.iso").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PLScanDMG scanner;
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"idle.iso"}));
    ::close(fd);
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"in use.iso", "idle.iso"}));
}

TEST(PLScanDMGAsRoot, AWholeComputerScanOffersOnlyTheRunningUsersOwnFiles) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to give files to another user";
    // Homes readable by everyone, as some systems make them.
    FixtureTree sys(kxptest::TestEnvironment::current().systemRoot());
    sys.sparseFile("home/other/Downloads/theirs.iso", 900)
        .sparseFile("home/other/Downloads/theirs.deb", 800)
        .sparseFile("media/usb/mine.iso", 100);
    for (const char* file : {"home/other", "home/other/Downloads", "home/other/Downloads/theirs.iso",
                             "home/other/Downloads/theirs.deb"}) {
        ASSERT_EQ(::lchown(sys.path(file).c_str(), 65534, 65534), 0) << file;
    }
    PLScanDMG scanner;
    const auto items = scan(scanner, {MetadataSearchScope::localComputer()});
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item->path());
    EXPECT_EQ(paths, (std::vector<std::string>{sys.path("media/usb/mine.iso").string()}));
}

namespace {

// A kernel folder of the test's own: loop devices and processes as the test lays them out.
FixtureTree kernelFixture() { return FixtureTree(kxptest::TestEnvironment::current().root() / "kernel"); }

std::string kernelName(const fs::path& path) { return fs::canonical(path).string(); }

}  // namespace

// A mounted image is held by the kernel through a loop device, not by any process's descriptor.
TEST(PLScanDMG, NeverOffersAnImageALoopDeviceIsBackedBy) {
    FixtureTree tree(home());
    tree.sparseFile("Downloads/mounted.iso", 3000).sparseFile("Downloads/idle.iso", 2000);
    auto kernel = kernelFixture();
    kernel.file("sys/block/loop0/loop/backing_file", kernelName(tree.path("Downloads/mounted.iso")) + "\n")
        .dir("sys/block/loop1")
        .file("sys/block/sda/size", "100\n")
        .dir("proc");
    PLScanDMG scanner(kernel.path(""));
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"idle.iso"}));
}

// Nobody waits for a stopped scan's list, and what it found was never checked for use: it delivers
// nothing, without looking at anything in use.
TEST(PLScanDMG, AStoppedScanDeliversNothing) {
    FixtureTree(home()).sparseFile("Downloads/a.iso", 100);
    PLScanDMG scanner;
    auto& query = scanner.query();
    // Its end cannot complete the scan before the stop.
    cleanertest::HeldGathering holding(query);
    auto delivery = std::make_shared<Delivery>();
    scanner.startWithComplete(home().string(), homeScope(), recordInto(delivery));
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return holding.held() && query.isStarted() && !query.isGathering(); }));
    ASSERT_EQ(query.results().size(), 1u) << "the walk found the image before the stop";
    scanner.stop();
    holding.release();
    ASSERT_TRUE(kxptest::MainQueue::runUntil([&] { return delivery->calls.load() == 1; }));
    std::lock_guard lock(delivery->mutex);
    EXPECT_TRUE(delivery->lists.front().empty());
}

// A file held open on a network mount that no longer answers: looking through the descriptor at
// the file would stall the scan (and the exit that waits for it) for ever. A FUSE mount whose
// server never answers stands in for it; the test's processes are a fixture.
TEST(PLScanDMGAsRoot, AFileHeldOpenOnADeadMountNeverStallsTheScan) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to mount";
    const fs::path dead = kxptest::TestEnvironment::current().root() / "dead-mount";
    fs::create_directories(dead);
    const int server = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server < 0) GTEST_SKIP() << "no /dev/fuse";
    const std::string options = "fd=" + std::to_string(server) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("kxp-dead", dead.c_str(), "fuse", 0, options.c_str()) != 0) {
        ::close(server);
        GTEST_SKIP() << "cannot mount a FUSE file system here";
    }
    FixtureTree tree(home());
    tree.sparseFile("Downloads/in use.iso", 3000).sparseFile("Downloads/idle.iso", 2000);
    auto kernel = kernelFixture();
    kernel.dir("sys/block")
        .symlink("proc/4242/fd/3", (dead / "held.iso").string())
        .symlink("proc/4242/fd/4", kernelName(tree.path("Downloads/in use.iso")))
        .file("proc/4242/fd/5", "not a link");
    PLScanDMG scanner(kernel.path(""));
    auto delivery = std::make_shared<Delivery>();
    scanner.startWithComplete(home().string(), homeScope(), recordInto(delivery));
    // Only a hang guard: a stat through the first descriptor would wait until the server goes.
    const bool completed = kxptest::MainQueue::runUntil([&] { return delivery->calls.load() == 1; },
                                                        std::chrono::seconds(60));
    ::close(server);  // a stalled look ends now ("not connected")
    EXPECT_TRUE(completed) << "the scan stalled on the dead mount";
    EXPECT_TRUE(kxptest::MainQueue::runUntil([&] { return delivery->calls.load() == 1; }));
    ::umount2(dead.c_str(), MNT_DETACH);
    std::lock_guard lock(delivery->mutex);
    ASSERT_EQ(delivery->lists.size(), 1u);
    EXPECT_EQ(namesInOrder(delivery->lists.front()), (std::vector<std::string>{"idle.iso"}));
}

namespace {

// How the kernel knows a file: its mount id here, the device of its file system and its inode.
struct KernelIdentity {
    std::uint64_t mountId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::uint64_t inode = 0;
};

KernelIdentity kernelIdentityOf(const fs::path& path) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_MNT_ID, &sx), 0) << path;
    return {sx.stx_mnt_id, sx.stx_dev_major, sx.stx_dev_minor, sx.stx_ino};
}

std::string mountLine(std::uint64_t id, unsigned major, unsigned minor, const std::string& where,
                      const std::string& type = "ext4") {
    return std::to_string(id) + " 1 " + std::to_string(major) + ":" + std::to_string(minor) + " / " + where +
           " rw,relatime shared:1 - " + type + " /dev/sdb1 rw\n";
}

}  // namespace

// A program holds an image open by a path of its own: through a bind mount, another mount of the
// same disk or its sandbox's mounts. Its descriptor names another path; what the kernel tells of
// the descriptor (inode, and the mount whose device it is on) still says which file it is.
TEST(PLScanDMG, AnImageHeldOpenByAnotherPathIsKnownByItsInodeAndDevice) {
    FixtureTree tree(home());
    tree.sparseFile("Downloads/in use.iso", 3000).sparseFile("Downloads/idle.iso", 2000);
    const KernelIdentity image = kernelIdentityOf(tree.path("Downloads/in use.iso"));
    // Neither image's inode: the idle one may well have the next number.
    const std::uint64_t otherInode = std::max(image.inode, kernelIdentityOf(tree.path("Downloads/idle.iso")).inode) + 1;
    const std::string otherName = "/run/media/user/Data/Downloads/in use.iso";
    const std::string sameName = kernelName(tree.path("Downloads/in use.iso"));
    auto fdinfo = [](std::uint64_t mountId, std::optional<std::uint64_t> inode) {
        return "pos:\t0\nflags:\t0100000\nmnt_id:\t" + std::to_string(mountId) + "\n" +
               (inode ? "ino:\t" + std::to_string(*inode) + "\n" : std::string());
    };
    struct Case {
        const char* name;
        std::string link;                  // what the descriptor's link names
        std::string fdinfo;                // empty: none
        std::string mounts;                // the process's mount table
        std::string ownMounts;             // ours; empty: none (the device is stat's)
        std::vector<std::string> offered;
    };
    const std::vector<std::string> idleOnly{"idle.iso"};
    const std::vector<std::string> both{"in use.iso", "idle.iso"};
    const Case cases[] = {
        {"anotherNameSameFile", otherName, fdinfo(77, image.inode),
         mountLine(77, image.major, image.minor, "/run/media/user/Data"), "", idleOnly},
        // A btrfs subvolume: stat gives the subvolume's device, mount tables the file system's.
        {"deviceFromOurOwnMountTable", otherName, fdinfo(77, image.inode), mountLine(77, 0, 4242, "/data"),
         mountLine(image.mountId, 0, 4242, "/home"), idleOnly},
        {"sameInodeOnAnotherDisk", otherName, fdinfo(77, image.inode),
         mountLine(77, image.major, image.minor + 1, "/mnt/other"), "", both},
        {"anotherInode", otherName, fdinfo(77, otherInode),
         mountLine(77, image.major, image.minor, "/run/media/user/Data"), "", both},
        // A mount detached with umount -l leaves the holder's table, not its descriptors: with no
        // device to tell the disk by, an image of that inode is left alone.
        {"mountNotInItsTable", otherName, fdinfo(78, image.inode),
         mountLine(77, image.major, image.minor, "/run/media/user/Data"), "", idleOnly},
        {"mountNotInItsTableAnotherInode", otherName, fdinfo(78, otherInode),
         mountLine(77, image.major, image.minor, "/run/media/user/Data"), "", both},
        // A kernel whose fdinfo tells no inode: only the name can tell.
        {"noInodeToldOtherName", otherName, fdinfo(77, std::nullopt),
         mountLine(77, image.major, image.minor, "/run/media/user/Data"), "", both},
        {"noInodeToldSameName", sameName, fdinfo(77, std::nullopt),
         mountLine(77, image.major, image.minor, "/run/media/user/Data"), "", idleOnly},
        // Its own name, though its mount table says another file: a name alike is reason enough
        // to leave an image alone.
        {"sameNameAnotherIdentity", sameName, fdinfo(77, otherInode),
         mountLine(77, image.major, image.minor + 1, "/"), "", idleOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree kernel(kxptest::TestEnvironment::current().root() / (std::string("kernel-") + c.name));
        kernel.dir("sys/block").symlink("proc/4242/fd/3", c.link).file("proc/4242/mountinfo", c.mounts);
        if (!c.fdinfo.empty()) kernel.file("proc/4242/fdinfo/3", c.fdinfo);
        if (!c.ownMounts.empty()) kernel.file("proc/self/mountinfo", c.ownMounts);
        PLScanDMG scanner(kernel.path(""));
        EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), c.offered);
    }
}

// The same with the kernel's own tables: this test holds the image open through a bind mount of
// its folder (in its own mount namespace, as the root pass runs).
TEST(PLScanDMGAsRoot, NeverOffersAnImageHeldOpenThroughABindMount) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to mount";
    FixtureTree tree(home());
    tree.sparseFile("Downloads/in use.iso", 3000).sparseFile("Downloads/idle.iso", 2000);
    const fs::path view = kxptest::TestEnvironment::current().root() / "bind-view";
    fs::create_directories(view);
    if (::mount(tree.path("Downloads").c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    const int fd = ::open((view / "in use.iso").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char name[PATH_MAX] = {};
    ASSERT_GT(::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1), 0);
    EXPECT_NE(std::string(name), kernelName(tree.path("Downloads/in use.iso"))) << "the kernel names it by the view";
    PLScanDMG scanner;
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"idle.iso"}));
    ::close(fd);
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"in use.iso", "idle.iso"}));
    ::umount2(view.c_str(), MNT_DETACH);
}

namespace {

// This process's own mount table, as the kernel gives it.
std::string ourMountTable() {
    std::ifstream in("/proc/self/mountinfo");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A loop device names its backing file by the path it was attached through: a bind mount of the
// folder, another mount of the disk. Another name of the same file (a hard link stands in for it
// here) is still the image. That name is looked up only when our mount table puts it on a
// candidate's device: here a look would always find the image, so an image offered shows the name
// was never looked up.
TEST(PLScanDMG, AnImageALoopDeviceIsBackedByUnderAnotherNameIsKnownByItsInodeAndDevice) {
    FixtureTree tree(home());
    tree.sparseFile("Downloads/debian-12.iso", 3000).sparseFile("Downloads/idle.iso", 2000);
    FixtureTree elsewhere(kxptest::TestEnvironment::current().root() / "elsewhere");
    elsewhere.sparseFile("other.iso", 3000);
    fs::create_hard_link(tree.path("Downloads/debian-12.iso"), elsewhere.path("debian-12.iso"));
    const KernelIdentity image = kernelIdentityOf(tree.path("Downloads/debian-12.iso"));
    ASSERT_EQ(kernelIdentityOf(elsewhere.path("debian-12.iso")).mountId, image.mountId)
        << "a look at the other name finds the image's own mount";
    const std::string otherName = kernelName(elsewhere.path("debian-12.iso"));
    const std::string elsewhereMount = kernelName(elsewhere.root());
    const std::string imageMount = mountLine(image.mountId, image.major, image.minor, "/");
    struct Case {
        const char* name;
        std::string backingFile;
        std::optional<std::string> ownMounts;  // none: ours, as the kernel gives it
        std::vector<std::string> offered;
    };
    const std::vector<std::string> idleOnly{"idle.iso"};
    const std::vector<std::string> both{"debian-12.iso", "idle.iso"};
    const Case cases[] = {
        {"sameName", kernelName(tree.path("Downloads/debian-12.iso")), std::nullopt, idleOnly},
        {"anotherNameSameFile", otherName, std::nullopt, idleOnly},
        // A btrfs subvolume: the backing file's device comes from our mount table as the candidate's.
        {"deviceFromOurOwnMountTable", otherName, mountLine(image.mountId, 0, 4242, "/"), idleOnly},
        // A bind mount or another mount of the image's disk: the same device, so it is looked up.
        {"anotherMountOfTheImagesDevice", otherName,
         imageMount + mountLine(image.mountId + 1, image.major, image.minor, elsewhereMount), idleOnly},
        // A network share, say: no candidate lies on its device, so nothing there can be one.
        {"aMountHoldingNoCandidate", otherName, imageMount + mountLine(image.mountId + 1, 0, 4243, elsewhereMount),
         both},
        // The image's disk mounted again below a share: the way to it asks the share.
        {"anotherMountOfTheImagesDeviceBelowAShare", otherName,
         imageMount + mountLine(image.mountId + 1, 0, 4243, kernelName(kxptest::TestEnvironment::current().root()), "nfs4") +
             mountLine(image.mountId + 2, image.major, image.minor, elsewhereMount),
         both},
        // Mounted over the image's mount later: the last on a mount point is the one that holds it.
        {"aMountHoldingNoCandidateOverTheImages", otherName,
         mountLine(image.mountId + 1, image.major, image.minor, elsewhereMount) +
             mountLine(image.mountId + 2, 0, 4243, elsewhereMount) + imageMount,
         both},
        // Without a table nothing tells where the name leads.
        {"noMountTable", otherName, "", both},
        {"anotherFile", kernelName(elsewhere.path("other.iso")), std::nullopt, both},
        {"gone", (elsewhere.root() / "gone.iso").string(), std::nullopt, both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree kernel(kxptest::TestEnvironment::current().root() / (std::string("kernel-loop-") + c.name));
        kernel.file("sys/block/loop3/loop/backing_file", c.backingFile + "\n")
            .file("proc/self/mountinfo", c.ownMounts.value_or(ourMountTable()));
        PLScanDMG scanner(kernel.path(""));
        EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), c.offered);
    }
}

namespace {

// Two loop devices whose backing files are named by no candidate: "far.iso" on a mount of a device
// no candidate lies on (a share, say), "near.iso" on a mount of the image's device (a bind mount),
// another name of the image.
void scanWithBackingFilesFarAndNear() {
    FixtureTree tree(home());
    tree.sparseFile("Downloads/debian-12.iso", 3000).sparseFile("Downloads/idle.iso", 2000);
    const fs::path root = kxptest::TestEnvironment::current().root();
    const fs::path share = root / "share";
    const fs::path view = root / "view";
    fs::create_directories(share);
    fs::create_directories(view);
    ASSERT_EQ(::link(tree.path("Downloads/debian-12.iso").c_str(), (view / "near.iso").c_str()), 0);
    const KernelIdentity image = kernelIdentityOf(tree.path("Downloads/debian-12.iso"));
    const auto mounts = platform::MountTable::read();
    ASSERT_TRUE(mounts);
    std::uint64_t unused = 1;
    for (const auto& mount : *mounts) unused = std::max(unused, mount.id + 1);
    auto kernel = kernelFixture();
    kernel.file("sys/block/loop3/loop/backing_file", (share / "far.iso").string() + "\n")
        .file("sys/block/loop4/loop/backing_file", (view / "near.iso").string() + "\n")
        .file("proc/self/mountinfo", ourMountTable() + mountLine(unused, 0, 4243, share.string()) +
                                         mountLine(unused + 1, image.major, image.minor, view.string()));
    PLScanDMG scanner(kernel.path(""));
    EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"idle.iso"}));
}

}  // namespace

// On a share whose server is gone, reaching a file never returns. A backing file on a mount that
// holds no candidate cannot be one: it is never looked up, whatever thread the scan runs on. This
// test runs itself again in a child, under a trap that counts the lookups of each name.
TEST(PLScanDMG, ABackingFileOnAMountHoldingNoCandidateIsNeverLookedUp) {
    kxptest::expectLookupsOfThisTest(scanWithBackingFilesFarAndNear, {{"far.iso", false}, {"near.iso", true}});
}

// The same with a real loop device: an image attached through a bind mount of its folder, as
// `losetup -r` would, is named by the bind mount's path.
TEST(PLScanDMGAsRoot, NeverOffersAnImageALoopDeviceIsBackedByThroughABindMount) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to mount and attach a loop device";
    FixtureTree tree(home());
    tree.sparseFile("Downloads/debian-12.iso", 1 << 20).sparseFile("Downloads/idle.iso", 2000);
    const fs::path view = kxptest::TestEnvironment::current().root() / "bind-view";
    fs::create_directories(view);
    if (::mount(tree.path("Downloads").c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    PLScanDMG scanner;
    ASSERT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"debian-12.iso", "idle.iso"}));
    {
        kxptest::LoopDevice loop(view / "debian-12.iso", true);
        if (!loop.attached()) {
            ::umount2(view.c_str(), MNT_DETACH);
            GTEST_SKIP() << loop.failure();
        }
        std::ifstream backing("/sys/block/" + loop.name() + "/loop/backing_file");
        std::string named;
        std::getline(backing, named);
        EXPECT_EQ(named, (view / "debian-12.iso").string()) << "the kernel names it by the view";
        EXPECT_EQ(namesInOrder(scan(scanner, homeScope())), (std::vector<std::string>{"idle.iso"}));
    }
    ::umount2(view.c_str(), MNT_DETACH);
}
