#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "PLLib/Extension/NSBundleExtension.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/Localize.h"
#include "Platform/Bundle.h"
#include "Platform/LinkTarget.h"

namespace {

namespace fs = std::filesystem;

platform::Date dateOf(platform::Clock::WallTime time) {
    return platform::Date{std::chrono::duration<double>(time.time_since_epoch()).count()};
}

// An application bundle is read below its folder, through names no scan walked (its Contents may
// be a link onto a share): only while our mount table keeps that walk on this computer.
bool isLocalApplication(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    if (name.size() < 4) return false;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.compare(name.size() - 4, 4, ".app") != 0) return false;
    return !platform::followLocally(fs::path(path) / "Contents" / "Info.plist").remote &&
           NSBundleExtension::isApplication(path);
}

// An application's name as the user knows it: the localised display name of its bundle, else
// its display or bundle name, else the folder's name without ".app".
std::optional<std::string> applicationDisplayName(const std::string& path) {
    if (!isLocalApplication(path)) return std::nullopt;
    // Read as its Info.plist was judged: no link below the bundle's folder.
    auto bundle = platform::Bundle::withoutLinksBelow(path);
    if (!bundle) return std::nullopt;
    const std::string key = "CFBundleDisplayName";
    std::string localized = bundle->localizedString(key, "InfoPlist", Localize::languageForLookup());
    if (!localized.empty() && localized != key) return localized;
    return NSBundleExtension::pl_appNameForAppBundle(bundle);
}

// Larger than any icon: a bigger file is not read into memory.
constexpr std::uint64_t kMaxIconBytes = 16 * 1024 * 1024;

// The application's own icon file, read as it is checked: with no link on the way, a regular file.
bool readApplicationIcon(const std::string& path, PLFileIcon& icon) {
    if (!isLocalApplication(path)) return false;
    auto bundle = platform::Bundle::withoutLinksBelow(path);
    if (!bundle) return false;
    for (const char* key : {"CFBundleIconFile", "CFBundleIconName"}) {
        const platform::Value value = bundle->objectForInfoDictionaryKey(key);
        const auto* name = value.get<std::string>();
        if (!name || name->empty() || name->find('/') != std::string::npos || *name == "..") continue;
        for (const char* extension : {"", ".svg", ".png", ".icns"}) {
            auto contents = bundle->contentsOfResource(*name + extension, {}, {}, kMaxIconBytes);
            if (!contents) continue;
            icon.file = bundle->resourcePath() / (*name + extension);
            icon.contents = std::make_shared<const std::string>(std::move(*contents));
            return true;
        }
    }
    return false;
}

std::string themeIconName(const std::string& path, bool isDirectory, bool isApplication) {
    if (isApplication) return "application-x-executable";
    switch (PLComputedFileType(path, isDirectory)) {
        case PLFileType::folder: return "folder";
        case PLFileType::document: return "x-office-document";
        case PLFileType::image: return "image-x-generic";
        case PLFileType::audio: return "audio-x-generic";
        case PLFileType::video: return "video-x-generic";
        case PLFileType::archive: return "package-x-generic";
        default: return "text-x-generic";
    }
}

}  // namespace

PLFileObject::PLFileObject(std::string filePath)
    : filePath_(std::move(filePath)), filemgr_(platform::FileManager::defaultManager()) {
    // A failed read leaves the attributes absent; nothing is reported. Only a link needs the
    // second look: whether it leads anywhere (one that may lead onto a share counts as leading).
    auto attributes = filemgr_.attributesOfItem(filePath_);
    if (!attributes || (attributes->isSymlink() && !PLFileObject::exists())) return;
    fileAttributes_ = std::move(*attributes);
}

void PLFileObject::recordScanIdentity() {
    auto identity = filemgr_.identityOfItem(filePath_);
    scanRecord_ = identity ? std::optional(platform::removal::Record{scanRoot_, *identity}) : std::nullopt;
}

