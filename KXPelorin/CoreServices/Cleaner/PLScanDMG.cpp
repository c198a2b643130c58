#include "KXPelorin/CoreServices/Cleaner/PLScanDMG.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <set>
#include <utility>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/Layout.h"

namespace {

const char* const kDiskImage = "com.apple.disk-image";
const char* const kInstallerPackage = "com.apple.installer-package";

using FileIdentity = std::pair<dev_t, ino_t>;

// In the linux layout these are the disks of virtual machines and emulators, in use for as long as
// the machine exists, not images downloaded once.
bool isMachineDisk(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".img" || extension == ".qcow2" || extension == ".vdi" || extension == ".vmdk";
}

// Every file a process of this user holds open, by identity. Other users' processes cannot be
// looked into, and their files are never offered anyway.
std::set<FileIdentity> filesHeldOpen() {
    std::set<FileIdentity> open;
    const uid_t self = ::getuid();
    DIR* processes = ::opendir("/proc");
    if (!processes) return open;
    while (const dirent* process = ::readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0]))) continue;
        const std::string folder = std::string("/proc/") + process->d_name;
        struct stat owner {};
        if (::stat(folder.c_str(), &owner) != 0 || owner.st_uid != self) continue;
        DIR* descriptors = ::opendir((folder + "/fd").c_str());
        if (!descriptors) continue;
        while (const dirent* fd = ::readdir(descriptors)) {
            if (fd->d_name[0] == '.') continue;
            struct stat target {};
            // Follows the descriptor's link to the file it has open.
            if (::stat((folder + "/fd/" + fd->d_name).c_str(), &target) == 0 && S_ISREG(target.st_mode))
                open.emplace(target.st_dev, target.st_ino);
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return open;
}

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
    const auto& results = found.results;
    const bool linux = platform::Layout::kind() == platform::LayoutKind::linux;
    const std::set<FileIdentity> held = results.empty() ? std::set<FileIdentity>{} : filesHeldOpen();
    const uid_t self = ::getuid();
    for (const auto& result : results) {
        if (result.path.empty() || result.displayName.empty()) continue;
        if (linux && isMachineDisk(result.path)) continue;
        // Only the user's own files, and none a running program is using.
        struct stat st {};
        if (::lstat(result.path.c_str(), &st) != 0 || st.st_uid != self) continue;
        if (held.count({st.st_dev, st.st_ino})) continue;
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
