/*
 * Resolves every named location of the system under one of two folder layouts, picked by the
 * LAYOUT setting: the macOS one, or a Linux one built from XDG base folders and user-dirs.dirs.
 * Each public getter reads the environment, the user record and user-dirs.dirs afresh on every
 * call. The only stored state is the container identifier override, which a mutex guards. Paths
 * are built from realHome/platformHome with derive and from systemRoot with underRoot, so an empty
 * base stays empty and means "no such place". XDG values are taken as the kernel reads them, then
 * refused when they hold the home, before anything is derived from them.
 */
#include "Platform/Layout.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "Platform/FileManager.h"
#include "Platform/ScanFolders.h"
#include "Platform/Settings.h"

// The `linux` rows, where they differ from the `macos` ones (X = XDG base folder, ~ = real home,
// R = system root; "-" = none on Linux, so empty):
//
//   userHome ~                          libraryURL, userLibraryURL, libraryPaths -
//   userApplicationsURL ~/Applications  applicationsURL R/Applications
//   downloads/documents/desktop/pictures/movies   user-dirs.dirs (DOWNLOAD, DOCUMENTS, DESKTOP,
//                                       PICTURES, VIDEOS), empty when unset or set to the home or above it
//   userCaches, darwinUserCaches X_CACHE        allUsersCaches - (/var/cache belongs to the system)
//   userTempPath $TMPDIR else /tmp (both layouts)
//   sandboxContainer ~/.var/app         sandboxGroupContainer -
//   Xcode, CoreSimulator, XCPGDevices and all below them -
//   llvmModuleCache X_CACHE/clang/ModuleCache (clang's own place)   llvmUserModuleCache -
//   chromeCache X_CACHE/google-chrome   chromeDefault X_CONFIG/google-chrome/Default
//   firefoxCache X_CACHE/mozilla/firefox         Safari (all rows) -
//   systemApplicationURL and every /System, /private/var, /var/db, /var/log/asl row -
//   /Library/... rows (logs, preferences, helpers, panes, scripting additions, launch agents and
//     daemons, extensions, receipts), deletedUsersURL, managed preferences -: the Linux counterparts
//     live under /etc, /usr and /var and are never ours to clean
//   userPreferences, preferences X_CONFIG       userLogs X_STATE
//   launchAgentsPath X_CONFIG/autostart          gradleCaches ~/.gradle/caches (both layouts)
//   applicationSupportPaths [X_DATA]    systemTrash X_DATA/Trash/files
//   userMobileDocuments, iCloudTrashes, defaultGoogleDriveURL, mobileBackupsURL, mail plug-ins,
//     pref panes, scripting additions, media-library preference files -

