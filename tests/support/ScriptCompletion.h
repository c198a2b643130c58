/*
 * Collects the completion of a script call for a test. handler() returns a callback that, under
 * the mutex, counts the call, stores its arguments and wakes the waiters. wait() blocks until at
 * least one call has arrived or a scaled real-time limit passes. Each callback holds `this`, so
 * the collector must outlive every handler it gave out.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "Platform/Dispatch.h"
#include "Platform/Error.h"
#include "Platform/UserScriptTask.h"
#include "support/RealTimeWait.h"

namespace kxptest {

// Collects the completion of a script call; waits with a real limit only to end a stuck test.
struct ScriptCompletion {
    std::mutex mutex;
    std::condition_variable changed;
    // Counts calls so a test can see a handler that ran more than once; each later call overwrites
    // the stored values.
    int calls = 0;
    bool onMainThread = true;  // until a call says otherwise
    std::optional<platform::AppleEventDescriptor> result;
    std::optional<platform::Error> error;

    platform::UserScriptTask::CompletionHandler handler() {
        return [this](std::optional<platform::AppleEventDescriptor> r, std::optional<platform::Error> e) {
            std::lock_guard lock(mutex);
            ++calls;
            // Holds the thread of the latest call only.
            onMainThread = platform::dispatch::isMainThread();
            result = std::move(r);
            error = std::move(e);
            changed.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        // The predicate covers a call that came before the wait and any spurious wakeup; the
        // result is false only on timeout with no call.
        return changed.wait_for(lock, scaled(std::chrono::seconds(20)), [this] { return calls > 0; });
    }
};

// The same for a call answered item by item.
struct ItemsCompletion {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    platform::UserScriptTask::ItemResults results;
    std::optional<platform::Error> error;

    platform::UserScriptTask::ItemsCompletionHandler handler() {
        return [this](platform::UserScriptTask::ItemResults r, std::optional<platform::Error> e) {
            std::lock_guard lock(mutex);
            ++calls;
            results = std::move(r);
            error = std::move(e);
            changed.notify_all();
        };
    }
    bool wait(std::chrono::seconds realLimit = std::chrono::seconds(20)) {
        // Same rules as ScriptCompletion::wait, with a limit the caller may raise.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, scaled(realLimit), [this] { return calls > 0; });
    }
};

}  // namespace kxptest
