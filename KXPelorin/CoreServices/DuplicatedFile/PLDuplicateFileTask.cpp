#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <utility>

#include "KXPelorin/CoreServices/DuplicatedFile/BatchProgress.h"
#include "KXPelorin/CoreServices/DuplicatedFile/IdenticalFiles.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDirectoryInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDupFileObject.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLKeyedHasher.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLTrieNode.h"
#include "KXPelorin/CoreServices/DuplicatedFile/ScanBoundary.h"
#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"
#include "KXPelorin/CoreServices/Permission/PLAuthTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/RemoteMounts.h"
#include "Platform/SafeRemoval.h"
#include "Platform/ScanFolders.h"
#include "Platform/UniqueFd.h"

namespace dispatch = platform::dispatch;

namespace {

constexpr const char* kSearchFunction = "searchDuplicateFileOrDirs(_:)";
constexpr auto kTimerInterval = std::chrono::seconds(3);

std::string lowered(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension without its dot, as the path reads it ("" for ".bashrc" and "Makefile").
std::string extensionOf(const std::string& name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string normalisedRoot(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string digestKey(const platform::Data& digest) { return std::string(digest.begin(), digest.end()); }

// What the listing learns of one entry, links not followed and nothing mounted on the way.
struct EntryInfo {
    mode_t mode = 0;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::uint64_t mountId = 0;  // 0 when the kernel does not tell
    std::int64_t modifiedSeconds = 0;
    std::uint32_t modifiedNanoseconds = 0;
};

bool statEntry(int folder, const char* name, int flags, EntryInfo& info) {
    struct statx entry {};
    constexpr unsigned kMask =
        STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO | STATX_NLINK | STATX_MTIME | STATX_MNT_ID;
    if (::statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &entry) != 0) return false;
    info.mode = entry.stx_mode;
    info.size = entry.stx_size;
    info.device = makedev(entry.stx_dev_major, entry.stx_dev_minor);
    info.inode = entry.stx_ino;
    info.links = entry.stx_nlink;
    info.mountId = (entry.stx_mask & STATX_MNT_ID) ? entry.stx_mnt_id : 0;
    info.modifiedSeconds = entry.stx_mtime.tv_sec;
    info.modifiedNanoseconds = entry.stx_mtime.tv_nsec;
    return true;
}

// An application bundle (a folder holding Contents/Info.plist) is one item to the scan: its
// contents are never listed, so no file inside it is offered on its own.
bool isBundle(int folder, const char* name) {
    const std::string inner = std::string(name) + "/Contents/Info.plist";
    struct stat info {};
    if (::fstatat(folder, inner.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // Only through real folders: a link named Contents does not make a bundle.
    platform::UniqueFd bundle(::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bundle.ok()) return false;
    platform::UniqueFd contents(::openat(bundle.get(), "Contents", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return contents.ok() && ::fstatat(contents.get(), "Info.plist", &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

// A folder below the location, opened from the folder the location resolved to when it was opened:
// a link on the way to the location switched since then does not lead the walk elsewhere.
int openBelow(const platform::removal::ScanRoot& root, const std::string& path) {
    const auto spelled = root.resolve(path);
    return ::open(spelled ? spelled->c_str() : path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

using ObjectKey = std::pair<std::uint64_t, std::uint64_t>;

// What the scan knows of a folder beside its record. The flags, by the stage that sets them:
//   walk              hidden: itself or a folder above it, below the location, is hidden;
//                     incomplete: it could not be listed whole, or an entry was left out (a
//                     pseudo, remote or system folder), or it is the second path to a folder;
//                     aliased: a mount point, or a folder reached by two paths;
//   folder shapes     incomplete and aliased spread to every folder above; aliased also marks
//                     a folder holding a file reached by two paths (hard links);
//                     excluded: its name or extension is in the exclusion file;
//                     nonEmpty: a file with content somewhere below;
//                     candidate: nothing above stops it and another candidate has its shape;
//                     needed: a candidate or below one, so its files' contents are read;
//   outermost folders duplicated: another candidate has its digest.
struct FolderNote {
    std::shared_ptr<PLDirectoryInfo> folder;
    std::size_t parent = SIZE_MAX;
    std::size_t depth = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t mountId = 0;
    std::uint64_t shape = 0;  // names, kinds and sizes of its tree: only narrows candidates
    bool hidden = false;
    // A system folder (or a folder in one) entered only on the way to the users' homes inside it.
    bool towardHomes = false;
    bool incomplete = false;
    bool aliased = false;
    bool excluded = false;
    bool nonEmpty = false;
    bool candidate = false;
    bool needed = false;
    bool duplicated = false;
};

// A subfolder found by the listing of one folder.
struct NewFolder {
    std::shared_ptr<PLDirectoryInfo> folder;
    EntryInfo info;
    bool hidden = false;
    bool mountPoint = false;
    bool towardHomes = false;
};

std::string elapsedText(platform::Clock::MonoTime start) {
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(platform::Clock::current().monotonic() - start).count();
    const double millis = static_cast<double>(nanos) / 1'000'000.0;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, millis);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(millis);
}

void logStage(const std::string& text) { PLLog::info(text, __FILE__, kSearchFunction, __LINE__); }

bool byPath(const std::shared_ptr<PLFileInterface>& a, const std::shared_ptr<PLFileInterface>& b) {
    return a->filePath() < b->filePath();
}

void sortGroups(PLDuplicateFileTask::Groups& groups) {
    for (auto& group : groups) std::sort(group.begin(), group.end(), byPath);
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return byPath(a.front(), b.front()); });
}

}  // namespace

struct PLDuplicateFileTask::Scan {
    // The location as the caller named it, and as the scan spells it once it was opened.
    std::filesystem::path given;
    std::string root;
    // The location as opened when the scan started, kept open for the walk: a link on the way to
    // it switched later cannot make the walk list another folder.
    platform::UniqueFd rootFd;
    // That folder's resolved name: the copies' removal is opened from it.
    platform::removal::ScanRoot resolvedRoot;
    Completion completion;
    std::atomic<bool> enumerationFinished{false};
    // Under the task's lock.
    double progress = 0.0;
    std::int64_t interval = 1;
    std::int64_t basis = 0;

    std::vector<FolderNote> notes;
    std::vector<std::vector<std::size_t>> levels;
    std::size_t enumerated = 0;
    // Which mounted file systems the walk enters, and the system folders it leaves out.
    std::optional<ScanBoundary> boundary;
    // Other machines' mount points below the location, spelled from `resolvedRoot`: passed
    // before anything there is looked up.
    platform::RemoteMounts passed;
    std::set<ObjectKey> systemFolders;
    // The users' homes below the location: walked even inside a system folder.
    std::vector<std::filesystem::path> homes;
    Groups results;

    // The names to pass in `folder`, spelled as the walk spells it, or null.
    const std::set<std::string, std::less<>>* passedIn(const std::string& folder) const {
        if (resolvedRoot.empty()) return passed.namesIn(folder);
        if (folder == root) return passed.namesIn(resolvedRoot.resolved);
        const auto resolved = resolvedRoot.resolve(folder);
        return resolved ? passed.namesIn(*resolved) : nullptr;
    }

    enum class Route { none, towardHome, home };
    Route routeOf(const std::string& folder) const {
        // Homes are named as the kernel reads them: a path through a linked location is compared so.
        const auto resolved = resolvedRoot.resolve(folder);
        if (!resolved) return Route::none;
        const std::filesystem::path path(*resolved);
        Route route = Route::none;
        for (const auto& home : homes) {
            if (home == path) return Route::home;
            if (platform::ScanFolders::isStrictlyInside(home, path)) route = Route::towardHome;
        }
        return route;
    }

    // Advances the progress of a stage by `count` items.
    void advance(PLDuplicateFileTask& task, std::size_t count, std::int64_t total, double ratio) {
        for (std::size_t i = 0; i < count; ++i) task.batchProgress(basis, progress, interval, total, ratio, false);
    }
};

PLDuplicateFileTask::PLDuplicateFileTask()
    : fileManager_(platform::FileManager::defaultManager()),
      loadQueue_(dispatch::globalQueue(dispatch::QoS::normal)),
      startTime_(platform::Clock::current().monotonic()) {}

PLDuplicateFileTask::~PLDuplicateFileTask() { stopTimer(); }

std::string PLDuplicateFileTask::path() const {
    std::lock_guard guard(fieldsMutex_);
    return path_;
}

void PLDuplicateFileTask::setPath(std::string path) {
    std::lock_guard guard(fieldsMutex_);
    path_ = std::move(path);
}

std::optional<PLDuplicateFileTask::Groups> PLDuplicateFileTask::results() const {
    std::lock_guard guard(fieldsMutex_);
    return results_;
}

void PLDuplicateFileTask::setResults(std::optional<Groups> results) {
    std::lock_guard guard(fieldsMutex_);
    results_ = std::move(results);
}

std::vector<std::shared_ptr<PLAuthScopeObjct>> PLDuplicateFileTask::authDirPaths() {
    const std::string location = path();
    if (location.empty()) return {};
    return {std::make_shared<PLAuthScopeObjct>(std::filesystem::path(location), PLAuthWeight::optional)};
}

bool PLDuplicateFileTask::shouldAuthDirByUser(const std::filesystem::path& url) {
    if (!PLMacroDefines::isAppStoreVersion()) return false;
    return !PLFilePermission::hasAcquiredUserPermissionForPath(url.string());
}

void PLDuplicateFileTask::authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    std::printf("authDirCancelByUser：\"%s\"\n", scope ? scope->path.c_str() : "");
    std::fflush(stdout);
}

void PLDuplicateFileTask::authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    std::printf("authDirSucess：\"%s\"\n", scope ? scope->path.c_str() : "");
    std::fflush(stdout);
}

PLDuplicateFileTask::Config PLDuplicateFileTask::config() {
    std::lock_guard guard(lock_);
    if (configParsed_) return _config.value_or(Config{});
    auto bundle = platform::Bundle::main();
    auto resource = bundle ? bundle->pathForResource("PLDuplicateFileTask", "json", "Rules") : std::nullopt;
    if (!resource) return {};
    auto bytes = fileManager_.contentsOfFile(*resource);
    if (!bytes) return {};
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    // A document that fails to parse is read again next time; one of the wrong shape is kept.
    if (parsed.is_discarded()) return {};
    configParsed_ = true;
    if (!parsed.is_object()) return {};
    Config shaped;
    for (const auto& [key, members] : parsed.items()) {
        if (!members.is_object()) return {};
        auto& table = shaped[key];
        for (const auto& [name, list] : members.items()) {
            if (!list.is_array()) return {};
            auto& entries = table[name];
            for (const auto& entry : list) {
                if (!entry.is_string()) return {};
                entries.push_back(entry.get<std::string>());
            }
        }
    }
    _config = std::move(shaped);
    return *_config;
}

const PLDuplicateFileTask::StringSet& PLDuplicateFileTask::excludeSet(const std::string& key, std::once_flag& once,
                                                                      StringSet& set) {
    std::call_once(once, [&] {
        const Config configuration = config();
        auto exclude = configuration.find("exclude");
        if (exclude == configuration.end()) return;
        auto list = exclude->second.find(key);
        if (list == exclude->second.end()) return;
        for (const auto& entry : list->second) {
            if (key == "extensions") {
                // Written with the leading dot; the first character goes.
                if (!entry.empty()) set.insert(entry.substr(1));
            } else if (key == "folderPaths") {
                const std::string home = normalisedRoot(platform::Layout::realHome().string());
                const std::string users = normalisedRoot(platform::Layout::usersFolder().string());
                if (entry.rfind('~', 0) == 0) set.insert(home + entry.substr(1));
                else if (entry == "/Users" || entry.rfind("/Users/", 0) == 0) set.insert(users + entry.substr(6));
                else set.insert(entry);
            } else {
                set.insert(entry);
            }
        }
    });
    return set;
}

const PLDuplicateFileTask::StringSet& PLDuplicateFileTask::exclude_folderPaths() {
    return excludeSet("folderPaths", folderPathsOnce_, folderPaths_);
}
const PLDuplicateFileTask::StringSet& PLDuplicateFileTask::exclude_folderNames() {
    return excludeSet("folderNames", folderNamesOnce_, folderNames_);
}
const PLDuplicateFileTask::StringSet& PLDuplicateFileTask::exclude_extensions() {
    return excludeSet("extensions", extensionsOnce_, extensions_);
}
const PLDuplicateFileTask::StringSet& PLDuplicateFileTask::exclude_fileNames() {
    return excludeSet("fileName", fileNamesOnce_, fileNames_);
}

std::int64_t PLDuplicateFileTask::stepInterval(std::size_t count) {
    if (count < 10) return 1;
    if (count <= 100) return static_cast<std::int64_t>(count / 5);
    return static_cast<std::int64_t>(count / 20);
}

void PLDuplicateFileTask::batchProgress(std::int64_t& basis, double& value, std::int64_t interval, std::int64_t total,
                                        double ratio, bool outloop) {
    BatchProgress::advance(basis, value, interval, total, ratio, outloop);
    listenTaskProgress(value);
}

void PLDuplicateFileTask::startTimer(std::function<void()> excute) {
    stopTimer();
    auto tick = [excute] {
        if (excute) excute();
    };
    {
        std::lock_guard guard(timerMutex_);
        timer_ = dispatch::Timer::schedule(dispatch::globalQueue(dispatch::QoS::normal), kTimerInterval, true, tick);
    }
    // Fires once at once, like a timer told to fire.
    dispatch::globalQueue(dispatch::QoS::normal)->async(tick);
}

void PLDuplicateFileTask::stopTimer() {
    std::shared_ptr<dispatch::Timer> timer;
    {
        std::lock_guard guard(timerMutex_);
        timer = std::move(timer_);
    }
    if (timer) timer->invalidate();
}

void PLDuplicateFileTask::stopTimerOf(const std::weak_ptr<Scan>& scan) {
    std::shared_ptr<dispatch::Timer> timer;
    {
        std::lock_guard guard(timerMutex_);
        const bool same = !scan.owner_before(timerScan_) && !timerScan_.owner_before(scan);
        if (!same && !timerScan_.expired()) return;
        timer = std::move(timer_);
    }
    if (timer) timer->invalidate();
}

std::shared_ptr<PLDuplicateFileTask> PLDuplicateFileTask::keepAlive() { return weak_from_this().lock(); }

void PLDuplicateFileTask::startTask() {
    if (isScanning()) {
        PLLog::info("duplicate scan already running, start refused");
        return;
    }
    // Queued work keeps the task alive through a shared_ptr; without one it could outlive it.
    if (!keepAlive()) {
        PLLog::error("duplicate scan refused: the task is not owned by a shared_ptr");
        return;
    }
    starting_ = true;
    setState(PLTaskStatus::ready);
    PLAuthTask::authorizationForTask(*this, [this] {
        setState(PLTaskStatus::running);
        std::weak_ptr<PLDuplicateFileTask> weak = weak_from_this();
        searchDuplicateFileOrDirs([weak](Groups groups, std::optional<platform::Error> failure) {
            if (auto task = weak.lock()) task->finishScan(std::move(groups), std::move(failure));
        });
    });
    // A refused folder prompt leaves the task ready, and free to start again.
    starting_ = false;
}

void PLDuplicateFileTask::finishScan(Groups groups, std::optional<platform::Error> failure) {
    std::shared_ptr<PLTaskException> exception;
    if (failure) {
        exception = std::make_shared<PLTaskException>(PLTaskErrorCode::unknown, "The location cannot be read.");
        exception->setError(*failure);
    }
    setResults(std::move(groups));
    setTaskException(exception);
    setState(PLTaskStatus::finished);
}

void PLDuplicateFileTask::searchDuplicateFileOrDirs(Completion completion) {
    auto self = keepAlive();
    // The location is named here by its text alone: it may lie on a share whose server no longer
    // answers, and only the queued work looks it up.
    const std::filesystem::path given = normalisedRoot(path());
    const std::string named = normalisedRoot(given.lexically_normal().string());
    auto refuse = [&completion](platform::Error error) {
        PLLog::error("duplicate scan refused: " + error.description());
        dispatch::mainQueue()->async([done = std::move(completion), error] {
            if (done) done({}, error);
        });
    };
    if (!self) return refuse(platform::Error::fromErrno(EINVAL, named + " (the task is not owned by a shared_ptr)"));
    // One scan at a time: the folder table is the task's.
    if (scanning_.exchange(true)) return refuse(platform::Error::fromErrno(EBUSY, named));

    logStage("查找重复文件或目录中");
    auto scan = std::make_shared<Scan>();
    scan->given = given;
    scan->completion = std::move(completion);
    startTime_ = platform::Clock::current().monotonic();
    setTaskException(nullptr);
    loadQueue_->async([self, scan] { self->runStages(scan); });
}

std::optional<platform::Error> PLDuplicateFileTask::openLocation(Scan& scan) {
    // Opened and judged as the kernel reads it: on paper "l/.." is the folder holding l, for the
    // kernel the one above where l leads. The paths keep the given spelling (a linked ~/Pictures
    // stays so), but for one with ".." that reads otherwise on paper.
    const std::string opened = platform::FileManager::resolvedPath(scan.given).string();
    scan.root = platform::climbs(scan.given) ? opened : normalisedRoot(scan.given.lexically_normal().string());
    // Reading is what the scan needs; a read-only location is scanned, one that cannot be read
    // (or is no folder) fails and says so.
    EntryInfo rootInfo;
    platform::UniqueFd fd(opened.empty() ? -1 : ::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.ok()) return platform::Error::fromErrno(scan.root.empty() ? ENOENT : errno, scan.root);
    if (::faccessat(fd.get(), ".", R_OK | X_OK, AT_EACCESS) != 0 || !statEntry(fd.get(), "", AT_EMPTY_PATH, rootInfo))
        return platform::Error::fromErrno(errno, scan.root);
    scan.boundary.emplace(fd.get());
    scan.resolvedRoot = platform::removal::ScanRoot::ofOpened(scan.root, fd.get());
    scan.rootFd = std::move(fd);

    auto rootFolder = std::make_shared<PLDirectoryInfo>(std::vector<std::shared_ptr<PLFileInfo>>{}, scan.root, nullptr);
    {
        std::lock_guard guard(lock_);
        dirCaches_.clear();
        dirCaches_[scan.root] = rootFolder;
    }
    rootFolder->device = rootInfo.device;
    rootFolder->inode = rootInfo.inode;
    FolderNote rootNote;
    rootNote.folder = rootFolder;
    rootNote.device = rootInfo.device;
    rootNote.inode = rootInfo.inode;
    rootNote.mountId = rootInfo.mountId;
    scan.notes.push_back(rootNote);
    return std::nullopt;
}

// Until the listing ends, the progress creeps on by the clock: the walk cannot tell how far it is.
void PLDuplicateFileTask::startProgressTimer(const std::shared_ptr<Scan>& scan) {
    std::weak_ptr<PLDuplicateFileTask> weakTask = weak_from_this();
    std::weak_ptr<Scan> weakScan = scan;
    {
        std::lock_guard guard(timerMutex_);
        timerScan_ = scan;
    }
    dispatch::globalQueue(dispatch::QoS::normal)->async([weakTask, weakScan] {
        auto task = weakTask.lock();
        auto running = weakScan.lock();
        if (!task || !running || running->enumerationFinished) return;
        task->startTimer([weakTask, weakScan] {
            auto task = weakTask.lock();
            if (!task) return;
            auto running = weakScan.lock();
            if (!running || running->enumerationFinished) {
                task->stopTimerOf(weakScan);
                return;
            }
            std::lock_guard guard(task->lock_);
            if (running->enumerationFinished) return;
            running->progress = std::min(running->progress + 0.01, 0.2);
            task->listenTaskProgress(running->progress);
        });
    });
}

void PLDuplicateFileTask::runStages(const std::shared_ptr<Scan>& scanPtr) {
    Scan& scan = *scanPtr;
    if (const auto failure = openLocation(scan)) {
        PLLog::error("duplicate scan cannot read " + scan.root + ": " + failure->description());
        auto self = keepAlive();
        dispatch::mainQueue()->async([self, done = scan.completion, failure] {
            self->scanning_ = false;
            if (done) done({}, failure);
        });
        return;
    }
    startProgressTimer(scanPtr);
    // Our mount table, read here once, off the caller's thread.
    scan.passed = platform::RemoteMounts::below(scan.resolvedRoot.empty() ? scan.root : scan.resolvedRoot.resolved);
    // Met below the location, by whatever path: a location inside one of them is scanned. One the
    // walk passes as another machine's is never met, and not looked up here either.
    for (const auto& folder : platform::Layout::scanExcludedFolders()) {
        if (scan.passed.passesOnTheWayTo(folder)) continue;
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0) scan.systemFolders.insert({info.st_dev, info.st_ino});
    }
    // The password database may be a slow network directory: read here, never on the caller's thread.
    for (const auto& home : platform::ScanFolders::userHomes())
        if (platform::ScanFolders::isStrictlyInside(home, scan.resolvedRoot.resolved)) scan.homes.push_back(home);
    walk(scan);
    shapeFolders(scan);
    digestFolders(scan);
    // The folders were linked to their parents while they were listed.
    logStage("关联结束🔻: " + elapsedText(startTime_) + " ms");
    groupOutermostFolders(scan);
    groupFiles(scan);

    auto self = keepAlive();
    dispatch::mainQueue()->async([self, done = scan.completion, groups = std::move(scan.results)]() mutable {
        self->scanning_ = false;
        if (done) done(std::move(groups), std::nullopt);
    });
}

// Lists every folder below the location one level at a time, the folders of a level in
// parallel. Every entry is recorded, hidden ones too: a folder's digest covers all it holds.
// Left out: the excluded items directly inside the location, the system folders, pseudo file
// systems, (unless the location lies on one) remote ones, and the mount points our mount table
// gives to other machines, by name alone; a folder that loses an entry so is incomplete. A folder
// reached a second time (a bind mount) is not entered again.
void PLDuplicateFileTask::walk(Scan& scan) {
    const StringSet& folderPaths = exclude_folderPaths();
    const StringSet& folderNames = exclude_folderNames();
    const StringSet& extensions = exclude_extensions();

    std::map<ObjectKey, std::size_t> seen{{{scan.notes[0].device, scan.notes[0].inode}, 0}};
    std::vector<std::size_t> frontier;
    if (!scan.boundary->locationIsPseudo() && !isBundle(scan.rootFd.get(), ".")) frontier.push_back(0);
    scan.levels.push_back({0});
    while (!frontier.empty()) {
        std::vector<std::vector<NewFolder>> found(frontier.size());
        std::vector<std::size_t> entryCounts(frontier.size(), 0);
        dispatch::concurrentPerform(frontier.size(), [&](std::size_t i) {
            const FolderNote& note = scan.notes[frontier[i]];
            PLDirectoryInfo& folder = *note.folder;
            const std::string folderPath = note.depth == 0 ? scan.root : folder.path.string();
            const int fd = note.depth == 0 ? ::openat(scan.rootFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                           : openBelow(scan.resolvedRoot, folderPath);
            DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
            if (!dir) {
                if (fd >= 0) ::close(fd);
                folder.hasUnreadableEntry = true;
                return;
            }
            const auto* passed = scan.passedIn(folderPath);
            for (;;) {
                errno = 0;
                const dirent* entry = ::readdir(dir);
                if (!entry) {
                    if (errno != 0) folder.hasUnreadableEntry = true;
                    break;
                }
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                const std::string itemPath = joinPath(folderPath, name);
                if (note.depth == 0) {
                    if (!folderPaths.empty() && folderPaths.count(itemPath)) continue;
                    if (!extensions.empty() && extensions.count(lowered(extensionOf(name)))) continue;
                    if (!folderNames.empty() && folderNames.count(name)) continue;
                }
                // Another machine's mount point: left out unlooked, as the boundary would leave it.
                if (passed && passed->count(name)) {
                    folder.hasUnreadableEntry = true;
                    continue;
                }
                EntryInfo info;
                if (!statEntry(::dirfd(dir), entry->d_name, 0, info)) {
                    folder.hasUnreadableEntry = true;
                    continue;
                }
                ++entryCounts[i];
                if (S_ISDIR(info.mode)) {
                    // Left out, so the folder holding it has no digest: its twin could not be told.
                    // A system folder met from above is entered only on the way to a home in it.
                    bool towardHomes = false;
                    if (note.towardHomes || scan.systemFolders.count({info.device, info.inode})) {
                        const auto route = scan.routeOf(itemPath);
                        if (route == Scan::Route::none) {
                            folder.hasUnreadableEntry = true;
                            continue;
                        }
                        towardHomes = route == Scan::Route::towardHome;
                    }
                    // Not entered, and its folder is no copy of another: two folders holding
                    // different versions of one application must not look alike.
                    if (isBundle(::dirfd(dir), entry->d_name)) {
                        folder.hasUnreadableEntry = true;
                        continue;
                    }
                    if (info.device != note.device) {
                        platform::UniqueFd child(
                            ::openat(::dirfd(dir), entry->d_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                        if (!child.ok() || !scan.boundary->enters(child.get())) {
                            folder.hasUnreadableEntry = true;
                            continue;
                        }
                    }
                    const bool mountPoint =
                        info.device != note.device || (info.mountId != 0 && info.mountId != note.mountId);
                    auto child = std::make_shared<PLDirectoryInfo>(std::vector<std::shared_ptr<PLFileInfo>>{},
                                                                   itemPath, nullptr);
                    child->device = info.device;
                    child->inode = info.inode;
                    child->setParent(note.folder);
                    found[i].push_back({child, info, note.hidden || name.front() == '.', mountPoint, towardHomes});
                    continue;
                }
                if (note.towardHomes) {
                    folder.hasUnreadableEntry = true;
                    continue;
                }
                auto file = std::make_shared<PLFileInfo>(itemPath);
                file->type = PLDupFileScanRecord::typeOf(info.mode);
                file->size = info.size;
                file->device = info.device;
                file->inode = info.inode;
                file->links = info.links;
                file->modifiedSeconds = info.modifiedSeconds;
                file->modifiedNanoseconds = info.modifiedNanoseconds;
                if (S_ISLNK(info.mode)) {
                    file->isSymbolicLink = true;
                    // Some file systems report 0 as a link's size.
                    std::string target(info.size > 0 ? static_cast<std::size_t>(info.size) + 1 : PATH_MAX + 1, '\0');
                    const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target.data(), target.size());
                    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
                        file->readFailed = true;
                        folder.hasUnreadableEntry = true;
                    } else {
                        target.resize(static_cast<std::size_t>(length));
                        file->linkTarget = std::move(target);
                    }
                }
                folder.addFile(std::move(file));
            }
            ::closedir(dir);
        });

        // Serial, in listing order: which of two paths to one folder is entered does not depend
        // on the threads.
        std::vector<std::size_t> next;
        for (std::size_t i = 0; i < frontier.size(); ++i) {
            scan.enumerated += entryCounts[i];
            const std::size_t parent = frontier[i];
            for (auto& item : found[i]) {
                FolderNote note;
                note.folder = std::move(item.folder);
                note.parent = parent;
                note.depth = scan.notes[parent].depth + 1;
                note.device = item.info.device;
                note.inode = item.info.inode;
                note.mountId = item.info.mountId;
                note.hidden = item.hidden;
                note.towardHomes = item.towardHomes;
                note.aliased = item.mountPoint;
                const std::size_t index = scan.notes.size();
                auto [first, isNew] = seen.try_emplace({note.device, note.inode}, index);
                if (isNew) {
                    next.push_back(index);
                } else {
                    note.aliased = note.incomplete = true;
                    scan.notes[first->second].aliased = true;
                }
                scan.notes.push_back(std::move(note));
            }
        }
        if (!next.empty()) scan.levels.push_back(next);
        frontier = std::move(next);
    }
    {
        std::lock_guard guard(lock_);
        for (const auto& note : scan.notes) dirCaches_[normalisedRoot(note.folder->path.string())] = note.folder;
    }
    logStage("遍历结束🔻: " + elapsedText(startTime_) + " ms " + std::to_string(scan.enumerated));
    scan.enumerationFinished = true;
    stopTimer();
    std::lock_guard guard(lock_);
    if (scan.progress < 0.2) {
        scan.progress = 0.2;
        listenTaskProgress(scan.progress);
    }
}

// Decides from names, kinds and sizes alone which folders could have a twin: only those are
// candidates, and only their files are read for the folder digests.
void PLDuplicateFileTask::shapeFolders(Scan& scan) {
    const StringSet& folderNames = exclude_folderNames();
    const StringSet& extensions = exclude_extensions();

    // A file reached by two paths (hard links) is one object: no folder holding it is a copy.
    std::map<ObjectKey, std::size_t> linked;
    for (const auto& note : scan.notes)
        for (const auto& file : note.folder->files())
            if (file->links > 1 && !file->isSymbolicLink) ++linked[{file->device, file->inode}];
    for (auto& note : scan.notes)
        for (const auto& file : note.folder->files())
            if (file->links > 1 && !file->isSymbolicLink && linked[{file->device, file->inode}] > 1) note.aliased = true;

    for (auto level = scan.levels.rbegin(); level != scan.levels.rend(); ++level) {
        dispatch::concurrentPerform(level->size(), [&](std::size_t i) {
            FolderNote& note = scan.notes[(*level)[i]];
            const PLDirectoryInfo& folder = *note.folder;
            // The subfolders' parts were added when the level below was folded in.
            note.incomplete = note.incomplete || folder.hasUnreadableEntry;
            // Order-free: the sum of the entries' keyed hashes.
            std::uint64_t shape = folder.files().size() + folder.children.size();
            for (const auto& file : folder.files()) {
                PLKeyedHasher hasher;
                hasher.combine(std::string_view(file->name()));
                hasher.combine(static_cast<std::uint64_t>(file->type));
                hasher.combine(file->isSymbolicLink ? std::uint64_t(0) : file->size);
                if (file->isSymbolicLink) hasher.combine(std::string_view(file->linkTarget));
                shape += static_cast<std::uint64_t>(hasher.finalize());
                if (file->isRegularFile() && file->size > 0) note.nonEmpty = true;
                if (file->readFailed) note.incomplete = true;
            }
            note.shape += shape;
        });
        // Fold the children's facts into their parents: serial, the parents sit on the level above.
        for (std::size_t index : *level) {
            const FolderNote& note = scan.notes[index];
            if (note.parent == SIZE_MAX) continue;
            FolderNote& parent = scan.notes[note.parent];
            PLKeyedHasher hasher;
            hasher.combine(std::string_view(note.folder->name()));
            hasher.combine(std::uint64_t(0xD1D1D1D1));
            hasher.combine(note.shape);
            parent.shape += static_cast<std::uint64_t>(hasher.finalize());
            parent.nonEmpty = parent.nonEmpty || note.nonEmpty;
            parent.incomplete = parent.incomplete || note.incomplete;
            parent.aliased = parent.aliased || note.aliased;
        }
    }

    std::unordered_map<std::uint64_t, std::vector<std::size_t>> byShape;
    for (std::size_t index = 0; index < scan.notes.size(); ++index) {
        FolderNote& note = scan.notes[index];
        const std::string name = note.folder->name();
        note.excluded = (!folderNames.empty() && folderNames.count(name)) ||
                        (!extensions.empty() && extensions.count(extensionOf(name)));
        if (note.depth == 0 || note.hidden || note.excluded || !note.nonEmpty || note.incomplete || note.aliased)
            continue;
        byShape[note.shape].push_back(index);
    }
    for (const auto& [shape, list] : byShape)
        if (list.size() >= 2)
            for (std::size_t index : list) scan.notes[index].candidate = true;
    // Notes are in level order, so a parent is decided before its children.
    for (auto& note : scan.notes)
        note.needed = note.candidate || (note.parent != SIZE_MAX && scan.notes[note.parent].needed);
}

// Reads what the candidates' digests need, through the same narrowing as the file groups: a file
// that no other file of the candidates matches leaves its folder without a digest, which is
// right, as no other folder can match it then. The digests are made from the deepest level up.
void PLDuplicateFileTask::digestFolders(Scan& scan) {
    IdenticalFiles::Files files;
    for (const auto& note : scan.notes) {
        if (!note.needed) continue;
        for (const auto& file : note.folder->files())
            if (file->isRegularFile() && file->size > 0) files.push_back(file.get());
    }
    const auto total = static_cast<std::int64_t>(files.size());
    {
        std::lock_guard guard(lock_);
        scan.interval = stepInterval(files.size());
        scan.basis = 0;
    }
    IdenticalFiles::find(files, [&](std::size_t settled) {
        std::lock_guard guard(lock_);
        scan.advance(*this, settled, total, 0.2);
    });
    for (auto level = scan.levels.rbegin(); level != scan.levels.rend(); ++level) {
        std::vector<std::size_t> needed;
        for (std::size_t index : *level)
            if (scan.notes[index].needed) needed.push_back(index);
        dispatch::concurrentPerform(needed.size(),
                                    [&](std::size_t i) { scan.notes[needed[i]].folder->calculateDigest(); });
    }
    {
        std::lock_guard guard(lock_);
        batchProgress(scan.basis, scan.progress, scan.interval, 0, 0.4, true);
    }
    logStage("缓存结束🔻: " + elapsedText(startTime_) + " ms " + std::to_string(scan.notes.size()));
}

// Groups the candidates by digest and reports only the outermost duplicate folders: the twins
// inside two twin folders say nothing more. The files of every duplicate folder stay out of the
// file groups.
void PLDuplicateFileTask::groupOutermostFolders(Scan& scan) {
    std::vector<std::size_t> candidates;
    for (std::size_t index = 0; index < scan.notes.size(); ++index)
        if (scan.notes[index].candidate && !scan.notes[index].folder->digest().empty()) candidates.push_back(index);
    {
        std::lock_guard guard(lock_);
        scan.interval = stepInterval(candidates.size());
        scan.basis = 0;
    }
    std::unordered_map<std::string, std::vector<std::size_t>> folderTable;
    for (std::size_t index : candidates) {
        std::lock_guard guard(lock_);
        folderTable[digestKey(scan.notes[index].folder->digest())].push_back(index);
        batchProgress(scan.basis, scan.progress, scan.interval, static_cast<std::int64_t>(candidates.size()), 0.1,
                      false);
    }
    {
        std::lock_guard guard(lock_);
        batchProgress(scan.basis, scan.progress, scan.interval, 0, 0.5, true);
    }
    std::vector<std::string> duplicatePaths;
    for (const auto& [key, list] : folderTable) {
        if (list.size() < 2) continue;
        for (std::size_t index : list) {
            scan.notes[index].duplicated = true;
            duplicatePaths.push_back(normalisedRoot(scan.notes[index].folder->path.string()));
        }
    }
    const std::vector<std::string> outermost = PLTrieNode::findCommonPrefixes(duplicatePaths);
    {
        std::lock_guard guard(lock_);
        scan.interval = stepInterval(outermost.size());
        scan.basis = 0;
    }
    std::unordered_map<std::string, Group> folderResults;
    dispatch::concurrentPerform(outermost.size(), [&](std::size_t i) {
        std::shared_ptr<PLDirectoryInfo> record;
        {
            std::lock_guard guard(lock_);
            auto found = dirCaches_.find(outermost[i]);
            if (found != dirCaches_.end()) record = found->second;
        }
        if (!record) return;
        auto item = std::make_shared<PLDupFileObject>(outermost[i], PLDupFileScanRecord::ofFolder(*record),
                                                      scan.resolvedRoot);
        std::lock_guard guard(lock_);
        folderResults[digestKey(record->digest())].push_back(item);
        batchProgress(scan.basis, scan.progress, scan.interval, static_cast<std::int64_t>(outermost.size()), 0.2,
                      false);
    });
    {
        std::lock_guard guard(lock_);
        dirCaches_.clear();
    }
    Groups folderGroups;
    for (auto& [key, group] : folderResults)
        if (group.size() >= 2) folderGroups.push_back(std::move(group));
    sortGroups(folderGroups);
    const std::size_t folderGroupCount = folderGroups.size();
    for (auto& group : folderGroups) scan.results.push_back(std::move(group));
    {
        std::lock_guard guard(lock_);
        batchProgress(scan.basis, scan.progress, scan.interval, 0, 0.7, true);
    }
    logStage("重复目录🔻: " + elapsedText(startTime_) + " ms " + std::to_string(folderGroupCount));
}

// The files outside the duplicate folders, visible and not excluded, through files by size,
// heads, first MiB and whole content.
void PLDuplicateFileTask::groupFiles(Scan& scan) {
    const StringSet& extensions = exclude_extensions();
    const StringSet& fileNames = exclude_fileNames();
    std::vector<IdenticalFiles::Files> eligible(scan.notes.size());
    dispatch::concurrentPerform(scan.notes.size(), [&](std::size_t n) {
        const FolderNote& note = scan.notes[n];
        if (note.hidden || note.excluded || note.duplicated) return;
        for (const auto& file : note.folder->files()) {
            if (!file->isRegularFile() || file->size == 0) continue;
            const std::string name = file->name();
            if (name.empty() || name.front() == '.') continue;
            const std::string extension = lowered(extensionOf(name));
            if (!extensions.empty() && extensions.count(extension)) continue;
            if (!fileNames.empty()) {
                const std::string stem = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
                if (fileNames.count(stem)) continue;
            }
            eligible[n].push_back(file.get());
        }
    });
    IdenticalFiles::Files files;
    for (const auto& list : eligible) files.insert(files.end(), list.begin(), list.end());
    const auto total = static_cast<std::int64_t>(files.size());
    {
        std::lock_guard guard(lock_);
        scan.interval = stepInterval(files.size());
        scan.basis = 0;
    }
    const auto identical = IdenticalFiles::find(files, [&](std::size_t settled) {
        std::lock_guard guard(lock_);
        scan.advance(*this, settled, total, 0.2);
    });
    // Each item reads its own attributes: made in parallel.
    Groups fileGroups(identical.size());
    dispatch::concurrentPerform(identical.size(), [&](std::size_t i) {
        for (PLFileInfo* file : identical[i]) {
            auto item = std::make_shared<PLDupFileObject>(file->path, PLDupFileScanRecord::ofFile(*file),
                                                          scan.resolvedRoot);
            item->setFileSize(file->size);
            fileGroups[i].push_back(std::move(item));
        }
    });
    sortGroups(fileGroups);
    {
        std::lock_guard guard(lock_);
        batchProgress(scan.basis, scan.progress, scan.interval, 0, 0.9, true);
    }
    const std::size_t fileGroupCount = fileGroups.size();
    for (auto& group : fileGroups) scan.results.push_back(std::move(group));
    {
        std::lock_guard guard(lock_);
        batchProgress(scan.basis, scan.progress, scan.interval, 0, 0.96, true);
    }
    logStage("重复文件🔻: " + elapsedText(startTime_) + " ms " + std::to_string(fileGroupCount) + " ");
}
