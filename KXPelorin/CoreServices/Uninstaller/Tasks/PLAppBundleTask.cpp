/*
 * Runs application discovery. startTask moves itself to the main thread and asks for access to the
 * home and applications folders. A single operation on a private queue then runs the metadata
 * query once per scope, filters each hit into a bundle file and appends the Flatpak applications.
 * The list goes back on the main queue, where it is stored and the state set to finished. The
 * query, its queue and the finish observer are made lazily under the mutex and reused by every
 * search; the observer stops the query when gathering ends, and the search waits for that stop.
 */
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"

#include <utility>

#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"
#include "KXPelorin/CoreServices/Permission/PLAuthTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakInstallation.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleFile.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Dispatch.h"
#include "Platform/MetadataQuery.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ScanFolders.h"

namespace dispatch = platform::dispatch;
namespace fs = std::filesystem;

namespace {

constexpr const char* kApplicationBundle = "com.apple.application-bundle";

// Returns null when filterQueryResults rejects the hit's identifier or path. Otherwise the size
// comes from the hit and the last-used date from the executable.
std::shared_ptr<PLFileInterface> bundleFile(const platform::MetadataItem& item) {
    auto file = std::make_shared<PLAppBundleFile>(item.path.string());
    const std::string identifier = file->bundleID();
    if (!PLAppBundleTask::filterQueryResults(identifier, item.path.string())) return nullptr;
    file->setFileSize(item.fsSize);
    file->setLastUsedDate(PLAppBundleFile::lastRunDate(*file));
    file->setBundleId(identifier);
    // The bundle the user sees listed is the one its removal may take.
    file->recordScanIdentity();
    return file;
}

}  // namespace

std::shared_ptr<PLAppBundleTask> PLAppBundleTask::task() {
    // The shared pointer is allocated on the heap and never deleted, so every call returns the
    // same task and it outlives static destruction.
    static auto* const instance = new std::shared_ptr<PLAppBundleTask>(std::make_shared<PLAppBundleTask>());
    return *instance;
}

PLAppBundleTask::PLAppBundleTask() = default;

PLAppBundleTask::~PLAppBundleTask() {
    // finishObserver_ stays 0 until metadataQuery() registers one.
    if (finishObserver_) platform::NotificationCenter::defaultCenter().removeObserver(finishObserver_);
}

std::optional<PLAppBundleTask::FileList> PLAppBundleTask::results() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so a later setResults does not change what a caller
    // holds.
    return results_;
}

void PLAppBundleTask::setResults(std::optional<FileList> results) {
    std::lock_guard lock(mutex_);
    results_ = std::move(results);
}

std::vector<std::shared_ptr<PLAuthScopeObjct>> PLAppBundleTask::authDirPaths() {
    auto& paths = PLFilePaths::shared();
    return {std::make_shared<PLAuthScopeObjct>(paths.userHome(), PLAuthWeight::optional),
            std::make_shared<PLAuthScopeObjct>(paths.applicationsURL(), PLAuthWeight::required)};
}

bool PLAppBundleTask::shouldAuthDirByUser(const fs::path& url) {
    return !PLFilePermission::hasAcquiredUserPermissionForPath(url.string());
}

void PLAppBundleTask::authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    PLLog::info("application discovery: access to " + (scope ? scope->path.string() : std::string()) + " refused");
}

void PLAppBundleTask::authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    PLLog::debug("application discovery: access to " + (scope ? scope->path.string() : std::string()) + " granted");
}

dispatch::OperationQueue& PLAppBundleTask::queryQueue() {
    std::lock_guard lock(mutex_);
    // Created once and never reset, so the returned reference stays valid for the task's life.
    if (!queryQueue_) queryQueue_ = std::make_shared<dispatch::OperationQueue>();
    return *queryQueue_;
}

platform::MetadataQuery& PLAppBundleTask::metadataQuery() {
    std::lock_guard lock(mutex_);
    // Built on first use with a fixed predicate and sort order; later calls return the same query.
    if (!metadataQuery_) {
        metadataQuery_ = std::make_unique<platform::MetadataQuery>();
        platform::MetadataPredicate predicate;
        predicate.contentTypePrefixes = {kApplicationBundle};
        metadataQuery_->setPredicate(predicate);
        // The path settles equal names, so two copies of one application always come in one order.
        metadataQuery_->setSortDescriptors({{platform::MetadataSortDescriptor::Key::displayName, true},
                                            {platform::MetadataSortDescriptor::Key::path, true}});
        // The queue is made inline rather than through queryQueue(), which would lock the
        // non-recursive mutex_ a second time and deadlock.
        if (!queryQueue_) queryQueue_ = std::make_shared<dispatch::OperationQueue>();
        metadataQuery_->setOperationQueue(queryQueue_);
        // A raw pointer is captured: the query is owned by the task, and the destructor removes
        // the observer before members are destroyed.
        platform::MetadataQuery* query = metadataQuery_.get();
        finishObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::MetadataQuery::didFinishGatheringNotification,
            [query](const platform::Notification&) {
                query->disableUpdates();
                query->stopQuery();
            },
            query);
    }
    return *metadataQuery_;
}

