/*
 * Finds files an application left in library folders by matching their names against keywords from
 * its identifier and name. Each of four searches yields a typed file group. `generateFilesArray`
 * walks a set of folders through `searchFile`. `searchFile` matches entry names with `compareFile`
 * and looks one level into folders whose name is part of a keyword. Matches become entries with
 * icon and disk size. `searchAssociateFiles` runs all four searches while home access is held and
 * keeps only the groups that are not empty.
 */
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppAssociatedFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileAttr.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppFileGroup.h"
#include "KXPelorin/CoreServices/Uninstaller/Legacy/PLAppInfo.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRegexCache.h"
#include "PLLib/Extension/NSFileManagerExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Error.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"

namespace fs = std::filesystem;

namespace {

// `stat` follows links, so a link to a folder counts as a folder and a broken link fails.
bool isFolder(const fs::path& path) {
    struct stat item {};
    return !path.empty() && ::stat(path.c_str(), &item) == 0 && S_ISDIR(item.st_mode);
}

// An empty path or a broken link counts as missing.
bool pathExists(const fs::path& path) {
    struct stat item {};
    return !path.empty() && ::stat(path.c_str(), &item) == 0;
}

// ICU case folding, so "Notes" and "NOTES" fold to the same text.
std::string folded(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).foldCase().toUTF8String(out);
    return out;
}

