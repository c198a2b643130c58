#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class PLJunkGroup;

// What the junk page's view model tells the page about a scan.
class PLCleanerTaskState {
public:
    virtual ~PLCleanerTaskState() = default;
    virtual void taskStart() = 0;
    virtual void taskFinished() = 0;
};

// What it tells the page about a clean, always on the main queue.
class PLCleanerRemoveTaskState {
public:
    virtual ~PLCleanerRemoveTaskState() = default;
    // Every selected item is gone; `size` is what this clean removed, in bytes.
    virtual void taskRemoveSuccess(std::uint64_t size) = 0;
    // `count` items are still there.
    virtual void taskRemoveFail(std::int64_t count) = 0;
    virtual void taskProgress(float) {}
};

// The page's questions about the groups and the selection.
class GroupsDataSource {
public:
    using GroupList = std::vector<std::shared_ptr<PLJunkGroup>>;

    virtual ~GroupsDataSource() = default;
    virtual std::int64_t count() const = 0;
    virtual GroupList files() const = 0;
    virtual std::shared_ptr<PLJunkGroup> groupWithType(std::uint64_t type) const = 0;
    virtual GroupList selectedGroup() const = 0;
    virtual std::uint64_t selectedGroupSize() const = 0;
    virtual std::int64_t selectedFileCount() const = 0;
    virtual void resetAllData() = 0;
    virtual std::uint64_t deleteSize() const = 0;
    virtual void removeSelectedFiles() = 0;
    virtual void removeCache() = 0;
};
