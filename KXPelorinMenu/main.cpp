/*
 * Starts the tray companion through the shared program runner, with its own identifier, name,
 * already-running message and menu::AppDelegate.
 */
#include "KXPelorin/Main/Entry/ProgramMain.h"
#include "KXPelorinMenu/AppDelegate.h"

int main(int argc, char** argv) {
    ProgramStart start;
    start.identifier = [] { return PLMacroDefines::trayBundleIdentifer(); };
    start.applicationName = QStringLiteral("KXPelorinMenu");
    start.alreadyRunningMessage = "companion already running: the running instance was asked forward";
    return runProgram<menu::AppDelegate>(argc, argv, start);
}
