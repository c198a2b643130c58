/*
 * Keeps the user's sandbox folder grants as bookmark data in the standard user defaults, one entry
 * per folder under its file URL, and uses them around file work. accessPathUrl finds the deepest
 * stored folder holding the requested path and resolves its bookmark, renewing a stale one.
 * Without a usable bookmark it asks the user through a folder panel. It then runs the callback
 * inside start and stop of access, and after a fresh grant stores a bookmark for the folder asked
 * for. The static begin and end helpers resolve the same bookmark without ever asking. Outside the
 * sandbox nothing is looked up or stored, and the defaults entries and one process-wide flag are
 * the only state shared between calls.
 */
#include "PLFilePermission.h"

#include <atomic>
#include <cstddef>
#include <utility>

#include "KXPelorinLib/File/SimpleCoreFile.h"
#include "PLLib/Extension/StringExtension.h"
#include "PLLib/Utility/PLFilePaths.h"
#include "Platform/Bookmarks.h"
#include "Platform/Bundle.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

namespace {

namespace fs = std::filesystem;
using platform::Bookmarks;
using platform::UserDefaults;

// Stripped from a key before its path is decoded; a key without it names no folder here.
constexpr const char* kFileScheme = "file://";
// removeAllPermissionData deletes every defaults entry whose key starts with this.
constexpr const char* kBookmarkKeyPrefix = "file:///";

// Set by the first touchHomeFoldersOnce and never cleared, so the home folders are read at most
// once per process, even when that first call read none of them.
std::atomic<bool> homeFoldersTouched{false};

// rfind from position 0 can only match at the start; an empty prefix always matches.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool isFolder(const fs::path& path) {
    bool folder = false;
    return platform::FileManager::defaultManager().fileExists(path, &folder) && folder;
}

// A folder's file URL ends in "/" while the folder exists, as file URLs made from paths do.
std::string keyFor(const fs::path& url) {
    // Standardised and freed of home redirection first, so two spellings of one folder share a
    // key; an empty path gives an empty key, which callers treat as nothing to store or find.
    const fs::path path =
        SimpleCoreFile::removeHomeRedirectionFromUrl(SimpleCoreFile::standardizedPathFromUrl(url));
    if (path.empty()) return {};
    std::string key = platform::Workspace::fileURL(path);
    // An existing folder /a/Music gets a trailing "/", while a file or a missing path gets none.
    if (key.back() != '/' && isFolder(path)) key += '/';
    return key;
}

// The key a value is stored under: that of a folder that has since gone ends in "/" all the same.
std::string storedKeyFor(const fs::path& url, const UserDefaults& defaults) {
    const std::string key = keyFor(url);
    // Example: the folder /x/Old, stored with its slash and since deleted, gets a key without the
    // slash from keyFor; that key is absent and the slashed one present, so the slashed key is
    // returned.
    if (key.empty() || key.back() == '/' || defaults.contains(key)) return key;
    return defaults.contains(key + '/') ? key + '/' : key;
}

