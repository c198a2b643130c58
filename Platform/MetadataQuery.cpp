/*
 * Searches folder trees for files and application bundles that match a predicate, and publishes
 * what it finds in batches, announced by notifications. startQuery copies the settings into a
 * Config under the state's mutex, resolves each scope to an absolute root, and queues the
 * gathering on a utility queue. There the mount table is read, excluded folders and users' homes
 * are settled for each root, and walk runs several workers over one shared stack of folders.
 * Workers open folders by descriptor without following links and skip pseudo file systems, other
 * devices, excluded folders and folders already visited. Matches go to found, which publishes them
 * in batches of 100. Each start gets a fresh Run, and results from any other run are dropped.
 */
#include "MetadataQuery.h"
#include "ThreadPool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "FileKinds.h"
#include "FileSystemClass.h"
#include "Layout.h"
#include "NotificationCenter.h"
#include "RemoteMounts.h"
#include "ScanFolders.h"
#include "SafeRemoval.h"
#include "UniqueFd.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Lowercases byte by byte, so comparisons ignore case for ASCII letters.
std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text shorter than the prefix never matches, and an empty prefix matches everything.
bool beginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == lowered(prefix);
}

// Kinds of folders: a bundle with such an extension is one item, never searched inside.
struct BundleKind {
    const char* extension;
    const char* contentType;
};
// A folder counts as a bundle only when its extension is listed here.
constexpr BundleKind kBundleKinds[] = {
    {"app", "com.apple.application-bundle"},
};

// Uses the text after the last dot, ignoring case. No dot, a name that is only a leading dot plus
// extension (".app"), or a trailing dot gives no kind. E.g. "Tool.APP" gives the app kind.
std::string bundleKindOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    const auto extension = lowered(name.substr(dot + 1));
    for (const auto& k : kBundleKinds)
        if (extension == k.extension) return k.contentType;
    return {};
}

