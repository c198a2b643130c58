#pragma once

#include <vector>

#include "KXPelorin/CoreServices/Cleaner/PLCleanerGroup.h"

// Reads the groups of the main bundle's cleanerConfig.json (Rules folder):
//   {"list": [{"key": "logs", "title": "…", "icon": "…", "stateValue": 1}, …]}
class PLCleanerFilter {
public:
    // The groups in file order. Any failure (no file, unreadable, invalid JSON, another shape)
    // is written to the console and the log and gives an empty list: a broken file never
    // yields a group, so nothing is selected that the file did not select.
    std::vector<PLCleanerGroup> groups() const;
};
