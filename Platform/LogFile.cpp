/*
 * Works out where a program's log file lives from its bundle's names and the layout's log root,
 * and appends text to such a file. namesOf keeps only values that are a single plain path
 * component and falls back to a fixed name otherwise. folderOf and mainFileOf join those names
 * under Layout::logRoot, and give an empty path when there is no root or it throws. append makes
 * missing folders 0700, opens the file with O_APPEND and O_NOFOLLOW, narrows its mode to 0600 and
 * writes, and reports the step that failed in a Failure.
 */
#include "Platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "Platform/Bundle.h"
#include "Platform/Layout.h"
#include "Platform/UniqueFd.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFallbackFolder = "com.orb.solvane";

// One name only: not empty, not "." or "..", and without '/' or NUL. Joined under a folder, it can
// neither climb out nor split into several levels.
bool isPlainComponent(const std::string& text) {
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
           text.find('\0') == std::string::npos;
}

// Empty when the key is missing or its value is not a string.
std::string infoText(const Bundle& bundle, const char* key) {
    const auto value = bundle.objectForInfoDictionaryKey(key);
    const auto* text = value.get<std::string>();
    return text ? *text : std::string();
}

// Each missing folder is made 0700 (the umask only narrows it further), its parents first.
std::error_code makePrivateFolders(const fs::path& folder) {
    std::error_code ec;
    // The recursion stops at a folder that already exists, or at an empty path (above the top of a
    // relative path).
    if (folder.empty() || fs::is_directory(folder, ec)) return {};
    // parent_path of "/" is "/", which ends the climb at the root.
    if (auto parent = folder.parent_path(); parent != folder)
        if (auto failed = makePrivateFolders(parent)) return failed;
    // EEXIST counts as success, since the folder may appear between the check and mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::error_code(errno, std::generic_category());
    return {};
}

}  // namespace

LogFile::Names LogFile::namesOf(const Bundle* bundle) {
    Names names{kFallbackFolder, kFallbackFolder};
    if (!bundle) return names;
    // The identifier replaces the fallback folder only when it is a plain component.
    if (auto id = bundle->identifier(); isPlainComponent(id)) names.folder = id;
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        if (auto text = infoText(*bundle, key); isPlainComponent(text)) {
            names.name = text;
            return names;
        }
    }
    // A bare executable's bundle location is the folder that holds it.
    fs::path location = bundle->bundlePath();
    // A path ending in "/" has no filename, so the trailing separator is dropped first. E.g.
    // "/opt/tool/" becomes "/opt/tool" and gives the name "tool".
    if (!location.has_filename()) location = location.parent_path();
    names.name = location.filename().string();
    // A location with no usable last name, such as "/", takes the folder's name.
    if (!isPlainComponent(names.name)) names.name = names.folder;
    return names;
}

fs::path LogFile::folderOf(const Names& names) {
    fs::path root;
    try {
        // Any exception from logRoot leaves root empty, so callers get an empty path instead of an
        // exception.
        root = Layout::logRoot();
    } catch (const std::exception&) {
    }
    return root.empty() ? fs::path() : root / names.folder;
}

fs::path LogFile::mainFileOf(const Names& names) {
    const fs::path folder = folderOf(names);
    return folder.empty() ? fs::path() : folder / (names.name + ".log");
}

LogFile::Failure LogFile::append(const fs::path& file, std::string_view text) {
    std::error_code ec;
    // Folders are made only when the file is absent. An error from fs::exists counts as absent.
    if (!fs::exists(file, ec))
        if (auto failed = makePrivateFolders(file.parent_path())) return {"cannot create the folder", file.parent_path(), failed};
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.ok()) return {"cannot open", file, std::error_code(errno, std::generic_category())};
    struct stat st {};
    // An existing file that we own and that grants group or other bits is narrowed to 0600. A file
    // owned by another user is left as it is, and a failed fchmod does not stop the write.
    if (::fstat(fd.get(), &st) == 0 && (st.st_mode & 077) && st.st_uid == ::geteuid()) ::fchmod(fd.get(), 0600);
    // writeAll's nonzero result is taken as an errno value.
    if (const int error = writeAll(fd.get(), text)) return {"cannot write", file, std::error_code(error, std::generic_category())};
    return {};
}

}  // namespace platform
