#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KXPelorinLib/Hardware/HostFixture.h"
#include "KXPelorinLib/Hardware/ProcessManager.h"
#include "Platform/RunningApplications.h"

namespace kxptest {

// Puts applications with these names into the shared process table, the later ones with more
// resident memory, all read from a fixture /proc.
inline void fillProcessTable(HostFixture& host, const std::vector<std::string>& entries) {
    auto& manager = ProcessManager::sharedInstance();
    {
        std::lock_guard lock(manager.lock());
        manager.processes().clear();
    }
    platform::RunningApplications::Change change;
    change.kind = platform::RunningApplications::ChangeKind::insertion;
    pid_t pid = 1000;
    for (const auto& name : entries) {
        platform::RunningApplication::Description d;
        d.processIdentifier = ++pid;
        d.localizedName = name;
        d.startTime = 1000;
        host.process(pid, "app", 0, 0, 1000, pid);
        change.newValue.push_back(std::make_shared<platform::RunningApplication>(d, host.tree().root()));
    }
    manager.observeValueForKeyPath("runningApplications", change);
}

}  // namespace kxptest
