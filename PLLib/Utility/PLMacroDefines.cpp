/*
 * Keeps the process-wide edition flag and derives from it the bundle identifiers, the shared
 * defaults suite name and the inter-process notification names, each computed from the edition in
 * force when it is read. The key and notification name sets are built once, on first access, as
 * heap objects that are never destroyed. Changing the edition later leaves strings already read
 * with the old edition.
 */
#include "PLMacroDefines.h"

#include <atomic>

namespace {

// Atomic only so that a stray late reader on another thread is not a data race; the programs set
// it once at launch before their other threads start.
std::atomic<bool> appStoreVersion{true};

constexpr const char* appStoreMainIdentifier = "com.orb.solvane.store";
constexpr const char* websiteMainIdentifier = "com.orb.solvane.web";
constexpr const char* suiteIdentifier = "com.orb.solvane.group";
constexpr const char* developerTeamPrefix = "K7Q2M9X4ZT.";
constexpr const char* websiteSuitePrefix = "website.";

// The companion identifier is the edition's main identifier plus a suffix, "Tray" for the App
// Store edition and "tray" for the website edition.
std::string trayIdentifier(bool appStore) {
    return appStore ? std::string(appStoreMainIdentifier) + "Tray" : std::string(websiteMainIdentifier) + "tray";
}

}  // namespace

bool PLMacroDefines::isAppStoreVersion() {
    return appStoreVersion.load();
}

void PLMacroDefines::setIsAppStoreVersion(bool isAppStoreVersion) {
    appStoreVersion.store(isAppStoreVersion);
}

// A true flag means the website edition, so the stored App Store flag is its negation.
void PLMacroDefines::macroDefinesForWebsite(bool flag) {
    setIsAppStoreVersion(!flag);
}

std::string PLMacroDefines::mainBundleIdentifer() {
    return isAppStoreVersion() ? appStoreMainIdentifier : websiteMainIdentifier;
}

std::string PLMacroDefines::trayBundleIdentifer() {
    return trayIdentifier(isAppStoreVersion());
}

// Built from the constants alone, not from the flag: four entries, App Store main and companion
// first, then website main and companion.
std::vector<std::string> PLMacroDefines::allProgramIdentifiers() {
    return {appStoreMainIdentifier, trayIdentifier(true), websiteMainIdentifier, trayIdentifier(false)};
}

// App Store edition: the team prefix before the suite identifier; website edition: "website."
// before it.
std::string PLMacroDefines::userDefaultsSuiteName() {
    return std::string(isAppStoreVersion() ? developerTeamPrefix : websiteSuitePrefix) + suiteIdentifier;
}

const PLUserDefaultKey& PLMacroDefines::UserDefaultKey() {
    // Allocated with new and never deleted, so the reference stays valid for code that runs during
    // static destruction; the function-local static makes the first initialization thread-safe.
    static const PLUserDefaultKey* const instance = new PLUserDefaultKey();
    return *instance;
}

const PLIPCKey& PLMacroDefines::IPCKey() {
    static const PLIPCKey* const instance = new PLIPCKey();
    return *instance;
}

const PLNotificationName& PLMacroDefines::NotificationName() {
    static const PLNotificationName* const instance = new PLNotificationName();
    return *instance;
}

PLUserDefaultKey::PLUserDefaultKey()
    : UXPlan("HEIPStatus"),
      PrivacyStatus("PrivacyStatus"),
      FirstEnterAPP("FirstEnterAPP"),
      AutoStartTray("com.orb.solvaneTray.autoStart"),
      FirstLaunchAppTime("com.orb.solvane.firstlaunchtime"),
      AutoLaunchTrayApp("AutoLaunchApp"),
      FirstExitAPP("FirstExitAPP"),
      FirstManualExitAPP("FirstManualExitAPP"),
      AutoStarted("AutoStarted"),
      ManualAutoLaunch("ManualAutoLaunch"),
      LastTimeForLargeFileUsage("com.orb.solvane.lasttime.largefile"),
      GoToAppStoreEvalueteDate("GoToAppStoreEvalueteDate"),
      AppStoreEvalueted("AppStoreEvalueted"),
      currentLanguageKey("PLCurrentLanguageKey") {}

// Each name is rebuilt on every call from the current main identifier, so the two processes
// produce the same name only when both are set to the same edition.
std::string PLIPCKey::QuitTray() const {
    return PLMacroDefines::mainBundleIdentifer() + ".quit";
}

std::string PLIPCKey::ManualUpdateInTray() const {
    return PLMacroDefines::mainBundleIdentifer() + ".manualUpdateInTray";
}

std::string PLIPCKey::LanguageChanged() const {
    return PLMacroDefines::mainBundleIdentifer() + ".languageChanged";
}

// These three use the companion identifier instead of the main one.
std::string PLIPCKey::SceneCleanAppRemain() const {
    return PLMacroDefines::trayBundleIdentifer() + ".cleanAppRemain";
}

std::string PLIPCKey::SceneLowDiskSpace() const {
    return PLMacroDefines::trayBundleIdentifer() + ".lowDiskSpace";
}

std::string PLIPCKey::SceneLargeFileCheck() const {
    return PLMacroDefines::trayBundleIdentifer() + ".largeFileCheck";
}

PLNotificationName::PLNotificationName()
    : CleanJunkFiles("Solvnae.Notification.CleanJunkFiles"),
      CheckLargeFiles("Solvnae.Notification.CheckLargeFiles"),
      TaskForFilesRemoved("Solvnae.Notification.TaskForFilesRemoved"),
      LanguageChange("Solvnae.Notification.LanguageChanged") {}
