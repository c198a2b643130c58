#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class PLFSWatcher;

// What happened to an item of the Trash.
enum class FileAction : int {
    movedIn = 0,   // appeared by a rename or move (or a copy)
    movedOut = 1,  // left by a rename or move
    deleted = 2,   // removed
};

// A FileAction from its raw value; nothing for any other integer.
std::optional<FileAction> fileActionFromRawValue(int rawValue);

// Watches the user's Trash folder and reports each move in, move out and removal with the
// item's full path, on the main queue. Destroying it ends the watch: no callback afterwards.
class PLFileInTrashWatcher {
public:
    using Callback = std::function<void(FileAction action, const std::string& path)>;

    PLFileInTrashWatcher();
    ~PLFileInTrashWatcher();
    PLFileInTrashWatcher(const PLFileInTrashWatcher&) = delete;
    PLFileInTrashWatcher& operator=(const PLFileInTrashWatcher&) = delete;

    void watch(Callback callback);

private:
    std::shared_ptr<PLFSWatcher> fsevent;
    // Held weakly by the stream's callback, which ignores batches once it has gone.
    std::shared_ptr<PLFileInTrashWatcher*> self_;
};
