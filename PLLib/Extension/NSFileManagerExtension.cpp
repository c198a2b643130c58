#include "PLLib/Extension/NSFileManagerExtension.h"

#include <filesystem>
#include <vector>

#include "Platform/FileManager.h"

std::uint64_t NSFileManagerExtension::pl_fileSizeAtPath(const std::string& path) { return sizeAtPath(path, false); }

std::uint64_t NSFileManagerExtension::pl_diskSizeAtPath(const std::string& path) { return sizeAtPath(path, false); }

std::uint64_t NSFileManagerExtension::sizeAtPath(const std::string& path, bool diskMode) {
    auto& files = platform::FileManager::defaultManager();
    auto attributes = files.attributesOfItem(path, false);
    if (!attributes) return 0;
    auto sizeOf = [diskMode](const platform::FileAttributes& a) { return diskMode ? a.allocatedSize : a.size; };
    if (!attributes->isDirectory()) return sizeOf(*attributes);
    // A walk through open folders: each entry is read relative to its folder, not looked up by
    // its whole path. Folders that cannot be read count as empty.
    std::uint64_t total = 0;
    files.enumerate(path, [&](const std::filesystem::path&, const platform::FileAttributes& entry) {
        if (!entry.isDirectory()) total += sizeOf(entry);
        return platform::EnumerationAction::proceed;
    });
    return total;
}
