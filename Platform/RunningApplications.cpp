#include "Platform/RunningApplications.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "Platform/DesktopEntry.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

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

    // A zombie has ended; only its parent has not collected it yet.
    bool ended() const { return state == 'Z' || state == 'X' || state == 'x'; }
};

// The command name (field 2) may hold spaces and parentheses; the fields after the last ')'
// are plain numbers and letters.
std::optional<ProcessStat> readStat(const fs::path& root, pid_t pid) {
    const auto text = readWhole(root / "proc" / std::to_string(pid) / "stat");
    if (!text) return std::nullopt;
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text->substr(close + 1));
    std::vector<std::string> fields;  // fields[0] is field 3 (state)
    for (std::string field; rest >> field;)
        fields.push_back(field);
    if (fields.size() < 20) return std::nullopt;
    const auto ppid = parseNumber<pid_t>(fields[1]);
    const auto start = parseNumber<uint64_t>(fields[19]);
    if (!ppid || !start || fields[0].size() != 1) return std::nullopt;
    return ProcessStat{fields[0][0], *ppid, *start};
}

std::optional<uid_t> readRealUid(const fs::path& procDir) {
    const auto text = readWhole(procDir / "status");
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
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

RunningApplications::RunningApplications(Options options) : options_(std::move(options)) {}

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
    // Visible entries by desktop id; the first data folder holding an id decides it, so a
    // user's Hidden or NoDisplay copy hides the system's.
    std::map<std::string, Entry> byId;
    for (const auto& dataDir : options_.dataDirs) {
        const auto applicationsDir = dataDir / "applications";
        std::error_code ec;
        if (!fs::is_directory(applicationsDir, ec)) continue;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(applicationsDir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::string id = file.lexically_relative(applicationsDir).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (byId.count(id)) continue;
            auto entry = DesktopEntry::read(file);
            if (!entry) continue;
            byId.emplace(id, Entry{id, file, std::move(*entry)});
        }
    }
    std::vector<const Entry*> visible;
    std::unordered_map<std::string, const Entry*> byPath;
    std::unordered_map<std::string, const Entry*> byExecutable;
    for (const auto& [id, entry] : byId) {
        if (entry.file.string("Type") != "Application" || entry.file.boolean("NoDisplay") ||
            entry.file.boolean("Hidden"))
            continue;
        visible.push_back(&entry);
        byPath.emplace(entry.path.lexically_normal().string(), &entry);
        for (const std::string key : {"TryExec", "Exec"}) {
            const auto word = programOf(entry.file.string(key).value_or(std::string()), key == "Exec");
            if (word.empty() || isLauncher(word)) continue;
            for (const auto& path : executablePaths(word, options_.pathDirs))
                byExecutable.emplace(path, &entry);
        }
    }

    const auto procDir = options_.root / "proc";
    std::map<pid_t, ProcessInfo> processes;
    std::error_code ec;
    for (fs::directory_iterator it(procDir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = parseNumber<pid_t>(it->path().filename().string());
        if (!pid || *pid <= 0) continue;
        const auto stat = readStat(options_.root, *pid);
        if (!stat) continue;
        ProcessInfo info{*pid, *stat, false, nullptr};
        const auto uid = readRealUid(it->path());
        info.own = uid && *uid == options_.uid && !stat->ended();
        if (info.own) {
            // GIO_LAUNCHED_DESKTOP_FILE is inherited by everything the application starts;
            // it names this process only when the launch pid, if given, is this one.
            if (const auto environ = readWhole(it->path() / "environ")) {
                std::string file, launchPid;
                for (const auto& variable : splitNul(*environ)) {
                    if (variable.rfind("GIO_LAUNCHED_DESKTOP_FILE=", 0) == 0)
                        file = variable.substr(26);
                    else if (variable.rfind("GIO_LAUNCHED_DESKTOP_FILE_PID=", 0) == 0)
                        launchPid = variable.substr(30);
                }
                if (!file.empty() && (launchPid.empty() || launchPid == std::to_string(*pid))) {
                    if (const auto found = byPath.find(fs::path(file).lexically_normal().string());
                        found != byPath.end())
                        info.entry = found->second;
                    else if (const auto byName = byId.find(fs::path(file).filename().string());
                             byName != byId.end() &&
                             std::find(visible.begin(), visible.end(), &byName->second) != visible.end())
                        info.entry = &byName->second;
                }
            }
            if (!info.entry) {
                std::vector<std::string> names;
                std::error_code linkError;
                auto exe = fs::read_symlink(it->path() / "exe", linkError).string();
                if (!linkError && !exe.empty()) {
                    const std::string deleted = " (deleted)";
                    if (exe.size() > deleted.size() &&
                        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
                        exe.resize(exe.size() - deleted.size());
                    names.push_back(exe);
                }
                if (const auto cmdline = readWhole(it->path() / "cmdline")) {
                    const auto argv = splitNul(*cmdline);
                    if (!argv.empty() && !argv[0].empty())
                        for (const auto& path : executablePaths(argv[0], options_.pathDirs))
                            names.push_back(path);
                }
                for (const auto& name : names) {
                    if (const auto found = byExecutable.find(name); found != byExecutable.end()) {
                        info.entry = found->second;
                        break;
                    }
                }
            }
        }
        processes.emplace(*pid, info);
    }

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
