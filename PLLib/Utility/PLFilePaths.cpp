/*
 * Answers where system, user and tool folders are, mostly by asking the platform Layout. One
 * shared instance serves all callers. Some getters cache their first non-empty answer under mutex_
 * and have setters that override it, while others ask the Layout on every call. A few read the
 * iApps preferences property list to find media libraries, parsing its URL texts locally and
 * reducing each to the folder that holds the item.
 */
#include "PLFilePaths.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>

#include "PLLib/Logs/PLLog.h"
#include "Platform/PropertyList.h"
#include "Platform/Trash.h"
#include "Platform/Value.h"

namespace fs = std::filesystem;
using platform::Layout;
using platform::LayoutKind;
using platform::Location;
using platform::LocationList;
using platform::Value;

namespace {

// Value of one hex digit in either case; -1 marks anything else, which makes the escape decoder
// reject the URL.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path a URL text names: "file://" (host empty or "localhost") with percent escapes, or
// a bare absolute path. Other schemes, remote hosts and broken escapes name nothing here.
std::optional<fs::path> localPathOfURL(const std::string& text) {
    std::string rest;
    const std::string scheme = "file://";
    if (text.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), text.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        rest = text.substr(scheme.size());
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos) return std::nullopt;
        std::string host = rest.substr(0, slash);
        std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.erase(0, slash);
    } else if (!text.empty() && text[0] == '/') {
        rest = text;
    } else {
        return std::nullopt;
    }
    // Query and fragment are cut before decoding, so an escaped "%3F" stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));

    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        // Both digits must exist and be hex: "%4" at the end or "%zz" makes the whole URL name
        // nothing.
        int high = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        int low = i + 2 < rest.size() ? hexDigit(rest[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        // Two hex digits form one byte: "%2F" gives 2 * 16 + 15 = 47, the slash.
        char c = static_cast<char>(high * 16 + low);
        // An escaped NUL cannot appear in a file-system path, so it is refused as well.
        if (c == '\0') return std::nullopt;
        decoded += c;
        // Together with the loop's increment, i moves three places, past '%' and both digits.
        i += 2;
    }
    // Normalized lexically, without touching the disk: "/a/./b/../c" becomes "/a/c".
    return fs::path(decoded).lexically_normal();
}

// The folder that holds the item a URL text names; empty when there is none.
fs::path folderHolding(const Value& urlText) {
    // Only a string value can be a URL text; any other type or a missing key gives empty.
    const std::string* text = urlText.get<std::string>();
    if (!text) return {};
    std::optional<fs::path> item = localPathOfURL(*text);
    if (!item) return {};
    fs::path p = *item;
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    if (!p.has_relative_path()) return {};
    return p.parent_path();
}

const Value& firstEntry(const Value& list) {
    // Returned by reference, so a missing key, a non-array or an empty list needs a value that
    // outlives the call; a function-local static provides it.
    static const Value none;
    const platform::Array* entries = list.get<platform::Array>();
    return entries && !entries->empty() ? entries->front() : none;
}

std::optional<Value> readPreferences(const fs::path& file) {
    // An empty location from the Layout means there is no preferences file, so nothing is read.
    if (file.empty()) return std::nullopt;
    auto plist = platform::PropertyList::readFile(file);
    if (!plist) return std::nullopt;
    return std::move(*plist);
}

}  // namespace

PLFilePaths& PLFilePaths::shared() {
    // Function-local static: built once on first use, with thread-safe initialization, and shared
    // by every caller.
    static PLFilePaths instance;
    return instance;
}

bool PLFilePaths::isSandboxed() const { return Layout::isSandboxed(); }

// Every uncached getter funnels through layoutLocation or layoutLocations, so these two are the
// only places the Layout is asked for a location.
PLFilePaths::Path PLFilePaths::layoutLocation(Location which) const { return Layout::location(which); }

PLFilePaths::PathList PLFilePaths::layoutLocations(LocationList which) const { return Layout::locations(which); }

// Emptiness means not yet known, for paths, path lists and strings alike. Because compute runs
// with mutex_ released, a derived getter such as moduleCache can call derivedData, which in turn
// calls xcodeSupportURL; each locks mutex_ only around its own reads and writes.
template <class T, class Compute>
T PLFilePaths::cached(T& member, Compute compute) {
    {
        std::lock_guard lock(mutex_);
        if (!member.empty()) return member;
    }
    // Computed unlocked: a folder on a share that stops answering holds only the caller asking for it.
    T value = compute();
    std::lock_guard lock(mutex_);
    // Whoever stored first wins, so no caller ever sees a value change once read.
    if (!member.empty()) return member;
    // An empty answer may be filled later (a folder configured, a file written): ask again next time.
    if (!value.empty()) member = value;
    // The fresh value goes back to this caller even when empty, so an unconfigured folder reads as
    // an empty path.
    return value;
}

