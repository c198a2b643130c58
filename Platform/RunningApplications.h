#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/Dispatch.h"
#include "Platform/UniqueFd.h"

namespace platform {

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// One instance of a desktop application: its main process plus the helpers folded into it.
// The row owns a pidfd of the main process (when the kernel gave one), so a signal never
// reaches a process that took over a reused pid; without a pidfd the start time is re-checked.
class RunningApplication {
public:
    struct Description {
        pid_t processIdentifier = 0;
        std::string localizedName;
        std::string icon;         // the entry's Icon value: a theme name or an absolute path
        std::string desktopFile;  // the entry that matched
        ActivationPolicy activationPolicy = ActivationPolicy::regular;
        uint64_t startTime = 0;  // field 22 of <root>/proc/<pid>/stat
        std::vector<pid_t> helpers;
    };

    // `root` is the folder holding proc/; `pidfd` (owned, may be -1) refers to the main process.
    RunningApplication(Description description, std::filesystem::path root, int pidfd = -1);
    ~RunningApplication();
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    pid_t processIdentifier() const { return d_.processIdentifier; }
    const std::string& localizedName() const { return d_.localizedName; }
    const std::string& icon() const { return d_.icon; }
    const std::string& desktopFile() const { return d_.desktopFile; }
    ActivationPolicy activationPolicy() const { return d_.activationPolicy; }
    uint64_t startTime() const { return d_.startTime; }
    const std::vector<pid_t>& helperProcessIdentifiers() const { return d_.helpers; }
    bool holdsPidfd() const { return pidfd_.ok(); }

    bool isTerminated() const;
    // SIGTERM / SIGKILL to the main process. False (nothing sent) once the process is gone
    // or its pid belongs to another process.
    bool terminate();
    bool forceTerminate();

private:
    bool sendSignal(int signal);
    bool sameProcessStillRunning() const;

    Description d_;
    std::filesystem::path root_;
    UniqueFd pidfd_;
};
using RunningApplicationPtr = std::shared_ptr<RunningApplication>;

// The user's running desktop applications, read from <root>/proc and matched against the
// visible desktop entries of the data folders. Observers hear of changes when `refresh` runs.
class RunningApplications {
public:
    enum class ChangeKind { setting = 1, insertion = 2, removal = 3, replacement = 4 };
    struct Change {
        ChangeKind kind = ChangeKind::setting;
        std::vector<RunningApplicationPtr> newValue;
        std::vector<RunningApplicationPtr> oldValue;
    };
    using Observer = std::function<void(const Change&)>;
    using ObserverToken = uint64_t;

    struct Options {
        std::filesystem::path root = "/";
        std::vector<std::filesystem::path> dataDirs;  // each holds applications/
        std::vector<std::filesystem::path> pathDirs;  // to resolve a bare Exec word
        uid_t uid = 0;
        std::string language;  // "zh_CN.UTF-8", "en_US" …
    };
    // Data folders from $XDG_DATA_HOME and $XDG_DATA_DIRS, PATH, the real uid, the language
    // from LANGUAGE / LC_ALL / LC_MESSAGES / LANG.
    static Options defaultOptions(std::filesystem::path root = "/");

    explicit RunningApplications(Options options);
    ~RunningApplications();

    // The real system's list; it rescans every few seconds on the main queue while observed.
    static RunningApplications& shared();

    std::vector<RunningApplicationPtr> runningApplications() const;

    // Rescans and reports the started applications (insertion) and the ended ones (removal).
    void refresh();

    // With `initial`, the observer hears the current list at once as a setting change.
    ObserverToken addObserver(Observer observer, bool initial);
    void removeObserver(ObserverToken token);

    void setPollInterval(std::optional<Clock::Duration> interval);

    // Every process whose executable (<procRoot>/proc/<pid>/exe) lies below `folder`, compared by
    // whole path components ("Foo.app" holds nothing of "Foo.app2"), whether or not the file is
    // still there; ascending pids. Only processes whose exe link we may read are seen. A folder
    // reached through a link in a folder above it is found too.
    static std::vector<pid_t> processesRunningFrom(const std::filesystem::path& folder,
                                                   const std::filesystem::path& procRoot = "/");

private:
    std::vector<RunningApplicationPtr> scan();
    void updateTimer();

    // The parsed desktop entries and each known process's match, kept between scans.
    struct Cache;

    Options options_;
    std::unique_ptr<Cache> cache_;
    std::mutex refreshMutex_;  // one scan and one delivery at a time
    mutable std::mutex mutex_;
    std::map<std::pair<pid_t, uint64_t>, RunningApplicationPtr> applications_;
    bool scanned_ = false;
    std::map<ObserverToken, Observer> observers_;
    ObserverToken nextToken_ = 1;
    std::optional<Clock::Duration> pollInterval_;
    std::shared_ptr<dispatch::Timer> timer_;
};

}  // namespace platform
