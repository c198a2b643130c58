#pragma once

#include <functional>
#include <memory>

// The scans under way in this process, so that quitting ends them all before the work pool stops:
// a scan left running would hold the exit until it is done, and one waiting for queued work for ever.
class PLRunningScans {
public:
    // The registration ends when the last copy is released (on any thread).
    using Registration = std::shared_ptr<void>;

    // `cancel` must return at once; it runs on the thread that calls cancelAll().
    static Registration add(std::function<void()> cancel);
    // The program quits: every registered scan is cancelled and every metadata query stopped; no
    // scan or query starts afterwards.
    static void cancelAll();
    static bool exiting();
};