PLFilePaths::Path PLFilePaths::cachedLocation(Path& member, Location which) {
    return cached(member, [&] { return layoutLocation(which); });
}

// Setters replace the member under the lock. Storing an empty value makes the next cached getter
// ask the Layout again, since empty counts as not known.
template <class T>
void PLFilePaths::store(T& member, T value) {
    std::lock_guard lock(mutex_);
    member = std::move(value);
}

// Read under the lock for members that nothing here computes: chromeLastSession and chromeLastTab
// stay empty until their setters run.
PLFilePaths::Path PLFilePaths::stored(const Path& member) {
    std::lock_guard lock(mutex_);
    return member;
}

// Cached getters: each asks the Layout until it gets a non-empty answer, then returns the stored
// or set value.
PLFilePaths::Path PLFilePaths::userHome() { return cachedLocation(userHome_, Location::userHome); }
PLFilePaths::Path PLFilePaths::libraryURL() { return cachedLocation(libraryURL_, Location::libraryURL); }
PLFilePaths::Path PLFilePaths::userApplicationsURL() {
    return cachedLocation(userApplicationsURL_, Location::userApplicationsURL);
}
PLFilePaths::Path PLFilePaths::downloadsURL() { return cachedLocation(downloadsURL_, Location::downloadsURL); }
PLFilePaths::Path PLFilePaths::documentsURL() { return cachedLocation(documentsURL_, Location::documentsURL); }
PLFilePaths::Path PLFilePaths::desktopURL() { return cachedLocation(desktopURL_, Location::desktopURL); }
PLFilePaths::Path PLFilePaths::userLibraryURL() { return cachedLocation(userLibraryURL_, Location::userLibraryURL); }
// Path lists cache the same way: an empty list is retried on the next call.
PLFilePaths::PathList PLFilePaths::libraryPaths() {
    return cached(libraryPaths_, [&] { return layoutLocations(LocationList::libraryPaths); });
}
PLFilePaths::PathList PLFilePaths::applicationSupportPaths() {
    return cached(applicationSupportPaths_, [&] { return layoutLocations(LocationList::applicationSupportPaths); });
}
PLFilePaths::Path PLFilePaths::userCaches() { return cachedLocation(userCaches_, Location::userCaches); }
PLFilePaths::Path PLFilePaths::allUsersCaches() { return cachedLocation(allUsersCaches_, Location::allUsersCaches); }
PLFilePaths::Path PLFilePaths::darwinUserCaches() {
    return cachedLocation(darwinUserCaches_, Location::darwinUserCaches);
}
// Kept as a string, so the Layout's path is converted before caching.
std::string PLFilePaths::userTempPath() {
    return cached(userTempPath_, [&] { return layoutLocation(Location::userTempPath).string(); });
}
// A cached list of iCloud trash locations from the Layout; compare mobileDocumentsTrashes, which
// scans the disk on every call.
PLFilePaths::PathList PLFilePaths::iCloudTrashes() {
    return cached(iCloudTrashes_, [&] { return layoutLocations(LocationList::iCloudTrashes); });
}

