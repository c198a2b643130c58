/*
 * Declares the two data objects of the duplicate page: a group of identical copies and an entry of
 * the category strip. Both inherit Observable privately and expose their own observer calls, so
 * only the properties listed as observable notify anyone. The display fields of a group and all
 * fields of a filter entry except isChecked change silently. Neither type can be copied, and the
 * view model holds both through shared_ptr.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/CoreServices/Tasks/PLFileType.h"
#include "Platform/Error.h"
#include "Platform/Value.h"

class PLFileObject;

// One group of identical copies (files or whole folders) as the duplicate page lists it.
// The display fields describe the representative copy, items[0]. Touched on the main thread
// once the view model has published it.
class PLDupFileModel : private Observable {
public:
    using FileList = std::vector<std::shared_ptr<PLFileObject>>;
    // The observable properties; each one maps to a string key of the same name in the
    // implementation.
    enum class ObservedProperty { isHlight, items, isChecked, selectedFiles, isRemoved, isFailed, removeError };
    // Told of every assignment of the property, also of one that changes nothing.
    using Observer = Observable::Observer;
    using ObserverToken = Observable::Token;

    // file is the representative copy; the constructor also stamps lastUsedDate with the current
    // time.
    explicit PLDupFileModel(std::shared_ptr<PLFileObject> file);
    PLDupFileModel(const PLDupFileModel&) = delete;
    PLDupFileModel& operator=(const PLDupFileModel&) = delete;

    bool isHlight() const { return isHlight_; }
    void setIsHlight(bool value);
    // The group's copies. The view model puts them in order: newest modification first, then the
    // longest name, so items[0] is the head copy.
    const FileList& items() const { return items_; }
    void setItems(FileList items);
    bool isChecked() const { return isChecked_; }
    void setIsChecked(bool value);
    // A list of its own, apart from each copy's selection flag; when copies are pruned after a
    // removal, the removed ones are dropped from it.
    const FileList& selectedFiles() const { return selectedFiles_; }
    void setSelectedFiles(FileList files);
    // isRemoved, isFailed and removeError describe the group's removal outcome and are observable,
    // like the fields above.
    bool isRemoved() const { return isRemoved_; }
    void setIsRemoved(bool value);
    bool isFailed() const { return isFailed_; }
    void setIsFailed(bool value);
    const std::optional<platform::Error>& removeError() const { return removeError_; }
    void setRemoveError(std::optional<platform::Error> error);

    // The display fields from here down are plain values: setting them notifies no one.
    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string name) { fileName_ = std::move(name); }
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    std::uint64_t fileSize() const { return fileSize_; }
    void setFileSize(std::uint64_t size) { fileSize_ = size; }
    PLFileType fileType() const { return fileType_; }
    void setFileType(PLFileType type) { fileType_ = type; }
    // Set at construction from the current seconds since 1970.
    platform::Date lastUsedDate() const { return lastUsedDate_; }
    void setLastUsedDate(platform::Date date) { lastUsedDate_ = date; }
    // The representative copy; after a removal prunes the group, the view model sets it to the new
    // first item.
    const std::shared_ptr<PLFileObject>& file() const { return file_; }
    void setFile(std::shared_ptr<PLFileObject> file) { file_ = std::move(file); }

    ObserverToken addObserver(ObservedProperty property, Observer observer);
    void removeObserver(ObserverToken token);

private:
    // Passes the property's key to the base's didChange.
    void announce(ObservedProperty property);

    bool isHlight_ = false;
    FileList items_;
    bool isChecked_ = false;
    FileList selectedFiles_;
    bool isRemoved_ = false;
    bool isFailed_ = false;
    std::optional<platform::Error> removeError_;
    std::string fileName_;
    std::string filePath_;
    std::uint64_t fileSize_ = 0;
    // Stays other until a scan result sets it.
    PLFileType fileType_ = PLFileType::other;
    platform::Date lastUsedDate_;
    std::shared_ptr<PLFileObject> file_;
};

// One entry of the duplicate page's category strip; a section of the strip is an entry that
// holds the others in `items`. Only isChecked is observable.
class PLDupFileFilterModel : private Observable {
public:
    using Observer = std::function<void(bool isChecked)>;
    using ObserverToken = Observable::Token;
    using ItemList = std::vector<std::shared_ptr<PLDupFileFilterModel>>;

    PLDupFileFilterModel() = default;
    PLDupFileFilterModel(const PLDupFileFilterModel&) = delete;
    PLDupFileFilterModel& operator=(const PLDupFileFilterModel&) = delete;

    // A key of the "DuplicatedFile" localisation table.
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& icon() const { return icon_; }
    void setIcon(std::string icon) { icon_ = std::move(icon); }
    const ItemList& items() const { return items_; }
    // Holds sub-entries only when this entry is a section; setting them notifies no one.
    void setItems(ItemList items) { items_ = std::move(items); }
    double size() const { return size_; }
    // A double, unlike the byte count of a group.
    void setSize(double size) { size_ = size; }
    PLFileType fileType() const { return fileType_; }
    void setFileType(PLFileType type) { fileType_ = type; }
    bool isHlight() const { return isHlight_; }
    // Unlike isChecked, highlighting the entry notifies no one.
    void setIsHlight(bool value) { isHlight_ = value; }
    bool isChecked() const { return isChecked_; }
    // Notifies on every assignment.
    void setIsChecked(bool value);

    // Empties only the sub-entries; title, icon, size and flags stay.
    void clearData() { items_.clear(); }

    // Returns 0 for an empty observer, which is then not registered.
    ObserverToken addIsCheckedObserver(Observer observer);
    void removeIsCheckedObserver(ObserverToken token);

private:
    std::string title_;
    std::string icon_;
    ItemList items_;
    double size_ = 0;
    PLFileType fileType_ = PLFileType::other;
    bool isHlight_ = false;
    bool isChecked_ = false;
};
