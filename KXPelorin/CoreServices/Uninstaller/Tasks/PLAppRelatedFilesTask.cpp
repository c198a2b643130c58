/*
 * Finds an application's leftover files in four groups: preference, application support, logs and
 * others. A Flatpak application is checked only at two fixed paths. For any other application,
 * keywords come from the bundle identifier and name, and each group's folders are walked to depth
 * 0 or 1. Entry names are matched at a word start, vendor folders named by a keyword are followed,
 * Flatpak data is dropped, and on linux matches the identifier does not name are marked
 * hand-select-only. Extra paths from a bundled JSON rule file are then appended. One run shares
 * its folder listings through listings_, and every found file records its scan identity before the
 * task finishes.
 */
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLAppRelatedFilesTask.h"

#include <sys/stat.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "KXPelorin/CoreServices/Permission/PLAuthScopeObjct.h"
#include "KXPelorin/CoreServices/Permission/PLAuthTask.h"
#include "KXPelorin/CoreServices/Permission/PLFilePermission.h"
#include "KXPelorin/CoreServices/Tasks/PLFileObject.h"
#include "KXPelorin/CoreServices/Uninstaller/Flatpak/PLFlatpakApp.h"
#include "KXPelorin/CoreServices/Uninstaller/Models/PLAUModel.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLFolderListings.h"
#include "KXPelorin/CoreServices/Uninstaller/Tasks/PLRegexCache.h"
#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Bundle.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/ScanFolders.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::mutex configLock;
// Filled only after a successful read and parse; a failure is not cached, so the next call tries
// again.
std::optional<PLAppRelatedFilesTask::ConfigFile>& cachedConfig() {
    static std::optional<PLAppRelatedFilesTask::ConfigFile> config;
    return config;
}

std::string lowered(const std::string& text) {
    std::string out;
    // ICU's Unicode lowering, used for text with non-ASCII bytes.
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lowers byte by byte; used only for pure-ASCII text, which avoids the ICU round trip.
std::string asciiLowered(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Anything that is not an ASCII letter or digit is escaped, so the keyword matches literally.
std::string escaped(const std::string& keyword) {
    std::string out;
    for (char c : keyword) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) out += '\\';
        out += c;
    }
    return out;
}

bool isRealFolder(const fs::path& path) {
    struct stat st {};
    // Uses lstat, so a link to a folder is not a real folder.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void reportListingError(const fs::path& path, const std::error_code& error) {
    const std::string text = path.string();
    // Any path containing one of these fragments anywhere fails silently.
    for (const char* quiet : {"com.apple", "CloudKit", "TemporaryItems"})
        if (text.find(quiet) != std::string::npos) return;
    PLLog::warning("app related files search failed: " + error.message() + " (" + text + ")");
}

// An object of objects of objects of string arrays, or nothing.
std::optional<PLAppRelatedFilesTask::ConfigFile> parseConfig(const Json& document) {
    // A single wrongly typed value rejects the whole document. A parse error from Json::parse with
    // exceptions off yields a discarded value, which is not an object and also lands here.
    if (!document.is_object()) return std::nullopt;
    PLAppRelatedFilesTask::ConfigFile file;
    for (const auto& [section, applications] : document.items()) {
        if (!applications.is_object()) return std::nullopt;
        auto& config = file[section];
        for (const auto& [application, groups] : applications.items()) {
            if (!groups.is_object()) return std::nullopt;
            auto& entry = config[application];
            for (const auto& [group, paths] : groups.items()) {
                if (!paths.is_array()) return std::nullopt;
                auto& list = entry[group];
                for (const auto& path : paths) {
                    if (!path.is_string()) return std::nullopt;
                    list.push_back(path.get<std::string>());
                }
            }
        }
    }
    return file;
}

// An entry with its parent folders resolved; the entry itself stays as it is, link or not.
fs::path resolvedEntry(const fs::path& path) {
    // A path without a parent, or with an empty file name such as one ending in a slash, is
    // returned unchanged.
    if (!path.has_parent_path() || path.filename().empty()) return path;
    return platform::FileManager::resolvedPath(path.parent_path()) / path.filename();
}

