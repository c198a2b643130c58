#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileManager.h"
#include "Platform/UserScriptTask.h"

// Runs the program's own script files. Before each call a script is installed from the bundle's
// Resources/Scripts into the program's scripts folder when the copy there is missing or differs
// (atomically, under a lock our other processes take too, so a call running meanwhile always finds
// a whole copy), then one handler of the copy is called with a subroutine event. Every operation returns true when the call was started: its handler
// then runs once, on a global queue; on false the handler never runs. A removal (the remove and
// empty-Trash calls) holds the program's exit from the call until its handler has returned: the
// exit neither stops the script nor ends the wait for its answer.
class PLAppleScript {
public:
    using URL = std::filesystem::path;
    using CompletionHandler = platform::UserScriptTask::CompletionHandler;
    // One outcome per path, in the order given (see UserScriptTask::ItemsCompletionHandler).
    using ItemsCompletionHandler = platform::UserScriptTask::ItemsCompletionHandler;

    PLAppleScript() = delete;

    // The script files and their handlers.
    static constexpr const char* kRemoveFilesScript = "RemoveFiles.scpt";
    static constexpr const char* kApplicationScript = "Application.scpt";
    static constexpr const char* kMaintenanceScript = "Maintenance.scpt";
    static constexpr const char* kExecuteBashScript = "ExecuteBashScript.scpt";
    static constexpr const char* kAucleanScript = "auclean.scpt";
    static constexpr const char* kAuquitScript = "auquit.scpt";
    static constexpr const char* kRemoveFilesHandler = "remove_files";
    static constexpr const char* kRemoveFilesViaFinderHandler = "remove_files_via_finder";
    static constexpr const char* kRemoveFilesViaSystemEventsHandler = "remove_files_via_system_events";
    static constexpr const char* kEmptyTrashHandler = "empty_trash";
    static constexpr const char* kTerminateHandler = "terminate";
    static constexpr const char* kUpgradeHandler = "upgrade";
    static constexpr const char* kExecuteBashScriptHandler = "execute_bash_script";
    static constexpr const char* kRunScriptHandler = "runScript";

    // The scripts folder of the running program, created when missing; nothing when that fails.
    static std::optional<URL> systemScriptPath();
    // The folder plus `fileName`; empty when there is no folder or the name is not a plain file name.
    static URL systemScriptPathFor(const std::string& fileName);
    static std::optional<URL> bundleScriptPathFor(const std::string& fileName);
    static bool isScriptInSystemScriptPath(const std::string& fileName);

    static bool grantAccessToSystemScriptPath();
    static bool copyBundleScriptToSystemScriptPath(const std::string& fileName);
    static bool createExecutableScriptAtSystemScriptPath(const std::string& fileName, const std::string& content);
    static std::string stringFromArray(const std::vector<std::string>& array);

    // The subroutine event for `function` with `arguments` as its direct object.
    static platform::AppleEventDescriptor subroutineEvent(const std::string& function,
                                                          const platform::AppleEventDescriptor& arguments);
    static bool executeAppleScript(const std::string& script, const std::string& function,
                                   const platform::AppleEventDescriptor& arguments,
                                   CompletionHandler completionHandler);
    // The same for a handler that answers each item of its one list argument.
    static bool executeAppleScriptForItems(const std::string& script, const std::string& function,
                                           const platform::AppleEventDescriptor& arguments,
                                           ItemsCompletionHandler completionHandler);

    static bool removeFiles(const std::vector<std::string>& paths, CompletionHandler completionHandler);
    static bool removeFilesViaFinder(const std::vector<std::string>& paths, CompletionHandler completionHandler);
    // The same two calls with each path's own outcome: a path already gone counts as removed.
    static bool removeFilesWithResults(const std::vector<std::string>& paths,
                                       ItemsCompletionHandler completionHandler);
    // "remove_files" for what a scan listed: each path goes only while it is still the item the
    // scan saw (a file never leads to removing a folder), as the user and then as administrator.
    static bool removeScannedFilesWithResults(const std::vector<std::string>& paths,
                                              const std::vector<std::optional<platform::ItemIdentity>>& identities,
                                              ItemsCompletionHandler completionHandler);
    // The same two calls with the scan's whole record of each path: each is opened from the folder
    // its scan started at (resolved then), no link below it followed.
    static bool removeRecordedFilesWithResults(const std::vector<std::string>& paths,
                                               const std::vector<std::optional<platform::removal::Record>>& records,
                                               ItemsCompletionHandler completionHandler);
    static bool removeRecordedFilesViaFinderWithResults(
        const std::vector<std::string>& paths, const std::vector<std::optional<platform::removal::Record>>& records,
        ItemsCompletionHandler completionHandler);
    static bool removeFilesViaFinderWithResults(const std::vector<std::string>& paths,
                                                ItemsCompletionHandler completionHandler);
    // "remove_files_via_finder" for what a scan listed: each path moves to the Trash only while it
    // is still the item the scan saw.
    static bool removeScannedFilesViaFinderWithResults(
        const std::vector<std::string>& paths, const std::vector<std::optional<platform::ItemIdentity>>& identities,
        ItemsCompletionHandler completionHandler);
    static bool removeFilesViaSystemEvents(const std::vector<std::string>& paths, CompletionHandler completionHandler);
    static bool emptyTrash(CompletionHandler completionHandler);
    // Quits the applications running from these bundles (absolute paths of ".app" folders, also
    // once removed): exactly the processes whose executable lies inside one.
    static bool terminateApps(const std::vector<std::string>& bundlePaths, CompletionHandler completionHandler);
    // Downloads, checks and installs an update, quitting the `terminate` programs first. It outlives
    // this program's exit (UserScriptTask::setOutlivesProgram), since that program may be among them.
    static bool upgradeTo(const std::string& url, const std::string& withName,
                          const std::optional<std::string>& withHash,
                          const std::optional<std::vector<std::string>>& terminate,
                          CompletionHandler completionHandler);
    static bool executeBashScript(const std::string& fileName, const std::string& withPromptMessage,
                                  CompletionHandler completionHandler);
};
