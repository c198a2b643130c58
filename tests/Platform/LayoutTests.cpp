/*
 * Tests for Layout, which maps each Location, each LocationList and several helper folders to a
 * path under either a macos-style or a linux XDG layout, inside or outside an application sandbox.
 * Expected results sit in two tables of rows, one per layout, whose Expectation values expected()
 * resolves against the home, system root and temporary folder that TestEnvironment reports. Tests
 * pick a layout through KXP_SETTING_LAYOUT, enter the sandbox through enterSandbox(), and supply
 * user folders by writing a user-dirs.dirs file into the test home. A large share of the tests
 * check that XDG base and user folders that resolve to the home or above it are refused, whether
 * they get there by plain text, a symbolic link, '..' after a link, or a bind mount. Tests that
 * set no layout expect linux, unsandboxed, with no user-dirs.dirs file.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Platform/Layout.h"
#include "support/TestEnvironment.h"

using platform::Layout;
using platform::LayoutKind;
using platform::Location;
using platform::LocationList;
using kxptest::TestEnvironment;
namespace fs = std::filesystem;

namespace {

// Serves as both the sandbox variable's value and the identifier given to Layout in
// enterSandbox(), and is the folder name Base::container expects below Library/Containers, so all
// three stay in step.
constexpr const char* kContainerId = "com.example.Editor";

// One case per value: -Wswitch flags a value added to the enum and missing here.
const char* nameOf(Location which) {
    // Falls through to the nullptr below for any integer that matches no enumerator, which is how
    // allLocations() finds the end of the enumeration.
    switch (which) {
// Each use becomes a case label that returns the enumerator's own spelling, e.g.
// KXP_NAME(userHome) expands to case Location::userHome: return "userHome";.
#define KXP_NAME(n) \
    case Location::n: return #n;
        KXP_NAME(userHome) KXP_NAME(libraryURL) KXP_NAME(userApplicationsURL) KXP_NAME(downloadsURL)
        KXP_NAME(documentsURL) KXP_NAME(desktopURL) KXP_NAME(userLibraryURL) KXP_NAME(userCaches)
        KXP_NAME(allUsersCaches) KXP_NAME(darwinUserCaches) KXP_NAME(userTempPath) KXP_NAME(sandboxContainer)
        KXP_NAME(derivedData) KXP_NAME(xcodeSupportURL) KXP_NAME(XCPGDevicesURL) KXP_NAME(archives)
        KXP_NAME(moduleCache) KXP_NAME(xcodeDocumentationCache) KXP_NAME(llvmModuleCache)
        KXP_NAME(llvmUserModuleCache) KXP_NAME(iOSDeviceSupport) KXP_NAME(tvOSDeviceSupport)
        KXP_NAME(watchOSDeviceSupport) KXP_NAME(macOSDeviceSupport) KXP_NAME(iOSDeviceLogs) KXP_NAME(xcodeInstalls)
        KXP_NAME(coreSimulatorURL) KXP_NAME(coreSimulatorCachesURL) KXP_NAME(systemCoreSimulatorURL)
        KXP_NAME(chromeCache) KXP_NAME(chromeDefault) KXP_NAME(safariCache) KXP_NAME(safariLibrary)
        KXP_NAME(safariHistoryConfig) KXP_NAME(safariHistoryIndex) KXP_NAME(safariDownload) KXP_NAME(firefoxCache)
        KXP_NAME(systemApplicationURL) KXP_NAME(applicationsURL) KXP_NAME(deletedUsersURL)
        KXP_NAME(managedPreferences) KXP_NAME(localPreferences) KXP_NAME(localLogs) KXP_NAME(aslLogs)
        KXP_NAME(privateLogs) KXP_NAME(privilegedHelperTools) KXP_NAME(diagnosticsLogs)
        KXP_NAME(diagnosticsMessagesLogs) KXP_NAME(uuidTextLogs) KXP_NAME(coresymbolicationdCaches)
        KXP_NAME(allUsersPrefPanesURL) KXP_NAME(systemPrefPanesURL) KXP_NAME(allUsersScriptingAdditionsURL)
        KXP_NAME(systemLaunchAgentsPath) KXP_NAME(systemCoreLaunchAgentsPath) KXP_NAME(launchDaemonsPath)
        KXP_NAME(systemCoreLaunchDemonsPath) KXP_NAME(safariExtensionsURL) KXP_NAME(localKextURL)
        KXP_NAME(systemKextURL) KXP_NAME(systemReceiptsURL) KXP_NAME(userMobileDocuments)
        KXP_NAME(defaultGoogleDriveURL) KXP_NAME(userPreferences) KXP_NAME(userManagedPreferences)
        KXP_NAME(userLogs) KXP_NAME(gradleCaches) KXP_NAME(userPrefPanesURL) KXP_NAME(userScriptingAdditionsURL)
        KXP_NAME(launchAgentsPath) KXP_NAME(sandboxGroupContainer) KXP_NAME(systemTrash) KXP_NAME(mailPluginsURL)
        KXP_NAME(userSafariExtensionsURL) KXP_NAME(picturesURL) KXP_NAME(moviesURL) KXP_NAME(mobileBackupsURL)
        KXP_NAME(iAppsPreferences) KXP_NAME(iAppsContainerPreferences) KXP_NAME(photosPreferences)
        KXP_NAME(iTunesPreferences)
#undef KXP_NAME
    }
    // Reached only for a value cast from an integer outside the listed enumerators.
    return nullptr;
}

// Every value of the enumeration, in order; stops at the first value the switch above does not know.
std::vector<Location> allLocations() {
    // Built by probing integers from 0 upward, so it assumes the enumerators are numbered 0, 1, 2
    // and so on without gaps; a gap would end the list early, which the count of 81 checked in the
    // first test exposes.
    std::vector<Location> all;
    // The loop condition calls nameOf on the candidate before it is pushed, so the first unnamed
    // value is never included.
    for (int i = 0; nameOf(static_cast<Location>(i)); ++i) all.push_back(static_cast<Location>(i));
    return all;
}

// Every LocationList value, walked by expectEmptyOrAbsolute; unlike Location there is no switch to
// enumerate these, so the array is the only record of which lists exist.
const LocationList kAllLists[] = {LocationList::libraryPaths, LocationList::applicationSupportPaths,
                                  LocationList::preferences, LocationList::iCloudTrashes};

// The root an Expectation is measured from: the real home, the system root, the sandbox
// container's Data folder, the temporary folder, the four XDG defaults under the home, the
// per-user managed preferences folder, or none for a location the layout leaves empty.
enum class Base { home, root, container, tmp, cache, config, data, state, managed, none };

// One expected path, as a base plus an optional tail below it.
struct Expectation {
    Base base;
    // Defaults to the empty string, which expected() treats as the base itself, so {Base::home}
    // means the home folder with nothing appended.
    const char* relative = "";
};

// Takes the name from the password database entry for the current uid and returns an empty string
// when there is no entry or the entry has no name; it feeds Base::managed and the userName test.
std::string userNameFromRecord() {
    passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

// Turns a table entry into the path Layout is expected to return, e.g. {Base::container,
// "Library"} resolves to home/Library/Containers/com.example.Editor/Data/Library.
fs::path expected(const Expectation& e) {
    const auto& env = TestEnvironment::current();
    fs::path base;
    switch (e.base) {
    case Base::home: base = env.home(); break;
    case Base::root: base = env.systemRoot(); break;
    case Base::container: base = env.home() / "Library/Containers" / kContainerId / "Data"; break;
    case Base::tmp: base = env.tmp(); break;
    case Base::cache: base = env.home() / ".cache"; break;
    case Base::config: base = env.home() / ".config"; break;
    case Base::data: base = env.home() / ".local/share"; break;
    case Base::state: base = env.home() / ".local/state"; break;
    // The per-user managed preferences folder sits under the system root and is named after the
    // account from the password database, not after the home folder.
    case Base::managed: base = env.systemRoot() / "Library/Managed Preferences" / userNameFromRecord(); break;
    // Returns the empty path directly, so a kEmpty row demands that Layout::location return an
    // empty path rather than a bare base.
    case Base::none: return {};
    }
    // The check is needed because std::filesystem appends a separator when joining an empty path,
    // so base / "" would give "/home/x/" and compare unequal to "/home/x".
    return *e.relative ? base / e.relative : base;
}

// Expected paths for one location in the macos layout: outside holds the result with no sandbox,
// inside the result after enterSandbox().
struct MacosRow {
    Location which;
    Expectation outside;
    Expectation inside;
};

// Shorthand for a location the layout leaves empty; its relative stays at the default empty string
// and expected() never reads it.
constexpr Expectation kEmpty{Base::none};

// The `macos` layout, outside and inside the sandbox.
const MacosRow kMacosRows[] = {
    {Location::userHome, {Base::home}, {Base::home}},
    {Location::libraryURL, {Base::home, "Library"}, {Base::container, "Library"}},
    {Location::userApplicationsURL, {Base::home, "Applications"}, {Base::home, "Applications"}},
    {Location::downloadsURL, {Base::home, "Downloads"}, {Base::home, "Downloads"}},
    {Location::documentsURL, {Base::home, "Documents"}, {Base::home, "Documents"}},
    {Location::desktopURL, {Base::home, "Desktop"}, {Base::container, "Desktop"}},
    {Location::userLibraryURL, {Base::home, "Library"}, {Base::home, "Library"}},
    {Location::userCaches, {Base::home, "Library/Caches"}, {Base::home, "Library/Caches"}},
    {Location::allUsersCaches, {Base::home, "Library/Caches"}, {Base::root, "Library/Caches"}},
    {Location::darwinUserCaches, kEmpty, kEmpty},
    {Location::userTempPath, {Base::tmp}, {Base::tmp}},
    {Location::sandboxContainer, {Base::home, "Library/Containers"}, {Base::home, "Library/Containers"}},
    {Location::derivedData, {Base::home, "Library/Developer/Xcode/DerivedData"},
     {Base::home, "Library/Developer/Xcode/DerivedData"}},
    {Location::xcodeSupportURL, {Base::home, "Library/Developer/Xcode"}, {Base::home, "Library/Developer/Xcode"}},
    {Location::XCPGDevicesURL, {Base::home, "Library/Developer/XCPGDevices"},
     {Base::home, "Library/Developer/XCPGDevices"}},
    {Location::archives, {Base::home, "Library/Developer/Xcode/Archives"},
     {Base::home, "Library/Developer/Xcode/Archives"}},
    {Location::moduleCache, {Base::home, "Library/Developer/Xcode/DerivedData/ModuleCache"},
     {Base::home, "Library/Developer/Xcode/DerivedData/ModuleCache"}},
    {Location::xcodeDocumentationCache, {Base::home, "Library/Developer/Xcode/DocumentationCache"},
     {Base::home, "Library/Developer/Xcode/DocumentationCache"}},
    {Location::llvmModuleCache, kEmpty, kEmpty},
    {Location::llvmUserModuleCache, kEmpty, kEmpty},
    {Location::iOSDeviceSupport, {Base::home, "Library/Developer/Xcode/iOS DeviceSupport"},
     {Base::home, "Library/Developer/Xcode/iOS DeviceSupport"}},
    {Location::tvOSDeviceSupport, {Base::home, "Library/Developer/Xcode/tvOS DeviceSupport"},
     {Base::home, "Library/Developer/Xcode/tvOS DeviceSupport"}},
    {Location::watchOSDeviceSupport, {Base::home, "Library/Developer/Xcode/watchOS DeviceSupport"},
     {Base::home, "Library/Developer/Xcode/watchOS DeviceSupport"}},
    {Location::macOSDeviceSupport, {Base::home, "Library/Developer/Xcode/macOS DeviceSupport"},
     {Base::home, "Library/Developer/Xcode/macOS DeviceSupport"}},
    {Location::iOSDeviceLogs, {Base::home, "Library/Developer/Xcode/iOS Device Logs"},
     {Base::home, "Library/Developer/Xcode/iOS Device Logs"}},
    {Location::xcodeInstalls, {Base::home, "Library/Developer/Xcode/Installs"},
     {Base::home, "Library/Developer/Xcode/Installs"}},
    {Location::coreSimulatorURL, {Base::home, "Library/Developer/CoreSimulator"},
     {Base::home, "Library/Developer/CoreSimulator"}},
    {Location::coreSimulatorCachesURL, {Base::home, "Library/Developer/CoreSimulator/Caches"},
     {Base::home, "Library/Developer/CoreSimulator/Caches"}},
    {Location::systemCoreSimulatorURL, {Base::root, "Library/Developer/CoreSimulator"},
     {Base::root, "Library/Developer/CoreSimulator"}},
    {Location::chromeCache, {Base::home, "Library/Caches/Google"}, {Base::home, "Library/Caches/Google"}},
    {Location::chromeDefault, {Base::home, "Library/Application Support/Google/Chrome/Default"},
     {Base::home, "Library/Application Support/Google/Chrome/Default"}},
    {Location::safariCache, {Base::home, "Library/Caches/com.apple.Safari"},
     {Base::home, "Library/Caches/com.apple.Safari"}},
    {Location::safariLibrary, {Base::home, "Library/Safari"}, {Base::home, "Library/Safari"}},
    {Location::safariHistoryConfig, {Base::home, "Library/Safari/History.plist"},
     {Base::home, "Library/Safari/History.plist"}},
    {Location::safariHistoryIndex, {Base::home, "Library/Safari/HistoryIndex.sk"},
     {Base::home, "Library/Safari/HistoryIndex.sk"}},
    {Location::safariDownload, {Base::home, "Library/Safari/Downloads.plist"},
     {Base::home, "Library/Safari/Downloads.plist"}},
    {Location::firefoxCache, {Base::home, "Library/Caches/Firefox"}, {Base::home, "Library/Caches/Firefox"}},
    {Location::systemApplicationURL, {Base::root, "System/Applications/"}, {Base::root, "System/Applications/"}},
    {Location::applicationsURL, {Base::root, "Applications"}, {Base::root, "Applications"}},
    {Location::deletedUsersURL, {Base::root, "Users/Deleted Users"}, {Base::root, "Users/Deleted Users"}},
    {Location::managedPreferences, {Base::root, "Library/Managed Preferences"},
     {Base::root, "Library/Managed Preferences"}},
    {Location::localPreferences, {Base::root, "Library/Preferences"}, {Base::root, "Library/Preferences"}},
    {Location::localLogs, {Base::root, "Library/Logs"}, {Base::root, "Library/Logs"}},
    {Location::aslLogs, {Base::root, "var/log/asl/"}, {Base::root, "var/log/asl/"}},
    {Location::privateLogs, {Base::root, "private/var/log"}, {Base::root, "private/var/log"}},
    {Location::privilegedHelperTools, {Base::root, "Library/PrivilegedHelperTools"},
     {Base::root, "Library/PrivilegedHelperTools"}},
    {Location::diagnosticsLogs, {Base::root, "private/var/db/diagnostics"},
     {Base::root, "private/var/db/diagnostics"}},
    {Location::diagnosticsMessagesLogs, {Base::root, "private/var/log/DiagnosticMessages"},
     {Base::root, "private/var/log/DiagnosticMessages"}},
    {Location::uuidTextLogs, {Base::root, "var/db/uuidtext"}, {Base::root, "var/db/uuidtext"}},
    {Location::coresymbolicationdCaches, {Base::root, "System/Library/Caches/com.apple.coresymbolicationd"},
     {Base::root, "System/Library/Caches/com.apple.coresymbolicationd"}},
    {Location::allUsersPrefPanesURL, {Base::root, "Library/PreferencePanes"}, {Base::root, "Library/PreferencePanes"}},
    {Location::systemPrefPanesURL, {Base::root, "System/Library/PreferencePanes"},
     {Base::root, "System/Library/PreferencePanes"}},
    {Location::allUsersScriptingAdditionsURL, {Base::root, "Library/ScriptingAdditions"},
     {Base::root, "Library/ScriptingAdditions"}},
    {Location::systemLaunchAgentsPath, {Base::root, "Library/LaunchAgents"}, {Base::root, "Library/LaunchAgents"}},
    {Location::systemCoreLaunchAgentsPath, {Base::root, "System/Library/LaunchAgents"},
     {Base::root, "System/Library/LaunchAgents"}},
    {Location::launchDaemonsPath, {Base::root, "Library/LaunchDaemons"}, {Base::root, "Library/LaunchDaemons"}},
    {Location::systemCoreLaunchDemonsPath, {Base::root, "System/Library/LaunchDaemons"},
     {Base::root, "System/Library/LaunchDaemons"}},
    {Location::safariExtensionsURL, {Base::root, "Library/Safari/Extensions"},
     {Base::root, "Library/Safari/Extensions"}},
    {Location::localKextURL, {Base::root, "Library/Extensions"}, {Base::root, "Library/Extensions"}},
    {Location::systemKextURL, {Base::root, "System/Library/Extensions"}, {Base::root, "System/Library/Extensions"}},
    {Location::systemReceiptsURL, {Base::root, "var/db/receipts/"}, {Base::root, "var/db/receipts/"}},
    {Location::userMobileDocuments, {Base::home, "Library/Mobile Documents"}, {Base::home, "Library/Mobile Documents"}},
    {Location::defaultGoogleDriveURL, {Base::home, "Google Drive"}, {Base::home, "Google Drive"}},
    {Location::userPreferences, {Base::home, "Library/Preferences"}, {Base::home, "Library/Preferences"}},
    {Location::userManagedPreferences, {Base::managed}, {Base::managed}},
    {Location::userLogs, {Base::home, "Library/Logs"}, {Base::home, "Library/Logs"}},
    {Location::gradleCaches, {Base::home, ".gradle/caches"}, {Base::home, ".gradle/caches"}},
    {Location::userPrefPanesURL, {Base::home, "Library/PreferencePanes"}, {Base::home, "Library/PreferencePanes"}},
    {Location::userScriptingAdditionsURL, {Base::home, "Library/ScriptingAdditions"},
     {Base::home, "Library/ScriptingAdditions"}},
    {Location::launchAgentsPath, {Base::home, "Library/LaunchAgents"}, {Base::home, "Library/LaunchAgents"}},
    {Location::sandboxGroupContainer, {Base::home, "Library/Group Containers"},
     {Base::home, "Library/Group Containers"}},
    {Location::systemTrash, {Base::home, ".Trash"}, {Base::home, ".Trash"}},
    {Location::mailPluginsURL, {Base::home, "Library/Mail/Bundles"}, {Base::home, "Library/Mail/Bundles"}},
    {Location::userSafariExtensionsURL, {Base::home, "Library/Safari/Extensions"},
     {Base::home, "Library/Safari/Extensions"}},
    {Location::picturesURL, {Base::home, "Pictures"}, {Base::home, "Pictures"}},
    {Location::moviesURL, {Base::home, "Movies"}, {Base::home, "Movies"}},
    {Location::mobileBackupsURL, {Base::home, "Library/Application Support/MobileSync/Backup"},
     {Base::home, "Library/Application Support/MobileSync/Backup"}},
    {Location::iAppsPreferences, {Base::home, "Library/Preferences/com.apple.iApps.plist"},
     {Base::home, "Library/Preferences/com.apple.iApps.plist"}},
    {Location::iAppsContainerPreferences,
     {Base::home, "Library/Containers/com.apple.iApps/Library/Preferences/com.apple.iApps.plist"},
     {Base::home, "Library/Containers/com.apple.iApps/Library/Preferences/com.apple.iApps.plist"}},
    {Location::photosPreferences,
     {Base::home, "Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist"},
     {Base::home, "Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist"}},
    {Location::iTunesPreferences, {Base::home, "Library/Preferences/com.apple.iTunes.plist"},
     {Base::home, "Library/Preferences/com.apple.iTunes.plist"}},
};

// A single expectation per location, since the linux rows are the same inside and outside the
// sandbox, as LinuxLayoutIgnoresTheSandboxForItsRows checks.
struct LinuxRow {
    Location which;
    Expectation value;
};

// The Linux layout with the user-dirs.dirs that writeUserDirs() makes.
const LinuxRow kLinuxRows[] = {
    {Location::userHome, {Base::home}},
    {Location::libraryURL, kEmpty},
    {Location::userApplicationsURL, {Base::home, "Applications"}},
    {Location::downloadsURL, {Base::home, "Downloads"}},
    {Location::documentsURL, {Base::home, "Documents"}},
    {Location::desktopURL, {Base::home, "Desktop"}},
    {Location::userLibraryURL, kEmpty},
    {Location::userCaches, {Base::cache}},
    {Location::allUsersCaches, kEmpty},
    {Location::darwinUserCaches, {Base::cache}},
    {Location::userTempPath, {Base::tmp}},
    {Location::sandboxContainer, {Base::home, ".var/app"}},
    {Location::derivedData, kEmpty},
    {Location::xcodeSupportURL, kEmpty},
    {Location::XCPGDevicesURL, kEmpty},
    {Location::archives, kEmpty},
    {Location::moduleCache, kEmpty},
    {Location::xcodeDocumentationCache, kEmpty},
    {Location::llvmModuleCache, {Base::cache, "clang/ModuleCache"}},
    {Location::llvmUserModuleCache, kEmpty},
    {Location::iOSDeviceSupport, kEmpty},
    {Location::tvOSDeviceSupport, kEmpty},
    {Location::watchOSDeviceSupport, kEmpty},
    {Location::macOSDeviceSupport, kEmpty},
    {Location::iOSDeviceLogs, kEmpty},
    {Location::xcodeInstalls, kEmpty},
    {Location::coreSimulatorURL, kEmpty},
    {Location::coreSimulatorCachesURL, kEmpty},
    {Location::systemCoreSimulatorURL, kEmpty},
    {Location::chromeCache, {Base::cache, "google-chrome"}},
    {Location::chromeDefault, {Base::config, "google-chrome/Default"}},
    {Location::safariCache, kEmpty},
    {Location::safariLibrary, kEmpty},
    {Location::safariHistoryConfig, kEmpty},
    {Location::safariHistoryIndex, kEmpty},
    {Location::safariDownload, kEmpty},
    {Location::firefoxCache, {Base::cache, "mozilla/firefox"}},
    {Location::systemApplicationURL, kEmpty},
    {Location::applicationsURL, {Base::root, "Applications"}},
    {Location::deletedUsersURL, kEmpty},
    {Location::managedPreferences, kEmpty},
    {Location::localPreferences, kEmpty},
    {Location::localLogs, kEmpty},
    {Location::aslLogs, kEmpty},
    {Location::privateLogs, kEmpty},
    {Location::privilegedHelperTools, kEmpty},
    {Location::diagnosticsLogs, kEmpty},
    {Location::diagnosticsMessagesLogs, kEmpty},
    {Location::uuidTextLogs, kEmpty},
    {Location::coresymbolicationdCaches, kEmpty},
    {Location::allUsersPrefPanesURL, kEmpty},
    {Location::systemPrefPanesURL, kEmpty},
    {Location::allUsersScriptingAdditionsURL, kEmpty},
    {Location::systemLaunchAgentsPath, kEmpty},
    {Location::systemCoreLaunchAgentsPath, kEmpty},
    {Location::launchDaemonsPath, kEmpty},
    {Location::systemCoreLaunchDemonsPath, kEmpty},
    {Location::safariExtensionsURL, kEmpty},
    {Location::localKextURL, kEmpty},
    {Location::systemKextURL, kEmpty},
    {Location::systemReceiptsURL, kEmpty},
    {Location::userMobileDocuments, kEmpty},
    {Location::defaultGoogleDriveURL, kEmpty},
    {Location::userPreferences, {Base::config}},
    {Location::userManagedPreferences, kEmpty},
    {Location::userLogs, {Base::state}},
    {Location::gradleCaches, {Base::home, ".gradle/caches"}},
    {Location::userPrefPanesURL, kEmpty},
    {Location::userScriptingAdditionsURL, kEmpty},
    {Location::launchAgentsPath, {Base::config, "autostart"}},
    {Location::sandboxGroupContainer, kEmpty},
    {Location::systemTrash, {Base::data, "Trash/files"}},
    {Location::mailPluginsURL, kEmpty},
    {Location::userSafariExtensionsURL, kEmpty},
    {Location::picturesURL, {Base::home, "Pictures"}},
    {Location::moviesURL, {Base::home, "Videos"}},
    {Location::mobileBackupsURL, kEmpty},
    {Location::iAppsPreferences, kEmpty},
    {Location::iAppsContainerPreferences, kEmpty},
    {Location::photosPreferences, kEmpty},
    {Location::iTunesPreferences, kEmpty},
};

// Overwrites any earlier value; KindFollowsTheLayoutSetting shows that a name Layout does not know
// falls back to linux.
void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

// The container is named after the main bundle, which the test main sets to the built application.
void enterSandbox() {
    // Setting the variable alone is not enough to be sandboxed in these tests, since
    // ContainerIdentifierSetByTheBundleWins shows an identifier given to Layout takes precedence
    // over it.
    setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
    // After both calls isSandboxed() is expected true and platformHome() to be
    // home/Library/Containers/com.example.Editor/Data.
    Layout::setContainerIdentifier(kContainerId);
}

// Replaces the whole file on each call, so only the latest text counts; tests that check one key
// at a time rely on this.
void writeUserDirs(const std::string& text) {
    fs::path file = TestEnvironment::current().home() / ".config/user-dirs.dirs";
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before the next Layout call reads it.
    std::ofstream(file) << text;
}

// Gives the five user folders that kLinuxRows expects: desktopURL, downloadsURL, documentsURL and
// picturesURL under their own names, and moviesURL through the VIDEOS key, hence home/Videos.
void writeStandardUserDirs() {
    writeUserDirs(
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
}

template <class Row, std::size_t N>
void expectEveryLocationOnce(const Row (&rows)[N], const char* table) {
    // Counts rows per location; operator[] starts an unseen location at 0, so a missing row
    // reports 0 and a duplicate 2.
    std::map<Location, int> seen;
    for (const auto& row : rows) ++seen[row.which];
    // Only values in the enumeration are checked here; a row for some other value would go
    // unreported, but the size checks in the first test catch it.
    for (Location which : allLocations()) EXPECT_EQ(seen[which], 1) << nameOf(which) << " in " << table;
}

// Sweeps every location, every list and every helper folder and fails on any relative result; the
// situation text names the environment state in the failure message.
void expectEmptyOrAbsolute(const char* situation) {
    for (Location which : allLocations()) {
        fs::path p = Layout::location(which);
        // A single location may be empty, meaning the layout has no such folder, but a non-empty
        // one must be absolute.
        EXPECT_TRUE(p.empty() || p.is_absolute()) << nameOf(which) << " = " << p << " (" << situation << ")";
    }
    // List entries have no empty exemption: an empty path is not absolute, so an empty entry in a
    // list fails.
    for (LocationList which : kAllLists)
        for (const auto& p : Layout::locations(which))
            EXPECT_TRUE(p.is_absolute()) << "list " << static_cast<int>(which) << " holds " << p << " ("
                                         << situation << ")";
    // Helper folders that take a bundle identifier are called with kContainerId, the same
    // identifier the sandbox uses.
    for (const fs::path& p : {Layout::userDefaultsFolder(), Layout::scriptsFolder(kContainerId), Layout::logRoot(),
                              Layout::configurationStore(), Layout::profilerCache(kContainerId), Layout::trashFiles(),
                              Layout::usersFolder()})
        EXPECT_TRUE(p.empty() || p.is_absolute()) << p << " (" << situation << ")";
}

}  // namespace

// Pins the size of the enumeration and ties both tables to it, so adding a Location needs a name
// in nameOf and a row in each table.
TEST(Layout, EveryLocationHasARowInBothTables) {
    // Also a guard for the enumeration itself: 81 locations, 4 lists.
    EXPECT_EQ(allLocations().size(), 81u);
    // Equal sizes together with each location appearing exactly once mean neither table holds an
    // extra or stray row.
    EXPECT_EQ(std::size(kMacosRows), allLocations().size());
    EXPECT_EQ(std::size(kLinuxRows), allLocations().size());
    expectEveryLocationOnce(kMacosRows, "macos");
    expectEveryLocationOnce(kLinuxRows, "linux");
}

TEST(Layout, KindFollowsTheLayoutSetting) {
    // Nothing has set KXP_SETTING_LAYOUT yet in this test, so the unset state is expected to mean
    // linux.
    EXPECT_EQ(Layout::kind(), LayoutKind::linux);
    useLayout("macos");
    EXPECT_EQ(Layout::kind(), LayoutKind::macos);
    useLayout("windows");
    // An unknown layout name goes back to linux rather than keeping the previous macos value.
    EXPECT_EQ(Layout::kind(), LayoutKind::linux);
}

TEST(Layout, SystemRootComesFromTheEnvironment) {
    const auto& env = TestEnvironment::current();
    // TestEnvironment is expected to have set KXP_SYSTEM_ROOT, since Layout reports the same root.
    EXPECT_EQ(Layout::systemRoot(), env.systemRoot());
    // underRoot keeps a rooted argument below the root: "/Library/Caches" under root R gives
    // R/Library/Caches, whereas a plain R / "/Library/Caches" would replace R entirely.
    EXPECT_EQ(Layout::underRoot("/Library/Caches"), env.systemRoot() / "Library/Caches");

    unsetenv("KXP_SYSTEM_ROOT");
    // With the variable unset, the root is the real filesystem root.
    EXPECT_EQ(Layout::systemRoot(), fs::path("/"));
    EXPECT_EQ(Layout::underRoot("/Library/Caches"), fs::path("/Library/Caches"));

    setenv("KXP_SYSTEM_ROOT", "relative/root", 1);
    // A relative root is rejected and "/" is used, so a root never depends on the working
    // directory.
    EXPECT_EQ(Layout::systemRoot(), fs::path("/"));
}

TEST(Layout, MacosLayoutGivesTheOriginalLocationsOutsideTheSandbox) {
    useLayout("macos");
    // Guards the loop: with a sandbox left active every row would be compared with the wrong
    // column.
    ASSERT_FALSE(Layout::isSandboxed());
    for (const auto& row : kMacosRows)
        EXPECT_EQ(Layout::location(row.which), expected(row.outside)) << nameOf(row.which);
}

TEST(Layout, MacosLayoutGivesTheOriginalLocationsInsideTheSandbox) {
    useLayout("macos");
    enterSandbox();
    // Stops the test when the sandbox did not take effect, since the inside column would then be
    // meaningless.
    ASSERT_TRUE(Layout::isSandboxed());
    for (const auto& row : kMacosRows)
        EXPECT_EQ(Layout::location(row.which), expected(row.inside)) << nameOf(row.which);
}

// The platform home is the container's Data folder while the real home stays put; locations are
// then split between the two, with the trash and userLibraryURL on the real home and libraryURL in
// the container.
TEST(Layout, SandboxMovesThePlatformHomeButNotTheRealOne) {
    const auto& env = TestEnvironment::current();
    useLayout("macos");
    enterSandbox();
    const fs::path container = env.home() / "Library/Containers" / kContainerId / "Data";
    EXPECT_EQ(Layout::platformHome(), container);
    EXPECT_EQ(Layout::realHome(), env.home());
    EXPECT_EQ(Layout::location(Location::systemTrash), env.home() / ".Trash");
    // trashFiles agrees with the systemTrash row, both on the real home inside the sandbox.
    EXPECT_EQ(Layout::trashFiles(), env.home() / ".Trash");
    EXPECT_EQ(Layout::location(Location::libraryURL), container / "Library");
    EXPECT_EQ(Layout::location(Location::userLibraryURL), env.home() / "Library");
}

// An empty identifier counts as no sandbox: the platform home stays the real home.
TEST(Layout, EmptyContainerIdIsNotASandbox) {
    const auto& env = TestEnvironment::current();
    useLayout("macos");
    setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
    EXPECT_FALSE(Layout::isSandboxed());
    EXPECT_EQ(Layout::platformHome(), env.home());
    // Two entries, the system and the user preferences folders, as in the unsandboxed macos lists;
    // inside the sandbox the list holds only one.
    EXPECT_EQ(Layout::locations(LocationList::preferences).size(), 2u);
}

TEST(Layout, ContainerIdentifierSetByTheBundleWins) {
    const auto& env = TestEnvironment::current();
    // Clears any identifier given earlier so the environment variable governs.
    Layout::setContainerIdentifier("");
    setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
    EXPECT_EQ(Layout::containerIdentifier(), kContainerId);
    // An identifier given to Layout replaces the one from the environment and moves the platform
    // home with it.
    Layout::setContainerIdentifier("com.example.Other");
    EXPECT_EQ(Layout::containerIdentifier(), "com.example.Other");
    EXPECT_EQ(Layout::platformHome(), env.home() / "Library/Containers/com.example.Other/Data");
    // Clearing it again returns to the environment's value rather than to no identifier.
    Layout::setContainerIdentifier("");
    EXPECT_EQ(Layout::containerIdentifier(), kContainerId);
}

TEST(Layout, UnusableContainerIdentifierLeavesContainerPathsEmpty) {
    useLayout("macos");
    enterSandbox();
    // One value is '..' itself and the other climbs out through '..' after a normal element; both
    // would put the platform home outside Library/Containers.
    for (const char* id : {"..", "a/../../b"}) {
        Layout::setContainerIdentifier(id);
        // A refused identifier gives no platform home at all rather than a fallback to the real
        // home.
        EXPECT_TRUE(Layout::platformHome().empty()) << id;
        // Rows searched from the platform home are missing, not relative.
        EXPECT_TRUE(Layout::location(Location::libraryURL).empty()) << id;
        EXPECT_TRUE(Layout::location(Location::desktopURL).empty()) << id;
        EXPECT_TRUE(Layout::userDefaultsFolder().empty()) << id;
        EXPECT_TRUE(Layout::logRoot().empty()) << id;
        // Rows on the real home do not depend on the container.
        EXPECT_EQ(Layout::location(Location::systemTrash), TestEnvironment::current().home() / ".Trash");
        // Every other result must still be empty or absolute with the refused identifier in place.
        expectEmptyOrAbsolute(id);
    }
    // Puts back the empty identifier so the environment variable governs again.
    Layout::setContainerIdentifier("");
}

// With the root unset the result starts at "/", and comparing the string rather than the path pins
// the exact spelling including the trailing separator.
TEST(Layout, SystemApplicationsFolderIsSpelledRight) {
    useLayout("macos");
    unsetenv("KXP_SYSTEM_ROOT");
    EXPECT_EQ(Layout::location(Location::systemApplicationURL).string(), "/System/Applications/");
}

// Lists are compared as vectors, so both content and order count; outside the sandbox preferences
// search the system folder before the user's, and inside it only the user's while library and
// application support lists gain the system folder after the user's.
TEST(Layout, MacosListsFollowTheSandbox) {
    const auto& env = TestEnvironment::current();
    const fs::path home = env.home(), root = env.systemRoot();
    useLayout("macos");
    using Paths = std::vector<fs::path>;

    EXPECT_EQ(Layout::locations(LocationList::preferences),
              (Paths{root / "Library/Preferences", home / "Library/Preferences"}));
    EXPECT_EQ(Layout::locations(LocationList::libraryPaths), (Paths{home / "Library"}));
    EXPECT_EQ(Layout::locations(LocationList::applicationSupportPaths),
              (Paths{home / "Library/Application Support"}));
    // The iCloud trash list is the same in both states and always lies on the real home.
    const Paths iCloud{home / "Library/Mobile Documents/comappleCloudDocs/.Trash",
                       home / "Library/CloudStorage/iCloud Drive/.Trash"};
    EXPECT_EQ(Layout::locations(LocationList::iCloudTrashes), iCloud);

    enterSandbox();
    // Inside the sandbox the system preferences folder drops out of the list.
    EXPECT_EQ(Layout::locations(LocationList::preferences), (Paths{home / "Library/Preferences"}));
    EXPECT_EQ(Layout::locations(LocationList::libraryPaths), (Paths{home / "Library", root / "Library"}));
    EXPECT_EQ(Layout::locations(LocationList::applicationSupportPaths),
              (Paths{home / "Library/Application Support", root / "Library/Application Support"}));
    EXPECT_EQ(Layout::locations(LocationList::iCloudTrashes), iCloud);
}

// Relies on the linux default layout; writeStandardUserDirs supplies the five user folders the
// table expects.
TEST(Layout, LinuxLayoutUsesXdgFoldersAndLeavesTheRestEmpty) {
    writeStandardUserDirs();
    for (const auto& row : kLinuxRows)
        EXPECT_EQ(Layout::location(row.which), expected(row.value)) << nameOf(row.which);
}

// The same table as the unsandboxed test: the container identifier has no effect on linux rows.
TEST(Layout, LinuxLayoutIgnoresTheSandboxForItsRows) {
    writeStandardUserDirs();
    enterSandbox();
    for (const auto& row : kLinuxRows)
        EXPECT_EQ(Layout::location(row.which), expected(row.value)) << nameOf(row.which);
}

// Only folders under the home appear; library and iCloud lists have no linux counterpart and are
// empty.
TEST(Layout, LinuxListsHoldOnlyTheUsersOwnFolders) {
    const auto& env = TestEnvironment::current();
    using Paths = std::vector<fs::path>;
    EXPECT_EQ(Layout::locations(LocationList::applicationSupportPaths), (Paths{env.home() / ".local/share"}));
    EXPECT_EQ(Layout::locations(LocationList::preferences), (Paths{env.home() / ".config"}));
    EXPECT_TRUE(Layout::locations(LocationList::libraryPaths).empty());
    EXPECT_TRUE(Layout::locations(LocationList::iCloudTrashes).empty());
}

// The calls change one thing at a time and never undo it, so each check runs on everything set
// before it; the last two steps make all four XDG variables relative, which must not leak a
// relative path into any result.
TEST(Layout, EveryLocationIsEmptyOrAbsolute) {
    expectEmptyOrAbsolute("linux, no user-dirs.dirs");
    writeStandardUserDirs();
    expectEmptyOrAbsolute("linux");
    enterSandbox();
    expectEmptyOrAbsolute("linux, sandboxed");
    useLayout("macos");
    expectEmptyOrAbsolute("macos, sandboxed");
    // Leaves the identifier given by enterSandbox in place; with the variable gone the macos
    // layout is still checked for absolute results.
    unsetenv("APP_SANDBOX_CONTAINER_ID");
    expectEmptyOrAbsolute("macos");
    unsetenv("KXP_SYSTEM_ROOT");
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        setenv(name, "relative/folder", 1);
    expectEmptyOrAbsolute("macos, relative XDG folders");
    useLayout("linux");
    expectEmptyOrAbsolute("linux, relative XDG folders");
}

TEST(Layout, DerivingFromAnEmptyRowStaysEmpty) {
    // An empty base stays empty even when the tail is rooted, so a missing location never becomes
    // a path such as "/Logs".
    EXPECT_TRUE(Layout::derive({}, "Logs").empty());
    EXPECT_TRUE(Layout::derive({}, "/Logs").empty());
    // A rooted tail is appended below the base rather than replacing it, as fs::path's operator/
    // would.
    EXPECT_EQ(Layout::derive("/a", "/b/c"), fs::path("/a/b/c"));
    // An empty tail returns the base unchanged, with no trailing separator.
    EXPECT_EQ(Layout::derive("/a", ""), fs::path("/a"));
    // The scanners' way of reaching ~/Library/Logs on Linux.
    EXPECT_TRUE(Layout::derive(Layout::location(Location::userLibraryURL), "Logs").empty());
    EXPECT_TRUE(Layout::derive(Layout::location(Location::xcodeSupportURL), "DerivedData").empty());
}

// The excluded folders are compared in order; the linux ones all sit under the system root, and
// the macos ones add the real home's Applications and Library after the system folders.
TEST(Layout, ScanExcludedFoldersAreTheSystemFoldersOfTheLayout) {
    const auto& env = TestEnvironment::current();
    std::vector<fs::path> linuxRow;
    for (const char* p : {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "boot", "etc", "opt", "var", "snap",
                          "srv", "tmp"})
        linuxRow.push_back(env.systemRoot() / p);
    EXPECT_EQ(Layout::scanExcludedFolders(), linuxRow);

    useLayout("macos");
    std::vector<fs::path> macosRow;
    for (const char* p : {"Applications", "Library", "System", "bin", "cores", "dev", "private", "sbin", "usr",
                          "Users/Shared"})
        macosRow.push_back(env.systemRoot() / p);
    macosRow.push_back(env.home() / "Applications");
    macosRow.push_back(env.home() / "Library");
    EXPECT_EQ(Layout::scanExcludedFolders(), macosRow);

    // The user's own folders are the real home's, also inside the sandbox.
    enterSandbox();
    // Entering the sandbox leaves the list unchanged, so the two home entries come from the real
    // home and not the container.
    EXPECT_EQ(Layout::scanExcludedFolders(), macosRow);
}

namespace {

// One XDG base variable with the Layout getter that reads it and the folder under the home used
// when the value is refused.
struct BaseFolder {
    const char* variable;
    // A plain function pointer, which the Layout getters taken below can only fit if they are
    // static member functions.
    fs::path (*getter)();
    const char* fallback;
};

// The fallbacks match the Base::cache, config, data and state cases in expected().
const BaseFolder kBaseFolders[] = {{"XDG_CACHE_HOME", &Layout::xdgCacheHome, ".cache"},
                                   {"XDG_CONFIG_HOME", &Layout::xdgConfigHome, ".config"},
                                   {"XDG_DATA_HOME", &Layout::xdgDataHome, ".local/share"},
                                   {"XDG_STATE_HOME", &Layout::xdgStateHome, ".local/state"}};

// The NAME part of the XDG_NAME_DIR keys these tests write into user-dirs.dirs.
const char* const kUserDirs[] = {"DESKTOP", "DOWNLOAD", "DOCUMENTS", "PICTURES", "VIDEOS"};

}  // namespace

TEST(Layout, XdgBaseFoldersFallBackToTheirDefaults) {
    const auto& env = TestEnvironment::current();
    // Unset, the cache folder is the home's .cache.
    EXPECT_EQ(Layout::xdgCacheHome(), env.home() / ".cache");

    setenv("XDG_CACHE_HOME", (env.root() / "elsewhere/cache/").c_str(), 1);
    // The trailing separator of the set value is dropped, so "elsewhere/cache/" comes back as
    // "elsewhere/cache".
    EXPECT_EQ(Layout::xdgCacheHome(), env.root() / "elsewhere/cache");
    // Linux rows built on the cache folder follow the variable.
    EXPECT_EQ(Layout::location(Location::userCaches), env.root() / "elsewhere/cache");

    for (const auto& c : kBaseFolders) {
        // A relative, an unset and an empty value all give the same fallback under the home.
        setenv(c.variable, "not/absolute", 1);
        EXPECT_EQ(c.getter(), env.home() / c.fallback) << c.variable;
        unsetenv(c.variable);
        EXPECT_EQ(c.getter(), env.home() / c.fallback) << c.variable;
        setenv(c.variable, "", 1);
        EXPECT_EQ(c.getter(), env.home() / c.fallback) << c.variable;
    }
}

TEST(Layout, XdgBaseFoldersAtOrAboveTheHomeAreIgnored) {
    const auto& env = TestEnvironment::current();
    fs::create_directories(env.root() / "elsewhere");
    // A link outside the home that points at it, so the home can be named by a path that shares no
    // text with it.
    fs::create_directory_symlink(env.home(), env.root() / "home-link");
    // Every value here names the home or a folder above it, by text, by '.', by '..', through a
    // link, or as the filesystem root, and each must give the fallback; a relative value is
    // refused for the same result.
    const std::string ignored[] = {env.home().string(),
                                   env.home().string() + "/",
                                   env.home().string() + "/.",
                                   env.home().string() + "/sub/..",
                                   (env.root() / "home-link").string(),  // the home under another name
                                   env.root().string(),                  // above the home
                                   "/",
                                   "//",
                                   "relative/cache"};
    for (const auto& c : kBaseFolders) {
        for (const auto& value : ignored) {
            setenv(c.variable, value.c_str(), 1);
            EXPECT_EQ(c.getter(), env.home() / c.fallback) << c.variable << "=" << value;
        }
        // Inside the home, or beside it, a folder is taken as it is.
        for (const fs::path& used : {env.home() / "my-cache", env.root() / "elsewhere", env.root() / "homework"}) {
            setenv(c.variable, used.c_str(), 1);
            EXPECT_EQ(c.getter(), used) << c.variable << "=" << used;
        }
        // Restores a value that is accepted and equals the fallback, so later iterations and the
        // rows checked at the end see the default.
        setenv(c.variable, (env.home() / c.fallback).c_str(), 1);
    }
    // A user folder is judged alike: at or above the home it is switched off, as when unset.
    std::vector<std::string> switchedOff(std::begin(ignored), std::end(ignored));
    // User folders may use $HOME, so the refused set adds values that climb above it through '..'
    // and a root spelled with "/./".
    switchedOff.insert(switchedOff.end(), {"$HOME/..", "$HOME/../", "$HOME/../..", "$HOME/sub/../..",
                                           env.root().string() + "/./"});
    for (const char* name : kUserDirs) {
        for (const auto& value : switchedOff) {
            // Each write replaces the file, so only one key is defined while that value is
            // checked.
            writeUserDirs(std::string("XDG_") + name + "_DIR=\"" + value + "\"\n");
            // Unlike a base folder, a refused user folder has no fallback: the result is empty,
            // the same as an unset key.
            EXPECT_TRUE(Layout::xdgUserDir(name).empty()) << name << "=" << value;
        }
        for (const fs::path& used : {env.home() / "my-cache", env.root() / "elsewhere", env.root() / "homework"}) {
            writeUserDirs(std::string("XDG_") + name + "_DIR=\"" + used.string() + "\"\n");
            EXPECT_EQ(Layout::xdgUserDir(name), used) << name << "=" << used;
        }
    }
    // Rows built on the base folders follow, and so do those built on the user folders.
    setenv("XDG_DATA_HOME", env.home().c_str(), 1);
    EXPECT_EQ(Layout::location(Location::systemTrash), env.home() / ".local/share/Trash/files");
    // "/" and "$HOME/.." are both at or above the home, so both rows come back empty.
    writeUserDirs("XDG_DOWNLOAD_DIR=\"/\"\nXDG_PICTURES_DIR=\"$HOME/..\"\n");
    EXPECT_TRUE(Layout::location(Location::downloadsURL).empty());
    EXPECT_TRUE(Layout::location(Location::picturesURL).empty());
}

// The home bind-mounted elsewhere is the home by another name, which neither text nor links tell:
// a base or user folder set there is ignored as the home itself is. A bind mount of another folder
// is taken as it is.
TEST(LayoutAsRoot, XdgFoldersOnTheHomeBindMountedElsewhereAreIgnored) {
    // Bind mounts need privileges, so this test only runs when the process is root.
    if (!TestEnvironment::runningAsRoot()) GTEST_SKIP() << "needs root to bind-mount the home: runs in the root pass";
    const auto& env = TestEnvironment::current();
    const fs::path bound = env.root() / "bound-home";
    const fs::path other = env.root() / "bound-other";
    fs::create_directories(bound);
    fs::create_directories(other);
    fs::create_directories(env.root() / "elsewhere");
    // The bind mount makes the home reachable at bound with no symbolic link and no '..', so only
    // the identity of the mounted folder shows it is the home.
    ASSERT_EQ(::mount(env.home().c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    // Undoes a bind mount when the test ends, including when a later ASSERT returns early;
    // MNT_DETACH detaches even if the mount is still in use.
    struct Unmount {
        fs::path where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmountHome{bound};
    // A bind mount of a folder beside the home, which must be accepted where the bound home is
    // refused.
    ASSERT_EQ(::mount((env.root() / "elsewhere").c_str(), other.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    // Declared after unmountHome, so it is destroyed first and the two mounts are undone in
    // reverse order.
    Unmount unmountOther{other};
    for (const auto& c : kBaseFolders) {
        setenv(c.variable, bound.c_str(), 1);
        EXPECT_EQ(c.getter(), env.home() / c.fallback) << c.variable;
        setenv(c.variable, other.c_str(), 1);
        EXPECT_EQ(c.getter(), other) << c.variable;
        // Resets to an accepted value equal to the fallback before the next variable is checked.
        setenv(c.variable, (env.home() / c.fallback).c_str(), 1);
    }
    for (const char* name : kUserDirs) {
        writeUserDirs(std::string("XDG_") + name + "_DIR=\"" + bound.string() + "\"\n");
        // A user folder on the bound home is switched off, giving an empty result.
        EXPECT_TRUE(Layout::xdgUserDir(name).empty()) << name;
        writeUserDirs(std::string("XDG_") + name + "_DIR=\"" + other.string() + "\"\n");
        EXPECT_EQ(Layout::xdgUserDir(name), other) << name;
    }
}

// Each value reads as a folder beside the home, but following the links first and '..' after them
// reaches the home: l points at home/Projects, so l/.. is the home, and deep points at
// home/Projects/deep, so deep/../.. is the home too.
TEST(Layout, XdgFoldersReachingTheHomeThroughALinkAndDotDotAreRefused) {
    const auto& env = TestEnvironment::current();
    const fs::path beside = env.root() / "elsewhere";
    fs::create_directories(beside);
    fs::create_directories(env.home() / "Projects/deep");
    // On paper these lie beside the home; the kernel reads the home itself.
    fs::create_directory_symlink(env.home() / "Projects", beside / "l");
    fs::create_directory_symlink(env.home() / "Projects/deep", beside / "deep");
    const std::string toTheHome[] = {(beside / "l/..").string(), (beside / "l/../").string(),
                                     (beside / "l/./..").string(), (beside / "deep/../..").string()};

    for (const auto& b : kBaseFolders) {
        for (const auto& value : toTheHome) {
            setenv(b.variable, value.c_str(), 1);
            EXPECT_EQ(b.getter(), env.home() / b.fallback) << b.variable << "=" << value;
        }
        // One more level up, deep/../../.. is the parent of the home, which is refused as being
        // above it.
        setenv(b.variable, (beside / "deep/../../..").c_str(), 1);  // above the home
        EXPECT_EQ(b.getter(), env.home() / b.fallback) << b.variable << " above the home";
        // Restores an accepted value before the next variable, so a refused value never lingers.
        setenv(b.variable, (env.home() / b.fallback).c_str(), 1);
    }
    // A user folder is switched off when it is the home, or above it.
    for (const char* name : kUserDirs) {
        for (const auto& value : toTheHome) {
            writeUserDirs(std::string("XDG_") + name + "_DIR=\"" + value + "\"\n");
            EXPECT_TRUE(Layout::xdgUserDir(name).empty()) << name << "=" << value;
        }
        writeUserDirs(std::string("XDG_") + name + "_DIR=\"" + (beside / "deep/../../..").string() + "\"\n");
        EXPECT_TRUE(Layout::xdgUserDir(name).empty()) << name << " above the home";
    }

    // Rows built on them follow.
    setenv("XDG_CACHE_HOME", (beside / "l/..").c_str(), 1);
    // Rows follow the refusal: the cache row falls back to home/.cache.
    EXPECT_EQ(Layout::location(Location::userCaches), env.home() / ".cache");
    writeUserDirs("XDG_DOCUMENTS_DIR=\"" + (beside / "l/..").string() + "\"\n");
    // The documents row is empty, the same as an unset user folder.
    EXPECT_TRUE(Layout::location(Location::documentsURL).empty());
}

// Each value has its '..' taken after links are followed, as the kernel does, and each case lists
// the folder it must resolve to, or an empty path when the value must be refused.
TEST(Layout, XdgFoldersWithDotDotAreTheFoldersTheKernelReads) {
    const auto& env = TestEnvironment::current();
    const fs::path beside = env.root() / "elsewhere";
    const fs::path data = env.root() / "data";
    fs::create_directories(beside);
    fs::create_directories(data / "sub");
    // The link sits beside the home and points into data, so beside/l/.. resolves to data, not to
    // beside.
    fs::create_directory_symlink(data / "sub", beside / "l");
    std::ofstream(beside / "file") << "x";
    struct Case {
        std::string value;
        fs::path folder;  // empty: refused
    };
    // A missing tail after the resolved part is accepted, as in l/../cache; a value with no link
    // is read as written; '..' after a missing folder or after a file is refused.
    const Case cases[] = {
        {(beside / "l/..").string(), data},
        {(beside / "l/../cache").string(), data / "cache"},  // not there yet: the program makes it
        {(beside / "l/../new/deeper").string(), data / "new/deeper"},
        {(env.home() / "Projects/../Stuff").string(), env.home() / "Stuff"},  // no link: as it reads
        {(beside / "missing/../cache").string(), {}},  // ".." below a missing folder leads nowhere
        {(beside / "file/../cache").string(), {}},     // nor below a file
    };
    // Created before the loop so home/Projects exists when its case resolves Projects/.. to the
    // home.
    fs::create_directories(env.home() / "Projects");

    for (const auto& c : cases) {
        for (const auto& b : kBaseFolders) {
            setenv(b.variable, c.value.c_str(), 1);
            // A refused value gives the base folder's fallback, while an accepted one must equal
            // the case's folder exactly.
            EXPECT_EQ(b.getter(), c.folder.empty() ? env.home() / b.fallback : c.folder) << b.variable << "=" << c.value;
            setenv(b.variable, (env.home() / b.fallback).c_str(), 1);
        }
        for (const char* name : kUserDirs) {
            writeUserDirs(std::string("XDG_") + name + "_DIR=\"" + c.value + "\"\n");
            // For user folders a refused case expects the empty path itself, as user folders have
            // no fallback.
            EXPECT_EQ(Layout::xdgUserDir(name), c.folder) << name << "=" << c.value;
        }
    }
}

TEST(Layout, UserDirsAreReadFromTheUserDirsFile) {
    const auto& env = TestEnvironment::current();
    const fs::path elsewhere = env.root() / "shared docs";
    // Lines starting with '#' are skipped even when they contain a key; spaces around the key and
    // '=' are allowed; values must be double-quoted; backslash escapes a quote; a value must start
    // with $HOME or be absolute; for a repeated key the last line wins; and a key must match its
    // full name, so XDG_DESKTOP_DIRECTORY is not XDG_DESKTOP_DIR.
    writeUserDirs(
        "# comment XDG_DESKTOP_DIR=\"$HOME/Wrong\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        "  XDG_DOWNLOAD_DIR = \"$HOME/Téléchargements\"\n"
        "XDG_DOCUMENTS_DIR=\"" + elsewhere.string() + "\"\n"
        "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/\"\n"
        "XDG_MUSIC_DIR=$HOME/Music\n"
        "XDG_TEMPLATES_DIR=\"Templates\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/Shared\"\n"
        "XDG_DESKTOP_DIRECTORY=\"$HOME/NotThis\"\n");

    EXPECT_EQ(Layout::xdgUserDir("DESKTOP"), env.home() / "Bureau");
    // Non-ASCII names are kept as they are written.
    EXPECT_EQ(Layout::xdgUserDir("DOWNLOAD"), env.home() / "Téléchargements");
    EXPECT_EQ(Layout::xdgUserDir("DOCUMENTS"), elsewhere);
    EXPECT_EQ(Layout::xdgUserDir("PICTURES"), env.home() / "My \"Pics\"");
    // $HOME/ alone is the home, so the folder is switched off.
    EXPECT_TRUE(Layout::xdgUserDir("VIDEOS").empty()) << "set to the home itself: switched off";
    EXPECT_TRUE(Layout::xdgUserDir("MUSIC").empty()) << "not quoted";
    EXPECT_TRUE(Layout::xdgUserDir("TEMPLATES").empty()) << "neither $HOME nor absolute";
    // Two lines set PUBLICSHARE; the later one is used.
    EXPECT_EQ(Layout::xdgUserDir("PUBLICSHARE"), env.home() / "Shared");
    EXPECT_TRUE(Layout::xdgUserDir("NONE").empty());

    // The Location rows read the same parsed values, e.g. desktopURL follows the DESKTOP line to
    // home/Bureau.
    EXPECT_EQ(Layout::location(Location::desktopURL), env.home() / "Bureau");
    EXPECT_EQ(Layout::location(Location::downloadsURL), env.home() / "Téléchargements");
    EXPECT_EQ(Layout::location(Location::documentsURL), elsewhere);
    // moviesURL reads VIDEOS, which is switched off here, so the row is empty.
    EXPECT_TRUE(Layout::location(Location::moviesURL).empty());
}

TEST(Layout, AUserDirThatIsTheHomeByAnotherPathIsSwitchedOffToo) {
    const auto& env = TestEnvironment::current();
    // A link inside the home pointing at the home: $HOME/everything looks like a subfolder by text
    // but is the home itself.
    fs::create_directory_symlink(env.home(), env.home() / "everything");
    const fs::path otherSpelling = env.root() / "home-link";
    fs::create_directory_symlink(env.home(), otherSpelling);
    writeUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/everything\"\n"
                  "XDG_DESKTOP_DIR=\"" + otherSpelling.string() + "\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    EXPECT_TRUE(Layout::xdgUserDir("DOWNLOAD").empty());
    EXPECT_TRUE(Layout::xdgUserDir("DESKTOP").empty());
    // A real subfolder, with no link, is accepted next to the two refused entries.
    EXPECT_EQ(Layout::xdgUserDir("DOCUMENTS"), env.home() / "Documents");
}

// No user-dirs.dirs file is written, so all five user folders are expected empty rather than given
// default names.
TEST(Layout, MissingUserDirsFileLeavesTheUserFoldersEmpty) {
    for (Location which :
         {Location::downloadsURL, Location::documentsURL, Location::desktopURL, Location::picturesURL,
          Location::moviesURL})
        EXPECT_TRUE(Layout::location(which).empty()) << nameOf(which);
}

// The linux rows and macos picturesURL resolve a link at the folder to its target; the macos
// moviesURL is home/Movies, which has no link here because the link was made at home/Videos.
TEST(Layout, PicturesAndMoviesFollowSymbolicLinks) {
    const auto& env = TestEnvironment::current();
    const fs::path target = env.root() / "media";
    fs::create_directories(target / "pictures");
    fs::create_directories(target / "movies");
    fs::create_directory_symlink(target / "pictures", env.home() / "Pictures");
    fs::create_directory_symlink(target / "movies", env.home() / "Videos");
    // Written after the links so Pictures and Videos resolve through them rather than being taken
    // as folders.
    writeStandardUserDirs();

    EXPECT_EQ(Layout::location(Location::picturesURL), target / "pictures");
    EXPECT_EQ(Layout::location(Location::moviesURL), target / "movies");
    useLayout("macos");
    EXPECT_EQ(Layout::location(Location::picturesURL), target / "pictures");
    // home/Movies does not exist here, and the path is returned as written rather than emptied.
    EXPECT_EQ(Layout::location(Location::moviesURL), env.home() / "Movies") << "no link, nothing to resolve";
}

// Helper folders follow the layout: XDG folders on linux, Library folders on macos. Inside the
// sandbox, user defaults, logs and the profiler cache move into the container while the scripts
// folder and the trash stay on the real home.
TEST(Layout, HelperFoldersFollowTheLayout) {
    const auto& env = TestEnvironment::current();
    const fs::path home = env.home();
    const std::string id = "com.example.Editor";

    EXPECT_EQ(Layout::userDefaultsFolder(), home / ".config");
    EXPECT_EQ(Layout::scriptsFolder(id), home / ".local/share" / id / "Application Scripts");
    EXPECT_EQ(Layout::logRoot(), home / ".local/state");
    EXPECT_EQ(Layout::configurationStore(), env.systemRoot() / "var/lib/kxpelorin/Config");
    EXPECT_EQ(Layout::profilerCache(id), home / ".cache" / id);
    EXPECT_EQ(Layout::trashFiles(), home / ".local/share/Trash/files");
    // The users folder is the parent of the real home in both layouts.
    EXPECT_EQ(Layout::usersFolder(), home.parent_path());

    useLayout("macos");
    EXPECT_EQ(Layout::userDefaultsFolder(), home / "Library/Preferences");
    EXPECT_EQ(Layout::scriptsFolder(id), home / "Library/Application Scripts" / id);
    EXPECT_EQ(Layout::logRoot(), home / "Library/Logs");
    EXPECT_EQ(Layout::configurationStore(),
              env.systemRoot() / "Library/Application Support/Kexora/OrbSolvane/Config");
    EXPECT_EQ(Layout::profilerCache(id), home / ".cache.d");
    EXPECT_EQ(Layout::trashFiles(), home / ".Trash");
    EXPECT_EQ(Layout::usersFolder(), home.parent_path());

    // Enters the sandbox with the same identifier as id, so the container path matches
    // kContainerId.
    enterSandbox();
    const fs::path container = home / "Library/Containers" / kContainerId / "Data";
    EXPECT_EQ(Layout::userDefaultsFolder(), container / "Library/Preferences");
    EXPECT_EQ(Layout::logRoot(), container / "Library/Logs");
    EXPECT_EQ(Layout::scriptsFolder(id), home / "Library/Application Scripts" / id);
    EXPECT_EQ(Layout::profilerCache(id), container / ".cache.d");
    EXPECT_EQ(Layout::trashFiles(), home / ".Trash");
}

// Empty, '.', '..', names climbing out with '..', and names containing a separator are all
// refused, so a bundle folder always stays one element below its parent.
TEST(Layout, BundleIdentifiersCannotLeaveTheirFolder) {
    for (const char* layout : {"linux", "macos"}) {
        useLayout(layout);
        for (const char* id : {"", ".", "..", "../evil", "a/b"}) {
            EXPECT_TRUE(Layout::scriptsFolder(id).empty()) << layout << " '" << id << "'";
            EXPECT_TRUE(Layout::profilerCache(id).empty()) << layout << " '" << id << "'";
        }
    }
}

TEST(Layout, UserNameAndHomeComeFromTheUserAndEnvironment) {
    const std::string recorded = userNameFromRecord();
    if (!recorded.empty()) {
        // Compared only when the password database has a name, since an empty record gives nothing
        // to compare.
        EXPECT_EQ(Layout::userName(), recorded);
    }

    const auto& env = TestEnvironment::current();
    // A trailing separator in HOME is dropped from the real home.
    setenv("HOME", (env.home().string() + "/").c_str(), 1);
    EXPECT_EQ(Layout::realHome(), env.home());
    // With HOME unset, the real home comes from the password database entry.
    unsetenv("HOME");
    passwd* entry = getpwuid(getuid());
    // Skipping here leaves the earlier checks in this test counted.
    if (!entry) GTEST_SKIP() << "no user record for uid " << getuid();
    EXPECT_EQ(Layout::realHome(), fs::path(entry->pw_dir));
}

TEST(Layout, TemporaryPathIsTheStandardisedTmpdir) {
    const auto& env = TestEnvironment::current();
    // TMPDIR is normalised without touching the disk, so "tmp/./sub/../" comes back as tmp even
    // though sub need not exist.
    setenv("TMPDIR", (env.tmp().string() + "/./sub/../").c_str(), 1);
    EXPECT_EQ(Layout::location(Location::userTempPath), env.tmp());
    unsetenv("TMPDIR");
    // With TMPDIR unset the path is /tmp itself, not under the system root that the test leaves
    // set, and the macos layout gives the same.
    EXPECT_EQ(Layout::location(Location::userTempPath), fs::path("/tmp"));
    useLayout("macos");
    EXPECT_EQ(Layout::location(Location::userTempPath), fs::path("/tmp"));
}
