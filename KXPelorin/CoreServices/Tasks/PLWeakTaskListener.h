#pragma once

#include <memory>
#include <utility>

#include "KXPelorin/CoreServices/Tasks/PLTaskInterfaces.h"

// Passes a task's reports on to its owner without keeping the owner alive: the owner holds its
// tasks, and a task holds its listeners strongly, so a listener holding the owner would keep both
// (and a running task) for the life of the process. Reports after the owner has gone are dropped;
// progress goes on only to an owner that follows it.
template <class Owner>
class PLWeakTaskListener : public PLTaskProgressListener {
public:
    explicit PLWeakTaskListener(std::weak_ptr<Owner> owner) : owner_(std::move(owner)) {}

    void taskReady(PLTaskAction& task) override {
        if (auto owner = owner_.lock()) owner->taskReady(task);
    }
    void taskStart(PLTaskAction& task) override {
        if (auto owner = owner_.lock()) owner->taskStart(task);
    }
    void taskProgress(PLTaskAction& task, double progress) override {
        if constexpr (requires(Owner& owner) { owner.taskProgress(task, progress); }) {
            if (auto owner = owner_.lock()) owner->taskProgress(task, progress);
        }
    }
    void taskFinished(PLTaskAction& task, const std::shared_ptr<PLTaskException>& exception) override {
        if (auto owner = owner_.lock()) owner->taskFinished(task, exception);
    }

protected:
    std::shared_ptr<Owner> owner() const { return owner_.lock(); }

private:
    std::weak_ptr<Owner> owner_;
};
