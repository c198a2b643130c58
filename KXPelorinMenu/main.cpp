#include <cstdlib>

#include "KXPelorin/Main/Entry/ProgramMain.h"
#include "KXPelorinMenu/AppDelegate.h"

int main(int argc, char** argv) {
    ProgramStart start;
    start.identifier = [] { return PLMacroDefines::trayBundleIdentifer(); };
    start.applicationName = QStringLiteral("KXPelorinMenu");
    start.alreadyRunningMessage = "companion already running: the running instance was asked forward";
    // Windows placed by the program (popover, panels) need X; Wayland only when there is no X.
    start.beforeStart = [] { setenv("QT_QPA_PLATFORM", "xcb;wayland", 0); };
    return runProgram<menu::AppDelegate>(argc, argv, start);
}