// The keyword made from the bundle identifier, the first of the search; a name without a dot is
// no identifier.
std::vector<std::string> identifierKeywords(const std::vector<std::string>& keywords) {
    // Takes only the first keyword, which searchRelatedFilesKeywords fills from the bundle
    // identifier when it gave anything.
    if (keywords.empty() || keywords.front().find('.') == std::string::npos) return {};
    return {keywords.front()};
}

std::shared_ptr<const PLFlatpakApp> flatpakOf(const PLAppInterface& app) {
    // A model returns its Flatpak app, possibly null. A bare PLFlatpakApp is wrapped in an
    // owner-less aliasing pointer, so the result must not outlive app.
    if (const auto* model = dynamic_cast<const PLAUModel*>(&app)) return model->flatpakApp();
    if (const auto* flatpak = dynamic_cast<const PLFlatpakApp*>(&app))
        return std::shared_ptr<const PLFlatpakApp>(std::shared_ptr<const PLFlatpakApp>(), flatpak);
    return nullptr;
}

}  // namespace

// The keywords of one search, prepared once: lower-case forms and compiled patterns.
struct PLAppRelatedFilesTask::KeywordSet {
    struct Keyword {
        std::string lower;
        bool ascii = false;
        std::shared_ptr<const PLRegex> pattern;
    };
    std::vector<Keyword> keywords;

    explicit KeywordSet(const std::vector<std::string>& texts) {
        for (const auto& text : texts) {
            Keyword keyword;
            keyword.ascii = isAscii(text);
            keyword.lower = keyword.ascii ? asciiLowered(text) : lowered(text);
            // The pattern is an optional non-alphanumeric, a word boundary, the escaped keyword,
            // then a non-alphanumeric or the end; anything after that is ignored.
            keyword.pattern = PLRegexCache::shared().regex("([^a-zA-Z0-9])?\\b" + escaped(text) + "([^a-zA-Z0-9]|$).*");
            keywords.push_back(std::move(keyword));
        }
    }
    bool empty() const { return keywords.empty(); }

    static std::string lowerCase(const std::string& text) { return isAscii(text) ? asciiLowered(text) : lowered(text); }

    // The keyword begins a word of the name, ignoring case, followed by the end or a non-alphanumeric.
    bool matches(const std::string& name) const {
        // Between plain ASCII texts a keyword absent from the name, ignoring case, cannot match:
        // most names are ruled out without the pattern.
        const bool asciiName = isAscii(name);
        // A non-ASCII name skips the substring prefilter and always goes to the pattern.
        const std::string lowerName = asciiName ? asciiLowered(name) : std::string();
        for (const auto& keyword : keywords) {
            // With keyword "editor" and name "Preferences.plist", the lowered name lacks "editor",
            // so the pattern is never run.
            if (asciiName && keyword.ascii && lowerName.find(keyword.lower) == std::string::npos) continue;
            // A keyword without a pattern never matches.
            if (keyword.pattern && keyword.pattern->find(name)) return true;
        }
        return false;
    }

    // The vendor rule: a folder whose (lower-case) name some keyword contains.
    bool namesVendor(const std::string& lowerName) const {
        // The keyword contains the folder name, not the reverse. Keyword "example.editor" contains
        // "example", so a folder "Example" counts as the vendor; an empty name never counts.
        return !lowerName.empty() && std::any_of(keywords.begin(), keywords.end(), [&lowerName](const auto& keyword) {
            return keyword.lower.find(lowerName) != std::string::npos;
        });
    }
    // An entry of a vendor folder whose (lower-case) name begins with a keyword.
    bool beginsAnEntry(const std::string& lowerName) const {
        // Inside vendor folder "Example", the entry "Editor Data" lowers to "editor data" and
        // begins with keyword "editor".
        return std::any_of(keywords.begin(), keywords.end(),
                           [&lowerName](const auto& keyword) { return lowerName.rfind(keyword.lower, 0) == 0; });
    }
};

