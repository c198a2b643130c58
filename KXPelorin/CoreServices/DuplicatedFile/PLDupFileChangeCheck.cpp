#include "PLDupFileChangeCheck.h"

#include <algorithm>

#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/FileManager.h"

bool PLDupFileChangeCheck::unchangedSinceScan(const PLFileObject& file) {
    const auto& seen = file.fileAttributes();
    if (!seen) return false;
    const auto now = platform::FileManager().attributesOfItem(file.filePath());
    if (!now) return false;
    if (now->type != seen->type || now->inode != seen->inode || now->device != seen->device ||
        now->modified != seen->modified)
        return false;
    if (!now->isDirectory()) return now->size == seen->size;
    // A folder's own entry changes when its entries do; its tree's size catches deeper edits.
    PLFileObject fresh(file.filePath());
    return fresh.fileSize() == file.fileSize();
}

PLDupFileChangeCheck::Split PLDupFileChangeCheck::split(const std::vector<std::shared_ptr<PLDupFileModel>>& groups) {
    Split result;
    for (const auto& group : groups) {
        std::vector<std::shared_ptr<PLFileObject>> selected;
        bool keptCopy = false;
        for (const auto& file : group->items()) {
            if (file->isSelected()) selected.push_back(file);
            else if (!keptCopy && file->exists() && unchangedSinceScan(*file)) keptCopy = true;
        }
        for (auto& file : selected) {
            if (keptCopy && unchangedSinceScan(*file)) result.movable.push_back(std::move(file));
            else result.changed.push_back(std::move(file));
        }
    }
    return result;
}
