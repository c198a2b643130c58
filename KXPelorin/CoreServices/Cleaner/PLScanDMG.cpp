#include "KXPelorin/CoreServices/Cleaner/PLScanDMG.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/Layout.h"

namespace {

const char* const kDiskImage = "com.apple.disk-image";
const char* const kInstallerPackage = "com.apple.installer-package";

namespace fs = std::filesystem;

// In the linux layout these are the disks of virtual machines and emulators, in use for as long as
// the machine exists, not images downloaded once.
bool isMachineDisk(const fs::path& path) {
    std::string extension = path.extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".img" || extension == ".qcow2" || extension == ".vdi" || extension == ".vmdk";
}

// A result as the kernel names the files it holds: links resolved.
std::string kernelName(const fs::path& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path.string();
}

// Which of `candidates` a process of this user holds open. Each descriptor's link is read, never
// followed: a file held open on a dead network mount must not stall the scan. Other users'
// processes cannot be looked into, and their files are never offered anyway.
std::set<std::string> heldOpen(const fs::path& proc, const std::set<std::string>& candidates) {
    std::set<std::string> held;
    const uid_t self = ::getuid();
    DIR* processes = ::opendir(proc.c_str());
    if (!processes) return held;
    while (const dirent* process = ::readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0]))) continue;
        const int processFd = ::openat(::dirfd(processes), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processFd < 0) continue;
        struct stat owner {};
        const int descriptorsFd = ::fstat(processFd, &owner) == 0 && owner.st_uid == self
                                      ? ::openat(processFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                      : -1;
        ::close(processFd);
        DIR* descriptors = descriptorsFd < 0 ? nullptr : ::fdopendir(descriptorsFd);
        if (!descriptors) {
            if (descriptorsFd >= 0) ::close(descriptorsFd);
            continue;
        }
        char target[PATH_MAX];
        while (const dirent* fd = ::readdir(descriptors)) {
            if (fd->d_name[0] == '.') continue;
            const ssize_t length = ::readlinkat(::dirfd(descriptors), fd->d_name, target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
            std::string name(target, static_cast<std::size_t>(length));
            if (candidates.count(name)) held.insert(std::move(name));
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return held;
}

// The files loop devices are backed by (a mounted image is held by the kernel, not by a
// descriptor), as the kernel names them.
std::set<std::string> loopBackingFiles(const fs::path& sys) {
    std::set<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(sys / "block", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("loop", 0) != 0) continue;
        std::ifstream file(it->path() / "loop/backing_file");
        std::string line;
        if (std::getline(file, line) && !line.empty()) files.insert(line);
    }
    return files;
}

}  // namespace

PLScanDMG::PLScanDMG(fs::path kernelRoot) : kernelRoot_(std::move(kernelRoot)) {}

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
    found.stopped = true;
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
    const bool linux = platform::Layout::kind() == platform::LayoutKind::linux;
    const uid_t self = ::getuid();
    // The user's own files first; only those few are then looked for among the files in use.
    std::vector<std::pair<const platform::MetadataItem*, std::string>> own;
    if (!found.stopped) {
        for (const auto& result : found.results) {
            if (result.path.empty() || result.displayName.empty()) continue;
            if (linux && isMachineDisk(result.path)) continue;
            struct stat st {};
            if (::lstat(result.path.c_str(), &st) != 0 || st.st_uid != self) continue;
            own.emplace_back(&result, kernelName(result.path));
        }
    }
    if (!own.empty()) {
        std::set<std::string> names;
        for (const auto& entry : own) names.insert(entry.second);
        std::set<std::string> inUse = loopBackingFiles(kernelRoot_ / "sys");
        inUse.merge(heldOpen(kernelRoot_ / "proc", names));
        for (const auto& [result, name] : own) {
            if (inUse.count(name)) continue;
            auto item = std::make_shared<PLCategorySubItem>();
            // The search read each file's size already.
            item->setPath(result->path.string(), result->fsSize);
            item->setIcon(PLFileObject(result->path.string()).fileIcon());
            item->setName(result->displayName);
            item->setSelected(false);
            items.push_back(std::move(item));
        }
    }
    auto sorted = descSortedArrayItems(items);
    PLUnreadablePlaces unreadable;
    for (auto& folder : found.unreadable) unreadable.push_back({std::move(folder.path), std::move(folder.error)});
    if (scan.complete) scan.complete(std::move(sorted), std::move(unreadable));
    PLFilePermission::endAccessingPath(scan.path);
}
