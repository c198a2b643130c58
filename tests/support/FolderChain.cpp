/*
 * Makes and removes folder chains deeper than a path may name, and raises the open-file limit for
 * a test's life. make descends by opening each new "d" relative to the previous descriptor. remove
 * works only relative to top's descriptor. DescriptorRoom saves the limits, raises the soft limit
 * when needed and puts it back on destruction.
 */
#include "support/FolderChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxptest {

namespace fs = std::filesystem;

bool FolderChain::make(const fs::path& top, std::size_t levels) {
    std::error_code ec;
    // The error is ignored; the open below fails if top could not be made.
    fs::create_directories(top, ec);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    for (std::size_t i = 0; i < levels; ++i) {
        // Only one descriptor is held at a time: the parent is closed as soon as the child is
        // open.
        const int next = ::mkdirat(fd, "d", 0700) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        if (next < 0) return false;
        fd = next;
    }
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ::close(fd);
    if (file < 0) return false;
    ::close(file);
    return true;
}

void FolderChain::remove(const fs::path& top) {
    const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // Each round renames the grandchild d/d to "up", removes d/bottom if it is there, removes d,
    // and renames up back to d, until no d is left.
    while (::fstatat(fd, "d", &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const bool deeper = ::renameat(fd, "d/d", fd, "up") == 0;
        ::unlinkat(fd, "d/bottom", 0);
        // Fails if d holds anything besides d/d and bottom; remove_all then handles whatever is
        // left.
        if (::unlinkat(fd, "d", AT_REMOVEDIR) != 0 || (deeper && ::renameat(fd, "up", fd, "d") != 0)) break;
    }
    ::close(fd);
    std::error_code ec;
    fs::remove_all(top, ec);
}

DescriptorRoom::DescriptorRoom(std::size_t descriptors) {
    if (::getrlimit(RLIMIT_NOFILE, &before_) != 0) return;
    const rlim_t needed = descriptors;
    // With soft 1024, hard 4096 and 2000 asked, the soft limit becomes 2000; asking 8000 leaves
    // ok_ false and changes nothing. An infinite soft limit needs no change.
    if (before_.rlim_cur != RLIM_INFINITY && before_.rlim_cur < needed) {
        if (before_.rlim_max != RLIM_INFINITY && before_.rlim_max < needed) return;
        rlimit raised = before_;
        raised.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
        changed_ = true;
    }
    ok_ = true;
}

DescriptorRoom::~DescriptorRoom() {
    if (changed_) ::setrlimit(RLIMIT_NOFILE, &before_);
}

}  // namespace kxptest
