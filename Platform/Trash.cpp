#include "Platform/Trash.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/FileSystemClass.h"
#include "Platform/FileManager.h"
#include "Platform/Layout.h"
#include "Platform/SafeRemoval.h"
#include "Platform/ScanFolders.h"
#include "Platform/UniqueFd.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr const char* kInfoSuffix = ".trashinfo";
constexpr int kMaxNameAttempts = 100000;

Error failure(int err, const std::string& action, const fs::path& path) {
    return Error::fromErrno(err, action + " \"" + path.string() + "\"");
}

bool isLinuxLayout() { return Layout::kind() == LayoutKind::linux; }

fs::path homeTrashFolder() { return Layout::derive(Layout::xdgDataHome(), "Trash"); }

fs::path infoFolder() { return Layout::derive(homeTrashFolder(), "info"); }

// One path component that stays inside the folder it is looked up in.
bool isEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

fs::path withoutTrailingSeparators(fs::path p) {
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// RFC 3986 unreserved characters and "/" stay; every other byte becomes %XX.
std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::string localDate(Clock::WallTime when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    return buffer;
}

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character.
std::string truncateUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// "name", "name.2", "name.3" …; the extension stays last ("report.2.pdf", "Tool.2.app") so the
// entry keeps its kind. Names are shortened so that the info file's name still fits.
std::string candidateName(const std::string& name, int attempt) {
    const std::size_t limit = NAME_MAX - std::char_traits<char>::length(kInfoSuffix);
    std::string stem = name;
    std::string extension;
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size() && name.size() - dot <= 16) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::string number = attempt > 1 ? "." + std::to_string(attempt) : std::string();
    if (attempt == 1 && name.size() <= limit) return name;
    std::size_t room = limit > number.size() + extension.size() ? limit - number.size() - extension.size() : 0;
    return truncateUtf8(stem, room) + number + extension;
}

// The Trash folder an item goes to, opened.
struct TrashTarget {
    fs::path filesPath;
    UniqueFd files;
    UniqueFd info;
    fs::path relativeTo;  // Path= keys are relative to this folder; empty: absolute
};

// Who a Trash folder below one top folder must show as its owner to be ours. On a local file system
// only our effective user. A share that maps no owners (sshfs's default, a network file system
// squashing root) shows what we make there as its server's user: there the owner that a file this
// call creates in the top folder shows is ours too. Judged from what the file system shows now, so
// every process, whichever made the folder, decides alike, and nothing learned of one mount passes
// to another mounted in its place.
class TrashOwners {
public:
    explicit TrashOwners(int top) : top_(top) {}

    bool isOurs(uid_t owner) {
        if (owner == ::geteuid()) return true;
        if (!probed_) {
            probed_ = true;
            if (fileSystemClassOf(top_) != FileSystemClass::local) shown_ = ownerOfANewFile();
        }
        return shown_ && *shown_ == owner;
    }

private:
    // Made under a name no one else picks, looked at and removed at once; nothing when the top folder
    // takes no file of ours.
    std::optional<uid_t> ownerOfANewFile() const {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name =
                ".kxp-owner-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            UniqueFd probe(::openat(top_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!probe.ok()) {
                if (errno == EEXIST) continue;
                return std::nullopt;
            }
            struct stat st {};
            const bool looked = ::fstat(probe.get(), &st) == 0;
            ::unlinkat(top_, name.c_str(), 0);
            if (!looked) return std::nullopt;
            return st.st_uid;
        }
        return std::nullopt;
    }

    int top_;
    bool probed_ = false;
    std::optional<uid_t> shown_;
};

// `name` of `parent`, made private when missing. The folder opened must be ours and writable by no
// one else, whoever made it: another user who can write `parent` may have made it first, or put one
// of theirs in the place of the one made here.
Result<UniqueFd> openPrivateSubfolder(int parent, const char* name, const fs::path& display, TrashOwners& owners) {
    if (::mkdirat(parent, name, kPrivateFolder) != 0 && errno != EEXIST)
        return failure(errno, "cannot create the Trash folder", display);
    UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return failure(errno, "cannot open the Trash folder", display);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failure(errno, "cannot read the Trash folder", display);
    if (!owners.isOurs(st.st_uid) || (st.st_mode & 022) != 0)
        return failure(EPERM, "refusing a Trash folder owned or writable by others", display);
    return fd;
}

