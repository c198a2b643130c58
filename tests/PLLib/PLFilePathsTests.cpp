/*
 * Checks PLFilePaths, which hands out a large set of user, system and tool folders under the macos
 * and linux layouts, inside and outside an app sandbox. kGetters and kSetters pair each getter
 * with its expected value per situation, or with its setter, written in a short base-letter
 * notation that expand() turns into real paths for the current TestEnvironment. FreshPaths gives
 * each test its own object. CountingPaths and GatedPaths override the layout look-ups to count or
 * hold them, so tests can see which values are cached, that only non-empty results are kept, and
 * that concurrent first reads neither block one another nor disagree. Further tests cover media
 * libraries read from property lists, Trash folder creation and the sandbox test.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Layout.h"
#include "Platform/PropertyList.h"
#include "Platform/Value.h"
#include "support/RealTimeWait.h"
#include "support/TestEnvironment.h"

using kxptest::TestEnvironment;
using platform::Layout;
using platform::Location;
using platform::LocationList;
using platform::PropertyList;
using platform::Value;
namespace fs = std::filesystem;

namespace {

// Container id written both to the environment variable and to Layout, and used for the "C" base
// in expected values.
constexpr const char* kContainerId = "com.example.Editor";

// The shared object keeps what it cached for the whole process; each case here starts afresh.
class FreshPaths : public PLFilePaths {};

// Counts the layout look-ups, so a test can see how often a value was computed.
class CountingPaths : public PLFilePaths {
public:
    // How many times layoutLocation has been called for which, or zero if never. The count is read
    // under the mutex because the overrides may be running on other threads.
    int lookups(Location which) const {
        std::lock_guard lock(countMutex_);
        auto it = locationCounts_.find(which);
        return it == locationCounts_.end() ? 0 : it->second;
    }
    int lookups(LocationList which) const {
        std::lock_guard lock(countMutex_);
        auto it = listCounts_.find(which);
        return it == listCounts_.end() ? 0 : it->second;
    }

protected:
    // Counts first, in its own scope, so the lock is released before the slow part. The count then
    // shows how many callers started a computation, even while they are still running.
    Path layoutLocation(Location which) const override {
        {
            std::lock_guard lock(countMutex_);
            ++locationCounts_[which];
        }
        // Widens the window in which unguarded first reads would overlap.
        for (int i = 0; i < 200; ++i) std::this_thread::yield();
        return PLFilePaths::layoutLocation(which);
    }
    PathList layoutLocations(LocationList which) const override {
        {
            std::lock_guard lock(countMutex_);
            ++listCounts_[which];
        }
        for (int i = 0; i < 200; ++i) std::this_thread::yield();
        return PLFilePaths::layoutLocations(which);
    }

private:
    // Mutable because the overridden look-ups are const but must still update the counts.
    mutable std::mutex countMutex_;
    mutable std::map<Location, int> locationCounts_;
    mutable std::map<LocationList, int> listCounts_;
};

// Sets the layout for the rest of the test. Tests that never call it expect the linux layout, as
// LinuxLayoutGivesTheLinuxCounterpartsOrNothing asserts.
void useLayout(const char* name) { setenv("KXP_SETTING_LAYOUT", name, 1); }

// Sets both the variable that isSandboxed() reads and Layout's container identifier, so the
// sandbox test and the container paths agree.
void enterSandbox() {
    setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
    Layout::setContainerIdentifier(kContainerId);
}

// Only the environment variable is removed; the identifier given to Layout stays as it was.
void leaveSandbox() { unsetenv("APP_SANDBOX_CONTAINER_ID"); }

fs::path home() { return TestEnvironment::current().home(); }

// Login name from the password record of the real user id, or an empty string when there is no
// record or no name; it fills %u in expected values.
std::string userNameFromRecord() {
    passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? entry->pw_name : "";
}

// Rewrites the whole file each time, so entries from an earlier call are gone.
void writeUserDirs(const std::string& text) { std::ofstream(home() / ".config/user-dirs.dirs") << text; }

// $HOME is written literally, in the file's own syntax. The expected values such as ~/Desktop show
// that the reader must expand it.
void writeStandardUserDirs() {
    writeUserDirs(
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
}

// Joins with "|" and no leading separator, so an empty list gives "", which matches an empty
// expected spec.
std::string joined(const PLFilePaths::PathList& list) {
    std::string out;
    for (const auto& p : list) out += (out.empty() ? "" : "|") + p.string();
    return out;
}

// Expected values are written as "|"-separated paths whose first component names a base:
// ~ home, C the sandbox container's data folder, R the system root, T the temporary folder,
// XC/XG/XD/XS the XDG cache/config/data/state folders; %u is the user's login name.
std::string expand(const std::string& spec) {
    // Example: "~/Library|R/Library" splits into "~/Library" and "R/Library". Each base before the
    // first slash is looked up and the rest is appended, giving home/Library|systemRoot/Library. A
    // token with no slash, such as "XC", becomes just its base, an empty spec gives "", and an
    // unknown base makes bases.at throw.
    const auto& env = TestEnvironment::current();
    const std::map<std::string, fs::path> bases = {
        {"~", env.home()},
        {"C", env.home() / "Library/Containers" / kContainerId / "Data"},
        {"R", env.systemRoot()},
        {"T", env.tmp()},
        {"XC", env.home() / ".cache"},
        {"XG", env.home() / ".config"},
        {"XD", env.home() / ".local/share"},
        {"XS", env.home() / ".local/state"},
    };
    std::string out;
    std::size_t start = 0;
    while (start < spec.size()) {
        std::size_t end = spec.find('|', start);
        if (end == std::string::npos) end = spec.size();
        std::string token = spec.substr(start, end - start);
        std::size_t slash = token.find('/');
        std::string base = token.substr(0, slash);
        std::string rest = slash == std::string::npos ? "" : token.substr(slash);
        // Only the first %u in each token is replaced.
        if (auto user = rest.find("%u"); user != std::string::npos) rest.replace(user, 2, userNameFromRecord());
        out += (out.empty() ? "" : "|") + bases.at(base).string() + rest;
        // Skips the separator. After the last token, end equals spec.size(), so start moves past
        // the end and the loop stops.
        start = end + 1;
    }
    return out;
}

using Getter = std::string (*)(PLFilePaths&);

// One row per getter: its name for failure messages, a function that reads it as text, and the
// expected spec for each situation, where "" means an empty path or list.
struct GetterRow {
    const char* name;
    Getter get;
    const char* macosOutside;
    const char* macosInside;
    const char* linux;  // in and out of the sandbox alike
};

// Each macro fills the row's first two fields: the getter name as a string and a lambda without
// captures, which converts to the Getter function pointer. PATH reads a path, LIST joins a list
// with joined(), and TEXT converts a string-like result.
#define PATH_GETTER(g) #g, [](PLFilePaths& p) { return p.g().string(); }
#define LIST_GETTER(g) #g, [](PLFilePaths& p) { return joined(p.g()); }
#define TEXT_GETTER(g) #g, [](PLFilePaths& p) { return std::string(p.g()); }

// Every getter. The linux column assumes writeStandardUserDirs().
const GetterRow kGetters[] = {
    {PATH_GETTER(userHome), "~", "~", "~"},
    {PATH_GETTER(libraryURL), "~/Library", "C/Library", ""},
    {PATH_GETTER(userApplicationsURL), "~/Applications", "~/Applications", "~/Applications"},
    {PATH_GETTER(downloadsURL), "~/Downloads", "~/Downloads", "~/Downloads"},
    {PATH_GETTER(documentsURL), "~/Documents", "~/Documents", "~/Documents"},
    {PATH_GETTER(desktopURL), "~/Desktop", "C/Desktop", "~/Desktop"},
    {PATH_GETTER(userLibraryURL), "~/Library", "~/Library", ""},
    {LIST_GETTER(libraryPaths), "~/Library", "~/Library|R/Library", ""},
    {LIST_GETTER(applicationSupportPaths), "~/Library/Application Support",
     "~/Library/Application Support|R/Library/Application Support", "XD"},
    {PATH_GETTER(userCaches), "~/Library/Caches", "~/Library/Caches", "XC"},
    {PATH_GETTER(allUsersCaches), "~/Library/Caches", "R/Library/Caches", ""},
    {PATH_GETTER(darwinUserCaches), "", "", "XC"},
    {TEXT_GETTER(userTempPath), "T", "T", "T"},
    {LIST_GETTER(iCloudTrashes),
     "~/Library/Mobile Documents/comappleCloudDocs/.Trash|~/Library/CloudStorage/iCloud Drive/.Trash",
     "~/Library/Mobile Documents/comappleCloudDocs/.Trash|~/Library/CloudStorage/iCloud Drive/.Trash", ""},

    {PATH_GETTER(applicationsURL), "R/Applications", "R/Applications", "R/Applications"},
    {PATH_GETTER(systemApplicationURL), "R/System/Applications/", "R/System/Applications/", ""},
    {PATH_GETTER(deletedUsersURL), "R/Users/Deleted Users", "R/Users/Deleted Users", ""},
    {PATH_GETTER(managedPreferences), "R/Library/Managed Preferences", "R/Library/Managed Preferences", ""},
    {PATH_GETTER(localPreferences), "R/Library/Preferences", "R/Library/Preferences", ""},
    {PATH_GETTER(localLogs), "R/Library/Logs", "R/Library/Logs", ""},
    {PATH_GETTER(aslLogs), "R/var/log/asl/", "R/var/log/asl/", ""},
    {PATH_GETTER(privateLogs), "R/private/var/log", "R/private/var/log", ""},
    {PATH_GETTER(privilegedHelperTools), "R/Library/PrivilegedHelperTools", "R/Library/PrivilegedHelperTools", ""},
    {PATH_GETTER(diagnosticsLogs), "R/private/var/db/diagnostics", "R/private/var/db/diagnostics", ""},
    {PATH_GETTER(diagnosticsMessagesLogs), "R/private/var/log/DiagnosticMessages",
     "R/private/var/log/DiagnosticMessages", ""},
    {PATH_GETTER(uuidTextLogs), "R/var/db/uuidtext", "R/var/db/uuidtext", ""},
    {PATH_GETTER(coresymbolicationdCaches), "R/System/Library/Caches/com.apple.coresymbolicationd",
     "R/System/Library/Caches/com.apple.coresymbolicationd", ""},
    {PATH_GETTER(allUsersPrefPanesURL), "R/Library/PreferencePanes", "R/Library/PreferencePanes", ""},
    {PATH_GETTER(systemPrefPanesURL), "R/System/Library/PreferencePanes", "R/System/Library/PreferencePanes", ""},
    {PATH_GETTER(allUsersScriptingAdditionsURL), "R/Library/ScriptingAdditions", "R/Library/ScriptingAdditions", ""},
    {PATH_GETTER(systemLaunchAgentsPath), "R/Library/LaunchAgents", "R/Library/LaunchAgents", ""},
    {PATH_GETTER(systemCoreLaunchAgentsPath), "R/System/Library/LaunchAgents", "R/System/Library/LaunchAgents", ""},
    {PATH_GETTER(launchDaemonsPath), "R/Library/LaunchDaemons", "R/Library/LaunchDaemons", ""},
    {PATH_GETTER(systemCoreLaunchDemonsPath), "R/System/Library/LaunchDaemons", "R/System/Library/LaunchDaemons",
     ""},
    {PATH_GETTER(safariExtensionsURL), "R/Library/Safari/Extensions", "R/Library/Safari/Extensions", ""},
    {PATH_GETTER(localKextURL), "R/Library/Extensions", "R/Library/Extensions", ""},
    {PATH_GETTER(systemKextURL), "R/System/Library/Extensions", "R/System/Library/Extensions", ""},
    {PATH_GETTER(systemReceiptsURL), "R/var/db/receipts/", "R/var/db/receipts/", ""},

    {PATH_GETTER(userMobileDocuments), "~/Library/Mobile Documents", "~/Library/Mobile Documents", ""},
    {PATH_GETTER(defaultGoogleDriveURL), "~/Google Drive", "~/Google Drive", ""},
    {PATH_GETTER(userPreferences), "~/Library/Preferences", "~/Library/Preferences", "XG"},
    {PATH_GETTER(userManagedPreferences), "R/Library/Managed Preferences/%u", "R/Library/Managed Preferences/%u",
     ""},
    {PATH_GETTER(userLogs), "~/Library/Logs", "~/Library/Logs", "XS"},
    {PATH_GETTER(gradleCaches), "~/.gradle/caches", "~/.gradle/caches", "~/.gradle/caches"},
    {PATH_GETTER(userPrefPanesURL), "~/Library/PreferencePanes", "~/Library/PreferencePanes", ""},
    {PATH_GETTER(userScriptingAdditionsURL), "~/Library/ScriptingAdditions", "~/Library/ScriptingAdditions", ""},
    {PATH_GETTER(launchAgentsPath), "~/Library/LaunchAgents", "~/Library/LaunchAgents", "XG/autostart"},
    {PATH_GETTER(sandboxContainer), "~/Library/Containers", "~/Library/Containers", "~/.var/app"},
    {PATH_GETTER(sandboxGroupContainer), "~/Library/Group Containers", "~/Library/Group Containers", ""},
    {PATH_GETTER(systemTrash), "~/.Trash", "~/.Trash", "XD/Trash/files"},
    {PATH_GETTER(mailPluginsURL), "~/Library/Mail/Bundles", "~/Library/Mail/Bundles", ""},
    {PATH_GETTER(userSafariExtensionsURL), "~/Library/Safari/Extensions", "~/Library/Safari/Extensions", ""},
    {LIST_GETTER(preferences), "R/Library/Preferences|~/Library/Preferences", "~/Library/Preferences", "XG"},
    {LIST_GETTER(mobileDocumentsTrashes), "", "", ""},
    {PATH_GETTER(picturesURL), "~/Pictures", "~/Pictures", "~/Pictures"},
    {PATH_GETTER(moviesURL), "~/Movies", "~/Movies", "~/Videos"},
    {PATH_GETTER(mobileBackupsURL), "~/Library/Application Support/MobileSync/Backup",
     "~/Library/Application Support/MobileSync/Backup", ""},

    {PATH_GETTER(xcodeSupportURL), "~/Library/Developer/Xcode", "~/Library/Developer/Xcode", ""},
    {PATH_GETTER(coreSimulatorURL), "~/Library/Developer/CoreSimulator", "~/Library/Developer/CoreSimulator", ""},
    {PATH_GETTER(XCPGDevicesURL), "~/Library/Developer/XCPGDevices", "~/Library/Developer/XCPGDevices", ""},
    {PATH_GETTER(derivedData), "~/Library/Developer/Xcode/DerivedData", "~/Library/Developer/Xcode/DerivedData", ""},
    {PATH_GETTER(archives), "~/Library/Developer/Xcode/Archives", "~/Library/Developer/Xcode/Archives", ""},
    {PATH_GETTER(moduleCache), "~/Library/Developer/Xcode/DerivedData/ModuleCache",
     "~/Library/Developer/Xcode/DerivedData/ModuleCache", ""},
    {PATH_GETTER(xcodeDocumentationCache), "~/Library/Developer/Xcode/DocumentationCache",
     "~/Library/Developer/Xcode/DocumentationCache", ""},
    {PATH_GETTER(iOSDeviceSupport), "~/Library/Developer/Xcode/iOS DeviceSupport",
     "~/Library/Developer/Xcode/iOS DeviceSupport", ""},
    {PATH_GETTER(tvOSDeviceSupport), "~/Library/Developer/Xcode/tvOS DeviceSupport",
     "~/Library/Developer/Xcode/tvOS DeviceSupport", ""},
    {PATH_GETTER(watchOSDeviceSupport), "~/Library/Developer/Xcode/watchOS DeviceSupport",
     "~/Library/Developer/Xcode/watchOS DeviceSupport", ""},
    {PATH_GETTER(macOSDeviceSupport), "~/Library/Developer/Xcode/macOS DeviceSupport",
     "~/Library/Developer/Xcode/macOS DeviceSupport", ""},
    {PATH_GETTER(iOSDeviceLogs), "~/Library/Developer/Xcode/iOS Device Logs",
     "~/Library/Developer/Xcode/iOS Device Logs", ""},
    {PATH_GETTER(xcodeInstalls), "~/Library/Developer/Xcode/Installs", "~/Library/Developer/Xcode/Installs", ""},
    {PATH_GETTER(coreSimulatorCachesURL), "~/Library/Developer/CoreSimulator/Caches",
     "~/Library/Developer/CoreSimulator/Caches", ""},
    {PATH_GETTER(systemCoreSimulatorURL), "R/Library/Developer/CoreSimulator", "R/Library/Developer/CoreSimulator",
     ""},
    {PATH_GETTER(llvmModuleCache), "", "", "XC/clang/ModuleCache"},
    {PATH_GETTER(llvmUserModuleCache), "", "", ""},
    {PATH_GETTER(chromeCache), "~/Library/Caches/Google", "~/Library/Caches/Google", "XC/google-chrome"},
    {PATH_GETTER(chromeDefault), "~/Library/Application Support/Google/Chrome/Default",
     "~/Library/Application Support/Google/Chrome/Default", "XG/google-chrome/Default"},
    {PATH_GETTER(safariCache), "~/Library/Caches/com.apple.Safari", "~/Library/Caches/com.apple.Safari", ""},
    {PATH_GETTER(safariLibrary), "~/Library/Safari", "~/Library/Safari", ""},
    {PATH_GETTER(safariHistoryConfig), "~/Library/Safari/History.plist", "~/Library/Safari/History.plist", ""},
    {PATH_GETTER(safariHistoryIndex), "~/Library/Safari/HistoryIndex.sk", "~/Library/Safari/HistoryIndex.sk", ""},
    {PATH_GETTER(safariDownload), "~/Library/Safari/Downloads.plist", "~/Library/Safari/Downloads.plist", ""},
    {PATH_GETTER(firefoxCache), "~/Library/Caches/Firefox", "~/Library/Caches/Firefox", "XC/mozilla/firefox"},
    {PATH_GETTER(chromeLastSession), "", "", ""},
    {PATH_GETTER(chromeLastTab), "", "", ""},

    {PATH_GETTER(apertureRecentLibraryPath), "", "", ""},
    {TEXT_GETTER(iPhotoRecentLibraryPath), "", "", ""},
    {TEXT_GETTER(recentPhotosLibraryPath), "", "", ""},
    {PATH_GETTER(iTunesLibraryURL), "", "", ""},
};

enum class Column { macosOutside, macosInside, linux };

// Picks the expected spec for one situation; the final return is reached only for a value outside
// the three enumerators.
const char* expectedIn(const GetterRow& row, Column column) {
    switch (column) {
    case Column::macosOutside: return row.macosOutside;
    case Column::macosInside: return row.macosInside;
    case Column::linux: return row.linux;
    }
    return "";
}

// Reads every getter twice from a fresh object: the second read comes from the cache where there is one.
void expectEveryGetter(Column column, const char* situation) {
    // A fresh object per call, so no earlier cache affects the first pass. The second pass reads
    // the same getters again and must get identical values, whether they are cached or computed
    // afresh.
    FreshPaths paths;
    for (int pass = 1; pass <= 2; ++pass)
        for (const auto& row : kGetters)
            EXPECT_EQ(row.get(paths), expand(expectedIn(row, column)))
                << row.name << " (" << situation << ", read " << pass << ")";
}

// One row per setter: the setter, the getter that reads the same member, and whether the value is
// a list.
struct SetterRow {
    const char* name;
    void (*set)(PLFilePaths&, const std::string&);
    Getter get;
    bool listValued;
};

// Path and text setters store the string as given. LIST_SETTER stores two paths, v and v + "-2",
// so a list longer than one entry is checked; listValued tells which form to expect.
#define PATH_SETTER(g, s) \
    #g, [](PLFilePaths& p, const std::string& v) { p.s(v); }, [](PLFilePaths& p) { return p.g().string(); }, false
#define LIST_SETTER(g, s)                                                                               \
    #g, [](PLFilePaths& p, const std::string& v) { p.s({fs::path(v), fs::path(v + "-2")}); }, \
        [](PLFilePaths& p) { return joined(p.g()); }, true
#define TEXT_SETTER(g, s) \
    #g, [](PLFilePaths& p, const std::string& v) { p.s(v); }, [](PLFilePaths& p) { return std::string(p.g()); }, false

// Every setter with the getter that reads its member.
const SetterRow kSetters[] = {
    {PATH_SETTER(userHome, setUserHome)},
    {PATH_SETTER(libraryURL, setLibraryURL)},
    {PATH_SETTER(userApplicationsURL, setUserApplicationsURL)},
    {PATH_SETTER(downloadsURL, setDownloadsURL)},
    {PATH_SETTER(documentsURL, setDocumentsURL)},
    {PATH_SETTER(desktopURL, setDesktopURL)},
    {PATH_SETTER(userLibraryURL, setUserLibraryURL)},
    {LIST_SETTER(libraryPaths, setLibraryPaths)},
    {PATH_SETTER(userCaches, setUserCaches)},
    {PATH_SETTER(allUsersCaches, setAllUsersCaches)},
    {PATH_SETTER(darwinUserCaches, setDarwinUserCaches)},
    {TEXT_SETTER(userTempPath, setUserTempPath)},
    {PATH_SETTER(sandboxContainer, setSandboxContainer)},
    {LIST_SETTER(iCloudTrashes, setICloudTrashes)},
    {LIST_SETTER(applicationSupportPaths, setApplicationSupportPaths)},
    {PATH_SETTER(derivedData, setDerivedData)},
    {PATH_SETTER(xcodeSupportURL, setXcodeSupportURL)},
    {PATH_SETTER(XCPGDevicesURL, setXCPGDevicesURL)},
    {PATH_SETTER(archives, setArchives)},
    {PATH_SETTER(moduleCache, setModuleCache)},
    {PATH_SETTER(xcodeDocumentationCache, setXcodeDocumentationCache)},
    {PATH_SETTER(llvmModuleCache, setLlvmModuleCache)},
    {PATH_SETTER(llvmUserModuleCache, setLlvmUserModuleCache)},
    {PATH_SETTER(iOSDeviceSupport, setIOSDeviceSupport)},
    {PATH_SETTER(tvOSDeviceSupport, setTvOSDeviceSupport)},
    {PATH_SETTER(watchOSDeviceSupport, setWatchOSDeviceSupport)},
    {PATH_SETTER(macOSDeviceSupport, setMacOSDeviceSupport)},
    {PATH_SETTER(iOSDeviceLogs, setIOSDeviceLogs)},
    {PATH_SETTER(xcodeInstalls, setXcodeInstalls)},
    {PATH_SETTER(coreSimulatorURL, setCoreSimulatorURL)},
    {PATH_SETTER(coreSimulatorCachesURL, setCoreSimulatorCachesURL)},
    {PATH_SETTER(systemCoreSimulatorURL, setSystemCoreSimulatorURL)},
    {PATH_SETTER(chromeCache, setChromeCache)},
    {PATH_SETTER(chromeDefault, setChromeDefault)},
    {PATH_SETTER(safariCache, setSafariCache)},
    {PATH_SETTER(safariLibrary, setSafariLibrary)},
    {PATH_SETTER(safariHistoryConfig, setSafariHistoryConfig)},
    {PATH_SETTER(safariHistoryIndex, setSafariHistoryIndex)},
    {PATH_SETTER(safariDownload, setSafariDownload)},
    {PATH_SETTER(firefoxCache, setFirefoxCache)},
    {PATH_SETTER(systemApplicationURL, setSystemApplicationURL)},
    {PATH_SETTER(chromeLastSession, setChromeLastSession)},
    {PATH_SETTER(chromeLastTab, setChromeLastTab)},
};

// Locations of the preference files written by the media tests, all under the test home.
fs::path iAppsPreferences() { return home() / "Library/Preferences/com.apple.iApps.plist"; }
fs::path iAppsContainerPreferences() {
    return home() / "Library/Containers/com.apple.iApps/Library/Preferences/com.apple.iApps.plist";
}
fs::path photosPreferences() {
    return home() / "Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist";
}
fs::path iTunesPreferences() { return home() / "Library/Preferences/com.apple.iTunes.plist"; }

// Creates the parent folders first. The ASSERT ends only this helper on failure, not the calling
// test.
void writePlist(const fs::path& file, const Value& value) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(PropertyList::writeFile(file, value)) << file;
}

// Contents shared by several tests: local file URLs with percent escapes, one with a localhost
// host and one list holding two entries. The expected results keep only the first list entry,
// decode the escapes and drop the last component.
const Value kMediaPreferences = platform::Dict{
    {"ApertureLastOpenedDatabase",
     "file:///Users/me/Pictures/Aperture%20Library.aplibrary/Database/apdb/Library.apdb"},
    {"iPhotoRecentDatabases",
     platform::Array{"file://localhost/Users/me/Pictures/iPhoto%20Library/AlbumData.xml",
                     "file:///Users/me/Pictures/Older%20Library/AlbumData.xml"}},
    {"iTunesRecentDatabases", platform::Array{"file://localhost/Users/me/Music/iTunes/iTunes%20Library.xml"}},
};

// The four results as text, so a test can concatenate them and compare once with "".
struct MediaResult {
    std::string aperture, iPhoto, photos, iTunes;
};

// Reads all four getters in one go, converting the path results to strings.
MediaResult readMedia(PLFilePaths& paths) {
    return {paths.apertureRecentLibraryPath().string(), paths.iPhotoRecentLibraryPath(),
            paths.recentPhotosLibraryPath(), paths.iTunesLibraryURL().string()};
}

void makeFolder(const fs::path& p) { fs::create_directories(p); }

// Masks with fs::perms::all to keep only the permission bits, then requires exactly read, write
// and execute for the owner and nothing for group or others.
bool hasMode0700(const fs::path& p) {
    return (fs::status(p).permissions() & fs::perms::all) == fs::perms::owner_all;
}

}  // namespace

// Eight threads released together by the latch all ask for shared(). Each stored address must
// equal the one the main thread gets afterwards.
TEST(PLFilePaths, SharedIsOneInstanceForEveryThread) {
    constexpr int kThreads = 8;
    std::vector<PLFilePaths*> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &PLFilePaths::shared();
        });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &PLFilePaths::shared());
}

TEST(PLFilePaths, MacosLayoutGivesThePlainLocationsOutsideTheSandbox) {
    // Checks every getter against the macos column outside a sandbox, after asserting that
    // isSandboxed() is false there.
    useLayout("macos");
    ASSERT_FALSE(PLFilePaths::shared().isSandboxed());
    expectEveryGetter(Column::macosOutside, "macos, not sandboxed");
}

// Inside the sandbox some values move into the container and others stay on the real home. For
// example, libraryURL becomes home/Library/Containers/com.example.Editor/Data/Library, while
// userLibraryURL stays ~/Library.
TEST(PLFilePaths, MacosLayoutBuildsOnTheRealHomeInsideTheSandbox) {
    useLayout("macos");
    enterSandbox();
    ASSERT_TRUE(PLFilePaths::shared().isSandboxed());
    expectEveryGetter(Column::macosInside, "macos, sandboxed");

    // The Trash is the user's own, not one inside the container.
    FreshPaths paths;
    EXPECT_EQ(paths.userHome(), home());
    EXPECT_EQ(paths.systemTrash(), home() / ".Trash");
}

// The linux column is checked before and after entering the sandbox, because the linux values must
// not depend on it.
TEST(PLFilePaths, LinuxLayoutGivesTheLinuxCounterpartsOrNothing) {
    writeStandardUserDirs();
    ASSERT_EQ(Layout::kind(), platform::LayoutKind::linux);
    expectEveryGetter(Column::linux, "linux, not sandboxed");
    enterSandbox();
    expectEveryGetter(Column::linux, "linux, sandboxed");
}

// Uses the shared object on purpose: the answer must change with the variable on every call, so it
// cannot be cached. An empty id counts as not sandboxed.
TEST(PLFilePaths, IsSandboxedNeedsANonEmptyContainerIdOnEveryCall) {
    auto& paths = PLFilePaths::shared();
    EXPECT_FALSE(paths.isSandboxed());
    setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
    EXPECT_FALSE(paths.isSandboxed());
    setenv("APP_SANDBOX_CONTAINER_ID", kContainerId, 1);
    EXPECT_TRUE(paths.isSandboxed());
    leaveSandbox();
    EXPECT_FALSE(paths.isSandboxed());
}

// Six values are read first. HOME and TMPDIR then move to new folders under the test root, yet the
// values already read must not change.
TEST(PLFilePaths, CachedValuesOutliveChangesOfTheHome) {
    useLayout("macos");
    FreshPaths paths;
    const fs::path firstHome = home();
    ASSERT_EQ(paths.userHome(), firstHome);
    ASSERT_EQ(paths.userCaches(), firstHome / "Library/Caches");
    ASSERT_EQ(joined(paths.libraryPaths()), (firstHome / "Library").string());
    ASSERT_EQ(paths.userTempPath(), TestEnvironment::current().tmp().string());
    ASSERT_EQ(paths.xcodeSupportURL(), firstHome / "Library/Developer/Xcode");
    ASSERT_EQ(paths.chromeCache(), firstHome / "Library/Caches/Google");

    // Real folders, so the moved environment points at something that exists.
    const fs::path otherHome = TestEnvironment::current().root() / "other-home";
    const fs::path otherTmp = TestEnvironment::current().root() / "other-tmp";
    makeFolder(otherHome);
    makeFolder(otherTmp);
    setenv("HOME", otherHome.c_str(), 1);
    setenv("TMPDIR", otherTmp.c_str(), 1);

    EXPECT_EQ(paths.userHome(), firstHome);
    EXPECT_EQ(paths.userCaches(), firstHome / "Library/Caches");
    EXPECT_EQ(joined(paths.libraryPaths()), (firstHome / "Library").string());
    EXPECT_EQ(paths.userTempPath(), TestEnvironment::current().tmp().string());
    EXPECT_EQ(paths.xcodeSupportURL(), firstHome / "Library/Developer/Xcode");
    EXPECT_EQ(paths.derivedData(), firstHome / "Library/Developer/Xcode/DerivedData");
    EXPECT_EQ(paths.chromeCache(), firstHome / "Library/Caches/Google");

    // Computed on every call: these move with the home.
    EXPECT_EQ(paths.userLogs(), otherHome / "Library/Logs");
    EXPECT_EQ(paths.systemTrash(), otherHome / ".Trash");
    EXPECT_EQ(paths.gradleCaches(), otherHome / ".gradle/caches");
    // Not read before the change, so computed from the new home.
    EXPECT_EQ(paths.safariLibrary(), otherHome / "Library/Safari");
}

// Linux layout: cache and data values read before the XDG variables change must stay as first
// read. userLogs, systemTrash and firefoxCache, read only after the change, must follow the new
// variables.
TEST(PLFilePaths, CachedValuesOutliveChangesOfTheXdgFolders) {
    FreshPaths paths;
    const fs::path cache = home() / ".cache";
    ASSERT_EQ(paths.userCaches(), cache);
    ASSERT_EQ(paths.chromeCache(), cache / "google-chrome");
    ASSERT_EQ(paths.llvmModuleCache(), cache / "clang/ModuleCache");
    ASSERT_EQ(joined(paths.applicationSupportPaths()), (home() / ".local/share").string());

    const fs::path elsewhere = TestEnvironment::current().root() / "elsewhere";
    setenv("XDG_CACHE_HOME", (elsewhere / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (elsewhere / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (elsewhere / "data").c_str(), 1);

    EXPECT_EQ(paths.userCaches(), cache);
    EXPECT_EQ(paths.chromeCache(), cache / "google-chrome");
    EXPECT_EQ(paths.llvmModuleCache(), cache / "clang/ModuleCache");
    EXPECT_EQ(joined(paths.applicationSupportPaths()), (home() / ".local/share").string());
    EXPECT_EQ(paths.userLogs(), elsewhere / "state");
    // Reading systemTrash here also creates the Trash folders under the new data folder, as
    // SystemTrashCreatesTheTrashFoldersInTheLinuxLayout shows for the default one.
    EXPECT_EQ(paths.systemTrash(), elsewhere / "data/Trash/files");
    EXPECT_EQ(paths.firefoxCache(), elsewhere / "cache/mozilla/firefox");
}

// Two fresh objects. The first caches answers from outside the sandbox and then enters it; the
// second caches answers from inside and then leaves. Either way the cached values keep their first
// answer, while preferences() follows the current state: one entry inside, two outside.
TEST(PLFilePaths, CachedValuesKeepTheSandboxAnswerOfTheirFirstRead) {
    useLayout("macos");
    const fs::path container = home() / "Library/Containers" / kContainerId / "Data";
    {
        FreshPaths paths;
        ASSERT_EQ(paths.libraryURL(), home() / "Library");
        ASSERT_EQ(paths.desktopURL(), home() / "Desktop");
        ASSERT_EQ(paths.libraryPaths().size(), 1u);
        enterSandbox();
        EXPECT_EQ(paths.libraryURL(), home() / "Library");
        EXPECT_EQ(paths.desktopURL(), home() / "Desktop");
        EXPECT_EQ(paths.libraryPaths().size(), 1u);
        // The sandbox test itself is made on every call.
        EXPECT_TRUE(paths.isSandboxed());
        EXPECT_EQ(paths.preferences().size(), 1u);
    }
    {
        FreshPaths paths;
        ASSERT_EQ(paths.libraryURL(), container / "Library");
        ASSERT_EQ(paths.allUsersCaches(), Layout::systemRoot() / "Library/Caches");
        leaveSandbox();
        EXPECT_EQ(paths.libraryURL(), container / "Library");
        EXPECT_EQ(paths.allUsersCaches(), Layout::systemRoot() / "Library/Caches");
        EXPECT_FALSE(paths.isSandboxed());
        EXPECT_EQ(paths.preferences().size(), 2u);
    }
}

// With no user-dirs file in the linux layout, downloadsURL is empty, and an empty result is not
// kept, so the entry written later is picked up on the next read.
TEST(PLFilePaths, EmptyCachedResultIsComputedAgain) {
    FreshPaths paths;
    EXPECT_TRUE(paths.downloadsURL().empty());
    EXPECT_TRUE(paths.downloadsURL().empty());
    writeUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
    EXPECT_EQ(paths.downloadsURL(), home() / "Downloads");
    // Now it is kept, even when the entry goes away again.
    writeUserDirs("");
    EXPECT_EQ(paths.downloadsURL(), home() / "Downloads");
}

// Over three rounds, a getter whose look-up came back empty is looked up every time (3), one with
// a non-empty result only once (1), and gradleCaches, which is not cached, three times.
TEST(PLFilePaths, OnlyNonEmptyResultsSpareTheLookUp) {
    CountingPaths paths;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(paths.xcodeSupportURL().empty());
        EXPECT_TRUE(paths.libraryPaths().empty());
        EXPECT_FALSE(paths.chromeCache().empty());
        EXPECT_FALSE(paths.applicationSupportPaths().empty());
        EXPECT_FALSE(paths.gradleCaches().empty());
    }
    EXPECT_EQ(paths.lookups(Location::xcodeSupportURL), 3);
    EXPECT_EQ(paths.lookups(LocationList::libraryPaths), 3);
    EXPECT_EQ(paths.lookups(Location::chromeCache), 1);
    EXPECT_EQ(paths.lookups(LocationList::applicationSupportPaths), 1);
    // Home-relative values are not cached at all.
    EXPECT_EQ(paths.lookups(Location::gradleCaches), 3);
}

// Records every computed value, sets "/set/<name>" through each setter, then reads each back. For
// example, libraryPaths must read "/set/libraryPaths|/set/libraryPaths-2". Finally it clears every
// member and expects the computed values again.
TEST(PLFilePaths, SettersReplaceStoredValues) {
    useLayout("macos");
    FreshPaths paths;
    std::map<std::string, std::string> computed;
    for (const auto& row : kSetters) computed[row.name] = row.get(paths);

    for (const auto& row : kSetters) {
        const std::string value = "/set/" + std::string(row.name);
        row.set(paths, value);
        // For list rows the expected text is the two stored paths joined with "|".
        const std::string expected = row.listValued ? value + "|" + value + "-2" : value;
        // These two getters never read their member.
        const std::string name = row.name;
        bool ignoresMember = name == "sandboxContainer" || name == "systemApplicationURL";
        EXPECT_EQ(row.get(paths), ignoresMember ? computed[name] : expected) << name;
    }

    // Setting nothing clears the member, so the value is computed again.
    for (const auto& row : kSetters)
        if (!row.listValued) row.set(paths, "");
    // The list setters are cleared with empty lists instead of the "" loop above, which for them
    // would store the two paths "" and "-2".
    paths.setLibraryPaths({});
    paths.setApplicationSupportPaths({});
    paths.setICloudTrashes({});
    for (const auto& row : kSetters) EXPECT_EQ(row.get(paths), computed[row.name]) << row.name;
}

// A folder set by hand must carry into the values built below it that have not been read yet, such
// as the derived folders of the Xcode, simulator and Mobile Documents folders.
TEST(PLFilePaths, SetFolderCarriesIntoTheFoldersBelowIt) {
    useLayout("macos");
    FreshPaths paths;
    const fs::path xcode = TestEnvironment::current().root() / "Xcode";
    paths.setXcodeSupportURL(xcode);
    EXPECT_EQ(paths.derivedData(), xcode / "DerivedData");
    EXPECT_EQ(paths.moduleCache(), xcode / "DerivedData/ModuleCache");
    EXPECT_EQ(paths.archives(), xcode / "Archives");
    EXPECT_EQ(paths.iOSDeviceLogs(), xcode / "iOS Device Logs");

    paths.setCoreSimulatorURL("/sim");
    EXPECT_EQ(paths.coreSimulatorCachesURL(), fs::path("/sim/Caches"));

    const fs::path library = TestEnvironment::current().root() / "Library";
    // The expected list names the container that holds Documents/.Trash, not the .Trash folder
    // itself.
    makeFolder(library / "Mobile Documents/com~apple~Pages/Documents/.Trash");
    paths.setUserLibraryURL(library);
    EXPECT_EQ(paths.userMobileDocuments(), library / "Mobile Documents");
    EXPECT_EQ(joined(paths.mobileDocumentsTrashes()), (library / "Mobile Documents/com~apple~Pages").string());
}

TEST(PLFilePaths, UserDirectoriesKeepTheirLocalisedNames) {
    // Localised and non-ASCII folder names, with a comment line at the top that must not disturb
    // the parsing.
    writeUserDirs(
        "# xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Documents partagés\"\n"
        "XDG_PICTURES_DIR=\"$HOME/Images\"\n"
        "XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n");
    makeFolder(home() / "Images");
    makeFolder(home() / "Vidéos");

    FreshPaths paths;
    EXPECT_EQ(paths.downloadsURL(), home() / "Téléchargements");
    EXPECT_EQ(paths.documentsURL(), home() / "Documents partagés");
    EXPECT_EQ(paths.desktopURL(), home() / "Bureau");
    EXPECT_EQ(paths.picturesURL(), home() / "Images");
    EXPECT_EQ(paths.moviesURL(), home() / "Vidéos");

    // The macos layout keeps its own names whatever the file says.
    useLayout("macos");
    // Same home and file, but a fresh object under the macos layout must keep its own fixed names.
    FreshPaths macos;
    EXPECT_EQ(macos.downloadsURL(), home() / "Downloads");
    EXPECT_EQ(macos.moviesURL(), home() / "Movies");
}

// Home/Pictures is a symbolic link to another folder, and picturesURL must give the link's target,
// not the link.
TEST(PLFilePaths, PicturesFollowASymbolicLink) {
    useLayout("macos");
    const fs::path target = TestEnvironment::current().root() / "photo-disk";
    makeFolder(target);
    fs::create_directory_symlink(target, home() / "Pictures");
    EXPECT_EQ(FreshPaths().picturesURL(), target);
}

TEST(PLFilePaths, PreferencesHoldTheLocalFolderFirstOnlyOutsideTheSandbox) {
    useLayout("macos");
    // Outside the sandbox, preferences() must hold the local folder first and then the user's;
    // inside, only the user's folder on the real home.
    FreshPaths paths;
    const auto outside = paths.preferences();
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_EQ(outside[0], paths.localPreferences());
    EXPECT_EQ(outside[1], paths.userPreferences());

    enterSandbox();
    const auto inside = paths.preferences();
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0], home() / "Library/Preferences");

    // Linux has no local preferences folder of its own, sandbox or not.
    useLayout("linux");
    EXPECT_EQ(joined(paths.preferences()), (home() / ".config").string());
    leaveSandbox();
    EXPECT_EQ(joined(paths.preferences()), (home() / ".config").string());
}

// In the macos layout darwinUserCaches is empty in both situations here, and both module caches
// must then be empty too.
TEST(PLFilePaths, LlvmModuleCachesAreEmptyWithoutADarwinCacheFolder) {
    useLayout("macos");
    for (bool sandboxed : {false, true}) {
        if (sandboxed) enterSandbox();
        FreshPaths paths;
        EXPECT_TRUE(paths.darwinUserCaches().empty()) << sandboxed;
        EXPECT_TRUE(paths.llvmModuleCache().empty()) << sandboxed;
        EXPECT_TRUE(paths.llvmUserModuleCache().empty()) << sandboxed;
    }
    // Linux: clang's own module cache; there is no per-user variant.
    useLayout("linux");
    FreshPaths paths;
    EXPECT_EQ(paths.llvmModuleCache(), home() / ".cache/clang/ModuleCache");
    EXPECT_TRUE(paths.llvmUserModuleCache().empty());
}

// Only visible entries of Mobile Documents whose Documents/.Trash is a folder may be listed. The
// result must be exactly these two containers, in this order, and an absent Mobile Documents
// folder gives an empty list.
TEST(PLFilePaths, MobileDocumentsTrashesListContainersHoldingADocumentsTrash) {
    useLayout("macos");
    const fs::path mobile = home() / "Library/Mobile Documents";
    FreshPaths paths;
    EXPECT_TRUE(paths.mobileDocumentsTrashes().empty()) << "no Mobile Documents folder";

    makeFolder(mobile / "com~apple~Pages/Documents/.Trash/old draft");
    makeFolder(mobile / "iCloud~com~example~Notes/Documents/.Trash");
    makeFolder(mobile / "com~apple~Numbers/Documents");           // no Trash
    makeFolder(mobile / "com~apple~TextEdit/.Trash");             // a Trash, but not under Documents
    makeFolder(mobile / ".com~apple~Hidden/Documents/.Trash");   // hidden entries are skipped
    makeFolder(mobile / "com~apple~Keynote/Documents");
    std::ofstream(mobile / "com~apple~Keynote/Documents/.Trash") << "a file, not a folder";
    std::ofstream(mobile / "stray file") << "x";

    EXPECT_EQ(paths.mobileDocumentsTrashes(),
              (PLFilePaths::PathList{mobile / "com~apple~Pages", mobile / "iCloud~com~example~Notes"}));
}

// In the default linux layout userMobileDocuments is empty, so no trashes are listed even though
// the folder exists.
TEST(PLFilePaths, MobileDocumentsTrashesAreEmptyWithoutAUserLibrary) {
    makeFolder(home() / "Library/Mobile Documents/com~apple~Pages/Documents/.Trash");
    FreshPaths paths;
    EXPECT_TRUE(paths.userMobileDocuments().empty());
    EXPECT_TRUE(paths.mobileDocumentsTrashes().empty());
}

TEST(PLFilePaths, MediaLibrariesComeFromThePreferenceFiles) {
    useLayout("macos");
    writePlist(iAppsPreferences(), kMediaPreferences);
    FreshPaths paths;
    MediaResult media = readMedia(paths);
    EXPECT_EQ(media.aperture, "/Users/me/Pictures/Aperture Library.aplibrary/Database/apdb");
    EXPECT_EQ(media.iPhoto, "/Users/me/Pictures/iPhoto Library");
    EXPECT_EQ(media.iTunes, "/Users/me/Music/iTunes");

    // Read on every call: a changed file shows at once.
    writePlist(iAppsPreferences(),
               platform::Dict{{"iTunesRecentDatabases", platform::Array{"file:///srv/Music/Library.xml"}}});
    media = readMedia(paths);
    EXPECT_EQ(media.iTunes, "/srv/Music");
    EXPECT_EQ(media.aperture, "");
    EXPECT_EQ(media.iPhoto, "");
}

// The container's file is used only when the home file is missing or is not a property list. A
// readable home file without the key gives an empty path and never falls through.
TEST(PLFilePaths, ITunesLibraryFallsBackToTheContainerOnlyWhenTheFileCannotBeRead) {
    useLayout("macos");
    writePlist(iAppsContainerPreferences(),
               platform::Dict{{"iTunesRecentDatabases", platform::Array{"file:///Volumes/Media/iTunes/Library.xml"}}});
    FreshPaths paths;
    EXPECT_EQ(paths.iTunesLibraryURL(), fs::path("/Volumes/Media/iTunes"));

    std::ofstream(iAppsPreferences()) << "not a property list";
    EXPECT_EQ(paths.iTunesLibraryURL(), fs::path("/Volumes/Media/iTunes"));

    // A readable file without the key does not send the search to the container.
    writePlist(iAppsPreferences(), platform::Dict{{"Other", "x"}});
    EXPECT_TRUE(paths.iTunesLibraryURL().empty());
}

// Every malformed variant must give empty results instead of a partial path: wrong root or value
// types, empty lists, a non-text first entry, a remote host, a relative URL, a URL with no folder
// above it, and a bad percent escape.
TEST(PLFilePaths, MediaLibrariesAreEmptyWhenFilesKeysOrEntriesAreMissing) {
    useLayout("macos");
    FreshPaths paths;
    MediaResult none = readMedia(paths);
    EXPECT_EQ(none.aperture + none.iPhoto + none.photos + none.iTunes, "") << "no preference files";

    struct Case {
        const char* what;
        Value plist;
    };
    const Case cases[] = {
        {"root is a list", platform::Array{"file:///a/b.db"}},
        {"keys missing", platform::Dict{{"Unrelated", 1}}},
        {"wrong types", platform::Dict{{"ApertureLastOpenedDatabase", 7},
                                       {"iPhotoRecentDatabases", "file:///a/b.xml"},
                                       {"iTunesRecentDatabases", platform::Dict{}}}},
        {"empty lists", platform::Dict{{"iPhotoRecentDatabases", platform::Array{}},
                                       {"iTunesRecentDatabases", platform::Array{}}}},
        {"first entries not texts", platform::Dict{{"iPhotoRecentDatabases", platform::Array{1, "file:///a/b.xml"}},
                                                   {"iTunesRecentDatabases", platform::Array{platform::Data{1}}}}},
        {"remote and foreign URLs",
         platform::Dict{{"ApertureLastOpenedDatabase", "https://example.com/Library.apdb"},
                        {"iPhotoRecentDatabases", platform::Array{"file://server/share/AlbumData.xml"}},
                        {"iTunesRecentDatabases", platform::Array{"relative/iTunes Library.xml"}}}},
        {"no folder above, no path, broken escape",
         platform::Dict{{"ApertureLastOpenedDatabase", "file:///"},
                        {"iPhotoRecentDatabases", platform::Array{"file://"}},
                        {"iTunesRecentDatabases", platform::Array{"file:///a/bad%2escape%zz.xml"}}}},
    };
    for (const auto& c : cases) {
        writePlist(iAppsPreferences(), c.plist);
        MediaResult media = readMedia(paths);
        EXPECT_EQ(media.aperture, "") << c.what;
        EXPECT_EQ(media.iPhoto, "") << c.what;
        EXPECT_EQ(media.iTunes, "") << c.what;
    }
}

TEST(PLFilePaths, BookmarkSourcesGiveNothingYet) {
    useLayout("macos");
    // Binary bookmark values in these two preference files must give empty results.
    writePlist(photosPreferences(), platform::Dict{{"IPXDefaultLibraryURLBookmark", platform::Data{1, 2, 3}}});
    writePlist(iTunesPreferences(), platform::Dict{{"Database Location", platform::Data{4, 5, 6}}});
    FreshPaths paths;
    EXPECT_EQ(paths.recentPhotosLibraryPath(), "");
    EXPECT_TRUE(paths.iTunesLibraryURL().empty());
}

TEST(PLFilePaths, MediaLibrariesAreEmptyInTheLinuxLayout) {
    // Both files hold valid data, yet the linux layout must read neither.
    writePlist(iAppsPreferences(), kMediaPreferences);
    writePlist(iAppsContainerPreferences(), kMediaPreferences);
    FreshPaths paths;
    MediaResult media = readMedia(paths);
    EXPECT_EQ(media.aperture + media.iPhoto + media.photos + media.iTunes, "");
}

// Linux layout: systemTrash returns the files folder and creates it together with the info folder
// next to it, both with mode 0700. Removing the whole Trash and reading again must create them
// again.
TEST(PLFilePaths, SystemTrashCreatesTheTrashFoldersInTheLinuxLayout) {
    const fs::path trash = home() / ".local/share/Trash";
    ASSERT_FALSE(fs::exists(trash));
    EXPECT_EQ(PLFilePaths::shared().systemTrash(), trash / "files");
    ASSERT_TRUE(fs::is_directory(trash / "files"));
    ASSERT_TRUE(fs::is_directory(trash / "info"));
    EXPECT_TRUE(hasMode0700(trash / "files"));
    EXPECT_TRUE(hasMode0700(trash / "info"));

    // Every read makes sure they are there.
    fs::remove_all(trash);
    EXPECT_EQ(PLFilePaths::shared().systemTrash(), trash / "files");
    EXPECT_TRUE(fs::is_directory(trash / "files"));
    EXPECT_TRUE(fs::is_directory(trash / "info"));
}

// Macos layout: systemTrash returns ~/.Trash but must create neither it nor the linux Trash
// folders.
TEST(PLFilePaths, SystemTrashCreatesNothingInTheMacosLayout) {
    useLayout("macos");
    EXPECT_EQ(PLFilePaths::shared().systemTrash(), home() / ".Trash");
    EXPECT_FALSE(fs::exists(home() / ".Trash"));
    EXPECT_FALSE(fs::exists(home() / ".local/share/Trash"));
}

// Callers asking at once may each compute, but all get one value, and it is kept.
TEST(PLFilePaths, ConcurrentFirstReadsAgreeAndAreKept) {
    useLayout("macos");
    // Each look-up in CountingPaths yields 200 times, which makes overlapping first reads from the
    // eight threads likely.
    CountingPaths paths;
    constexpr int kThreads = 8;
    struct Seen {
        fs::path home, caches, xcode, derived, chrome;
        PLFilePaths::PathList library;
    };
    std::vector<Seen> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = {paths.userHome(),    paths.userCaches(),  paths.xcodeSupportURL(),
                       paths.derivedData(), paths.chromeCache(), paths.libraryPaths()};
        });
    for (auto& t : threads) t.join();

    // Each value was computed at least once and at most once per thread, depending on how the
    // first reads overlapped.
    const std::pair<Location, const char*> kept[] = {{Location::userHome, "userHome"},
                                                     {Location::userCaches, "userCaches"},
                                                     {Location::xcodeSupportURL, "xcodeSupportURL"},
                                                     {Location::chromeCache, "chromeCache"}};
    std::map<Location, int> firstReads;
    for (const auto& [which, name] : kept) {
        firstReads[which] = paths.lookups(which);
        EXPECT_GE(firstReads[which], 1) << name;
        EXPECT_LE(firstReads[which], kThreads) << name;
    }
    const int firstListReads = paths.lookups(LocationList::libraryPaths);
    EXPECT_GE(firstListReads, 1);
    EXPECT_LE(firstListReads, kThreads);
    // Read again, nothing is computed any more.
    seen.push_back({paths.userHome(), paths.userCaches(), paths.xcodeSupportURL(), paths.derivedData(),
                    paths.chromeCache(), paths.libraryPaths()});
    for (const auto& [which, name] : kept) EXPECT_EQ(paths.lookups(which), firstReads[which]) << name;
    EXPECT_EQ(paths.lookups(LocationList::libraryPaths), firstListReads);
    for (const auto& s : seen) {
        EXPECT_EQ(s.home, home());
        EXPECT_EQ(s.caches, home() / "Library/Caches");
        EXPECT_EQ(s.xcode, home() / "Library/Developer/Xcode");
        EXPECT_EQ(s.derived, home() / "Library/Developer/Xcode/DerivedData");
        EXPECT_EQ(s.chrome, home() / "Library/Caches/Google");
        EXPECT_EQ(s.library, PLFilePaths::PathList{home() / "Library"});
    }
}

namespace {

// Its first computation of one value waits until the test lets it go, as a lookup on a share that
// stopped answering does, and then answers "/late"; every other computation answers at once.
class GatedPaths : public PLFilePaths {
public:
    // gated names the one location whose first computation is held.
    explicit GatedPaths(Location gated) : gated_(gated) {}
    void waitUntilHeld() const { held_.wait(); }
    void release() { released_.count_down(); }

protected:
    Path layoutLocation(Location which) const override {
        // exchange(true) returns the previous value, so only the first call for the gated location
        // enters the hold. Later calls for it, on any thread, go straight to the base look-up.
        // held_ tells the test the call is inside, and released_ keeps it waiting.
        if (which == gated_ && !gatedOnce_.exchange(true)) {
            held_.count_down();
            released_.wait();
            return "/late";
        }
        return PLFilePaths::layoutLocation(which);
    }

private:
    Location gated_;
    mutable std::atomic<bool> gatedOnce_{false};
    mutable std::latch held_{1};
    mutable std::latch released_{1};
};

}  // namespace

// A worker held computing a value (its folder on a share) holds no other caller, the main thread
// among them: not one asking for another value, nor one asking for the same value, who computes
// it again. What is read first stays: the held computation's late answer is given to nobody.
TEST(PLFilePaths, AHeldComputationHoldsNoOtherCaller) {
    useLayout("macos");
    GatedPaths paths(Location::userCaches);
    fs::path readByTheHeldCaller;
    // This thread starts the first computation of userCaches and is held inside it.
    std::thread held([&] { readByTheHeldCaller = paths.userCaches(); });
    // Waits until the held thread is inside the gate before starting the other callers.
    paths.waitUntilHeld();
    // Runs on another thread so that a caller stuck behind the held computation would show as a
    // timeout instead of hanging the test. It asks for a different value and for the same
    // userCaches.
    auto others = std::async(std::launch::async, [&] { return std::make_pair(paths.userHome(), paths.userCaches()); });
    // A hang guard only: these return at once unless held.
    EXPECT_EQ(others.wait_for(kxptest::scaled(std::chrono::seconds(20))), std::future_status::ready) << "a caller was held";
    // Lets the held computation finish with "/late". The checks below require that both the held
    // caller and every later read get the value the other caller stored first.
    paths.release();
    held.join();
    const auto [userHome, userCaches] = others.get();
    EXPECT_EQ(userHome, home());
    EXPECT_EQ(userCaches, home() / "Library/Caches");
    EXPECT_EQ(readByTheHeldCaller, home() / "Library/Caches");
    EXPECT_EQ(paths.userCaches(), home() / "Library/Caches");
}
