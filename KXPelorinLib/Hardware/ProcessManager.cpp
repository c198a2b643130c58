/*
 * Keeps a table of per-process statistics view models keyed by pid. Running-application change
 * reports fill the table, while the sampling loop and topNProcesses read it. The table and its
 * mutex sit behind shared pointers created once in the constructor, and every change to the table
 * runs under lock(). Each registerObservation pushes one observer token onto a stack, and each
 * unregisterObservation pops the newest, under a mutex of their own.
 */
#include "ProcessManager.h"

#include <algorithm>

#include "ProcessStatisticsModel.h"
#include "ProcessStatisticsViewModel.h"

namespace {

const std::string runningApplicationsKeyPath = "runningApplications";

}  // namespace

ProcessManager& ProcessManager::sharedInstance() {
    static ProcessManager* instance = new ProcessManager();
    return *instance;
}

ProcessManager::ProcessManager()
    : lock_(std::make_shared<std::mutex>()), processes_(std::make_shared<std::map<pid_t, ViewModelPtr>>()) {}

void ProcessManager::registerObservation(platform::RunningApplications& workspace) {
    // Registered before the initial report arrives, so an unregister racing with it finds it.
    std::lock_guard registrations(registrationsMutex_);
    const auto token = workspace.addObserver(
        [this](const platform::RunningApplications::Change& change) {
            observeValueForKeyPath(runningApplicationsKeyPath, change);
        },
        true);
    // Keeps the workspace together with its token, so unregistering removes exactly the observer
    // that was added, from the object it was added to.
    registrations_.emplace_back(&workspace, token);
}

void ProcessManager::unregisterObservation() {
    std::lock_guard registrations(registrationsMutex_);
    if (registrations_.empty()) return;
    // Removes the most recent registration first. With none left, the call does nothing.
    const auto [workspace, token] = registrations_.back();
    registrations_.pop_back();
    workspace->removeObserver(token);
}

void ProcessManager::observeValueForKeyPath(const std::string& keyPath,
                                            const platform::RunningApplications::Change& change) {
    if (keyPath != runningApplicationsKeyPath) return;
    std::lock_guard guard(lock());
    const int kind = static_cast<int>(change.kind);
    // Kinds 1 and 2 add the listed applications and kind 3 removes them. Any other kind leaves the
    // table unchanged.
    if (kind == 1 || kind == 2) {
        for (const auto& application : change.newValue) {
            // Only applications with the regular activation policy get an entry. A pid reported
            // again gets a fresh view model in place of its old one.
            if (!application || application->activationPolicy() != platform::ActivationPolicy::regular) continue;
            auto viewModel = std::make_shared<ProcessStatisticsViewModel>();
            // The first sample carries the application, so a later removal can tell whose entry
            // this is. One update takes a first reading before the entry goes into the table.
            if (auto initial = std::dynamic_pointer_cast<ProcessStatisticsModel>(viewModel->statistics()))
                initial->application = application;
            viewModel->update();
            processes()[application->processIdentifier()] = viewModel;
        }
    } else if (kind == 3) {
        for (const auto& application : change.oldValue) {
            if (!application) continue;
            const auto entry = processes().find(application->processIdentifier());
            if (entry == processes().end()) continue;
            // An entry whose sample is missing or carries no application is always removed.
            const auto current = std::dynamic_pointer_cast<ProcessStatisticsModel>(entry->second->statistics());
            // A pid already taken over by a newer application keeps that application's entry.
            if (current && current->application && current->application != application) continue;
            entry->second->dropPreviousStatistics();
            processes().erase(entry);
        }
    }
}

std::vector<ProcessManager::ViewModelPtr> ProcessManager::topNProcesses(std::size_t n,
                                                                        const FilterPredicate& filterPredicate,
                                                                        const Comparator& sortBy) {
    std::vector<ViewModelPtr> all;
    {
        std::lock_guard guard(lock());
        all.reserve(processes().size());
        for (const auto& [pid, viewModel] : processes())
            all.push_back(viewModel);
    }
    // Filtered and sorted on copies of the figures: the sampling loop may update the live entries
    // meanwhile, and a comparator whose answers change during a sort breaks the sort.
    std::vector<std::pair<ViewModelPtr, ViewModelPtr>> passed;  // snapshot, live entry
    for (const auto& viewModel : all) {
        auto snapshot = viewModel->snapshot();
        // A null predicate keeps every entry.
        if (!filterPredicate || filterPredicate(snapshot)) passed.emplace_back(std::move(snapshot), viewModel);
    }
    if (sortBy)
        std::stable_sort(passed.begin(), passed.end(),
                         [&sortBy](const auto& a, const auto& b) { return sortBy(a.first, b.first); });
    std::vector<ViewModelPtr> top;
    // Returns at most n live entries, so an n of 0 gives an empty list. Without a comparator, the
    // entries come in ascending pid order, the table's order, which the stable sort would also
    // keep for ties.
    for (std::size_t i = 0; i < passed.size() && i < n; ++i) top.push_back(passed[i].second);
    return top;
}
