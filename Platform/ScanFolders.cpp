/*
 * Decides by path text alone which folders a scan walks: every comparison goes through normal()
 * and startsWith(), so paths match by whole, lexically normal components. userHomes() gathers the
 * running user's home and the person entries of the password database. It reads that database
 * under a mutex, through the system's own enumeration or from the root's etc/passwd.
 * homesBelowExcluded() and leavesOut() then weigh those homes against the excluded folders that
 * lie strictly inside a walk's start.
 */
#include "ScanFolders.h"

#include <pwd.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Layout.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr uid_t firstPersonUid = 1000;  // login.defs' UID_MIN on Debian and its kin
// isPerson drops ids below firstPersonUid and this overflow id.
constexpr uid_t overflowUid = 65534;

fs::path normal(const fs::path& path) {
    fs::path n = path.lexically_normal();
    while (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n;
}

// Whole components of two normal paths.
bool startsWith(const fs::path& path, const fs::path& folder) {
    // Both ranges advance together; if `path` runs out first, `folder` is longer and cannot be a
    // prefix. An empty folder is a prefix of everything, which is why the public checks reject
    // empty paths first.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

bool isPerson(const passwd& entry) {
    // The home must be absolute and not "/", so no entry can make the whole disk a home.
    return entry.pw_uid >= firstPersonUid && entry.pw_uid != overflowUid && entry.pw_dir && entry.pw_dir[0] == '/' &&
           std::string(entry.pw_dir) != "/";
}

// getpwent is not reentrant across threads: one reader at a time.
std::mutex databaseMutex;

std::vector<fs::path> databaseHomes(const fs::path& root) {
    std::vector<fs::path> homes;
    std::lock_guard lock(databaseMutex);
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (root == "/") {
        ::setpwent();
        // The loop ends at the first non-zero return or null result, which includes the end of the
        // database.
        while (::getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found)
            if (isPerson(entry)) homes.emplace_back(entry.pw_dir);
        ::endpwent();
        return homes;
    }
    // "re" opens the file close-on-exec; homes read from it are spelled under the root by
    // Layout::underRoot.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen((root / "etc/passwd").c_str(), "re"), &std::fclose);
    if (!file) return homes;
    while (::fgetpwent_r(file.get(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        if (isPerson(entry)) homes.push_back(Layout::underRoot(entry.pw_dir));
    return homes;
}

}  // namespace

bool ScanFolders::isAtOrInside(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    return startsWith(normal(path), normal(folder));
}

bool ScanFolders::isStrictlyInside(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    const fs::path p = normal(path);
    const fs::path f = normal(folder);
    return startsWith(p, f) && p != f;
}

std::vector<fs::path> ScanFolders::userHomes() {
    std::vector<fs::path> homes;
    const auto add = [&homes](const fs::path& home) {
        if (!home.is_absolute()) return;
        const fs::path n = normal(home);
        // Skips "/" and, through std::find, any duplicate, keeping the first seen, so $HOME stays
        // first.
        if (n == n.root_path()) return;
        if (std::find(homes.begin(), homes.end(), n) == homes.end()) homes.push_back(n);
    };
    add(Layout::realHome());
    for (const auto& home : databaseHomes(Layout::systemRoot())) add(home);
    return homes;
}

std::vector<fs::path> ScanFolders::homesBelowExcluded(const fs::path& start, const std::vector<fs::path>& excluded,
                                                      const std::vector<fs::path>& homes) {
    const fs::path from = normal(start);
    std::vector<fs::path> missed;
    for (const auto& home : homes) {
        const fs::path h = normal(home);
        // A home is missed only when an excluded folder strictly inside the start holds it.
        if (!isStrictlyInside(h, from)) continue;
        const bool hidden = std::any_of(excluded.begin(), excluded.end(), [&](const fs::path& folder) {
            const fs::path e = normal(folder);
            return e.is_absolute() && isStrictlyInside(e, from) && startsWith(h, e);
        });
        // A home inside another home is walked with it.
        const bool covered =
            std::any_of(missed.begin(), missed.end(), [&](const fs::path& m) { return startsWith(h, m); });
        // A home below one already in `missed` is dropped: with /srv/a and /srv/a/b, only /srv/a
        // is kept, provided it came first in `homes`.
        if (hidden && !covered) missed.push_back(h);
    }
    return missed;
}

bool ScanFolders::leavesOut(const fs::path& path, const fs::path& start, const std::vector<fs::path>& excluded,
                            const std::vector<fs::path>& homes) {
    const fs::path from = normal(start);
    const fs::path p = normal(path);
    return std::any_of(excluded.begin(), excluded.end(), [&](const fs::path& folder) {
        const fs::path e = normal(folder);
        // Only excluded folders strictly inside the start count, so a walk started at or inside an
        // excluded folder walks it.
        if (!e.is_absolute() || !isStrictlyInside(e, from) || !startsWith(p, e)) return false;
        // A home inside the excluded folder is walked all the same (an excluded folder inside a
        // home, such as its Library, is not undone by it).
        return std::none_of(homes.begin(), homes.end(), [&](const fs::path& home) {
            const fs::path h = normal(home);
            // Example: start "/", excluded "/var", home "/var/home/u": "/var/home/u/x" is walked,
            // "/var/log" is left out.
            return startsWith(h, e) && startsWith(p, h);
        });
    });
}

}  // namespace platform
