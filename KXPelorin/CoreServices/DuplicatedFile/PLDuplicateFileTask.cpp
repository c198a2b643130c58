#include "KXPelorin/CoreServices/DuplicatedFile/PLDuplicateFileTask.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "KXPelorin/CoreServices/DuplicatedFile/BatchProgress.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLDirectoryInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLFileInfo.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLKeyedHasher.h"
#include "KXPelorin/CoreServices/DuplicatedFile/PLTrieNode.h"
#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"
#include "KXPelorin/CoreServices/Permission/PLAuthTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/Layout.h"
#include "Platform/UniqueFd.h"

namespace dispatch = platform::dispatch;

namespace {

constexpr const char* kSearchFunction = "searchDuplicateFileOrDirs(_:)";
constexpr auto kTimerInterval = std::chrono::seconds(3);
// Files whose heads one task reads through one folder handle.
constexpr std::size_t kHeadSlice = 64;

// Kernel views whose files are not data: reading them is pointless at best (/proc/kcore).
bool isPseudoFileSystem(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case AUTOFS_SUPER_MAGIC: return true;
    default: return false;
    }
}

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

std::filesystem::file_type typeOf(mode_t mode) {
    using std::filesystem::file_type;
    if (S_ISREG(mode)) return file_type::regular;
    if (S_ISDIR(mode)) return file_type::directory;
    if (S_ISLNK(mode)) return file_type::symlink;
    if (S_ISFIFO(mode)) return file_type::fifo;
    if (S_ISSOCK(mode)) return file_type::socket;
    if (S_ISBLK(mode)) return file_type::block;
    if (S_ISCHR(mode)) return file_type::character;
    return file_type::unknown;
}

std::string digestKey(const platform::Data& digest) { return std::string(digest.begin(), digest.end()); }

// Folder facts the scan needs beside the record.
struct FolderNote {
    std::shared_ptr<PLDirectoryInfo> folder;
    std::size_t parent = SIZE_MAX;
    std::size_t depth = 0;
    dev_t device = 0;
    bool hidden = false;      // itself or a folder above it (below the root) is hidden
    bool excluded = false;    // its name or extension is excluded from the folder groups
    bool incomplete = false;  // something in its tree could not be read
    bool nonEmpty = false;    // a file with content somewhere below
    std::uint64_t shape = 0;  // names, kinds and sizes of its tree: only narrows candidates
    bool candidate = false;
    bool needed = false;      // its digest is needed, for itself or a folder above it
    bool duplicated = false;  // its digest is shared with another candidate
};

struct NewFolder {
    std::shared_ptr<PLDirectoryInfo> folder;
    dev_t device = 0;
    bool hidden = false;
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

// Long reads first, so the short ones fill in around them.
bool largerFirst(const PLFileInfo* a, const PLFileInfo* b) { return a->size > b->size; }

// Size and head hash of a file: narrows the files whose first MiB is read.
struct HeadKey {
    std::uint64_t size = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const HeadKey&) const = default;
};

struct HeadKeyHash {
    std::size_t operator()(const HeadKey& key) const {
        return static_cast<std::size_t>(key.low ^ (key.high >> 1) ^ (key.size * 0x9E3779B97F4A7C15ULL));
    }
};

void sortGroups(PLDuplicateFileTask::Groups& groups) {
    for (auto& group : groups) std::sort(group.begin(), group.end(), byPath);
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return byPath(a.front(), b.front()); });
}

}  // namespace

struct PLDuplicateFileTask::Scan {
    std::string root;
    Completion completion;
    std::atomic<bool> enumerationFinished{false};
    // Under the task's lock.
    double progress = 0.0;
    std::int64_t interval = 1;
    std::int64_t basis = 0;

