#include "KXPelorin/CoreServices/Cleaner/PLScanDMG.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "KXPelorin/CoreServices/Cleaner/PLCategorySubItem.h"
#include "KXPelorin/CoreServices/Cleaner/PLCleanSearch.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "Platform/Layout.h"
#include "Platform/MountTable.h"
#include "Platform/RemoteMounts.h"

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

// A file as the kernel knows it whatever path reached it: the device of its file system (as a
// mount table gives it) and its inode.
using FileKey = std::pair<std::uint64_t, std::uint64_t>;

std::uint64_t deviceOf(const platform::MountEntry& mount) { return makedev(mount.major, mount.minor); }

// The device of each mount of a mount table, by mount id.
std::map<std::uint64_t, std::uint64_t> mountDevices(const std::vector<platform::MountEntry>& mounts) {
    std::map<std::uint64_t, std::uint64_t> devices;
    for (const auto& mount : mounts) devices[mount.id] = deviceOf(mount);
    return devices;
}

std::vector<platform::MountEntry> readMounts(const fs::path& mountInfo) {
    auto mounts = platform::MountTable::read(mountInfo);
    return mounts ? std::move(*mounts) : std::vector<platform::MountEntry>{};
}

// A candidate's key. A mount table names a file system by its superblock's device, which stat does
// not always give (a btrfs subvolume has a device of its own): the device is taken from our own
// mount table through the candidate's mount id where the kernel tells one.
std::optional<FileKey> keyOf(const fs::path& path, const std::map<std::uint64_t, std::uint64_t>& ownMounts) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &sx) != 0) return std::nullopt;
    if (sx.stx_mask & STATX_MNT_ID)
        if (const auto mount = ownMounts.find(sx.stx_mnt_id); mount != ownMounts.end())
            return FileKey{mount->second, sx.stx_ino};
    return FileKey{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
}

// The "mnt_id:" and "ino:" lines of a descriptor's fdinfo.
struct DescriptorInfo {
    std::optional<std::uint64_t> mountId;
    std::optional<std::uint64_t> inode;
};

DescriptorInfo descriptorInfo(int fdinfoFolder, const char* name) {
    DescriptorInfo info;
    const int fd = ::openat(fdinfoFolder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return info;
    // The lines wanted come first; what follows (locks, marks) can be long.
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) return info;
    std::istringstream lines(std::string(buffer, static_cast<std::size_t>(got)));
    std::string line;
    while (std::getline(lines, line)) {
        std::uint64_t value = 0;
        if (std::sscanf(line.c_str(), "mnt_id: %" SCNu64, &value) == 1) info.mountId = value;
        else if (std::sscanf(line.c_str(), "ino: %" SCNu64, &value) == 1) info.inode = value;
    }
    return info;
}

// What of the candidates a process of this user holds open: by name, and by key.
struct Held {
    std::set<std::string> names;
    std::set<FileKey> keys;
};

