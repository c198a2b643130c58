#pragma once

#include <filesystem>
#include <string>

namespace kxptest {

// A btrfs file system of its own, on a loop device over a sparse image in `scratch`, mounted at
// `target`. A subvolume made below its top is not mounted on its own: it shares the mount of the
// folder above it but shows a device of its own, and no rename crosses its edge (EXDEV), as with the
// subvolumes that container stores, snapshots or a user make. Needs root and mkfs.btrfs; the
// destructor unmounts it, and the loop device goes with the mount.
class BtrfsMount {
public:
    BtrfsMount(const std::filesystem::path& scratch, std::filesystem::path target);
    ~BtrfsMount();
    BtrfsMount(const BtrfsMount&) = delete;
    BtrfsMount& operator=(const BtrfsMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted, or why the last subvolume could not be made.
    const std::string& why() const { return why_; }
    const std::filesystem::path& target() const { return target_; }

    // Makes the subvolume `relative` (its folder above must exist); false with why() set.
    bool makeSubvolume(const std::filesystem::path& relative);

private:
    std::filesystem::path target_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace kxptest
