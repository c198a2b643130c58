/*
 * Supplies the installed-application list, answering from the shared discovery when it already has
 * a list and otherwise running this object's own PLAppBundleTask. startSearch moves itself to the
 * main thread, then either answers at once or queues the completion under the mutex, starting the
 * task only when no search is in flight. A Listener, added on the first search, hears the task
 * finish, copies any list into the shared discovery and calls finish. finish hands the same result
 * to every queued completion.
 */
#include "KXPelorin/Main/Cleaner/PLAppBundleInstalledApps.h"

#include <cassert>
#include <utility>

#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppBundleTask.h"
#include "Platform/Dispatch.h"

namespace dispatch = platform::dispatch;

// Holds only a weak pointer, so the task's listener list does not keep this object alive; ready
// and start reports are ignored.
class PLAppBundleInstalledApps::Listener : public PLTaskListener {
public:
    explicit Listener(std::weak_ptr<PLAppBundleInstalledApps> apps) : apps_(std::move(apps)) {}
    void taskReady(PLTaskAction&) override {}
    void taskStart(PLTaskAction&) override {}
    // The discovery finishes on the main queue.
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>&) override {
        assert(dispatch::isMainThread());
        auto apps = apps_.lock();
        if (!apps) return;
        // A finished task of another type yields no list, and waiting callers get nullopt.
        auto* bundleTask = dynamic_cast<PLAppBundleTask*>(&task);
        auto results = bundleTask ? bundleTask->results() : std::nullopt;
        // Later users of the program's list find it, without its listeners hearing of a search.
        if (results) apps->shared_->setResults(results);
        apps->finish(std::move(results));
    }

private:
    std::weak_ptr<PLAppBundleInstalledApps> apps_;
};

PLAppBundleInstalledApps::PLAppBundleInstalledApps(std::shared_ptr<PLAppBundleTask> own,
                                                   std::shared_ptr<PLAppBundleTask> shared)
    : task_(own ? std::move(own) : std::make_shared<PLAppBundleTask>()),
      shared_(shared ? std::move(shared) : PLAppBundleTask::task()) {}

// A listener exists only after the first search, so an object that never searched has nothing to
// remove.
PLAppBundleInstalledApps::~PLAppBundleInstalledApps() {
    if (listener_) task_->removeListener(listener_);
}

std::optional<PLInstalledApps::FileList> PLAppBundleInstalledApps::results() const { return shared_->results(); }

void PLAppBundleInstalledApps::setResults(std::optional<FileList> results) { shared_->setResults(std::move(results)); }

void PLAppBundleInstalledApps::startSearch(Completion completion) {
    // Tasks start on the main thread, so their listeners hear of them there.
    if (!dispatch::isMainThread()) {
        std::weak_ptr<PLAppBundleInstalledApps> weak = weak_from_this();
        dispatch::mainQueue()->async([weak, completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) self->startSearch(std::move(completion));
        });
        return;
    }
    // A known list is still delivered through the main queue, so a caller is never answered inside
    // its own call.
    if (auto known = shared_->results()) {
        if (completion)
            dispatch::mainQueue()->async([completion = std::move(completion), known = std::move(known)]() mutable {
                completion(std::move(known));
            });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // A null completion still starts a search, but nothing is queued for it.
        if (completion) pending_.push_back(std::move(completion));
        // Callers arriving during a search only queue; the one running search answers them all.
        if (searching_) return;
        searching_ = true;
        if (!listener_) {
            listener_ = std::make_shared<Listener>(weak_from_this());
            task_->addListener(listener_);
        }
    }
    // Runs after the lock is released, so a report that reaches finish, which takes the same
    // mutex, cannot block on it.
    task_->startTask();
    // Still ready: the applications folder was refused and no search runs.
    if (task_->state() != PLTaskStatus::ready) return;
    // finish runs from the main queue so refused callers are answered there and searching_ is
    // cleared for a later retry.
    std::weak_ptr<PLAppBundleInstalledApps> weak = weak_from_this();
    dispatch::mainQueue()->async([weak] {
        if (auto self = weak.lock()) self->finish(std::nullopt);
    });
}

void PLAppBundleInstalledApps::finish(std::optional<FileList> results) {
    std::vector<Completion> pending;
    {
        std::lock_guard lock(mutex_);
        // Completions run outside the lock, so one that calls startSearch again can take the mutex
        // and begin a new search.
        pending.swap(pending_);
        searching_ = false;
    }
    for (auto& completion : pending) completion(results);
}
