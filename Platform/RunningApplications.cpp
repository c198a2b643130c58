#include "Platform/RunningApplications.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "Platform/DesktopEntry.h"
#include "Platform/ScanFolders.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

template <class T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isRealRoot(const fs::path& root) {
    return root.lexically_normal() == fs::path("/");
}

struct ProcessStat {
    char state = '?';
    pid_t ppid = 0;
    uint64_t startTime = 0;
    std::string comm;  // changes when the process runs another program

    // A zombie has ended; only its parent has not collected it yet.
    bool ended() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// Reads a small /proc file with plain system calls: the rescan reads one per process.
bool readSmall(int dirFd, const char* path, std::string& out) {
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buffer[2048];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// The command name (field 2) may hold spaces and parentheses; the fields after the last ')'
// are plain numbers and letters.
std::optional<ProcessStat> parseStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    std::string_view fields[20];  // fields[0] is field 3 (state), fields[19] field 22 (start time)
    std::size_t count = 0;
    std::size_t at = close + 1;
    while (count < 20) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        if (at >= text.size()) break;
        const auto end = text.find_first_of(" \n", at);
        const auto stop = end == std::string_view::npos ? text.size() : end;
        fields[count++] = text.substr(at, stop - at);
        at = stop;
    }
    if (count < 20) return std::nullopt;
    const auto ppid = parseNumber<pid_t>(fields[1]);
    const auto start = parseNumber<uint64_t>(fields[19]);
    if (!ppid || !start || fields[0].size() != 1) return std::nullopt;
    return ProcessStat{fields[0][0], *ppid, *start, std::string(text.substr(open + 1, close - open - 1))};
}

std::optional<ProcessStat> readStat(const fs::path& root, pid_t pid) {
    std::string text;
    const auto path = root / "proc" / std::to_string(pid) / "stat";
    if (!readSmall(AT_FDCWD, path.c_str(), text)) return std::nullopt;
    return parseStat(text);
}

std::optional<uid_t> parseRealUid(const std::string& status) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        std::string real;
        fields >> real;
        return parseNumber<uid_t>(real);
    }
    return std::nullopt;
}

std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct Entry {
    std::string id;  // applications/a/b.desktop → a-b.desktop
    fs::path path;
    DesktopEntry file;
};

// The program an Exec or TryExec value starts.
std::string programOf(const std::string& value, bool isExec) {
    if (!isExec) return value;
    const auto arguments = DesktopEntry::execArguments(value);
    return arguments && !arguments->empty() ? arguments->front() : std::string();
}

// An entry starting one of these runs something else; its process is not the application.
bool isLauncher(const std::string& word) {
    static const std::set<std::string> launchers = {"env", "sh", "bash", "dash", "zsh", "flatpak", "snap"};
    return launchers.count(fs::path(word).filename().string()) > 0;
}

// The absolute paths a command word can name: itself when absolute, else each PATH folder's
// candidate; symbolic links are followed too, since /proc/<pid>/exe names the final file.
std::vector<std::string> executablePaths(const std::string& word, const std::vector<fs::path>& pathDirs) {
    std::vector<fs::path> candidates;
    if (word.empty()) return {};
    if (word[0] == '/')
        candidates.push_back(word);
    else if (word.find('/') == std::string::npos)
        for (const auto& dir : pathDirs)
            candidates.push_back(dir / word);
    std::vector<std::string> paths;
    for (const auto& candidate : candidates) {
        paths.push_back(candidate.lexically_normal().string());
        std::error_code ec;
        const auto resolved = fs::canonical(candidate, ec);
        if (!ec) paths.push_back(resolved.string());
    }
    return paths;
}

std::string currentLanguage() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

std::string localizedName(const DesktopEntry& entry, const std::string& language) {
    // Only the Chinese names are offered; zh_CN falls back to zh, then to Name.
    if (language.rfind("zh", 0) == 0) return entry.localeString("Name", "zh_CN").value_or(std::string());
    return entry.string("Name").value_or(std::string());
}

