#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanerRule.h"
#include "KXPelorin/CoreServices/Cleaner/PLJunkScanner.h"

// Lists the user's logs: the user logs and crash-report folders, and the logs of each sandbox
// container (skipped as the rule's log list says), grouped per container. In the linux layout
// only log files are offered, never the folders that hold them.
class PLLogsCache {
public:
    PLLogsCache();
    virtual ~PLLogsCache() = default;

    // Created on first use and kept.
    PLCleanerRule& rule();

    // Scans on the calling thread and calls `complete` once, before returning, largest first.
    virtual void startWith(const std::string& path, const PLJunkScanCompletion& complete);

    // The container name between "/Containers/" and the next "/Data" of `inputString`.
    std::optional<std::string> extractSubstring(const std::string& inputString) const;

private:
    // One selected sub-item per direct, non-hidden child of `folder`, except one named "Google".
    PLJunkItemList featchSubItems(const std::filesystem::path& folder, PLCleanSearch& search);

    std::unique_ptr<PLCleanerRule> rule_;
    std::regex regex_;
};
