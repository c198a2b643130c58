/*
 * Implements the setters of a duplicate group and of a category entry. Each observable setter
 * stores its value and then notifies the observers registered under the property's string key,
 * whether or not the value changed. PLDupFileModel maps its ObservedProperty enum to those keys
 * through observedKey. PLDupFileFilterModel notifies only for isChecked and hands its observers
 * the stored bool.
 */
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"

#include <utility>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/Clock.h"

namespace {

// Each key is the property's own name. addObserver and announce both go through this one mapping,
// which is how an observer registered for a property is reached by its setter.
const char* observedKey(PLDupFileModel::ObservedProperty property) {
    using Property = PLDupFileModel::ObservedProperty;
    switch (property) {
        case Property::isHlight: return "isHlight";
        case Property::items: return "items";
        case Property::isChecked: return "isChecked";
        case Property::selectedFiles: return "selectedFiles";
        case Property::isRemoved: return "isRemoved";
        case Property::isFailed: return "isFailed";
        case Property::removeError: return "removeError";
    }
    return "";
}

}  // namespace

// lastUsedDate starts at the time of creation; describeGroup in the view model replaces it when
// the head copy has a usage or modification date.
PLDupFileModel::PLDupFileModel(std::shared_ptr<PLFileObject> file)
    : lastUsedDate_{platform::Clock::current().secondsSince1970()}, file_(std::move(file)) {}

void PLDupFileModel::setIsHlight(bool value) {
    // The value is stored before announce, so an observer that reads isHlight() sees the new
    // value.
    isHlight_ = value;
    announce(ObservedProperty::isHlight);
}

void PLDupFileModel::setItems(FileList items) {
    items_ = std::move(items);
    announce(ObservedProperty::items);
}

void PLDupFileModel::setIsChecked(bool value) {
    isChecked_ = value;
    announce(ObservedProperty::isChecked);
}

void PLDupFileModel::setSelectedFiles(FileList files) {
    selectedFiles_ = std::move(files);
    announce(ObservedProperty::selectedFiles);
}

void PLDupFileModel::setIsRemoved(bool value) {
    isRemoved_ = value;
    announce(ObservedProperty::isRemoved);
}

void PLDupFileModel::setIsFailed(bool value) {
    isFailed_ = value;
    announce(ObservedProperty::isFailed);
}

void PLDupFileModel::setRemoveError(std::optional<platform::Error> error) {
    removeError_ = std::move(error);
    announce(ObservedProperty::removeError);
}

PLDupFileModel::ObserverToken PLDupFileModel::addObserver(ObservedProperty property, Observer observer) {
    return Observable::addObserver(observedKey(property), std::move(observer));
}

void PLDupFileModel::removeObserver(ObserverToken token) { Observable::removeObserver(token); }

void PLDupFileModel::announce(ObservedProperty property) { didChange(observedKey(property)); }

void PLDupFileFilterModel::setIsChecked(bool value) {
    isChecked_ = value;
    didChange("isChecked");
}

PLDupFileFilterModel::ObserverToken PLDupFileFilterModel::addIsCheckedObserver(Observer observer) {
    // An empty observer is not registered, and 0 is returned as its token.
    if (!observer) return 0;
    // Wraps the bool observer in the base's observer without arguments. isChecked_ is read when
    // the notification fires, so the observer gets the value just stored.
    return Observable::addObserver("isChecked", [this, observer = std::move(observer)] { observer(isChecked_); });
}

void PLDupFileFilterModel::removeIsCheckedObserver(ObserverToken token) { Observable::removeObserver(token); }
