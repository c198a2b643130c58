/*
 * Decides whether a scan descends into a folder, from the folder's file-system class and the
 * device/inode pairs of /proc, /sys and /dev taken at construction. The location's own class
 * decides whether remote folders below it are entered.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/ScanBoundary.h"

#include <sys/stat.h>

ScanBoundary::ScanBoundary(int location) : location_(platform::fileSystemClassOf(location)) {
    // The real ones: the programs always see the kernel's own folders there.
    for (const char* path : {"/proc", "/sys", "/dev"}) {
        struct stat info {};
        // Matched by device and inode, so the same folder reached through another path still
        // counts.
        if (::stat(path, &info) == 0) kernelFolders_.insert({info.st_dev, info.st_ino});
    }
    // A location that is one of these folders counts as pseudo, whatever class its file system
    // reports.
    if (isKernelFolder(location)) location_ = platform::FileSystemClass::pseudo;
}

bool ScanBoundary::isKernelFolder(int folder) const {
    struct stat info {};
    return ::fstat(folder, &info) == 0 && kernelFolders_.count({info.st_dev, info.st_ino}) > 0;
}

bool ScanBoundary::enters(int folder) const {
    if (isKernelFolder(folder)) return false;
    switch (platform::fileSystemClassOf(folder)) {
    case platform::FileSystemClass::pseudo: return false;
    // Example: a share met below a local location is skipped, but below a location on a share it
    // is entered.
    case platform::FileSystemClass::remote: return location_ == platform::FileSystemClass::remote;
    case platform::FileSystemClass::local: return true;
    }
    return false;
}
