#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"
#include "Platform/FileManager.h"

// One file or folder of the junk tree. Assigning its path starts the computation of its size
// on a global queue; `sizeLoaded` turns true (and is announced on that worker) once `size`
// holds the result.
class PLCategorySubItem : public PLBaseCategoryItem {
public:
    PLCategorySubItem() = default;

    // Stores the selection, then sets stateValue to 1 or 0.
    void setSelected(bool selected) override;
    // Stores the path and returns at once; the size follows in the background.
    void setPath(std::string path) override;
    // For a regular file whose size the listing already read: stores both, and the size counts
    // as loaded at once (what the background computation would find, without a second look).
    void setPath(std::string path, std::uint64_t knownSize);
    // For an entry a listing read: what the scan saw is taken from the listing's own look, and a
    // file's size too (a folder's loads in the background).
    void setPath(std::string path, const platform::FileAttributes& attributes);

    // What the item was when its path was assigned (device, inode, type, size, modification
    // time): a removal acts only while the path still names it. Nothing when it could not be read.
    std::optional<platform::ItemIdentity> scannedIdentity() const;

    // 1 while selected, 0 while not, unless assigned directly.
    std::uint64_t stateValue() const { return stateValue_.load(); }
    void setStateValue(std::uint64_t value) { stateValue_.store(value); }

private:
    void recordIdentity(const std::string& path);
    void storeIdentity(std::optional<platform::ItemIdentity> identity);
    void loadSizeInBackground(const std::string& path);

    std::atomic<std::uint64_t> stateValue_{0};
    mutable std::mutex identityMutex_;
    std::optional<platform::ItemIdentity> scannedIdentity_;
};
