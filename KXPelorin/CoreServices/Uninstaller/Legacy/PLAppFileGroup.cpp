/*
 * Holds one kind of a record's files, each paired with the token of an isSelected observer that
 * the group registers on it. A file's announcement recomputes the group's selectFlag from the
 * count of selected files. setSelectFlag pushes 0 or 1 down to every file while activeTrigger_
 * mutes the echoes, then announces selectFlag to whoever observes the group. Observers are
 * detached on removal and in the destructor.
 */
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileGroup.h"

#include <algorithm>

#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileAttr.h"

namespace {

// Fixed texts of the older engine, never localised.
const char* groupName(std::uint64_t type) {
    // Types 0 to 4 have names; any other type gives null, and appFileGroupName then leaves the
    // name absent.
    switch (type) {
        case 0: return "二进制文件";
        case 1: return "偏好设置";
        case 2: return "支持文件";
        case 3: return "日志";
        case 4: return "其他";
        default: return nullptr;
    }
}

}  // namespace

std::shared_ptr<PLAppFileGroup> PLAppFileGroup::fileGroupWithType(std::uint64_t type) {
    return std::make_shared<PLAppFileGroup>(type);
}

PLAppFileGroup::PLAppFileGroup(std::uint64_t type) : appFileGroupType_(type) {}

PLAppFileGroup::~PLAppFileGroup() { removeAllFile(); }

PLAppFileGroup::FileList PLAppFileGroup::files() const {
    std::lock_guard lock(mutex_);
    FileList list;
    for (const auto& entry : files_) list.push_back(entry.first);
    return list;
}

void PLAppFileGroup::addFiles(const FileList& files) {
    for (const auto& file : files) addFile(file);
}

void PLAppFileGroup::addFile(const std::shared_ptr<PLAppFileAttr>& file) {
    if (file) observe(file);
}

void PLAppFileGroup::observe(const std::shared_ptr<PLAppFileAttr>& file) {
    // The file outlives none of our observations: they end with removal or with the group.
    const auto token = file->addObserver(PLAppFileAttr::kIsSelected, [this] {
        // Only an announcement not caused by the group's own setSelectFlag recomputes the flag.
        if (!activeTrigger_) updateGroupSelectedStatus();
    });
    std::lock_guard lock(mutex_);
    files_.emplace_back(file, token);
}

void PLAppFileGroup::removeFile(const std::shared_ptr<PLAppFileAttr>& file) {
    std::vector<std::pair<std::shared_ptr<PLAppFileAttr>, Observable::Token>> removed;
    {
        std::lock_guard lock(mutex_);
        // stable_partition keeps the other entries in order and moves every entry for this pointer
        // to the end, so a file added twice is removed completely.
        auto split = std::stable_partition(files_.begin(), files_.end(),
                                           [&file](const auto& entry) { return entry.first != file; });
        removed.assign(split, files_.end());
        files_.erase(split, files_.end());
    }
    // The observers are removed after mutex_ is released, so the group's lock is not held while
    // calling into the file.
    for (const auto& [entry, token] : removed) entry->removeObserver(token);
}

void PLAppFileGroup::removeAllFile() {
    std::vector<std::pair<std::shared_ptr<PLAppFileAttr>, Observable::Token>> removed;
    {
        std::lock_guard lock(mutex_);
        removed.swap(files_);
    }
    for (const auto& [entry, token] : removed) entry->removeObserver(token);
}

std::uint64_t PLAppFileGroup::totalSize() {
    std::lock_guard lock(mutex_);
    // The sum is computed under the lock whenever the cached value is 0, so a group whose files
    // all have size 0 is summed again on every read.
    if (totalSize_ == 0)
        for (const auto& entry : files_) totalSize_ += entry.first->size();
    return totalSize_;
}

std::optional<std::string> PLAppFileGroup::appFileGroupName() {
    std::lock_guard lock(mutex_);
    if (!categoryName_)
        if (const char* name = groupName(appFileGroupType_)) categoryName_ = name;
    return categoryName_;
}

void PLAppFileGroup::setCategoryName(std::string name) {
    std::lock_guard lock(mutex_);
    categoryName_ = std::move(name);
}

void PLAppFileGroup::setSelectFlag(std::int64_t flag) {
    // An equal flag returns before any file or observer is touched.
    if (flag == selectFlag_) return;
    selectFlag_ = flag;
    // While this is set, the files' isSelected announcements do not recompute the group flag
    // mid-loop; flag 2 leaves the files as they are.
    activeTrigger_ = true;
    if (flag == 0 || flag == 1)
        for (const auto& file : files()) file->setIsSelected(flag == 1);
    activeTrigger_ = false;
    didChange(kSelectFlag);
}

void PLAppFileGroup::updateGroupSelectedStatus() {
    const auto list = files();
    const auto selected = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& file) { return file->isSelected(); }));
    // All selected gives 1, none gives 0, anything else 2, e.g. 1 of 3 gives 2; an empty group
    // gives 1, because 0 of 0 equals the size.
    setSelectFlag(selected == list.size() ? 1 : selected == 0 ? 0 : 2);
}

std::string PLAppFileGroup::description() {
    std::string text = appFileGroupName().value_or("") + ":";
    for (const auto& file : files()) text += "\n  " + file->description();
    return text;
}