// Any other character gives -1, which makes pathFromKey reject the whole key.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The folder a key names; nothing for a key that is no local file URL.
std::optional<fs::path> pathFromKey(const std::string& key) {
    if (!startsWith(key, kFileScheme)) return std::nullopt;
    const std::string encoded = key.substr(std::char_traits<char>::length(kFileScheme));
    // Only keys whose path part begins with "/" pass, so a host named after the scheme is
    // rejected.
    if (encoded.empty() || encoded.front() != '/') return std::nullopt;
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        // A "%" needs two characters after it: a key ending in "%2" gives nothing.
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hexDigit(encoded[i + 1]);
        const int low = hexDigit(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%20" gives high 2 and low 0, so the byte 2*16+0 = 32, a space.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    return fs::path(decoded);
}

std::string applicationName() {
    static const std::string displayNameKey = "CFBundleDisplayName_M";
    std::string name = StringExtension::localized(displayNameKey, "InfoPlist");
    // A lookup that finds nothing yields empty or the key itself; both fall back to the main
    // bundle's "CFBundleName", and no main bundle leaves the name empty.
    if (name.empty() || name == displayNameKey) {
        auto bundle = platform::Bundle::main();
        name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleName").toString() : std::string();
    }
    return name;
}

fs::path realHomeFolder() {
    // Compared with grant targets, which also have redirection removed, to tell whether a grant
    // covers the home folder.
    return SimpleCoreFile(platform::Layout::platformHome()).removeHomeRedirection().filePathUrl();
}

// Reading the user's protected folders once lets the system attach their access to this grant;
// only the attempt matters.
void touchHomeFoldersOnce(const fs::path& home, const fs::path& target) {
    // exchange returns the old value, so only the first caller in the process goes on, even among
    // racing threads.
    if (homeFoldersTouched.exchange(true)) return;
    // Each "%@" is filled with the home path; a folder for which isUrl(path, target) fails is
    // skipped.
    for (const char* folder : {"%@/Downloads", "%@/Desktop", "%@/Documents"}) {
        const fs::path path = StringExtension::format(folder, {home.string()});
        if (!SimpleCoreFile::isUrl(path, target)) continue;
        (void)platform::FileManager::defaultManager().contentsOfFile(path);
    }
}

// Ends access only when it was begun, also when the callback throws.
class ScopedAccess {
public:
    // path_ is declared before begun_, so it is already set when startAccessing reads it.
    explicit ScopedAccess(fs::path path) : path_(std::move(path)), begun_(Bookmarks::startAccessing(path_)) {}
    ~ScopedAccess() {
        if (begun_) Bookmarks::stopAccessing(path_);
    }
    ScopedAccess(const ScopedAccess&) = delete;
    ScopedAccess& operator=(const ScopedAccess&) = delete;

private:
    fs::path path_;
    bool begun_;
};

}  // namespace

// Each static wrapper thus builds its own object, reading the sandbox flag and localising the
// panel text anew.
std::shared_ptr<PLFilePermission> PLFilePermission::instance() { return std::make_shared<PLFilePermission>(); }

PLFilePermission::PLFilePermission()
    : isSandboxed(PLFilePaths::shared().isSandboxed()),
      hintMessageForOpenPanel(StringExtension::localizedFormat("auth.path.title", applicationName())) {}

bool PLFilePermission::hasAcquiredUserPermissionForPath(const std::string& path) {
    return instance()->hasAcquiredUserPermissionForPathUrl(SimpleCoreFile::standardizedPathFromString(path));
}

// Outside the sandbox these run around every file the scanners touch: they ask for sandboxing
// before anything else, without making an object whose panel text is localised.
bool PLFilePermission::beginAccessingPath(const std::string& path) {
    if (!PLFilePaths::shared().isSandboxed()) return false;
    return beginAccessingPathUrl(SimpleCoreFile::standardizedPathFromString(path));
}

void PLFilePermission::endAccessingPath(const std::string& path) {
    if (!PLFilePaths::shared().isSandboxed()) return;
    endAccessingPathUrl(SimpleCoreFile::standardizedPathFromString(path));
}

// Starts access on the path the nearest stored bookmark resolves to, stale or not; nothing is
// renewed here, unlike in accessPathUrl.
bool PLFilePermission::beginAccessingPathUrl(const Url& url) {
    if (!PLFilePaths::shared().isSandboxed()) return false;
    auto data = bookmarkDataForPathUrl(bookmarkedParentOf(url));
    if (!data) return false;
    auto resolved = Bookmarks::resolve(*data);
    return resolved && Bookmarks::startAccessing(resolved->path);
}

void PLFilePermission::endAccessingPathUrl(const Url& url) {
    if (!PLFilePaths::shared().isSandboxed()) return;
    // Stops access whenever the bookmark resolves, without knowing whether a matching begin
    // returned true.
    auto data = bookmarkDataForPathUrl(bookmarkedParentOf(url));
    if (!data) return;
    if (auto resolved = Bookmarks::resolve(*data)) Bookmarks::stopAccessing(resolved->path);
}

