#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/FileManager.h"

namespace kxptest {

// A copy that exists only in memory: a path nobody has, a size, a modification time (absent:
// no attributes at all).
inline std::shared_ptr<PLFileObject> memoryCopy(const std::string& path, std::uint64_t size,
                                                std::optional<double> modifiedSecondsSince1970 = 1.0e9) {
    auto file = std::make_shared<PLFileObject>("/nonexistent-dup-fixture" + path);
    if (modifiedSecondsSince1970) {
        platform::FileAttributes attributes;
        attributes.size = size;
        attributes.type = std::filesystem::file_type::regular;
        attributes.modified = platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
            std::chrono::duration<double>(*modifiedSecondsSince1970)));
        file->setFileAttributes(attributes);
    }
    file->setFileSize(size);
    return file;
}

// A listed group as the view model builds it: display fields from the first copy.
inline std::shared_ptr<PLDupFileModel> memoryGroup(const std::string& name, std::uint64_t size, int copies = 2,
                                                   double lastUsed = 1.0e9) {
    PLDupFileModel::FileList items;
    for (int i = 0; i < copies; ++i) items.push_back(memoryCopy("/c" + std::to_string(i) + "/" + name, size));
    auto group = std::make_shared<PLDupFileModel>(items.front());
    group->setFileName(name);
    group->setFilePath(items.front()->filePath());
    group->setFileSize(size);
    group->setFileType(items.front()->fileType());
    group->setLastUsedDate(platform::Date{lastUsed});
    group->setItems(items);
    return group;
}

}  // namespace kxptest