std::vector<std::shared_ptr<PLAuthScopeObjct>> PLAppRelatedFilesTask::authDirPaths() {
    return {std::make_shared<PLAuthScopeObjct>(PLFilePaths::shared().userHome(), PLAuthWeight::optional)};
}

bool PLAppRelatedFilesTask::shouldAuthDirByUser(const fs::path& url) {
    // When set, no folder ever prompts the user.
    if (accessOnlyIgnoreAuth_) return false;
    return !PLFilePermission::hasAcquiredUserPermissionForPath(url.string());
}

void PLAppRelatedFilesTask::authDirCancelByUser(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    PLLog::info("related files: access to " + (scope ? scope->path.string() : std::string()) + " refused");
}

void PLAppRelatedFilesTask::authDirSucess(const std::shared_ptr<PLAuthScopeObjct>& scope) {
    PLLog::debug("related files: access to " + (scope ? scope->path.string() : std::string()) + " granted");
}

void PLAppRelatedFilesTask::startTask() {
    setState(PLTaskStatus::ready);
    const auto app = searchApp();
    if (!app) return;
    PLAuthTask::authorizationForTask(*this, [this, &app] {
        setState(PLTaskStatus::running);
        if (const auto flatpak = flatpakOf(*app)) {
            // A Flatpak application gets only its two fixed paths; no keyword search runs.
            results_ = flatpakResults(*flatpak);
        } else {
            // One set of listings for the four groups when the load shares none.
            const bool own = !listings_;
            // Made only when the load shares none, and dropped at the end so a later start lists
            // the folders afresh.
            if (own) listings_ = std::make_shared<PLFolderListings>();
            const auto keywords = searchRelatedFilesKeywords(*app);
            for (auto type : {PLRelatedFileType::preference, PLRelatedFileType::applicationSupport,
                              PLRelatedFileType::logs, PLRelatedFileType::others}) {
                FileList list;
                for (auto& file : searchRelatedFiles(type, keywords)) list.push_back(std::move(file));
                results_[static_cast<std::int64_t>(type)] = std::move(list);
            }
            if (own) listings_.reset();
        }
        // What the user sees listed is what its removal may take.
        for (const auto& [type, list] : results_)
            for (const auto& file : list)
                if (auto object = std::dynamic_pointer_cast<PLFileObject>(file)) object->recordScanIdentity();
        setState(PLTaskStatus::finished);
    });
}

// All four groups are present even when empty, so callers always find every group key.
PLAppRelatedFilesTask::Results PLAppRelatedFilesTask::flatpakResults(const PLFlatpakApp& app) const {
    Results results;
    for (auto type : {PLRelatedFileType::preference, PLRelatedFileType::applicationSupport, PLRelatedFileType::logs,
                      PLRelatedFileType::others})
        results[static_cast<std::int64_t>(type)] = {};
    auto addIfPresent = [&results](PLRelatedFileType type, const fs::path& path) {
        std::error_code ec;
        // symlink_status makes a dangling link count as present; the error code keeps a failed
        // stat from throwing.
        if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) return;
        results[static_cast<std::int64_t>(type)].push_back(std::make_shared<PLFileObject>(path.string()));
    };
    addIfPresent(PLRelatedFileType::applicationSupport, PLFlatpakApp::dataFolder(app.identifier()));
    addIfPresent(PLRelatedFileType::others,
                 platform::Layout::derive(platform::Layout::xdgConfigHome(), "autostart/" + app.identifier() + ".desktop"));
    return results;
}

// Returns the bundle identifier with every empty, "com" or "net" component removed and the rest
// joined by dots, then the name, then the name without spaces; empties and duplicates are skipped.
// Bundle "com.example.editor" with name "Text Editor" gives {"example.editor", "Text Editor",
// "TextEditor"}.
std::vector<std::string> PLAppRelatedFilesTask::searchRelatedFilesKeywords(const PLAppInterface& app) {
    std::vector<std::string> keywords;
    auto add = [&keywords](const std::string& keyword) {
        if (!keyword.empty() && std::find(keywords.begin(), keywords.end(), keyword) == keywords.end())
            keywords.push_back(keyword);
    };
    std::string joined;
    std::istringstream parts(app.bundleID());
    for (std::string part; std::getline(parts, part, '.');) {
        if (part.empty() || part == "com" || part == "net") continue;
        joined += (joined.empty() ? "" : ".") + part;
    }
    add(joined);
    const std::string name = app.bundleName();
    add(name);
    if (name.find(' ') != std::string::npos) {
        std::string packed = name;
        packed.erase(std::remove(packed.begin(), packed.end(), ' '), packed.end());
        add(packed);
    }
    return keywords;
}

