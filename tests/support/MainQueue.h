#pragma once

#include <chrono>
#include <functional>

namespace kxptest {

struct MainQueue {
    // Drains the main queue on this thread until `done()`; the real limit (scaled for the slow
    // passes) only fails a stuck test.
    static bool runUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds realLimit = std::chrono::seconds(20));
    // Runs what is queued now, and what that posts, without waiting for more.
    static void drain();
};

}  // namespace kxptest
