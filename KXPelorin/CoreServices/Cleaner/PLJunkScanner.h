#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"

// What every junk scanner hands to the cleanup task: categories (PLCategoryItem) and/or
// sub-items (PLCategorySubItem), in the scanner's order.
using PLJunkItemList = std::vector<std::shared_ptr<PLBaseCategoryItem>>;

// Called exactly once per start, on any thread, also with an empty list when nothing was found.
using PLJunkScanCompletion = std::function<void(PLJunkItemList items)>;
