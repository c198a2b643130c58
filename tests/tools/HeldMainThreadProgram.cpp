// A program run as ours are (runProgram), whose main thread looks up the path in KXP_HELD_PATH:
// on a share that stopped answering, the main thread is held there as a lookup of a path the user
// picked would hold it. Once its loop runs, or with KXP_HELD_AT_START before the loop's first
// turn, as a start-up lookup would. With KXP_HELD_STATE_HOME its log goes to that state folder;
// with KXP_HELD_REMOVAL a removal inside it is under way from the start, and never ends.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "KXPelorin/Main/Entry/ProgramMain.h"
#include "PLLib/Logs/PLLog.h"
#include "Platform/Dispatch.h"
#include "Platform/ExitHolds.h"

namespace {

void lookUp() {
    const char* path = std::getenv("KXP_HELD_PATH");
    if (!path) return;
    PLLog::info(std::string("held program: looking up ") + path);
    PLLog::flush();
    struct stat status {};
    ::stat(path, &status);
    PLLog::info("held program: the lookup ended");
}

class HeldDelegate {
public:
    // No other instance is looked for on the bus.
    static bool registerApplication() { return true; }

    void applicationDidFinishLaunching() {
        if (std::getenv("KXP_HELD_REMOVAL")) {
            static const platform::dispatch::ExitHold removal;
            platform::dispatch::nameExitHold(removal, "the held removal");
            PLLog::info("held program: a removal under way");
        }
        if (std::getenv("KXP_HELD_AT_START"))
            lookUp();
        else
            QTimer::singleShot(0, [] { lookUp(); });
    }
    void applicationWillTerminate() {}
    void terminateAtOnce(int signalNumber) {
        PLLog::info("termination signal " + std::to_string(signalNumber) + ": the loop took it");
        QCoreApplication::exit(0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ProgramStart start;
    start.identifier = [] { return std::string("com.kxpelorin.test.HeldMainThreadProgram"); };
    start.applicationName = QStringLiteral("HeldMainThreadProgram");
    start.alreadyRunningMessage = "held program: already running";
    start.beforeStart = [] {
        preferX11Platform();
        if (const char* state = std::getenv("KXP_HELD_STATE_HOME")) ::setenv("XDG_STATE_HOME", state, 1);
    };
    return runProgram<HeldDelegate>(argc, argv, start);
}
