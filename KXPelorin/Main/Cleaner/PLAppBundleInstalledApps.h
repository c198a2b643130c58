#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "KXPelorin/Main/Cleaner/PLInstalledApps.h"

class PLAppBundleTask;

// The installed-application list the junk page names its categories from. The page runs a
// discovery of its own, on the main thread like every task start: the uninstaller page listens
// to the program's shared discovery, which must only move when the user scans there. The shared
// discovery's list serves as long as it has one, and a finished search of ours is stored into it.
// Every waiting caller is answered on the main queue.
class PLAppBundleInstalledApps : public PLInstalledApps, public std::enable_shared_from_this<PLAppBundleInstalledApps> {
public:
    // Null `shared`: the program's discovery (PLAppBundleTask::task()); null `own`: a new one.
    explicit PLAppBundleInstalledApps(std::shared_ptr<PLAppBundleTask> own = nullptr,
                                      std::shared_ptr<PLAppBundleTask> shared = nullptr);
    ~PLAppBundleInstalledApps() override;

    std::optional<FileList> results() const override;
    void setResults(std::optional<FileList> results) override;
    void startSearch(Completion completion) override;

    const std::shared_ptr<PLAppBundleTask>& task() const { return task_; }

private:
    class Listener;
    void finish(std::optional<FileList> results);

    std::shared_ptr<PLAppBundleTask> task_;
    std::shared_ptr<PLAppBundleTask> shared_;
    std::shared_ptr<Listener> listener_;
    std::mutex mutex_;
    std::vector<Completion> pending_;
    bool searching_ = false;
};
