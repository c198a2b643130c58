#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch.h"
#include "Error.h"
#include "Value.h"

namespace platform {

// Where a query looks: the whole computer (every local volume under the system root), the
// user's home folder, or one folder.
struct MetadataSearchScope {
    enum class Kind { localComputer, userHome, folder };
    Kind kind = Kind::folder;
    std::filesystem::path folder;

    static MetadataSearchScope localComputer() { return {Kind::localComputer, {}}; }
    static MetadataSearchScope userHome() { return {Kind::userHome, {}}; }
    static MetadataSearchScope inFolder(std::filesystem::path path) { return {Kind::folder, std::move(path)}; }
    // The folder the walk starts from.
    std::filesystem::path resolved() const;
    bool operator==(const MetadataSearchScope&) const = default;
};

// What a result must be: a regular file meeting every condition that is set, or, when its kind is
// asked for, an application bundle: a folder "*.app" holding Contents/Info.plist, which is then
// never entered.
struct MetadataPredicate {
    // Kinds of the extension table; a file matches when its kind begins with one of these,
    // ignoring case (so the more specific kinds under an identifier match too).
    std::vector<std::string> contentTypePrefixes;
    std::optional<std::uint64_t> minimumSize;  // inclusive
    std::optional<std::uint64_t> maximumSize;  // inclusive
    // Exact file names, ignoring case.
    std::vector<std::string> names;
};

// One found file with the attributes callers read.
struct MetadataItem {
    std::filesystem::path path;  // kMDItemPath
    std::string displayName;     // kMDItemDisplayName
    std::uint64_t fsSize = 0;    // kMDItemFSSize, the logical size
    std::string contentType;     // kMDItemContentType, empty when the extension table has no kind
    std::optional<Date> contentCreationDate;
    std::optional<Date> contentModificationDate;
    std::optional<Date> lastUsedDate;
};

// A folder the walk could not open or read to its end: what it holds is unknown, not absent.
struct MetadataUnreadableFolder {
    std::filesystem::path path;
    Error error;
};

struct MetadataSortDescriptor {
    enum class Key { displayName, fsSize, path };
    Key key = Key::displayName;
    bool ascending = true;
};

// A file search over the scopes, walked in parallel with directory descriptors. Symbolic links
// are never followed, /proc, /sys, /dev and pseudo filesystems never entered, nor a network or
// FUSE file system other than the one a scope lies on (whose mount points below a scope, named
// by our mount table's text, are never even looked up), nor the excluded folders below a scope. Notifications go
// to the default NotificationCenter with the query as the sender, in order, as operations of
// the operation queue (the main queue when none is set). After the gathering the query stays
// started, without live updates, until stopQuery().
class MetadataQuery {
public:
    static constexpr const char* didStartGatheringNotification = "NSMetadataQueryDidStartGatheringNotification";
    static constexpr const char* gatheringProgressNotification = "NSMetadataQueryGatheringProgressNotification";
    static constexpr const char* didFinishGatheringNotification = "NSMetadataQueryDidFinishGatheringNotification";

    // The kind of a file name from the extension table, FileKinds ("com.apple.disk-image-udif" for a .dmg),
    // empty when the table has none.
    static std::string contentTypeForName(const std::string& fileName);
    // Every extension whose kind begins with the prefix, ignoring case.
    static std::vector<std::string> extensionsForContentType(const std::string& prefix);

    MetadataQuery();
    // Stops the query without waiting for its walk, which ends on its own and reports nothing.
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    void setPredicate(MetadataPredicate predicate);
    MetadataPredicate predicate() const;
    void setSortDescriptors(std::vector<MetadataSortDescriptor> descriptors);
    // Empty: no limit, which is the local computer.
    void setSearchScopes(std::vector<MetadataSearchScope> scopes);
    std::vector<MetadataSearchScope> searchScopes() const;
    void setOperationQueue(std::shared_ptr<dispatch::OperationQueue> queue);

    // Entries whose name begins with "." (default true).
    void setSkipsHiddenEntries(bool skip);
    // The home Trash and every volume's trash folder (default true).
    void setSkipsTrash(bool skip);
    // Stays on the device of each scope's folder (default false: other local volumes are searched).
    void setStaysOnScopeDevice(bool stay);
    // Folders left out of every walk that starts above them (default: Layout::scanExcludedFolders()
    // as it is when the query starts). A scope at or inside one is searched, and so is every
    // user's home inside one below a scope (ScanFolders), the running user's first.
    void setExcludedFolders(std::vector<std::filesystem::path> folders);
    std::vector<std::filesystem::path> excludedFolders() const;

    // Starts gathering afresh; false (nothing happens) while the query is started, and after
    // stopAllForExit().
    bool startQuery();
    // The program quits: every query of the process stops (releasing its waiters) and none starts again.
    static void stopAllForExit();
    // Ends the gathering (what was found so far stays) and releases waitUntilStopped().
    void stopQuery();
    // While updates are disabled the results do not change.
    void disableUpdates();
    void enableUpdates();

    bool isStarted() const;
    bool isGathering() const;
    bool isStopped() const;
    // Blocks until the query has been stopped since its last start (at once when it is).
    void waitUntilStopped() const;

    // The folders of the last gathering that could not be read, sorted by path; complete once the
    // gathering has finished (a folder that vanished during the walk is not one).
    std::vector<MetadataUnreadableFolder> unreadableFolders() const;

    std::size_t resultCount() const;
    // In the order of the sort descriptors (discovery order without any).
    std::vector<MetadataItem> results() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