bool PLFilePermission::accessPath(const std::string& path, bool bookmarkPermissionDataForFutureUse,
                                  const GrantedCallback& callback, const CancelCallback& useCancel) {
    return instance()->accessPathUrl(SimpleCoreFile::standardizedPathFromString(path),
                                     bookmarkPermissionDataForFutureUse, callback, useCancel);
}

PLFilePermission::Url PLFilePermission::bookmarkedParentOf(const Url& url) {
    const Url requested = SimpleCoreFile::removeHomeRedirectionFromUrl(url);
    std::optional<Url> best;
    std::size_t bestLength = 0;
    for (const auto& [key, value] : UserDefaults::standard()->dictionaryRepresentation()) {
        auto folder = pathFromKey(key);
        // Keys that are no file URLs are skipped; a folder counts when isUrl(requested, folder)
        // holds.
        if (!folder || !SimpleCoreFile::isUrl(requested, *folder)) continue;
        const std::size_t length = folder->native().size();
        // The longest path wins and, by the strict comparison, the first seen wins a tie: with /u
        // and /u/Docs stored, /u/Docs/x.txt yields /u/Docs.
        if (!best || length > bestLength) {
            best = std::move(folder);
            bestLength = length;
        }
    }
    // Without a match the url comes back as given, redirection included.
    return best ? *best : url;
}

void PLFilePermission::setBookmarkData(const platform::Data& data, const Url& pathUrl) {
    // Each write is synchronised at once.
    const std::string key = keyFor(pathUrl);
    if (key.empty()) return;
    auto defaults = UserDefaults::standard();
    defaults->set(key, data);
    defaults->synchronize();
}

std::optional<platform::Data> PLFilePermission::bookmarkDataForPathUrl(const Url& pathUrl) {
    auto defaults = UserDefaults::standard();
    // A value that is not data counts as none.
    const std::string key = storedKeyFor(pathUrl, *defaults);
    if (key.empty()) return std::nullopt;
    const platform::Value value = defaults->object(key);
    if (const auto* data = value.get<platform::Data>()) return *data;
    return std::nullopt;
}

void PLFilePermission::unsetBookmarkDataForPathUrl(const Url& pathUrl) {
    auto defaults = UserDefaults::standard();
    const std::string key = storedKeyFor(pathUrl, *defaults);
    if (!key.empty()) defaults->remove(key);
}

void PLFilePermission::removeAllPermissionData() {
    auto defaults = UserDefaults::standard();
    for (const auto& [key, value] : defaults->dictionaryRepresentation())
        if (startsWith(key, kBookmarkKeyPrefix)) defaults->remove(key);
}

std::string PLFilePermission::removeHomeRedirection(const std::string& path) {
    return SimpleCoreFile::removeHomeRedirectionFromString(path);
}

bool PLFilePermission::hasAcquiredUserPermissionForPathUrl(const Url& url) const {
    // Inside the sandbox, only a bookmark of the nearest stored folder that resolves counts.
    if (!isSandboxed) return true;
    auto data = bookmarkDataForPathUrl(bookmarkedParentOf(url));
    return data && Bookmarks::resolve(*data).ok();
}

