/*
 * Checks MountTable: read parses a mountinfo-style file into entries, decoding octal escapes and
 * leaving out lines it cannot parse, and holding finds the mount that holds a path by whole path
 * components.
 */
#include "Platform/MountTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::MountTable;

TEST(MountTable, LinesAreDecodedAndGarbledOnesLeftOut) {
    const fs::path file = kxptest::TestEnvironment::current().root() / "mountinfo";
    // Only the first two lines parse: the others have a bad device number, a bad mount id, a
    // relative mount point, no "-" separator, or too few fields after it, and the blank line adds
    // nothing. The escape "\040" decodes to a space and "\011" to a tab.
    std::ofstream(file) << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                           "31 22 8:3 / /media/u/My\\040Disk rw - fuse.my\\040fs /dev/my\\011disk rw\n"
                           "32 22 x:y / /srv rw - ext4 /dev/sdz rw\n"  // no device number
                           "3x 22 8:7 / /opt rw - ext4 /dev/sdw rw\n"  // no mount id
                           "33 22 8:4 / relative rw - ext4 /dev/sdy rw\n"
                           "34 22 8:5 / /mnt/nothing rw shared:2 ext4 /dev/sdx rw\n"  // no separator
                           "35 22 8:6 / /short rw - ext4\n"
                           "\n";
    const auto mounts = MountTable::read(file);
    ASSERT_TRUE(mounts);
    ASSERT_EQ(mounts->size(), 2u);
    const auto& disk = (*mounts)[1];
    EXPECT_EQ(disk.mountPoint, "/media/u/My Disk");
    EXPECT_EQ(disk.type, "fuse.my fs");
    EXPECT_EQ(disk.source, "/dev/my\tdisk");
    EXPECT_EQ(disk.major, 8u);
    EXPECT_EQ(disk.minor, 3u);
    EXPECT_EQ(disk.id, 31u);
    EXPECT_EQ((*mounts)[0].type, "ext4");

    // A file that cannot be read gives a false result, not an empty list.
    EXPECT_FALSE(MountTable::read(file.parent_path() / "missing"));
}

TEST(MountTable, WhiteSpaceTheKernelLeavesRawStaysInsideItsField) {
    // Only space, tab, newline and backslash come escaped; fields are parted by one space.
    const struct {
        const char* line;
        const char* mountPoint;
        const char* type;
        const char* source;
    } cases[] = {
        {"40 22 8:9 / /mnt/a\rb rw - ext4 /dev/sdb rw\n", "/mnt/a\rb", "ext4", "/dev/sdb"},
        {"41 22 8:9 / /mnt/c\vd rw,relatime shared:7 - ext4 /dev/sdb rw\n", "/mnt/c\vd", "ext4", "/dev/sdb"},
        {"42 22 8:9 / /mnt/e\ff rw - ext4 /dev/sdb rw\n", "/mnt/e\ff", "ext4", "/dev/sdb"},
        {"43 22 8:9 / /mnt/\r\v\f rw - ext4 /dev/sdb rw\n", "/mnt/\r\v\f", "ext4", "/dev/sdb"},
        {"44 22 8:9 / /mnt/g\r rw - ext4 /dev/sdb rw\n", "/mnt/g\r", "ext4", "/dev/sdb"},
        {"45 22 8:9 / /mnt/h\\040i\vj rw - fuse.x\fy /dev/s\rd rw\n", "/mnt/h i\vj", "fuse.x\fy", "/dev/s\rd"},
        {"46 22 0:9 / /mnt/k rw - tmpfs  rw\n", "/mnt/k", "tmpfs", ""},  // an empty source
    };
    // Each case rewrites the file in binary mode, so "\r" reaches read unchanged.
    const fs::path file = kxptest::TestEnvironment::current().root() / "mountinfo-raw";
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.line;
        const auto mounts = MountTable::read(file);
        ASSERT_TRUE(mounts) << c.line;
        ASSERT_EQ(mounts->size(), 1u) << c.line;
        EXPECT_EQ((*mounts)[0].mountPoint, c.mountPoint) << c.line;
        EXPECT_EQ((*mounts)[0].type, c.type) << c.line;
        EXPECT_EQ((*mounts)[0].source, c.source) << c.line;
        // Checking minor 9 confirms the device field still parses after raw control characters.
        EXPECT_EQ((*mounts)[0].minor, 9u) << c.line;
    }
}

// The longest matching mount point by whole components wins, and a later entry for the same point
// hides an earlier one.
TEST(MountTable, TheMountHoldingAPathGoesByWholeComponents) {
    const std::vector<platform::MountEntry> mounts = {
        {"/", "/dev/sda1", "ext4", 8, 1},
        {"/home", "/dev/sda2", "ext4", 8, 2},
        {"/home/", "/dev/sda3", "ext4", 8, 3},  // the same point, later: it hides the one before
        {"/homework", "/dev/sda4", "ext4", 8, 4},
    };
    const struct {
        const char* path;
        unsigned minor;
    } cases[] = {
        {"/", 1}, {"/home", 3}, {"/home/", 3}, {"/home/u/x", 3}, {"/homework/x", 4}, {"/homeworks", 1},
        {"/home/../homework", 4}, {"/usr/./bin", 1},
    };
    // "/homeworks" falls back to "/", and paths are normalized lexically, so "/home/../homework"
    // resolves to the homework mount.
    for (const auto& c : cases) {
        const auto mount = MountTable::holding(mounts, c.path);
        ASSERT_TRUE(mount.has_value()) << c.path;
        EXPECT_EQ(mount->minor, c.minor) << c.path;
    }
    // A relative path or an empty table holds no mount.
    EXPECT_FALSE(MountTable::holding(mounts, "relative/x").has_value());
    EXPECT_FALSE(MountTable::holding({}, "/home").has_value());
}
