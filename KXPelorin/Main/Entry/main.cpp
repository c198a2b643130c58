/*
 * Starts the program through runProgram with AppDelegate. The start settings give the bundle
 * identifier, the name "KXPelorin" and the message for a second launch, and the withApplication
 * callback installs the folder prompt and the authorized alert presenter.
 */
#include "KXPelorin/Main/Common/PLAuthorizedAlertPresenter.h"
#include "KXPelorin/Main/Common/QtFolderPrompt.h"
#include "KXPelorin/Main/Entry/AppDelegate.h"
#include "KXPelorin/Main/Entry/ProgramMain.h"

int main(int argc, char** argv) {
    ProgramStart start;
    start.identifier = [] { return PLMacroDefines::mainBundleIdentifer(); };
    start.applicationName = QStringLiteral("KXPelorin");
    // The running instance shows its window.
    start.alreadyRunningMessage = "already running: the running instance was asked forward";
    start.withApplication = [] {
        installQtFolderPrompt();
        installAuthorizedAlertPresenter();
    };
    return runProgram<AppDelegate>(argc, argv, start);
}