Result<TrashTarget> openHomeTrash() {
    if (auto made = Trash::ensureFolders(); !made) return made.error();
    fs::path root = homeTrashFolder();
    TrashTarget target;
    target.filesPath = root / "files";
    target.files = UniqueFd(::open(target.filesPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.files.ok()) return failure(errno, "cannot open the Trash folder", target.filesPath);
    target.info = UniqueFd(::open((root / "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.info.ok()) return failure(errno, "cannot open the Trash folder", root / "info");
    return target;
}

// The top folder of the file system holding the folder `parent` (resolved): the highest folder above
// it on that mount that shows its device. A folder's device, never a file's: an overlay shows each
// file its layer's device but every folder the overlay's; a btrfs subvolume shares its parent's
// mount, and no rename crosses its edge.
fs::path topFolder(const fs::path& parent) {
    fs::path top = parent;
    struct stat here {};
    if (::stat(top.c_str(), &here) != 0) return top;
    while (top.has_relative_path()) {
        const fs::path up = top.parent_path();
        UniqueFd upFd(::open(up.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!upFd.ok() || removal::isMountPoint(upFd.get(), top.filename().c_str()) ||
            ::fstat(upFd.get(), &above) != 0 || above.st_dev != here.st_dev)
            break;
        top = up;
    }
    return top;
}

// $topdir/.Trash-$uid, made private when missing; never a folder another user controls.
Result<TrashTarget> openTopTrash(const fs::path& top) {
    UniqueFd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.ok()) return failure(errno, "cannot open the top folder", top);
    std::string name = ".Trash-" + std::to_string(::geteuid());
    fs::path root = top / name;
    TrashOwners owners(topFd.get());
    auto trashFd = openPrivateSubfolder(topFd.get(), name.c_str(), root, owners);
    if (!trashFd) {
        Error e = trashFd.error();
        e.message = "no Trash on the filesystem of \"" + top.string() + "\": " + e.message;
        return e;
    }
    TrashTarget target;
    target.filesPath = root / "files";
    auto files = openPrivateSubfolder(trashFd->get(), "files", target.filesPath, owners);
    if (!files) return files.error();
    auto info = openPrivateSubfolder(trashFd->get(), "info", root / "info", owners);
    if (!info) return info.error();
    target.files = std::move(*files);
    target.info = std::move(*info);
    target.relativeTo = top;
    return target;
}

bool existsAt(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<void> writeAll(int fd, const std::string& text, const fs::path& display) {
    if (const int error = platform::writeAll(fd, text)) return failure(error, "cannot write", display);
    return {};
}

// The item that is to move: its folder, its name there, and what it was when looked at.
struct Source {
    int folder = -1;
    std::string name;
    ItemIdentity seen;
};

constexpr int kChanged = -1;
// The file system shows each link of a file as a file of its own (sshfs: its own inode number, one
// link): no two names can be told to be one file there.
constexpr int kLinksApart = -2;

// The file system cannot rename without replacing.
bool noReplaceUnsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// The file system (or the kind of item: a folder) has no hard links.
bool noHardLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK; }

// Whether `st` is the file seen as `seen`, whatever was written to it since.
bool isItem(const ItemIdentity& seen, const struct stat& st) {
    return st.st_dev == seen.device && st.st_ino == seen.inode;
}

// The new name is claimed with an empty placeholder of our own, which is all the rename can then
// replace; should the rename fail, the placeholder goes again. With `seen`, the item is looked at
// once more right before.
int moveOverPlaceholder(int fromDir, const std::string& from, int toDir, const std::string& to,
                        const ItemIdentity* seen) {
    struct stat st {};
    if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (seen && !isItem(*seen, st)) return kChanged;
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        if (::mkdirat(toDir, to.c_str(), kPrivateFolder) != 0) return errno;
    } else {
        UniqueFd claim(::openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!claim.ok()) return errno;
    }
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return 0;
    const int err = errno;
    ::unlinkat(toDir, to.c_str(), folder ? AT_REMOVEDIR : 0);
    return err;
}

constexpr std::string_view kPrivateInfoPrefix = ".kxp-erasing-";

// A name of a Trash folder that no one else picks and no Trash reader takes for information (it
// does not end in ".trashinfo").
std::string privateInfoName(int attempt) {
    static std::atomic<unsigned> counter{0};
    return std::string(kPrivateInfoPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(attempt);
}

// Renames to one of our private names, which no one else makes: where the file system cannot
// refuse to replace, a look first is enough. A hard link would not do here: the old name is one
// that others use, and unlinking it after the link could take a file that came in between.
int moveToPrivateName(int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!noReplaceUnsupported(errno)) return errno;
    if (existsAt(toDir, to)) return EEXIST;
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return 0;
    return errno;
}

// Moves `from` to a free private name of `toDir`, given in `held`. ENOENT: nothing is at `from`.
int moveToFreePrivateName(int fromDir, const std::string& from, int toDir, std::string& held) {
    for (int attempt = 0;; ++attempt) {
        const std::string name = privateInfoName(attempt);
        const int err = moveToPrivateName(fromDir, from, toDir, name);
        if (err == EEXIST && attempt < kMaxNameAttempts) continue;
        if (err == 0) held = name;
        return err;
    }
}

// `seen`: the item under a name that others use, as it was when looked at; none for one of our
// private names.
int moveWithoutReplacing(int fromDir, const std::string& from, int toDir, const std::string& to,
                         const ItemIdentity* seen = nullptr, std::string* kept = nullptr);

// A hard link takes the new name (EEXIST when it is taken), then the old name goes. A private name
// is ours alone and is simply unlinked. Under a shared one, the item is judged by what it was when
// looked at, never by comparing the inode numbers of two names. The link must show the item, else
// it goes again: the old name showed another file by then (kChanged), or the file system keeps
// links apart (kLinksApart). Then the old name is moved to a private name beside the link, so what
// is looked at is what the rename took from the name: only the item is unlinked there. A file that
// took the old name meanwhile is not ours and goes back to it; should the name have been taken once
// more, it stays under the private name, given in `kept`, in the Trash.
int moveByLink(int fromDir, const std::string& from, int toDir, const std::string& to, const ItemIdentity* seen,
               std::string* kept) {
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return errno;
    if (!seen) {
        ::unlinkat(fromDir, from.c_str(), 0);
        return 0;
    }
    struct stat st {};
    if (::fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isItem(*seen, st)) {
        ::unlinkat(toDir, to.c_str(), 0);
        if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        return isItem(*seen, st) ? kLinksApart : kChanged;
    }
    std::string held;
    if (const int err = moveToFreePrivateName(fromDir, from, toDir, held); err != 0) {
        if (err == ENOENT) return 0;
        // The link goes only while the old name still shows the item: once another file took that
        // name, the link is all that is left of the item, and it stays in the Trash.
        if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isItem(*seen, st)) return 0;
        ::unlinkat(toDir, to.c_str(), 0);
        return err;
    }
    if (::fstatat(toDir, held.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isItem(*seen, st))
        ::unlinkat(toDir, held.c_str(), 0);
    else if (moveWithoutReplacing(toDir, held, fromDir, from) != 0 && kept)
        *kept = held;
    return 0;
}

// Renames without replacing anything; never copies. 0 or the errno (EEXIST: the name is taken).
// Where the file system cannot refuse to replace, a look first would leave a gap in which another
// file takes the name: a hard link closes it, and where there is none, or where links cannot be
// told apart from other files, a placeholder of our own.
int moveWithoutReplacing(int fromDir, const std::string& from, int toDir, const std::string& to,
                         const ItemIdentity* seen, std::string* kept) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!noReplaceUnsupported(errno)) return errno;
    const int err = moveByLink(fromDir, from, toDir, to, seen, kept);
    if (err != kLinksApart && !noHardLinks(err)) return err;
    return moveOverPlaceholder(fromDir, from, toDir, to, seen);
}

// The item is checked once more right before it moves: kChanged when it is no longer what was seen.
// A file of the user's that took the item's name meanwhile and stayed in the Trash: in `kept`.
int renameNoReplace(const Source& from, int toDir, const std::string& name, std::string& kept) {
    struct stat now {};
    if (::fstatat(from.folder, from.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!from.seen.matches(now)) return kChanged;
    return moveWithoutReplacing(from.folder, from.name, toDir, name, &from.seen, &kept);
}

Error renameFailure(int err, const fs::path& item) {
    if (err == kChanged) return removalError({removal::Status::changed, 0, {}}, item);
    if (err == EXDEV) return failure(err, "cannot move to the Trash, another filesystem:", item);
    return failure(err, "cannot move to the Trash", item);
}

// The information file of an entry from `recorded`, deleted now.
std::string informationText(const fs::path& recorded) {
    return "[Trash Info]\nPath=" + percentEncode(recorded.string()) +
           "\nDeletionDate=" + localDate(Clock::current().now()) + "\n";
}

// Gives what `move` moves into the Trash folder `files` a free entry name after `original`. With an
// information folder `info` (-1: the layout has none), the information file `content` claims the
// name first: whoever creates it first owns the entry. The name, or why `item` did not move.
Result<std::string> moveUnderFreeName(int files, int info, const fs::path& infoShown, const std::string& original,
                                      const std::string& content, const fs::path& item,
                                      const std::function<int(const std::string& name)>& move) {
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string name = candidateName(original, attempt);
        const std::string infoName = name + kInfoSuffix;
        if (info >= 0) {
            UniqueFd claim(
                ::openat(info, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!claim.ok()) {
                if (errno == EEXIST) continue;
                return failure(errno, "cannot write the Trash information for", item);
            }
            if (existsAt(files, name)) {
                ::unlinkat(info, infoName.c_str(), 0);
                continue;
            }
            auto written = writeAll(claim.get(), content, infoShown / infoName);
            if (written && ::fsync(claim.get()) != 0) written = failure(errno, "cannot write", infoShown / infoName);
            if (!written) {
                ::unlinkat(info, infoName.c_str(), 0);
                return written.error();
            }
        }
        const int err = move(name);
        if (err == 0) return name;
        if (info >= 0) ::unlinkat(info, infoName.c_str(), 0);
        if (err != EEXIST) return renameFailure(err, item);
    }
    return failure(EEXIST, "no free name in the Trash for", item);
}

// A file of the user's that a move or an erase could not put back stays in the Trash under the
// private name `held` of `fromDir`: it becomes an entry of its own, from `recorded`, which the user
// sees and can put back; a private name of an ended process would be swept. Should that fail, it
// stays under the private name, which the sweep leaves (one link: no other copy).
void keepAsEntry(int fromDir, const std::string& held, int files, int info, const fs::path& infoShown,
                 const std::string& original, const fs::path& recorded) {
    (void)moveUnderFreeName(files, info, infoShown, original, informationText(recorded), held,
                            [&](const std::string& name) {
                                return moveWithoutReplacing(fromDir, held, files, name);
                            });
}

// The process that gave `name` as a private name ("<prefix><pid>-<counter>-<attempt>"); nothing when
// it is not one.
std::optional<pid_t> privateInfoNameOwner(std::string_view name) {
    if (!name.starts_with(kPrivateInfoPrefix)) return std::nullopt;
    name.remove_prefix(kPrivateInfoPrefix.size());
    std::optional<pid_t> owner;
    for (int part = 0; part < 3; ++part) {
        const std::size_t end = part < 2 ? name.find('-') : name.size();
        if (end == 0 || end == std::string_view::npos) return std::nullopt;
        unsigned long value = 0;
        const auto [last, ec] = std::from_chars(name.data(), name.data() + end, value);
        if (ec != std::errc() || last != name.data() + end) return std::nullopt;
        if (part == 0) {
            if (value == 0 || value > static_cast<unsigned long>(INT_MAX)) return std::nullopt;
            owner = static_cast<pid_t>(value);
        }
        name.remove_prefix(part < 2 ? end + 1 : end);
    }
    return owner;
}

// Removes what a move or an erase left under a private name of the Trash folder `trash` when its
// process ended between the rename and the unlink. A name whose process still runs may be a move
// under way: that one is left to it. Entries are removed as they are, no link followed, no folder
// entered. With `onlySecondLinks` (the entries' folder), only a name that is one more link of a file
// still there under another name goes: one that is the file's only link may be all there is of it.
std::optional<Error> removeAbandonedPrivateNames(const fs::path& trash, bool onlySecondLinks) {
    UniqueFd folder(::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.ok()) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return std::nullopt;  // no folder of ours
        return failure(errno, "cannot open the Trash folder", trash);
    }
    std::vector<std::string> names;
    if (const int err = removal::listNames(folder.get(), names); err != 0)
        return failure(err, "cannot read the Trash folder", trash);
    std::optional<Error> first;
    for (const auto& name : names) {
        const auto owner = privateInfoNameOwner(name);
        if (!owner || ::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        if (onlySecondLinks && st.st_nlink < 2) continue;
        if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT && !first)
            first = failure(errno, "cannot remove from the Trash", trash / name);
    }
    return first;
}

// Removes the information file `info` only while `isListed` accepts it. Looked at under its own
// name, another program could put its own file there between the look and the unlink; so it is
// first moved to a private name of its folder, looked at there, and only then unlinked. A file
// `isListed` refuses goes back to its name; should that name have been taken meanwhile, it becomes
// an entry of its own rather than be lost. Nothing there is no failure.
Result<void> eraseInformationFile(const fs::path& info, const std::function<bool(const struct stat&)>& isListed) {
    UniqueFd folder(::open(info.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.ok()) {
        if (errno == ENOENT) return {};
        return failure(errno, "cannot remove the Trash information", info);
    }
    const std::string infoName = info.filename().string();
    std::string held;
    if (const int err = moveToFreePrivateName(folder.get(), infoName, folder.get(), held); err != 0) {
        if (err == ENOENT) return {};
        return failure(err, "cannot remove the Trash information", info);
    }
    struct stat st {};
    if (::fstatat(folder.get(), held.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isListed(st)) {
        if (::unlinkat(folder.get(), held.c_str(), 0) != 0 && errno != ENOENT)
            return failure(errno, "cannot remove the Trash information", info);
        return {};
    }
    if (moveWithoutReplacing(folder.get(), held, folder.get(), infoName) != 0) {
        // Another entry's information, its name taken once more: an entry beside the one now under
        // that name, so neither description is lost and the user can put this one back.
        UniqueFd files(::open((info.parent_path().parent_path() / "files").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (files.ok()) keepAsEntry(folder.get(), held, files.get(), folder.get(), info.parent_path(), infoName, info);
    }
    return {};
}

bool sameFolderDevice(int first, int second) {
    struct stat one {}, other {};
    return ::fstat(first, &one) == 0 && ::fstat(second, &other) == 0 && one.st_dev == other.st_dev;
}

// `item` is where the item really is (its folders resolved), `shown` the path the user knows it by.
Result<fs::path> trashFreedesktop(const fs::path& item, const fs::path& shown, const fs::path& parent,
                                  const Source& source) {
    auto home = openHomeTrash();
    if (!home) return home.error();

    // The home Trash when the item's folder lies on its mount and shows its device, else the Trash of
    // the top of the item's file system.
    Result<TrashTarget> target = Error{};
    if (removal::onOneMount(home->files.get(), source.folder) && sameFolderDevice(home->files.get(), source.folder)) {
        target = std::move(home);
    } else {
        target = openTopTrash(topFolder(parent));
        if (!target) return target.error();
    }

    // The home Trash keeps the path the user knows; a top folder's Trash the place relative to
    // that folder, so the volume may be mounted elsewhere.
    const fs::path recorded = target->relativeTo.empty() ? shown : item.lexically_relative(target->relativeTo);
    const std::string original = item.filename().string();
    std::string kept;
    auto name = moveUnderFreeName(target->files.get(), target->info.get(), target->filesPath.parent_path() / "info",
                                  original, informationText(recorded), item, [&](const std::string& entry) {
                                      return renameNoReplace(source, target->files.get(), entry, kept);
                                  });
    if (!name) return name.error();
    if (!kept.empty())
        keepAsEntry(target->files.get(), kept, target->files.get(), target->info.get(),
                    target->filesPath.parent_path() / "info", original, recorded);
    return target->filesPath / *name;
}

Result<fs::path> trashDirectly(const fs::path& item, const Source& source) {
    fs::path folder = Layout::trashFiles();
    if (folder.empty()) return failure(ENOENT, "no Trash for", item);
    if (auto made = FileManager::defaultManager().createDirectory(
            folder, true, fs::perms::owner_all);
        !made)
        return made.error();
    UniqueFd files(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!files.ok()) return failure(errno, "cannot open the Trash folder", folder);
    const std::string original = item.filename().string();
    std::string kept;
    auto name = moveUnderFreeName(files.get(), -1, {}, original, {}, item, [&](const std::string& entry) {
        return renameNoReplace(source, files.get(), entry, kept);
    });
    if (!name) return name.error();
    if (!kept.empty()) keepAsEntry(files.get(), kept, files.get(), -1, {}, original, {});
    return folder / *name;
}

}  // namespace

fs::path Trash::filesFolder() { return Layout::trashFiles(); }

Result<void> Trash::ensureFolders() {
    if (!isLinuxLayout()) return {};
    fs::path root = homeTrashFolder();
    if (root.empty()) return failure(ENOENT, "no Trash folder", root);
    auto isFolder = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (isFolder(root / "files") && isFolder(root / "info")) return {};
    // Only the Trash folders themselves are private; the data folder above keeps the usual rights.
    if (auto made = FileManager::defaultManager().createDirectory(root.parent_path(), true); !made) return made;
    for (const fs::path& folder : {root, root / "files", root / "info"}) {
        if (::mkdir(folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
            return failure(errno, "cannot create the Trash folder", folder);
        if (!isFolder(folder)) return failure(ENOTDIR, "cannot create the Trash folder", folder);
    }
    return {};
}

Result<fs::path> Trash::trash(const fs::path& path) { return trash(path, std::nullopt); }

namespace {

Result<fs::path> trashFrom(const fs::path& path, const ItemIdentity* expected, const removal::ScanRoot& root) {
    if (path.empty()) return failure(ENOENT, "cannot move to the Trash", path);
    std::error_code ec;
    const fs::path given = withoutTrailingSeparators(path);
    const std::string name = given.filename().string();
    if (!isEntryName(name)) return failure(EINVAL, "cannot move to the Trash", path);
    const fs::path absolute = absoluteItemPath(given.parent_path().empty() ? fs::path(".") : given.parent_path(), name, ec);
    if (ec) return failure(ec.value(), "cannot move to the Trash", path);
    const removal::ScanRoot from = FileManager::removalRootFor(absolute, root);
    removal::Outcome opened;
    Source source;
    UniqueFd folder(removal::openParent(from, absolute.string(), source.name, opened));
    if (!folder.ok()) {
        if (opened.status == removal::Status::gone || opened.status == removal::Status::failed)
            return failure(opened.error, "cannot move to the Trash", path);
        return removalError(opened, path);
    }
    source.folder = folder.get();
    // Where the item really is: the root resolved, nothing below it is a link.
    const fs::path spelled = from.resolve(absolute.string()).value_or(absolute.string());
    fs::path parent = fs::canonical(from.resolved, ec);
    if (ec) return failure(ec.value(), "cannot move to the Trash", path);
    parent /= spelled.parent_path().lexically_relative(fs::path(from.resolved).lexically_normal());
    parent = withoutTrailingSeparators(parent.lexically_normal());
    const fs::path item = parent / name;
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno, "cannot move to the Trash", path);
    if (expected && !expected->matches(st)) return removalError({removal::Status::changed, 0, {}}, path);
    // A folder or a file mounted here is not moved: another file system is mounted there.
    if (removal::isMountPoint(folder.get(), name.c_str())) return removalError({removal::Status::mountPoint, 0, {}}, path);
    source.seen = ItemIdentity::of(st);

    // Neither the Trash, nor what holds it, nor what is already in it goes (again) to the Trash.
    fs::path trashRoot = isLinuxLayout() ? homeTrashFolder() : Layout::trashFiles();
    if (!trashRoot.empty()) {
        fs::path resolved = fs::weakly_canonical(trashRoot, ec);
        if (!ec && (ScanFolders::isAtOrInside(resolved, item) || ScanFolders::isAtOrInside(item, resolved)))
            return failure(EINVAL, "cannot move to the Trash", path);
    }

    if (isLinuxLayout()) return trashFreedesktop(item, absolute.lexically_normal(), parent, source);
    return trashDirectly(item, source);
}

}  // namespace

Result<fs::path> Trash::trash(const fs::path& path, const std::optional<ItemIdentity>& expected, const fs::path& root) {
    return trashFrom(path, expected ? &*expected : nullptr, {root.string(), root.string()});
}

Result<fs::path> Trash::trash(const fs::path& path, const removal::Record& record) {
    return trashFrom(path, &record.identity, record.root);
}

Result<void> Trash::erase(const std::string& name) {
    fs::path folder = filesFolder();
    if (folder.empty() || !isEntryName(name)) return failure(ENOENT, "no such entry in the Trash", name);
    fs::path entry = folder / name;
    fs::path info = isLinuxLayout() ? infoFolder() / (name + kInfoSuffix) : fs::path();
    struct stat st {}, infoSt {};
    bool hasEntry = ::lstat(entry.c_str(), &st) == 0;
    bool hasInfo = !info.empty() && ::lstat(info.c_str(), &infoSt) == 0;
    if (!hasEntry && !hasInfo) return failure(ENOENT, "no such entry in the Trash", entry);
    if (hasEntry) {
        // The info stays while any of the entry does, so what is left can still be told apart.
        if (auto removed = FileManager::defaultManager().removeItem(entry); !removed) return removed;
    }
    if (!hasInfo) return {};
    // Only the information file that was there before the entry went.
    const ItemIdentity seen = ItemIdentity::of(infoSt);
    return eraseInformationFile(info, [&seen](const struct stat& now) { return seen.matches(now); });
}

Result<void> Trash::eraseInformation(const std::string& name, const ItemIdentity& information) {
    fs::path folder = filesFolder();
    if (!isLinuxLayout() || folder.empty() || !isEntryName(name)) return {};
    const fs::path entry = folder / name;
    auto entryIsGone = [&entry] {
        struct stat st {};
        return ::lstat(entry.c_str(), &st) != 0 && errno == ENOENT;
    };
    if (!entryIsGone()) return failure(EEXIST, "the Trash entry is still there", entry);
    return eraseInformationFile(infoFolder() / (name + kInfoSuffix),
                                [&](const struct stat& st) { return information.matches(st) && entryIsGone(); });
}

std::optional<fs::path> Trash::originalPath(const std::string& name) {
    if (!isLinuxLayout() || !isEntryName(name)) return std::nullopt;
    fs::path info = infoFolder();
    if (info.empty()) return std::nullopt;
    auto text = FileManager::defaultManager().contentsOfFile(info / (name + kInfoSuffix));
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup || line.rfind("Path=", 0) != 0) continue;
        auto decoded = percentDecode(line.substr(5));
        if (!decoded || decoded->empty()) return std::nullopt;
        fs::path original(*decoded);
        // Relative paths are relative to the folder holding the Trash.
        if (original.is_relative()) original = homeTrashFolder().parent_path() / original;
        return original.lexically_normal();
    }
    return std::nullopt;
}

Result<void> Trash::empty() {
    fs::path folder = filesFolder();
    if (folder.empty()) return {};
    auto& manager = FileManager::defaultManager();
    // First, while the entries a move left a second link of are still there to tell it by.
    std::optional<Error> first;
    if (auto abandoned = removeAbandoned(); !abandoned) first = abandoned.error();
    if (manager.fileExists(folder)) {
        auto names = manager.contentsOfDirectory(folder);
        if (!names) return names.error();
        for (const auto& n : *names) {
            // Left by a move: swept by its owner, or above, like the information folder's.
            if (isPrivateName(n.string())) continue;
            auto erased = erase(n.string());
            if (!erased && !first) first = erased.error();
        }
    }
    if (isLinuxLayout()) {
        // Info files whose entry is gone describe nothing.
        fs::path info = infoFolder();
        if (manager.fileExists(info)) {
            if (auto names = manager.contentsOfDirectory(info)) {
                for (const auto& n : *names) {
                    std::string file = n.string();
                    std::string suffix = kInfoSuffix;
                    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
                        continue;
                    fs::path entry = folder / file.substr(0, file.size() - suffix.size());
                    struct stat st {};
                    if (::lstat(entry.c_str(), &st) != 0 && ::unlink((info / file).c_str()) != 0 && !first)
                        first = failure(errno, "cannot remove the Trash information", info / file);
                }
            }
        }
    }
    if (first) return *first;
    return {};
}

Result<void> Trash::removeAbandoned() {
    const fs::path folder = filesFolder();
    if (folder.empty()) return {};
    std::optional<Error> first;
    if (isLinuxLayout()) first = removeAbandonedPrivateNames(infoFolder(), false);
    if (auto abandoned = removeAbandonedPrivateNames(folder, true); abandoned && !first) first = std::move(abandoned);
    if (first) return *first;
    return {};
}

bool Trash::isPrivateName(const std::string& name) { return privateInfoNameOwner(name).has_value(); }

fs::path Trash::informationFile(const std::string& name) {
    if (!isLinuxLayout() || !isEntryName(name)) return {};
    const fs::path info = infoFolder();
    return info.empty() ? fs::path() : info / (name + kInfoSuffix);
}

Result<void> Trash::eraseListed(const std::string& name, const ItemIdentity& entry,
                                const std::optional<ItemIdentity>& information) {
    const fs::path folder = filesFolder();
    if (folder.empty() || !isEntryName(name)) return failure(ENOENT, "no such entry in the Trash", name);
    const fs::path entryPath = folder / name;
    const fs::path infoPath = informationFile(name);
    // The information file is looked at on its folder's descriptor, before and after the entry goes.
    UniqueFd infoDir;
    const std::string infoName = infoPath.filename().string();
    if (!infoPath.empty()) infoDir = UniqueFd(::open(infoPath.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto informationIsListed = [&](bool& present) {
        struct stat st {};
        present = infoDir.ok() && ::fstatat(infoDir.get(), infoName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        return information ? present && information->matches(st) : !present;
    };
    bool infoPresent = false;
    if (!informationIsListed(infoPresent)) {
        struct stat st {};
        // Restored or erased meanwhile, and nothing came in its place: it is gone.
        if (!infoPresent && ::lstat(entryPath.c_str(), &st) != 0 && errno == ENOENT)
            return failure(ENOENT, "no such entry in the Trash", entryPath);
        return removalError({removal::Status::changed, 0, {}}, entryPath);
    }
    if (auto removed = FileManager::defaultManager().removeItem(entryPath, entry, folder); !removed) return removed;
    if (!information) return {};
    return eraseInformationFile(infoPath, [&](const struct stat& st) { return information->matches(st); });
}

}  // namespace platform
