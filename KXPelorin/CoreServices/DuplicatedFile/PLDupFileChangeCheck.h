#pragma once

#include <memory>
#include <vector>

class PLDupFileModel;
class PLFileObject;

// Right before a removal: which selected copies still are what the scan saw. A copy whose size,
// modification time, inode or type changed (a folder: its own entry and its tree's size), or
// whose group no longer has one unselected copy present and unchanged, is held back.
class PLDupFileChangeCheck {
public:
    PLDupFileChangeCheck() = delete;

    struct Split {
        std::vector<std::shared_ptr<PLFileObject>> movable;
        std::vector<std::shared_ptr<PLFileObject>> changed;
    };

    static bool unchangedSinceScan(const PLFileObject& file);
    static Split split(const std::vector<std::shared_ptr<PLDupFileModel>>& groups);
};