// Uncached getters like these ask the Layout on every call, so a changed configuration shows at
// once.
PLFilePaths::Path PLFilePaths::applicationsURL() { return layoutLocation(Location::applicationsURL); }
PLFilePaths::Path PLFilePaths::systemApplicationURL() { return layoutLocation(Location::systemApplicationURL); }
PLFilePaths::Path PLFilePaths::deletedUsersURL() { return layoutLocation(Location::deletedUsersURL); }
PLFilePaths::Path PLFilePaths::managedPreferences() { return layoutLocation(Location::managedPreferences); }
PLFilePaths::Path PLFilePaths::localPreferences() { return layoutLocation(Location::localPreferences); }
PLFilePaths::Path PLFilePaths::localLogs() { return layoutLocation(Location::localLogs); }
PLFilePaths::Path PLFilePaths::aslLogs() { return layoutLocation(Location::aslLogs); }
PLFilePaths::Path PLFilePaths::privateLogs() { return layoutLocation(Location::privateLogs); }
PLFilePaths::Path PLFilePaths::privilegedHelperTools() { return layoutLocation(Location::privilegedHelperTools); }
PLFilePaths::Path PLFilePaths::diagnosticsLogs() { return layoutLocation(Location::diagnosticsLogs); }
PLFilePaths::Path PLFilePaths::diagnosticsMessagesLogs() { return layoutLocation(Location::diagnosticsMessagesLogs); }
PLFilePaths::Path PLFilePaths::uuidTextLogs() { return layoutLocation(Location::uuidTextLogs); }
PLFilePaths::Path PLFilePaths::coresymbolicationdCaches() {
    return layoutLocation(Location::coresymbolicationdCaches);
}
PLFilePaths::Path PLFilePaths::allUsersPrefPanesURL() { return layoutLocation(Location::allUsersPrefPanesURL); }
PLFilePaths::Path PLFilePaths::systemPrefPanesURL() { return layoutLocation(Location::systemPrefPanesURL); }
PLFilePaths::Path PLFilePaths::allUsersScriptingAdditionsURL() {
    return layoutLocation(Location::allUsersScriptingAdditionsURL);
}
PLFilePaths::Path PLFilePaths::systemLaunchAgentsPath() { return layoutLocation(Location::systemLaunchAgentsPath); }
PLFilePaths::Path PLFilePaths::systemCoreLaunchAgentsPath() {
    return layoutLocation(Location::systemCoreLaunchAgentsPath);
}
PLFilePaths::Path PLFilePaths::launchDaemonsPath() { return layoutLocation(Location::launchDaemonsPath); }
PLFilePaths::Path PLFilePaths::systemCoreLaunchDemonsPath() {
    return layoutLocation(Location::systemCoreLaunchDemonsPath);
}
PLFilePaths::Path PLFilePaths::safariExtensionsURL() { return layoutLocation(Location::safariExtensionsURL); }
PLFilePaths::Path PLFilePaths::localKextURL() { return layoutLocation(Location::localKextURL); }
PLFilePaths::Path PLFilePaths::systemKextURL() { return layoutLocation(Location::systemKextURL); }
PLFilePaths::Path PLFilePaths::systemReceiptsURL() { return layoutLocation(Location::systemReceiptsURL); }

// Derived from userLibraryURL() on each call, so it follows a user library folder that was set;
// nothing is cached for it.
PLFilePaths::Path PLFilePaths::userMobileDocuments() { return Layout::derive(userLibraryURL(), "Mobile Documents"); }
PLFilePaths::Path PLFilePaths::defaultGoogleDriveURL() { return layoutLocation(Location::defaultGoogleDriveURL); }
PLFilePaths::Path PLFilePaths::userPreferences() { return layoutLocation(Location::userPreferences); }
PLFilePaths::Path PLFilePaths::userManagedPreferences() { return layoutLocation(Location::userManagedPreferences); }
PLFilePaths::Path PLFilePaths::userLogs() { return layoutLocation(Location::userLogs); }
PLFilePaths::Path PLFilePaths::gradleCaches() { return layoutLocation(Location::gradleCaches); }
PLFilePaths::Path PLFilePaths::userPrefPanesURL() { return layoutLocation(Location::userPrefPanesURL); }
PLFilePaths::Path PLFilePaths::userScriptingAdditionsURL() {
    return layoutLocation(Location::userScriptingAdditionsURL);
}
PLFilePaths::Path PLFilePaths::launchAgentsPath() { return layoutLocation(Location::launchAgentsPath); }
PLFilePaths::Path PLFilePaths::sandboxContainer() { return layoutLocation(Location::sandboxContainer); }
PLFilePaths::Path PLFilePaths::sandboxGroupContainer() { return layoutLocation(Location::sandboxGroupContainer); }

PLFilePaths::Path PLFilePaths::systemTrash() {
    // Whoever asks for the Trash is about to look into it or move something there.
    if (Layout::kind() == LayoutKind::linux) {
        auto made = platform::Trash::ensureFolders();
        if (!made) PLLog::error("Cannot create the Trash folders: " + made.error().description());
    }
    return layoutLocation(Location::systemTrash);
}

