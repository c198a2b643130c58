#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"

class PLTaskException;

// Base of every scan and removal task: holds the state, the listeners and the failure record,
// and tells the listeners of each state write and each progress report, synchronously, on the
// thread that makes it. Subclasses override startTask: ready, authorisation, running, work,
// then taskException and finished.
class PLBaseTask : public PLTaskAction {
public:
    PLBaseTask() = default;
    ~PLBaseTask() override = default;
    PLBaseTask(const PLBaseTask&) = delete;
    PLBaseTask& operator=(const PLBaseTask&) = delete;

    // Null when the last run succeeded, or before the first failure.
    virtual std::shared_ptr<PLTaskException> taskException() const;
    virtual void setTaskException(std::shared_ptr<PLTaskException> exception);

    PLTaskStatus state() const override;
    // Stores, then notifies, even when the value is the one the task already has.
    void setState(PLTaskStatus state) override;

    // Listeners are held strongly. A listener added twice is called twice per event.
    virtual void addListener(std::shared_ptr<PLTaskListener> listener);
    // Removes every registration of that very object.
    virtual void removeListener(const std::shared_ptr<PLTaskListener>& listener);
    virtual void removeListener(const PLTaskListener* listener);

    // For subclasses: hands the value, unchanged, to each listener that follows progress.
    virtual void listenTaskProgress(double progress);

    // Does nothing in the base.
    void startTask() override {}

private:
    virtual void listenTaskAction(PLTaskStatus status);
    std::vector<std::shared_ptr<PLTaskListener>> listenersSnapshot() const;

    // The state and the exception are read from other threads than the one that writes them
    // (pages read what a worker set), hence the atomic and the small lock.
    std::atomic<PLTaskStatus> state_{PLTaskStatus::ready};
    mutable std::mutex mutex_;
    std::shared_ptr<PLTaskException> taskException_;
    std::vector<std::shared_ptr<PLTaskListener>> listeners_;
};
