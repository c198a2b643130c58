#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/HostStatistics.h"

namespace kxptest {

// Host statistics on a fixture tree (its proc/self/mountinfo is the mount table) whose file
// systems have the sizes a test gives: a path measures as the mount holding it.
class FakeDisks : public platform::HostStatistics {
public:
    explicit FakeDisks(std::filesystem::path root);

    // The space of the file system mounted at `mountPoint` (as the mount table names it).
    void setSpace(const std::filesystem::path& mountPoint, platform::VolumeSpace space);
    // Writes the mount table: "<mount point> <major>:<minor> <source>" per mount, in order.
    struct Mount {
        std::string mountPoint;
        std::string device;  // "8:2"
        std::string source;  // "/dev/sda2"
    };
    void writeMountTable(const std::vector<Mount>& mounts) const;

    platform::Result<platform::VolumeSpace> volumeSpace(const std::filesystem::path& path) const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::VolumeSpace> spaces_;
};

// The start-up disk nearly full (1 GB of 100 GB free, labelled "System") and the folder above the
// test's home on a disk of its own (600 GB of 1000 GB free, unlabelled), installed as the current
// host statistics for the object's life.
struct SeparateHomeDisk {
    SeparateHomeDisk();
    ~SeparateHomeDisk();
    SeparateHomeDisk(const SeparateHomeDisk&) = delete;
    SeparateHomeDisk& operator=(const SeparateHomeDisk&) = delete;

    std::filesystem::path homes;  // the home disk's mount point, canonical
    std::shared_ptr<FakeDisks> disks;
};

}  // namespace kxptest