// What a file or folder looked like when the entries were read; a change in any means reading
// them again (a file added or removed changes its folder).
struct Stamp {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static Stamp of(std::string path) {
        Stamp stamp;
        stamp.path = std::move(path);
        struct stat info{};
        if (::stat(stamp.path.c_str(), &info) == 0) {
            stamp.exists = true;
            stamp.device = info.st_dev;
            stamp.inode = info.st_ino;
            stamp.size = info.st_size;
            stamp.modified = info.st_mtim;
        }
        return stamp;
    }
    bool sameAs(const Stamp& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The visible desktop entries, indexed the ways a process can name one.
struct EntryIndex {
    std::map<std::string, Entry> byId;
    std::unordered_set<const Entry*> visible;
    std::unordered_map<std::string, const Entry*> byPath;
    std::unordered_map<std::string, const Entry*> byExecutable;
    std::vector<Stamp> stamps;
    // A folder or file changed so recently that a further change could keep the same time
    // stamp: the next scan reads the entries again.
    bool racy = false;
};

// True when a change after `now` could still leave `modified` as it is. File systems stamp
// with a clock that lags by a tick (a few ms); whole seconds mean a coarse file system.
bool racy(const timespec& modified, const timespec& now) {
    if (modified.tv_nsec == 0) return modified.tv_sec >= now.tv_sec - 2;
    constexpr int64_t slackNs = 50'000'000;
    const int64_t modifiedNs = int64_t(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec;
    const int64_t nowNs = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return modifiedNs >= nowNs - slackNs;
}

std::unique_ptr<EntryIndex> loadEntries(const RunningApplications::Options& options) {
    auto index = std::make_unique<EntryIndex>();
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    // Visible entries by desktop id; the first data folder holding an id decides it, so a
    // user's Hidden or NoDisplay copy hides the system's.
    for (const auto& dataDir : options.dataDirs) {
        const auto applicationsDir = dataDir / "applications";
        // Stamped before reading, so a change while reading shows at the next scan.
        index->stamps.push_back(Stamp::of(applicationsDir.string()));
        std::error_code ec;
        if (!fs::is_directory(applicationsDir, ec)) continue;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(applicationsDir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_directory(typeError)) {
                index->stamps.push_back(Stamp::of(it->path().string()));
            } else if (it->path().extension() == ".desktop" && it->is_regular_file(typeError)) {
                files.push_back(it->path());
                index->stamps.push_back(Stamp::of(it->path().string()));
            }
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = file.lexically_relative(applicationsDir).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (index->byId.count(id)) continue;
            auto entry = DesktopEntry::read(file);
            if (!entry) continue;
            index->byId.emplace(id, Entry{id, file, std::move(*entry)});
        }
    }
    for (const auto& [id, entry] : index->byId) {
        if (entry.file.string("Type") != "Application" || entry.file.boolean("NoDisplay") ||
            entry.file.boolean("Hidden"))
            continue;
        index->visible.insert(&entry);
        index->byPath.emplace(entry.path.lexically_normal().string(), &entry);
        for (const std::string key : {"TryExec", "Exec"}) {
            const auto word = programOf(entry.file.string(key).value_or(std::string()), key == "Exec");
            if (word.empty() || isLauncher(word)) continue;
            for (const auto& path : executablePaths(word, options.pathDirs))
                index->byExecutable.emplace(path, &entry);
        }
    }
    for (const auto& stamp : index->stamps)
        if (stamp.exists && racy(stamp.modified, started)) index->racy = true;
    return index;
}

bool entriesChanged(const EntryIndex& index) {
    if (index.racy) return true;
    for (const auto& stamp : index.stamps)
        if (!stamp.sameAs(Stamp::of(stamp.path))) return true;
    return false;
}

// A process as first examined. Its uid and program stay with it until its pid shows another
// start time or command name (a new process, or an exec).
struct ProcessMatch {
    uint64_t startTime = 0;
    std::string comm;
    uid_t uid = 0;
    const Entry* entry = nullptr;
};

std::optional<ProcessMatch> examine(int procFd, const std::string& name, pid_t pid, const ProcessStat& stat,
                                    const EntryIndex& index, const RunningApplications::Options& options,
                                    std::unordered_map<std::string, std::vector<std::string>>& resolved) {
    std::string text;
    if (!readSmall(procFd, (name + "/status").c_str(), text)) return std::nullopt;
    const auto uid = parseRealUid(text);
    if (!uid) return std::nullopt;
    ProcessMatch match{stat.startTime, stat.comm, *uid, nullptr};
    if (*uid != options.uid || stat.ended()) return match;

    // GIO_LAUNCHED_DESKTOP_FILE is inherited by everything the application starts;
    // it names this process only when the launch pid, if given, is this one.
    if (readSmall(procFd, (name + "/environ").c_str(), text)) {
        std::string file, launchPid;
        for (const auto& variable : splitNul(text)) {
            if (variable.rfind("GIO_LAUNCHED_DESKTOP_FILE=", 0) == 0)
                file = variable.substr(26);
            else if (variable.rfind("GIO_LAUNCHED_DESKTOP_FILE_PID=", 0) == 0)
                launchPid = variable.substr(30);
        }
        if (!file.empty() && (launchPid.empty() || launchPid == std::to_string(pid))) {
            if (const auto found = index.byPath.find(fs::path(file).lexically_normal().string());
                found != index.byPath.end())
                match.entry = found->second;
            else if (const auto byName = index.byId.find(fs::path(file).filename().string());
                     byName != index.byId.end() && index.visible.count(&byName->second))
                match.entry = &byName->second;
        }
    }
    if (match.entry) return match;

    // The exe link already names the final file; argv[0] needs resolving only when it fails.
    char link[PATH_MAX];
    const ssize_t length = ::readlinkat(procFd, (name + "/exe").c_str(), link, sizeof link);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof link) {
        std::string exe(link, static_cast<std::size_t>(length));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        if (const auto found = index.byExecutable.find(exe); found != index.byExecutable.end()) {
            match.entry = found->second;
            return match;
        }
    }
    if (readSmall(procFd, (name + "/cmdline").c_str(), text)) {
        const std::string argv0 = text.substr(0, text.find('\0'));
        if (!argv0.empty()) {
            auto known = resolved.find(argv0);
            if (known == resolved.end())
                known = resolved.emplace(argv0, executablePaths(argv0, options.pathDirs)).first;
            for (const auto& path : known->second) {
                if (const auto found = index.byExecutable.find(path); found != index.byExecutable.end()) {
                    match.entry = found->second;
                    break;
                }
            }
        }
    }
    return match;
}

struct ProcessInfo {
    pid_t pid = 0;
    ProcessStat stat;
    bool own = false;
    const Entry* entry = nullptr;
};

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

struct RunningApplications::Cache {
    std::unique_ptr<EntryIndex> entries;
    std::unordered_map<pid_t, ProcessMatch> processes;
};

RunningApplication::RunningApplication(Description description, fs::path root, int pidfd)
    : d_(std::move(description)), root_(std::move(root)), pidfd_(pidfd) {}

RunningApplication::~RunningApplication() = default;

bool RunningApplication::sameProcessStillRunning() const {
    const auto stat = readStat(root_, d_.processIdentifier);
    return stat && stat->startTime == d_.startTime && !stat->ended();
}

bool RunningApplication::isTerminated() const {
    if (pidfd_.ok()) {
        // A pidfd turns readable once its process has exited.
        pollfd poller{pidfd_.get(), POLLIN, 0};
        return ::poll(&poller, 1, 0) != 0;
    }
    return !sameProcessStillRunning();
}

bool RunningApplication::sendSignal(int signal) {
    if (pidfd_.ok()) {
#ifdef SYS_pidfd_send_signal
        return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, nullptr, 0) == 0;
#else
        return false;
#endif
    }
    // Without a pidfd the pid could have been reused: only signal the process we listed.
    if (d_.processIdentifier <= 0 || !sameProcessStillRunning()) return false;
    return ::kill(d_.processIdentifier, signal) == 0;
}

