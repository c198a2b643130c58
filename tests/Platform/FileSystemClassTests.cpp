/*
 * Tests how file systems are sorted into local, remote and pseudo classes: first from a mount type
 * name, then from a magic number plus device, and finally for real folders. For the FUSE magic the
 * class depends on the mount's type, so `mountTypeOfDevice` finds the mount-table line whose
 * device matches and reads its type. The FUSE tests use a mount table written into the test's own
 * folder rather than the machine's, so the results do not depend on what happens to be mounted.
 * When a FUSE device cannot be found in the table, the class falls back to remote.
 */
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/FileSystemClass.h"
#include "support/TestEnvironment.h"

using kxptest::TestEnvironment;
using platform::FileSystemClass;
namespace fs = std::filesystem;

namespace {

// Passed as the magic in every FUSE case below. With this value the device number and mount table
// decide the class, whereas the other magics are tested with device 0 and a table that does not
// exist.
constexpr unsigned long kFuse = 0x65735546;

// Writes a file in the `/proc/self/mountinfo` layout and returns its path. Each line holds the
// mount id, parent id, `major:minor` device, root, mount point, options and optional fields, then
// `-`, the file system type, the source and the super options.
fs::path writeMountInfo() {
    const fs::path file = TestEnvironment::current().root() / "mountinfo";
    // The device field is what lookups match against: `makedev(0, 52)` matches `0:52` on the sshfs
    // line, and that line's type after ` - ` is `fuse.sshfs`. Blanks inside fields are written as
    // octal `\040`, as the kernel does.
    std::ofstream(file) << "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
                           "25 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8k\n"
                           "61 22 0:52 / /home/u/nas rw,nosuid,nodev shared:40 - fuse.sshfs u@nas:/ rw,user_id=1000\n"
                           "62 22 0:53 / /media/u/WINDOWS rw,relatime shared:41 - fuseblk /dev/sdb1 rw,user_id=0\n"
                           "63 22 0:54 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                           "64 22 0:55 / /mnt/plain rw master:3 - fuse /dev/fuse rw\n"
                           "65 22 0:56 / /mnt/odd\\040name rw - fuse.rclone remote: rw\n"
                           "66 22 0:57 / /mnt/x rw - fuse.my\\040fs\\09 x rw\n"
                           "67 22 0:58 / /mnt/host rw - virtiofs host-share rw\n";
    return file;
}

}  // namespace

// Includes names that look alike but fall in different classes: `fuseblk` is local, plain `fuse`
// and any `fuse.` subtype are remote, while `fusectl` is pseudo.
TEST(FileSystemClass, MountTypesAreClassified) {
    struct Case {
        const char* type;
        FileSystemClass expected;
    };
    const Case cases[] = {
        {"ext4", FileSystemClass::local},       {"btrfs", FileSystemClass::local},
        {"xfs", FileSystemClass::local},        {"vfat", FileSystemClass::local},
        {"tmpfs", FileSystemClass::local},      {"fuseblk", FileSystemClass::local},
        {"nfs", FileSystemClass::remote},       {"nfs4", FileSystemClass::remote},
        {"cifs", FileSystemClass::remote},      {"smb3", FileSystemClass::remote},
        {"smbfs", FileSystemClass::remote},     {"9p", FileSystemClass::remote},
        {"sshfs", FileSystemClass::remote},     {"ceph", FileSystemClass::remote},
        {"afs", FileSystemClass::remote},       {"fuse", FileSystemClass::remote},
        {"fuse.sshfs", FileSystemClass::remote}, {"fuse.rclone", FileSystemClass::remote},
        {"fuse.gvfsd-fuse", FileSystemClass::remote}, {"fuse.jmtpfs", FileSystemClass::remote},
        {"proc", FileSystemClass::pseudo},      {"sysfs", FileSystemClass::pseudo},
        {"cgroup2", FileSystemClass::pseudo},   {"fusectl", FileSystemClass::pseudo},
    };
    // Streaming `c.type` names the failing case, since the loop runs them all under a single test.
    for (const auto& c : cases) EXPECT_EQ(platform::fileSystemClassForMountType(c.type), c.expected) << c.type;
}

