#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"
#include "Platform/Error.h"

// What every junk scanner hands to the cleanup task: categories (PLCategoryItem) and/or
// sub-items (PLCategorySubItem), in the scanner's order.
using PLJunkItemList = std::vector<std::shared_ptr<PLBaseCategoryItem>>;

// A place a scanner could not read (a Trash left to root, a caches folder without rights): what
// it holds is unknown, which is not the same as nothing found. A missing place is not one.
struct PLUnreadablePlace {
    std::filesystem::path path;
    platform::Error error;
    bool operator==(const PLUnreadablePlace&) const = default;
};
using PLUnreadablePlaces = std::vector<PLUnreadablePlace>;

// Called exactly once per start, on any thread, also with an empty list when nothing was found,
// with the places that could not be read.
using PLJunkScanCompletion = std::function<void(PLJunkItemList items, PLUnreadablePlaces unreadable)>;