bool RunningApplication::terminate() {
    return sendSignal(SIGTERM);
}

bool RunningApplication::forceTerminate() {
    return sendSignal(SIGKILL);
}

RunningApplications::Options RunningApplications::defaultOptions(fs::path root) {
    Options options;
    options.root = std::move(root);
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        options.dataDirs.emplace_back(dataHome);
    else if (home && *home)
        options.dataDirs.push_back(fs::path(home) / ".local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::istringstream dirStream(dirs);
    for (std::string dir; std::getline(dirStream, dir, ':');)
        if (!dir.empty()) options.dataDirs.emplace_back(dir);
    const char* path = std::getenv("PATH");
    std::istringstream pathStream(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(pathStream, dir, ':');)
        if (!dir.empty()) options.pathDirs.emplace_back(dir);
    options.uid = ::getuid();
    options.language = currentLanguage();
    return options;
}

RunningApplications::RunningApplications(Options options)
    : options_(std::move(options)), cache_(std::make_unique<Cache>()) {}

RunningApplications::~RunningApplications() {
    std::shared_ptr<dispatch::Timer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(timer_);
    }
    if (timer) timer->invalidate();
}

RunningApplications& RunningApplications::shared() {
    // Never destroyed: its timer may still fire while the program winds down.
    static RunningApplications* instance = [] {
        auto* applications = new RunningApplications(defaultOptions("/"));
        applications->setPollInterval(std::chrono::seconds(2));
        return applications;
    }();
    return *instance;
}