// Every character that could act in a pattern is taken literally; letters, digits and
// non-ASCII characters need no escape (a backslash before a letter would start a class).
std::string escaped(const std::string& keyword) {
    // For example, "my.app" gives "my\.app" and "C++" gives "C\+\+".
    std::string out;
    for (unsigned char c : keyword) {
        if (c < 0x80 && !std::isalnum(c)) out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

// Failures on paths naming com.apple or CloudKit are dropped silently; the rest are logged.
void enumerationFailed(const fs::path& path, const platform::Error& error) {
    const std::string where = path.string();
    if (where.find("com.apple") != std::string::npos || where.find("CloudKit") != std::string::npos) return;
    PLLog::error("app associate files search failed :" + error.description());
}

std::shared_ptr<PLAppFileAttr> entryFor(const fs::path& path) {
    auto file = std::make_shared<PLAppFileAttr>(path.string());
    file->setIcon(PLFileObject(path.string()).fileIcon());
    file->setSize(NSFileManagerExtension::pl_diskSizeAtPath(path.string()));
    return file;
}

}  // namespace

// For example, "com.example.Editor" with name "My Editor" gives "example.Editor", "My Editor" and
// "MyEditor".
std::vector<std::string> PLAppAssociatedFiles::keywordsFor(const std::string& bundleID, const std::string& bundleName,
                                                           const std::string& bundlePath) {
    std::vector<std::string> keywords;
    std::vector<std::string> parts;
    std::istringstream in(bundleID);
    for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
    std::string identifier = bundleID;
    // Only a leading "com" or "net" part is dropped. An identifier of just "com" becomes empty and
    // is left out.
    if (!parts.empty() && (parts[0] == "com" || parts[0] == "net")) {
        identifier.clear();
        for (std::size_t i = 1; i < parts.size(); ++i) identifier += (i > 1 ? "." : "") + parts[i];
    }
    if (!identifier.empty()) keywords.push_back(identifier);
    if (!bundleName.empty()) {
        keywords.push_back(bundleName);
        if (bundleName.find(' ') != std::string::npos) {
            std::string packed = bundleName;
            packed.erase(std::remove(packed.begin(), packed.end(), ' '), packed.end());
            keywords.push_back(packed);
        }
    }
    // When there is neither identifier nor name, the bundle's file stem is used, so
    // "/Applications/Tool.app" gives "Tool".
    if (keywords.empty()) keywords.push_back(fs::path(bundlePath).stem().string());
    return keywords;
}

std::vector<std::string> PLAppAssociatedFiles::associateFilesSearchKeyWords() {
    auto app = appinfo();
    // With no app info there are no keywords, and `searchFile` then finds nothing.
    if (!app) return {};
    return keywordsFor(app->bundleID(), app->bundleName(), app->bundlePath());
}

PLAppAssociatedFiles::GroupList PLAppAssociatedFiles::searchAssociateFiles() {
    const fs::path home = PLFilePaths::shared().userHome();
    // Access is ended only when this call managed to begin it.
    const bool accessing = PLFilePermission::beginAccessingPathUrl(home);
    if (auto app = appinfo())
        for (const auto& group : app->fileGroups()) {
            // Only the first group of type 0 gets missing sizes filled in.
            if (group->appFileGroupType() != 0) continue;
            for (const auto& file : group->files())
                if (file->size() == 0) file->setSize(NSFileManagerExtension::pl_diskSizeAtPath(file->path()));
            break;
        }
    GroupList kept;
    // The groups keep this order.
    for (auto group : {searchPreferences(), searchApplicationSupport(), searchLogs(), searchOthers()})
        if (!group->files().empty()) kept.push_back(std::move(group));
    if (accessing) PLFilePermission::endAccessingPathUrl(home);
    return kept;
}

std::shared_ptr<PLAppFileGroup> PLAppAssociatedFiles::groupOf(std::uint64_t type, const FileList& files) const {
    auto group = PLAppFileGroup::fileGroupWithType(type);
    if (!files.empty()) group->addFiles(files);
    return group;
}

std::shared_ptr<PLAppFileGroup> PLAppAssociatedFiles::searchPreferences() {
    auto& paths = PLFilePaths::shared();
    auto folders = paths.preferences();
    folders.push_back(platform::Layout::derive(paths.userLibraryURL(), "Preferences/ByHost"));
    // Depth 1: direct entries, and one level inside the folders that do not match.
    return groupOf(1, generateFilesArray(folders, associateFilesSearchKeyWords(), 1));
}

std::shared_ptr<PLAppFileGroup> PLAppAssociatedFiles::searchApplicationSupport() {
    auto& paths = PLFilePaths::shared();
    const fs::path library = paths.userLibraryURL();
    auto inLibrary = [&library](const char* relative) { return platform::Layout::derive(library, relative); };
    const auto keywords = associateFilesSearchKeyWords();

    auto depth0 = paths.applicationSupportPaths();
    depth0.insert(depth0.end(), {inLibrary("Application Scripts"), inLibrary("Saved Application State"),
                                 inLibrary("Caches/com.apple.helpd/Generated"), paths.sandboxContainer(),
                                 paths.sandboxGroupContainer(),
                                 inLibrary("Application Support/com.apple.sharedfilelist/"
                                           "com.apple.LSSharedFileList.ApplicationRecentDocuments"),
                                 inLibrary("Application Support/Caches")});
    // These folders are searched at depth 0: direct entries only, plus the look into vendor
    // folders.
    FileList files = generateFilesArray(depth0, keywords, 0);
    auto add = [&files](FileList more) { files.insert(files.end(), more.begin(), more.end()); };
    add(generateFilesArray({paths.userCaches()}, keywords, 1));
    const char* tmp = std::getenv("TMPDIR");
    // When the process is not sandboxed and TMPDIR lies under /var/folders, the sibling T and C
    // folders are searched. For example, TMPDIR "/var/folders/x/y/T" gives parent
    // "/var/folders/x/y".
    if (!paths.isSandboxed() && tmp && std::string(tmp).rfind("/var/folders", 0) == 0) {
        const fs::path parent = fs::path(tmp).lexically_normal().parent_path();
        if (!parent.empty()) add(generateFilesArray({parent / "T", parent / "C"}, keywords, 1));
    }
    auto app = appinfo();
    add(generateSpecificFilesArrayWithAppBundleId(app ? app->bundleID() : std::string()));
    return groupOf(2, files);
}

std::shared_ptr<PLAppFileGroup> PLAppAssociatedFiles::searchLogs() {
    auto& paths = PLFilePaths::shared();
    return groupOf(3, generateFilesArray({paths.userLogs(), platform::Layout::derive(paths.userLibraryURL(),
                                                                                     "Application Support/CrashReporter")},
                                         associateFilesSearchKeyWords(), 1));
}

std::shared_ptr<PLAppFileGroup> PLAppAssociatedFiles::searchOthers() {
    auto& paths = PLFilePaths::shared();
    return groupOf(4, generateFilesArray({paths.launchAgentsPath(),
                                          platform::Layout::derive(paths.userLibraryURL(), "Internet Plug-Ins"),
                                          paths.systemLaunchAgentsPath(), paths.launchDaemonsPath()},
                                         associateFilesSearchKeyWords(), 1));
}

PLAppAssociatedFiles::FileList PLAppAssociatedFiles::generateSpecificFilesArrayWithAppBundleId(const std::string& bundleId) {
    // Any other identifier adds nothing here.
    if (bundleId != "com.apple.dt.Xcode") return {};
    auto& paths = PLFilePaths::shared();
    FileList files;
    // Listed even when missing, but a layout without them gives no entry.
    for (const auto& folder : {paths.xcodeSupportURL(), paths.coreSimulatorURL(), paths.XCPGDevicesURL()})
        if (!folder.empty()) files.push_back(entryFor(folder));
    return files;
}

PLAppAssociatedFiles::FileList PLAppAssociatedFiles::generateFilesArray(const std::vector<fs::path>& folders,
                                                                        const std::vector<std::string>& keywords,
                                                                        std::int32_t depth) {
    // A set, so a path found through two folders appears once.
    FoundSet found;
    for (const auto& folder : folders) {
        // Missing folders are skipped without a log; unreadable ones are logged in `searchFile`.
        if (!pathExists(folder)) continue;
        if (auto more = searchFile(folder, keywords, depth)) found.insert(more->begin(), more->end());
    }
    FileList files;
    for (const auto& path : found) files.push_back(entryFor(path));
    return files;
}

std::optional<PLAppAssociatedFiles::FoundSet> PLAppAssociatedFiles::searchFile(const fs::path& folder,
                                                                               const std::vector<std::string>& keywords,
                                                                               std::int64_t depth) {
    // Nothing is returned only for unusable arguments; an unreadable folder gives an empty set
    // instead.
    if (keywords.empty() || folder.empty() || depth < 0) return std::nullopt;
    // The folder is resolved first, so results are paths under the resolved folder.
    const fs::path base = platform::FileManager::resolvedPath(folder);
    FoundSet found;
    DIR* dir = ::opendir(base.c_str());
    if (!dir) {
        enumerationFailed(base, platform::Error::fromErrno(errno, base.string()));
        return found;
    }
    std::vector<fs::path> candidates;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Hidden entries, including "." and "..", are skipped.
        if (name.empty() || name[0] == '.') continue;
        const fs::path child = base / name;
        if (compareFile(child, keywords)) {
            found.insert(child);  // taken whole, never entered
            continue;
        }
        // Descent into these waits until the handle is closed, and happens only when depth allows.
        if (depth != 0) candidates.push_back(child);
        // Runs even at depth 0, so a vendor folder is looked into regardless of depth.
        auto vendor = searchAppSpecificDirectoryFile(child, keywords);
        found.insert(vendor.begin(), vendor.end());
    }
    ::closedir(dir);
    // Each level down lowers depth by one; at depth 0 the recursion stops.
    if (depth >= 1)
        for (const auto& candidate : candidates)
            if (isFolder(candidate))
                if (auto more = searchFile(candidate, keywords, depth - 1)) found.insert(more->begin(), more->end());
    return found;
}