// Depth 0 scopes have only their direct entries searched; depth 1 scopes also one folder level
// below. The table holds only non-empty lists, depth 0 first; binary yields an empty table.
std::vector<std::pair<int, std::vector<fs::path>>> PLAppRelatedFilesTask::searchPathsForType(PLRelatedFileType type) {
    auto& paths = PLFilePaths::shared();
    const fs::path library = paths.userLibraryURL();
    auto inLibrary = [&library](const char* relative) { return platform::Layout::derive(library, relative); };
    std::vector<fs::path> depth0, depth1;
    switch (type) {
        case PLRelatedFileType::binary: break;
        case PLRelatedFileType::preference:
            depth1 = paths.preferences();
            depth1.push_back(inLibrary("Preferences/ByHost"));
            break;
        case PLRelatedFileType::applicationSupport: {
            depth0 = paths.applicationSupportPaths();
            for (const char* relative :
                 {"Application Scripts", "Saved Application State", "Caches/com.apple.helpd/Generated"})
                depth0.push_back(inLibrary(relative));
            depth0.push_back(paths.sandboxContainer());
            for (const char* relative :
                 {"Group Containers",
                  "Application Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.ApplicationRecentDocuments",
                  "Application Support/Caches", "HTTPStorages"})
                depth0.push_back(inLibrary(relative));
            depth1.push_back(paths.userCaches());
            const char* tmp = std::getenv("TMPDIR");
            // Only outside the sandbox, and only when TMPDIR lies under /var/folders, are the T
            // and C entries of TMPDIR's parent added.
            if (!paths.isSandboxed() && tmp && std::string(tmp).rfind("/var/folders", 0) == 0) {
                const fs::path parent = fs::path(tmp).lexically_normal().parent_path();
                if (!parent.empty()) {
                    depth1.push_back(parent / "T");
                    depth1.push_back(parent / "C");
                }
            }
            break;
        }
        case PLRelatedFileType::logs:
            depth1 = {paths.userLogs(), inLibrary("Application Support/CrashReporter")};
            break;
        case PLRelatedFileType::others:
            depth1 = {inLibrary("LaunchAgents"), inLibrary("Internet Plug-Ins"), paths.systemLaunchAgentsPath(),
                      paths.launchDaemonsPath()};
            break;
    }
    std::vector<std::pair<int, std::vector<fs::path>>> table;
    // The pairs hold pointers, so the erase below trims depth0 and depth1 themselves before they
    // are copied into the table.
    for (auto [depth, list] : {std::make_pair(0, &depth0), std::make_pair(1, &depth1)}) {
        list->erase(std::remove_if(list->begin(), list->end(), [](const fs::path& p) { return p.empty(); }), list->end());
        if (!list->empty()) table.emplace_back(depth, *list);
    }
    return table;
}

