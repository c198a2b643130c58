/*
 * Keeps a group's three-state flag and its files' selection in step both ways: setSelectFlag
 * pushes a 0 or 1 down to the files, and selectStateUpdate derives the flag back up from them.
 * While the push runs, changeAll_ is raised, so any call of selectStateUpdate made during the
 * batch returns at once instead of rewriting the flag from a half-changed group.
 */
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUFileGroup.h"

#include <algorithm>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "PLLib/Extension/NSStringExtension.h"

PLAUFileGroup::PLAUFileGroup(PLRelatedFileType type) : groupType_(type) {}

std::string PLAUFileGroup::groupName() const {
    // Starts at the "others" key, so a type value outside the cases still gets a title.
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
        bool leftOut = false;
        for (const auto& file : files_) {
            // The group's tick never selects what only the user's own tick may.
            if (select && file->selectedByHandOnly() && !file->isSelected()) {
                leftOut = true;
                continue;
            }
            if (file->isSelected() != select) changing.push_back(file);
        }
        if (!changing.empty()) {
            changeAll_ = true;
            for (const auto& file : changing) file->setIsSelected(select);
            changeAll_ = false;
        }
        // With a hand-only file skipped, the flag is recomputed. For example, with three files of
        // which one is hand-only and unticked, a flag of 1 ticks the other two and ends at 2. If
        // nothing ends up ticked, the flag falls to 0.
        if (leftOut) {
            const bool any = std::any_of(files_.begin(), files_.end(), [](const auto& f) { return f->isSelected(); });
            selectFlag_ = any ? 2 : 0;
        }
    }
    if (selectStateChanged_) {
        // The callback is copied first, so it may replace selectStateChanged_ while it runs.
        auto callback = selectStateChanged_;
        callback();
    }
    didChange(kSelectFlag);
}

void PLAUFileGroup::selectStateUpdate() {
    if (changeAll_) return;
    const auto selected = std::count_if(files_.begin(), files_.end(), [](const auto& file) { return file->isSelected(); });
    // An empty group gives 0 == 0 and so 1, all selected.
    const std::int64_t flag = selected == static_cast<std::ptrdiff_t>(files_.size()) ? 1 : selected == 0 ? 0 : 2;
    setSelectFlag(flag);
}
