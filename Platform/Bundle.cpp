/*
 * Models a folder laid out as an application bundle: its Info.plist is read once at construction
 * into a dictionary, and resources and localized strings are found by relative paths under
 * Contents/Resources. A bundle either follows links through plain filesystem calls or, when built
 * without links below, reaches each item by opening one component at a time from its folder with
 * no link followed. main() resolves the running program once from /proc/self/exe, shares that
 * bundle and publishes its identifier as the layout's container identifier.
 */
#include "Platform/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Platform/Diagnostics.h"
#include "Platform/Layout.h"
#include "Platform/PropertyList.h"
#include "Platform/UniqueFd.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// mainMutex guards the pointer only; publishMutex keeps the container identifier in step with it.
// Neither is held while an Info.plist is read, so a diagnostic sink may ask for the main bundle.
std::mutex mainMutex;
std::mutex publishMutex;
std::shared_ptr<Bundle> mainBundle;

// If the executable link cannot be read, the bundle is built on the current folder; should that
// fail as well, current_path yields an empty path and the bundle has no Info.plist.
std::shared_ptr<Bundle> resolveRunningProgram() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        diagnose(DiagnosticLevel::error, "cannot read /proc/self/exe: " + ec.message());
        return std::make_shared<Bundle>(fs::current_path(ec));
    }
    return Bundle::forExecutable(exe);
}

