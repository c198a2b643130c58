#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace kxptest {

// After this returns, the session bus has routed everything this process sent before it.
void busRoundTrip();

// Bodies for a ChildProcess standing in for the companion. `companionBody` claims the
// companion's bus name when told, then posts one name per turn; it stays the owner until the
// parent has checked. `impostorBody` posts all the names in one turn without owning that name.
int companionBody(ChildProcess& self, const std::vector<std::string>& names);
int impostorBody(ChildProcess& self, const std::vector<std::string>& names);

}  // namespace kxptest
