/*
 * Tests DiskSpecificationsViewModel. The main storage name comes from the dev/disk/by-label link
 * that resolves to the device of the last mount on "/", falling back to the os-release NAME. Sizes
 * come from statvfs of the volume path. The shared instance, over FakeDisks, measures the disk
 * holding the home folder and names that disk when it is not the start-up disk.
 */
#include "KXPelorinLib/Hardware/DiskSpecificationsViewModel.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Platform/HostStatistics.h"
#include "support/FakeDisks.h"
#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace {

// The root sits on /dev/sda2; the EFI partition on sda1 is mounted elsewhere and must not supply
// the name.
const char* const mountinfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
    "30 22 8:1 / /boot/efi rw,relatime shared:7 - vfat /dev/sda1 rw\n";

class DiskSpecificationsFixture : public ::testing::Test {
protected:
    DiskSpecificationsFixture() : tree(kxptest::TestEnvironment::current().root() / "fs") {
        // Every test in this fixture starts with this os-release, which gives the fallback name.
        tree.file("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    }

    std::optional<std::string> name() const {
        return DiskSpecificationsViewModel(tree.root(), tree.root()).mainStorageName();
    }

    kxptest::FixtureTree tree;
};

TEST_F(DiskSpecificationsFixture, NameIsTheLabelOfTheRootDevice) {
    tree.file("proc/self/mountinfo", mountinfo);
    tree.file("dev/sda1").file("dev/sda2");
    tree.symlink("dev/disk/by-label/EFI", "../../sda1");
    // The "\x20" escape in a label link's name reads back as a space.
    tree.symlink("dev/disk/by-label/Main\\x20Disk", "../../sda2");
    EXPECT_EQ(name(), "Main Disk");
}

TEST_F(DiskSpecificationsFixture, FollowsAMapperLinkToTheLabelledDevice) {
    tree.file("proc/self/mountinfo", "40 1 254:0 / / rw - ext4 /dev/mapper/vg-root rw\n");
    tree.file("dev/dm-0");
    // The mount source is a mapper path, so it has to be followed to dm-0 before it matches the
    // by-label link.
    tree.symlink("dev/mapper/vg-root", "../dm-0");
    tree.symlink("dev/disk/by-label/system", "../../dm-0");
    EXPECT_EQ(name(), "system");
}

TEST_F(DiskSpecificationsFixture, TheLastMountOnRootCounts) {
    // The appended line mounts "/" again on sda3, so the later entry decides even though a label
    // still points at sda2.
    tree.file("proc/self/mountinfo", std::string(mountinfo) + "50 22 8:3 / / rw - ext4 /dev/sda3 rw\n");
    tree.symlink("dev/disk/by-label/Old", "../../sda2");
    tree.symlink("dev/disk/by-label/New", "../../sda3");
    EXPECT_EQ(name(), "New");
}

TEST_F(DiskSpecificationsFixture, FallsBackToTheSystemName) {
    // No label for the root device, an overlay root, no by-label folder at all.
    tree.file("proc/self/mountinfo", mountinfo);
    // Only the EFI partition has a label, and it is not the root device.
    tree.symlink("dev/disk/by-label/EFI", "../../sda1");
    EXPECT_EQ(name(), "Debian GNU/Linux");

    // An overlay root has no block device to label.
    tree.file("proc/self/mountinfo", "60 1 0:50 / / rw - overlay overlay rw,lowerdir=/a\n");
    EXPECT_EQ(name(), "Debian GNU/Linux");

    std::filesystem::remove_all(tree.path("dev"));
    std::filesystem::remove(tree.path("proc/self/mountinfo"));
    EXPECT_EQ(name(), "Debian GNU/Linux");

    // With no os-release either, there is no name at all.
    std::filesystem::remove(tree.path("etc/os-release"));
    EXPECT_FALSE(name().has_value());
}

TEST_F(DiskSpecificationsFixture, SizesComeFromTheVolumeFileSystem) {
    struct statvfs info {};
    // The expectation is computed with statvfs on the same path: f_blocks times f_frsize.
    ASSERT_EQ(::statvfs(tree.root().c_str(), &info), 0);
    const DiskSpecificationsViewModel disk(tree.root(), tree.root());
    EXPECT_EQ(disk.mainStorageTotalBytes(), static_cast<std::int64_t>(info.f_blocks * info.f_frsize));
    EXPECT_GT(disk.mainStorageTotalBytes(), 0);
    EXPECT_GE(disk.mainStorageAvailableBytes(), 0);
    EXPECT_LE(disk.mainStorageAvailableBytes(), disk.mainStorageTotalBytes());

    // A volume path that does not exist measures zero for both sizes.
    const DiskSpecificationsViewModel missing(tree.root(), tree.path("no/such/volume"));
    EXPECT_EQ(missing.mainStorageTotalBytes(), 0);
    EXPECT_EQ(missing.mainStorageAvailableBytes(), 0);
}

class HomeDiskFixture : public ::testing::Test {
protected:
    // Members initialise in declaration order, so separate has to come before homes and disks,
    // which copy from it.
    kxptest::TestEnvironment* env = &kxptest::TestEnvironment::current();
    kxptest::SeparateHomeDisk separate;
    std::filesystem::path homes = separate.homes;
    std::shared_ptr<kxptest::FakeDisks> disks = separate.disks;
};

TEST_F(HomeDiskFixture, TheSharedDiskIsTheOneHoldingTheHome) {
    const auto& disk = DiskSpecificationsViewModel::sharedInstance();
    EXPECT_EQ(disk.mainStorageTotalBytes(), 1'000'000'000'000);
    EXPECT_EQ(disk.mainStorageAvailableBytes(), 600'000'000'000);
    EXPECT_EQ(disk.mainStorageName(), "System") << "the start-up volume keeps its own name";
    EXPECT_EQ(disk.otherVolumeName(), homes.string()) << "an unlabelled disk is named by its mount point";

    // The label is added after the first query and shows up on the same instance, so the name is
    // looked up at each call.
    kxptest::FixtureTree(disks->root()).symlink("dev/disk/by-label/Home\\x20Disk", "../../sda2");
    EXPECT_EQ(disk.otherVolumeName(), "Home Disk");
}

TEST_F(HomeDiskFixture, AHomeOnTheStartUpDiskNeedsNoOtherName) {
    // This table has no mount for the home folder, so the home falls on the start-up disk. Its
    // figures are measured and no other volume is named.
    disks->writeMountTable({{"/", "8:1", "/dev/sda1"}, {"/media/usb", "8:17", "/dev/sdb1"}});
    const auto& disk = DiskSpecificationsViewModel::sharedInstance();
    EXPECT_EQ(disk.mainStorageTotalBytes(), 100'000'000'000);
    EXPECT_EQ(disk.mainStorageAvailableBytes(), 1'000'000'000);
    EXPECT_FALSE(disk.otherVolumeName().has_value());
    EXPECT_EQ(disk.mainStorageName(), "System");
}

TEST_F(HomeDiskFixture, TheHomeIsReadAtEachMeasurement) {
    const auto& disk = DiskSpecificationsViewModel::sharedInstance();
    ASSERT_EQ(disk.mainStorageTotalBytes(), 1'000'000'000'000);
    kxptest::FixtureTree(env->tmp()).dir("elsewhere");
    // The tmp folder gets its own mount, sda3, with 50 GB in total. HOME is then pointed there
    // through a symlink; weakly_canonical gives tmp with its links resolved, as the mount table
    // and space map must hold it.
    disks->writeMountTable({{"/", "8:1", "/dev/sda1"}, {homes.string(), "8:2", "/dev/sda2"},
                            {std::filesystem::weakly_canonical(env->tmp()).string(), "8:3", "/dev/sda3"}});
    disks->setSpace(std::filesystem::weakly_canonical(env->tmp()), {50'000'000'000, 5'000'000'000});
    // A home reached through a link is measured where the link leads.
    std::filesystem::create_directory_symlink(env->tmp() / "elsewhere", env->tmp() / "link");
    ::setenv("HOME", (env->tmp() / "link").c_str(), 1);
    EXPECT_EQ(disk.mainStorageTotalBytes(), 50'000'000'000);
    EXPECT_EQ(disk.otherVolumeName(), std::filesystem::weakly_canonical(env->tmp()).string());
}

TEST_F(HomeDiskFixture, AnUnreadableDiskMeasuresNothing) {
    disks->writeMountTable({{"/", "8:1", "/dev/sda1"}, {homes.string(), "8:2", "/dev/sda2"}});
    // /media/gone appears in no mount table, so it is measured on the start-up disk. Once the
    // mount table itself is removed, nothing can be measured.
    const DiskSpecificationsViewModel other(disks, std::filesystem::path("/media/gone"));
    EXPECT_EQ(other.mainStorageAvailableBytes(), 1'000'000'000) << "on the start-up disk";
    std::filesystem::remove(disks->root() / "proc/self/mountinfo");
    EXPECT_EQ(other.mainStorageTotalBytes(), 0);
    EXPECT_EQ(other.mainStorageAvailableBytes(), 0);
    EXPECT_FALSE(other.otherVolumeName().has_value());
}

}  // namespace