TEST(FileSystemClass, FuseMountsAreLookedUpByDeviceAndRemoteUnlessALocalDisk) {
    const fs::path table = writeMountInfo();
    EXPECT_EQ(platform::mountTypeOfDevice(makedev(0, 52), table), "fuse.sshfs");
    EXPECT_EQ(platform::mountTypeOfDevice(makedev(8, 2), table), "ext4");
    // No line carries device `0:99`, so the result is the empty string rather than an error.
    EXPECT_EQ(platform::mountTypeOfDevice(makedev(0, 99), table), "");
    // `\040` is a full three-digit octal escape and becomes a space, but `\09` is not a valid one
    // and stays as it is.
    EXPECT_EQ(platform::mountTypeOfDevice(makedev(0, 57), table), "fuse.my fs\\09");  // blanks come escaped

    struct Case {
        unsigned minor;
        FileSystemClass expected;
    };
    // 99 is in no mount table line, and an unknown FUSE mount is not trusted to be local. 58 is a
    // virtual machine's host folder: FUSE's magic number, its own type.
    const Case cases[] = {{52, FileSystemClass::remote}, {53, FileSystemClass::local}, {54, FileSystemClass::remote},
                          {55, FileSystemClass::remote}, {56, FileSystemClass::remote}, {58, FileSystemClass::remote},
                          {99, FileSystemClass::remote}};
    // Traced per minor: 52 is sshfs (remote), 53 is fuseblk (local), 54 is gvfsd-fuse, 55 is plain
    // fuse, 56 is rclone and 58 is virtiofs (all remote). 99 has no line and so falls back to
    // remote.
    for (const auto& c : cases)
        EXPECT_EQ(platform::fileSystemClassForMagic(kFuse, makedev(0, c.minor), table), c.expected) << c.minor;
    // A path below a regular file cannot be opened, so the table is unreadable. Even device 53,
    // which is local when the table is read, must then come out remote.
    EXPECT_EQ(platform::fileSystemClassForMagic(kFuse, makedev(0, 53), table / "missing"), FileSystemClass::remote);
}

TEST(FileSystemClass, MagicNumbersDecideEverythingButFuse) {
    const fs::path none = TestEnvironment::current().root() / "no-mountinfo";
    struct Case {
        unsigned long magic;
        FileSystemClass expected;
    };
    const Case cases[] = {
        {0xef53, FileSystemClass::local},       // ext4
        {0x9123683e, FileSystemClass::local},   // btrfs
        {0x01021994, FileSystemClass::local},   // tmpfs
        {0x6969, FileSystemClass::remote},      // nfs
        {0xff534d42, FileSystemClass::remote},  // cifs
        {0xfe534d42, FileSystemClass::remote},  // smb2
        {0x01021997, FileSystemClass::remote},  // 9p
        {0x786f4256, FileSystemClass::remote},  // vboxsf
        {0x47504653, FileSystemClass::remote},  // gpfs
        {0x19830326, FileSystemClass::remote},  // beegfs
        {0x20030528, FileSystemClass::remote},  // orangefs
        {0x7461636f, FileSystemClass::remote},  // ocfs2
        {0x01161970, FileSystemClass::remote},  // gfs2
        {0x0bd00bd0, FileSystemClass::remote},  // lustre
        {0x9fa0, FileSystemClass::pseudo},      // proc
        {0x62656572, FileSystemClass::pseudo},  // sysfs
        {0xffffffff00009fa0UL, FileSystemClass::pseudo},  // a sign-extended f_type
    };
    // Every case gets device 0 and a table path that does not exist, so the class must come from
    // the magic alone. The last case expects `0xffffffff00009fa0` to be treated like its low 32
    // bits, `0x9fa0`.
    for (const auto& c : cases) EXPECT_EQ(platform::fileSystemClassForMagic(c.magic, 0, none), c.expected) << c.magic;
}

// These paths are live Linux mounts, so this checks the whole chain from a folder to its class on
// the running kernel.
TEST(FileSystemClass, RealFoldersAreClassifiedByTheirFileSystem) {
    EXPECT_EQ(platform::fileSystemClassOf(fs::path("/proc/self")), FileSystemClass::pseudo);
    EXPECT_EQ(platform::fileSystemClassOf(fs::path("/sys")), FileSystemClass::pseudo);
    // The test's own folder is on whatever disk holds the build: never a kernel view.
    EXPECT_NE(platform::fileSystemClassOf(TestEnvironment::current().root()), FileSystemClass::pseudo);
}
