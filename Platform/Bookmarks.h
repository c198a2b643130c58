#pragma once

#include <filesystem>

#include "Error.h"
#include "Value.h"

namespace platform {

// A folder the user granted, remembered across runs. The data names the item by its absolute
// path and by the device and inode that were there when it was made, so a folder that was
// replaced (or is gone) reads back as stale rather than as the folder that was granted.
// Access is counted per location between startAccessing and stopAccessing. Thread-safe.
class Bookmarks {
public:
    struct Resolved {
        std::filesystem::path path;
        bool isStale = false;  // the item at the path is not the bookmarked one, or nothing is there
    };

    // Data for an existing item at an absolute path; an error when it cannot be examined.
    static Result<Data> create(const std::filesystem::path& path);
    // An error only when the data is not a bookmark of a known version.
    static Result<Resolved> resolve(const Data& data);

    // True (and counted) when something exists at the path, as granted access can only reach
    // existing items; false changes no count.
    static bool startAccessing(const std::filesystem::path& path);
    // Ends one access begun at the path; an unbalanced stop changes nothing.
    static void stopAccessing(const std::filesystem::path& path);
    // Accesses begun and not yet ended at the path.
    static int accessCount(const std::filesystem::path& path);
};

}  // namespace platform
