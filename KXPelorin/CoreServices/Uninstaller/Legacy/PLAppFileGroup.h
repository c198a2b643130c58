#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KXPelorin/CoreServices/Observable.h"

class PLAppFileAttr;

// The files of one kind of an application record of the older engine. Its selectFlag (0 none,
// 1 all, 2 mixed) follows its files' isSelected and is announced under "selectFlag" to the record.
class PLAppFileGroup : public Observable {
public:
    using FileList = std::vector<std::shared_ptr<PLAppFileAttr>>;
    static constexpr const char* kSelectFlag = "selectFlag";

    static std::shared_ptr<PLAppFileGroup> fileGroupWithType(std::uint64_t type);

    explicit PLAppFileGroup(std::uint64_t type);
    ~PLAppFileGroup() override;

    std::uint64_t appFileGroupType() const { return appFileGroupType_; }
    bool isExpanded() const { return isExpanded_; }
    void setIsExpanded(bool value) { isExpanded_ = value; }
    bool activeTrigger() const { return activeTrigger_; }

    FileList files() const;
    void addFiles(const FileList& files);
    void addFile(const std::shared_ptr<PLAppFileAttr>& file);
    void removeFile(const std::shared_ptr<PLAppFileAttr>& file);
    void removeAllFile();

    // The sum of the files' sizes, worked out on the first read that finds 0 and kept from then on.
    std::uint64_t totalSize();
    // The type's fixed name, or what was set; absent for a type without one.
    std::optional<std::string> appFileGroupName();
    void setCategoryName(std::string name);

    std::int64_t selectFlag() const { return selectFlag_; }
    void setSelectFlag(std::int64_t flag);
    void updateGroupSelectedStatus();

    // The name and the files, for logs.
    std::string description();

private:
    void observe(const std::shared_ptr<PLAppFileAttr>& file);

    std::uint64_t totalSize_ = 0;
    bool activeTrigger_ = false;
    bool isExpanded_ = true;
    const std::uint64_t appFileGroupType_;
    std::int64_t selectFlag_ = 0;
    mutable std::mutex mutex_;
    // Each file with the token of the group's observation of it.
    std::vector<std::pair<std::shared_ptr<PLAppFileAttr>, Observable::Token>> files_;
    std::optional<std::string> categoryName_;
};
