#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace platform {

// What a mounted file system holds, as far as a scan is concerned: the files of this computer,
// kernel views with no user files, or files that live on another machine (a network share, a
// cluster's disk or a virtual machine's host folder, or a FUSE mount other than a local disk's:
// sshfs, rclone, GVFS, a phone).
enum class FileSystemClass { local, pseudo, remote };

// From the file system's magic number; a FUSE mount is looked up in the mount table by device.
// Anything that cannot be determined counts as local, except a FUSE mount, which counts as remote.
FileSystemClass fileSystemClassOf(int fd);
FileSystemClass fileSystemClassOf(const std::filesystem::path& path);
// From the type the mount table gives ("ext4", "nfs4", "fuse.sshfs", "fuseblk", …).
FileSystemClass fileSystemClassForMountType(const std::string& type);

// The decision itself, with the mount table to read (tests pass a fixture).
FileSystemClass fileSystemClassForMagic(unsigned long magic, dev_t device,
                                        const std::filesystem::path& mountInfo = "/proc/self/mountinfo");
// The type the mount table gives for a device ("major:minor"), empty when it lists none.
std::string mountTypeOfDevice(dev_t device, const std::filesystem::path& mountInfo = "/proc/self/mountinfo");

}  // namespace platform
