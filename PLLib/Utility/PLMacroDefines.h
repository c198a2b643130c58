#pragma once

#include <string>
#include <vector>

class PLUserDefaultKey;
class PLIPCKey;
class PLNotificationName;

// The constants every program must agree on: the edition, the identifiers, the shared suite and
// the names of keys and notifications that cross a component or a process.
class PLMacroDefines {
public:
    PLMacroDefines() = delete;

    // True selects the App Store edition (the value at load), false the website edition.
    static bool isAppStoreVersion();
    static void setIsAppStoreVersion(bool isAppStoreVersion);
    // True selects the website edition.
    static void macroDefinesForWebsite(bool flag);

    // Computed on every read from the current edition.
    static std::string mainBundleIdentifer();
    static std::string trayBundleIdentifer();
    static std::string userDefaultsSuiteName();
    // The main and companion identifiers of both editions, whichever is running.
    static std::vector<std::string> allProgramIdentifiers();

    // Created once on first access, never released.
    static const PLUserDefaultKey& UserDefaultKey();
    static const PLIPCKey& IPCKey();
    static const PLNotificationName& NotificationName();
};

// User-defaults key names.
class PLUserDefaultKey {
public:
    PLUserDefaultKey();

    const std::string UXPlan;
    const std::string PrivacyStatus;
    const std::string FirstEnterAPP;
    const std::string AutoStartTray;
    const std::string FirstLaunchAppTime;
    const std::string AutoLaunchTrayApp;
    const std::string FirstExitAPP;
    const std::string FirstManualExitAPP;
    const std::string AutoStarted;
    const std::string ManualAutoLaunch;
    const std::string LastTimeForLargeFileUsage;
    const std::string GoToAppStoreEvalueteDate;
    const std::string AppStoreEvalueted;
    const std::string currentLanguageKey;
};

// Names of the distributed notifications between the two applications. They follow the edition
// at every read: the first three travel to the companion and carry the main identifier, the last
// three travel back and carry the companion's.
class PLIPCKey {
public:
    std::string QuitTray() const;
    std::string ManualUpdateInTray() const;
    std::string LanguageChanged() const;
    std::string SceneCleanAppRemain() const;
    std::string SceneLowDiskSpace() const;
    std::string SceneLargeFileCheck() const;
};

// Names of in-process notifications of the main application.
class PLNotificationName {
public:
    PLNotificationName();

    const std::string CleanJunkFiles;
    const std::string CheckLargeFiles;
    const std::string TaskForFilesRemoved;
    const std::string LanguageChange;
};
