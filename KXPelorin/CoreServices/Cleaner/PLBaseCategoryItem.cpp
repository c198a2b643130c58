/*
 * Implements the shared junk-tree item. String fields and the icon sit behind one mutex and are
 * returned as copies, while size, type, selection, removal and size-loaded are atomics read
 * without locking. Assigning isRemoved or sizeLoaded stores the value and then notifies the
 * observers registered for that property. Observers are kept in a token-keyed map under a second
 * mutex, and neither mutex is held while they run. A callback may therefore read the item's fields
 * or add and remove observers without deadlocking.
 */
#include "KXPelorin/CoreServices/Cleaner/PLBaseCategoryItem.h"

#include <vector>

#include "KXPelorin/CoreServices/Cleaner/OwnerNames.h"
#include "Platform/FileManager.h"

namespace {

// Gives the name passed to observers. The final return only covers values outside the two
// enumerators.
const char* propertyName(PLBaseCategoryItem::ObservedProperty property) {
    switch (property) {
    case PLBaseCategoryItem::ObservedProperty::sizeLoaded:
        return "sizeLoaded";
    case PLBaseCategoryItem::ObservedProperty::isRemoved:
        return "isRemoved";
    }
    return "";
}

}  // namespace

std::string PLBaseCategoryItem::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// setPath is virtual and forwards to the protected, non-virtual storePath, so an override can
// still reach the plain store.
void PLBaseCategoryItem::setPath(std::string path) { storePath(std::move(path)); }

void PLBaseCategoryItem::storePath(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

bool PLBaseCategoryItem::isRootOwner() const {
    // path() copies the path under the lock, and the file system is queried afterwards without
    // holding it.
    auto attributes = platform::FileManager::defaultManager().attributesOfItem(path(), false);
    // Unreadable items take the privileged removal path.
    if (!attributes) return true;
    // The owner is checked first, so a root-owned file counts whatever its group.
    if (OwnerNames::user(attributes->owner) == std::optional<std::string>("root")) return true;
    // For example, a file owned by an ordinary user in group admin still reports true.
    return OwnerNames::group(attributes->group) == std::optional<std::string>("admin");
}

std::string PLBaseCategoryItem::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void PLBaseCategoryItem::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

PLFileIcon PLBaseCategoryItem::icon() const {
    std::lock_guard lock(mutex_);
    return icon_;
}

void PLBaseCategoryItem::setIcon(PLFileIcon icon) {
    std::lock_guard lock(mutex_);
    icon_ = std::move(icon);
}

// Like setPath, this virtual setter forwards to the protected store so that overrides can reuse
// it.
void PLBaseCategoryItem::setSelected(bool selected) { storeSelected(selected); }

std::string PLBaseCategoryItem::bundleId() const {
    std::lock_guard lock(mutex_);
    return bundleId_;
}

void PLBaseCategoryItem::setBundleId(std::string bundleId) {
    std::lock_guard lock(mutex_);
    bundleId_ = std::move(bundleId);
}

void PLBaseCategoryItem::setIsRemoved(bool isRemoved) {
    // The value is stored before announce, so an observer that reads isRemoved() sees the new
    // value. An unchanged value is still announced.
    isRemoved_.store(isRemoved);
    announce(ObservedProperty::isRemoved, isRemoved);
}

std::string PLBaseCategoryItem::removeFailReason() const {
    std::lock_guard lock(mutex_);
    return removeFailReason_;
}

void PLBaseCategoryItem::setRemoveFailReason(std::string reason) {
    std::lock_guard lock(mutex_);
    removeFailReason_ = std::move(reason);
}

std::string PLBaseCategoryItem::displayName() const {
    std::lock_guard lock(mutex_);
    return displayName_;
}

void PLBaseCategoryItem::setDisplayName(std::string displayName) {
    std::lock_guard lock(mutex_);
    displayName_ = std::move(displayName);
}

void PLBaseCategoryItem::setSizeLoaded(bool sizeLoaded) {
    // Same order as setIsRemoved: store first, then notify the sizeLoaded observers.
    sizeLoaded_.store(sizeLoaded);
    announce(ObservedProperty::sizeLoaded, sizeLoaded);
}

std::string PLBaseCategoryItem::description() const {
    // For example, name "Caches" and size 2048 give " name: Caches  size: 2048". name() takes the
    // lock and size() does not, so the two values are read separately.
    return " name: " + name() + "  size: " + std::to_string(size());
}

std::string PLBaseCategoryItem::filePath() const {
    std::lock_guard lock(mutex_);
    return filePath_;
}

void PLBaseCategoryItem::setFilePath(std::string path) {
    std::lock_guard lock(mutex_);
    filePath_ = std::move(path);
}

PLBaseCategoryItem::ObserverToken PLBaseCategoryItem::addObserver(ObservedProperty property,
                                                                  PropertyObserver observer) {
    std::lock_guard lock(observersMutex_);
    // Tokens start at 1 and only increase, so a removed token is never handed out again. The
    // observer is wrapped in a shared_ptr so announce can keep calling it after removeObserver
    // erases its entry.
    ObserverToken token = nextToken_++;
    observers_.emplace(token, Observation{property, std::make_shared<const PropertyObserver>(std::move(observer))});
    return token;
}

void PLBaseCategoryItem::removeObserver(ObserverToken token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
}

void PLBaseCategoryItem::announce(ObservedProperty property, bool newValue) {
    // Observers run outside the lock so that they may add or remove observations themselves.
    std::vector<std::shared_ptr<const PropertyObserver>> toCall;
    {
        std::lock_guard lock(observersMutex_);
        // Only observations of the announced property are copied. The map is ordered by token, so
        // observers run in the order they were added.
        for (const auto& [token, observation] : observers_) {
            if (observation.property == property) toCall.push_back(observation.observer);
        }
    }
    const std::string name = propertyName(property);
    // Runs on the assigning thread. An observer removed after the snapshot was taken may still be
    // called this once.
    for (const auto& observer : toCall) (*observer)(name, newValue);
}
