#include <unistd.h>

#include <string>
#include <vector>

#include "KXPelorin/CoreServices/DataTrack/PLAppEventTrack.h"
#include "KXPelorinInstaller/InstallerProcess.h"
#include "KXPelorinInstaller/InstallerTool.h"
#include "PLLib/Utility/PLLibStartup.h"
#include "Platform/Dispatch.h"
#include "Platform/Layout.h"

int main(int argc, char** argv) {
    InstallerProcess::blockTerminationSignals();
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) InstallerProcess::useOwnHome(0);
    // This thread is the main thread; the wait runs the main queue's own loop here.
    platform::dispatch::mainLoopDriver();
    pllib::startUp(asRoot ? pllib::UserFolders::leave : pllib::UserFolders::prepare);
    // The machine being installed on, which dpkg may name through DPKG_ROOT.
    PLAppEventTrack::setSystemRoot(platform::Layout::systemRoot());
    InstallerProcess::watchTerminationSignals();

    const std::vector<std::string> arguments(argv, argv + argc);
    const int status = InstallerTool::main(arguments, InstallerProcess::standardOutput());

    pllib::shutDown();
    // A report still running is cancelled here rather than waited for.
    platform::dispatch::shutdown();
    return status;
}