bool PLFilePermission::accessPathUrl(const Url& url, bool bookmarkPermissionDataForFutureUse,
                                     const GrantedCallback& callback, const CancelCallback& useCancel) {
    // The callback gets the url unchanged, no bookmark is stored and useCancel never runs.
    if (!isSandboxed) {
        if (callback) callback(url);
        return true;
    }

    const Url target = SimpleCoreFile(bookmarkedParentOf(url)).removeHomeRedirection().filePathUrl();
    const Url home = realHomeFolder();
    // An empty home never counts as inside.
    const bool homeInsideTarget = !home.empty() && SimpleCoreFile::isUrl(home, target);

    std::optional<Url> granted;
    bool fresh = false;
    if (auto data = bookmarkDataForPathUrl(target)) {
        // A bookmark that fails to resolve falls through to asking the user, as if none were
        // stored.
        if (auto resolved = Bookmarks::resolve(*data)) {
            if (resolved->isStale) {
                // Renewed before the callback, whatever bookmarkPermissionDataForFutureUse says.
                bookmarkPermissionDataForPathUrl(target);
                if (homeInsideTarget) bookmarkPermissionDataForPathUrl(home);
            }
            // The callback gets the path the bookmark resolves to, not the url asked for.
            granted = resolved->path;
        }
    }
    if (!granted) {
        granted = acquireUserPermissionForPathUrl(target);
        if (!granted) {
            // On refusal the callback never runs and nothing is stored.
            if (useCancel) useCancel();
            return false;
        }
        // Only a grant from the panel is stored below.
        fresh = true;
    }

    // Called on every granted access whose target holds the home folder, but it reads the folders
    // only the first time.
    if (homeInsideTarget) touchHomeFoldersOnce(home, target);

    if (callback) {
        // Access is begun only when there is a callback, and ends as the block closes.
        ScopedAccess access(*granted);
        callback(*granted);
    }

    // The folder asked for is remembered, never the possibly higher one the user picked.
    if (fresh && bookmarkPermissionDataForFutureUse) {
        bookmarkPermissionDataForPathUrl(target);
        if (homeInsideTarget) bookmarkPermissionDataForPathUrl(home);
    }
    return true;
}

std::optional<PLFilePermission::Url> PLFilePermission::acquireUserPermissionForPathUrl(const Url& url) {
    Url expected = url;
    const auto& files = platform::FileManager::defaultManager();
    while (expected.native().size() >= 2 && !files.fileExists(expected)) expected = expected.parent_path();
    // Must be set before createOpenPanelForPathUrl, whose enable filter copies this object and so
    // reads this value.
    expectedUrlForOpenPanel = expected;
    // An empty result means no folder was confirmed, which accessPathUrl treats as refusal.
    return platform::FolderPrompt::askOnMainThread(createOpenPanelForPathUrl(expected));
}

platform::FolderPromptRequest PLFilePermission::createOpenPanelForPathUrl(const Url& url) {
    // Folders only, one at a time, hidden ones shown, opening at url.
    platform::FolderPromptRequest panel;
    panel.allowedFileTypes = {"none"};
    panel.allowsMultipleSelection = false;
    panel.allowsOtherFileTypes = false;
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    panel.canCreateDirectories = false;
    // A copy: the panel may outlive this object.
    panel.shouldEnableURL = [self = *this](const Url& candidate) { return self.panelShouldEnableURL(candidate); };
    panel.directoryURL = url;
    panel.extensionHidden = false;
    panel.message = hintMessageForOpenPanel;
    panel.prompt = "允许";
    panel.showsHiddenFiles = true;
    panel.title = "文件访问";
    return panel;
}

void PLFilePermission::bookmarkPermissionDataForPath(const std::string& path) {
    std::error_code ec;
    // A relative path is taken against the current directory; a failure stores nothing.
    const Url url = fs::absolute(path, ec);
    if (!ec) bookmarkPermissionDataForPathUrl(url);
}

void PLFilePermission::bookmarkPermissionDataForPathUrl(const Url& url) {
    if (auto data = Bookmarks::create(url)) setBookmarkData(*data, url);
}

bool PLFilePermission::panelShouldEnableURL(const Url& url) const {
    // A candidate is enabled when isUrl holds for the expected folder, redirection removed,
    // against the standardised candidate.
    return SimpleCoreFile::isUrl(SimpleCoreFile::removeHomeRedirectionFromUrl(expectedUrlForOpenPanel),
                                 SimpleCoreFile::standardizedPathFromUrl(url));
}
