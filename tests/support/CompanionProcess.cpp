/*
 * Child bodies that post notifications over the session bus in step with the parent. Exit codes 10
 * to 13 mark the step that failed, so the parent's finish() shows where a child stopped.
 */
#include "support/CompanionProcess.h"

#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/Workspace.h"

using platform::DistributedNotificationCenter;
using platform::Workspace;

namespace kxptest {

// The answer is discarded; only the round trip through the bus matters.
void busRoundTrip() { Workspace::isRunning("com.orb.solvane.roundtrip"); }

int companionBody(ChildProcess& self, const std::vector<std::string>& names) {
    if (!self.awaitParent()) return 10;
    // Registers before telling the parent, so the name is owned by the time the parent looks.
    if (!Workspace::registerApplication(PLMacroDefines::trayBundleIdentifer(), {}, {})) return 11;
    self.tellParent();
    for (const auto& name : names) {
        if (!self.awaitParent()) return 12;
        if (!DistributedNotificationCenter::defaultCenter().post(name)) return 13;
        // Each post is followed by a round trip before the parent is told, so it has been routed
        // when the parent checks.
        busRoundTrip();
        self.tellParent();
    }
    // Keeps the child, and with it the bus name, alive until the parent closes the channel; the
    // result does not matter.
    self.awaitParent();
    return 0;
}

int impostorBody(ChildProcess& self, const std::vector<std::string>& names) {
    if (!self.awaitParent()) return 10;
    for (const auto& name : names)
        if (!DistributedNotificationCenter::defaultCenter().post(name)) return 11;
    busRoundTrip();
    self.tellParent();
    self.awaitParent();
    return 0;
}

}  // namespace kxptest
