/*
 * Names applications and locates the main application's bundle from any of the programs. A name is
 * the display name, else the bundle name, else the bundle folder's stem. The main bundle is the
 * running one when its identifier matches; otherwise the code climbs four, then eight, path levels
 * and accepts only a bundle with the main identifier. isApplication checks a ".app" directory and
 * then its Contents/Info.plist through descriptors that do not follow links. parentBundlePath
 * tries the path's prefixes from shortest to longest.
 */
#include "PLLib/Extension/NSBundleExtension.h"

#include <fcntl.h>

#include <filesystem>
#include <vector>

#include "PLLib/Extension/NSStringExtension.h"
#include "PLLib/Logs/PLLog.h"
#include "PLLib/Utility/PLMacroDefines.h"
#include "Platform/Bundle.h"
#include "Platform/FileManager.h"
#include "Platform/UniqueFd.h"

namespace {

// A value that is missing or not a string counts as empty text.
std::string nonEmptyText(const platform::Bundle& bundle, const std::string& key) {
    platform::Value value = bundle.objectForInfoDictionaryKey(key);
    const std::string* text = value.get<std::string>();
    return text ? *text : std::string();
}

std::string lowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> splitAtSlashes(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        // A leading slash gives an empty first part. For example, "/A.app/x" splits into "",
        // "A.app" and "x".
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

// Empty when no main application bundle is found.
std::optional<std::string> NSBundleExtension::pl_mainAppName() { return pl_appNameForAppBundle(pl_mainApplicationBundle()); }

std::optional<std::string> NSBundleExtension::pl_appNameForAppBundle(const BundlePointer& bundle) {
    if (!bundle) return std::nullopt;
    std::string displayName = nonEmptyText(*bundle, "CFBundleDisplayName");
    if (!displayName.empty()) return displayName;
    return pl_appBundleNameForAppBundle(bundle);
}

std::string NSBundleExtension::pl_appBundleNameForAppBundle(const BundlePointer& bundle) {
    if (!bundle) return {};
    std::string name = nonEmptyText(*bundle, "CFBundleName");
    if (!name.empty()) return name;
    std::filesystem::path folder = bundle->bundlePath();
    // Handles a trailing slash. "/x/Foo.app/" has an empty filename, so the parent "/x/Foo.app"
    // gives the stem "Foo".
    if (folder.filename().empty()) folder = folder.parent_path();
    return folder.stem().string();
}

NSBundleExtension::BundlePointer NSBundleExtension::pl_mainApplicationBundle() {
    auto main = platform::Bundle::main();
    // The main application itself returns its own bundle without any path search.
    if (main->identifier() == PLMacroDefines::mainBundleIdentifer()) return main;
    const std::string path = main->bundlePath().string();
    // A helper in Main.app/Contents/Library/LoginItems finds Main.app four levels up. Eight levels
    // cover a helper nested one bundle deeper.
    BundlePointer found = _mainApplicationBundleWithBundlePath(
        NSStringExtension::pl_stringByDeletingLastPathComponentWithDeleteCount(path, 4));
    if (!found)
        found = _mainApplicationBundleWithBundlePath(
            NSStringExtension::pl_stringByDeletingLastPathComponentWithDeleteCount(path, 8));
    return found;
}

NSBundleExtension::BundlePointer NSBundleExtension::_mainApplicationBundleWithBundlePath(const std::string& path) {
    if (path.empty()) return nullptr;
    auto bundle = platform::Bundle::at(path);
    // Any bundle at that path with another identifier is rejected.
    if (!bundle || bundle->identifier() != PLMacroDefines::mainBundleIdentifer()) return nullptr;
    return bundle;
}

NSBundleExtension::BundlePointer NSBundleExtension::safeCreateBundle(const std::string& path) {
    bool isDirectory = false;
    // Missing paths and plain files give no bundle.
    if (path.empty() || !platform::FileManager::defaultManager().fileExists(path, &isDirectory) || !isDirectory)
        return nullptr;
    return platform::Bundle::at(path);
}

bool NSBundleExtension::isApplication(const std::string& path) {
    auto& files = platform::FileManager::defaultManager();
    auto attributes = files.attributesOfItem(path);
    // A failed stat is logged at debug level and counts as "not an application".
    if (!attributes) {
        PLLog::debug("isApplication：" + attributes.error().description());
        return false;
    }
    // The suffix test ignores ASCII case, so "Foo.APP" passes.
    if (!attributes->isDirectory() || !endsWith(lowercased(std::filesystem::path(path).filename().string()), ".app"))
        return false;
    // Contents/Info.plist a regular file reached without following a link, as every .app check has it.
    const platform::UniqueFd bundle(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // If the bundle folder could not be opened, -1 makes contents fail its ok() check.
    const platform::UniqueFd contents(
        bundle.ok() ? ::openat(bundle.get(), "Contents", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    platform::FileAttributes info;
    // Info.plist is examined relative to the Contents descriptor, so it must be a regular file
    // there.
    return contents.ok() && platform::attributesOfEntry(contents.get(), "Info.plist", info) == 0 && info.isRegularFile();
}

std::optional<std::string> NSBundleExtension::parentBundlePath(const std::string& path) {
    std::vector<std::string> components = splitAtSlashes(path);
    // Fewer than three parts leaves no prefix to test. "/x" splits into "" and "x".
    if (components.size() < 3) return std::nullopt;
    std::string prefix = components.front();
    // The last component is never tested, so a path is not its own parent. For
    // "/Applications/A.app/Contents/MacOS/a", the test reaches "/Applications/A.app" and returns
    // it before any deeper prefix.
    for (std::size_t i = 1; i + 1 < components.size(); ++i) {
        prefix += "/" + components[i];
        std::string lower = lowercased(prefix);
        // Preference panes and kernel extensions are matched by suffix alone, without checking the
        // disk.
        if (isApplication(prefix) || endsWith(lower, ".prefpane") || endsWith(lower, ".kext")) return prefix;
    }
    return std::nullopt;
}
