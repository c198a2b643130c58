#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Error.h"

namespace platform {

// Our programs and other applications as the session sees them. Each of our programs owns its
// identifier as a session-bus name and answers Activate() and Quit() on /com/orb/solvane/Application;
// a second start of a program activates the first and exits.
class Workspace {
public:
    using Handler = std::function<void()>;

    // Claims `identifier` for this process; the handlers run on the main queue when another
    // process calls activate() or terminate() for it. False when another process owns it (the
    // caller then activates that one and exits) or when there is no session bus.
    static bool registerApplication(const std::string& identifier, Handler onActivate, Handler onQuit);
    // Runs `handler` once when the session's bus goes away (the session has ended), on a thread of
    // the platform layer: it should only hand the news on, e.g. raise a termination signal.
    static void setSessionEndedHandler(Handler handler);
    // True when the owner of `identifier` received the request.
    static bool activate(const std::string& identifier);
    // A polite request to quit; true when it was delivered.
    static bool terminate(const std::string& identifier);
    // True when some process owns `identifier` (exact, case-sensitive).
    static bool isRunning(const std::string& identifier);

    // The bundle whose Info.plist carries `identifier`, looked for in the running bundle, the
    // bundles inside it (Contents/Library/LoginItems) and around it, and the application folders.
    // Both editions' identifiers of our two programs name the one bundle of that program.
    // Empty when there is none.
    static std::filesystem::path urlForApplication(const std::string& identifier);
    // Every bundle that carries `identifier`, in the order above; the first is urlForApplication's.
    static std::vector<std::filesystem::path> urlsForApplication(const std::string& identifier);
    // Where the companion's executable lies inside the outermost running bundle
    // (Contents/Library/LoginItems/KXPelorinMenu.app/Contents/MacOS/KXPelorinMenu), whether or not
    // it is there; empty for any other identifier or when no bundle runs.
    static std::filesystem::path expectedCompanionExecutable(const std::string& identifier);
    // Starts Contents/MacOS/<CFBundleExecutable> detached from this process. Without
    // `newInstance`, an instance that runs already is activated instead.
    static Result<void> launchApplication(const std::filesystem::path& bundlePath, bool newInstance = false);

    // Hands `url` to xdg-open; false for an empty URL, one that would read as an option, or
    // when xdg-open cannot be started.
    static bool openURL(const std::string& url);
    // Shows the item in the file manager, else opens the folder that holds it.
    static bool reveal(const std::filesystem::path& path);
    // file:// address of an absolute path, percent-encoded.
    static std::string fileURL(const std::filesystem::path& path);
};

}  // namespace platform
