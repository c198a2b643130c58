#pragma once

#include <memory>
#include <string>
#include <vector>

class PLDupFileModel;
class PLFileObject;

// Right before a removal, on the removal's queue: which selected copies still are what the scan
// saw. Only groups with a selected copy are looked at. A copy found by the scan is compared with
// the scan's record (a folder entry by entry); another copy with the attributes read when it was
// made. A selected copy is held back when it changed or is gone, or when its group keeps no
// unselected copy that is present and unchanged, unless the user chose every copy of the group.
class PLDupFileChangeCheck {
public:
    PLDupFileChangeCheck() = delete;

    enum class Reason { changed, gone, noCopyKept };
    struct Held {
        std::shared_ptr<PLFileObject> file;
        Reason reason;
    };
    struct Split {
        std::vector<std::shared_ptr<PLFileObject>> movable;
        std::vector<Held> held;
    };
    enum class State { unchanged, changed, gone };

    static State stateOf(const PLFileObject& file);
    static bool unchangedSinceScan(const PLFileObject& file) { return stateOf(file) == State::unchanged; }
    // The groups that hold a selected copy; cheap enough for the main thread.
    static std::vector<std::shared_ptr<PLDupFileModel>> selectedGroups(
        const std::vector<std::shared_ptr<PLDupFileModel>>& groups);
    static Split split(const std::vector<std::shared_ptr<PLDupFileModel>>& groups);
    // The words a held-back copy is told with.
    static std::string reasonText(Reason reason);
};
