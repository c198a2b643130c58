#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Layout.h"

// The well-known folders the system scans, cleans and watches, taken from the folder layout.
// An empty path means "no such place here". Sandbox-aware, developer-tool and browser values are
// kept once computed (an empty result is computed again on the next read); the others are
// computed on every call. Callers asking at once may each compute a value, without waiting for
// each other; all get the first one kept. In the sandbox every user folder is built on the
// user's real home, never on the container.
class PLFilePaths {
public:
    using Path = std::filesystem::path;
    using PathList = std::vector<std::filesystem::path>;

    static PLFilePaths& shared();

    virtual ~PLFilePaths() = default;
    PLFilePaths(const PLFilePaths&) = delete;
    PLFilePaths& operator=(const PLFilePaths&) = delete;

    // APP_SANDBOX_CONTAINER_ID set and non-empty, asked on every call.
    bool isSandboxed() const;

    // Sandbox-aware, cached.
    Path userHome();
    Path libraryURL();
    Path userApplicationsURL();
    Path downloadsURL();
    Path documentsURL();
    Path desktopURL();
    Path userLibraryURL();
    PathList libraryPaths();
    PathList applicationSupportPaths();
    Path userCaches();
    Path allUsersCaches();
    Path darwinUserCaches();
    std::string userTempPath();
    PathList iCloudTrashes();

    // Fixed locations.
    Path applicationsURL();
    Path systemApplicationURL();
    Path deletedUsersURL();
    Path managedPreferences();
    Path localPreferences();
    Path localLogs();
    Path aslLogs();
    Path privateLogs();
    Path privilegedHelperTools();
    Path diagnosticsLogs();
    Path diagnosticsMessagesLogs();
    Path uuidTextLogs();
    Path coresymbolicationdCaches();
    Path allUsersPrefPanesURL();
    Path systemPrefPanesURL();
    Path allUsersScriptingAdditionsURL();
    Path systemLaunchAgentsPath();
    Path systemCoreLaunchAgentsPath();
    Path launchDaemonsPath();
    Path systemCoreLaunchDemonsPath();
    Path safariExtensionsURL();
    Path localKextURL();
    Path systemKextURL();
    Path systemReceiptsURL();

    // Home-relative, computed on every call.
    Path userMobileDocuments();
    Path defaultGoogleDriveURL();
    Path userPreferences();
    Path userManagedPreferences();
    Path userLogs();
    Path gradleCaches();
    Path userPrefPanesURL();
    Path userScriptingAdditionsURL();
    Path launchAgentsPath();
    Path sandboxContainer();
    Path sandboxGroupContainer();
    // In the linux layout reading it also creates the Trash's files/ and info/ folders.
    Path systemTrash();
    Path mailPluginsURL();
    Path userSafariExtensionsURL();
    PathList preferences();  // the local folder first, outside the sandbox only
    PathList mobileDocumentsTrashes();
    Path picturesURL();
    Path moviesURL();
    Path mobileBackupsURL();

    // Developer tools and browsers, cached.
    Path xcodeSupportURL();
    Path coreSimulatorURL();
    Path XCPGDevicesURL();
    Path derivedData();
    Path archives();
    Path moduleCache();
    Path xcodeDocumentationCache();
    Path iOSDeviceSupport();
    Path tvOSDeviceSupport();
    Path watchOSDeviceSupport();
    Path macOSDeviceSupport();
    Path iOSDeviceLogs();
    Path xcodeInstalls();
    Path coreSimulatorCachesURL();
    Path systemCoreSimulatorURL();
    Path llvmModuleCache();
    Path llvmUserModuleCache();
    Path chromeCache();
    Path chromeDefault();
    Path safariCache();
    Path safariLibrary();
    Path safariHistoryConfig();
    Path safariHistoryIndex();
    Path safariDownload();
    Path firefoxCache();
    // Never computed: empty unless set.
    Path chromeLastSession();
    Path chromeLastTab();