// An application bundle holds Contents/Info.plist, reached without following a link.
bool holdsInfoPlist(int parent, const std::string& name) {
    // With O_NOFOLLOW at each step, a link named like a bundle, or a Contents that is a link, is
    // not taken as a bundle.
    UniqueFd bundle(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bundle.ok()) return false;
    UniqueFd contents(::openat(bundle.get(), "Contents", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    return contents.ok() && ::fstatat(contents.get(), "Info.plist", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Whole seconds plus nanoseconds as a fraction: 5 s and 500000000 ns give 5.5.
Date dateOf(const struct timespec& ts) {
    return Date{static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9};
}

using FileId = std::pair<dev_t, ino_t>;

// Shared by the state and the gathering task. Once cancelled, workers stop taking folders and
// found drops what they report.
struct Run {
    std::atomic<bool> cancelled{false};
};

// A scope's folder with the excluded folders and the other machines' mount points that lie below it.
struct Root {
    fs::path path;
    std::set<fs::path> excludedPaths;
    std::set<FileId> excludedIds;  // the same folders reached through another path
    // Stays default-constructed when the mount table cannot be read.
    RemoteMounts remote;
};

struct Config {
    MetadataPredicate predicate;
    std::vector<Root> roots;
    bool skipHidden = true;
    bool skipTrash = true;
    bool stayOnDevice = false;
    // Checked against every root, unlike the per-root excludedIds.
    std::set<FileId> skipped;  // /proc, /sys, /dev and the home Trash
};

struct DirTask {
    // Shared by all children of one folder, so the parent's descriptor stays open until the last
    // child has been opened relative to it.
    std::shared_ptr<UniqueFd> parent;  // null for a scope's folder
    std::string name;
    fs::path path;
    // Filled in when the scope's folder is opened, then copied to each child, so a change of
    // device can be seen.
    dev_t rootDevice = 0;
    std::size_t root = 0;  // index into Config::roots
};

// ".Trash", or any name that begins with ".Trash-".
bool isTrashName(const std::string& name) { return name == ".Trash" || name.rfind(".Trash-", 0) == 0; }

std::optional<FileId> idOf(const fs::path& path) {
    struct stat st {};
    // lstat: a link to a folder gives no id. Only a real folder does.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Drops a trailing separator left by lexically_normal: "/a/b/" gives "/a/b". "/" has no relative
// path and stays as it is.
fs::path normalised(const fs::path& p) {
    fs::path n = p.lexically_normal();
    while (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

// Only a walk that starts above an excluded folder leaves it out: a scope inside one is searched.
// One on or behind a share the walk passes is never reached, and never looked up.
void excludeBelow(Root& root, const std::vector<fs::path>& excluded) {
    for (const auto& folder : excluded) {
        // A relative excluded folder is ignored.
        if (!folder.is_absolute()) continue;
        const fs::path path = normalised(folder);
        // The root itself, and folders outside it, are not excluded for this root.
        if (!ScanFolders::isStrictlyInside(path, root.path)) continue;
        root.excludedPaths.insert(path);
        if (root.remote.passesOnTheWayTo(path)) continue;
        if (const auto id = idOf(path)) root.excludedIds.insert(*id);
    }
}

// Our mount table is read once per start, as text, and judged from each root from `first` on.
void passRemoteMounts(Config& config, const std::vector<fs::path>& excluded,
                      const Result<std::vector<MountEntry>>& mounts, std::size_t first) {
    // Starting at `first` lets the second call cover only the home roots added after the first
    // call.
    for (std::size_t i = first; i < config.roots.size(); ++i) {
        auto& root = config.roots[i];
        // With no readable table, the root keeps a default RemoteMounts.
        if (mounts) root.remote = RemoteMounts(root.path, *mounts);
        excludeBelow(root, excluded);
    }
}

// The users' homes inside a folder left out are searched all the same, each from itself. Reads
// the password database: on the walk's thread.
void addHomeRoots(Config& config, const std::vector<fs::path>& excluded) {
    const auto homes = ScanFolders::userHomes();
    std::vector<Root> homeRoots;
    for (const auto& root : config.roots) {
        struct stat rootInfo {};
        // When the root cannot be stat'ed and the query stays on one device, none of that root's
        // homes is added.
        const bool rootKnown = ::stat(root.path.c_str(), &rootInfo) == 0;
        for (const auto& home : ScanFolders::homesBelowExcluded(root.path, excluded, homes)) {
            // A home the walk would reach only through another machine's share is not its to ask.
            if (root.remote.passesOnTheWayTo(home)) continue;
            struct stat homeInfo {};
            if (config.stayOnDevice &&
                (!rootKnown || ::stat(home.c_str(), &homeInfo) != 0 || homeInfo.st_dev != rootInfo.st_dev))
                continue;
            const auto known = [&home](const Root& r) { return r.path == home; };
            // A home that is already a scope, or already added from another root, is added only
            // once.
            if (std::any_of(config.roots.begin(), config.roots.end(), known) ||
                std::any_of(homeRoots.begin(), homeRoots.end(), known))
                continue;
            // Its excluded sets are empty here. passRemoteMounts fills them afterwards.
            homeRoots.push_back({home, {}, {}, {}});
        }
    }
    for (auto& root : homeRoots) config.roots.push_back(std::move(root));
}

}  // namespace

// Owned through shared_ptr by the query, the gathering task and each pending delivery, so it
// outlives a query object whose walk is still running.
struct MetadataQuery::State : std::enable_shared_from_this<MetadataQuery::State> {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // The query object, posted as the sender of every notification.
    const void* sender = nullptr;

    MetadataPredicate predicate;
    std::vector<MetadataSortDescriptor> sort;
    std::vector<MetadataSearchScope> scopes;
    std::shared_ptr<dispatch::OperationQueue> queue;
    bool skipHidden = true;
    bool skipTrash = true;
    bool stayOnDevice = false;
    std::optional<std::vector<fs::path>> excluded;  // none set: the layout's row

    bool started = false;
    bool gathering = false;
    bool stopped = false;
    // A count: nested disableUpdates calls need as many enableUpdates calls.
    int updatesDisabled = 0;
    std::vector<MetadataItem> published;
    // Found but not yet visible. publishLocked moves these into `published`.
    std::vector<MetadataItem> pending;
    std::vector<MetadataUnreadableFolder> unreadable;
    // The current run. Work reported for any other run is ignored.
    std::shared_ptr<Run> run;

    // Held while posting, so two deliveries never interleave their names.
    std::mutex delivery;
    std::deque<std::string> outbox;

    // Under `mutex`.
    void publishLocked();
    void sortLocked();
    // Queues a notification under `mutex`; `dispatchDelivery` sends it outside the lock.
    void enqueueLocked(const char* name) { outbox.emplace_back(name); }
    void dispatchDelivery();

    void gather(const std::shared_ptr<Run>& run, const Config& config);
    void walk(const std::shared_ptr<Run>& run, const Config& config);
    void found(const std::shared_ptr<Run>& run, std::vector<MetadataItem>&& items);
    void unreadableFolder(const std::shared_ptr<Run>& run, const fs::path& path, int error);
    void stop();
};

namespace {

// Every query of the process, for the stop at exit.
struct LiveQueries {
    std::mutex mutex;
    std::vector<std::weak_ptr<MetadataQuery::State>> states;
    bool exiting = false;
};

LiveQueries& liveQueries() {
    static auto* live = new LiveQueries;  // never destroyed: queries may go during exit
    return *live;
}

}  // namespace

// Descriptors are compared in order, and the first that differs decides. Names compare without
// case first, then by exact bytes: "apple" sorts before "Banana", and "A" before "a". Full ties
// keep the order found, through stable_sort.
void MetadataQuery::State::sortLocked() {
    if (sort.empty()) return;
    auto less = [this](const MetadataItem& a, const MetadataItem& b) {
        for (const auto& d : sort) {
            int order = 0;
            switch (d.key) {
            case MetadataSortDescriptor::Key::displayName: {
                const auto la = lowered(a.displayName), lb = lowered(b.displayName);
                order = la < lb ? -1 : lb < la ? 1 : a.displayName.compare(b.displayName);
                break;
            }
            case MetadataSortDescriptor::Key::fsSize: order = a.fsSize < b.fsSize ? -1 : b.fsSize < a.fsSize ? 1 : 0; break;
            case MetadataSortDescriptor::Key::path: order = a.path.native().compare(b.path.native()); break;
            }
            // A descending descriptor reverses the result of its comparison.
            if (order != 0) return d.ascending ? order < 0 : order > 0;
        }
        return false;
    };
    std::stable_sort(published.begin(), published.end(), less);
}

void MetadataQuery::State::publishLocked() {
    // While updates are disabled, results gather in `pending` and nothing becomes visible.
    if (updatesDisabled > 0 || pending.empty()) return;
    published.insert(published.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    pending.clear();
    sortLocked();
}

void MetadataQuery::State::dispatchDelivery() {
    // Whichever operation runs first posts everything waiting, oldest first, so the order holds on
    // a concurrent queue and after a change of queue.
    auto self = shared_from_this();
    auto deliver = [self] {
        std::lock_guard order(self->delivery);
        for (;;) {
            std::string name;
            {
                std::lock_guard lock(self->mutex);
                // A later delivery may find the outbox already emptied by an earlier one, and then
                // posts nothing.
                if (self->outbox.empty()) return;
                name = std::move(self->outbox.front());
                self->outbox.pop_front();
            }
            NotificationCenter::defaultCenter().post(name, self->sender);
        }
    };
    std::shared_ptr<dispatch::OperationQueue> target;
    {
        std::lock_guard lock(mutex);
        target = queue;
    }
    // With no queue and no main queue, the names wait in the outbox until a later delivery.
    if (target) {
        target->addOperation(std::move(deliver));
    } else if (auto main = dispatch::mainQueue()) {
        main->async(std::move(deliver));
    }
}

void MetadataQuery::State::found(const std::shared_ptr<Run>& forRun, std::vector<MetadataItem>&& items) {
    if (items.empty()) return;
    bool progress = false;
    {
        std::lock_guard lock(mutex);
        // Items from a replaced or cancelled run are dropped.
        if (run != forRun || forRun->cancelled) return;
        pending.insert(pending.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        // Progress in batches: a notification per file would flood the queue.
        constexpr std::size_t kBatch = 100;
        // E.g. folders yielding 40, 40 and 30 matches publish once, at 110 pending. While updates
        // are disabled, nothing is published here.
        if (pending.size() >= kBatch && updatesDisabled == 0) {
            publishLocked();
            enqueueLocked(gatheringProgressNotification);
            progress = true;
        }
    }
    if (progress) dispatchDelivery();
}

void MetadataQuery::State::unreadableFolder(const std::shared_ptr<Run>& forRun, const fs::path& path, int error) {
    // Gone, or turned into a file or a link since it was listed: nothing was there to read.
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) return;
    std::lock_guard lock(mutex);
    if (run != forRun || forRun->cancelled) return;
    // Kept in the order reported. unreadableFolders sorts them by path.
    unreadable.push_back({path, Error::fromErrno(error, "cannot read " + path.string())});
}

void MetadataQuery::State::walk(const std::shared_ptr<Run>& forRun, const Config& config) {
    std::mutex workMutex;
    std::condition_variable workChanged;
    std::vector<DirTask> stack;
    std::size_t busy = 0;
    std::set<FileId> visited;

    for (std::size_t i = 0; i < config.roots.size(); ++i) stack.push_back({nullptr, {}, config.roots[i].path, 0, i});
    // Reversed so that the first scope is at the back of the stack and is taken first.
    std::reverse(stack.begin(), stack.end());

    const auto& predicate = config.predicate;
    std::vector<std::string> lowerNames;
    // A name filter matches whole names, ignoring case.
    for (const auto& n : predicate.names) lowerNames.push_back(lowered(n));
    // With no content type prefixes, this is false, so folders are never results and bundles are
    // searched inside like any other folder.
    const bool wantsBundles = std::any_of(
        predicate.contentTypePrefixes.begin(), predicate.contentTypePrefixes.end(), [](const std::string& prefix) {
            return std::any_of(std::begin(kBundleKinds), std::end(kBundleKinds),
                               [&prefix](const BundleKind& k) { return beginsWithIgnoringCase(k.contentType, prefix); });
        });

    // Checks the size bounds, then the name list, then the kind, which it also hands back. Folders
    // pass size 0, so any minimum size above 0 rejects every bundle.
    auto matches = [&](const std::string& name, std::uint64_t size, std::string& kind, bool folder) {
        if (predicate.minimumSize && size < *predicate.minimumSize) return false;
        if (predicate.maximumSize && size > *predicate.maximumSize) return false;
        if (!lowerNames.empty() &&
            std::find(lowerNames.begin(), lowerNames.end(), lowered(name)) == lowerNames.end())
            return false;
        kind = folder ? bundleKindOf(name) : contentTypeForName(name);
        // A folder without a bundle kind never matches.
        if (folder && kind.empty()) return false;
        if (!predicate.contentTypePrefixes.empty()) {
            const bool any = std::any_of(predicate.contentTypePrefixes.begin(), predicate.contentTypePrefixes.end(),
                                         [&](const std::string& p) { return !kind.empty() && beginsWithIgnoringCase(kind, p); });
            if (!any) return false;
        }
        return true;
    };

    // Opens one folder without following a link, or nothing when it must not be entered.
    auto open = [&](DirTask& task) -> std::shared_ptr<UniqueFd> {
        // A scope's folder is opened by path, following a link there. A child is opened relative
        // to its parent with O_NOFOLLOW.
        UniqueFd fd(task.parent ? ::openat(task.parent->get(), task.name.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                : ::open(task.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.ok()) {
            // ENOENT, ENOTDIR and ELOOP are filtered out in unreadableFolder.
            unreadableFolder(forRun, task.path, errno);
            return nullptr;
        }
        struct stat st {};
        // A failed fstat or a non-folder is skipped without being recorded.
        if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
        const FileId id{st.st_dev, st.st_ino};
        if (config.skipped.count(id) || config.roots[task.root].excludedIds.count(id)) return nullptr;
        if (!task.parent) {
            task.rootDevice = st.st_dev;
            // A scope on a network share is searched; no other share is entered from it.
            if (fileSystemClassOf(fd.get()) == FileSystemClass::pseudo) return nullptr;
        } else if (st.st_dev != task.rootDevice) {
            // A change of device is entered only into a local file system, and never when the
            // query stays on one device.
            if (config.stayOnDevice || fileSystemClassOf(fd.get()) != FileSystemClass::local) return nullptr;
        }
        {
            std::lock_guard lock(workMutex);
            // Shared by all workers under workMutex: a folder reached twice, through a bind mount
            // or two scopes, is walked once.
            if (!visited.insert(id).second) return nullptr;
        }
        return std::make_shared<UniqueFd>(fd.release());
    };

    auto process = [&](DirTask task) {
        auto fd = open(task);
        if (!fd) return;
        // fdopendir takes over the copy and closedir closes it, while `fd` stays open for fstatat
        // and for the children's openat.
        const int copy = ::fcntl(fd->get(), F_DUPFD_CLOEXEC, 0);
        DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!dir) {
            const int error = errno;
            if (copy >= 0) ::close(copy);
            unreadableFolder(forRun, task.path, error);
            return;
        }
        std::vector<DirTask> children;
        std::vector<MetadataItem> items;
        // Names of other machines' mount points directly in this folder, or null when there are
        // none.
        const auto* remote = config.roots[task.root].remote.namesIn(task.path);
        for (;;) {
            // errno is cleared, so the end of the folder can be told apart from a read error.
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0) unreadableFolder(forRun, task.path, errno);
                break;
            }
            if (forRun->cancelled) break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (config.skipHidden && name[0] == '.') continue;
            // Another machine's mount point: looking it up would ask its server.
            if (remote && remote->count(name)) continue;
            struct stat st {};
            // An entry that vanished after listing is skipped.
            if (::fstatat(fd->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // Trash names are skipped only when they are folders.
                if (config.skipTrash && isTrashName(name)) continue;
                fs::path childPath = task.path / name;
                // An exact match against the excluded folders' normalised paths.
                if (config.roots[task.root].excludedPaths.count(childPath)) continue;
                std::string kind;
                // A mount point is never offered: what is mounted there is not the scope's to remove.
                if (wantsBundles && matches(name, 0, kind, true) && holdsInfoPlist(fd->get(), name) &&
                    !removal::isMountPoint(fd->get(), name.c_str())) {
                    // A bundle is one result; what it holds is not searched.
                    MetadataItem item;
                    item.path = std::move(childPath);
                    item.displayName = name;
                    item.contentType = std::move(kind);
                    item.contentModificationDate = dateOf(st.st_mtim);
                    item.lastUsedDate = dateOf(st.st_atim);
                    items.push_back(std::move(item));
                    continue;
                }
                // The child shares this folder's descriptor and inherits its root device and root.
                children.push_back({fd, name, std::move(childPath), task.rootDevice, task.root});
            } else if (S_ISREG(st.st_mode)) {
                std::string kind;
                const auto size = static_cast<std::uint64_t>(st.st_size);
                if (!matches(name, size, kind, false)) continue;
                if (removal::isMountPoint(fd->get(), name.c_str())) continue;  // a file bind-mounted here
                MetadataItem item;
                item.path = task.path / name;
                item.displayName = name;
                item.fsSize = size;
                item.contentType = std::move(kind);
                item.contentModificationDate = dateOf(st.st_mtim);
                item.lastUsedDate = dateOf(st.st_atim);
                struct statx stx {};
                // Birth time only when the file system reports it. Otherwise contentCreationDate
                // is left unset.
                if (::statx(fd->get(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) == 0 &&
                    (stx.stx_mask & STATX_BTIME)) {
                    item.contentCreationDate =
                        Date{static_cast<double>(stx.stx_btime.tv_sec) + stx.stx_btime.tv_nsec / 1e9};
                }
                items.push_back(std::move(item));
            }
        }
        ::closedir(dir);
        found(forRun, std::move(items));
        // Children are pushed in reverse, so the first listed is popped first.
        if (children.empty() || forRun->cancelled) return;
        std::lock_guard lock(workMutex);
        // Depth first keeps few folders open at once.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
        // Wakes idle workers waiting for folders.
        workChanged.notify_all();
    };

    auto worker = [&](std::size_t) {
        std::unique_lock lock(workMutex);
        for (;;) {
            // Wakes for work, for the end of all work (stack empty with nobody busy), or for a
            // cancel.
            workChanged.wait(lock, [&] { return !stack.empty() || busy == 0 || forRun->cancelled; });
            // notify_all lets the other waiting workers see the same end and return too.
            if (forRun->cancelled || stack.empty()) {
                workChanged.notify_all();
                return;
            }
            DirTask task = std::move(stack.back());
            stack.pop_back();
            ++busy;
            lock.unlock();
            process(std::move(task));
            lock.lock();
            --busy;
            // The last busy worker to find the stack empty wakes the rest to return.
            if (busy == 0 && stack.empty()) workChanged.notify_all();
        }
    };
    // Between 2 and 8 workers. hardware_concurrency of 0 gives 2.
    const std::size_t workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    dispatch::concurrentPerform(workers, worker);
}

void MetadataQuery::State::gather(const std::shared_ptr<Run>& forRun, const Config& config) {
    walk(forRun, config);
    bool finished = false;
    {
        std::lock_guard lock(mutex);
        // A stopped or replaced run gets no finish notification and does not change `gathering`.
        if (run == forRun && !forRun->cancelled) {
            gathering = false;
            publishLocked();
            enqueueLocked(didFinishGatheringNotification);
            finished = true;
        }
    }
    if (finished) dispatchDelivery();
}

fs::path MetadataSearchScope::resolved() const {
    switch (kind) {
    case Kind::localComputer: return Layout::systemRoot();
    case Kind::userHome: return Layout::realHome();
    case Kind::folder: return folder;
    }
    // Any other kind gives an empty path, which startQuery drops as not absolute.
    return {};
}

std::string MetadataQuery::contentTypeForName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == fileName.size()) return {};
    return FileKinds::contentTypeForExtension(fileName.substr(dot + 1));
}

std::vector<std::string> MetadataQuery::extensionsForContentType(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& k : FileKinds::table())
        if (*k.contentType && beginsWithIgnoringCase(k.contentType, prefix)) out.emplace_back(k.extension);
    return out;
}

MetadataQuery::MetadataQuery() : state_(std::make_shared<State>()) {
    state_->sender = this;
    auto& live = liveQueries();
    std::lock_guard lock(live.mutex);
    // Expired entries are pruned at each construction, so the list does not keep growing.
    std::erase_if(live.states, [](const auto& weak) { return weak.expired(); });
    live.states.push_back(state_);
}

void MetadataQuery::stopAllForExit() {
    std::vector<std::weak_ptr<State>> states;
    {
        auto& live = liveQueries();
        std::lock_guard lock(live.mutex);
        // Set before stopping, so any later startQuery refuses to start.
        live.exiting = true;
        // Copied, so each stop runs outside live.mutex.
        states = live.states;
    }
    for (const auto& weak : states)
        if (auto state = weak.lock()) state->stop();
}

MetadataQuery::~MetadataQuery() {
    // Not waited for: a walk may be held in the file system by a share that stopped answering. It
    // holds the state and its own configuration, and a stopped run delivers nothing more.
    stopQuery();
}

void MetadataQuery::setPredicate(MetadataPredicate predicate) {
    std::lock_guard lock(state_->mutex);
    state_->predicate = std::move(predicate);
}

MetadataPredicate MetadataQuery::predicate() const {
    std::lock_guard lock(state_->mutex);
    return state_->predicate;
}

void MetadataQuery::setSortDescriptors(std::vector<MetadataSortDescriptor> descriptors) {
    std::lock_guard lock(state_->mutex);
    state_->sort = std::move(descriptors);
    state_->sortLocked();
}

void MetadataQuery::setSearchScopes(std::vector<MetadataSearchScope> scopes) {
    std::lock_guard lock(state_->mutex);
    state_->scopes = std::move(scopes);
}

std::vector<MetadataSearchScope> MetadataQuery::searchScopes() const {
    std::lock_guard lock(state_->mutex);
    return state_->scopes;
}

void MetadataQuery::setOperationQueue(std::shared_ptr<dispatch::OperationQueue> queue) {
    std::lock_guard lock(state_->mutex);
    state_->queue = std::move(queue);
}

void MetadataQuery::setSkipsHiddenEntries(bool skip) {
    std::lock_guard lock(state_->mutex);
    state_->skipHidden = skip;
}

void MetadataQuery::setSkipsTrash(bool skip) {
    std::lock_guard lock(state_->mutex);
    state_->skipTrash = skip;
}

void MetadataQuery::setStaysOnScopeDevice(bool stay) {
    std::lock_guard lock(state_->mutex);
    state_->stayOnDevice = stay;
}

void MetadataQuery::setExcludedFolders(std::vector<fs::path> folders) {
    std::lock_guard lock(state_->mutex);
    state_->excluded = std::move(folders);
}

std::vector<fs::path> MetadataQuery::excludedFolders() const {
    std::lock_guard lock(state_->mutex);
    // With no list set, the layout's list is returned.
    return state_->excluded ? *state_->excluded : Layout::scanExcludedFolders();
}

bool MetadataQuery::startQuery() {
    Config config;
    std::shared_ptr<Run> run;
    std::optional<std::vector<fs::path>> excluded;
    {
        auto& live = liveQueries();
        std::lock_guard lock(live.mutex);
        if (live.exiting) return false;
    }
    {
        std::lock_guard lock(state_->mutex);
        // A running query must be stopped before it can start again.
        if (state_->started) return false;
        config.predicate = state_->predicate;
        config.skipHidden = state_->skipHidden;
        config.skipTrash = state_->skipTrash;
        config.stayOnDevice = state_->stayOnDevice;
        auto scopes = state_->scopes;
        // No scopes means searching the whole computer.
        if (scopes.empty()) scopes.push_back(MetadataSearchScope::localComputer());
        for (const auto& s : scopes) {
            auto root = s.resolved();
            // Never a relative path: it would depend on the working folder.
            if (root.is_absolute()) config.roots.push_back({normalised(root), {}, {}, {}});
        }
        excluded = state_->excluded;
        state_->started = true;
        state_->gathering = true;
        state_->stopped = false;
        state_->published.clear();
        state_->pending.clear();
        state_->unreadable.clear();
        // The new run replaces the old one. Anything the old run still reports fails the run check
        // in found.
        state_->run = run = std::make_shared<Run>();
        // Queued now, and posted by the delivery below before any progress.
        state_->enqueueLocked(didStartGatheringNotification);
    }
    if (!excluded) excluded = Layout::scanExcludedFolders();
    const fs::path root = Layout::systemRoot();
    // Pseudo folders are skipped both on "/" and under the layout's system root.
    for (const fs::path& p : {fs::path("/proc"), fs::path("/sys"), fs::path("/dev"), root / "proc", root / "sys",
                              root / "dev"})
        if (auto id = idOf(p)) config.skipped.insert(*id);
    if (config.skipTrash) {
        const fs::path trash = Layout::trashFiles();
        if (auto id = idOf(trash)) config.skipped.insert(*id);
        // The freedesktop Trash keeps its info files beside files/.
        if (Layout::kind() == LayoutKind::linux && trash.filename() == "files")
            if (auto id = idOf(trash.parent_path())) config.skipped.insert(*id);
    }
    state_->dispatchDelivery();
    dispatch::globalQueue(dispatch::QoS::utility)
        ->async([state = state_, run, config = std::move(config), excluded = std::move(*excluded)]() mutable {
            const auto mounts = RemoteMounts::ourMountTable();
            const std::size_t scopes = config.roots.size();
            // Remote mounts must be set on the scopes first, because addHomeRoots asks them. The
            // second pass covers only the homes added.
            passRemoteMounts(config, excluded, mounts, 0);
            addHomeRoots(config, excluded);
            passRemoteMounts(config, excluded, mounts, scopes);
            state->gather(run, config);
        });
    // A stop at exit that came while this one started.
    bool exiting;
    {
        auto& live = liveQueries();
        std::lock_guard lock(live.mutex);
        exiting = live.exiting;
    }
    // Catches a stopAllForExit that ran between the first check and this point.
    if (exiting) state_->stop();
    return true;
}

void MetadataQuery::stopQuery() { state_->stop(); }

void MetadataQuery::State::stop() {
    std::lock_guard lock(mutex);
    // Stopping a query that is not started changes nothing, including `stopped`.
    if (!started) return;
    if (run) run->cancelled = true;
    // Results found up to the stop become visible, unless updates are disabled.
    publishLocked();
    started = false;
    gathering = false;
    stopped = true;
    // Wakes waitUntilStopped.
    changed.notify_all();
}

void MetadataQuery::disableUpdates() {
    std::lock_guard lock(state_->mutex);
    ++state_->updatesDisabled;
}

void MetadataQuery::enableUpdates() {
    std::lock_guard lock(state_->mutex);
    // Extra enables do not push the count below zero. Pending results appear once it reaches zero.
    if (state_->updatesDisabled > 0) --state_->updatesDisabled;
    state_->publishLocked();
}

bool MetadataQuery::isStarted() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

bool MetadataQuery::isGathering() const {
    std::lock_guard lock(state_->mutex);
    return state_->gathering;
}

bool MetadataQuery::isStopped() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopped;
}

void MetadataQuery::waitUntilStopped() const {
    std::unique_lock lock(state_->mutex);
    dispatch::ThreadPool::shared().blockingWait(lock, state_->changed, [&] { return !state_->started; },
                                                "a metadata query to stop");
}

std::vector<MetadataUnreadableFolder> MetadataQuery::unreadableFolders() const {
    std::vector<MetadataUnreadableFolder> folders;
    {
        std::lock_guard lock(state_->mutex);
        folders = state_->unreadable;
    }
    // Sorted by path, whatever order the workers reported them in.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return folders;
}

std::size_t MetadataQuery::resultCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->published.size();
}

std::vector<MetadataItem> MetadataQuery::results() const {
    std::lock_guard lock(state_->mutex);
    return state_->published;
}

}  // namespace platform
