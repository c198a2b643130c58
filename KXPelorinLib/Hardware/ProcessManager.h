#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/RunningApplications.h"

class ProcessStatisticsViewModel;

// The table of the user's running regular applications, one process view model each. It
// follows the running applications while observation is registered.
class ProcessManager {
public:
    using ViewModelPtr = std::shared_ptr<ProcessStatisticsViewModel>;
    using FilterPredicate = std::function<bool(const ViewModelPtr&)>;
    // True when the first view model goes before the second.
    using Comparator = std::function<bool(const ViewModelPtr&, const ViewModelPtr&)>;

    static ProcessManager& sharedInstance();

    // Guards `processes`. Not recursive: nothing called under it may take it again. Each entry
    // guards its own figures.
    std::mutex& lock() { return *lock_; }
    // Read or change only while holding `lock`.
    std::map<pid_t, ViewModelPtr>& processes() { return *processes_; }

    // Starts following `workspace` (the system's list by default); it reports its current
    // list at once.
    void registerObservation(platform::RunningApplications& workspace = platform::RunningApplications::shared());
    // Removes the latest registration.
    void unregisterObservation();
    void observeValueForKeyPath(const std::string& keyPath, const platform::RunningApplications::Change& change);

    // At most n view models that pass the predicate, in the comparator's order. The predicate
    // and the comparator see copies of the entries' figures taken once; the live entries are
    // handed out.
    std::vector<ViewModelPtr> topNProcesses(std::size_t n, const FilterPredicate& filterPredicate,
                                            const Comparator& sortBy);

    ProcessManager();
    ProcessManager(const ProcessManager&) = delete;
    ProcessManager& operator=(const ProcessManager&) = delete;

private:
    std::shared_ptr<std::mutex> lock_;
    std::shared_ptr<std::map<pid_t, ViewModelPtr>> processes_;
    std::mutex registrationsMutex_;
    std::vector<std::pair<platform::RunningApplications*, platform::RunningApplications::ObserverToken>> registrations_;
};