std::vector<RunningApplicationPtr> RunningApplications::runningApplications() const {
    std::lock_guard lock(mutex_);
    std::vector<RunningApplicationPtr> list;
    for (const auto& [key, application] : applications_)
        list.push_back(application);
    return list;
}

std::vector<RunningApplicationPtr> RunningApplications::scan() {
    auto& cache = *cache_;
    if (!cache.entries || entriesChanged(*cache.entries)) {
        cache.entries = loadEntries(options_);
        cache.processes.clear();  // every match points into the old entries
    }
    const EntryIndex& index = *cache.entries;

    // Known processes cost one read of their stat; only new ones are examined.
    const auto procDir = options_.root / "proc";
    std::map<pid_t, ProcessInfo> processes;
    std::unordered_map<pid_t, ProcessMatch> matches;
    std::unordered_map<std::string, std::vector<std::string>> resolved;
    if (DIR* dir = ::opendir(procDir.c_str())) {
        const int procFd = ::dirfd(dir);
        std::string text;
        while (const dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            const auto pid = parseNumber<pid_t>(name);
            if (!pid || *pid <= 0) continue;
            if (!readSmall(procFd, (name + "/stat").c_str(), text)) continue;
            auto stat = parseStat(text);
            if (!stat) continue;
            const auto cached = cache.processes.find(*pid);
            if (cached != cache.processes.end() && cached->second.startTime == stat->startTime &&
                cached->second.comm == stat->comm)
                matches.emplace(*pid, std::move(cached->second));
            else if (auto examined = examine(procFd, name, *pid, *stat, index, options_, resolved))
                matches.emplace(*pid, std::move(*examined));
            ProcessInfo info{*pid, std::move(*stat), false, nullptr};
            if (const auto match = matches.find(*pid); match != matches.end()) {
                info.own = match->second.uid == options_.uid && !info.stat.ended();
                if (info.own) info.entry = match->second.entry;
            }
            processes.emplace(*pid, std::move(info));
        }
        ::closedir(dir);
    }
    cache.processes = std::move(matches);

    // A matched process whose nearest matched ancestor runs the same entry is a helper of
    // that ancestor's instance; anything else matched is an instance of its own.
    std::map<pid_t, pid_t> instanceOf;
    std::function<pid_t(pid_t)> instance = [&](pid_t pid) -> pid_t {
        if (const auto known = instanceOf.find(pid); known != instanceOf.end()) return known->second;
        const auto& info = processes.at(pid);
        pid_t result = pid;
        instanceOf[pid] = pid;  // provisional, so a looping parent chain ends here
        std::set<pid_t> seen{pid};
        for (pid_t parent = info.stat.ppid; parent > 0 && seen.insert(parent).second;) {
            const auto found = processes.find(parent);
            if (found == processes.end()) break;
            if (found->second.own && found->second.entry) {
                if (found->second.entry == info.entry) result = instance(parent);
                break;
            }
            parent = found->second.stat.ppid;
        }
        instanceOf[pid] = result;
        return result;
    };
    std::map<pid_t, std::vector<pid_t>> helpers;
    std::vector<pid_t> mains;
    for (const auto& [pid, info] : processes) {
        if (!info.own || !info.entry) continue;
        const pid_t main = instance(pid);
        if (main == pid)
            mains.push_back(pid);
        else
            helpers[main].push_back(pid);
    }

    std::vector<RunningApplicationPtr> list;
    for (const pid_t pid : mains) {
        const auto& info = processes.at(pid);
        {
            // A listed instance is kept as it is (refresh would keep it anyway): no new pidfd.
            std::lock_guard lock(mutex_);
            if (const auto listed = applications_.find({pid, info.stat.startTime}); listed != applications_.end()) {
                list.push_back(listed->second);
                continue;
            }
        }
        RunningApplication::Description description;
        description.processIdentifier = pid;
        description.localizedName = localizedName(info.entry->file, options_.language);
        description.icon = info.entry->file.string("Icon").value_or(std::string());
        description.desktopFile = info.entry->path.string();
        description.startTime = info.stat.startTime;
        description.helpers = helpers[pid];
        UniqueFd pidfd;
        if (isRealRoot(options_.root)) {
            pidfd.reset(openPidfd(pid));
            if (!pidfd.ok() && errno != ENOSYS) continue;  // gone already
            // The pidfd must belong to the process we read: a pid reused since is dropped.
            const auto again = readStat(options_.root, pid);
            if (!again || again->startTime != info.stat.startTime) continue;
        }
        list.push_back(std::make_shared<RunningApplication>(std::move(description), options_.root, pidfd.release()));
    }
    return list;
}