void PLAppBundleTask::startTask() {
    // Its listeners are pages: they hear of every state on the main thread.
    if (!dispatch::isMainThread()) {
        // shared_from_this keeps the task alive until the main queue runs the restart.
        dispatch::mainQueue()->async([self = shared_from_this()] { self->startTask(); });
        return;
    }
    setState(PLTaskStatus::ready);
    PLAuthTask::authorizationForTask(*this, [this] {
        setState(PLTaskStatus::running);
        std::vector<fs::path> scopes;
        for (const auto& scope : authDirPaths()) scopes.push_back(scope->path);
        auto self = shared_from_this();
        // self keeps the task alive until the completion runs on the main queue.
        searchAppBundleInScopes(std::move(scopes), [self](FileList found) {
            self->setResults(std::move(found));
            self->setState(PLTaskStatus::finished);
        });
    });
}

void PLAppBundleTask::searchAppBundleInScopes(std::vector<fs::path> scopes, std::function<void(FileList)> completion) {
    // Calling metadataQuery() before queueing ensures the query and its queue exist. The operation
    // holds a reference to the query that stays valid while self lives.
    auto& query = metadataQuery();
    auto self = shared_from_this();
    queryQueue().addOperation([self, &query, scopes = std::move(scopes), completion = std::move(completion)] {
        FileList found;
        const fs::path home = PLFilePaths::shared().userHome();
        for (const auto& url : scopes) {
            // The home folder gets the platform's user-home scope; any other folder gets a folder
            // scope.
            const auto scope = url.string() == home.string() ? platform::MetadataSearchScope::userHome()
                                                             : platform::MetadataSearchScope::inFolder(url);
            // Access is ended below only when it was begun here.
            const bool accessing = PLFilePermission::beginAccessingPathUrl(url);
            // The finish observer disabled updates and stopped the query after the previous scope,
            // so each scope resets both before starting again.
            query.stopQuery();
            query.enableUpdates();
            query.setSearchScopes({scope});
            // Applications live in folders a junk scan leaves out (~/Applications, ~/Library).
            query.setExcludedFolders({});
            // A query that does not start is not waited for, and its earlier results are not taken again.
            const bool started = !scope.resolved().empty() && query.startQuery();
            PLLog::debug("🔍 application query in " + url.string() + (started ? "" : ": not started"));
            if (started) {
                // Blocks this queue operation until the finish observer stops the query, so the
                // results below are complete.
                query.waitUntilStopped();
                PLLog::debug("🔍 application query stopped: " + std::string(query.isStopped() ? "yes" : "no"));
                // Hits arrive in the query's sort order, display name then path; rejected hits are
                // dropped.
                for (const auto& item : query.results())
                    if (auto file = bundleFile(item)) found.push_back(std::move(file));
            }
            if (accessing) PLFilePermission::endAccessingPathUrl(url);
        }
        // Flatpak applications are appended after every bundle and bypass filterQueryResults.
        for (const auto& installation : PLFlatpakInstallation::installations())
            for (auto& app : installation.applications()) found.push_back(std::move(app));
        PLLog::debug("🔍 applications found: " + std::to_string(found.size()));
        // found moves into the block, so the completion gets the list on the main thread.
        dispatch::mainQueue()->async([completion, found = std::move(found)]() mutable {
            if (completion) completion(std::move(found));
        });
    });
}

// The rules run in order. An empty identifier is rejected. An identifier that equals "com.apple"
// or starts with "com.apple." passes only for the three listed ones. Then come the denied
// identifiers, an empty path, excluded path fragments, and the user Library or Trash. Example:
// "com.apple.Safari" gives false and "com.apple.dt.Xcode" true; "com.applesoft" gets past the
// first rule because it neither equals "com.apple" nor starts with "com.apple.".
bool PLAppBundleTask::filterQueryResults(const std::string& identifier, const std::string& path) {
    if (identifier.empty()) return false;
    if (identifier == "com.apple" || identifier.rfind("com.apple.", 0) == 0)
        return identifier == "com.apple.iWork.Keynote" || identifier == "com.apple.iWork.Numbers" ||
               identifier == "com.apple.dt.Xcode";
    // Our own application in either edition, and the helpers of virtualisation tools.
    for (const char* denied : {"com.orb.solvane.web", "com.orb.solvane.store", "com.codeweavers.CrossOverHelper",
                               "com.vmware.proxyApp", "com.parallels.ApplicationGroupBridge", "com.parallels.winapp"})
        if (identifier == denied) return false;
    if (path.empty()) return false;
    // These are substring tests, so any bundle under a folder named build is rejected, for example
    // "/Users/x/src/build/Tool.app".
    if (path.find("/Applications (Parallels)/") != std::string::npos || path.find("/build/") != std::string::npos)
        return false;
    auto& paths = PLFilePaths::shared();
    // isAtOrInside also rejects the Library or Trash folder itself, not only what lies below it.
    return !platform::ScanFolders::isAtOrInside(path, paths.userLibraryURL()) &&
           !platform::ScanFolders::isAtOrInside(path, paths.systemTrash());
}