// Which of `candidates` a process of this user holds open. Each descriptor's link is read, never
// followed, and the file's inode comes from its fdinfo: a file held open on a dead network mount
// must not stall the scan. A file reached by another path (a bind mount, another mount of the same
// disk, a sandbox's own mounts) has another name there, so names alone miss it; a kernel whose
// fdinfo tells no inode leaves only the name. A name that matches counts even when the keys differ,
// and so does a candidate's inode on a mount the holder's table no longer lists (detached with
// umount -l): leaving an idle image out is harmless, offering one in use is not. Other users'
// processes cannot be looked into, and their files are never offered anyway.
Held heldOpen(const fs::path& proc, const std::set<std::string>& names, const std::set<FileKey>& keys) {
    Held held;
    std::set<std::uint64_t> inodes;
    for (const auto& key : keys) inodes.insert(key.second);
    const uid_t self = ::getuid();
    DIR* processes = ::opendir(proc.c_str());
    if (!processes) return held;
    while (const dirent* process = ::readdir(processes)) {
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0]))) continue;
        const int processFd = ::openat(::dirfd(processes), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processFd < 0) continue;
        struct stat owner {};
        const bool own = ::fstat(processFd, &owner) == 0 && owner.st_uid == self;
        const int descriptorsFd = own ? ::openat(processFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        DIR* descriptors = descriptorsFd < 0 ? nullptr : ::fdopendir(descriptorsFd);
        if (!descriptors) {
            if (descriptorsFd >= 0) ::close(descriptorsFd);
            ::close(processFd);
            continue;
        }
        const int infoFd = ::openat(processFd, "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::optional<std::map<std::uint64_t, std::uint64_t>> mounts;  // read once, when first needed
        char target[PATH_MAX];
        while (const dirent* fd = ::readdir(descriptors)) {
            if (fd->d_name[0] == '.') continue;
            const ssize_t length = ::readlinkat(::dirfd(descriptors), fd->d_name, target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
            std::string name(target, static_cast<std::size_t>(length));
            if (names.count(name)) {
                held.names.insert(std::move(name));
                continue;
            }
            // Pipes, sockets and the like are named otherwise.
            if (name.front() != '/' || infoFd < 0) continue;
            const DescriptorInfo info = descriptorInfo(infoFd, fd->d_name);
            if (!info.mountId || !info.inode || !inodes.count(*info.inode)) continue;
            if (!mounts) mounts = mountDevices(readMounts(proc / process->d_name / "mountinfo"));
            if (const auto mount = mounts->find(*info.mountId); mount == mounts->end()) {
                // No device to tell the disk by: every candidate of this inode may be the one.
                for (const auto& key : keys)
                    if (key.second == *info.inode) held.keys.insert(key);
            } else if (const FileKey key{mount->second, *info.inode}; keys.count(key)) {
                held.keys.insert(key);
            }
        }
        ::closedir(descriptors);
        if (infoFd >= 0) ::close(infoFd);
        ::close(processFd);
    }
    ::closedir(processes);
    return held;
}

// The files loop devices are backed by, as the kernel names them: by the path each was attached
// through.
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

// Whether looking `file` up could ask another machine: each folder on its way is looked up on the
// mount that holds it, by our own table's text alone.
bool wayAsksAnotherMachine(const std::vector<platform::MountEntry>& ownTable, const fs::path& file) {
    fs::path way;
    for (const auto& part : file.lexically_normal()) {
        way /= part;
        const auto mount = platform::MountTable::holding(ownTable, way);
        if (mount && platform::RemoteMounts::asksAnotherMachine(*mount)) return true;
    }
    return false;
}

// Which of the candidates loop devices are backed by (a mounted image is held by the kernel, not by
// a descriptor). An image attached through a bind mount or another mount of the same disk is named
// by that path, so a name that is no candidate's is keyed as the candidates are; sysfs tells no
// device or inode of its own. Reaching that file walks a path the scan never walked, which on a
// network mount whose server is gone never returns: it is looked up only when the mount our own
// table puts it on (by its text alone) is on a candidate's device, and no mount on the way asks
// another machine. Any other file cannot be one.
Held loopBacked(const fs::path& sys, const std::set<std::string>& names, const std::set<FileKey>& keys,
                const std::vector<platform::MountEntry>& ownTable, const std::map<std::uint64_t, std::uint64_t>& ownMounts) {
    Held backed;
    std::set<std::uint64_t> devices;
    for (const auto& key : keys) devices.insert(key.first);
    for (auto& file : loopBackingFiles(sys)) {
        if (names.count(file)) {
            backed.names.insert(file);
            continue;
        }
        const auto mount = platform::MountTable::holding(ownTable, file);
        if (!mount || !devices.count(deviceOf(*mount)) || wayAsksAnotherMachine(ownTable, file)) continue;
        if (const auto key = keyOf(file, ownMounts); key && keys.count(*key)) backed.keys.insert(*key);
    }
    return backed;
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
    struct Own {
        const platform::MetadataItem* result;
        std::string name;
        std::optional<FileKey> key;
    };
    std::vector<Own> own;
    // Our own mount table, read once the first candidate is known.
    std::optional<std::vector<platform::MountEntry>> ownTable;
    std::map<std::uint64_t, std::uint64_t> ownMounts;
    if (!found.stopped) {
        for (const auto& result : found.results) {
            if (result.path.empty() || result.displayName.empty()) continue;
            if (linux && isMachineDisk(result.path)) continue;
            struct stat st {};
            if (::lstat(result.path.c_str(), &st) != 0 || st.st_uid != self) continue;
            if (!ownTable) {
                ownTable = readMounts(kernelRoot_ / "proc/self/mountinfo");
                ownMounts = mountDevices(*ownTable);
            }
            own.push_back({&result, kernelName(result.path), keyOf(result.path, ownMounts)});
        }
    }
    if (!own.empty()) {
        std::set<std::string> names;
        std::set<FileKey> keys;
        for (const auto& entry : own) {
            names.insert(entry.name);
            if (entry.key) keys.insert(*entry.key);
        }
        Held held = heldOpen(kernelRoot_ / "proc", names, keys);
        Held backed = loopBacked(kernelRoot_ / "sys", names, keys, *ownTable, ownMounts);
        held.names.merge(backed.names);
        held.keys.merge(backed.keys);
        for (const auto& [result, name, key] : own) {
            if (held.names.count(name) || (key && held.keys.count(*key))) continue;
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
