#include "KXPelorin/CoreServices/Cleaner/PLScanDMG.h"

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"

namespace {

const char* const kDiskImage = "com.apple.disk-image";
const char* const kInstallerPackage = "com.apple.installer-package";

}  // namespace

PLScanDMG::PLScanDMG() = default;

PLScanDMG::~PLScanDMG() {
    finishObserver_.reset();
    std::shared_ptr<platform::dispatch::OperationQueue> queue;
    {
        std::lock_guard lock(mutex_);
        if (query_) query_->stopQuery();
        queue = queryQueue_;
    }
    if (queue) queue->waitUntilAllOperationsAreFinished();
}

std::shared_ptr<platform::dispatch::OperationQueue> PLScanDMG::queryQueue() {
    std::lock_guard lock(mutex_);
    // Several operations at once: the scan waits on the queue while the query's notification
    // arrives on it.
    if (!queryQueue_) queryQueue_ = std::make_shared<platform::dispatch::OperationQueue>();
    return queryQueue_;
}

platform::MetadataQuery& PLScanDMG::query() {
    auto queue = queryQueue();
    std::lock_guard lock(mutex_);
    if (!query_) {
        query_ = std::make_unique<platform::MetadataQuery>();
        platform::MetadataPredicate predicate;
        predicate.contentTypePrefixes = {kDiskImage, kInstallerPackage};
        query_->setPredicate(std::move(predicate));
        query_->setSortDescriptors({{platform::MetadataSortDescriptor::Key::displayName, true}});
        query_->setSkipsHiddenEntries(true);
        query_->setSkipsTrash(true);
        query_->setOperationQueue(queue);
        auto& center = platform::NotificationCenter::defaultCenter();
        finishObserver_ = platform::ObserverToken(
            center, center.addObserver(
                        platform::MetadataQuery::didFinishGatheringNotification,
                        [this](const platform::Notification& n) { onQueryDidFinishGathering(n); }, query_.get()));
    }
    return *query_;
}

void PLScanDMG::startWithComplete(const std::string& path, const PLSearchScopes& scopes,
                                  PLJunkScanCompletion complete) {
    {
        std::lock_guard lock(mutex_);
        completed_ = std::move(complete);
        stopped_ = false;
    }
    query();
    queryQueue()->addOperation([this, path, scopes] { scan(path, scopes); });
}

void PLScanDMG::onQueryDidFinishGathering(const platform::Notification&) {
    auto& q = query();
    q.enableUpdates();
    q.stopQuery();
}

void PLScanDMG::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (query_) query_->stopQuery();
}

PLJunkItemList PLScanDMG::descSortedArrayItems(const PLJunkItemList& items) {
    return PLCleanSearch().descSortedArrayItems(items);
}

void PLScanDMG::scan(const std::string& path, const PLSearchScopes& scopes) {
    PLFilePermission::beginAccessingPath(path);
    auto& q = query();
    bool started = false;
    {
        // Under the lock, so a stop() cannot fall between its check and the start.
        std::lock_guard lock(mutex_);
        q.stopQuery();
        q.enableUpdates();
        q.setSearchScopes(scopes);
        if (!stopped_) started = q.startQuery();
    }
    // The finish handler stops the query; a newer start or stop() stops it too and ends this wait.
    q.waitUntilStopped();

    PLJunkItemList items;
    // A scan stopped before its query started has found nothing (the results are the last scan's).
    const auto results = started ? q.results() : std::vector<platform::MetadataItem>{};
    for (const auto& result : results) {
        if (result.path.empty() || result.displayName.empty()) continue;
        auto item = std::make_shared<PLCategorySubItem>();
        // The search read each file's size already.
        item->setPath(result.path.string(), result.fsSize);
        item->setIcon(PLFileObject(result.path.string()).fileIcon());
        item->setName(result.displayName);
        item->setSelected(false);
        items.push_back(std::move(item));
    }
    auto sorted = descSortedArrayItems(items);
    PLUnreadablePlaces unreadable;
    if (started) {
        for (auto& folder : q.unreadableFolders()) unreadable.push_back({std::move(folder.path), std::move(folder.error)});
    }

    PLJunkScanCompletion completion;
    {
        std::lock_guard lock(mutex_);
        completion = completed_;
    }
    if (completion) completion(std::move(sorted), std::move(unreadable));
    PLFilePermission::endAccessingPath(path);
}
