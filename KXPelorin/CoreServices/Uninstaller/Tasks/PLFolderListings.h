#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/RemoteMounts.h"

// Folder listings shared by the related-file searches of one load: every application looks in
// the same folders, so each is read from the disk once. Safe to use from several threads.
// Another machine's mount point is left out of a listing, never looked up: our mount table, read
// as text once per set of listings, names them.
class PLFolderListings {
public:
    struct Entry {
        std::string name;
        bool folder = false;  // a real folder, not a link to one
    };
    using Listing = std::vector<Entry>;

    // The entries of `folder` (spelled as the kernel spells it: resolved), hidden ones included;
    // null with `error` set when it cannot be read.
    std::shared_ptr<const Listing> entries(const std::filesystem::path& folder, std::error_code& error);

private:
    struct Read {
        std::shared_ptr<const Listing> listing;
        std::error_code error;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Read> folders_;
    std::once_flag readMounts_;
    platform::RemoteMounts remote_;
};
