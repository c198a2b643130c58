#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRelatedFileType.h"

class PLFileObject;

// One group of an application's files, all of one kind, with a three-state selection:
// 0 none selected, 1 all, 2 mixed. Used on the main thread once its application is loaded.
class PLAUFileGroup : public Observable {
public:
    using FileList = std::vector<std::shared_ptr<PLFileObject>>;
    static constexpr const char* kSelectFlag = "selectFlag";

    explicit PLAUFileGroup(PLRelatedFileType type);

    PLRelatedFileType groupType() const { return groupType_; }
    // The localised title of the kind.
    std::string groupName() const;

    const FileList& files() const { return files_; }
    void setFiles(FileList files) { files_ = std::move(files); }

    // Called after every write of selectFlag, before its observers.
    void setSelectStateChanged(std::function<void()> callback) { selectStateChanged_ = std::move(callback); }
    // True only while the group itself changes the selection of all its files.
    bool changeAll() const { return changeAll_; }

    std::int64_t selectFlag() const { return selectFlag_; }
    // 1 selects every file, 0 none, 2 touches none; then the callback, then the observers.
    void setSelectFlag(std::int64_t flag);
    bool isExpanded() const { return isExpanded_; }
    void setIsExpanded(bool expanded) { isExpanded_ = expanded; }

    // Recomputes the flag from the files (a group without files counts as all selected).
    void selectStateUpdate();

private:
    const PLRelatedFileType groupType_;
    FileList files_;
    std::function<void()> selectStateChanged_;
    bool changeAll_ = false;
    std::int64_t selectFlag_ = 0;
    bool isExpanded_ = true;
};
