#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicatedFileScanningProgress.h"

class PLDuplicatedScanningPolicy;
class SimpleFile;

// A self-contained duplicate-file finder: walks folders breadth first, filters files by a
// policy, groups them by size and hashes the members of every size shared by two or more files
// (XXH3, 128 bits). The hash only narrows the candidates: a group is reported only for files
// whose whole content is byte for byte the same.
class PLDuplicatedScanningTask {
public:
    PLDuplicatedScanningTask() = delete;

    using Result = std::map<std::string, std::vector<std::filesystem::path>>;

    // Blocks until done. Every list of the result holds at least two identical files, under
    // their hash text (with "#2", "#3"… after it should two different contents share a hash).
    static Result findDuplicatedFilesIn(const std::vector<std::filesystem::path>& urls,
                                        const PLDuplicatedScanningPolicy& policy,
                                        PLDuplicatedFileScanningProgress::Callback onProgressChange);
    // "<size in hex>|<high 64 bits><low 64 bits>" of XXH3-128 with seed 4627 over the whole
    // content; none when the file cannot be read.
    static std::optional<std::string> hashForFile(const SimpleFile& file);
    // The progress shown while counting, after `accepted` files were accepted.
    static double countingProgress(std::int64_t accepted);
    // True when both files can be read and hold the same bytes.
    static bool sameContent(const std::filesystem::path& a, const std::filesystem::path& b);
};