std::optional<platform::LinkTarget> PLFileObject::linkTarget() const {
    if (!filemgr_.isFileAtPathSymbolicLink(filePath_)) return std::nullopt;
    return platform::followLocally(filePath_);
}

bool PLFileObject::exists() const {
    if (filePath_.empty()) return false;
    // A link that may lead onto another machine's files is not followed: a share whose server is
    // gone would never answer. The link itself is there.
    if (const auto target = linkTarget()) return target->remote || target->attributes;
    return filemgr_.fileExists(filePath_);
}

bool PLFileObject::isDirectory() const {
    if (filePath_.empty()) return false;
    if (const auto target = linkTarget()) return target->attributes && target->attributes->isDirectory();
    bool directory = false;
    return filemgr_.fileExists(filePath_, &directory) && directory;
}

std::string PLFileObject::fileName() const { return StringExtension::lastPathComponent(filePath_); }

std::string PLFileObject::displayName() const {
    if (!displayName_.empty()) return displayName_;
    std::string name;
    if (auto application = applicationDisplayName(filePath_)) name = *application;
    if (name.empty()) name = fileName();
    if (name.empty()) name = filePath_;
    displayName_ = name;
    return displayName_;
}

std::uint64_t PLFileObject::fileSize() const {
    if (fileSize_ == 0) fileSize_ = NSFileManagerExtension::pl_fileSizeAtPath(filePath_);
    return fileSize_;
}

void PLFileObject::setFileSize(std::uint64_t size) {
    if (size != 0) fileSize_ = size;
}

PLFileIcon PLFileObject::fileIcon() const {
    if (fileIcon_) return *fileIcon_;
    PLFileIcon icon;
    // Only a folder (or a link to one) can be an application or take the folder icon: anything
    // else is named by its extension alone.
    struct stat item {};
    if (!filePath_.empty() && ::lstat(filePath_.c_str(), &item) == 0 && !S_ISDIR(item.st_mode) &&
        !S_ISLNK(item.st_mode)) {
        icon.themeName = themeIconName(filePath_, false, false);
        fileIcon_ = icon;
        return icon;
    }
    const bool application = isLocalApplication(filePath_);
    readApplicationIcon(filePath_, icon);
    icon.folder = isDirectory();
    icon.themeName = themeIconName(filePath_, icon.folder, application);
    fileIcon_ = icon;
    return icon;
}

std::optional<platform::Date> PLFileObject::creationDate() const {
    if (!fileAttributes_ || !fileAttributes_->created) return std::nullopt;
    return dateOf(*fileAttributes_->created);
}

std::optional<platform::Date> PLFileObject::modificationDate() const {
    if (!fileAttributes_) return std::nullopt;
    return dateOf(fileAttributes_->modified);
}

PLFileType PLFileObject::fileType() const {
    if (!fileType_) fileType_ = computedFileType();
    return *fileType_;
}

void PLFileObject::setIsSelected(bool selected) {
    const bool changed = selected != isSelected_;
    isSelected_ = selected;
    if (changed && selectStateChanged_) {
        // A copy: the callback may replace itself.
        auto callback = selectStateChanged_;
        callback();
    }
    announce(ObservedProperty::isSelected, selected);
}

void PLFileObject::setIsRemoved(bool removed) {
    isRemoved_ = removed;
    announce(ObservedProperty::isRemoved, removed);
}

PLFileObject::ObserverToken PLFileObject::addObserver(ObservedProperty property, PropertyObserver observer) {
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, Observation{property, std::move(observer)});
    return token;
}

void PLFileObject::removeObserver(ObserverToken token) { observers_.erase(token); }

void PLFileObject::announce(ObservedProperty property, bool newValue) {
    // A snapshot: an observer may add or remove observers while it is told.
    std::vector<PropertyObserver> observers;
    for (const auto& [token, observation] : observers_)
        if (observation.property == property && observation.observer) observers.push_back(observation.observer);
    for (const auto& observer : observers) observer(newValue);
}
