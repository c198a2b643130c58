#pragma once

namespace pllib {

// Called at the top of each program's main (and by the test main): failures inside the platform
// layer go to the log from then on, and the user's Trash folders exist.
void startUp();
// Called at exit before Dispatch stops: every line logged so far reaches its file.
void shutDown();

}  // namespace pllib
