/*
 * Holds one file path behind a mutex, stored in standardized form: absolute, with "~" expanded and
 * "." and ".." resolved, all done on the text alone. It also rewrites a sandbox container's home
 * into the user's real home. The static helpers do the work on strings and paths; the instance
 * methods lock only to read or replace the stored path, then hand a copy of it to those helpers.
 */
#include "SimpleCoreFile.h"

#include <system_error>
#include <vector>

#include "Platform/Layout.h"
#include "Platform/ScanFolders.h"

namespace {

namespace fs = std::filesystem;

// Lexical: the disk is not asked, so a link named in the path is not resolved.
fs::path standardize(const fs::path& url) {
    // An empty path stays empty, and callers treat an empty result as "no path".
    if (url.empty()) return {};
    std::error_code ec;
    // When the current folder cannot be read, ec is set and the relative path is taken from "/".
    const fs::path absolute = url.is_absolute() ? url : fs::current_path(ec) / url;
    std::vector<fs::path> parts;
    // "/a/b/" walks "a", "b", "" and gives "/a/b"; "/a/../../b" gives "/b", because ".." above the
    // root is dropped.
    for (const auto& part : absolute.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    fs::path result = "/";
    for (const auto& part : parts) result /= part;
    return result;
}

}  // namespace

fs::path SimpleCoreFile::standardizedPathFromString(const std::string& path) {
    if (path.empty()) return {};
    std::string expanded = path;
    // Only "~" and "~/..." are expanded, to the platform home: "~/Desktop" becomes home +
    // "/Desktop", while "~other" is kept as it is.
    if (path == "~" || path.rfind("~/", 0) == 0)
        expanded = platform::Layout::platformHome().string() + path.substr(1);
    return standardizedPathFromUrl(fs::path(expanded));
}

fs::path SimpleCoreFile::standardizedPathFromUrl(const fs::path& url) { return standardize(url); }

std::string SimpleCoreFile::removeHomeRedirectionFromString(const std::string& text) {
    std::string home = platform::Layout::platformHome().string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // A home with no "Containers" in it has no redirection, and the text is returned unchanged.
    if (home.find("Containers") == std::string::npos) return text;

    fs::path realHome = home;
    // Four parent steps: a home of /Users/u/Library/Containers/id/Data becomes /Users/u.
    for (int i = 0; i < 4; ++i) realHome = realHome.parent_path();
    const std::string replacement = realHome.string();

    // Only whole components are replaced: a sibling such as ".../Data2" is not the container home.
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(home); at != std::string::npos; at = text.find(home, at + 1)) {
        const std::size_t end = at + home.size();
        // A match must end at the end of the text or before a "/", and a match overlapping one
        // already replaced is skipped.
        if (at < from || (end < text.size() && text[end] != '/')) continue;
        result.append(text, from, at - from).append(replacement);
        from = end;
    }
    result.append(text, from, std::string::npos);
    return result;
}

fs::path SimpleCoreFile::removeHomeRedirectionFromUrl(const fs::path& url) {
    return fs::path(removeHomeRedirectionFromString(url.string()));
}

bool SimpleCoreFile::isValidPathFromString(const std::string& path) {
    return isValidPathFromUrl(standardizedPathFromString(path));
}

bool SimpleCoreFile::isValidPathFromUrl(const fs::path& url) {
    const fs::path standardized = standardizedPathFromUrl(url);
    std::error_code ec;
    return !standardized.empty() && fs::exists(standardized, ec);
}

bool SimpleCoreFile::isUrl(const fs::path& url, const fs::path& childOf) {
    // The question here is whether the folder's components begin the path's, and a folder with no
    // components begins every path; the shared rule puts nothing inside an empty folder instead.
    if (childOf.empty()) return true;
    return platform::ScanFolders::isAtOrInside(url, childOf);
}

SimpleCoreFile::SimpleCoreFile(const std::string& path) { setPathWithString(path); }

SimpleCoreFile::SimpleCoreFile(const fs::path& url) { setPathWithUrl(url); }

// Only the path is copied, read under the other object's lock; each object keeps its own mutex.
SimpleCoreFile::SimpleCoreFile(const SimpleCoreFile& other) : path_(other.path()) {}

SimpleCoreFile& SimpleCoreFile::operator=(const SimpleCoreFile& other) {
    if (this != &other) setPath(other.path());
    return *this;
}

fs::path SimpleCoreFile::path() const {
    // The path is returned by value, so the caller's copy stays valid after the lock is released.
    std::lock_guard guard(mutex_);
    return path_;
}

void SimpleCoreFile::setPath(const fs::path& path) {
    std::lock_guard guard(mutex_);
    path_ = path;
}

void SimpleCoreFile::setPathWithString(const std::string& path) { setPath(standardizedPathFromString(path)); }

void SimpleCoreFile::setPathWithUrl(const fs::path& url) { setPath(standardizedPathFromUrl(url)); }

SimpleCoreFile& SimpleCoreFile::removeHomeRedirection() {
    // The lock is held across the read and the rewrite, so no setPath can slip in between them.
    std::lock_guard guard(mutex_);
    if (!path_.empty()) path_ = removeHomeRedirectionFromUrl(path_);
    return *this;
}

bool SimpleCoreFile::isChildOfString(const std::string& folder) const {
    return isUrl(path(), standardizedPathFromString(folder));
}

bool SimpleCoreFile::isChildOfUrl(const fs::path& folder) const {
    return isUrl(path(), standardizedPathFromUrl(folder));
}

bool SimpleCoreFile::isValid() const { return isValidPathFromUrl(path()); }

std::string SimpleCoreFile::fileName() const {
    const fs::path p = path();
    if (p.empty()) return {};
    // The root has an empty filename, so "/" is returned for it.
    return p == p.root_path() ? p.string() : p.filename().string();
}

std::string SimpleCoreFile::filePath() const { return path().string(); }

std::string SimpleCoreFile::filePathWithoutHomeRedirection() const {
    return removeHomeRedirectionFromString(filePath());
}

fs::path SimpleCoreFile::filePathUrl() const { return path(); }

fs::path SimpleCoreFile::filePathUrlWithoutHomeRedirection() const {
    const fs::path p = path();
    return p.empty() ? p : removeHomeRedirectionFromUrl(p);
}
