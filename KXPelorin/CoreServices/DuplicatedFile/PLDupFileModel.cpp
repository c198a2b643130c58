#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileModel.h"

#include <utility>

#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/Clock.h"

PLDupFileModel::PLDupFileModel(std::shared_ptr<PLFileObject> file)
    : lastUsedDate_{platform::Clock::current().secondsSince1970()}, file_(std::move(file)) {}

void PLDupFileModel::setIsHlight(bool value) {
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
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::make_pair(property, std::move(observer)));
    return token;
}

void PLDupFileModel::removeObserver(ObserverToken token) { observers_.erase(token); }

void PLDupFileModel::announce(ObservedProperty property) {
    // A snapshot: an observer may add or remove observers while it is told.
    std::vector<Observer> told;
    for (const auto& [token, observation] : observers_)
        if (observation.first == property && observation.second) told.push_back(observation.second);
    for (const auto& observer : told) observer();
}

void PLDupFileFilterModel::setIsChecked(bool value) {
    isChecked_ = value;
    std::vector<Observer> told;
    for (const auto& [token, observer] : observers_)
        if (observer) told.push_back(observer);
    for (const auto& observer : told) observer(value);
}

PLDupFileFilterModel::ObserverToken PLDupFileFilterModel::addIsCheckedObserver(Observer observer) {
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void PLDupFileFilterModel::removeIsCheckedObserver(ObserverToken token) { observers_.erase(token); }
