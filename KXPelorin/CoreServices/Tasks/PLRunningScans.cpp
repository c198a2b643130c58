/*
 * Keeps a process-wide map from id to cancel callback. add stores a callback and returns a
 * shared_ptr whose deleter erases the entry. cancelAll raises the exiting flag, copies the
 * callbacks under the lock, runs them outside it and then stops every metadata query.
 */
#include "KXPelorin/CoreServices/Tasks/PLRunningScans.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/MetadataQuery.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::function<void()>> cancels;
};

Registry& registry() {
    static auto* instance = new Registry;  // never destroyed: registrations may end during exit
    return *instance;
}

std::atomic<bool> exitingNow{false};

}  // namespace

PLRunningScans::Registration PLRunningScans::add(std::function<void()> cancel) {
    auto& r = registry();
    std::uint64_t id;
    {
        std::lock_guard lock(r.mutex);
        // Pre-increment makes the first id 1, and ids are not reused, so a late deleter can only
        // erase its own entry.
        id = ++r.next;
        r.cancels.emplace(id, std::move(cancel));
    }
    // A shared_ptr with a null pointer still runs its deleter when the last copy is released,
    // which ends the registration.
    return Registration(static_cast<void*>(nullptr), [id](void*) {
        auto& r = registry();
        // Declared before the guard so that, as destructors run in reverse order, it is destroyed
        // after the mutex is unlocked.
        std::function<void()> released;  // destroyed outside the lock
        std::lock_guard lock(r.mutex);
        auto found = r.cancels.find(id);
        if (found == r.cancels.end()) return;
        released = std::move(found->second);
        r.cancels.erase(found);
    });
}

void PLRunningScans::cancelAll() {
    // Set before any cancel runs, so exiting() is already true inside the callbacks.
    exitingNow = true;
    std::vector<std::function<void()>> cancels;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& [id, cancel] : r.cancels) cancels.push_back(cancel);
    }
    // Called outside the lock, so a cancel that releases its own registration can relock the
    // non-recursive mutex without deadlock.
    for (const auto& cancel : cancels)
        if (cancel) cancel();
    // The searches of the scans that have no cancel of their own (application discovery, related files).
    platform::MetadataQuery::stopAllForExit();
}

bool PLRunningScans::exiting() { return exitingNow; }