// Names from callers become path components: one plain component only, never a way out of the folder.
bool isPlainComponent(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

// An empty path passes, so an empty subdirectory means Contents/Resources itself.
bool isRelativeInside(const fs::path& p) {
    if (p.is_absolute()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

// "en_US.UTF-8" → "en", "zh_CN" / "zh-Hant" → "zh-Hans"; a name that is a folder already stays.
std::string languageFolder(const std::string& language, const std::function<bool(const std::string&)>& isFolder) {
    // Trace: "en_US.UTF-8" is no folder, is cut at "." to "en_US", is not Chinese, and is cut at
    // "_" to "en"; "zh", "zh_CN" and "zh-Hant" all give "zh-Hans", while "zhx" stays "zhx". An
    // empty language gives an empty folder, which the caller rejects.
    if (isPlainComponent(language) && isFolder(language)) return language;
    std::string base = language.substr(0, language.find_first_of(".@"));
    if (base.rfind("zh", 0) == 0 && (base.size() == 2 || base[2] == '_' || base[2] == '-')) return "zh-Hans";
    return base.substr(0, base.find_first_of("_-"));
}

Dict readStringsTable(const fs::path& file, const std::optional<std::string>& text) {
    Dict table;
    if (!text) return table;  // a missing table is not a failure: lookups give the key
    // Parsed without exceptions: malformed text comes back discarded and is reported; entries
    // whose value is not a string are dropped without a report.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        diagnose(DiagnosticLevel::error, "strings table is not a JSON object: " + file.string());
        return table;
    }
    for (const auto& [key, value] : json.items())
        if (value.is_string()) table.emplace(key, value.get<std::string>());
    return table;
}

// `relative` below the folder `root`, opened with `flags` and no link followed below `root`.
UniqueFd openBelow(const fs::path& root, const fs::path& relative, int flags) {
    // If the root cannot be opened the descriptor is invalid, every later openat fails, and an
    // invalid descriptor is returned.
    UniqueFd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> parts;
    for (const auto& part : relative)
        if (!part.empty() && part != ".") parts.push_back(part.string());
    if (parts.empty()) return UniqueFd(::openat(folder.get(), ".", flags | O_CLOEXEC));
    // Each part but the last must be a real directory: with O_DIRECTORY and O_NOFOLLOW a link in
    // that place fails the open. Empty and "." parts were skipped above.
    for (std::size_t i = 0; folder.ok() && i + 1 < parts.size(); ++i)
        folder = UniqueFd(::openat(folder.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.ok()) return folder;
    return UniqueFd(::openat(folder.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
}

// The whole file when it holds at most `maxBytes`, else none. Its size was checked before, but a
// file may grow after that: the read stops one byte past the limit rather than read it all.
std::optional<std::string> readAtMost(int fd, std::uint64_t maxBytes) {
    std::string text;
    char buffer[65536];
    for (;;) {
        // text never holds more than maxBytes, so room cannot underflow. Below a full buffer one
        // extra byte is asked for: with maxBytes 10, reading 11 bytes shows the file grew past the
        // limit and gives none, while 10 bytes followed by end of file gives those 10.
        const std::uint64_t room = maxBytes - text.size();
        const std::size_t want = room >= sizeof buffer ? sizeof buffer : static_cast<std::size_t>(room) + 1;
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        if (static_cast<std::uint64_t>(got) > room) return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

bool Bundle::hasBelow(const fs::path& relative, bool folder) const {
    std::error_code ec;
    // Following links, plain filesystem checks suffice: a folder must be a directory, any other
    // item only has to exist.
    if (linksBelow_) return folder ? fs::is_directory(path_ / relative, ec) : fs::exists(path_ / relative, ec);
    const UniqueFd item = openBelow(path_, relative, O_PATH | (folder ? O_DIRECTORY : 0));
    struct stat st {};
    // O_PATH opens a link itself rather than refusing it.
    return item.ok() && ::fstat(item.get(), &st) == 0 && !S_ISLNK(st.st_mode) && (!folder || S_ISDIR(st.st_mode));
}

std::optional<std::string> Bundle::readBelow(const fs::path& relative, std::uint64_t maxBytes) const {
    if (linksBelow_) {
        std::error_code ec;
        const auto size = fs::file_size(path_ / relative, ec);
        if (!ec && size > maxBytes) return std::nullopt;
        const UniqueFd file(::open((path_ / relative).c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.ok()) return std::nullopt;
        return readAtMost(file.get(), maxBytes);
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO; the regular-file test below then rejects
    // it.
    const UniqueFd file = openBelow(path_, relative, O_RDONLY | O_NONBLOCK);
    struct stat st {};
    // Only a regular file: a pipe or a device could keep the read waiting.
    if (!file.ok() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return std::nullopt;
    return readAtMost(file.get(), maxBytes);
}

Bundle::Bundle(fs::path path, bool linksBelow) : path_(std::move(path)), linksBelow_(linksBelow) {
    if (path_.empty()) return;
    fs::path plist = contentsPath() / "Info.plist";
    std::error_code ec;
    std::optional<std::string> text;
    // A missing Info.plist is not reported; the bundle just has no info. Without links below, the
    // file is read through readBelow and parsed from text; otherwise it is read by path.
    if (linksBelow_ ? !fs::is_regular_file(plist, ec) : !(text = readBelow("Contents/Info.plist"))) return;
    auto read = text ? PropertyList::parse(*text) : PropertyList::readFile(plist);
    if (!read) {
        diagnose(DiagnosticLevel::error, "cannot read " + plist.string() + ": " + read.error().description());
        return;
    }
    if (const Dict* dict = read->get<Dict>()) {
        info_ = *dict;
        hasInfo_ = true;
    } else {
        diagnose(DiagnosticLevel::error, plist.string() + " does not hold a dictionary");
    }
}

// The first check holds mainMutex only; resolution runs with no lock held, so two threads may both
// resolve, and the later one to publish returns the stored bundle and drops its own.
std::shared_ptr<Bundle> Bundle::main() {
    {
        std::lock_guard lock(mainMutex);
        if (mainBundle) return mainBundle;
    }
    // Resolution may report a bad Info.plist; a sink that asks for the main bundle again on this
    // thread gets a bundle without a location instead of recursing.
    thread_local bool resolving = false;
    if (resolving) return std::make_shared<Bundle>(fs::path{});
    resolving = true;
    auto resolved = resolveRunningProgram();
    resolving = false;

    // publishMutex spans storing the pointer and setting the container identifier, here and in
    // setMainForTesting, so the identifier set last belongs to the bundle stored last.
    std::lock_guard publish(publishMutex);
    {
        std::lock_guard lock(mainMutex);
        if (mainBundle) return mainBundle;
        mainBundle = resolved;
    }
    Layout::setContainerIdentifier(resolved->identifier());
    return resolved;
}

void Bundle::setMainForTesting(const fs::path& bundlePath) {
    // An empty path restores the running program's bundle; either replacement is built before any
    // lock is taken.
    auto replacement = bundlePath.empty() ? resolveRunningProgram() : std::make_shared<Bundle>(bundlePath);
    std::lock_guard publish(publishMutex);
    {
        std::lock_guard lock(mainMutex);
        mainBundle = replacement;
    }
    Layout::setContainerIdentifier(replacement->identifier());
}

std::shared_ptr<Bundle> Bundle::forExecutable(const fs::path& executable) {
    // Example: "/x/Foo.app/Contents/MacOS/Foo" gives a bundle at "/x/Foo.app"; "/usr/bin/foo" is
    // not inside a bundle, so the bundle is its folder "/usr/bin". The executable is remembered
    // either way.
    fs::path macos = executable.parent_path();
    fs::path contents = macos.parent_path();
    fs::path app = contents.parent_path();
    bool inBundle = macos.filename() == "MacOS" && contents.filename() == "Contents" && app.extension() == ".app";
    auto bundle = std::make_shared<Bundle>(inBundle ? app : macos);
    bundle->executable_ = executable;
    return bundle;
}

std::shared_ptr<Bundle> Bundle::at(const fs::path& bundlePath) {
    std::error_code ec;
    if (!fs::is_directory(bundlePath, ec)) return nullptr;
    return std::make_shared<Bundle>(bundlePath);
}

std::shared_ptr<Bundle> Bundle::withoutLinksBelow(const fs::path& bundlePath) {
    std::error_code ec;
    if (!fs::is_directory(bundlePath, ec)) return nullptr;
    return std::make_shared<Bundle>(bundlePath, false);
}

fs::path Bundle::contentsPath() const { return path_ / "Contents"; }
fs::path Bundle::resourcePath() const { return contentsPath() / "Resources"; }
fs::path Bundle::frameworksPath() const { return contentsPath() / "Frameworks"; }
fs::path Bundle::helpersPath() const { return contentsPath() / "Helpers"; }

fs::path Bundle::executablePath() const {
    // Order: the remembered executable, then a plain CFBundleExecutable under Contents/MacOS, then
    // the ".app" folder's stem ("/x/Foo.app" gives ".../Contents/MacOS/Foo"), else an empty path.
    if (!executable_.empty()) return executable_;
    std::string name = objectForInfoDictionaryKey("CFBundleExecutable").toString();
    if (isPlainComponent(name)) return contentsPath() / "MacOS" / name;
    if (path_.extension() == ".app") return contentsPath() / "MacOS" / path_.stem();
    return {};
}

bool Bundle::hasInfoPlist() const { return hasInfo_; }

std::string Bundle::identifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").toString(); }

const Dict& Bundle::infoDictionary() const { return info_; }

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    auto it = info_.find(key);
    return it == info_.end() ? Value{} : it->second;
}

namespace {

// Contents/Resources/<subdirectory>/<name>.<extension>, relative to the bundle's folder; none when a
// part would lead out of it.
std::optional<fs::path> resourceBelow(const std::string& name, const std::string& extension,
                                      const std::string& subdirectory) {
    // Example: "icon", "png" and "" give "Contents/Resources/icon.png"; an empty extension adds no
    // dot, and a name holding a separator gives none.
    std::string fileName = extension.empty() ? name : name + "." + extension;
    if (!isPlainComponent(fileName) || !isRelativeInside(subdirectory)) return std::nullopt;
    return fs::path("Contents/Resources") / subdirectory / fileName;
}

}  // namespace

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& extension,
                                                const std::string& subdirectory) const {
    const auto below = resourceBelow(name, extension, subdirectory);
    // Found only when the item exists and, without links below, is not itself a link; the result
    // is joined to the bundle's folder.
    if (!below || !hasBelow(*below, false)) return std::nullopt;
    return path_ / *below;
}

std::optional<std::string> Bundle::contentsOfResource(const std::string& name, const std::string& extension,
                                                      const std::string& subdirectory, std::uint64_t maxBytes) const {
    const auto below = resourceBelow(name, extension, subdirectory);
    if (!below) return std::nullopt;
    return readBelow(*below, maxBytes);
}

std::string Bundle::localizedString(const std::string& key, const std::string& table,
                                    const std::string& language) const {
    const fs::path root = "Contents/Resources/Localization";
    std::string folder = languageFolder(language, [&](const std::string& name) { return hasBelow(root / name, true); });
    // An unusable language or table name returns the key itself, just as a missing entry does.
    if (!isPlainComponent(folder) || !isPlainComponent(table)) return key;

    std::lock_guard lock(tablesMutex_);
    std::string cacheKey = folder + "/" + table;
    auto it = tables_.find(cacheKey);
    // Each folder/table pair is read once per bundle and cached while tablesMutex_ is held; a
    // missing or invalid file caches an empty table, so it is not read again.
    if (it == tables_.end()) {
        const fs::path file = root / folder / (table + ".json");
        it = tables_.emplace(cacheKey, readStringsTable(path_ / file, readBelow(file))).first;
    }
    auto entry = it->second.find(key);
    return entry == it->second.end() ? key : entry->second.toString(key);
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> languages;
    std::error_code ec;
    // A read error ends the listing with what was found so far; sorting makes the order
    // independent of the directory's.
    for (fs::directory_iterator it(resourcePath() / "Localization", ec), end; !ec && it != end; it.increment(ec))
        if (linksBelow_ ? it->is_directory(ec) : hasBelow("Contents/Resources/Localization" / it->path().filename(), true))
            languages.push_back(it->path().filename().string());
    std::sort(languages.begin(), languages.end());
    return languages;
}

}  // namespace platform
