/*
 * Fakes disk statistics for tests. writeMountTable writes a mountinfo file under the fixture root,
 * and setSpace records a size for each mount point's text. volumeSpace finds the mount holding a
 * path through the base class's mountHolding and returns the size recorded for that mount.
 * SeparateHomeDisk sets one up with two disks and a label link, and installs it as the current
 * host statistics until it is destroyed.
 */
#include "support/FakeDisks.h"

#include <cerrno>
#include <fstream>
#include <utility>

#include "support/FixtureTree.h"
#include "support/TestEnvironment.h"

namespace kxptest {

FakeDisks::FakeDisks(std::filesystem::path root) : HostStatistics(std::move(root)) {}

void FakeDisks::setSpace(const std::filesystem::path& mountPoint, platform::VolumeSpace space) {
    std::lock_guard lock(mutex_);
    // Keyed by the path's string form, so the mount table must spell the mount point the same way;
    // a second call for the same point replaces the first.
    spaces_[mountPoint.string()] = space;
}

void FakeDisks::writeMountTable(const std::vector<Mount>& mounts) const {
    std::filesystem::create_directories(root() / "proc/self");
    std::ofstream table(root() / "proc/self/mountinfo", std::ios::trunc);
    // Mount ids start at 20 and rise by one per mount, so two mounts get 20 and 21.
    int id = 20;
    for (const auto& mount : mounts) {
        // Blanks in a mount point are written as the kernel writes them.
        std::string point;
        // For example, "/home/my dir" is written as "/home/my\040dir".
        for (char c : mount.mountPoint) point += c == ' ' ? std::string("\\040") : std::string(1, c);
        table << id << " 1 " << mount.device << " / " << point << " rw,relatime shared:1 - ext4 " << mount.source
              << " rw\n";
        ++id;
    }
}

platform::Result<platform::VolumeSpace> FakeDisks::volumeSpace(const std::filesystem::path& path) const {
    // mountHolding runs before the lock is taken; mutex_ guards only the space map.
    const auto mount = mountHolding(path);
    std::lock_guard lock(mutex_);
    if (mount)
        if (auto it = spaces_.find(mount->mountPoint.string()); it != spaces_.end()) return it->second;
    // Reached both when no mount holds the path and when its mount has no space set.
    return platform::Error::fromErrno(ENOENT, path.string());
}

SeparateHomeDisk::SeparateHomeDisk()
    : homes(std::filesystem::weakly_canonical(TestEnvironment::current().home().parent_path())),
      disks(std::make_shared<FakeDisks>(TestEnvironment::current().tmp() / "host")) {
    disks->writeMountTable({{"/", "8:1", "/dev/sda1"}, {homes.string(), "8:2", "/dev/sda2"}});
    disks->setSpace("/", {100'000'000'000, 1'000'000'000});
    disks->setSpace(homes, {1'000'000'000'000, 600'000'000'000});
    FixtureTree(disks->root()).symlink("dev/disk/by-label/System", "../../sda1");
    platform::HostStatistics::setCurrent(disks);
}

SeparateHomeDisk::~SeparateHomeDisk() { platform::HostStatistics::setCurrent(nullptr); }

}  // namespace kxptest