PLFilePaths::Path PLFilePaths::mailPluginsURL() { return layoutLocation(Location::mailPluginsURL); }
PLFilePaths::Path PLFilePaths::userSafariExtensionsURL() { return layoutLocation(Location::userSafariExtensionsURL); }
// A list asked of the Layout each time, unlike libraryPaths and applicationSupportPaths.
PLFilePaths::PathList PLFilePaths::preferences() { return layoutLocations(LocationList::preferences); }

// Lists the iCloud containers that hold a trash: each non-hidden entry of Mobile Documents with a
// Documents/.Trash folder. It returns the container folders, not the trash folders.
PLFilePaths::PathList PLFilePaths::mobileDocumentsTrashes() {
    PathList found;
    Path folder = userMobileDocuments();
    if (folder.empty()) return found;
    std::error_code ec;
    // An error opening or advancing the iterator ends the scan and returns what was found so far.
    // A stat error on one entry counts as no trash.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Skips names starting with a dot, the hidden entries.
        if (name.empty() || name[0] == '.') continue;
        std::error_code statError;
        if (fs::is_directory(it->path() / "Documents/.Trash", statError)) found.push_back(it->path());
    }
    // Sorted because directory order is unspecified, so callers see the same order on every call.
    std::sort(found.begin(), found.end());
    return found;
}

PLFilePaths::Path PLFilePaths::picturesURL() { return layoutLocation(Location::picturesURL); }
PLFilePaths::Path PLFilePaths::moviesURL() { return layoutLocation(Location::moviesURL); }
PLFilePaths::Path PLFilePaths::mobileBackupsURL() { return layoutLocation(Location::mobileBackupsURL); }

// Cached like the user folders above, and the base of the derived Xcode folders below.
PLFilePaths::Path PLFilePaths::xcodeSupportURL() { return cachedLocation(xcodeSupportURL_, Location::xcodeSupportURL); }
PLFilePaths::Path PLFilePaths::coreSimulatorURL() {
    return cachedLocation(coreSimulatorURL_, Location::coreSimulatorURL);
}
PLFilePaths::Path PLFilePaths::XCPGDevicesURL() { return cachedLocation(XCPGDevicesURL_, Location::XCPGDevicesURL); }

// These hang below another getter's folder, so they follow it also when it was set.
PLFilePaths::Path PLFilePaths::derivedData() {
    // A derived value is cached at its first non-empty answer. A setXcodeSupportURL made after
    // that first read no longer moves it, so set the base first.
    return cached(derivedData_, [&] { return Layout::derive(xcodeSupportURL(), "DerivedData"); });
}
PLFilePaths::Path PLFilePaths::archives() {
    return cached(archives_, [&] { return Layout::derive(xcodeSupportURL(), "Archives"); });
}
PLFilePaths::Path PLFilePaths::moduleCache() {
    // Two levels deep: moduleCache goes through derivedData and so through xcodeSupportURL, each
    // cached on its own.
    return cached(moduleCache_, [&] { return Layout::derive(derivedData(), "ModuleCache"); });
}
PLFilePaths::Path PLFilePaths::xcodeDocumentationCache() {
    return cached(xcodeDocumentationCache_, [&] { return Layout::derive(xcodeSupportURL(), "DocumentationCache"); });
}
PLFilePaths::Path PLFilePaths::iOSDeviceSupport() {
    return cached(iOSDeviceSupport_, [&] { return Layout::derive(xcodeSupportURL(), "iOS DeviceSupport"); });
}
PLFilePaths::Path PLFilePaths::tvOSDeviceSupport() {
    return cached(tvOSDeviceSupport_, [&] { return Layout::derive(xcodeSupportURL(), "tvOS DeviceSupport"); });
}
PLFilePaths::Path PLFilePaths::watchOSDeviceSupport() {
    return cached(watchOSDeviceSupport_, [&] { return Layout::derive(xcodeSupportURL(), "watchOS DeviceSupport"); });
}
PLFilePaths::Path PLFilePaths::macOSDeviceSupport() {
    return cached(macOSDeviceSupport_, [&] { return Layout::derive(xcodeSupportURL(), "macOS DeviceSupport"); });
}
PLFilePaths::Path PLFilePaths::iOSDeviceLogs() {
    return cached(iOSDeviceLogs_, [&] { return Layout::derive(xcodeSupportURL(), "iOS Device Logs"); });
}
PLFilePaths::Path PLFilePaths::xcodeInstalls() {
    return cached(xcodeInstalls_, [&] { return Layout::derive(xcodeSupportURL(), "Installs"); });
}
PLFilePaths::Path PLFilePaths::coreSimulatorCachesURL() {
    // Follows coreSimulatorURL, which is itself cached and settable.
    return cached(coreSimulatorCachesURL_, [&] { return Layout::derive(coreSimulatorURL(), "Caches"); });
}

