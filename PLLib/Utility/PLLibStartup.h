#pragma once

namespace pllib {

enum class UserFolders { prepare, leave };

// Called at the top of each program's main (and by the test main): failures inside the platform
// layer go to the log from then on, and (unless left) the user's Trash folders exist.
void startUp(UserFolders userFolders = UserFolders::prepare);
// Called at exit before Dispatch stops: every line logged so far reaches its file.
void shutDown();

}  // namespace pllib
