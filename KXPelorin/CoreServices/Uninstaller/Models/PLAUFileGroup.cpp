#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"

#include <algorithm>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Extension/NSStringExtension.h"

PLAUFileGroup::PLAUFileGroup(PLRelatedFileType type) : groupType_(type) {}

std::string PLAUFileGroup::groupName() const {
    const char* key = "others";
    switch (groupType_) {
        case PLRelatedFileType::binary: key = "binary"; break;
        case PLRelatedFileType::preference: key = "preferences"; break;
        case PLRelatedFileType::applicationSupport: key = "supporting Files"; break;
        case PLRelatedFileType::logs: key = "logs"; break;
        case PLRelatedFileType::others: key = "others"; break;
    }
    return NSStringExtension::localized(key, NSStringExtension::uninstall());
}

void PLAUFileGroup::setSelectFlag(std::int64_t flag) {
    selectFlag_ = flag;
    if (flag == 1 || flag == 0) {
        const bool select = flag == 1;
        FileList changing;
        for (const auto& file : files_)
            if (file->isSelected() != select) changing.push_back(file);
        if (!changing.empty()) {
            changeAll_ = true;
            for (const auto& file : changing) file->setIsSelected(select);
            changeAll_ = false;
        }
    }
    if (selectStateChanged_) {
        auto callback = selectStateChanged_;
        callback();
    }
    didChange(kSelectFlag);
}

void PLAUFileGroup::selectStateUpdate() {
    if (changeAll_) return;
    const auto selected = std::count_if(files_.begin(), files_.end(), [](const auto& file) { return file->isSelected(); });
    const std::int64_t flag = selected == static_cast<std::ptrdiff_t>(files_.size()) ? 1 : selected == 0 ? 0 : 2;
    setSelectFlag(flag);
}