PLFilePaths::Path PLFilePaths::systemCoreSimulatorURL() {
    return cachedLocation(systemCoreSimulatorURL_, Location::systemCoreSimulatorURL);
}
// The layout knows where clang keeps its module cache on each system.
PLFilePaths::Path PLFilePaths::llvmModuleCache() { return cachedLocation(llvmModuleCache_, Location::llvmModuleCache); }
PLFilePaths::Path PLFilePaths::llvmUserModuleCache() {
    return cachedLocation(llvmUserModuleCache_, Location::llvmUserModuleCache);
}
// Browser locations are cached and settable like the user folders.
PLFilePaths::Path PLFilePaths::chromeCache() { return cachedLocation(chromeCache_, Location::chromeCache); }
PLFilePaths::Path PLFilePaths::chromeDefault() { return cachedLocation(chromeDefault_, Location::chromeDefault); }
PLFilePaths::Path PLFilePaths::safariCache() { return cachedLocation(safariCache_, Location::safariCache); }
PLFilePaths::Path PLFilePaths::safariLibrary() { return cachedLocation(safariLibrary_, Location::safariLibrary); }
PLFilePaths::Path PLFilePaths::safariHistoryConfig() {
    return cachedLocation(safariHistoryConfig_, Location::safariHistoryConfig);
}
PLFilePaths::Path PLFilePaths::safariHistoryIndex() {
    return cachedLocation(safariHistoryIndex_, Location::safariHistoryIndex);
}
PLFilePaths::Path PLFilePaths::safariDownload() { return cachedLocation(safariDownload_, Location::safariDownload); }
PLFilePaths::Path PLFilePaths::firefoxCache() { return cachedLocation(firefoxCache_, Location::firefoxCache); }
// Stored, not cached: no Layout location backs these two, so they are empty until set.
PLFilePaths::Path PLFilePaths::chromeLastSession() { return stored(chromeLastSession_); }
PLFilePaths::Path PLFilePaths::chromeLastTab() { return stored(chromeLastTab_); }

PLFilePaths::Path PLFilePaths::apertureRecentLibraryPath() {
    // Reads the iApps preferences on every call. The value under "ApertureLastOpenedDatabase" is a
    // URL text, and the folder holding that item is returned, or empty on any missing step.
    auto plist = readPreferences(layoutLocation(Location::iAppsPreferences));
    if (!plist) return {};
    return folderHolding((*plist)["ApertureLastOpenedDatabase"]);
}

std::string PLFilePaths::iPhotoRecentLibraryPath() {
    // The same file as the Aperture lookup, read again on each call.
    auto plist = readPreferences(layoutLocation(Location::iAppsPreferences));
    if (!plist) return {};
    // The recent databases form a list; only its first entry is used.
    return folderHolding(firstEntry((*plist)["iPhotoRecentDatabases"])).string();
}

// The location is kept as security-scoped bookmark data, which cannot be resolved here yet.
std::string PLFilePaths::recentPhotosLibraryPath() { return {}; }

PLFilePaths::Path PLFilePaths::iTunesLibraryURL() {
    auto plist = readPreferences(layoutLocation(Location::iAppsPreferences));
    // The container's copy is read only when the first file cannot be read at all; a readable file
    // without the key does not fall back.
    if (!plist) plist = readPreferences(layoutLocation(Location::iAppsContainerPreferences));
    if (plist) {
        Path folder = folderHolding(firstEntry((*plist)["iTunesRecentDatabases"]));
        if (!folder.empty()) return folder;
    }
    // The fallback, iTunes' own "Database Location", is bookmark data: not resolvable here yet.
    return {};
}

