#include "KXPelorin/Main/Cleaner/PLAppBundleInstalledApps.h"

#include <utility>

#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

class PLAppBundleInstalledApps::Listener : public PLTaskListener {
public:
    explicit Listener(std::weak_ptr<PLAppBundleInstalledApps> apps) : apps_(std::move(apps)) {}
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    // The discovery finishes on the main queue.
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>&) override {
        auto apps = apps_.lock();
        if (!apps) return;
        auto* bundleTask = dynamic_cast<PLAppBundleTask*>(&task);
        apps->finish(bundleTask ? bundleTask->results() : std::nullopt);
    }

private:
    std::weak_ptr<PLAppBundleInstalledApps> apps_;
};

PLAppBundleInstalledApps::PLAppBundleInstalledApps(std::shared_ptr<PLAppBundleTask> task)
    : task_(task ? std::move(task) : PLAppBundleTask::task()) {}

PLAppBundleInstalledApps::~PLAppBundleInstalledApps() {
    if (listener_) task_->removeListener(listener_);
}

std::optional<PLInstalledApps::FileList> PLAppBundleInstalledApps::results() const { return task_->results(); }

void PLAppBundleInstalledApps::setResults(std::optional<FileList> results) { task_->setResults(std::move(results)); }

void PLAppBundleInstalledApps::startSearch(Completion completion) {
    {
        std::lock_guard lock(mutex_);
        if (completion) pending_.push_back(std::move(completion));
        if (searching_) return;
        searching_ = true;
        if (!listener_) {
            listener_ = std::make_shared<Listener>(weak_from_this());
            task_->addListener(listener_);
        }
    }
    // A discovery the uninstaller page started already answers us when it finishes.
    if (task_->state() == PLTaskStatus::running) return;
    std::weak_ptr<PLAppBundleInstalledApps> weak = weak_from_this();
    dispatch::globalQueue()->async([task = task_, weak] {
        task->startTask();
        // Still ready: the applications folder was refused and no search runs.
        if (task->state() != PLTaskStatus::ready) return;
        dispatch::mainQueue()->async([weak] {
            if (auto self = weak.lock()) self->finish(std::nullopt);
        });
    });
}

void PLAppBundleInstalledApps::finish(std::optional<FileList> results) {
    std::vector<Completion> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
        searching_ = false;
    }
    for (auto& completion : pending) completion(results);
}
