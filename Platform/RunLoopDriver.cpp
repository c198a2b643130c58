#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "Dispatch.h"
#include "ThreadPool.h"

namespace platform::dispatch {

namespace {

// runUntil re-checks its condition this often while nothing is posted, since tests let workers
// flip it directly.
constexpr auto pollInterval = std::chrono::milliseconds(5);

}  // namespace

struct RunLoopDriver::State {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Block> queue;
    std::vector<bool> quitRequested;  // one entry per running level, innermost last

    // Blocks wait here without any deadline: timers reach the loop as posts from the clock.
    // A real limit only bounds runUntil.
    bool run(const std::function<bool()>& done, std::optional<std::chrono::steady_clock::time_point> realLimit) {
        std::size_t level;
        {
            std::lock_guard lock(mutex);
            level = quitRequested.size();
            quitRequested.push_back(false);
        }
        for (;;) {
            if (done && done()) break;
            Block block;
            {
                std::unique_lock lock(mutex);
                if (quitRequested[level]) break;
                if (queue.empty()) {
                    if (realLimit) {
                        auto now = std::chrono::steady_clock::now();
                        if (now >= *realLimit) break;
                        posted.wait_until(lock, std::min(*realLimit, now + pollInterval));
                    } else {
                        posted.wait(lock);
                    }
                    continue;
                }
                block = std::move(queue.front());
                queue.pop_front();
            }
            runBlock(block);
        }
        std::lock_guard lock(mutex);
        quitRequested.pop_back();
        return done && done();
    }
};

RunLoopDriver::RunLoopDriver() : state_(std::make_unique<State>()) {}

RunLoopDriver::~RunLoopDriver() {
    std::deque<Block> dropped;  // unrun blocks go outside the lock: dropping one may post another
    std::unique_lock lock(state_->mutex);
    dropped.swap(state_->queue);
    lock.unlock();
    dropped.clear();
}

void RunLoopDriver::post(Block block) {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(block));
    state_->posted.notify_all();
}

void RunLoopDriver::runNested(const std::function<bool()>& done) { state_->run(done, std::nullopt); }

void RunLoopDriver::quit() {
    std::lock_guard lock(state_->mutex);
    if (!state_->quitRequested.empty()) state_->quitRequested.back() = true;
    state_->posted.notify_all();
}

bool RunLoopDriver::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
    return state_->run(done, std::chrono::steady_clock::now() + realLimit);
}

std::size_t RunLoopDriver::drain() {
    std::size_t ran = 0;
    for (;;) {
        Block block;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) return ran;
            block = std::move(state_->queue.front());
            state_->queue.pop_front();
        }
        runBlock(block);
        ++ran;
    }
}

}  // namespace platform::dispatch