    std::vector<FolderNote> notes;
    std::vector<std::vector<std::size_t>> levels;
    std::size_t enumerated = 0;
    std::vector<std::shared_ptr<PLFileInfo>> neededFiles;
    Groups results;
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
    if (scanning_.exchange(true)) {
        PLLog::info("duplicate scan already running, start refused");
        return;
    }
    setState(PLTaskStatus::ready);
    bool started = false;
    PLAuthTask::authorizationForTask(*this, [this, &started] {
        started = true;
        setState(PLTaskStatus::running);
        searchDuplicateFileOrDirs([this, self = keepAlive()](Groups groups, std::optional<platform::Error> failure) {
            finishScan(std::move(groups), std::move(failure));
        });
    });
    // A refused folder prompt leaves the task ready, and free to start again.
    if (!started) scanning_ = false;
}

void PLDuplicateFileTask::finishScan(Groups groups, std::optional<platform::Error> failure) {
    std::shared_ptr<PLTaskException> exception;
    if (failure) {
        exception = std::make_shared<PLTaskException>(PLTaskErrorCode::unknown, "The location cannot be read.");
        exception->setError(*failure);
    }
    setResults(std::move(groups));
    setTaskException(exception);
    scanning_ = false;
    setState(PLTaskStatus::finished);
}

void PLDuplicateFileTask::reportProgress(Scan& scan, double value) {
    std::lock_guard guard(lock_);
    if (scan.progress < value) scan.progress = value;
    listenTaskProgress(scan.progress);
}

