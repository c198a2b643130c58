/*
 * Checks mainStorageEncrypted against a fake sysfs and dev tree. It answers true when the device
 * under the last mount on "/" is a dm-crypt mapping, false for a plain partition, and no answer
 * for an overlay root or a missing mount table. Each case rewrites only proc/self/mountinfo over
 * the same tree.
 */
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

using kxptest::FixtureTree;
using kxptest::TestEnvironment;

namespace {

// One mountinfo line that mounts the root. The third field is the device number, and after the " -
// " separator come the file-system type and the mount source.
std::string rootLine(const std::string& device, const std::string& type, const std::string& source) {
    return "24 1 " + device + " / / rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

// The same fixture root is passed as both constructor paths.
std::optional<bool> encrypted(const std::filesystem::path& root) {
    return DiskSpecificationsViewModel(root, root).mainStorageEncrypted();
}

}  // namespace

TEST(DiskSpecificationsEncryption, LvmOnLuksIsEncrypted) {
    // Debian's encrypted installation: the root logical volume sits on a dm-crypt mapping.
    EXPECT_EQ(encrypted(TestEnvironment::sourceDir() / "tests/Platform/fixtures/SystemProfiler/luks"), true);
}

TEST(DiskSpecificationsEncryption, TheRootDeviceDecides) {
    FixtureTree tree(TestEnvironment::current().tmp() / "volume");
    // The tree holds two devices: the partition nvme0n1p2 at 259:2, and dm-0 at 254:0. The dm/uuid
    // of dm-0 marks it as a LUKS2 crypt mapping, and it is also reachable as
    // /dev/mapper/root_crypt.
    tree.dir("sys/devices/pci0000:00/nvme0n1/nvme0n1p2")
        .symlink("sys/class/block/nvme0n1p2", "../../devices/pci0000:00/nvme0n1/nvme0n1p2")
        .symlink("sys/dev/block/259:2", "../../devices/pci0000:00/nvme0n1/nvme0n1p2")
        .file("sys/devices/virtual/block/dm-0/dm/uuid", "CRYPT-LUKS2-0123-root_crypt\n")
        .symlink("sys/class/block/dm-0", "../../devices/virtual/block/dm-0")
        .symlink("sys/dev/block/254:0", "../../devices/virtual/block/dm-0")
        .symlink("dev/mapper/root_crypt", "../dm-0");
    struct Case {
        const char* name;
        std::string mountinfo;
        std::optional<bool> expected;
    };
    // The btrfs case reports a device number that matches nothing here, so its source path has to
    // decide. The "rootfs" case has no usable source, so 254:0 has to lead through sys/dev/block.
    const std::vector<Case> cases = {
        {"a plain partition", rootLine("259:2", "ext4", "/dev/nvme0n1p2"), false},
        {"btrfs, whose device number is its own", rootLine("0:31", "btrfs", "/dev/nvme0n1p2"), false},
        {"dm-crypt through its mapper name", rootLine("254:0", "ext4", "/dev/mapper/root_crypt"), true},
        {"dm-crypt by device number alone", rootLine("254:0", "ext4", "rootfs"), true},
        {"an overlay (a container)", rootLine("0:52", "overlay", "overlay"), std::nullopt},
        {"the last mount on / wins",
         rootLine("254:0", "ext4", "/dev/mapper/root_crypt") + rootLine("259:2", "ext4", "/dev/nvme0n1p2"), false},
        {"no mount table", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the mount table changes between cases; the devices stay as built above.
        tree.file("proc/self/mountinfo", c.mountinfo);
        EXPECT_EQ(encrypted(tree.root()), c.expected);
    }
}
