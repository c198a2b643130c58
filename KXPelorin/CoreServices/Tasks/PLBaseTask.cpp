/*
 * Keeps a task's state in an atomic, and its exception and listeners under one mutex, and turns
 * each state write into listener calls. Listeners are called on a copy of the list taken under the
 * lock, so they run without it held and may add or remove listeners.
 */
#include "KXPelorin/CoreServices/Tasks/PLBaseTask.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "KXPelorin/CoreServices/Tasks/PLTaskException.h"

std::shared_ptr<PLTaskException> PLBaseTask::taskException() const {
    // The caller gets its own reference, which stays valid after a replacement.
    std::lock_guard lock(mutex_);
    return taskException_;
}

void PLBaseTask::setTaskException(std::shared_ptr<PLTaskException> exception) {
    std::lock_guard lock(mutex_);
    taskException_ = std::move(exception);
}

PLTaskStatus PLBaseTask::state() const { return state_.load(); }

void PLBaseTask::setState(PLTaskStatus state) {
    // Stored before the listeners hear, so a listener reading state() sees the new value.
    state_.store(state);
    listenTaskAction(state);
}

void PLBaseTask::addListener(std::shared_ptr<PLTaskListener> listener) {
    // A null listener is ignored.
    if (!listener) return;
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void PLBaseTask::removeListener(const std::shared_ptr<PLTaskListener>& listener) { removeListener(listener.get()); }

void PLBaseTask::removeListener(const PLTaskListener* listener) {
    // The removed listeners are released after the lock: a destructor may call back into the task.
    std::vector<std::shared_ptr<PLTaskListener>> removed;
    {
        std::lock_guard lock(mutex_);
        // stable_partition keeps the remaining listeners in their order and moves the matches to
        // the tail.
        auto keep = std::stable_partition(listeners_.begin(), listeners_.end(),
                                          [listener](const auto& each) { return each.get() != listener; });
        std::move(keep, listeners_.end(), std::back_inserter(removed));
        listeners_.erase(keep, listeners_.end());
    }
}

std::vector<std::shared_ptr<PLTaskListener>> PLBaseTask::listenersSnapshot() const {
    std::lock_guard lock(mutex_);
    return listeners_;
}

void PLBaseTask::listenTaskProgress(double progress) {
    // A snapshot: listeners added or removed by a listener take effect from the next pass.
    for (const auto& listener : listenersSnapshot())
        if (auto* follower = dynamic_cast<PLTaskProgressListener*>(listener.get()))
            follower->taskProgress(*this, progress);
}

void PLBaseTask::listenTaskAction(PLTaskStatus status) {
    const auto listeners = listenersSnapshot();
    // With no listeners, not even the exception is read.
    if (listeners.empty()) return;
    switch (status) {
        case PLTaskStatus::ready:
            for (const auto& listener : listeners) listener->taskReady(*this);
            break;
        case PLTaskStatus::running:
            for (const auto& listener : listeners) listener->taskStart(*this);
            break;
        case PLTaskStatus::finished: {
            // Read through the virtual getter now: subclasses set it before they finish.
            const auto exception = taskException();
            for (const auto& listener : listeners) listener->taskFinished(*this, exception);
            break;
        }
    }
}
