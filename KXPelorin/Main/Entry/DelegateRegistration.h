#pragma once

#include <string>

#include "Platform/Workspace.h"

// Claims `identifier` for the program whose delegate is `Delegate`: another process's activate()
// and terminate() reach the shared delegate, when there is one.
template <typename Delegate>
bool registerDelegate(const std::string& identifier) {
    return platform::Workspace::registerApplication(
        identifier,
        [] {
            if (Delegate* delegate = Delegate::shared()) delegate->activateFromOutside();
        },
        [] {
            if (Delegate* delegate = Delegate::shared()) delegate->terminate();
        });
}
