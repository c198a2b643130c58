/*
 * Resolves a path one name at a time from "/", reading each link's text with readlinkat and
 * stepping into folders with openat, so the kernel never follows a link itself. Names wait in a
 * deque: a link's text is put at its front, and an absolute target drops back to "/". Before each
 * lookup, the mount entries are asked whether the name lies at or below another machine's mount,
 * and if so the walk stops and is reported as remote. A name that cannot be looked up ends the
 * walk, with the remaining names joined on lexically. The one-argument overload reads the mount
 * table first.
 */
#include "Platform/LinkTarget.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <system_error>

#include "Platform/RemoteMounts.h"
#include "Platform/UniqueFd.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// One walk follows at most this many links. The next link ends the walk as a missing name, so a
// loop such as a → b → a stops.
constexpr int kMaxLinks = 40;

// False when no mount in `mounts` holds the path. Otherwise RemoteMounts judges the holding entry.
bool mayAskAnotherMachine(const std::vector<MountEntry>& mounts, const fs::path& path) {
    const auto mount = MountTable::holding(mounts, path);
    return mount && RemoteMounts::asksAnotherMachine(*mount);
}

// Puts the names of `path` ahead of those still pending, in their own order, and drops "/" and
// empty parts. E.g. pending {"c"} with "a/b" gives {"a", "b", "c"}.
void prepend(std::deque<std::string>& pending, const fs::path& path) {
    std::deque<std::string> parts;
    for (const auto& part : path)
        if (!part.empty() && part != "/") parts.push_back(part.string());
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// An error, empty text, or text that fills the whole buffer (and may have been cut short) gives
// nothing.
std::optional<std::string> linkText(int dirFd, const std::string& name) {
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(dirFd, name.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace

LinkTarget followLocally(const fs::path& path, const std::vector<MountEntry>& mounts) {
    LinkTarget target;
    // An empty path, or one that cannot be made absolute, gives a LinkTarget that is not remote,
    // with an empty path and no attributes.
    if (path.empty()) return target;
    std::error_code ec;
    // A relative path is taken from the working folder's name: no lookup.
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return target;
    std::deque<std::string> pending;
    prepend(pending, absolute);
    // Each folder on the way, from "/": ".." goes back without a lookup, and no name is looked up
    // twice.
    std::vector<UniqueFd> folders;
    // folders[0] is always "/". Each later entry is the open folder at the next depth of `where`,
    // and every lookup is made relative to folders.back().
    folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    fs::path where = "/";
    std::optional<FileAttributes> found;  // of `where`, when its own name was the last looked up
    int links = 0;
    // Ends the walk at a name that could not be followed: the pending names are joined on as
    // written, and the result is normalised without any lookup. E.g. stopping at /a/x with "y",
    // "..", "z" pending gives /a/x/z.
    const auto missing = [&](fs::path rest) {
        for (const auto& part : pending) rest /= part;
        target.path = rest.lexically_normal();
        return target;
    };
    while (!pending.empty()) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // At "/" only the root is held, so ".." stays at "/".
            if (folders.size() > 1) {
                folders.pop_back();
                where = where.parent_path();
            }
            found.reset();
            continue;
        }
        const fs::path next = where / name;
        // Asked before the lookup, so a share whose server is gone is never touched.
        if (mayAskAnotherMachine(mounts, next)) {
            target.remote = true;
            target.path = next;
            return target;
        }
        FileAttributes attributes;
        if (attributesOfEntry(folders.back().get(), name.c_str(), attributes) != 0) return missing(next);
        if (attributes.isSymlink()) {
            // The count rises before the text is read, so the 41st link ends the walk without
            // being read.
            const auto text = ++links > kMaxLinks ? std::nullopt : linkText(folders.back().get(), name);
            if (!text) return missing(next);
            if (fs::path(*text).is_absolute()) {
                // Absolute link text restarts from the root descriptor. Relative text is resolved
                // in the folder that holds the link.
                folders.resize(1);
                where = "/";
            }
            prepend(pending, *text);
            found.reset();
            continue;
        }
        // Only a name with more names after it must be a folder and is opened. The last name is
        // only looked at, so it may be a file.
        if (!pending.empty()) {
            if (!attributes.isDirectory()) return missing(next);
            // O_DIRECTORY with O_NOFOLLOW means a name that has turned into a link since it was
            // looked up is not followed.
            folders.emplace_back(::openat(folders.back().get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        where = next;
        found = attributes;
    }
    target.path = where;
    if (!found) {
        // Reached by "..", or "/" itself: the folder held open on the way, looked at as it is; its
        // name, looked up again, could lead elsewhere by now.
        FileAttributes attributes;
        if (attributesOfOpenFolder(folders.back().get(), where.filename().string(), attributes) == 0) found = attributes;
    }
    target.attributes = found;
    return target;
}

LinkTarget followLocally(const fs::path& path) {
    const auto mounts = RemoteMounts::ourMountTable();
    // With no readable mount table, nothing is looked up: the path comes back as given, marked
    // remote.
    if (!mounts) return {true, path, std::nullopt};
    return followLocally(path, *mounts);
}

}  // namespace platform
