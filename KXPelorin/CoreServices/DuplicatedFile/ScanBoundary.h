#pragma once

#include <sys/types.h>

#include <set>
#include <utility>

#include "Platform/FileSystemClass.h"

// Which file systems the duplicate scans enter below their location: never a pseudo one (the
// kernel's views, /proc, /sys, and /dev, whose device nodes sit on a tmpfs look-alike), and a
// remote one (a network share, a FUSE mount other than a local disk's) only when the location
// itself lies on a remote file system. Both duplicate scanners ask here.
class ScanBoundary {
public:
    // `location`: an open handle on the scan's location.
    explicit ScanBoundary(int location);

    // Nothing is scanned on a pseudo file system, the location included.
    bool locationIsPseudo() const { return location_ == platform::FileSystemClass::pseudo; }
    // Whether the scan enters `folder` (an open handle, O_PATH will do), met below the location.
    // Only a folder on another device than its parent's needs asking.
    bool enters(int folder) const;

private:
    bool isKernelFolder(int folder) const;

    platform::FileSystemClass location_;
    std::set<std::pair<dev_t, ino_t>> kernelFolders_;
};
