#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Which folders and files the chunk-hashing scanner skips. The flags switch each rule on; the
// defaults scan everything. The collections and the predicate are guarded for use from the
// scanner's worker threads.
class PLDuplicatedScanningPolicy {
public:
    using Predicate = std::function<bool(const std::filesystem::path& url)>;

    PLDuplicatedScanningPolicy();
    PLDuplicatedScanningPolicy(const PLDuplicatedScanningPolicy&) = delete;
    PLDuplicatedScanningPolicy& operator=(const PLDuplicatedScanningPolicy&) = delete;

    bool ignoreHiddenDirectories = false;
    bool ignoreUndeletableDirectories = false;
    bool useExcludedDirectories = false;
    bool useExcludedDirectoryTypes = false;
    bool ignoreHiddenFiles = false;
    bool ignoreUndeletableFiles = false;
    bool ignoreFilesWithoutExtension = false;
    bool ignoreFilesWithLongExtension = false;
    bool useExcludedFileTypes = false;
    bool usePredicate = false;
    // Longest extension kept, without the dot.
    std::int32_t longExtensionThreshold = 6;

    // Folder paths; a leading "~" is the home folder.
    std::vector<std::string> excludedDirectories() const;
    void setExcludedDirectories(std::vector<std::string> folders);
    // Extensions with their dot (".app"), compared exactly.
    std::set<std::string> excludedDirectoryTypes() const;
    void setExcludedDirectoryTypes(std::set<std::string> types);
    std::set<std::string> excludedFileTypes() const;
    void setExcludedFileTypes(std::set<std::string> types);
    Predicate predicate() const;
    void setPredicate(Predicate predicate);

    // The rules in force, one per line, for the log.
    std::string description() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> excludedDirectories_;
    std::set<std::string> excludedDirectoryTypes_;
    std::set<std::string> excludedFileTypes_;
    Predicate predicate_;
};
