#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFolderListings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

PLFolderListings::Listing readFolder(const std::filesystem::path& folder, const platform::RemoteMounts& remote,
                                     std::error_code& error) {
    PLFolderListings::Listing listing;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        error.assign(errno, std::generic_category());
        return listing;
    }
    const auto* passed = remote.namesIn(folder);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (passed && passed->count(name))) continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        listing.push_back({name, isFolder});
        errno = 0;
    }
    if (errno != 0) error.assign(errno, std::generic_category());
    ::closedir(dir);
    return listing;
}

}  // namespace

std::shared_ptr<const PLFolderListings::Listing> PLFolderListings::entries(const std::filesystem::path& folder,
                                                                          std::error_code& error) {
    {
        std::lock_guard lock(mutex_);
        if (auto found = folders_.find(folder); found != folders_.end()) {
            error = found->second.error;
            return found->second.listing;
        }
    }
    // Judged from "/": every mount point is passed by the listing of the folder that holds it, and
    // a folder that is itself a share is listed as asked.
    std::call_once(readMounts_, [this] { remote_ = platform::RemoteMounts::below("/"); });
    // Read outside the lock; two threads asking at once may both read, the first result stays.
    std::error_code readError;
    auto listing = readFolder(folder, remote_, readError);
    Read read{readError && listing.empty() ? nullptr : std::make_shared<const Listing>(std::move(listing)), readError};
    std::lock_guard lock(mutex_);
    const auto& kept = folders_.emplace(folder, std::move(read)).first->second;
    error = kept.error;
    return kept.listing;
}
