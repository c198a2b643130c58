#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"
#include "Platform/FileManager.h"

class PLCategorySubItem;

// How the junk page removes what the user selected: the file-manager method, the script method
// and the Trash's own erase. Tests replace it.
class PLJunkRemover {
public:
    // Nothing for a path that is gone now.
    using Outcome = std::optional<platform::Error>;
    using Outcomes = std::vector<Outcome>;
    // One outcome per path in order, or none at all with `error` when the script failed as a whole.
    using ScriptCompletion = std::function<void(Outcomes outcomes, std::optional<platform::Error> error)>;

    virtual ~PLJunkRemover() = default;

    // The item, a folder with its contents; on the calling (removal) queue, inside the access that
    // beginAccess opened for the folder it lies in.
    virtual platform::Result<void> removeItem(const std::string& path);
    // The listed item, only while its path still names what the scan saw ("changed since the
    // scan" otherwise); a folder that gained files still goes, unless it became a link or a mount.
    // With `grownFileGoes` a file that still has the scanned device and inode goes too when it
    // grew or was written since.
    virtual platform::Result<void> removeListedItem(const PLCategorySubItem& item, bool grownFileGoes);
    // Security-scoped access to a folder, for a run of items in it.
    virtual void beginAccess(const std::string& folder);
    virtual void endAccess(const std::string& folder);
    // Owned by a user other than this one and root: never removed with administrator rights.
    virtual bool ownedByAnotherUser(const std::string& path);
    // Whether the file-manager method cannot be expected to remove it as this user.
    virtual bool needsElevation(const PLCategorySubItem& item);
    // All paths in one call of the removal script, which asks once for administrator rights for
    // whatever the user may not remove. False when the script could not be started: the completion
    // then never runs. Otherwise it runs once, on any thread.
    virtual bool removeWithScript(const std::vector<std::string>& paths, ScriptCompletion completion);
    // The same with what the scan saw of each path (nothing: no check for that path).
    virtual bool removeListedWithScript(const std::vector<std::string>& paths,
                                        const std::vector<std::optional<platform::ItemIdentity>>& identities,
                                        ScriptCompletion completion);
    // A listed entry of the Trash, together with its information file, while both are what the
    // scan saw.
    virtual platform::Result<void> eraseTrashEntry(const PLCategorySubItem& entry);
    // What moves and erases whose processes ended left in the Trash, once the entries are erased.
    virtual void removeTrashLeftovers();

    // Whether nothing is at `path` any more (a path through a regular file is not "nothing").
    static bool isGone(const std::string& path);
    // What the scan saw of the item, its size and time taken afresh while the path still names the
    // very file the scan listed (same type, device and inode); what the scan saw otherwise.
    static std::optional<platform::ItemIdentity> identityNow(const PLCategorySubItem& item);
};
