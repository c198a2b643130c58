#include "Platform/LinkTarget.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/FixtureTree.h"
#include "support/SyscallTrap.h"
#include "support/TestEnvironment.h"
#include "support/TrappedLookups.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using platform::MountEntry;

namespace {

fs::path root() { return fs::canonical(kxptest::TestEnvironment::current().root()); }

MountEntry mountAt(const fs::path& where, const std::string& type) {
    MountEntry mount;
    mount.mountPoint = where;
    mount.type = type;
    return mount;
}

// The files of this computer, with an NFS share, a desktop's SMB share (FUSE), an automounter and a
// local disk through FUSE mounted below the test's folder (the folders are plain ones: only the
// table says what they are).
std::vector<MountEntry> table() {
    return {mountAt("/", "ext4"), mountAt(root() / "nfs", "nfs4"), mountAt(root() / "gvfs", "fuse.gvfsd-fuse"),
            mountAt(root() / "auto", "autofs"), mountAt(root() / "usb", "fuseblk")};
}

}  // namespace

TEST(LinkTarget, FollowsLinksOnThisComputerAndStopsBeforeAnotherMachinesFiles) {
    const fs::path r = root();
    FixtureTree tree(r);
    tree.dir("nfs/inner").dir("gvfs/smb-share").dir("auto/host").dir("usb/photos").dir("nfs-local/x").dir("local/folder");
    tree.file("local/file.txt", "x").dir("links");
    tree.symlink("links/folder", (r / "local/folder").string())
        .symlink("links/relative", "../local/file.txt")
        .symlink("links/chain", "folder")
        .symlink("links/dangling", (r / "local/gone").string())
        .symlink("links/loop-a", "loop-b")
        .symlink("links/loop-b", "loop-a")
        .symlink("links/nfs", (r / "nfs/inner").string())
        .symlink("links/nfs-point", (r / "nfs").string())
        .symlink("links/nfs-relative", "../nfs/inner")
        .symlink("links/through-nfs", (r / "nfs/../local/folder").string())
        .symlink("links/via-chain", "nfs")
        .symlink("links/gvfs", (r / "gvfs/smb-share").string())
        .symlink("links/auto", (r / "auto/host").string())
        .symlink("links/usb", (r / "usb/photos").string())
        .symlink("links/alike-name", (r / "nfs-local/x").string());
    const struct {
        const char* link;
        bool remote;
        const char* path;  // below the test's folder; where the walk stopped when remote
        bool exists;
        bool directory;
    } cases[] = {
        {"folder", false, "local/folder", true, true},
        {"relative", false, "local/file.txt", true, false},
        {"chain", false, "local/folder", true, true},
        {"dangling", false, "local/gone", false, false},
        {"loop-a", false, nullptr, false, false},
        {"alike-name", false, "nfs-local/x", true, true},
        {"usb", false, "usb/photos", true, true},
        {"nfs", true, "nfs", false, false},
        {"nfs-point", true, "nfs", false, false},
        {"nfs-relative", true, "nfs", false, false},
        {"through-nfs", true, "nfs", false, false},  // ".." after the share's name still asks the share
        {"via-chain", true, "nfs", false, false},
        {"gvfs", true, "gvfs", false, false},
        {"auto", true, "auto", false, false},
    };
    const auto mounts = table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto target = platform::followLocally(r / "links" / c.link, mounts);
        EXPECT_EQ(target.remote, c.remote);
        if (c.path) {
            EXPECT_EQ(target.path, r / c.path);
        }
        EXPECT_EQ(target.attributes.has_value(), c.exists);
        EXPECT_EQ(target.attributes && target.attributes->isDirectory(), c.directory);
    }
}

// Looking up a share's own name already asks the share: under a table that names it a share, the
// walk never looks it up, whatever links lead there; under a table that does not, it does.
TEST(LinkTarget, NeverLooksUpTheNameOfAShare) {
    const fs::path r = root();
    FixtureTree tree(r);
    tree.dir("far-share/inner").dir("links");
    tree.symlink("links/second", (r / "far-share/inner").string()).symlink("links/first", "second");
    auto local = table();
    auto shared = local;
    shared.push_back(mountAt(r / "far-share", "cifs"));
    struct Row {
        const char* name;
        std::vector<MountEntry> mounts;
        bool lookedUp;
    };
    for (const Row& row : {Row{"share", shared, false}, Row{"local", local, true}}) {
        SCOPED_TRACE(row.name);
        kxptest::SyscallTrap trap("far-share", [](int) {});
        trap.countLookups();
        const int status = trap.runFunction([&] {
            const auto target = platform::followLocally(r / "links/first", row.mounts);
            return target.remote == !row.lookedUp ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        kxptest::expectLookups(trap.lookups(), row.lookedUp);
    }
}

TEST(LinkTarget, JudgesByTheSystemRootsMountTableElseTheKernels) {
    const fs::path r = root();
    FixtureTree(r).dir("local/folder").symlink("link", (r / "local/folder").string());
    // The system root's own table is used first; one that cannot be read leaves the kernel's.
    FixtureTree(kxptest::TestEnvironment::current().systemRoot())
        .file("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "40 22 0:60 / " + (r / "local").string() + " rw - nfs4 host:/x rw\n");
    EXPECT_TRUE(platform::followLocally(r / "link").remote);
    fs::remove(kxptest::TestEnvironment::current().systemRoot() / "proc/self/mountinfo");
    EXPECT_FALSE(platform::followLocally(r / "link").remote);
}

// A path that ends in ".." leaves the walk in a folder it holds open. Should that folder's name lead
// elsewhere by then (here a link took it while the walk was below it), the folder is still the one
// walked: its name is not looked up again.
TEST(LinkTarget, AFolderReachedByDotDotIsTheOneWalked) {
    const fs::path r = root();
    FixtureTree(r).dir("walked/below").dir("elsewhere");
    struct stat walked {};
    ASSERT_EQ(::lstat((r / "walked").c_str(), &walked), 0);
    kxptest::SyscallTrap trap("below", [&](int stop) {
        if (stop != 0) return;
        fs::rename(r / "walked", r / "moved");
        fs::create_directory_symlink(r / "elsewhere", r / "walked");
    });
    trap.holdAt(SYS_statx, 1);
    const int status = trap.runFunction([&] {
        const auto target = platform::followLocally(r / "walked/below/..", {});
        if (target.remote || target.path != r / "walked" || !target.attributes) return 1;
        return target.attributes->isDirectory() && target.attributes->inode == walked.st_ino ? 0 : 2;
    });
    EXPECT_GE(trap.stops(), 1);
    EXPECT_EQ(status, 0);
}
