/*
 * Stores one file entry's state behind a single mutex, and each getter returns a copy taken under
 * the lock, so worker threads and views can share the object. setIsSelected is the only setter
 * that announces a change to observers; the others are silent. isDirectory and description read
 * through the locked getters, then ask the file system or the size formatter.
 */
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileAttr.h"

#include <sys/stat.h>

#include <utility>

#include "PLLib/Extension/NSStringExtension.h"

bool PLAppFileAttr::isSelected() const {
    std::lock_guard lock(mutex_);
    return isSelected_;
}

void PLAppFileAttr::setIsSelected(bool value) {
    {
        std::lock_guard lock(mutex_);
        isSelected_ = value;
    }
    // Announced after the lock is released, so an observer that reads isSelected() does not block
    // on the same non-recursive mutex; the announcement goes out even when the value is unchanged.
    didChange(kIsSelected);
}

bool PLAppFileAttr::isRemoved() const {
    std::lock_guard lock(mutex_);
    return isRemoved_;
}

void PLAppFileAttr::setIsRemoved(bool value) {
    std::lock_guard lock(mutex_);
    isRemoved_ = value;
}

std::optional<PLFileIcon> PLAppFileAttr::icon() const {
    std::lock_guard lock(mutex_);
    return icon_;
}

void PLAppFileAttr::setIcon(std::optional<PLFileIcon> icon) {
    std::lock_guard lock(mutex_);
    icon_ = std::move(icon);
}

std::string PLAppFileAttr::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void PLAppFileAttr::setPath(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::string PLAppFileAttr::binaryVersion() const {
    std::lock_guard lock(mutex_);
    return binaryVersion_;
}

void PLAppFileAttr::setBinaryVersion(std::string version) {
    std::lock_guard lock(mutex_);
    binaryVersion_ = std::move(version);
}

std::uint64_t PLAppFileAttr::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void PLAppFileAttr::setSize(std::uint64_t size) {
    std::lock_guard lock(mutex_);
    size_ = size;
}

std::optional<platform::Error> PLAppFileAttr::removeError() const {
    std::lock_guard lock(mutex_);
    return removeError_;
}

void PLAppFileAttr::setRemoveError(std::optional<platform::Error> error) {
    std::lock_guard lock(mutex_);
    removeError_ = std::move(error);
}

bool PLAppFileAttr::isDirectory() const {
    struct stat item {};
    const std::string where = path();
    // ::stat follows symbolic links, so a link to a folder counts as a folder; an empty path
    // returns false without a system call.
    return !where.empty() && ::stat(where.c_str(), &item) == 0 && S_ISDIR(item.st_mode);
}

std::string PLAppFileAttr::description() const {
    return path() + " " + NSStringExtension::pl_stringFromDiskSize(static_cast<double>(size()));
}
