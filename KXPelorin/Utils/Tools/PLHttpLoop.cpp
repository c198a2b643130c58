/*
 * Runs every libcurl transfer of the process on one thread. add() queues an easy handle and its
 * callback under the mutex and wakes the thread. run() moves queued handles into the multi handle,
 * drives them and reports each finished one. stop(), registered with Dispatch's shutdown, sets the
 * flag, wakes the thread and joins it.
 */
#include "KXPelorin/Utils/Tools/PLHttpLoop.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"

namespace {

// The longest wait between two looks at the transfers, so that the end of the program is noticed
// within it even while libcurl has nothing to say (it calls progress once a second then).
constexpr int kStopCheckMs = 100;

}  // namespace

struct PLHttpLoop::State {
    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::pair<CURL*, Finished>> incoming;
    std::thread thread;
    CURLM* multi = nullptr;
    bool stopping = false;
};

PLHttpLoop& PLHttpLoop::shared() {
    static auto* loop = new PLHttpLoop;  // never destroyed, like its state
    return *loop;
}

PLHttpLoop::PLHttpLoop() : state_(new State) {
    state_->multi = curl_multi_init();
    state_->thread = std::thread([this] { run(); });
    // The thread lives outside the pool; it is stopped and joined with it.
    platform::dispatch::onShutdown([this] { stop(); });
}

void PLHttpLoop::add(CURL* easy, Finished finished) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping) {
            state_->incoming.emplace_back(easy, std::move(finished));
            state_->work.notify_one();
            // curl_multi_wakeup breaks off a curl_multi_poll in progress, so the new handle is
            // taken up at once rather than after up to kStopCheckMs.
            if (state_->multi) curl_multi_wakeup(state_->multi);
            return;
        }
    }
    // This runs outside the lock, so a callback that calls add() again cannot deadlock on the
    // mutex.
    finished(CURLE_ABORTED_BY_CALLBACK);
}

void PLHttpLoop::stop() {
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->work.notify_one();
        if (state_->multi) curl_multi_wakeup(state_->multi);
        thread.swap(state_->thread);
    }
    // The id check keeps a stop() reached on the loop thread from joining itself.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void PLHttpLoop::run() {
    std::map<CURL*, Finished> running;
    // Removes the handle from the map and from the multi handle before calling back, so the
    // callback gets its easy handle back. Unknown handles are ignored.
    auto finish = [&](CURL* easy, int code) {
        auto found = running.find(easy);
        if (found == running.end()) return;
        Finished finished = std::move(found->second);
        running.erase(found);
        curl_multi_remove_handle(state_->multi, easy);
        if (finished) finished(code);
    };
    for (;;) {
        std::deque<std::pair<CURL*, Finished>> added;
        bool stopping;
        {
            std::unique_lock lock(state_->mutex);
            // Nothing in flight: sleep until a transfer or the stop comes.
            state_->work.wait(lock, [&] { return state_->stopping || !state_->incoming.empty() || !running.empty(); });
            added.swap(state_->incoming);
            // Dispatch shutting down counts as stopping even before stop() has set the flag.
            stopping = state_->stopping || platform::dispatch::isShuttingDown();
        }
        for (auto& [easy, finished] : added) {
            // A handle the multi handle refuses is reported at once with CURLE_FAILED_INIT and
            // never runs.
            if (!state_->multi || curl_multi_add_handle(state_->multi, easy) != CURLM_OK) {
                if (finished) finished(CURLE_FAILED_INIT);
                continue;
            }
            running.emplace(easy, std::move(finished));
        }
        if (stopping) {
            while (!running.empty()) finish(running.begin()->first, CURLE_ABORTED_BY_CALLBACK);
            std::lock_guard lock(state_->mutex);
            // The thread returns only after stop() has set the flag. Until then, transfers added
            // during shutdown are aborted as they arrive.
            if (state_->stopping) return;
            continue;
        }
        int active = 0;
        if (curl_multi_perform(state_->multi, &active) != CURLM_OK) {
            PLLog::error("the HTTP loop failed; its transfers end");
            while (!running.empty()) finish(running.begin()->first, CURLE_FAILED_INIT);
            continue;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(state_->multi, &queued))
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        // Waits for socket activity for at most kStopCheckMs. With nothing running, the
        // condition-variable wait at the top does the waiting instead.
        if (!running.empty()) curl_multi_poll(state_->multi, nullptr, 0, kStopCheckMs, nullptr);
    }
}