PLAppAssociatedFiles::FoundSet PLAppAssociatedFiles::searchAppSpecificDirectoryFile(const fs::path& path,
                                                                                    const std::vector<std::string>& keywords) {
    // The entry counts as a vendor folder when its folded name appears inside a folded keyword.
    // For example, folder "example" inside keyword "example.Editor".
    const std::string last = folded(path.filename().string());
    const bool vendor = !last.empty() && std::any_of(keywords.begin(), keywords.end(), [&last](const auto& keyword) {
        return folded(keyword).find(last) != std::string::npos;
    });
    if (!vendor || !isFolder(path)) return {};
    FoundSet found;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const std::string name = folded(it->path().filename().string());
        for (const auto& keyword : keywords)
            if (name.rfind(folded(keyword), 0) == 0) {
                found.insert(path / it->path().filename());
                break;
            }
    }
    // An error ends the listing but keeps what was found, and is logged.
    if (error) enumerationFailed(path, platform::Error::fromErrno(error.value(), path.string()));
    return found;
}

bool PLAppAssociatedFiles::compareFile(const fs::path& path, const std::vector<std::string>& keywords) {
    const std::string name = path.filename().string();
    bool matched = false;
    for (const auto& keyword : keywords) {
        // The keyword must start at a word boundary and be followed by a non-alphanumeric
        // character or the end. For example, keyword "Editor" matches "Editor.plist" but not
        // "Editors".
        auto regex = PLRegexCache::shared().regex("([^a-zA-Z0-9])?\\b" + escaped(keyword) + "([^a-zA-Z0-9]|$).*");
        if (regex && regex->find(name)) matched = true;
    }
    return matched;
}