// Each setter stores under the lock. For a cached getter, the stored value replaces the Layout's
// answer until an empty value is set.
void PLFilePaths::setUserHome(Path value) { store(userHome_, std::move(value)); }
void PLFilePaths::setLibraryURL(Path value) { store(libraryURL_, std::move(value)); }
void PLFilePaths::setUserApplicationsURL(Path value) { store(userApplicationsURL_, std::move(value)); }
void PLFilePaths::setDownloadsURL(Path value) { store(downloadsURL_, std::move(value)); }
void PLFilePaths::setDocumentsURL(Path value) { store(documentsURL_, std::move(value)); }
void PLFilePaths::setDesktopURL(Path value) { store(desktopURL_, std::move(value)); }
void PLFilePaths::setUserLibraryURL(Path value) { store(userLibraryURL_, std::move(value)); }
void PLFilePaths::setLibraryPaths(PathList value) { store(libraryPaths_, std::move(value)); }
void PLFilePaths::setUserCaches(Path value) { store(userCaches_, std::move(value)); }
void PLFilePaths::setAllUsersCaches(Path value) { store(allUsersCaches_, std::move(value)); }
void PLFilePaths::setDarwinUserCaches(Path value) { store(darwinUserCaches_, std::move(value)); }
void PLFilePaths::setUserTempPath(std::string value) { store(userTempPath_, std::move(value)); }
void PLFilePaths::setSandboxContainer(Path value) { store(sandboxContainer_, std::move(value)); }
void PLFilePaths::setICloudTrashes(PathList value) { store(iCloudTrashes_, std::move(value)); }
void PLFilePaths::setApplicationSupportPaths(PathList value) { store(applicationSupportPaths_, std::move(value)); }
void PLFilePaths::setDerivedData(Path value) { store(derivedData_, std::move(value)); }
void PLFilePaths::setXcodeSupportURL(Path value) { store(xcodeSupportURL_, std::move(value)); }
void PLFilePaths::setXCPGDevicesURL(Path value) { store(XCPGDevicesURL_, std::move(value)); }
void PLFilePaths::setArchives(Path value) { store(archives_, std::move(value)); }
void PLFilePaths::setModuleCache(Path value) { store(moduleCache_, std::move(value)); }
void PLFilePaths::setXcodeDocumentationCache(Path value) { store(xcodeDocumentationCache_, std::move(value)); }
void PLFilePaths::setLlvmModuleCache(Path value) { store(llvmModuleCache_, std::move(value)); }
void PLFilePaths::setLlvmUserModuleCache(Path value) { store(llvmUserModuleCache_, std::move(value)); }
void PLFilePaths::setIOSDeviceSupport(Path value) { store(iOSDeviceSupport_, std::move(value)); }
void PLFilePaths::setTvOSDeviceSupport(Path value) { store(tvOSDeviceSupport_, std::move(value)); }
void PLFilePaths::setWatchOSDeviceSupport(Path value) { store(watchOSDeviceSupport_, std::move(value)); }
void PLFilePaths::setMacOSDeviceSupport(Path value) { store(macOSDeviceSupport_, std::move(value)); }
void PLFilePaths::setIOSDeviceLogs(Path value) { store(iOSDeviceLogs_, std::move(value)); }
void PLFilePaths::setXcodeInstalls(Path value) { store(xcodeInstalls_, std::move(value)); }
void PLFilePaths::setCoreSimulatorURL(Path value) { store(coreSimulatorURL_, std::move(value)); }
void PLFilePaths::setCoreSimulatorCachesURL(Path value) { store(coreSimulatorCachesURL_, std::move(value)); }
void PLFilePaths::setSystemCoreSimulatorURL(Path value) { store(systemCoreSimulatorURL_, std::move(value)); }
void PLFilePaths::setChromeCache(Path value) { store(chromeCache_, std::move(value)); }
void PLFilePaths::setChromeDefault(Path value) { store(chromeDefault_, std::move(value)); }
void PLFilePaths::setSafariCache(Path value) { store(safariCache_, std::move(value)); }
void PLFilePaths::setSafariLibrary(Path value) { store(safariLibrary_, std::move(value)); }
void PLFilePaths::setSafariHistoryConfig(Path value) { store(safariHistoryConfig_, std::move(value)); }
void PLFilePaths::setSafariHistoryIndex(Path value) { store(safariHistoryIndex_, std::move(value)); }
void PLFilePaths::setSafariDownload(Path value) { store(safariDownload_, std::move(value)); }
void PLFilePaths::setFirefoxCache(Path value) { store(firefoxCache_, std::move(value)); }
void PLFilePaths::setSystemApplicationURL(Path value) { store(systemApplicationURL_, std::move(value)); }
void PLFilePaths::setChromeLastSession(Path value) { store(chromeLastSession_, std::move(value)); }
void PLFilePaths::setChromeLastTab(Path value) { store(chromeLastTab_, std::move(value)); }