void PLDuplicateFileTask::searchDuplicateFileOrDirs(Completion completion) {
    logStage("查找重复文件或目录中");
    auto scan = std::make_shared<Scan>();
    scan->root = normalisedRoot(path());
    scan->completion = std::move(completion);
    startTime_ = platform::Clock::current().monotonic();
    setTaskException(nullptr);

    // Reading is what the scan needs; a read-only location is scanned, one that cannot be read
    // (or is no folder) fails and says so.
    std::optional<platform::Error> failure;
    struct stat rootInfo {};
    {
        platform::UniqueFd fd(scan->root.empty() ? -1
                                                 : ::open(scan->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.ok()) failure = platform::Error::fromErrno(scan->root.empty() ? ENOENT : errno, scan->root);
        else if (::faccessat(fd.get(), ".", R_OK | X_OK, AT_EACCESS) != 0 || ::fstat(fd.get(), &rootInfo) != 0)
            failure = platform::Error::fromErrno(errno, scan->root);
    }
    if (failure) {
        PLLog::error("duplicate scan cannot read " + scan->root + ": " + failure->description());
        auto done = scan->completion;
        dispatch::mainQueue()->async([done, failure] {
            if (done) done({}, failure);
        });
        return;
    }

    auto root = std::make_shared<PLDirectoryInfo>(std::vector<std::shared_ptr<PLFileInfo>>{}, scan->root, nullptr);
    {
        std::lock_guard guard(lock_);
        dirCaches_.clear();
        dirCaches_[scan->root] = root;
    }
    FolderNote rootNote;
    rootNote.folder = root;
    rootNote.device = rootInfo.st_dev;
    scan->notes.push_back(rootNote);

    std::weak_ptr<PLDuplicateFileTask> weakTask = weak_from_this();
    std::weak_ptr<Scan> weakScan = scan;
    {
        std::lock_guard guard(timerMutex_);
        timerScan_ = scan;
    }
    dispatch::globalQueue(dispatch::QoS::normal)->async([this, weakTask, weakScan] {
        auto task = weakTask.lock();
        auto running = weakScan.lock();
        if (!task || !running || running->enumerationFinished) return;
        startTimer([this, weakTask, weakScan] {
            auto task = weakTask.lock();
            if (!task) return;
            auto running = weakScan.lock();
            if (!running || running->enumerationFinished) {
                stopTimerOf(weakScan);
                return;
            }
            std::lock_guard guard(lock_);
            if (running->enumerationFinished) return;
            running->progress = std::min(running->progress + 0.01, 0.2);
            listenTaskProgress(running->progress);
        });
    });

    auto self = keepAlive();
    loadQueue_->async([this, self, scan] { runStages(scan); });
}

void PLDuplicateFileTask::runStages(const std::shared_ptr<Scan>& scanPtr) {
    Scan& scan = *scanPtr;
    const StringSet& folderPaths = exclude_folderPaths();
    const StringSet& folderNames = exclude_folderNames();
    const StringSet& extensions = exclude_extensions();
    const StringSet& fileNames = exclude_fileNames();

    // Stage 1: enumeration, one level of folders at a time, the folders of a level in parallel.
    // Every entry is recorded, hidden ones too: a folder's digest covers all it holds.
    std::vector<std::size_t> frontier{0};
    scan.levels.push_back(frontier);
    while (!frontier.empty()) {
        std::vector<std::vector<NewFolder>> found(frontier.size());
        std::vector<std::size_t> entryCounts(frontier.size(), 0);
        dispatch::concurrentPerform(frontier.size(), [&](std::size_t i) {
            const FolderNote& note = scan.notes[frontier[i]];
            PLDirectoryInfo& folder = *note.folder;
            const std::string folderPath = note.depth == 0 ? scan.root : folder.path.string();
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (note.depth == 0 ? 0 : O_NOFOLLOW);
            const int fd = ::open(folderPath.c_str(), flags);
            DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
            if (!dir) {
                if (fd >= 0) ::close(fd);
                folder.hasUnreadableEntry = true;
                return;
            }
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
                struct stat info {};
                if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    folder.hasUnreadableEntry = true;
                    continue;
                }
                ++entryCounts[i];
                if (S_ISDIR(info.st_mode)) {
                    if (info.st_dev != note.device && isPseudoFileSystem(itemPath)) continue;
                    auto child = std::make_shared<PLDirectoryInfo>(std::vector<std::shared_ptr<PLFileInfo>>{},
                                                                   itemPath, nullptr);
                    child->setParent(note.folder);
                    found[i].push_back({child, info.st_dev, note.hidden || name.front() == '.'});
                    continue;
                }
                auto file = std::make_shared<PLFileInfo>(itemPath);
                file->type = typeOf(info.st_mode);
                file->size = static_cast<std::uint64_t>(info.st_size);
                if (S_ISLNK(info.st_mode)) {
                    file->isSymbolicLink = true;
                    // Some file systems report 0 as a link's size.
                    std::string target(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : PATH_MAX + 1,
                                       '\0');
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

        std::vector<std::size_t> next;
        for (std::size_t i = 0; i < frontier.size(); ++i) {
            scan.enumerated += entryCounts[i];
            const std::size_t parent = frontier[i];
            for (auto& item : found[i]) {
                FolderNote note;
                note.folder = std::move(item.folder);
                note.parent = parent;
                note.depth = scan.notes[parent].depth + 1;
                note.device = item.device;
                note.hidden = item.hidden;
                next.push_back(scan.notes.size());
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
    {
        std::lock_guard guard(lock_);
        if (scan.progress < 0.2) {
            scan.progress = 0.2;
            listenTaskProgress(scan.progress);
        }
    }

    batchCacheFileOrDirs(scan);

    // Stage 3: the folders were linked to their parents while they were listed.
    logStage("关联结束🔻: " + elapsedText(startTime_) + " ms");

    // Stage 4: duplicate folders. Digests from the deepest level up, each level in parallel.
    for (auto level = scan.levels.rbegin(); level != scan.levels.rend(); ++level) {
        std::vector<std::size_t> needed;
        for (std::size_t index : *level)
            if (scan.notes[index].needed) needed.push_back(index);
        dispatch::concurrentPerform(needed.size(),
                                    [&](std::size_t i) { scan.notes[needed[i]].folder->calculateDigest(); });
    }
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
        auto item = std::make_shared<PLFileObject>(outermost[i]);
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

    // Stage 5: duplicate files, in the folders that are no duplicates. Sizes first: a file whose
    // size no other file has is never read.
    std::vector<std::vector<PLFileInfo*>> eligible(scan.notes.size());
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
    std::unordered_map<std::uint64_t, std::size_t> sizeCounts;
    for (const auto& list : eligible)
        for (const PLFileInfo* file : list) ++sizeCounts[file->size];
    // Folder by folder, in slices that each read their heads through one handle on the folder.
    std::vector<PLFileInfo*> examined;
    struct Slice {
        std::size_t note = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<Slice> slices;
    for (std::size_t n = 0; n < eligible.size(); ++n) {
        for (PLFileInfo* file : eligible[n]) {
            if (sizeCounts[file->size] < 2) continue;
            if (slices.empty() || slices.back().note != n || slices.back().end - slices.back().begin >= kHeadSlice)
                slices.push_back(Slice{n, examined.size(), examined.size()});
            examined.push_back(file);
            ++slices.back().end;
        }
    }
    {
        std::lock_guard guard(lock_);
        scan.interval = stepInterval(examined.size());
        scan.basis = 0;
    }
    // A look at the head first: only files that agree in size and head go on to the first MiB.
    dispatch::concurrentPerform(slices.size(), [&](std::size_t i) {
        const Slice& slice = slices[i];
        // Each open then looks up one name, not the whole path; the full path if this fails.
        platform::UniqueFd folder(
            ::open(scan.notes[slice.note].folder->path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        for (std::size_t f = slice.begin; f < slice.end; ++f) {
            PLFileInfo& file = *examined[f];
            if (!file.headRead && !file.readFailed) file.readHead(folder.ok() ? folder.get() : AT_FDCWD);
        }
    });
    std::unordered_map<HeadKey, std::vector<PLFileInfo*>, HeadKeyHash> byHead;
    for (PLFileInfo* file : examined)
        if (!file->readFailed) byHead[HeadKey{file->size, file->headHash[0], file->headHash[1]}].push_back(file);
    std::vector<PLFileInfo*> headShared;
    for (const auto& [key, list] : byHead)
        if (list.size() >= 2) headShared.insert(headShared.end(), list.begin(), list.end());
    std::sort(headShared.begin(), headShared.end(), largerFirst);
    {
        std::lock_guard guard(lock_);
        for (std::size_t i = headShared.size(); i < examined.size(); ++i)
            batchProgress(scan.basis, scan.progress, scan.interval, static_cast<std::int64_t>(examined.size()), 0.2,
                          false);
    }
    std::unordered_map<std::string, std::vector<PLFileInfo*>> fileTable;
    // A longer file that agrees in size and head is read once, to its end: the first-MiB digest
    // on the way, the whole-content digest at the end; the largest start first.
    dispatch::concurrentPerform(headShared.size(), [&](std::size_t i) {
        PLFileInfo& file = *headShared[i];
        // The parent folder is worked out on demand (parent()): nothing here needs it.
        if (file._fileHash.empty() && !file.readFailed) {
            file.getFileHash(true);
            file.calculateFileObjHash();
        }
        std::lock_guard guard(lock_);
        if (!file.readFailed) fileTable[file.hash()].push_back(&file);
        batchProgress(scan.basis, scan.progress, scan.interval, static_cast<std::int64_t>(examined.size()), 0.2,
                      false);
    });
    // Size and first MiB agree: the whole content decides.
    std::vector<PLFileInfo*> toConfirm;
    for (const auto& [identity, list] : fileTable) {
        if (list.size() >= 2) toConfirm.insert(toConfirm.end(), list.begin(), list.end());
        else list.front()->releaseContinuation();
    }
    std::sort(toConfirm.begin(), toConfirm.end(), largerFirst);
    dispatch::concurrentPerform(toConfirm.size(), [&](std::size_t i) { toConfirm[i]->confirmContentDigest(); });
    std::unordered_map<std::string, std::vector<PLFileInfo*>> confirmed;
    for (PLFileInfo* file : toConfirm) {
        if (file->readFailed || file->contentDigest.empty()) continue;
        std::string key = std::to_string(file->size) + ":" + digestKey(file->contentDigest);
        confirmed[key].push_back(file);
    }
    // Each item reads its own attributes: made in parallel.
    std::vector<const std::vector<PLFileInfo*>*> shared;
    for (const auto& [key, list] : confirmed)
        if (list.size() >= 2) shared.push_back(&list);
    Groups fileGroups(shared.size());
    dispatch::concurrentPerform(shared.size(), [&](std::size_t i) {
        Group& group = fileGroups[i];
        for (PLFileInfo* file : *shared[i]) {
            auto item = std::make_shared<PLFileObject>(file->path);
            item->setFileSize(file->size);
            group.push_back(std::move(item));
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

    auto done = scan.completion;
    auto groups = std::move(scan.results);
    dispatch::mainQueue()->async([done, groups = std::move(groups)]() mutable {
        if (done) done(std::move(groups), std::nullopt);
    });
}

// Stage 2: decides which folders could have a twin from their shape alone, and reads the files
// of those folders: the first MiB of each, the whole content where size and first MiB agree.
void PLDuplicateFileTask::batchCacheFileOrDirs(Scan& scan) {
    const StringSet& folderNames = exclude_folderNames();
    const StringSet& extensions = exclude_extensions();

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
        }
    }

    // Folders that could be duplicates: visible, not excluded, with content, fully read, and
    // sharing their shape with another such folder.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> byShape;
    for (std::size_t index = 0; index < scan.notes.size(); ++index) {
        FolderNote& note = scan.notes[index];
        const std::string name = note.folder->name();
        note.excluded = (!folderNames.empty() && folderNames.count(name)) ||
                        (!extensions.empty() && extensions.count(extensionOf(name)));
        if (note.depth == 0 || note.hidden || note.excluded || !note.nonEmpty || note.incomplete) continue;
        byShape[note.shape].push_back(index);
    }
    for (const auto& [shape, list] : byShape)
        if (list.size() >= 2)
            for (std::size_t index : list) scan.notes[index].candidate = true;
    // A candidate's digest needs the digests of everything below it. Notes are in level order.
    for (auto& note : scan.notes) {
        note.needed = note.candidate || (note.parent != SIZE_MAX && scan.notes[note.parent].needed);
        if (!note.needed) continue;
        for (const auto& file : note.folder->files())
            if (file->isRegularFile()) scan.neededFiles.push_back(file);
    }

    auto& files = scan.neededFiles;
    {
        std::lock_guard guard(lock_);
        scan.interval = stepInterval(files.size());
        scan.basis = 0;
    }
    dispatch::concurrentPerform(files.size(), [&](std::size_t i) {
        PLFileInfo& file = *files[i];
        file.getFileHash();
        file.calculateFileObjHash();
        std::lock_guard guard(lock_);
        batchProgress(scan.basis, scan.progress, scan.interval, static_cast<std::int64_t>(files.size()), 0.2, false);
    });
    // Whole content only where another file agrees in size and first MiB; a file without such a
    // twin leaves its folder without a digest, which is right: no other folder can match it.
    std::unordered_map<std::string, std::vector<PLFileInfo*>> byPrefix;
    for (const auto& file : files)
        if (!file->readFailed)
            byPrefix[std::to_string(file->size) + ":" + digestKey(file->prefixDigest)].push_back(file.get());
    std::vector<PLFileInfo*> toConfirm;
    for (const auto& [key, list] : byPrefix) {
        const bool small = list.front()->size <= PLFileInfo::kChunkSize;
        if (small || list.size() >= 2) toConfirm.insert(toConfirm.end(), list.begin(), list.end());
        else list.front()->releaseContinuation();
    }
    std::sort(toConfirm.begin(), toConfirm.end(), largerFirst);
    dispatch::concurrentPerform(toConfirm.size(), [&](std::size_t i) { toConfirm[i]->confirmContentDigest(); });
    for (const auto& note : scan.notes) {
        if (!note.needed) continue;
        for (const auto& file : note.folder->files())
            if (file->readFailed) note.folder->hasUnreadableEntry = true;
    }
    {
        std::lock_guard guard(lock_);
        batchProgress(scan.basis, scan.progress, scan.interval, 0, 0.4, true);
    }
    logStage("缓存结束🔻: " + elapsedText(startTime_) + " ms " + std::to_string(scan.notes.size()));
}
