#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Error.h"

class PLAppInfo;
class PLAppInfoLoadTask;
class PLTaskException;

// One step of a clean run: an application quit (0) or a file removed (1).
class PLUAppOptStep {
public:
    bool success = true;
    std::uint64_t optType = 0;
    std::string optDesc;
    std::optional<platform::Error> error;

    const std::string& description() const { return optDesc; }
};

// The older engine's entry point: forwards list loading to its loader and removes the selected
// files of records by the file manager, through the task core's scripts, or by its own clean run.
// Nothing here runs a file of the scripts folder or asks for administrator rights.
class PLUninstallerTask {
public:
    using AppList = std::vector<std::shared_ptr<PLAppInfo>>;
    using CleanReport = std::map<std::string, std::vector<std::shared_ptr<PLUAppOptStep>>>;
    // Null after a run in which everything went.
    using Completion = std::function<void(std::shared_ptr<PLTaskException>)>;
    using ReportCompletion = std::function<void(CleanReport, std::shared_ptr<PLTaskException>)>;
    // Quits the processes running from a bundle; how many were signalled.
    using Quitter = std::function<std::size_t(const std::filesystem::path& bundle)>;

    static constexpr const char* kEmptyRemoveDomain = "empty to remove for app uninstall";
    static constexpr std::int64_t kEmptyRemoveCode = 1000;

    static PLUninstallerTask& shared();
    PLUninstallerTask();

    const std::shared_ptr<PLAppInfoLoadTask>& appInfoLoadTask() const { return appInfoLoadTask_; }
    AppList loadAppListFromUserHomeDir();
    AppList loadAppListFromApplicationsDir();
    void loadAppListFromUserHomeDirWithCompletion(std::function<void(AppList)> completion);
    void loadAppListFromApplicationsDirWithCompletion(std::function<void(AppList)> completion);
    void loadAppRelatedFiles(const AppList& apps);
    void cancelTask();

    void uninstallApps(const AppList& apps, Completion completion);
    void scriptUninstallApps(const AppList& apps, Completion completion);
    void runCleanScript(const AppList& apps, ReportCompletion completion);
    bool installAppleScript(const std::string& name);
    // Write "auclean.sh" / "auquit.sh" into the scripts folder; false when it could not be written.
    bool createCleanShellScript(const AppList& apps);
    bool createQuitShellScript(const AppList& apps);
    void removeIconFromDock(const AppList& apps);
    void runQuitAppScript(const AppList& apps);

    // The scripts' text, every value one single-quoted word.
    static std::string cleanShellScript(const AppList& apps);
    static std::string quitShellScript(const AppList& apps);
    // The clean script's report lines ("<bundle id>--<type>**<path>") as steps per key.
    static CleanReport parseCleanReport(const std::string& text);

    void setQuitterForTesting(Quitter quitter);
    // Runs after the Dock's list was written; the Dock of this platform needs no restart.
    void setDockRestart(std::function<void()> restart);

private:
    std::shared_ptr<PLAppInfoLoadTask> appInfoLoadTask_;
    Quitter quitter_;
    std::function<void()> dockRestart_;
};
