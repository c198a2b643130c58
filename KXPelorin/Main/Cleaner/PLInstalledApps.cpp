/*
 * Keeps one process-wide PLInstalledApps behind a mutex, where setShared can swap it. The base
 * search does no searching of its own and only reports the stored list.
 */
#include "KXPelorin/Main/Cleaner/PLInstalledApps.h"

#include <mutex>

#include "Platform/Dispatch.h"

namespace {

std::mutex sharedMutex;

// As a function-local static, the slot is made with an empty instance on first use.
std::shared_ptr<PLInstalledApps>& sharedSlot() {
    static std::shared_ptr<PLInstalledApps> apps = std::make_shared<PLInstalledApps>();
    return apps;
}

}  // namespace

void PLInstalledApps::startSearch(Completion completion) {
    // No search of our own: the list stays as it is.
    if (!completion) return;
    // The results are copied when the call is made, so a later setResults does not change what the
    // completion receives.
    platform::dispatch::mainQueue()->async([completion = std::move(completion), results = results()] {
        completion(results);
    });
}

std::shared_ptr<PLInstalledApps> PLInstalledApps::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedSlot();
}

void PLInstalledApps::setShared(std::shared_ptr<PLInstalledApps> apps) {
    std::lock_guard lock(sharedMutex);
    // A null argument puts a fresh empty instance in the slot, so shared() never returns null.
    sharedSlot() = apps ? std::move(apps) : std::make_shared<PLInstalledApps>();
}
