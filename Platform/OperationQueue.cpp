/*
 * Runs operations on the shared ThreadPool with an optional limit on how many run at once. State,
 * shared with every submitted task, holds the pending deque, the running list and the limit under
 * one mutex. addOperation() appends to pending and calls pump(), which moves operations into
 * running up to the limit and submits them; each task ends in finish(), which frees the slot and
 * pumps again. The condition variable `changed` wakes waitUntilAllOperationsAreFinished(). A
 * thread-local pointer records whose operation the current thread is running.
 */
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "Dispatch.h"
#include "ThreadPool.h"

namespace platform::dispatch {

namespace {
// The queue whose operation this thread runs now, if any.
thread_local const void* runningQueueState = nullptr;
}  // namespace

struct OperationQueue::State : std::enable_shared_from_this<State> {
    std::mutex mutex;
    std::condition_variable changed;
    int maxConcurrent;
    std::deque<std::shared_ptr<Operation>> pending;
    std::vector<std::shared_ptr<Operation>> running;

    explicit State(int max) : maxConcurrent(max) {}

    // Starts what the limit allows. Cancelled operations that had not started are finished unrun.
    void pump() {
        std::vector<std::shared_ptr<Operation>> start;
        std::vector<std::shared_ptr<Operation>> skipped;  // released outside the lock
        {
            std::lock_guard lock(mutex);
            // A negative limit means no limit; with limit 2, one running and three pending, one
            // operation starts.
            while (!pending.empty() && (maxConcurrent < 0 || running.size() < std::size_t(maxConcurrent))) {
                auto op = std::move(pending.front());
                pending.pop_front();
                if (op->cancelled_) {
                    op->finished_ = true;
                    // Skipped operations are released after the lock is dropped, as their
                    // destructors may run arbitrary code.
                    skipped.push_back(std::move(op));
                    continue;
                }
                running.push_back(op);
                start.push_back(std::move(op));
            }
            if (!skipped.empty()) changed.notify_all();
        }
        // Each task holds the State, so it stays valid even if the queue object is destroyed
        // first.
        auto self = shared_from_this();
        for (auto& op : start) {
            auto run = [self, op] {
                // The previous value is restored afterwards, so nested runs on one thread keep the
                // right outer queue.
                const void* outer = runningQueueState;
                runningQueueState = self.get();
                if (!op->isCancelled()) runBlock([&] { op->main(); });
                runningQueueState = outer;
                self->finish(op);
            };
            // Both callbacks end in finish(), so the operation leaves running whichever of them
            // the pool calls.
            ThreadPool::shared().submit({run, [self, op] { self->finish(op); }});
        }
    }

    void finish(const std::shared_ptr<Operation>& op) {
        {
            std::lock_guard lock(mutex);
            op->finished_ = true;
            // Only finish() removes from running, and each started operation reaches it once.
            running.erase(std::find(running.begin(), running.end(), op));
            changed.notify_all();
        }
        // Called after the lock is released because pump() takes the mutex itself; the freed slot
        // lets the next pending operation start.
        pump();
    }
};

OperationQueue::OperationQueue(int maxConcurrent) : state_(std::make_shared<State>(maxConcurrent)) {}

OperationQueue::~OperationQueue() {
    // An operation can end up releasing its own queue's owner (say, when the main queue has shut
    // down and refuses the hand-over): it cannot wait for itself. Its state outlives the queue.
    if (runningQueueState == state_.get()) return;
    waitUntilAllOperationsAreFinished();
}

void OperationQueue::setMaxConcurrentOperationCount(int n) {
    {
        std::lock_guard lock(state_->mutex);
        state_->maxConcurrent = n;
    }
    // Raising the limit starts waiting operations immediately.
    state_->pump();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

std::shared_ptr<Operation> OperationQueue::addOperation(Block block) {
    auto op = std::make_shared<BlockOperation>(std::move(block));
    addOperation(op);
    return op;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
    if (!op) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->pending.push_back(std::move(op));
    }
    state_->pump();
}

void OperationQueue::cancelAllOperations() {
    std::deque<std::shared_ptr<Operation>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        // Pending operations are finished without running; running ones are only flagged, and the
        // wait below still waits for them to end.
        dropped.swap(state_->pending);
        for (auto& op : dropped) {
            op->cancelled_ = true;
            op->finished_ = true;
        }
        for (auto& op : state_->running) op->cancelled_ = true;
        state_->changed.notify_all();
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(state_->mutex);
    // Returns once both pending and running are empty.
    ThreadPool::shared().blockingWait(
        lock, state_->changed, [&] { return state_->pending.empty() && state_->running.empty(); },
        "an operation queue");
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    // Counts running operations as well as waiting ones.
    return state_->pending.size() + state_->running.size();
}

}  // namespace platform::dispatch
