#include "PLLib/Utility/PLFileInTrashWatcher.h"

#include <sys/stat.h>

#include <vector>

#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFSWatcher.h"
#include "Platform/FileSystemEvents.h"
#include "Platform/Trash.h"

namespace {

// lstat: an entry that is a dangling link is still in the Trash.
bool itemExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<FileAction> fileActionFromRawValue(int rawValue) {
    switch (rawValue) {
    case 0: return FileAction::movedIn;
    case 1: return FileAction::movedOut;
    case 2: return FileAction::deleted;
    default: return std::nullopt;
    }
}

PLFileInTrashWatcher::PLFileInTrashWatcher()
    : self_(std::make_shared<PLFileInTrashWatcher*>(this)) {
    // Reading the Trash's place makes its folders exist, as everywhere else.
    if (auto made = platform::Trash::ensureFolders(); !made)
        PLLog::error("cannot prepare the Trash: " + made.error().description());
    // What enters and leaves the Trash is its top level: a trashed tree of any size is one entry
    // and one kernel watch.
    fsevent = std::make_shared<PLFSWatcher>(std::vector<std::string>{platform::Trash::filesFolder().string()},
                                            PLFSWatcher::Scope::topLevel);
}

PLFileInTrashWatcher::~PLFileInTrashWatcher() {
    self_.reset();
    fsevent.reset();
}

void PLFileInTrashWatcher::watch(Callback callback) {
    std::weak_ptr<PLFileInTrashWatcher*> weakSelf = self_;
    fsevent->watch([weakSelf, callback = std::move(callback)](const std::vector<FileEvent>& events) {
        for (const auto& event : events) {
            // Checked per event: the callback may end the watcher's owner, and the watcher with it.
            if (weakSelf.expired() || !callback) return;
            if (!event.eventPath || !event.eventFlag) continue;
            const std::uint32_t flags = *event.eventFlag;
            // A rename is tested first: an event carrying both flags counts as a move.
            if (flags & platform::fsevent_flag::itemRenamed)
                callback(itemExists(*event.eventPath) ? FileAction::movedIn : FileAction::movedOut, *event.eventPath);
            else if (flags & platform::fsevent_flag::itemRemoved)
                callback(FileAction::deleted, *event.eventPath);
        }
    });
}