void RunningApplications::refresh() {
    std::lock_guard serial(refreshMutex_);
    const auto scanned = scan();
    Change started{ChangeKind::insertion, {}, {}};
    Change ended{ChangeKind::removal, {}, {}};
    std::vector<Observer> observers;
    {
        std::lock_guard lock(mutex_);
        std::map<std::pair<pid_t, uint64_t>, RunningApplicationPtr> next;
        for (const auto& application : scanned) {
            const auto key = std::make_pair(application->processIdentifier(), application->startTime());
            if (const auto existing = applications_.find(key); existing != applications_.end()) {
                next.emplace(key, existing->second);
            } else {
                next.emplace(key, application);
                started.newValue.push_back(application);
            }
        }
        for (const auto& [key, application] : applications_)
            if (!next.count(key)) ended.oldValue.push_back(application);
        applications_ = std::move(next);
        scanned_ = true;
        for (const auto& [token, observer] : observers_)
            observers.push_back(observer);
    }
    for (const auto& observer : observers) {
        if (!ended.oldValue.empty()) observer(ended);
        if (!started.newValue.empty()) observer(started);
    }
}

RunningApplications::ObserverToken RunningApplications::addObserver(Observer observer, bool initial) {
    bool needsScan;
    {
        std::lock_guard lock(mutex_);
        needsScan = !scanned_;
    }
    if (needsScan) refresh();
    ObserverToken token;
    {
        // Holding the refresh lock keeps a concurrent refresh from reporting to the new
        // observer before its initial list.
        std::lock_guard serial(refreshMutex_);
        Change setting{ChangeKind::setting, {}, {}};
        {
            std::lock_guard lock(mutex_);
            token = nextToken_++;
            observers_.emplace(token, observer);
            for (const auto& [key, application] : applications_)
                setting.newValue.push_back(application);
        }
        if (initial) observer(setting);
    }
    updateTimer();
    return token;
}

void RunningApplications::removeObserver(ObserverToken token) {
    {
        std::lock_guard lock(mutex_);
        observers_.erase(token);
    }
    updateTimer();
}

void RunningApplications::setPollInterval(std::optional<Clock::Duration> interval) {
    {
        std::lock_guard lock(mutex_);
        pollInterval_ = interval;
    }
    updateTimer();
}

std::vector<pid_t> RunningApplications::processesRunningFrom(const fs::path& folder, const fs::path& procRoot) {
    std::vector<pid_t> pids;
    if (!folder.is_absolute()) return pids;
    // The link names the final file, so the folder counts as written and with the links above
    // it resolved; its own name stays as it is (a link there is not the folder it points to).
    std::vector<fs::path> prefixes;
    auto addPrefix = [&prefixes](const fs::path& path) {
        if (std::find(prefixes.begin(), prefixes.end(), path) == prefixes.end()) prefixes.push_back(path);
    };
    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    addPrefix(normal);
    std::error_code ec;
    if (normal.has_relative_path())
        if (const auto parent = fs::weakly_canonical(normal.parent_path(), ec); !ec)
            addPrefix(parent / normal.filename());

    const auto procDir = procRoot / "proc";
    DIR* dir = ::opendir(procDir.c_str());
    if (!dir) return pids;
    const int procFd = ::dirfd(dir);
    const std::string deleted = " (deleted)";
    while (const dirent* item = ::readdir(dir)) {
        const auto pid = parseNumber<pid_t>(item->d_name);
        if (!pid || *pid <= 0) continue;
        char link[PATH_MAX];
        const ssize_t length = ::readlinkat(procFd, (std::string(item->d_name) + "/exe").c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) continue;
        std::string exe(link, static_cast<std::size_t>(length));
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        for (const auto& prefix : prefixes)
            if (ScanFolders::isStrictlyInside(exe, prefix)) {
                pids.push_back(*pid);
                break;
            }
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

void RunningApplications::updateTimer() {
    std::shared_ptr<dispatch::Timer> stale;
    {
        std::lock_guard lock(mutex_);
        const bool wanted = pollInterval_ && !observers_.empty();
        if (wanted && !timer_)
            timer_ = dispatch::Timer::schedule(dispatch::mainQueue(), *pollInterval_, true, [this] { refresh(); });
        else if (!wanted && timer_)
            stale = std::move(timer_);
    }
    // Outside the lock: a refresh the timer started may be waiting for it.
    if (stale) stale->invalidate();
}

}  // namespace platform
