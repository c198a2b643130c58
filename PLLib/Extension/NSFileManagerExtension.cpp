#include "PLLib/Extension/NSFileManagerExtension.h"

#include <filesystem>
#include <vector>

#include "Platform/FileManager.h"

std::uint64_t NSFileManagerExtension::pl_fileSizeAtPath(const std::string& path) { return sizeAtPath(path, false); }

std::uint64_t NSFileManagerExtension::pl_diskSizeAtPath(const std::string& path) { return sizeAtPath(path, false); }

std::uint64_t NSFileManagerExtension::sizeAtPath(const std::string& path, bool diskMode) {
    auto& files = platform::FileManager::defaultManager();
    // A work list instead of recursion: deep trees neither grow the stack nor keep every level's
    // listing alive.
    std::vector<std::filesystem::path> pending{path};
    std::uint64_t total = 0;
    while (!pending.empty()) {
        std::filesystem::path current = std::move(pending.back());
        pending.pop_back();
        auto attributes = files.attributesOfItem(current, false);
        if (!attributes) continue;
        if (attributes->isDirectory()) {
            auto entries = files.contentsOfDirectory(current);
            if (!entries) continue;
            for (auto& name : *entries) pending.push_back(current / name);
            continue;
        }
        total += diskMode ? attributes->allocatedSize : attributes->size;
    }
    return total;
}