namespace platform {

namespace fs = std::filesystem;

namespace {

// Guards identifierOverride, which setContainerIdentifier writes and containerIdentifier reads,
// possibly from different threads.
std::mutex identifierMutex;
std::string identifierOverride;

// Drops trailing separators: "/home/u/" and "/home/u//" both become "/home/u". The loop stops at
// "/", which has no relative part, so the root stays as it is.
fs::path withoutTrailingSeparator(fs::path p) {
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// An environment variable naming an absolute folder; anything else counts as unset.
fs::path absoluteFromEnvironment(const char* name) {
    // An unset or empty variable gives empty, and so does a relative one: HOME="home/u" counts as
    // no HOME at all.
    const char* value = std::getenv(name);
    if (!value || !*value) return {};
    fs::path p(value);
    return p.is_absolute() ? withoutTrailingSeparator(p) : fs::path();
}

struct UserRecord {
    fs::path home;
    std::string name;
};

UserRecord userRecord() {
    // sysconf may return -1 (no limit known), so 16384 bytes are used instead.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    int rc;
    // On ERANGE the buffer doubles (16384, 32768, …) while it is below 1 MiB, so the last try uses
    // 1048576 bytes and any larger need ends in failure.
    while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // An error or a missing entry gives an empty record; realHome and userName then have only
    // their environment values to go on.
    if (rc != 0 || !found) return {};
    UserRecord record;
    // A relative or absent pw_dir leaves the home empty rather than making it relative to the
    // working folder.
    if (entry.pw_dir && entry.pw_dir[0] == '/') record.home = entry.pw_dir;
    if (entry.pw_name) record.name = entry.pw_name;
    return record;
}

fs::path resolvingLinks(const fs::path& p) { return FileManager::resolvedPath(p); }

// A bundle identifier becomes one path component; anything that would climb or nest is refused.
bool isSingleComponent(const std::string& name) {
    // The NUL check matters because a std::string can hold one that the path would later cut at.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// An absolute TMPDIR wins, else "/tmp", lexically normalised in both layouts: "/tmp/./x/" gives
// "/tmp/x".
fs::path temporaryFolder() {
    fs::path tmp = absoluteFromEnvironment("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    return withoutTrailingSeparator(tmp.lexically_normal());
}

// Lexical only, nothing read from disk: "/a/b/../c/" becomes "/a/c", even when b is a link.
fs::path normalised(const fs::path& p) { return withoutTrailingSeparator(p.lexically_normal()); }

// A base or user folder at or above the home would make every home folder part of it
// (XDG_CACHE_HOME=$HOME turns each one into an "application cache", a Downloads of "/" offers the
// whole disk); such a value is ignored like a relative one. The home by another name (a bind
// mount) is the home too.
bool holdsTheHome(const fs::path& folder, const fs::path& home) {
    // The root check comes first so that it holds even when no home is known. Then three tests
    // follow, each enough on its own: the plain paths, both sides with links resolved, and
    // FileManager::isSamePlace. With home "/home/u", "/home" and "/home/u" count, while
    // "/home/u/.cache" does not.
    const fs::path lexical = normalised(folder);
    if (lexical == lexical.root_path()) return true;
    if (home.empty()) return false;
    return ScanFolders::isAtOrInside(home, lexical) ||
           ScanFolders::isAtOrInside(resolvingLinks(home), resolvingLinks(lexical)) ||
           FileManager::isSamePlace(lexical, home);
}

// An absolute folder as the kernel reads it, so that what is judged is what gets used: a value
// that climbs has the part that exists resolved with its links ("l/.." is the folder above where
// l leads), the missing rest kept for the program to create. A ".." below a missing folder or a
// file leads nowhere: the value is refused (empty). A value that does not climb stays as it is.
fs::path asTheKernelReadsIt(const fs::path& folder) {
    // A value without a climbing part (as climbs judges it) is returned untouched, and the kernel
    // reading below runs only when one is present.
    if (!climbs(folder)) return folder;
    const fs::path below = folder.relative_path();
    fs::path existing = folder.root_path();
    auto part = below.begin();
    const auto end = below.end();
    std::error_code ec;
    // Walks the existing prefix one component at a time, letting the kernel evaluate each "..".
    // With l linking to /data/x, "/home/u/l/../cache" reaches "/home/u/l/.." (that is, /data) and
    // stops at the missing "cache".
    for (; part != end; ++part) {
        fs::path next = existing / *part;
        if (!fs::exists(next, ec)) break;
        existing = std::move(next);
    }
    // Canonicalising the existing prefix resolves its links; a failure (for example a folder that
    // cannot be searched) refuses the whole value.
    fs::path resolved = fs::canonical(existing, ec);
    if (ec) return {};
    // The missing tail is appended as written, so "/data" plus "cache" gives "/data/cache". A ".."
    // here would climb out of a folder that does not exist yet, or out of a file (exists fails
    // there too), so it is refused.
    for (; part != end; ++part) {
        if (*part == "..") return {};
        resolved /= *part;
    }
    return normalised(resolved);
}

// An XDG base folder from its variable, else its default in the home.
fs::path xdgBaseFolder(const char* variable, const char* fallback) {
    // With XDG_CACHE_HOME=/home/u and HOME=/home/u, the value holds the home and /home/u/.cache is
    // used. With no home at all, derive makes the fallback empty.
    const fs::path home = Layout::realHome();
    const fs::path folder = asTheKernelReadsIt(absoluteFromEnvironment(variable));
    if (!folder.empty() && !holdsTheHome(folder, home)) return folder;
    return Layout::derive(home, fallback);
}

// Taken once per call and passed down, so every case and recursive lookup in a call sees the same
// homes.
struct Homes {
    fs::path real;      // "~" and the sandbox's "home"
    fs::path platform;  // what the directory search starts from (the container in the sandbox)
    bool sandboxed;
};

Homes homes() { return {Layout::realHome(), Layout::platformHome(), Layout::isSandboxed()}; }

// Cases that build on another location call back into this function with the same Homes, so an
// empty base such as darwinUserCaches carries through to what is derived from it.
fs::path macosLocation(Location which, const Homes& h) {
    const auto& home = h.real;
    auto search = [&](const char* folder) { return Layout::derive(h.platform, folder); };
    // In the sandbox these user folders point at the real home, not at the container; outside it
    // both homes are the same.
    auto sandboxAware = [&](const char* folder) { return h.sandboxed ? Layout::derive(home, folder) : search(folder); };
    // Everything below the Xcode support folder is derived from that one case, so changing it
    // moves all of them.
    auto xcode = [&](const char* sub) { return Layout::derive(macosLocation(Location::xcodeSupportURL, h), sub); };

    switch (which) {
    case Location::userHome: return home;
    case Location::libraryURL: return search("Library");
    case Location::userApplicationsURL: return sandboxAware("Applications");
    case Location::downloadsURL: return sandboxAware("Downloads");
    case Location::documentsURL: return sandboxAware("Documents");
    // Unlike its neighbours, the desktop comes from the search (the container's) inside the sandbox.
    case Location::desktopURL: return h.sandboxed ? search("Desktop") : Layout::derive(home, "Desktop");
    case Location::userLibraryURL: return sandboxAware("Library");
    case Location::userCaches: return sandboxAware("Library/Caches");
    // A search over all domains lists the user domain first.
    case Location::allUsersCaches: return h.sandboxed ? Layout::underRoot("/Library/Caches") : search("Library/Caches");
    // There is no per-user Darwin cache folder on Linux.
    case Location::darwinUserCaches: return {};
    case Location::userTempPath: return temporaryFolder();
    case Location::sandboxContainer: return Layout::derive(home, "Library/Containers");

    case Location::xcodeSupportURL: return Layout::derive(home, "Library/Developer/Xcode");
    case Location::coreSimulatorURL: return Layout::derive(home, "Library/Developer/CoreSimulator");
    case Location::XCPGDevicesURL: return Layout::derive(home, "Library/Developer/XCPGDevices");
    case Location::derivedData: return xcode("DerivedData");
    case Location::archives: return xcode("Archives");
    // The module cache sits inside DerivedData, not directly inside the Xcode support folder.
    case Location::moduleCache: return Layout::derive(macosLocation(Location::derivedData, h), "ModuleCache");
    case Location::xcodeDocumentationCache: return xcode("DocumentationCache");
    case Location::iOSDeviceSupport: return xcode("iOS DeviceSupport");
    case Location::tvOSDeviceSupport: return xcode("tvOS DeviceSupport");
    case Location::watchOSDeviceSupport: return xcode("watchOS DeviceSupport");
    case Location::macOSDeviceSupport: return xcode("macOS DeviceSupport");
    case Location::iOSDeviceLogs: return xcode("iOS Device Logs");
    case Location::xcodeInstalls: return xcode("Installs");
    case Location::coreSimulatorCachesURL:
        return Layout::derive(macosLocation(Location::coreSimulatorURL, h), "Caches");
    case Location::systemCoreSimulatorURL: return Layout::underRoot("/Library/Developer/CoreSimulator");
    case Location::llvmModuleCache:
        // darwinUserCaches is empty, so derive makes both clang module cache rows empty in this
        // layout too.
        return Layout::derive(macosLocation(Location::darwinUserCaches, h), "org.llvm.clang/ModuleCache");
    case Location::llvmUserModuleCache: {
        std::string user = Layout::userName();
        // Without a user name the row is empty rather than a shared "org.llvm.clang." folder.
        if (user.empty()) return {};
        return Layout::derive(macosLocation(Location::darwinUserCaches, h),
                              fs::path("org.llvm.clang." + user) / "ModuleCache");
    }
    case Location::chromeCache: return Layout::derive(home, "Library/Caches/Google");
    case Location::chromeDefault: return Layout::derive(home, "Library/Application Support/Google/Chrome/Default");
    case Location::safariCache: return Layout::derive(home, "Library/Caches/com.apple.Safari");
    case Location::safariLibrary: return Layout::derive(home, "Library/Safari");
    case Location::safariHistoryConfig: return Layout::derive(home, "Library/Safari/History.plist");
    case Location::safariHistoryIndex: return Layout::derive(home, "Library/Safari/HistoryIndex.sk");
    case Location::safariDownload: return Layout::derive(home, "Library/Safari/Downloads.plist");
    case Location::firefoxCache: return Layout::derive(home, "Library/Caches/Firefox");

    case Location::systemApplicationURL: return Layout::underRoot("/System/Applications/");
    case Location::applicationsURL: return Layout::underRoot("/Applications");
    case Location::deletedUsersURL: return Layout::underRoot("/Users/Deleted Users");
    case Location::managedPreferences: return Layout::underRoot("/Library/Managed Preferences");
    case Location::localPreferences: return Layout::underRoot("/Library/Preferences");
    case Location::localLogs: return Layout::underRoot("/Library/Logs");
    case Location::aslLogs: return Layout::underRoot("/var/log/asl/");
    case Location::privateLogs: return Layout::underRoot("/private/var/log");
    case Location::privilegedHelperTools: return Layout::underRoot("/Library/PrivilegedHelperTools");
    case Location::diagnosticsLogs: return Layout::underRoot("/private/var/db/diagnostics");
    case Location::diagnosticsMessagesLogs: return Layout::underRoot("/private/var/log/DiagnosticMessages");
    case Location::uuidTextLogs: return Layout::underRoot("/var/db/uuidtext");
    case Location::coresymbolicationdCaches:
        return Layout::underRoot("/System/Library/Caches/com.apple.coresymbolicationd");
    case Location::allUsersPrefPanesURL: return Layout::underRoot("/Library/PreferencePanes");
    case Location::systemPrefPanesURL: return Layout::underRoot("/System/Library/PreferencePanes");
    case Location::allUsersScriptingAdditionsURL: return Layout::underRoot("/Library/ScriptingAdditions");
    case Location::systemLaunchAgentsPath: return Layout::underRoot("/Library/LaunchAgents");
    case Location::systemCoreLaunchAgentsPath: return Layout::underRoot("/System/Library/LaunchAgents");
    case Location::launchDaemonsPath: return Layout::underRoot("/Library/LaunchDaemons");
    case Location::systemCoreLaunchDemonsPath: return Layout::underRoot("/System/Library/LaunchDaemons");
    case Location::safariExtensionsURL: return Layout::underRoot("/Library/Safari/Extensions");
    case Location::localKextURL: return Layout::underRoot("/Library/Extensions");
    case Location::systemKextURL: return Layout::underRoot("/System/Library/Extensions");
    case Location::systemReceiptsURL: return Layout::underRoot("/var/db/receipts/");

    case Location::userMobileDocuments:
        return Layout::derive(macosLocation(Location::userLibraryURL, h), "Mobile Documents");
    case Location::defaultGoogleDriveURL: return Layout::derive(home, "Google Drive");
    case Location::userPreferences: return Layout::derive(home, "Library/Preferences");
    case Location::userManagedPreferences: {
        std::string user = Layout::userName();
        if (user.empty()) return {};
        // The per-user managed preferences are the managed preferences folder plus the user name;
        // with no name the row is empty.
        return Layout::derive(macosLocation(Location::managedPreferences, h), user);
    }
    case Location::userLogs: return Layout::derive(home, "Library/Logs");
    case Location::gradleCaches: return Layout::derive(home, ".gradle/caches");
    case Location::userPrefPanesURL: return Layout::derive(home, "Library/PreferencePanes");
    case Location::userScriptingAdditionsURL: return Layout::derive(home, "Library/ScriptingAdditions");
    case Location::launchAgentsPath: return Layout::derive(home, "Library/LaunchAgents");
    case Location::sandboxGroupContainer: return Layout::derive(home, "Library/Group Containers");
    case Location::systemTrash: return Layout::derive(home, ".Trash");
    case Location::mailPluginsURL: return Layout::derive(home, "Library/Mail/Bundles");
    case Location::userSafariExtensionsURL: return Layout::derive(home, "Library/Safari/Extensions");
    // These rows go through FileManager::resolvedPath, so a Pictures, Movies or backup folder that
    // is a link is given through its target.
    case Location::picturesURL: return resolvingLinks(Layout::derive(home, "Pictures"));
    case Location::moviesURL: return resolvingLinks(Layout::derive(home, "Movies"));
    case Location::mobileBackupsURL:
        return resolvingLinks(Layout::derive(home, "Library/Application Support/MobileSync/Backup"));

    case Location::iAppsPreferences: return Layout::derive(home, "Library/Preferences/com.apple.iApps.plist");
    case Location::iAppsContainerPreferences:
        return Layout::derive(home, "Library/Containers/com.apple.iApps/Library/Preferences/com.apple.iApps.plist");
    case Location::photosPreferences:
        return Layout::derive(
            home, "Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist");
    case Location::iTunesPreferences: return Layout::derive(home, "Library/Preferences/com.apple.iTunes.plist");
    }
    // Reached only for a value outside the named enumerators; it gives an empty path.
    return {};
}

// Rows without a Linux counterpart return empty, so every location derived from them is empty as
// well.
fs::path linuxLocation(Location which, const Homes& h) {
    const auto& home = h.real;
    switch (which) {
    case Location::userHome: return home;
    case Location::userApplicationsURL: return Layout::derive(home, "Applications");
    case Location::applicationsURL: return Layout::underRoot("/Applications");
    // Each user folder comes from user-dirs.dirs alone; when the key is missing or refused there
    // is no default, so the row is empty.
    case Location::downloadsURL: return Layout::xdgUserDir("DOWNLOAD");
    case Location::documentsURL: return Layout::xdgUserDir("DOCUMENTS");
    case Location::desktopURL: return Layout::xdgUserDir("DESKTOP");
    case Location::picturesURL: return resolvingLinks(Layout::xdgUserDir("PICTURES"));
    case Location::moviesURL: return resolvingLinks(Layout::xdgUserDir("VIDEOS"));
    case Location::userCaches:
    // Both cache rows share the XDG cache base, because Linux has no separate per-user Darwin
    // cache.
    case Location::darwinUserCaches: return Layout::xdgCacheHome();
    case Location::userTempPath: return temporaryFolder();
    case Location::sandboxContainer: return Layout::derive(home, ".var/app");
    case Location::llvmModuleCache: return Layout::derive(Layout::xdgCacheHome(), "clang/ModuleCache");
    case Location::chromeCache: return Layout::derive(Layout::xdgCacheHome(), "google-chrome");
    case Location::chromeDefault: return Layout::derive(Layout::xdgConfigHome(), "google-chrome/Default");
    case Location::firefoxCache: return Layout::derive(Layout::xdgCacheHome(), "mozilla/firefox");
    case Location::userPreferences: return Layout::xdgConfigHome();
    case Location::userLogs: return Layout::xdgStateHome();
    case Location::gradleCaches: return Layout::derive(home, ".gradle/caches");
    case Location::launchAgentsPath: return Layout::derive(Layout::xdgConfigHome(), "autostart");
    case Location::systemTrash: return Layout::derive(Layout::xdgDataHome(), "Trash/files");

    // Each of these rows is macOS-only; the empty result tells callers there is nothing to scan or
    // clean here.
    case Location::libraryURL:
    case Location::userLibraryURL:
    case Location::allUsersCaches:
    case Location::llvmUserModuleCache:
    case Location::derivedData:
    case Location::xcodeSupportURL:
    case Location::XCPGDevicesURL:
    case Location::archives:
    case Location::moduleCache:
    case Location::xcodeDocumentationCache:
    case Location::iOSDeviceSupport:
    case Location::tvOSDeviceSupport:
    case Location::watchOSDeviceSupport:
    case Location::macOSDeviceSupport:
    case Location::iOSDeviceLogs:
    case Location::xcodeInstalls:
    case Location::coreSimulatorURL:
    case Location::coreSimulatorCachesURL:
    case Location::systemCoreSimulatorURL:
    case Location::safariCache:
    case Location::safariLibrary:
    case Location::safariHistoryConfig:
    case Location::safariHistoryIndex:
    case Location::safariDownload:
    case Location::systemApplicationURL:
    case Location::deletedUsersURL:
    case Location::managedPreferences:
    case Location::localPreferences:
    case Location::localLogs:
    case Location::aslLogs:
    case Location::privateLogs:
    case Location::privilegedHelperTools:
    case Location::diagnosticsLogs:
    case Location::diagnosticsMessagesLogs:
    case Location::uuidTextLogs:
    case Location::coresymbolicationdCaches:
    case Location::allUsersPrefPanesURL:
    case Location::systemPrefPanesURL:
    case Location::allUsersScriptingAdditionsURL:
    case Location::systemLaunchAgentsPath:
    case Location::systemCoreLaunchAgentsPath:
    case Location::launchDaemonsPath:
    case Location::systemCoreLaunchDemonsPath:
    case Location::safariExtensionsURL:
    case Location::localKextURL:
    case Location::systemKextURL:
    case Location::systemReceiptsURL:
    case Location::userMobileDocuments:
    case Location::defaultGoogleDriveURL:
    case Location::userManagedPreferences:
    case Location::userPrefPanesURL:
    case Location::userScriptingAdditionsURL:
    case Location::sandboxGroupContainer:
    case Location::mailPluginsURL:
    case Location::userSafariExtensionsURL:
    case Location::mobileBackupsURL:
    case Location::iAppsPreferences:
    case Location::iAppsContainerPreferences:
    case Location::photosPreferences:
    case Location::iTunesPreferences: return {};
    }
    // Reached only for a value outside the named enumerators.
    return {};
}

// Keeps empty ("no such place") results out of location lists, so callers never see an empty
// entry.
void appendIfPresent(std::vector<fs::path>& list, fs::path p) {
    if (!p.empty()) list.push_back(std::move(p));
}

// One line of user-dirs.dirs: `key`="$HOME/..." or `key`="/...", a backslash taking the next
// character as it is. Any other line, or another key, gives nothing.
fs::path parseUserDirsLine(const std::string& line, const std::string& key) {
    // Matches the shell-like form the file uses: optional blanks, the key, "=", then a
    // double-quoted value.
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    skipBlanks();
    // A longer name that shares the key as a prefix ("XDG_DESKTOP_DIRX") matches here but then
    // fails the "=" check.
    if (line.compare(i, key.size(), key) != 0) return {};
    i += key.size();
    skipBlanks();
    if (i >= line.size() || line[i] != '=') return {};
    ++i;
    skipBlanks();
    if (i >= line.size() || line[i] != '"') return {};
    ++i;

    bool relativeToHome = false;
    // "$HOME" must be followed by "/" or by the closing quote, so "$HOMEX" is refused and "$HOME"
    // alone means the home itself.
    if (line.compare(i, 5, "$HOME") == 0) {
        relativeToHome = true;
        i += 5;
        if (i < line.size() && line[i] != '/' && line[i] != '"') return {};
    } else if (i >= line.size() || line[i] != '/') {
        return {};
    }

    std::string rest;
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        rest += line[i];
    }
    // An absolute value is returned as written; normalisation and the home check happen in
    // xdgUserDir.
    if (!relativeToHome) return fs::path(rest);
    fs::path home = Layout::realHome();
    if (home.empty()) return {};
    // Joined as strings because rest starts with "/": path "/home/u" / "/Downloads" would discard
    // the home and give "/Downloads".
    return fs::path(home.string() + rest);
}

}  // namespace

// Only the exact value "macos" picks the macOS layout; any other value picks Linux.
LayoutKind Layout::kind() { return Settings::string("LAYOUT") == "macos" ? LayoutKind::macos : LayoutKind::linux; }

fs::path Layout::systemRoot() {
    // Only an absolute KXP_SYSTEM_ROOT counts, so the result is never empty and underRoot always
    // gives a path.
    fs::path root = absoluteFromEnvironment("KXP_SYSTEM_ROOT");
    return root.empty() ? fs::path("/") : root;
}

// The leading "/" is removed first; otherwise operator/ would let the absolute path replace the
// root. "/Library" under root "/srv/r" gives "/srv/r/Library".
fs::path Layout::underRoot(const fs::path& absolute) { return systemRoot() / absolute.relative_path(); }

fs::path Layout::derive(const fs::path& base, const fs::path& relative) {
    if (base.empty()) return {};
    // A leading "/" in relative is ignored in the same way: derive("/home/u", "/x") is
    // "/home/u/x", and an empty relative returns the base itself.
    fs::path tail = relative.relative_path();
    return tail.empty() ? base : base / tail;
}

bool Layout::isSandboxed() {
    const char* id = std::getenv("APP_SANDBOX_CONTAINER_ID");
    return id && *id;
}

// In the sandbox the home is the container's Data folder, named by the identifier. An identifier
// that is empty or not a single component leaves no platform home, and so nothing derived from it.
fs::path Layout::platformHome() {
    if (!isSandboxed()) return realHome();
    std::string id = containerIdentifier();
    if (!isSingleComponent(id)) return {};
    return derive(realHome(), fs::path("Library/Containers") / id / "Data");
}

fs::path Layout::realHome() {
    // $HOME wins when absolute; the user record is asked only when it is missing or relative.
    fs::path home = absoluteFromEnvironment("HOME");
    if (home.empty()) home = userRecord().home;
    return withoutTrailingSeparator(home);
}

std::string Layout::userName() {
    // The user record comes first; USER is only a fallback when the record gives no name.
    std::string name = userRecord().name;
    if (name.empty()) {
        const char* user = std::getenv("USER");
        if (user) name = user;
    }
    return name;
}

// Setting an empty identifier clears the override, and containerIdentifier then reads the
// environment again.
void Layout::setContainerIdentifier(const std::string& identifier) {
    std::lock_guard lock(identifierMutex);
    identifierOverride = identifier;
}

std::string Layout::containerIdentifier() {
    {
        std::lock_guard lock(identifierMutex);
        // The lock is released before the environment is read.
        if (!identifierOverride.empty()) return identifierOverride;
    }
    // The sandbox names the container after the bundle that owns it.
    const char* id = std::getenv("APP_SANDBOX_CONTAINER_ID");
    return id ? id : "";
}

fs::path Layout::location(Location which) {
    // The layout kind is read on every call, so a change of the LAYOUT setting applies to the next
    // lookup.
    Homes h = homes();
    return kind() == LayoutKind::macos ? macosLocation(which, h) : linuxLocation(which, h);
}

std::vector<fs::path> Layout::locations(LocationList which) {
    Homes h = homes();
    std::vector<fs::path> list;
    // On Linux only application support (XDG data) and preferences (XDG config) have entries; the
    // other lists are empty.
    if (kind() == LayoutKind::linux) {
        switch (which) {
        case LocationList::applicationSupportPaths: appendIfPresent(list, xdgDataHome()); break;
        case LocationList::preferences: appendIfPresent(list, xdgConfigHome()); break;
        case LocationList::libraryPaths:
        case LocationList::iCloudTrashes: break;
        }
        return list;
    }
    switch (which) {
    case LocationList::libraryPaths:
        // In the sandbox the list holds the real home's folder and the system one under the root.
        // The system entry is added without a check because underRoot is never empty.
        if (h.sandboxed) {
            appendIfPresent(list, derive(h.real, "Library"));
            list.push_back(underRoot("/Library"));
        } else {
            appendIfPresent(list, derive(h.platform, "Library"));
        }
        break;
    case LocationList::applicationSupportPaths:
        if (h.sandboxed) {
            appendIfPresent(list, derive(h.real, "Library/Application Support"));
            list.push_back(underRoot("/Library/Application Support"));
        } else {
            appendIfPresent(list, derive(h.platform, "Library/Application Support"));
        }
        break;
    case LocationList::preferences:
        // Outside the sandbox the system-wide preferences come before the user's; inside it only
        // the user's are listed.
        if (!h.sandboxed) list.push_back(macosLocation(Location::localPreferences, h));
        appendIfPresent(list, macosLocation(Location::userPreferences, h));
        break;
    case LocationList::iCloudTrashes:
        // Both iCloud Drive trash folders are listed; whether either exists is left to the caller.
        appendIfPresent(list, derive(h.real, "Library/Mobile Documents/comappleCloudDocs/.Trash"));
        appendIfPresent(list, derive(h.real, "Library/CloudStorage/iCloud Drive/.Trash"));
        break;
    }
    return list;
}

fs::path Layout::userDefaultsFolder() {
    return kind() == LayoutKind::linux ? xdgConfigHome() : derive(platformHome(), "Library/Preferences");
}

// The identifier is checked before it becomes a path component, so "." or "a/b" cannot move the
// folder. On Linux it nests under the XDG data home.
fs::path Layout::scriptsFolder(const std::string& bundleIdentifier) {
    if (!isSingleComponent(bundleIdentifier)) return {};
    if (kind() == LayoutKind::linux) return derive(xdgDataHome(), fs::path(bundleIdentifier) / "Application Scripts");
    return derive(realHome(), fs::path("Library/Application Scripts") / bundleIdentifier);
}

fs::path Layout::logRoot() {
    return kind() == LayoutKind::linux ? xdgStateHome() : derive(platformHome(), "Library/Logs");
}

// Both layouts place the store under the system root, not in the user's home.
fs::path Layout::configurationStore() {
    return kind() == LayoutKind::linux ? underRoot("/var/lib/kxpelorin/Config")
                                       : underRoot("/Library/Application Support/Kexora/OrbSolvane/Config");
}

// The identifier is checked in both layouts, but it is part of the path only on Linux: the macOS
// result is the platform home's ".cache.d".
fs::path Layout::profilerCache(const std::string& bundleIdentifier) {
    if (!isSingleComponent(bundleIdentifier)) return {};
    if (kind() == LayoutKind::macos) return derive(platformHome(), ".cache.d");
    return derive(location(Location::userCaches), bundleIdentifier);
}

fs::path Layout::trashFiles() { return location(Location::systemTrash); }

// The parent of the home, for example "/home/u" gives "/home". An unknown home stays empty rather
// than becoming the working folder's parent.
fs::path Layout::usersFolder() {
    fs::path home = realHome();
    return home.empty() ? home : home.parent_path();
}

std::vector<fs::path> Layout::scanExcludedFolders() {
    std::vector<fs::path> folders;
    if (kind() == LayoutKind::linux) {
        // Each entry is placed under the system root, so a relocated root excludes its own copies.
        for (const char* p : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/boot", "/etc", "/opt",
                              "/var", "/snap", "/srv", "/tmp"})
            folders.push_back(underRoot(p));
        return folders;
    }
    for (const char* p : {"/Applications", "/Library", "/System", "/bin", "/cores", "/dev", "/private", "/sbin", "/usr",
                          "/Users/Shared"})
        folders.push_back(underRoot(p));
    // On macOS the home's Applications and Library are excluded as well, but only when a home is
    // known.
    appendIfPresent(folders, derive(realHome(), "Applications"));
    appendIfPresent(folders, derive(realHome(), "Library"));
    return folders;
}

fs::path Layout::xdgCacheHome() { return xdgBaseFolder("XDG_CACHE_HOME", ".cache"); }

fs::path Layout::xdgConfigHome() { return xdgBaseFolder("XDG_CONFIG_HOME", ".config"); }

fs::path Layout::xdgDataHome() { return xdgBaseFolder("XDG_DATA_HOME", ".local/share"); }

fs::path Layout::xdgStateHome() { return xdgBaseFolder("XDG_STATE_HOME", ".local/state"); }

// Reads the config folder's user-dirs.dirs; name is the middle of the key, so "DOWNLOAD" looks up
// XDG_DOWNLOAD_DIR.
fs::path Layout::xdgUserDir(const std::string& name) {
    fs::path file = derive(xdgConfigHome(), "user-dirs.dirs");
    if (file.empty() || name.empty()) return {};
    std::ifstream in(file);
    // A missing or unreadable file means no user folder, with no default.
    if (!in) return {};
    const std::string key = "XDG_" + name + "_DIR";
    fs::path found;
    for (std::string line; std::getline(in, line);) {
        fs::path value = parseUserDirsLine(line, key);
        if (!value.empty()) found = std::move(value);  // the last line for a name wins
    }
    // Only the final value is taken as the kernel reads it and judged; earlier lines for the same
    // key never are.
    found = asTheKernelReadsIt(found);
    // Judged as the base folders are: one set to the home or above it is switched off.
    if (found.empty() || holdsTheHome(found, realHome())) return {};
    // Normalised last, so "/home/u/Downloads/" and "/home/u/./Downloads" give the same folder.
    return normalised(found);
}

}  // namespace platform
