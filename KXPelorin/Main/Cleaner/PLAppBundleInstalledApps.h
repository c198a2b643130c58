#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "KXPelorin/Main/Cleaner/PLInstalledApps.h"

class PLAppBundleTask;

// The installed-application list taken from the uninstaller's discovery: the search runs off the
// main queue, its list is the discovery's own (shared with the uninstaller page), and every waiting
// caller is answered on the main queue when the discovery finishes, whoever started it.
class PLAppBundleInstalledApps : public PLInstalledApps, public std::enable_shared_from_this<PLAppBundleInstalledApps> {
public:
    // Null: the program's discovery (PLAppBundleTask::task()).
    explicit PLAppBundleInstalledApps(std::shared_ptr<PLAppBundleTask> task = nullptr);
    ~PLAppBundleInstalledApps() override;

    std::optional<FileList> results() const override;
    void setResults(std::optional<FileList> results) override;
    void startSearch(Completion completion) override;

private:
    class Listener;
    void finish(std::optional<FileList> results);

    std::shared_ptr<PLAppBundleTask> task_;
    std::shared_ptr<Listener> listener_;
    std::mutex mutex_;
    std::vector<Completion> pending_;
    bool searching_ = false;
};