PLAppRelatedFilesTask::ObjectList PLAppRelatedFilesTask::searchRelatedFiles(PLRelatedFileType type,
                                                                            const std::vector<std::string>& keywords) const {
    ObjectList list;
    for (const auto& [depth, scopes] : searchPathsForType(type)) {
        // Results of both depths are appended in table order.
        auto found = searchRelatedFiles(scopes, keywords, depth);
        list.insert(list.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    // A bundle's search never reaches into Flatpak applications' data. Both sides are compared
    // resolved: the scopes are, and the home may be reached through a link (/home -> /var/home).
    const fs::path flatpakData =
        platform::FileManager::resolvedPath(platform::Layout::derive(platform::Layout::realHome(), ".var/app"));
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&flatpakData](const auto& file) {
                                  // Each entry's parents are resolved but the entry itself is not,
                                  // so a link sitting in a scope is judged by where it lies, not
                                  // where it points.
                                  return platform::ScanFolders::isAtOrInside(resolvedEntry(file->filePath()), flatpakData);
                              }),
               list.end());
    // In the shared XDG folders a name alone may be another program's ("Code" and ~/.config/Code):
    // what the bundle identifier does not name is the user's own choice.
    if (platform::Layout::kind() == platform::LayoutKind::linux) {
        // Only the identifier keyword is tested. With no identifier the set is empty and matches
        // nothing, so every found file becomes hand-select-only.
        const KeywordSet identifier(identifierKeywords(keywords));
        for (const auto& file : list)
            if (!identifier.matches(fs::path(file->filePath()).filename().string())) file->setSelectedByHandOnly(true);
    }
    // Extra paths are added after both filters, so they are neither dropped as Flatpak data nor
    // marked, and they carry no scan root.
    for (const auto& path : extraPaths(type, keywords)) list.push_back(std::make_shared<PLFileObject>(path));
    return list;
}

PLAppRelatedFilesTask::ObjectList PLAppRelatedFilesTask::searchRelatedFiles(const std::vector<fs::path>& scopes,
                                                                            const std::vector<std::string>& keywords,
                                                                            int searchDepth) const {
    // Each file with the folder its search started at, resolved once: its removal is opened from there.
    std::map<fs::path, platform::removal::ScanRoot> found;
    const KeywordSet prepared(keywords);
    const auto shared = listings();
    for (const auto& scope : scopes) {
        std::error_code ec;
        // Missing scopes are skipped; the error code keeps a failed check from throwing.
        if (scope.empty() || !fs::exists(scope, ec)) continue;
        const auto root = platform::removal::ScanRoot::of(scope.string());
        // The resolved root is walked when there is one, so found paths lie under the resolved
        // folder.
        const fs::path folder = root.empty() ? scope : fs::path(root.resolved);
        for (auto& path : searchFolder(folder, prepared, searchDepth, *shared)) found.emplace(path, root);
    }
    ObjectList list;
    for (const auto& [path, root] : found) {
        auto file = std::make_shared<PLFileObject>(path.string());
        file->setScanRoot(root);
        list.push_back(std::move(file));
    }
    return list;
}

std::set<fs::path> PLAppRelatedFilesTask::searchFile(const fs::path& path, const std::vector<std::string>& keywords,
                                                     int searchDepth) const {
    return searchFolder(platform::FileManager::resolvedPath(path), KeywordSet(keywords), searchDepth, *listings());
}

std::set<fs::path> PLAppRelatedFilesTask::searchFolder(const fs::path& folder, const KeywordSet& keywords, int searchDepth,
                                                       PLFolderListings& listings) const {
    std::set<fs::path> result;
    // No keywords or a negative depth yields nothing and lists no folder.
    if (keywords.empty() || searchDepth < 0) return result;
    std::error_code ec;
    const auto listing = listings.entries(folder, ec);
    if (ec) reportListingError(folder, ec);
    // A failed listing is reported (unless quiet) and yields nothing for this folder.
    if (!listing) return result;
    std::vector<fs::path> candidates;
    for (const auto& entry : *listing) {
        // Hidden entries, whose names start with a dot, are never matched or entered.
        if (entry.name.rfind('.', 0) == 0) continue;
        if (keywords.matches(entry.name)) {
            // A matching entry is taken whole and never descended into.
            result.insert(folder / entry.name);
            continue;
        }
        // A link is never entered: it could lead out of the user's folders.
        if (searchDepth != 0 && entry.folder) candidates.push_back(folder / entry.name);
        // The vendor check runs at every depth, including 0, and reads only the vendor folder's
        // direct entries.
        if (entry.folder && keywords.namesVendor(KeywordSet::lowerCase(entry.name)))
            result.merge(vendorEntries(folder / entry.name, keywords, listings));
    }
    // Below a resolved folder, a real folder's path needs no resolving.
    if (searchDepth >= 1)
        for (const auto& candidate : candidates) result.merge(searchFolder(candidate, keywords, searchDepth - 1, listings));
    return result;
}

