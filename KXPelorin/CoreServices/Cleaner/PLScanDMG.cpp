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
    std::shared_ptr<Scan> dropped;
    {
        std::lock_guard lock(mutex_);
        if (query_) query_->stopQuery();
        dropped = std::move(waiting_);
        queue = queryQueue_;
    }
    if (dropped) PLFilePermission::endAccessingPath(dropped->path);
    if (queue) queue->waitUntilAllOperationsAreFinished();
}

std::shared_ptr<platform::dispatch::OperationQueue> PLScanDMG::queryQueue() {
    std::lock_guard lock(mutex_);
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
        stopped_ = false;
    }
    query();
    auto scan = std::make_shared<Scan>(Scan{path, std::move(complete)});
    queryQueue()->addOperation([this, scan, scopes] { this->scan(scan, scopes); });
}

void PLScanDMG::onQueryDidFinishGathering(const platform::Notification&) {
    auto& q = query();
    std::shared_ptr<Scan> scan;
    Found found;
    {
        std::lock_guard lock(mutex_);
        // A late notice of a gathering a newer start or a stop already ended.
        if (!waiting_ || !q.isStarted() || q.isGathering()) return;
        q.enableUpdates();
        q.stopQuery();
        scan = takeWaitingLocked(found);
    }
    complete(*scan, std::move(found));
}

void PLScanDMG::stop() {
    std::shared_ptr<Scan> scan;
    Found found;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (query_) query_->stopQuery();
        scan = takeWaitingLocked(found);
    }
    // Completed on the query queue, never on the caller's (often the main) thread.
    if (scan) queryQueue()->addOperation([this, scan, found = std::move(found)]() mutable { complete(*scan, std::move(found)); });
}

PLJunkItemList PLScanDMG::descSortedArrayItems(const PLJunkItemList& items) {
    return PLCleanSearch().descSortedArrayItems(items);
}

std::shared_ptr<PLScanDMG::Scan> PLScanDMG::takeWaitingLocked(Found& found) {
    auto scan = std::move(waiting_);
    waiting_.reset();
    if (scan && query_) {
        found.results = query_->results();
        found.unreadable = query_->unreadableFolders();
    }
    return scan;
}

void PLScanDMG::scan(const std::shared_ptr<Scan>& scan, const PLSearchScopes& scopes) {
    PLFilePermission::beginAccessingPath(scan->path);
    auto& q = query();
    std::shared_ptr<Scan> earlier;
    Found earlierFound;
    bool started = false;
    {
        // Under the lock, so a stop() cannot fall between its check and the start.
        std::lock_guard lock(mutex_);
        q.stopQuery();
        // An earlier scan still waiting ends here with what its query found.
        earlier = takeWaitingLocked(earlierFound);
        q.enableUpdates();
        q.setSearchScopes(scopes);
        if (!stopped_) started = q.startQuery();
        if (started) waiting_ = scan;
    }
    if (earlier) complete(*earlier, std::move(earlierFound));
    // A scan stopped before its query started has found nothing.
    if (!started) complete(*scan, {});
}

void PLScanDMG::complete(const Scan& scan, Found found) {
    PLJunkItemList items;
    for (const auto& result : found.results) {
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
    for (auto& folder : found.unreadable) unreadable.push_back({std::move(folder.path), std::move(folder.error)});
    if (scan.complete) scan.complete(std::move(sorted), std::move(unreadable));
    PLFilePermission::endAccessingPath(scan.path);
}
