#pragma once

#include <filesystem>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLCategoryItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"

// Finds what the developer tools leave in the user's Library: always six categories, one per
// developer folder in a fixed order, each holding that folder's entries unselected. A folder
// the layout does not have gives an empty category.
class PLXcodeCaches {
public:
    PLXcodeCaches() = default;
    virtual ~PLXcodeCaches() = default;

    // Scans on the calling thread and calls `complete` once, before returning.
    virtual void startWithComplete(const std::string& path, const PLJunkScanCompletion& complete);
    // The folder's entries down to `depth` levels, hidden ones left out, largest first. The places
    // that could not be read are added to `unreadable` when given.
    virtual PLCategoryItem::SubItemList fetchSubItemsFromFilePath(const std::filesystem::path& filePath, long depth,
                                                                  PLUnreadablePlaces* unreadable = nullptr);
    // A build folder of DerivedData ("MyApp-abcdef") shows as its project name ("MyApp").
    virtual std::string filterFilePath(const std::filesystem::path& url);
    // Largest first; equal sizes keep their order.
    virtual PLCategoryItem::SubItemList descSortedArrayItems(const PLCategoryItem::SubItemList& items);
};