std::set<fs::path> PLAppRelatedFilesTask::searchSpecialDirectory(const fs::path& child,
                                                                 const std::vector<std::string>& keywords) const {
    const KeywordSet prepared(keywords);
    // Needs a real folder, not a link, whose name some keyword contains.
    if (!prepared.namesVendor(KeywordSet::lowerCase(child.filename().string())) || !isRealFolder(child)) return {};
    return vendorEntries(child, prepared, *listings());
}

std::set<fs::path> PLAppRelatedFilesTask::vendorEntries(const fs::path& child, const KeywordSet& keywords,
                                                        PLFolderListings& listings) const {
    std::set<fs::path> result;
    std::error_code ec;
    const auto listing = listings.entries(child, ec);
    // Listing errors here are silent, unlike in searchFolder.
    if (ec || !listing) return result;
    for (const auto& entry : *listing)
        if (keywords.beginsAnEntry(KeywordSet::lowerCase(entry.name))) result.insert(child / entry.name);
    return result;
}

std::shared_ptr<PLFolderListings> PLAppRelatedFilesTask::listings() const {
    // Without a shared set each call gets a fresh one, so nothing is cached between calls.
    return listings_ ? listings_ : std::make_shared<PLFolderListings>();
}

bool PLAppRelatedFilesTask::compareFile(const fs::path& filePath, const std::vector<std::string>& keywords) {
    // Only the last path component is matched.
    return KeywordSet(keywords).matches(filePath.filename().string());
}

PLAppRelatedFilesTask::ConfigFile PLAppRelatedFilesTask::config() {
    std::lock_guard guard(configLock);
    // Returns a copy of the cached rules.
    if (cachedConfig()) return *cachedConfig();
    const auto bundle = platform::Bundle::main();
    const auto file = bundle ? bundle->pathForResource("PLAppRelatedFilesTask", "json", "Rules") : std::nullopt;
    if (!file) return {};
    std::ifstream in(*file, std::ios::binary);
    if (!in) return {};
    // Parses without exceptions; parseConfig rejects the result of a failed parse.
    const Json document = Json::parse(in, nullptr, false);
    auto parsed = parseConfig(document);
    if (!parsed) return {};
    cachedConfig() = std::move(parsed);
    return *cachedConfig();
}

// Only a keyword containing a dot selects rules. With "example.editor", the key
// "com.example.editor" matches through its suffix ".example.editor", while "myexample.editor" does
// not, because the suffix needs the leading dot.
std::vector<std::string> PLAppRelatedFilesTask::extraPaths(PLRelatedFileType type, const std::vector<std::string>& keywords) {
    const auto dotted = std::find_if(keywords.begin(), keywords.end(),
                                     [](const std::string& keyword) { return keyword.find('.') != std::string::npos; });
    if (dotted == keywords.end()) return {};
    const auto file = config();
    const auto extra = file.find("extra");
    if (extra == file.end()) return {};
    // The key equal to the keyword, else the first (in key order) ending with "." and the keyword.
    const PLAppRelatedFilesTask::Config& entries = extra->second;
    auto match = entries.find(*dotted);
    if (match == entries.end())
        match = std::find_if(entries.begin(), entries.end(), [&dotted](const auto& entry) {
            const std::string suffix = "." + *dotted;
            return entry.first.size() > suffix.size() &&
                   entry.first.compare(entry.first.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
    if (match == entries.end()) return {};
    // Group keys are the type's number written in decimal.
    const auto group = match->second.find(std::to_string(static_cast<std::int64_t>(type)));
    if (group == match->second.end()) return {};
    std::vector<std::string> paths;
    for (const auto& path : group->second) {
        const std::string expanded = NSStringExtension::pl_stringByExpandingTildeInPath(path);
        std::error_code ec;
        // A relative path would depend on the working folder.
        if (fs::path(expanded).is_absolute() && fs::exists(fs::symlink_status(expanded, ec))) paths.push_back(expanded);
    }
    return paths;
}
