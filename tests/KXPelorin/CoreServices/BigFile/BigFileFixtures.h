/*
 * Shared helpers for the big-file tests: a size threshold, a switch for the platform layout read
 * from the environment, builders of result entries with or without a file on disk, and name
 * extractors for comparing entry lists. Entries come back as shared pointers, so the lists and
 * buckets a test builds share and change the same objects.
 */
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/BigFile/PLLargeFileScanningResultEntry.h"

namespace bigfiletest {

// Equals the scanning task's default size threshold, which the task tests assert; a file of
// exactly this size counts as large.
inline constexpr std::uint64_t kThreshold = 50'000'000;

// The third argument overwrites any earlier value, so the layout stays in force for the rest of
// the process until the next call.
inline void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

// An entry as a scan would have made it for an existing file.
inline std::shared_ptr<PLLargeFileScanningResultEntry> scannedEntry(const std::filesystem::path& path) {
    auto entry = std::make_shared<PLLargeFileScanningResultEntry>();
    struct stat info {};
    // lstat describes a symlink itself rather than its target; when the call fails the size and
    // scan record stay unset, while the name and path below are still filled in.
    if (::lstat(path.c_str(), &info) == 0) {
        entry->setFileSize(static_cast<std::uint64_t>(info.st_size));
        entry->setScanRecord(platform::removal::Record{{}, platform::removal::Identity::of(info)});
    }
    entry->setFileName(path.filename().string());
    entry->setFilePath(path.string());
    return entry;
}

// An entry without a file, for the view model.
inline std::shared_ptr<PLLargeFileScanningResultEntry> entry(const std::string& name, std::uint64_t size = 0,
                                                            std::uint64_t type = 0,
                                                            std::optional<double> accessed = std::nullopt) {
    auto e = std::make_shared<PLLargeFileScanningResultEntry>();
    e->setFileName(name);
    e->setFilePath("/data/" + name);
    e->setFileSize(size);
    e->setFileType(type);
    if (accessed) e->setFileAccessDate(platform::Date{*accessed});
    return e;
}

template <class List>
std::vector<std::string> namesOf(const List& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e->fileName());
    return names;
}

template <class List>
std::set<std::string> nameSetOf(const List& entries) {
    std::set<std::string> names;
    for (const auto& e : entries) names.insert(e->fileName());
    return names;
}

}  // namespace bigfiletest
