#include "Platform/RemoteMounts.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/FixtureShare.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using kxptest::FixtureTree;
using platform::MountEntry;
using platform::RemoteMounts;

namespace {

fs::path root() { return fs::canonical(kxptest::TestEnvironment::current().root()); }

// The system's disk at "/", then each mount in the table's order.
std::vector<MountEntry> table(std::initializer_list<std::pair<fs::path, const char*>> mounts) {
    std::vector<MountEntry> entries{MountEntry{"/", "/dev/sda1", "ext4"}};
    for (const auto& [point, type] : mounts) entries.push_back(MountEntry{point, "host:/export", type});
    return entries;
}

using Names = std::set<std::string, std::less<>>;

Names namesIn(const RemoteMounts& remote, const fs::path& folder) {
    const auto* names = remote.namesIn(folder);
    return names ? *names : Names{};
}

}  // namespace

// Which mount points a walk passes, by its start and the mount table's text alone (the folders
// are plain ones: only the table says what is mounted there).
TEST(RemoteMounts, PassesOtherMachinesMountPointsStrictlyBelowTheStart) {
    const fs::path r = root();
    FixtureTree(r).dir("walk/data").dir("real/data").symlink("through-link", (r / "real").string());
    const fs::path walk = r / "walk";
    const std::vector<MountEntry> sshfsBelow = table({{walk / "data/share", "fuse.sshfs"}});
    struct Row {
        const char* name;
        fs::path start;
        std::vector<MountEntry> mounts;
        fs::path folder;  // as the walk spells it
        Names passed;
    };
    const Row rows[] = {
        {"nfs", walk, table({{walk / "data/share", "nfs4"}}), walk / "data", {"share"}},
        {"sshfs", walk, sshfsBelow, walk / "data", {"share"}},
        {"autofs", walk, table({{walk / "net", "autofs"}}), walk, {"net"}},
        {"cifs", walk, table({{walk / "smb", "cifs"}}), walk, {"smb"}},
        // A virtual machine's host folder, and cluster and parallel file systems.
        {"virtiofs", walk, table({{walk / "host", "virtiofs"}}), walk, {"host"}},
        {"vboxsf", walk, table({{walk / "host", "vboxsf"}}), walk, {"host"}},
        {"gpfs", walk, table({{walk / "cluster", "gpfs"}}), walk, {"cluster"}},
        {"beegfs", walk, table({{walk / "cluster", "beegfs"}}), walk, {"cluster"}},
        {"orangefs", walk, table({{walk / "cluster", "orangefs"}}), walk, {"cluster"}},
        {"pvfs2", walk, table({{walk / "cluster", "pvfs2"}}), walk, {"cluster"}},
        {"ocfs2", walk, table({{walk / "cluster", "ocfs2"}}), walk, {"cluster"}},
        {"gfs2", walk, table({{walk / "cluster", "gfs2"}}), walk, {"cluster"}},
        {"lustre", walk, table({{walk / "cluster", "lustre"}}), walk, {"cluster"}},
        {"ext4", walk, table({{walk / "disk", "ext4"}}), walk, {}},
        {"fuseblk", walk, table({{walk / "usb", "fuseblk"}}), walk, {}},
        {"tmpfs", walk, table({{walk / "scratch", "tmpfs"}}), walk, {}},
        // The user chose the share: it is walked, and what is mounted below it is still passed.
        {"atTheStart", walk / "data/share", sshfsBelow, walk / "data", {}},
        {"belowTheStartOnAShare", walk / "data/share",
         table({{walk / "data/share", "nfs"}, {walk / "data/share/deeper", "nfs"}}), walk / "data/share", {"deeper"}},
        {"aboveTheStart", walk / "data", table({{walk, "nfs"}}), r, {}},
        // The last mount on a point hides the others.
        {"hiddenByALocalMount", walk, table({{walk / "data", "nfs"}, {walk / "data", "ext4"}}), walk, {}},
        {"hidingALocalMount", walk, table({{walk / "data", "ext4"}, {walk / "data", "nfs"}}), walk, {"data"}},
        {"trailingSlashes", fs::path(walk.string() + "/"), sshfsBelow, fs::path((walk / "data").string() + "/"),
         {"share"}},
        // Resolved once to the kernel's spelling; the names are spelled from the start as given.
        {"startThroughALink", r / "through-link", table({{r / "real/data/share", "nfs"}}),
         r / "through-link/data", {"share"}},
        {"relativeStart", "walk", sshfsBelow, "walk/data", {}},
        {"noTable", walk, {}, walk / "data", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RemoteMounts remote(row.start, row.mounts);
        EXPECT_EQ(namesIn(remote, row.folder), row.passed);
        for (const auto& name : row.passed) {
            EXPECT_TRUE(remote.passes(row.folder, name));
            EXPECT_TRUE(remote.passes(row.folder / name));
            EXPECT_TRUE(remote.passesOnTheWayTo(row.folder / name / "below/it"));
        }
        EXPECT_EQ(remote.empty(), row.passed.empty());
    }
    const RemoteMounts sshfs(walk, sshfsBelow);
    EXPECT_FALSE(sshfs.passes(walk / "data"));
    EXPECT_FALSE(sshfs.passesOnTheWayTo(walk / "data/shared"));
    EXPECT_FALSE(sshfs.passesOnTheWayTo(walk));
    EXPECT_FALSE(RemoteMounts().passes(walk / "data/share"));
    // From a folder on the way, each name below it is judged; the folder itself is not.
    EXPECT_TRUE(sshfs.passesOnTheWayFrom(walk, "data/share/inner"));
    EXPECT_TRUE(sshfs.passesOnTheWayFrom(walk / "data", "share"));
    EXPECT_TRUE(sshfs.passesOnTheWayFrom(fs::path(walk.string() + "/"), "data/share/"));
    EXPECT_FALSE(sshfs.passesOnTheWayFrom(walk / "data/share", "inner"));
    EXPECT_FALSE(sshfs.passesOnTheWayFrom(walk, "data/shared/inner"));
    EXPECT_FALSE(sshfs.passesOnTheWayFrom(walk, "data"));
    EXPECT_FALSE(RemoteMounts().passesOnTheWayFrom(walk, "data/share"));
    // Spelled from the start as the walk spells it, not by where the link leads.
    EXPECT_EQ(RemoteMounts(r / "through-link", table({{r / "real/data/share", "nfs"}})).namesIn(r / "real/data"), nullptr);
}

// The system root's table (a fixture's) is read first; when no table can be read, nothing is passed.
TEST(RemoteMounts, ReadsOurMountTableOnceFromTheSystemRootElseTheKernel) {
    const fs::path r = root();
    FixtureTree(r).dir("walk/share");
    kxptest::writeOurMountTable({{r / "walk/share", "fuse.sshfs"}});
    const auto below = RemoteMounts::below(r / "walk");
    EXPECT_EQ(namesIn(below, r / "walk"), (Names{"share"}));
    // Read once: the table may change, the walk's judgment does not.
    kxptest::writeOurMountTable({});
    EXPECT_TRUE(below.passes(r / "walk/share"));
    EXPECT_FALSE(RemoteMounts::below(r / "walk").passes(r / "walk/share"));
    fs::remove(kxptest::TestEnvironment::current().systemRoot() / "proc/self/mountinfo");
    EXPECT_FALSE(RemoteMounts::below(r / "walk").passes(r / "walk/share"));
}

// The kernel's table is kept between walks: a mount made or taken since is seen at the next read.
TEST(RemoteMountsAsRoot, TheKernelsTableIsReadAgainOnceItChanged) {
    if (!kxptest::TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root (mounts): runs in the root pass";
    const fs::path point = fs::canonical(root()) / "mounted-here";
    fs::create_directories(point);
    const auto holds = [&point] {
        const auto mounts = RemoteMounts::ourMountTable();
        if (!mounts) return false;
        for (const auto& mount : *mounts)
            if (mount.mountPoint == point) return true;
        return false;
    };
    EXPECT_FALSE(holds());
    ASSERT_EQ(::mount("kxp-test", point.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    EXPECT_TRUE(holds());
    ASSERT_EQ(::umount2(point.c_str(), MNT_DETACH), 0);
    EXPECT_FALSE(holds());
}