    // Media libraries, read from the media applications' preference files on every call.
    Path apertureRecentLibraryPath();
    std::string iPhotoRecentLibraryPath();
    std::string recentPhotosLibraryPath();
    Path iTunesLibraryURL();

    void setUserHome(Path value);
    void setLibraryURL(Path value);
    void setUserApplicationsURL(Path value);
    void setDownloadsURL(Path value);
    void setDocumentsURL(Path value);
    void setDesktopURL(Path value);
    void setUserLibraryURL(Path value);
    void setLibraryPaths(PathList value);
    void setUserCaches(Path value);
    void setAllUsersCaches(Path value);
    void setDarwinUserCaches(Path value);
    void setUserTempPath(std::string value);
    void setSandboxContainer(Path value);
    void setICloudTrashes(PathList value);
    void setApplicationSupportPaths(PathList value);
    void setDerivedData(Path value);
    void setXcodeSupportURL(Path value);
    void setXCPGDevicesURL(Path value);
    void setArchives(Path value);
    void setModuleCache(Path value);
    void setXcodeDocumentationCache(Path value);
    void setLlvmModuleCache(Path value);
    void setLlvmUserModuleCache(Path value);
    void setIOSDeviceSupport(Path value);
    void setTvOSDeviceSupport(Path value);
    void setWatchOSDeviceSupport(Path value);
    void setMacOSDeviceSupport(Path value);
    void setIOSDeviceLogs(Path value);
    void setXcodeInstalls(Path value);
    void setCoreSimulatorURL(Path value);
    void setCoreSimulatorCachesURL(Path value);
    void setSystemCoreSimulatorURL(Path value);
    void setChromeCache(Path value);
    void setChromeDefault(Path value);
    void setSafariCache(Path value);
    void setSafariLibrary(Path value);
    void setSafariHistoryConfig(Path value);
    void setSafariHistoryIndex(Path value);
    void setSafariDownload(Path value);
    void setFirefoxCache(Path value);
    void setSystemApplicationURL(Path value);
    void setChromeLastSession(Path value);
    void setChromeLastTab(Path value);

protected:
    PLFilePaths() = default;

    // Where every value comes from; tests count the look-ups.
    virtual Path layoutLocation(platform::Location which) const;
    virtual PathList layoutLocations(platform::LocationList which) const;

private:
    template <class T, class Compute> T cached(T& member, Compute compute);
    Path cachedLocation(Path& member, platform::Location which);
    template <class T> void store(T& member, T value);
    Path stored(const Path& member);

    std::mutex mutex_;

    Path userHome_;
    Path libraryURL_;
    Path userApplicationsURL_;
    Path downloadsURL_;
    Path documentsURL_;
    Path desktopURL_;
    Path userLibraryURL_;
    PathList libraryPaths_;
    Path userCaches_;
    Path allUsersCaches_;
    Path darwinUserCaches_;
    std::string userTempPath_;
    Path sandboxContainer_;
    PathList iCloudTrashes_;
    PathList applicationSupportPaths_;
    Path derivedData_;
    Path xcodeSupportURL_;
    Path XCPGDevicesURL_;
    Path archives_;
    Path moduleCache_;
    Path xcodeDocumentationCache_;
    Path llvmModuleCache_;
    Path llvmUserModuleCache_;
    Path iOSDeviceSupport_;
    Path tvOSDeviceSupport_;
    Path watchOSDeviceSupport_;
    Path macOSDeviceSupport_;
    Path iOSDeviceLogs_;
    Path xcodeInstalls_;
    Path coreSimulatorURL_;
    Path coreSimulatorCachesURL_;
    Path systemCoreSimulatorURL_;
    Path chromeCache_;
    Path chromeDefault_;
    Path safariCache_;
    Path safariLibrary_;
    Path safariHistoryConfig_;
    Path safariHistoryIndex_;
    Path safariDownload_;
    Path firefoxCache_;
    Path systemApplicationURL_;
    Path chromeLastSession_;
    Path chromeLastTab_;
};
