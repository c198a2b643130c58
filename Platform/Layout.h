#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class LayoutKind { macos, linux };

// Every well-known location of the system, one per path getter of the shared framework.
enum class Location {
    userHome, libraryURL, userApplicationsURL, downloadsURL, documentsURL, desktopURL, userLibraryURL,
    userCaches, allUsersCaches, darwinUserCaches, userTempPath, sandboxContainer,
    derivedData, xcodeSupportURL, XCPGDevicesURL, archives, moduleCache, xcodeDocumentationCache,
    llvmModuleCache, llvmUserModuleCache, iOSDeviceSupport, tvOSDeviceSupport, watchOSDeviceSupport,
    macOSDeviceSupport, iOSDeviceLogs, xcodeInstalls, coreSimulatorURL, coreSimulatorCachesURL,
    systemCoreSimulatorURL, chromeCache, chromeDefault, safariCache, safariLibrary, safariHistoryConfig,
    safariHistoryIndex, safariDownload, firefoxCache, systemApplicationURL,
    applicationsURL, deletedUsersURL, managedPreferences, localPreferences, localLogs, aslLogs, privateLogs,
    privilegedHelperTools, diagnosticsLogs, diagnosticsMessagesLogs, uuidTextLogs, coresymbolicationdCaches,
    allUsersPrefPanesURL, systemPrefPanesURL, allUsersScriptingAdditionsURL, systemLaunchAgentsPath,
    systemCoreLaunchAgentsPath, launchDaemonsPath, systemCoreLaunchDemonsPath, safariExtensionsURL,
    localKextURL, systemKextURL, systemReceiptsURL,
    userMobileDocuments, defaultGoogleDriveURL, userPreferences, userManagedPreferences, userLogs, gradleCaches,
    userPrefPanesURL, userScriptingAdditionsURL, launchAgentsPath, sandboxGroupContainer, systemTrash,
    mailPluginsURL, userSafariExtensionsURL, picturesURL, moviesURL, mobileBackupsURL,
    // Media-library preference files (the getters read them).
    iAppsPreferences, iAppsContainerPreferences, photosPreferences, iTunesPreferences,
};

enum class LocationList { libraryPaths, applicationSupportPaths, preferences, iCloudTrashes };

// The two folder layouts of the system: `macos` holds the original locations, `linux` the Linux
// counterpart or nothing. Absolute system locations resolve under the system root; an empty
// result means "no such place here" and anything derived from it stays empty.
class Layout {
public:
    static LayoutKind kind();  // setting LAYOUT
    static std::filesystem::path systemRoot();  // KXP_SYSTEM_ROOT, else "/"
    // An absolute location of the original layout placed under the system root.
    static std::filesystem::path underRoot(const std::filesystem::path& absolute);
    // `base` / `relative`, or empty when `base` is empty: a path built on a missing place stays missing.
    static std::filesystem::path derive(const std::filesystem::path& base, const std::filesystem::path& relative);

    static bool isSandboxed();  // APP_SANDBOX_CONTAINER_ID set and non-empty
    // The home the platform reports: the container's data folder in the emulated sandbox.
    static std::filesystem::path platformHome();
    // The user's own home ($HOME, else the user record), also in the sandbox.
    static std::filesystem::path realHome();
    static std::string userName();
    // Identifier of the sandbox container (the main bundle's identifier).
    static void setContainerIdentifier(const std::string& identifier);
    static std::string containerIdentifier();

    static std::filesystem::path location(Location which);
    static std::vector<std::filesystem::path> locations(LocationList which);

    // Folders of the layer itself.
    static std::filesystem::path userDefaultsFolder();
    static std::filesystem::path scriptsFolder(const std::string& bundleIdentifier);
    static std::filesystem::path logRoot();  // the program's log folder goes below it
    static std::filesystem::path configurationStore();
    static std::filesystem::path profilerCache(const std::string& bundleIdentifier);
    // Where the Trash keeps its entries ("files/" of the freedesktop Trash, or ~/.Trash).
    static std::filesystem::path trashFiles();
    // "/Users" and "~" of rule files.
    static std::filesystem::path usersFolder();
    // The system folders a scan never enters when it starts above them: the system's own files,
    // whose removal fails or breaks the system.
    static std::vector<std::filesystem::path> scanExcludedFolders();

    // XDG base and user folders, with their defaults. A value with ".." is taken as the kernel
    // reads it (links before the ".." resolved), and judged so.
    static std::filesystem::path xdgCacheHome();
    static std::filesystem::path xdgConfigHome();
    static std::filesystem::path xdgDataHome();
    static std::filesystem::path xdgStateHome();
    // "DESKTOP", "DOWNLOAD", "DOCUMENTS", "PICTURES", "VIDEOS", … from user-dirs.dirs; empty when unset
    // or at or above the home (judged as the base folders are).
    static std::filesystem::path xdgUserDir(const std::string& name);
};

}  // namespace platform
